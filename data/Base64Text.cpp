#include "data/Base64Text.h"

#include "core/util/NumberText.h"

namespace taiv
{

Base64Text::Result Base64Text::decode (const juce::String& text, juce::MemoryBlock& target, size_t maxBytes)
{
    const int dot = text.indexOfChar ('.');

    if (dot <= 0)
        return Result::malformed;

    const auto countText = text.substring (0, dot);

    if (! countText.containsOnly ("0123456789"))
        return Result::malformed;

    // More digits than any real count has: too big whatever the limit.
    if (countText.length() > 15)
        return Result::tooBig;

    const auto count = (juce::uint64) numberText::readInt64 (countText);

    if (count > (juce::uint64) maxBytes)
        return Result::tooBig;

    // The decoder takes six bits from every character between '+' and 'z' and
    // skips the others; the count may not ask for more than those carry.
    juce::uint64 numCharacters = 0;

    for (auto p = text.getCharPointer() + (dot + 1); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c >= '+' && c <= 'z')
            ++numCharacters;
    }

    if (count > numCharacters * 6 / 8)
        return Result::malformed;

    juce::MemoryBlock block;

    if (! block.fromBase64Encoding (text) || block.getSize() != (size_t) count)
        return Result::malformed;

    target.swapWith (block);
    return Result::ok;
}

juce::String Base64Text::encode (const void* data, size_t numBytes)
{
    return juce::MemoryBlock (data, numBytes).toBase64Encoding();
}

} // namespace taiv
