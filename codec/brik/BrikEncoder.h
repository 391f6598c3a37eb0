#pragma once

#include "codec/brik/BitCompressors.h"
#include "codec/brik/Int16Block.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace brik
{

/** How the encoder stores samples. */
struct EncoderSettings
{
    bool compressionEnabled = true;
    juce::int16 cycleLength = -1;
    juce::uint8 normalisation = 0;   // 0 none, 1 whole buffer (not used), 2 per 1024-sample chunk
    juce::uint8 minimumShift = 4;
    int plainBlockDepthLimit = 6;
    bool downsampledCycles = false;

    /** Cuts each full block into the cheapest run of plain and downsampled
        cycles of 32 to 4096 samples instead of fixed cycles. The stored form
        is the same; files shrink by about a tenth. */
    bool adaptiveCycles = false;
};

/** Turns float audio of one or two channels into brik channel-blocks in a
    store, recording each block's byte offset in a table. Owned by one writer;
    allocates only when it is created. */
class BrikEncoder
{
public:
    BrikEncoder();

    void setSettings (const EncoderSettings& s) noexcept { settings = s; }
    const EncoderSettings& getSettings() const noexcept { return settings; }

    /** Encodes one write call (it always ends on a block boundary). Returns
        false when the store refuses bytes or the offset table is full. */
    bool encode (const juce::AudioBuffer<float>& buffer, juce::OutputStream& store, juce::uint32* offsetTable,
                 int offsetTableSize);

    juce::uint32 getNumBlocks() const noexcept { return numBlocks; }
    juce::uint32 getNumBytes() const noexcept { return byteCounter; }

private:
    bool recordOffset (juce::uint32* table, int tableSize) noexcept;
    bool encodeFullBlock (const float* samples, juce::OutputStream& store);
    bool encodeLastBlock (const float* samples, int n, juce::OutputStream& store);
    bool writeCycle (const juce::int16* x, int c);
    bool writePlainCycle (const juce::int16* x, int n);
    bool writeDownsampledCycle (const juce::int16* x, int c);

    /** Builds points and residuals of a downsampled cycle; returns its byte size. */
    int prepareDownsampledCycle (const juce::int16* x, int c, int& numResiduals);
    int plainCycleSize (const juce::int16* x, int n) const noexcept;
    int planCycles (int start, int length);
    bool writeAdaptiveCycles();

    struct PlannedCycle { int start, length; bool downsampled; };
    PlannedCycle plan[4096 / 32];
    int numPlanned = 0;
    bool writeNormalisationWord (juce::OutputStream& store);
    int searchCycleLength (int position) noexcept;

    BitCompressors::Collection packers;
    EncoderSettings settings;
    juce::uint32 byteCounter = 0;
    juce::uint32 numBlocks = 0;
    Int16Block block;
    juce::HeapBlock<juce::int16> scratch, points, residuals;
    juce::HeapBlock<juce::uint8> packed;
    juce::MemoryOutputStream subBlocks;
    juce::Random random;
};

} // namespace brik
