#pragma once

#include "codec/brik/BitCompressors.h"
#include "codec/brik/HybridSampleBuffer.h"

namespace brik
{

/** Turns brik channel-blocks back into samples. Allocates its buffers once in
    setupBuffers(); decoding allocates nothing per block. Damaged sub-block
    headers end the decode without reading or writing outside the buffers.
    One thread at a time. */
class BrikDecoder
{
public:
    void setupBuffers();

    /** Decodes whole blocks from the input's current position, which must be
        the start of the block that holds startSample, with streamPosition set
        to that block's first sample. numSamples < 0 means the destination's size. */
    void decode (HybridSampleBuffer& destination, bool stereo, juce::InputStream& input, juce::int64 startSample,
                 int numSamples);

    /** One channel-block; true while the destination still had room when it began. */
    bool decodeBlock (HybridSampleBuffer& destination, bool stereo, juce::InputStream& input, int channel);

    int version = 3;

    /** Sample index at which the next block of the input begins; negative
        when unknown (the next read seeks). */
    juce::int64 streamPosition = 0;

private:
    void emitSamples (bool withData, bool fromSecondBuffer, HybridSampleBuffer& destination, int channel, int count);
    bool readBytes (juce::InputStream& input, void* destination, int numBytes);

    BitCompressors::Collection packers;
    juce::HeapBlock<juce::int16> cycleBuffer, secondBuffer;
    juce::HeapBlock<juce::uint8> readBuffer;
    int writeIndex[2] {};
    int samplesToSkip[2] {};
    int decodedSamples = 0;
    bool stopped = false;
};

} // namespace brik
