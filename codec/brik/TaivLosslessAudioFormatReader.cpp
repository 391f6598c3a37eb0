/*
 * Turns sample requests into positions in a byte stream and puts float or 16-bit samples into the
 * caller's arrays. The constructor parses the header first, because the decoder version, the
 * choice between block decoding and raw frames, and the reported length derive from it. After that
 * a request takes one of two paths through the shared core, which keeps the stream, the header and
 * the decoder's position between calls, so that consecutive reads can go on without a seek.
 */
#include "codec/brik/TaivLosslessAudioFormatReader.h"

namespace brik
{

// Needs a header that has already been read. It marks the reader as floating-point, so a 16-bit
// target has to be selected after this call.
void applyHeaderProperties (juce::AudioFormatReader& reader, const BrikFileHeader& header, juce::int64 streamLength)
{
    reader.numChannels = (unsigned int) header.getNumChannels();
    reader.sampleRate = header.getSampleRate();
    reader.bitsPerSample = (unsigned int) header.getBitsPerSample();
    reader.usesFloatingPointData = true;

    // The legacy length comes from the stream size: behind the one leading byte, a stereo stream
    // of 4001 bytes holds 4000 / 4 = 1000 frames. The block form counts whole blocks, so its
    // length is a multiple of the block size. The first branch also keeps zero channels out of the
    // division.
    if (! header.valid || reader.numChannels == 0)
        reader.lengthInSamples = 0;
    else if (header.oldMonolith)
        reader.lengthInSamples = juce::jmax ((juce::int64) 0, streamLength - 1) / (reader.numChannels * 2);
    else
        reader.lengthInSamples = (juce::int64) header.numBlocks * Format::blockSize;
}

TaivLosslessAudioFormatReader::TaivLosslessAudioFormatReader (juce::InputStream* in)
    : juce::AudioFormatReader (in, "BRIK")
{
    usesFloatingPointData = true;
    core.input = in;

    if (in != nullptr)
        core.header.read (*in);

    // This stream begins with the header, while the table offsets count from the data behind it,
    // so seeks must add the header size.
    core.seekAddsHeaderSize = true;
    core.decoder.setupBuffers();
    core.decoder.version = core.header.version;
    core.raw = core.header.oldMonolith;
    applyHeaderProperties (*this, core.header, in != nullptr ? in->getTotalLength() : 0);
}

bool TaivLosslessAudioFormatReader::readSamples (int* const* destChannels, int numDestChannels,
                                                 int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                                                 int numSamples)
{
    // The raw form has no block table to bound a request, so it is given the length instead.
    if (core.raw)
        core.readRaw (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples,
                      lengthInSamples);
    else
        core.read (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);

    return true;
}

void BrikReaderCore::read (int* const* destChannels, int numDestChannels, int startOffset, juce::int64 startSample,
                           int numSamples)
{
    if (input == nullptr || destChannels == nullptr || numDestChannels <= 0 || destChannels[0] == nullptr
        || numSamples <= 0 || startSample < 0 || ! header.valid)
        return;

    decoder.version = header.version;

    if (startSample != decoder.streamPosition)
    {
        const auto block = startSample / Format::blockSize;

        if (block >= (juce::int64) header.numBlocks)
            return;

        // With an inputBase of 1000 and no header to add, a block at offset 1500 lies at input
        // position 500. A block in front of the input's first byte gives a negative position and
        // ends the read.
        const auto position = (juce::int64) header.offsets[(size_t) block] + (seekAddsHeaderSize ? header.headerSize : 0)
                              - inputBase;

        if (position < 0 || ! input->setPosition (position))
            return;

        // Decoding can only begin at a block start. For the eleventh sample of block 2 this is the
        // first sample of block 2, and decode() gets startSample separately to account for the 10
        // samples between.
        decoder.streamPosition = block * Format::blockSize;
    }

    const bool fileIsStereo = header.getNumChannels() == 2;
    const bool destinationIsStereo = numDestChannels > 1 && destChannels[1] != nullptr;

    if (targetIsFloat)
    {
        float* channels[2] = { reinterpret_cast<float*> (destChannels[0]) + startOffset,
                               destinationIsStereo ? reinterpret_cast<float*> (destChannels[1]) + startOffset : nullptr };
        juce::AudioBuffer<float> wrapped (channels, destinationIsStereo ? 2 : 1, numSamples);
        HybridSampleBuffer buffer (wrapped);
        decoder.decode (buffer, fileIsStereo, *input, startSample, numSamples);
    }
    else
    {
        auto* left = reinterpret_cast<juce::int16*> (destChannels[0]) + startOffset;
        auto* right = destinationIsStereo ? reinterpret_cast<juce::int16*> (destChannels[1]) + startOffset : nullptr;
        HybridSampleBuffer buffer (left, right, numSamples);
        decoder.decode (buffer, fileIsStereo, *input, startSample, numSamples);

        if (normalisationTarget != nullptr && buffer.usesNormalisation())
        {
            normalisationTarget->setUsesNormalisation (true);

            // The decoded ranges count from the start of this read, the target's from the start of
            // its arrays: with a startOffset of 256, the range 0 to 512 is added as 256 to 768.
            for (auto r : buffer.getNormalisedRanges())
                normalisationTarget->addNormalisedRange ({ r.left, r.right, r.start + startOffset, r.end + startOffset });
        }
    }
}

void BrikReaderCore::readRaw (int* const* destChannels, int numDestChannels, int startOffset, juce::int64 startSample,
                              int numSamples, juce::int64 lengthInSamples)
{
    if (input == nullptr || destChannels == nullptr || numSamples <= 0 || startSample < 0)
        return;

    const int numChannels = header.getNumChannels();

    auto clear = [&] (int channel, int from, int count)
    {
        if (channel >= numDestChannels || destChannels[channel] == nullptr || count <= 0)
            return;

        if (targetIsFloat)
            juce::FloatVectorOperations::clear (reinterpret_cast<float*> (destChannels[channel]) + startOffset + from, count);
        else
            juce::zeromem (reinterpret_cast<juce::int16*> (destChannels[channel]) + startOffset + from,
                           sizeof (juce::int16) * (size_t) count);
    };

    // A request that runs past the end is silenced in full before it is shortened. With 1000
    // frames in the file, 300 frames from 900 are cleared and then 100 are read over them. A start
    // beyond the end leaves 0 frames.
    if (numSamples > lengthInSamples - startSample)
    {
        for (int ch = 0; ch < numDestChannels; ++ch)
            clear (ch, 0, numSamples);

        numSamples = (int) juce::jmax ((juce::int64) 0, lengthInSamples - startSample);
    }

    // The + 1 skips the leading byte, so stereo frame 100 starts at byte 401.
    if (numSamples == 0 || ! input->setPosition (startSample * numChannels * 2 + 1))
        return;

    constexpr int bufferSize = 5760;
    juce::uint8 buffer[bufferSize];
    const int frameSize = numChannels * 2;
    // Chunks hold whole frames, 1440 in stereo and 2880 in mono, so no frame is split between two
    // reads.
    const int framesPerChunk = bufferSize / frameSize;

    for (int done = 0; done < numSamples;)
    {
        const int numFrames = juce::jmin (framesPerChunk, numSamples - done);
        const int wanted = numFrames * frameSize;
        const int got = juce::jmax (0, input->read (buffer, wanted));
        // When the stream ends early, the rest of the chunk becomes silence instead of stale
        // buffer bytes.
        juce::zeromem (buffer + got, (size_t) (wanted - got));

        for (int ch = 0; ch < juce::jmin (numChannels, numDestChannels); ++ch)
        {
            if (destChannels[ch] == nullptr)
                continue;

            for (int i = 0; i < numFrames; ++i)
            {
                const auto* b = buffer + i * frameSize + ch * 2;
                // Samples are stored low byte first. The bytes 0x00 0x80 make 0x8000, which is
                // -32768 as a signed value and -1.0 as a float.
                const auto v = (juce::int16) (juce::uint16) (b[0] | (b[1] << 8));

                if (targetIsFloat)
                    reinterpret_cast<float*> (destChannels[ch])[startOffset + done + i] = (float) v * (1.0f / 32768.0f);
                else
                    reinterpret_cast<juce::int16*> (destChannels[ch])[startOffset + done + i] = v;
            }
        }

        for (int ch = numChannels; ch < numDestChannels; ++ch)
            clear (ch, done, numFrames);

        done += numFrames;
    }
}

} // namespace brik
