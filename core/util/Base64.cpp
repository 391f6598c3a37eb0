#include "core/util/Base64.h"

namespace taiv::base64
{

juce::int64 getClaimedSize (const juce::String& text)
{
    const auto dot = text.indexOfChar ('.');

    // Nineteen digits always fit in 64 bits.
    if (dot <= 0 || dot > 18)
        return -1;

    juce::int64 n = 0;

    for (int i = 0; i < dot; ++i)
    {
        const auto c = text[i];

        if (c < '0' || c > '9')
            return -1;

        n = n * 10 + (c - '0');
    }

    return n;
}

bool decode (const juce::String& text, juce::MemoryBlock& result, size_t maxBytes)
{
    const auto claimed = getClaimedSize (text);

    // JUCE reads the count as an int.
    if (claimed < 0 || claimed > std::numeric_limits<int>::max() || (juce::uint64) claimed > (juce::uint64) maxBytes)
        return false;

    // Six bits per character: a count the characters cannot carry is forged.
    const auto numChars = (juce::uint64) (text.length() - text.indexOfChar ('.') - 1);

    if ((juce::uint64) claimed > (numChars * 6 + 7) / 8)
        return false;

    juce::MemoryBlock block;

    if (! block.fromBase64Encoding (text))
        return false;

    result = std::move (block);
    return true;
}

} // namespace taiv::base64
