#pragma once

#include <juce_core/juce_core.h>

namespace brik
{

/** The fixed numbers of the stored form. */
namespace Format
{
constexpr int blockSize = 4096;
constexpr int chunkSize = 1024;
constexpr int maxBlocks = 1 << 20;
constexpr juce::uint8 version = 3;

/** A check word: e in 2..65534 below, the product of e's two bytes above. */
juce::uint32 createCheckWord (juce::Random& random) noexcept;
bool isValidCheckWord (juce::uint32 word) noexcept;

/** The sample-rate index of the format byte (0 for rates not listed). */
int getSampleRateIndex (double sampleRate) noexcept;
double getSampleRate (int index) noexcept;
} // namespace Format

/** The parsed header of a brik file or legacy monolith. Counts are checked
    against the stream's real length before the offset table is allocated. */
struct BrikFileHeader
{
    /** Parses from the input's current position; a header that fails its
        check (or announces more offsets than the stream holds, or a channel
        count other than 1 or 2) leaves valid false and no blocks. */
    void read (juce::InputStream& input);

    int getNumChannels() const noexcept;
    double getSampleRate() const noexcept;
    int getBitsPerSample() const noexcept { return (formatByte & 2) != 0 ? 24 : 16; }

    juce::uint8 version = 0;
    juce::uint8 optionByte = 0;
    juce::uint8 formatByte = 0;
    juce::uint32 numBlocks = 0;
    juce::HeapBlock<juce::uint32> offsets;
    bool valid = false;
    bool oldMonolith = false;
    int headerSize = 0;
};

} // namespace brik
