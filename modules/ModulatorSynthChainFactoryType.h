#pragma once

#include "modules/FactoryType.h"

namespace taiv
{

/** The factory type of sound generators that every synth chain owns: the full
    list of generator types; higher layers set the creators of the generators
    they hold, and a type without one is refused by name instead of being built
    half-way. Used on the threads that build the module tree. */
class ModulatorSynthChainFactoryType : public CatalogueFactoryType
{
public:
    ModulatorSynthChainFactoryType (int numVoices, Processor* owner);

    /** Fills a generator row's creator from a layer above this one; at start,
        before any factory builds one. False for an unknown type. */
    static bool setCreator (const juce::Identifier& type, ModuleCatalogue::Creator create);
};

} // namespace taiv
