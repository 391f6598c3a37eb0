#pragma once

#include <juce_core/juce_core.h>

#include <limits>

namespace taiv
{

/** Reads JUCE's memory-block base-64 text ("<byte count>.<characters>") from
    outside input. The count is checked before anything is sized from it: a
    negative count, one that is not a plain number or one that its characters
    cannot carry is refused, so no text makes it allocate more than it holds. */
struct Base64Text
{
    enum class Result
    {
        ok,
        malformed,
        tooBig
    };

    /** Decodes into target (left untouched unless the result is ok). A count above
        maxBytes is tooBig, checked before the characters are counted. */
    static Result decode (const juce::String& text, juce::MemoryBlock& target,
                          size_t maxBytes = (size_t) std::numeric_limits<int>::max());

    static juce::String encode (const void* data, size_t numBytes);
};

} // namespace taiv
