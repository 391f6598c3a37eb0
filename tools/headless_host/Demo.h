#pragma once

#include "tools/headless_host/HeadlessHost.h"

namespace taiv::host
{

/** The demo of a compressor bundle: renders program material at the
    plug-in's defaults and at factory presets, prints the levels and the
    largest gain reduction of each and plots them into a PNG. */
struct Demo
{
    struct Options
    {
        juce::File bundle, outputFolder, presetTable;
        juce::StringArray presets;
        double sampleRate = 48000.0, seconds = 8.0;
        int blockSize = 512;
    };

    /** One row of a preset table: control id -> value. */
    static juce::Result readPreset (const juce::File& table, const juce::String& name, juce::NamedValueSet& values);

    /** The host's state with the interface's stored controls set to the values;
        controls the state does not hold yet are added as sliders. A VST3 host
        keeps the plug-in's own block inside JUCE's wrapper (XML whose
        "IComponent" holds it as base-64 text, followed by the wrapper's own
        bytes): the edit goes into that block, the rest is kept. A state that is
        no wrapper is the plug-in's block itself. */
    static juce::Result applyToState (const juce::MemoryBlock& state, const juce::NamedValueSet& values,
                                      juce::MemoryBlock& result);

    /** The interface's stored control values of a host state (as applyToState reads it). */
    static juce::Result readInterfaceValues (const juce::MemoryBlock& state, juce::NamedValueSet& values);

    /** Fails unless the plug-in took every value of the preset and the preset
        changes at least one of them from the defaults. */
    static juce::Result checkPresetApplied (const juce::String& name, const juce::NamedValueSet& preset,
                                            const juce::NamedValueSet& defaults, const juce::NamedValueSet& applied);

    static int run (const Options& options);
};

} // namespace taiv::host
