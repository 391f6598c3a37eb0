#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace taiv
{

/** Reads binary value-tree streams that come from outside (host state blocks,
    preset files) without trusting them: JUCE's reader sizes its arrays from
    counts in the stream, so a damaged block could make it allocate without
    bound or spin for a long time. */
struct ValueTreeStream
{
    /** True when the bytes hold exactly one well-formed tree, nested at most
        maxDepth levels, with every count backed by bytes that follow, every
        name and text in UTF-8 and no property name repeated in a tree. */
    static bool isWellFormed (const void* data, size_t numBytes, int maxDepth = 64);

    /** Whether the bytes are laid out as one tree of that root type, nested
        at most maxReadDepth levels: never locks and takes nothing from the
        heap, for the audio thread. read() may still refuse such bytes (a
        repeated name, a text JUCE's readers fault on); it takes none this
        refuses. */
    static bool isLaidOutAsATree (const void* data, size_t numBytes, const juce::Identifier& rootType) noexcept;

    /** The levels read() takes. */
    static constexpr int maxReadDepth = 64;

    /** Whether read() takes back what JUCE's writer writes of a tree, or why
        not: nesting past maxReadDepth, a text that is a number JUCE's readers
        fault on. A writer of a tree the engine reads again writes only what
        passes. */
    static juce::Result checkReadsBack (const juce::ValueTree& tree);

    /** As above, for the bytes JUCE's writer wrote of a tree. */
    static juce::Result check (const void* data, size_t numBytes);

    /** The tree in the bytes, or a failure that says why there is none. An
        expected type, when given, must match the root's type. A NaN value
        and an empty binary block read as absent (void inside an array). */
    static juce::Result read (const void* data, size_t numBytes, juce::ValueTree& result,
                              const juce::Identifier& expectedType = {});
};

} // namespace taiv
