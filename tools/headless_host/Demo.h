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

    /** A state block with the interface's stored controls set to the values;
        controls the block does not hold yet are added as sliders. */
    static juce::Result applyToState (const juce::MemoryBlock& state, const juce::NamedValueSet& values,
                                      juce::MemoryBlock& result);

    static int run (const Options& options);
};

} // namespace taiv::host
