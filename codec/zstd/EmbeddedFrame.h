#pragma once

#include "codec/zstd/ZCompressor.h"

namespace zstd
{

/** Expands a value tree that the plug-in carries as a constant zstd frame.
    A failure names the frame ("Embedded module tree: Corrupted block
    detected"), so that start-up can report it instead of silently building
    from an invalid tree. Called on the thread that creates the plug-in. */
template <typename DictionaryProvider>
juce::Result expandEmbeddedFrame (const void* data, size_t numBytes, const juce::String& frameName,
                                  juce::ValueTree& tree)
{
    ZCompressor<DictionaryProvider> compressor (2, 19);
    const auto result = compressor.expand (juce::MemoryBlock (data, numBytes), tree);

    if (result.failed())
        return juce::Result::fail ("Embedded " + frameName + ": " + result.getErrorMessage());

    return result;
}

} // namespace zstd
