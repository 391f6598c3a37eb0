/*
 * Collects audio in a temporary store and assembles the final stream in flush(), since the header
 * holds the block count and block offsets, which are known only after encoding. With compression,
 * write() passes float blocks to the encoder, which gets the borrowed offset table; without it,
 * write() stores interleaved 16-bit samples that need just one leading byte. The destructor
 * flushes whatever is still pending.
 */
#include "codec/brik/TaivLosslessAudioFormatWriter.h"

#include "codec/brik/BrikFileHeader.h"
#include "core/platform/Platform.h"

#include <cmath>
#include <limits>

namespace brik
{

TaivLosslessAudioFormatWriter::TaivLosslessAudioFormatWriter (juce::OutputStream* output, double rate, int channels,
                                                              juce::uint32* table, int tableSize, int mode)
    : juce::AudioFormatWriter (output, "BRIK", rate, (unsigned int) channels, 16),
      store (std::make_unique<juce::MemoryOutputStream> (256)),
      blockOffsets (table),
      blockOffsetTableSize (tableSize),
      encodeMode (mode)
{
    usesFloatingPointData = true;

    // These values go to the encoder only. The settings member, which write() and flush() ask
    // whether to compress, keeps its defaults until setSettings() is called.
    EncoderSettings forEncoder;
    forEncoder.cycleLength = 1024;
    forEncoder.plainBlockDepthLimit = 4;
    forEncoder.downsampledCycles = true;
    forEncoder.adaptiveCycles = true;
    encoder.setSettings (forEncoder);
}

TaivLosslessAudioFormatWriter::~TaivLosslessAudioFormatWriter()
{
    // A writer that never received a write() still counts as finished, so nothing is written for
    // it, not even a header.
    if (! finished)
        flush();

    // The stream must close before the temporary file object deletes the file, as an open file
    // cannot be deleted on every platform. The members' own destruction would run in the opposite
    // order.
    store.reset();
    temporaryFile.reset();
}

void TaivLosslessAudioFormatWriter::setSettings (const EncoderSettings& s)
{
    settings = s;
    encoder.setSettings (s);
}

// Has to come before the first write(), because replacing the store drops what it held.
void TaivLosslessAudioFormatWriter::useTemporaryFile()
{
    usesTemporaryFile = true;
    store.reset();
    temporaryFile.reset();

    auto target = juce::File::getCurrentWorkingDirectory();

    if (auto* fileOutput = dynamic_cast<juce::FileOutputStream*> (output))
        target = fileOutput->getFile();

    temporaryFile = std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::putNumbersInBrackets);
    store = std::make_unique<juce::FileOutputStream> (temporaryFile->getFile(), 16384);
}

void TaivLosslessAudioFormatWriter::reserveMemory (juce::int64 numFrames, int channels)
{
    if (auto* memory = dynamic_cast<juce::MemoryOutputStream*> (store.get()))
    {
        // Reserves two thirds of the 16-bit size plus one byte: 3000 stereo frames take 12000
        // bytes raw and reserve 8001.
        const auto wanted = (4 * numFrames * channels) / 3 + 1;

        if (wanted > 0 && (juce::int64) memory->getDataSize() < wanted)
            memory->preallocate ((size_t) wanted);
    }
}

bool TaivLosslessAudioFormatWriter::write (const int** samplesToWrite, int numSamples)
{
    finished = false;

    if (store == nullptr || samplesToWrite == nullptr || numSamples < 0)
        return false;

    auto** channels = reinterpret_cast<const float**> (samplesToWrite);
    const bool stereo = channels[0] != nullptr && channels[1] != nullptr;

    if (settings.compressionEnabled)
    {
        // The header states the channel count of the creation; a call that
        // carries fewer channels would make the blocks disagree with it.
        if (channels[0] == nullptr || (numChannels == 2 && ! stereo))
            return false;

        juce::AudioBuffer<float> buffer (const_cast<float**> (channels), numChannels == 2 ? 2 : 1, numSamples);

        if (! encoder.encode (buffer, *store, blockOffsets, blockOffsetTableSize))
            encodingFailed = true;

        return ! encodingFailed;
    }

    // flush() picks the leading byte from this count, so it follows the channels actually passed
    // in.
    numChannels = stereo ? 2 : 1;
    const int numOut = (int) numChannels;

    for (int i = 0; i < numSamples; ++i)
    {
        for (int ch = 0; ch < numOut; ++ch)
        {
            juce::int16 v = 0;

            if (channels[ch] != nullptr)
            {
                const float x = channels[ch][i];

                if (x < -1.0f)
                    v = -32768;
                else
                {
                    // Scaling happens in double because a float cannot hold 2147483647 and would
                    // round it up past the 32-bit range. An input of 1.0 gives 32767, 0.5 gives
                    // 16384 and -1.0 gives -32768.
                    const auto scaled = (juce::int32) std::nearbyint ((double) juce::jmin (x, 1.0f) * 2147483647.0);
                    v = (juce::int16) (scaled >> 16);
                }
            }

            if (! store->writeShort (v))
                encodingFailed = true;
        }
    }

    return ! encodingFailed;
}

bool TaivLosslessAudioFormatWriter::flush()
{
    if (finished)
        return true;

    if (store == nullptr || output == nullptr || encodingFailed)
        return false;

    const auto headerStart = output->getPosition();

    auto fail = [&]
    {
        // A later attempt must not find half a header in front of it.
        output->setPosition (headerStart);
        return false;
    };

    if (settings.compressionEnabled)
    {
        const auto numBlocks = encoder.getNumBlocks();
        // Sample rate index from bit 6, channel count in bits 2 to 5, bit 1 for 24-bit, bit 0 set.
        // Index 1 with two channels at 16 bits gives 64 + 8 + 1 = 73.
        const int formatByte = (Format::getSampleRateIndex (sampleRate) << 6) | (((int) numChannels & 15) << 2)
                               | (bitsPerSample == 24 ? 2 : 0) | 1;

        if (! (output->writeByte ((char) Format::version) && output->writeInt ((int) Format::createCheckWord (random))
               && output->writeByte (0) && output->writeByte ((char) formatByte)
               && output->writeInt ((int) numBlocks)))
            return fail();

        for (juce::uint32 i = 0; i < numBlocks; ++i)
            if (! output->writeInt ((int) blockOffsets[i]))
                return fail();
    }
    else if (! output->writeByte (numChannels == 2 ? 0 : 1))
    {
        return fail();
    }

    juce::int64 expected = 0, copied = 0;

    if (auto* memory = dynamic_cast<juce::MemoryOutputStream*> (store.get()))
    {
        expected = (juce::int64) memory->getDataSize();
        copied = output->write (memory->getData(), memory->getDataSize()) ? expected : 0;
    }
    else if (temporaryFile != nullptr)
    {
        // The file is reopened by name below, so bytes still in the stream's buffer have to reach
        // it first.
        store->flush();
        std::unique_ptr<taiv::platform::RegularFileStream> in;
        // Stays -1 if the file cannot be opened, so that the comparison with copied fails. An
        // empty file gives 0 on both sides and passes.
        expected = -1;

        if (taiv::platform::openRegularFile (temporaryFile->getFile(), std::numeric_limits<juce::int64>::max(), in).wasOk())
        {
            expected = in->getTotalLength();
            copied = output->writeFromInputStream (*in, expected);
        }
    }

    if (copied != expected)
        return fail();

    output->flush();
    finished = true;
    // Released only after success; a failed attempt keeps the store for a retry. Without a store,
    // write() refuses further samples.
    store.reset();
    temporaryFile.reset();
    return true;
}

} // namespace brik
