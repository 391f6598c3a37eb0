#pragma once

#include "codec/zstd/DictionaryProviders.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <memory>

namespace taiv
{

class FrontendProcessor;

/** The project data the plug-in is created from: constant blocks, built in by
    the build's project packer, or others handed in by tests. Read only. */
struct EmbeddedProject
{
    struct Block
    {
        const void* data = nullptr;
        size_t size = 0;
    };

    Block moduleTree, imagePool, audioPool, sampleMapPool, midiPool, scriptTree, userPresets;

    /** The blocks compiled into this plug-in. */
    static EmbeddedProject getBuiltIn();
};

/** The plug-in's creation: expands the project, builds the processor, writes
    the factory user presets into presetFolder on first start and applies the
    samples-found state. Message thread; a block that fails to expand is
    logged and start-up goes on without it. */
std::unique_ptr<FrontendProcessor> createFrontendProcessor (const EmbeddedProject& project,
                                                             const juce::File& presetFolder);

/** Expands one value-tree block of the project; a failure is logged with the
    block's name and leaves the tree invalid. A block with the content of the
    last one of its kind that this process expanded is copied from that tree
    instead of expanded again. Any thread. */
template <typename DictionaryProvider>
juce::Result expandProjectBlock (const EmbeddedProject::Block& block, const juce::String& name,
                                 juce::ValueTree& tree);

/** As expandProjectBlock, for a tree that is only read: every caller of this
    process gets the one tree of the last expansion, which nobody may change
    or listen to. */
template <typename DictionaryProvider>
juce::Result getSharedProjectBlock (const EmbeddedProject::Block& block, const juce::String& name,
                                    juce::ValueTree& tree);

} // namespace taiv
