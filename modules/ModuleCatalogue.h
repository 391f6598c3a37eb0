#pragma once

#include <juce_core/juce_core.h>

namespace taiv
{

class MainControllerBase;
class Processor;

/** Every module type the engine knows, per chain kind, in type-index order: the
    type id that saved trees store, the display name menus show, the one-line
    description, and the function that builds the module. A row whose module is
    not part of this build has no function; its type is then refused like an
    unknown one. Read-only data, any thread. */
namespace ModuleCatalogue
{
    /** What a factory hands to the module it builds. */
    struct CreationContext
    {
        MainControllerBase* mainController = nullptr;
        juce::String id;
        int numVoices = 1;
        int modulationMode = 0;
        Processor* owner = nullptr; ///< the module that owns the chain
    };

    using Creator = Processor* (*) (const CreationContext&);

    struct Entry
    {
        juce::Identifier type;
        juce::String name;
        juce::String description;
        Creator create = nullptr;
    };

    const juce::Array<Entry>& getMidiProcessors();        ///< the three own types of the MIDI chain
    const juce::Array<Entry>& getHardcodedScripts();      ///< the built-in MIDI processors
    const juce::Array<Entry>& getVoiceStartModulators();
    const juce::Array<Entry>& getTimeVariantModulators();
    const juce::Array<Entry>& getEnvelopeModulators();
    const juce::Array<Entry>& getEffects();

    /** The row of a type in any list, nullptr when no list has it. */
    const Entry* findEntry (const juce::Identifier& type);

    /** Fills a row's creator from a layer above this one (the scripting layer
        registers its modules so). At start, before any factory builds one;
        false for an unknown type. */
    bool setCreator (const juce::Identifier& type, Creator create);
}

} // namespace taiv
