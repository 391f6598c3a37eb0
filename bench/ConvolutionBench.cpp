// The convolution engine's audio-thread time per block beside JUCE's own
// convolution (non-uniform partitioning with the same head size), for stereo
// impulses of 1 s and 3 s at 48 kHz in blocks of 64 and 512 samples, with the
// tail computed inline and with it on the engine's background threads. The
// reported time is ours; "ratio" is ours divided by JUCE's (below 1: faster).

#include "data/MultiChannelAudioBuffer.h"
#include "dsp/convolution/ConvolutionEffectBase.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <thread>

namespace
{
constexpr double convolutionRate = 48000.0;

juce::AudioBuffer<float> makeBenchImpulse (double seconds)
{
    const auto length = (int) (seconds * convolutionRate);
    juce::AudioBuffer<float> ir (2, length);
    juce::Random rng (5);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            ir.setSample (c, i, (rng.nextFloat() * 2.0f - 1.0f) * std::exp (-5.0f * (float) i / (float) length));

    return ir;
}

struct BenchEngine : public taiv::ConvolutionEffectBase
{
    BenchEngine() : file (new taiv::MultiChannelAudioBuffer()) {}
    taiv::MultiChannelAudioBuffer* getImpulseBuffer() override { return file.get(); }
    taiv::MultiChannelAudioBuffer::Ptr file;
};

double elapsedSeconds (std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double> (b - a).count();
}

void BM_ConvolutionEngine (benchmark::State& state)
{
    // The benchmark's thread is the message thread: thread switches apply at once.
    static juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const auto impulseSeconds = (double) state.range (0);
    const auto blockSize = (int) state.range (1);
    const auto threaded = state.range (2) != 0;
    const auto ir = makeBenchImpulse (impulseSeconds);

    BenchEngine ours;
    ours.file->loadBuffer (ir, convolutionRate);
    ours.setUseBackgroundThread (threaded);
    ours.prepareConvolution (blockSize, convolutionRate);
    ours.resetConvolution();

    const auto head = juce::nextPowerOfTwo (blockSize);
    juce::dsp::Convolution theirs (juce::dsp::Convolution::NonUniform { head });
    theirs.prepare ({ convolutionRate, (juce::uint32) blockSize, 2 });
    juce::AudioBuffer<float> irCopy (ir);
    theirs.loadImpulseResponse (std::move (irCopy), convolutionRate, juce::dsp::Convolution::Stereo::yes,
                                juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);

    juce::AudioBuffer<float> a (2, blockSize), b (2, blockSize);
    juce::Random rng (3);

    auto fill = [&rng, blockSize] (juce::AudioBuffer<float>& x)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                x.setSample (c, i, rng.nextFloat() - 0.5f);
    };

    // JUCE loads on its own thread and swaps the impulse in while processing.
    for (int i = 0; i < 2000 && theirs.getCurrentIRSize() < ir.getNumSamples(); ++i)
    {
        fill (b);
        juce::dsp::AudioBlock<float> block (b);
        theirs.process (juce::dsp::ProcessContextReplacing<float> (block));
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    // Past JUCE's crossfade and a few of our tail blocks.
    for (int i = 0; i < 200; ++i)
    {
        fill (a);
        b.makeCopyOf (a);
        ours.processConvolution (a.getArrayOfWritePointers(), blockSize, 2);
        juce::dsp::AudioBlock<float> block (b);
        theirs.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    double oursTime = 0.0, theirsTime = 0.0;

    for (auto _ : state)
    {
        fill (a);
        b.makeCopyOf (a);

        const auto t0 = std::chrono::steady_clock::now();
        ours.processConvolution (a.getArrayOfWritePointers(), blockSize, 2);
        const auto t1 = std::chrono::steady_clock::now();
        juce::dsp::AudioBlock<float> block (b);
        theirs.process (juce::dsp::ProcessContextReplacing<float> (block));
        const auto t2 = std::chrono::steady_clock::now();

        oursTime += elapsedSeconds (t0, t1);
        theirsTime += elapsedSeconds (t1, t2);
        state.SetIterationTime (elapsedSeconds (t0, t1));
        benchmark::DoNotOptimize (a.getReadPointer (0));
        benchmark::DoNotOptimize (b.getReadPointer (0));
    }

    state.counters["ratio"] = theirsTime > 0.0 ? oursTime / theirsTime : 0.0;
    state.counters["juce_us_per_block"] = theirsTime * 1.0e6 / (double) std::max<benchmark::IterationCount> (1, state.iterations());
    state.counters["realtime"] = benchmark::Counter ((double) blockSize / convolutionRate * (double) state.iterations(),
                                                     benchmark::Counter::kIsRate);
}
} // namespace

// Arguments: impulse seconds, block size, tail thread (0 inline, 1 background).
BENCHMARK (BM_ConvolutionEngine)
    ->ArgsProduct ({ { 1, 3 }, { 64, 512 }, { 0, 1 } })
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);
