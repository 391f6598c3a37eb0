// Lossless sample files (".brik", ".ch1" ...) read as the pools and the
// sampler read them.
#include "fuzz/FuzzTarget.h"

#include "codec/brik/TaivLosslessAudioFormat.h"

#include <cmath>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_brik_file
{
int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();
    brik::TaivLosslessAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (new juce::MemoryInputStream (data, size, true), true));

    if (reader == nullptr || reader->numChannels < 1 || reader->numChannels > 8)
        return 0;

    // What the file holds, in blocks, up to 16 of the format's blocks of 4096
    // frames: an input of a few kilobytes holds no more real ones, while its
    // header can claim a million, which read as such cost many runs each.
    constexpr int blockSize = 4096;
    const auto length = juce::jmin (reader->lengthInSamples, (juce::int64) 1 << 16);
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, blockSize);

    for (juce::int64 start = 0; start < length; start += blockSize)
        reader->read (&buffer, 0, (int) juce::jmin ((juce::int64) blockSize, length - start), start, true, true);

    // Reading before the start and past the end must be harmless as well.
    reader->read (&buffer, 0, blockSize, -100, true, true);
    reader->read (&buffer, 0, blockSize, reader->lengthInSamples - 10, true, true);
    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    brik::TaivLosslessAudioFormat format;

    for (int numChannels : { 1, 2 })
    {
        for (int numSamples : { 10, 3000 })
        {
            juce::AudioBuffer<float> audio (numChannels, numSamples);

            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < numSamples; ++i)
                    audio.setSample (c, i, (float) std::lround (8000.0 * std::sin (i * 0.01 * (c + 1))) / 32767.0f);

            juce::MemoryBlock bytes;
            {
                std::unique_ptr<juce::AudioFormatWriter> writer (
                    format.createWriterFor (new juce::MemoryOutputStream (bytes, false), 44100.0, (unsigned) numChannels, 16, {}, 0));

                if (writer == nullptr)
                    continue;

                writer->writeFromAudioSampleBuffer (audio, 0, numSamples);
            }

            sink ("sine_" + juce::String (numChannels) + "ch_" + juce::String (numSamples), bytes);
        }
    }
}

TAIV_FUZZ_TARGET ("brik_file", run, writeSeeds)
} // namespace fuzz_brik_file
