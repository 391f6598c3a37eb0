// Two core signal nodes against their JUCE counterparts, reported as ratios
// (node time / reference time; 1.0 = as fast):
// - "oscillator" sine and saw blocks against juce::dsp::Oscillator built with a
//   2048-point lookup table of the same wave (the node adds its tone, the
//   oscillator replaces the block: both write every sample once);
// - "fix_delay" blocks at 10 ms against juce::dsp::DelayLine<float, None> with
//   the same delay, sample by sample through pushSample/popSample.
// Stereo, 44.1 kHz, 512 samples per block.

#include "dsp_network/core/OscillatorNode.h"
#include "dsp_network/core/SignalNodes.h"
#include "dsp_network/data/DataWrapper.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace
{
using namespace scriptnode;
using CoreClock = std::chrono::steady_clock;

// Times a node and its JUCE counterpart on separate stereo buffers inside one benchmark iteration,
// so a change in machine load tends to reach both sides. The two setup functions build and prepare
// a pair, then pass one lambda per side to measureCoreRatio, which alternates batches of calls and
// publishes the quotient as the "ratio" counter. Buffers and processors are made before the loop
// and captured by reference, so allocation stays out of the times.
constexpr double coreSampleRate = 44100.0;
constexpr int coreBlockSize = 512;
constexpr int coreRepeats = 32;

double coreSeconds (CoreClock::duration d) { return std::chrono::duration<double> (d).count(); }

// Runs a batch of node calls, then an equal batch of reference calls, with three clock readings
// around them. Both callables must do the same amount of audio work per call, as nothing here
// scales the times.
template <typename NodeWork, typename ReferenceWork>
void measureCoreRatio (benchmark::State& state, NodeWork&& node, ReferenceWork&& reference)
{
    // Covers both batches, so tiny values in a tail cannot slow down just one side.
    const juce::ScopedNoDenormals noDenormals;
    double nodeTime = 0.0, referenceTime = 0.0;

    for (auto _ : state)
    {
        auto t0 = CoreClock::now();

        // 32 blocks between two clock readings make the cost of reading the clock small beside the
        // work measured.
        for (int i = 0; i < coreRepeats; ++i)
            node();

        auto t1 = CoreClock::now();

        for (int i = 0; i < coreRepeats; ++i)
            reference();

        auto t2 = CoreClock::now();
        nodeTime += coreSeconds (t1 - t0);
        referenceTime += coreSeconds (t2 - t1);
    }

    // A quotient of the summed times, not a mean of quotients per iteration, so long iterations
    // weigh more: 3 ms against 2 ms in total gives 1.5. The time the library prints itself covers
    // both sides together.
    state.counters["ratio"] = nodeTime / referenceTime;
}

// The mode goes to the node as it is, while the reference takes the sine for 0 and the ramp for
// any other value, so a new mode needs its own branch below.
void oscillatorAgainstJuce (benchmark::State& state, int mode)
{
    // The node with its display slot, as the factory makes it.
    auto node = std::make_unique<wrap::data<core::oscillator<1>, data::dynamic::displaybuffer>>();
    auto& osc = node->obj;
    osc.setMode (mode);
    // 441 Hz at 44.1 kHz is exactly 100 samples per cycle, so a block holds 5.12 cycles and starts
    // at a changing phase.
    osc.setFrequency (441.0);
    osc.prepare ({ coreSampleRate, coreBlockSize, 2, nullptr });
    osc.reset();

    juce::dsp::Oscillator<float> reference;

    // JUCE samples the function from -pi to pi to fill the table. Dividing by pi therefore gives a
    // ramp from -1 to 1: x = pi / 2 becomes 0.5.
    if (mode == 0)
        reference.initialise ([] (float x) { return std::sin (x); }, 2048);
    else
        reference.initialise ([] (float x) { return x / juce::MathConstants<float>::pi; }, 2048);

    reference.prepare ({ coreSampleRate, (juce::uint32) coreBlockSize, 2 });
    // Set after prepare and without the force flag, so JUCE glides from its default frequency over
    // 0.05 s. That is 2205 samples, and the first five blocks take its slower smoothing path.
    reference.setFrequency (441.0f);

    juce::AudioBuffer<float> a (2, coreBlockSize), b (2, coreBlockSize);
    a.clear();
    b.clear();

    measureCoreRatio (state,
                      [&]
                      {
                          // Added, so the level grows: start from silence each time.
                          a.clear();
                          // The third value is the number of samples and the last the number of
                          // channels. The cast only drops the const on the pointer array that JUCE
                          // returns.
                          ProcessBlockData d { const_cast<float**> (a.getArrayOfWritePointers()), nullptr, coreBlockSize, 0, 2 };
                          osc.process (d);
                          benchmark::DoNotOptimize (a.getReadPointer (0));
                      },
                      [&]
                      {
                          // The oscillator would overwrite old content anyway; clearing here gives
                          // this side the same extra cost as the node's side.
                          b.clear();
                          juce::dsp::AudioBlock<float> block (b);
                          reference.process (juce::dsp::ProcessContextReplacing<float> (block));
                          benchmark::DoNotOptimize (b.getReadPointer (0));
                      });
}

void OscillatorSineVsJuceOscillator (benchmark::State& state) { oscillatorAgainstJuce (state, 0); }
void OscillatorSawVsJuceOscillator (benchmark::State& state) { oscillatorAgainstJuce (state, 1); }

void FixDelayVsJuceDelayLine (benchmark::State& state)
{
    core::fix_delay node;
    node.setDelayTime (10.0);
    node.prepare ({ coreSampleRate, coreBlockSize, 2, nullptr });
    node.setFadeTime (512.0);
    node.reset();

    // The node's own conversion supplies the reference's length, so both delays agree even where
    // rounding matters. It takes seconds, while setDelayTime above takes milliseconds; 10 ms is
    // 441 samples.
    const int delaySamples = core::fix_delay::samplesFor (0.01, coreSampleRate);
    // 65536 is the longest delay the line can be set to, and setDelay must stay within it.
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> reference (65536);
    reference.prepare ({ coreSampleRate, (juce::uint32) coreBlockSize, 2 });
    reference.setDelay ((float) delaySamples);

    juce::AudioBuffer<float> a (2, coreBlockSize), b (2, coreBlockSize);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < coreBlockSize; ++i)
        {
            // Filled once, outside the timing. The blocks are processed in place, so one block's
            // output is the next one's input; a pure delay moves samples without scaling them, so
            // the reference's signal does not fade.
            a.setSample (c, i, std::sin (0.01f * (float) i));
            b.setSample (c, i, std::sin (0.01f * (float) i));
        }

    measureCoreRatio (state,
                      [&]
                      {
                          ProcessBlockData d { const_cast<float**> (a.getArrayOfWritePointers()), nullptr, coreBlockSize, 0, 2 };
                          node.process (d);
                          benchmark::DoNotOptimize (a.getReadPointer (0));
                      },
                      [&]
                      {
                          for (int c = 0; c < 2; ++c)
                          {
                              auto* x = b.getWritePointer (c);

                              for (int i = 0; i < coreBlockSize; ++i)
                              {
                                  // Push comes before pop, so the sample read is the one written
                                  // 441 pushes earlier. popSample without a delay argument uses
                                  // the length from setDelay and advances the read position, so it
                                  // must be called once per push. JUCE keeps positions per
                                  // channel, which lets the channels run one after the other.
                                  reference.pushSample (c, x[i]);
                                  x[i] = reference.popSample (c);
                              }
                          }

                          benchmark::DoNotOptimize (b.getReadPointer (0));
                      });
}
} // namespace

BENCHMARK (OscillatorSineVsJuceOscillator);
BENCHMARK (OscillatorSawVsJuceOscillator);
BENCHMARK (FixDelayVsJuceDelayLine);
