/*
 * Reads the header in front of the blocks, with its version, format bytes and table of block
 * offsets, and provides the check words and sample-rate codes that go with it. read() comes first:
 * it sets valid only when the header holds up, and the getters fall back to fixed answers
 * otherwise.
 */
#include "codec/brik/BrikFileHeader.h"

namespace brik
{

namespace Format
{
juce::uint32 createCheckWord (juce::Random& random) noexcept
{
    // Never zero, so the word is not zero either. The upper half is the product of the two low
    // bytes: 0x0203 gives 0x00060203. At most 255 * 255 = 65025, it fits 16 bits.
    const auto e = (juce::uint32) (2 + random.nextInt (65533));
    return e | (((e & 0xff) * (e >> 8)) << 16);
}

bool isValidCheckWord (juce::uint32 word) noexcept
{
    const auto e = word & 0xffff;
    // Zero would pass the product test, so it is ruled out separately.
    return word != 0 && (word >> 16) == (e & 0xff) * (e >> 8);
}

int getSampleRateIndex (double sampleRate) noexcept
{
    if (sampleRate == 48000.0) return 1;
    if (sampleRate == 88200.0) return 2;
    if (sampleRate == 96000.0) return 3;
    // Rates not listed are stored as 44100.
    return 0;
}

double getSampleRate (int index) noexcept
{
    static const double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0 };
    // The mask keeps the index inside the table.
    return rates[index & 3];
}
} // namespace Format

void BrikFileHeader::read (juce::InputStream& input)
{
    // Cleared first, so that each early return leaves an invalid header without blocks.
    valid = false;
    numBlocks = 0;
    optionByte = formatByte = 0;
    offsets.free();

    version = (juce::uint8) input.readByte();
    oldMonolith = version < 2;

    if (oldMonolith)
    {
        valid = true;
        headerSize = (int) input.getPosition();
        return;
    }

    const auto checkWord = (juce::uint32) input.readInt();

    if (! Format::isValidCheckWord (checkWord))
        return;

    optionByte = (juce::uint8) input.readByte();
    formatByte = (juce::uint8) input.readByte();
    const auto count = (juce::uint32) input.readInt();
    const auto channels = (formatByte >> 2) & 15;

    // Every block needs its table entry and, per channel, at least its words
    // and one sub-block header: the count must be backed by that many bytes
    // of the stream (and stay within the format's limit) before anything is
    // allocated for it.
    const auto remaining = input.getTotalLength() - input.getPosition();
    // A stereo block of version 3 takes at least 4 + 2 * 11 = 26 bytes, so a count of 100 needs
    // 2600. If the stream can't tell its length, remaining is negative and only the block limit
    // applies.
    const juce::int64 minimumBlockBytes = 4 + (juce::int64) channels * ((version >= 3 ? 8 : 4) + 3);

    if (input.isExhausted() || (channels != 1 && channels != 2) || count > (juce::uint32) Format::maxBlocks
        || (remaining >= 0 && (juce::int64) count * minimumBlockBytes > remaining))
    {
        formatByte = 0;
        return;
    }

    numBlocks = count;
    // At least one entry, so the table exists even without blocks.
    offsets.calloc ((size_t) juce::jmax ((juce::uint32) 1, count));

    for (juce::uint32 i = 0; i < count; ++i)
    {
        juce::uint8 b[4];

        if (input.read (b, 4) != 4)
            break;

        offsets[i] = juce::ByteOrder::littleEndianInt (b);
    }

    headerSize = (int) input.getPosition();
    valid = true;
}

int BrikFileHeader::getNumChannels() const noexcept
{
    if (! valid)
        return 0;

    // These versions have no format byte, so the version itself tells stereo (0) from mono (1).
    if (oldMonolith)
        return version == 0 ? 2 : 1;

    return (formatByte >> 2) & 15;
}

double BrikFileHeader::getSampleRate() const noexcept
{
    // The top two bits hold the rate: 0x48 is 48000 Hz with two channels.
    return oldMonolith || ! valid ? 44100.0 : Format::getSampleRate (formatByte >> 6);
}

} // namespace brik
