// Streamed voices per second: one streaming voice playing a 10-second stereo
// WAV through its double buffer (float and normalised 16-bit buffers, pitch
// 1.0 and 1.37) in 512-sample blocks, against a linear-interpolating read of
// the same samples held as floats in memory. "ratio" is the voice's time per
// block over the plain read's (target: at most 1.5). The fills run on the real
// "Sample Loading Thread" and are not counted.

#include "sampler/StreamingSamplerVoice.h"
#include "tests/support/PrivateTempFolder.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double streamingBenchRate = 48000.0;
constexpr int streamingBenchBlock = 512;
constexpr int streamingBenchLength = 480000;

juce::File writeStreamingBenchFile (const juce::File& folder, juce::AudioBuffer<float>& audio)
{
    audio.setSize (2, streamingBenchLength);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < streamingBenchLength; ++i)
            audio.setSample (ch, i, 0.5f * (float) std::sin (i * 0.01 * (ch + 1)));

    const auto file = folder.getChildFile ("bench.wav");
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), streamingBenchRate, 2, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, streamingBenchLength);
    return file;
}

/** What a voice does at the least: two taps per channel from floats in memory. */
double interpolateFromMemory (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& out, double position,
                              double delta)
{
    const auto* l = source.getReadPointer (0);
    const auto* r = source.getReadPointer (1);
    auto* outL = out.getWritePointer (0);
    auto* outR = out.getWritePointer (1);

    for (int i = 0; i < streamingBenchBlock; ++i)
    {
        if (position + 2.0 >= streamingBenchLength)
            position = 0.0;

        const int j = (int) position;
        const float a = (float) (position - j);
        outL[i] = l[j] * (1.0f - a) + l[j + 1] * a;
        outR[i] = r[j] * (1.0f - a) + r[j + 1] * a;
        position += delta;
    }

    return position;
}

void streamedVoice (benchmark::State& state)
{
    const bool sixteenBit = state.range (0) != 0;
    const double pitch = (double) state.range (1) / 100.0;

    taiv::test::PrivateTempFolder folder ("taiv_streaming_bench");
    juce::AudioBuffer<float> audio;
    const auto file = writeStreamingBenchFile (folder.get(), audio);

    taiv::SampleThreadPool pool;
    pool.startThread();
    taiv::StreamingSamplerSoundPool sounds;
    taiv::StreamingSamplerSound::Ptr sound (new taiv::StreamingSamplerSound (file, &sounds));
    sound->setPreloadSize (8192);

    taiv::StreamingSamplerVoice voice (&pool);
    voice.prepare (streamingBenchRate, streamingBenchBlock);
    voice.getLoader().setStreamingBufferDataType (! sixteenBit);

    juce::AudioBuffer<float> out (2, streamingBenchBlock);
    double voiceSeconds = 0.0, plainSeconds = 0.0, position = 0.0;

    for (auto _ : state)
    {
        if (! voice.isActive())
        {
            voice.setPitchFactor (pitch);
            voice.startNote (60, 1.0f, sound.get(), 0);
        }

        const auto t0 = juce::Time::getHighResolutionTicks();
        voice.renderNextBlock (out, 0, streamingBenchBlock);
        const auto t1 = juce::Time::getHighResolutionTicks();
        position = interpolateFromMemory (audio, out, position, pitch);
        const auto t2 = juce::Time::getHighResolutionTicks();
        benchmark::DoNotOptimize (out.getReadPointer (0));

        voiceSeconds += juce::Time::highResolutionTicksToSeconds (t1 - t0);
        plainSeconds += juce::Time::highResolutionTicksToSeconds (t2 - t1);

        // Give the loading thread its time outside the measured part.
        while (voice.getLoader().isQueued())
            juce::Thread::yield();
    }

    voice.resetVoice();
    pool.stopThread (2000);

    state.counters["voices/s"] = benchmark::Counter ((double) state.iterations() / juce::jmax (1.0e-9, voiceSeconds));
    state.counters["ratio"] = voiceSeconds / juce::jmax (1.0e-12, plainSeconds);
}

BENCHMARK (streamedVoice)->ArgsProduct ({ { 0, 1 }, { 100, 137 } })->Unit (benchmark::kMicrosecond);
} // namespace
