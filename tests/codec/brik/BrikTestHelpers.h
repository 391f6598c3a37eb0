/*
 * Supplies the signals, encoding, reading and comparison that the brik tests share. A signal
 * starts as 16-bit values, is turned into floats with the decoder's own scale, encoded into a
 * memory block and opened again from there, which is why results can be compared for exact
 * equality. Reading goes through the int pointer interface for both sample types, and the reader's
 * target type decides what is stored. The read helpers handle one or two channels.
 */
#pragma once

#include "codec/brik/TaivLosslessAudioFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace brik::test
{

using Channels = std::vector<std::vector<juce::int16>>;

enum class Signal { silence, quietSine, loudSine, noise, ramp, mixed };

// The same seed gives the same signal. One generator runs on from channel to channel, so the noise
// differs between them.
inline Channels makeSignal (Signal kind, int numChannels, int numSamples, juce::int64 seed = 1)
{
    juce::Random random (seed);
    Channels c ((size_t) numChannels, std::vector<juce::int16> ((size_t) numSamples));

    for (int ch = 0; ch < numChannels; ++ch)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            double v = 0.0;

            switch (kind)
            {
                case Signal::silence:   v = 0.0; break;
                case Signal::quietSine: v = 6.0 * std::sin (i * 0.01 + ch); break;
                case Signal::loudSine:  v = 20000.0 * std::sin (i * 0.013 * (ch + 1)) + random.nextInt (40) - 20; break;
                case Signal::noise:     v = random.nextInt (65536) - 32768; break;
                // Rises by 7 per sample and wraps from the top of the 16-bit range to the bottom,
                // which puts large jumps into a smooth signal.
                case Signal::ramp:      v = (i * 7 + ch * 1000) % 65536 - 32768; break;
                case Signal::mixed:
                {
                    // Sections of 3000 samples repeat every 12000: silence, a loud sine with
                    // slight noise, full-range noise, then a slow quiet sine. As 3000 does not
                    // divide 4096, blocks contain changes of character.
                    const int section = (i / 3000) % 4;
                    v = section == 0 ? 0.0
                      : section == 1 ? 12000.0 * std::sin (i * 0.02) + random.nextInt (8)
                      : section == 2 ? random.nextInt (65536) - 32768
                                     : 300.0 * std::sin (i * 0.002 * (ch + 1));
                    break;
                }
            }

            // Limiting to -32767 keeps the floats within -1 to 1, so -32768 does not occur in test
            // signals.
            c[(size_t) ch][(size_t) i] = (juce::int16) juce::jlimit (-32767.0, 32767.0, std::round (v));
        }
    }

    return c;
}

/** The float that brik decodes a stored value to (without normalisation). */
inline float toFloat (juce::int16 v) { return (float) v * (1.0f / 32767.0f); }

// Needs at least one channel, since the length is taken from the first.
inline juce::AudioBuffer<float> toFloatBuffer (const Channels& c)
{
    juce::AudioBuffer<float> b ((int) c.size(), (int) c[0].size());

    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, toFloat (c[(size_t) ch][(size_t) i]));

    return b;
}

/** Encodes in write calls of `piece` samples (all at once when 0). */
inline juce::MemoryBlock encode (const juce::AudioBuffer<float>& audio, double sampleRate = 44100.0, int piece = 0,
                                 const EncoderSettings* settings = nullptr)
{
    juce::MemoryBlock bytes;
    TaivLosslessAudioFormat format;
    // The writer owns the stream, which writes into bytes, so bytes has to outlive the writer.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (bytes, false),
                                                                            sampleRate, (unsigned) audio.getNumChannels(),
                                                                            16, {}, 0));
    EXPECT_NE (writer, nullptr);

    // Settings are applied before the first write, so they hold for the whole signal.
    if (settings != nullptr)
        static_cast<TaivLosslessAudioFormatWriter*> (writer.get())->setSettings (*settings);

    const int n = audio.getNumSamples();
    // The step is kept at 1 or more. With 12000 samples and pieces of 5000 the calls take 5000,
    // 5000 and 2000.
    const int step = piece > 0 ? piece : juce::jmax (1, n);

    for (int start = 0; start < n; start += step)
        EXPECT_TRUE (writer->writeFromAudioSampleBuffer (audio, start, juce::jmin (step, n - start)));

    EXPECT_TRUE (writer->flush());
    // Destroying the writer also destroys its stream, which trims the block to its final size;
    // this must happen before bytes is returned.
    writer.reset();
    return bytes;
}

inline std::unique_ptr<TaivLosslessAudioFormatReader> openReader (const juce::MemoryBlock& bytes)
{
    // The last argument makes the stream keep its own copy, so a temporary block can be passed in.
    // The reader takes over the stream.
    return std::make_unique<TaivLosslessAudioFormatReader> (new juce::MemoryInputStream (bytes.getData(), bytes.getSize(), true));
}

/** Reads as 16-bit values through the int** interface. */
inline Channels readInt16 (TaivLosslessAudioFormatReader& reader, juce::int64 start, int numSamples, int numChannels)
{
    reader.setTargetIsFloat (false);
    // The filler 0x5555 makes samples that the reader failed to write stand out instead of passing
    // as silence.
    Channels c ((size_t) numChannels, std::vector<juce::int16> ((size_t) numSamples, 0x5555));
    int* pointers[2] = { reinterpret_cast<int*> (c[0].data()),
                         numChannels > 1 ? reinterpret_cast<int*> (c[1].data()) : nullptr };
    reader.readSamples (pointers, numChannels, 0, start, numSamples);
    // Back to floats, because readFloat relies on the reader's target type and does not set it.
    reader.setTargetIsFloat (true);
    return c;
}

// Takes the base class so that memory-mapped readers can be used too. The result of readSamples is
// not checked; after a failed read the buffer keeps the zeros from clear.
inline juce::AudioBuffer<float> readFloat (juce::AudioFormatReader& reader, juce::int64 start, int numSamples)
{
    juce::AudioBuffer<float> b ((int) reader.numChannels, numSamples);
    b.clear();
    int* pointers[2] = { reinterpret_cast<int*> (b.getWritePointer (0)),
                         b.getNumChannels() > 1 ? reinterpret_cast<int*> (b.getWritePointer (1)) : nullptr };
    reader.readSamples (pointers, b.getNumChannels(), 0, start, numSamples);
    return b;
}

// Compares without tolerance. The channel count comes from a, so b needs at least as many
// channels.
inline bool equalSamples (const juce::AudioBuffer<float>& a, int aStart, const juce::AudioBuffer<float>& b, int bStart,
                          int numSamples)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < numSamples; ++i)
            if (a.getSample (ch, aStart + i) != b.getSample (ch, bStart + i))
                return false;

    return true;
}

} // namespace brik::test
