#pragma once

#include "plugin/EmbeddedProject.h"

#include <juce_core/juce_core.h>

namespace taiv
{
class FrontendProcessor;
}

namespace taiv::ProjectCheck
{

/** The blocks a pack wrote, read back from its output folder. */
struct PackedBlocks
{
    juce::OwnedArray<juce::MemoryBlock> data;
    EmbeddedProject project;

    juce::Result load (const juce::File& packFolder);
};

/** Everything wrong with a started engine: scripts that did not compile,
    networks that failed to build or hold errors, and console messages above
    the ordinary level. Empty when the project is sound. Message thread. */
juce::StringArray findFaults (FrontendProcessor& processor);

/** What is wrong with the product's face: its interface components by name,
    type, order and parent, and a preset menu that names other presets than
    the factory bank holds (userPresets: the expanded "UserPresets" tree).
    Message thread. */
juce::StringArray findFaceFaults (FrontendProcessor& processor, const juce::ValueTree& userPresets);

/** Builds the engine from the packed blocks the way the plug-in does,
    prepares it and renders one block; fails with every fault found. The
    presets go into a temporary folder. Message thread. */
juce::Result checkPackedProject (const juce::File& packFolder);

} // namespace taiv::ProjectCheck
