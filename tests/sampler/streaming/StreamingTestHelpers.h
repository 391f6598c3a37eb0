#pragma once

#include "sampler/StreamingSamplerVoice.h"
#include "tests/support/PrivateTempFolder.h"

#include <gtest/gtest.h>

namespace taiv::test
{

/** Sample i of channel 0 is i / 2^20, of channel 1 its negation: exact in
    24-bit files, so a read shows which frame it came from. */
inline float streamingRampValue (int channel, juce::int64 i)
{
    return (channel == 0 ? 1.0f : -1.0f) * (float) (i % (1 << 20)) / (float) (1 << 20);
}

inline juce::AudioBuffer<float> makeStreamingRamp (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (ch, i, streamingRampValue (ch, i));

    return b;
}

/** Writes the ramp as a 24-bit WAV or FLAC file (by extension). */
inline juce::File writeStreamingRamp (const juce::File& folder, const juce::String& name, int numChannels, int numSamples,
                                      double sampleRate = 44100.0)
{
    const auto file = folder.getChildFile (name);
    std::unique_ptr<juce::AudioFormat> format;

    if (file.hasFileExtension ("flac"))
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    auto out = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (out.release(), sampleRate, (unsigned) numChannels, 24, {}, 0));
    EXPECT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (makeStreamingRamp (numChannels, numSamples), 0, numSamples);
    writer.reset();
    return file;
}

/** Runs the loading thread's queue empty (the test's fake audio thread
    waits here between blocks where a test needs the fill to be done). */
inline void waitForSampleJob (const SampleThreadPool::Job& job)
{
    while (job.isQueued() || job.isRunning())
        juce::Thread::yield();
}

/** A started "Sample Loading Thread" and a pool of formats for the sounds. */
struct StreamingFixture : public ::testing::Test
{
    StreamingFixture() { threadPool.startThread(); }
    ~StreamingFixture() override { threadPool.stopThread (2000); }

    PrivateTempFolder folder { "taiv_streaming" };
    StreamingSamplerSoundPool soundPool;
    SampleThreadPool threadPool;
};

} // namespace taiv::test
