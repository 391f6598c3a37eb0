// The gain node's two audio paths against the plainest code that does the same
// work, reported as ratios (node time / reference time; 1.0 = as fast):
// - block path (no ramp): against juce::FloatVectorOperations::multiply per channel;
// - ramp path: against a per-sample loop that steps a ramp and scales both channels;
// - frame path (no ramp): each stereo frame through the node's frame call, against
//   the same loop calling a function that scales the frame by a stored factor
//   (both through a function pointer, as the network's node table calls them).
// Plus the realtime factor of twelve gain nodes in series, as the product runs them.
// Stereo, 44.1 kHz, 512 samples per block.

#include "dsp_network/core/CoreNodes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <cmath>

namespace
{
using namespace scriptnode;
using Clock = std::chrono::steady_clock;

constexpr double gainSampleRate = 44100.0;
constexpr int gainBlockSize = 512;
constexpr int repeats = 64;

struct StereoBlock
{
    StereoBlock() : buffer (2, gainBlockSize)
    {
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < gainBlockSize; ++s)
                buffer.setSample (c, s, 0.5f);
    }

    /** Back to 0.5 once the repeated gains have taken the level down. */
    void refillWhenQuiet()
    {
        if (std::abs (buffer.getSample (0, 0)) < 1.0e-3f)
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, gainBlockSize);
    }

    ProcessBlockData data()
    {
        return { const_cast<float**> (buffer.getArrayOfWritePointers()), nullptr, gainBlockSize, 0, 2 };
    }

    juce::AudioBuffer<float> buffer;
};

/** A node that publishes its values across threads cannot be copied, so it is made in place. */
std::unique_ptr<core::gain_impl<1>> makeGain (double smoothingMs)
{
    auto g = std::make_unique<core::gain_impl<1>>();
    g->setSmoothing (smoothingMs);
    g->setGain (-0.001);
    g->setResetValue (-0.001);
    g->prepare ({ gainSampleRate, gainBlockSize, 2, nullptr });
    g->reset();
    return g;
}

double seconds (Clock::duration d) { return std::chrono::duration<double> (d).count(); }

/** Times `repeats` runs of each side per iteration and reports node / reference. */
template <typename NodeWork, typename ReferenceWork>
void measureRatio (benchmark::State& state, StereoBlock& a, StereoBlock& b, NodeWork&& node, ReferenceWork&& reference)
{
    const juce::ScopedNoDenormals noDenormals;
    double nodeTime = 0.0, referenceTime = 0.0;

    for (auto _ : state)
    {
        a.refillWhenQuiet();
        b.refillWhenQuiet();
        auto t0 = Clock::now();

        for (int i = 0; i < repeats; ++i)
            node();

        auto t1 = Clock::now();

        for (int i = 0; i < repeats; ++i)
            reference();

        auto t2 = Clock::now();
        benchmark::DoNotOptimize (a.buffer.getReadPointer (0));
        benchmark::DoNotOptimize (b.buffer.getReadPointer (0));
        nodeTime += seconds (t1 - t0);
        referenceTime += seconds (t2 - t1);
    }

    state.counters["ratio"] = nodeTime / referenceTime;
}

void GainBlockPathVsVectorMultiply (benchmark::State& state)
{
    auto gain = makeGain (0.0);
    StereoBlock a, b;

    measureRatio (state, a, b,
                  [&]
                  {
                      auto d = a.data();
                      gain->process (d);
                  },
                  [&]
                  {
                      for (int c = 0; c < 2; ++c)
                          juce::FloatVectorOperations::multiply (b.buffer.getWritePointer (c), 0.9998849f, gainBlockSize);
                  });
}

void GainRampPathVsPlainLoop (benchmark::State& state)
{
    auto gain = makeGain (1000.0);
    StereoBlock a, b;
    float value = 0.5f, step = 1.0e-6f;
    bool up = true;

    measureRatio (state, a, b,
                  [&]
                  {
                      // A new target restarts the ramp, so every block runs the ramp path.
                      gain->setGain ((up = ! up) ? -6.0 : -3.0);
                      auto d = a.data();
                      gain->process (d);
                  },
                  [&]
                  {
                      auto* l = b.buffer.getWritePointer (0);
                      auto* r = b.buffer.getWritePointer (1);
                      step = -step;

                      for (int s = 0; s < gainBlockSize; ++s)
                      {
                          const float v = value;
                          value += step;
                          l[s] *= v;
                          r[s] *= v;
                      }
                  });
}

using FrameCall = void (*) (void*, float*);

struct FrameScaler
{
    float factor = 0.9998849f;
};

void runFrames (StereoBlock& block, FrameCall call, void* object)
{
    auto* l = block.buffer.getWritePointer (0);
    auto* r = block.buffer.getWritePointer (1);

    for (int s = 0; s < gainBlockSize; ++s)
    {
        float frame[2] = { l[s], r[s] };
        call (object, frame);
        l[s] = frame[0];
        r[s] = frame[1];
    }
}

void GainFramePathVsPlainFrameCall (benchmark::State& state)
{
    auto gain = makeGain (0.0);
    FrameScaler scaler;
    StereoBlock a, b;
    // Volatile, so neither call is inlined into its loop.
    volatile FrameCall nodeCall = [] (void* o, float* f) { static_cast<core::gain_impl<1>*> (o)->processFrame (f, 2); };
    volatile FrameCall plainCall = [] (void* o, float* f)
    {
        const float g = static_cast<FrameScaler*> (o)->factor;
        f[0] *= g;
        f[1] *= g;
    };

    measureRatio (state, a, b, [&] { runFrames (a, nodeCall, gain.get()); }, [&] { runFrames (b, plainCall, &scaler); });
}

void TwelveGainNodesInSeries (benchmark::State& state)
{
    std::vector<std::unique_ptr<core::gain_impl<1>>> gains;

    for (int i = 0; i < 12; ++i)
        gains.push_back (makeGain (20.0));

    StereoBlock block;
    const juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        block.refillWhenQuiet();

        for (auto& g : gains)
        {
            auto d = block.data();
            g->process (d);
        }

        benchmark::DoNotOptimize (block.buffer.getReadPointer (0));
    }

    state.counters["realtime"] = benchmark::Counter ((double) gainBlockSize / gainSampleRate * (double) state.iterations(),
                                                     benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (GainBlockPathVsVectorMultiply);
BENCHMARK (GainRampPathVsPlainLoop);
BENCHMARK (GainFramePathVsPlainFrameCall);
BENCHMARK (TwelveGainNodesInSeries);
