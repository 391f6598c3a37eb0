/*
 * Rebuilds samples from an input of channel-blocks and copies the wanted range into a destination.
 * decode() works out how many leading samples to drop, then has decodeBlock() read one block per
 * channel; its sub-blocks are rebuilt in the cycle and second buffers and passed on by
 * emitSamples(). Skip counts and write positions are kept per channel, while decodedSamples serves
 * both and moves on once a block's last channel is done. streamPosition carries over from call to
 * call, so consecutive reads can go on where the last one ended.
 */
#include "codec/brik/BrikDecoder.h"

#include "codec/brik/BrikFileHeader.h"

namespace brik
{

// Both sample buffers hold a whole block, the longest cycle a header may claim, and readBuffer
// holds one at 16 bits a sample. streamPosition returns to 0 here, so a caller that sets it must
// do so after this has run; decode() runs it when the buffers are not there yet.
void BrikDecoder::setupBuffers()
{
    cycleBuffer.calloc (Format::blockSize);
    secondBuffer.calloc (Format::blockSize);
    readBuffer.calloc (2 * Format::blockSize);
    decodedSamples = 0;
    streamPosition = 0;
    writeIndex[0] = writeIndex[1] = 0;
    samplesToSkip[0] = samplesToSkip[1] = 0;
}

bool BrikDecoder::readBytes (juce::InputStream& input, void* destination, int numBytes)
{
    // A packer of zero bits has no payload, so asking for nothing counts as success.
    if (numBytes <= 0)
        return true;

    if (input.read (destination, numBytes) == numBytes)
        return true;

    // A short read ends the whole decode, not just this block: decode() then marks the stream
    // position as unknown.
    stopped = true;
    return false;
}

void BrikDecoder::decode (HybridSampleBuffer& destination, bool stereo, juce::InputStream& input,
                          juce::int64 startSample, int numSamples)
{
    if (cycleBuffer == nullptr)
        setupBuffers();

    if (version >= 3)
    {
        // Amounts come one per 1024 samples of a block, so the destination is told how far into
        // its block it begins.
        destination.prepareNormalisation ((int) (startSample % Format::blockSize));
        const int n = juce::jmax (0, numSamples);

        if (n == destination.size())
            destination.clearNormalisedRanges();
        else
            destination.removeNormalisedRange ({ 0, n });
    }

    if (numSamples < 0)
        numSamples = destination.size();

    decodedSamples = 0;
    // With blocks of 4096 samples, streamPosition 4096, startSample 5000 and numSamples 4000, 904
    // samples are skipped and the loop runs until it has passed 9000: two blocks, which leave
    // streamPosition at 12288.
    samplesToSkip[0] = samplesToSkip[1] = (int) juce::jlimit ((juce::int64) 0, (juce::int64) Format::blockSize, startSample - streamPosition);
    writeIndex[0] = writeIndex[1] = 0;
    stopped = false;

    if (! input.isExhausted())
    {
        while (streamPosition + decodedSamples < startSample + numSamples)
        {
            bool ok = decodeBlock (destination, stereo, input, 0);

            if (ok && ! stopped && stereo)
                ok = decodeBlock (destination, stereo, input, 1);

            if (! ok || stopped || input.isExhausted())
                break;
        }
    }

    // After damaged data the stream position no longer matches the input.
    streamPosition = stopped ? -1 : streamPosition + decodedSamples;

    // The blocks read above fill in the amounts, so this has to follow the loop.
    if (version >= 3)
        destination.rebuildNormalisedRanges (numSamples);
}

bool BrikDecoder::decodeBlock (HybridSampleBuffer& destination, bool stereo, juce::InputStream& input, int channel)
{
    juce::uint8 word[4];

    if (version >= 3)
    {
        if (! readBytes (input, word, 4))
            return false;

        auto& table = destination.getChannel (channel).getNormalisation();

        if ((juce::int32) juce::ByteOrder::littleEndianInt (word) > 0)
            table.setInUse (true);

        // decodedSamples still stands at the block's start for both channels, so each fills the
        // same entries of its own table: after 4096 decoded samples these are 4 to 7. Amounts that
        // would pass the table's end are read but dropped.
        const int c = decodedSamples / 1024;

        if (c + 3 < table.getCapacity())
            for (int i = 0; i < 4; ++i)
                table.getAmounts()[c + i] = word[i];
    }

    if (! readBytes (input, word, 4))   // the block check word carries nothing for the reader
        return false;

    const int remembered = writeIndex[channel];
    int indexInBlock = 0;

    while (indexInBlock < Format::blockSize)
    {
        juce::uint8 header[3];

        if (! readBytes (input, header, 3))
            return false;

        const int h = header[0];
        const int w = header[1] | (header[2] << 8);
        int n;

        // Below 0x40 the low five bits pick the packer, bit 0x20 marks a cycle that stands alone,
        // and the other two bytes are its length: 0x25, 0x00, 0x01 is a cycle of 256 samples
        // through packer 5.
        if (h < 0x40)
        {
            n = w;
            const auto* packer = packers[h & 0x1f];

            // Checked before any payload is read, because n sets both the bytes read and the
            // samples unpacked. It may not go past the end of the block.
            if (packer == nullptr || n <= 0 || n > Format::blockSize - indexInBlock)
            {
                stopped = true;
                return false;
            }

            if (! readBytes (input, readBuffer.get(), packer->packedSize (n)))
                return false;

            const bool silent = packer->getBitWidth() == 0;

            if ((h & 0x20) != 0)
            {
                // Silence leaves cycleBuffer as it was, so a later cycle can still refer to the
                // one before it.
                if (silent)
                    emitSamples (false, false, destination, channel, n);
                else
                {
                    packer->unpack (cycleBuffer.get(), readBuffer.get(), n);
                    emitSamples (true, false, destination, channel, n);
                }
            }
            else
            {
                // No differences are stored: the first n samples of cycleBuffer are simply
                // repeated.
                if (silent)
                    emitSamples (true, false, destination, channel, n);
                else
                {
                    packer->unpack (secondBuffer.get(), readBuffer.get(), n);

                    // The payload holds differences from cycleBuffer, which stays unchanged as the
                    // reference for further cycles. The sum is cut to 16 bits, so differences that
                    // wrapped still give the right sample.
                    for (int i = 0; i < n; ++i)
                        secondBuffer[i] = (juce::int16) (juce::uint16) ((juce::uint16) secondBuffer[i] + (juce::uint16) cycleBuffer[i]);

                    emitSamples (true, true, destination, channel, n);
                }
            }
        }
        else
        {
            // In the outline form the low bits of w hold the length as a power of two and its high
            // byte the residual packer: 0x050A is 1024 samples with residuals through packer 5.
            // Exponents above 12 become length 0, which is refused below.
            const int log2n = w & 31;
            const auto* pointPacker = packers[h & 0x1f];
            const auto* residualPacker = packers[(w >> 8) & 0x1f];
            n = log2n <= 12 ? 1 << log2n : 0;

            if (pointPacker == nullptr || residualPacker == nullptr || n < 4 || n > Format::blockSize - indexInBlock)
            {
                stopped = true;
                return false;
            }

            const int m = n / 4;
            auto* p = secondBuffer.get();

            if (! readBytes (input, readBuffer.get(), pointPacker->packedSize (m + 1)))
                return false;

            pointPacker->unpack (p, readBuffer.get(), m + 1);
            auto* out = cycleBuffer.get();

            // The points are every fourth sample and the last one. For n = 8 they are samples 0, 4
            // and 7: this loop fills 0 to 3, and the step after it fills 4 to 7 in thirds, since
            // the last point is only three samples on.
            for (int i = 0; i <= m - 2; ++i)
            {
                const int a = p[i], b = p[i + 1];
                out[4 * i] = (juce::int16) a;
                out[4 * i + 1] = (juce::int16) ((3 * a + b) / 4);
                out[4 * i + 2] = (juce::int16) ((a + b) / 2);
                out[4 * i + 3] = (juce::int16) ((a + 3 * b) / 4);
            }

            {
                const int i = m - 1, a = p[m - 1], b = p[m];
                out[4 * i] = (juce::int16) a;
                out[4 * i + 1] = (juce::int16) ((2 * a + b) / 3);
                out[4 * i + 2] = (juce::int16) ((a + 2 * b) / 3);
                out[4 * i + 3] = (juce::int16) b;
            }

            if (residualPacker->getBitWidth() != 0)
            {
                // Points need no residual, so n = 8 has five, for samples 1, 2, 3, 5 and 6. They
                // may overwrite the points in secondBuffer because the outline is already complete
                // in cycleBuffer.
                const int numResiduals = n - m - 1;

                if (! readBytes (input, readBuffer.get(), residualPacker->packedSize (numResiduals)))
                    return false;

                residualPacker->unpack (p, readBuffer.get(), numResiduals);

                for (int pos = 0, k = 0; pos < n - 1; ++pos)
                    if ((pos & 3) != 0)
                        out[pos] = (juce::int16) (juce::uint16) ((juce::uint16) out[pos] - (juce::uint16) p[k++]);
            }

            emitSamples (true, false, destination, channel, n);
        }

        indexInBlock += n;
    }

    if (channel == 1 || ! stereo)
        decodedSamples += Format::blockSize;

    const int destinationSize = destination.isFloatingPoint() ? destination.getFloatBuffer().getNumSamples()
                                                              : destination.getChannel (0).size();
    // Tested against the position at the start of the block: the block that fills the destination
    // still returns true, so that the second channel gets its turn.
    return remembered != destinationSize;
}

void BrikDecoder::emitSamples (bool withData, bool fromSecondBuffer, HybridSampleBuffer& destination, int channel,
                               int count)
{
    const auto* source = fromSecondBuffer ? secondBuffer.get() : cycleBuffer.get();
    const int destinationSize = destination.size();
    auto& skip = samplesToSkip[channel];
    auto& position = writeIndex[channel];
    int k;

    if (skip == 0)
    {
        k = juce::jmin (count, destinationSize - position);
    }
    else if (skip > count)
    {
        skip -= count;
        return;
    }
    else
    {
        // The skip ends within this cycle or exactly at its end; then k is 0 and only the skip
        // count changes.
        source += skip;
        k = juce::jmin (count - skip, destinationSize - position);
        skip = 0;
    }

    if (k <= 0)
        return;

    // A stereo file read into a mono destination still consumes channel 1.
    const bool hasChannel = channel < destination.getNumChannels();

    if (hasChannel)
    {
        if (destination.isFloatingPoint())
        {
            auto* d = destination.getFloatBuffer().getWritePointer (channel, position);

            if (! withData)
                juce::FloatVectorOperations::clear (d, k);
            else if (version >= 3)
                destination.getChannel (channel).getNormalisation().toFloat (d, source, position, k);
            else
                for (int i = 0; i < k; ++i)
                    d[i] = (float) source[i] * 3.0518509e-5f;
        }
        else if (auto* d = destination.getChannel (channel).getData(); d != nullptr
                 && position + k <= destination.getChannel (channel).size())
        {
            if (withData)
                std::copy (source, source + k, d + position);
            else
                std::fill (d + position, d + position + k, (juce::int16) 0);
        }
    }

    // Moves on even when the destination lacks this channel, so the room left is reckoned the same
    // way for both.
    position += k;
}

} // namespace brik
