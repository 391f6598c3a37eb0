// Two ratios. The equaliser with five peak bands on a stereo block beside five
// juce::dsp::IIR::Filter<float> per channel in series with the same peaks
// ("ratio_to_juce", above 1 means slower than JUCE). And the test network (the
// mul node and an offset) run through "Hardcoded Master FX" beside the same
// node called directly ("ratio_to_direct": what the host's lock, channel list
// and checks cost per block).

#include "controller/MainController.h"
#include "dsp_network/hosts/HardcodedNetworkEffects.h"
#include "modules/effects/CurveEq.h"
#include "tests/dsp_network/hosts/TestNetworkFactory.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <chrono>

namespace
{
using namespace taiv;

// Pairs two reference benchmarks with two measured ones through a pair of file-level doubles. A
// reference stores its mean seconds per block when its loop ends, and the later benchmark divides
// its own mean by that. The four start from the same generated material and share one finishing
// function, so their figures are computed alike. The registration order at the end of the file is
// part of the method, since a reference must have run before its value is read.
constexpr double eqBenchRate = 48000.0;
constexpr int eqBenchBlock = 512;
constexpr double eqBenchFrequencies[5] = { 80.0, 300.0, 1200.0, 4000.0, 11000.0 };
constexpr float eqBenchGains[5] = { 3.0f, -4.0f, 6.0f, -2.0f, 4.5f };

// Zero means "no reference yet", for instance when a name filter leaves the reference benchmark
// out; the ratio counter is then omitted. The library may call a benchmark several times with
// growing iteration counts, and the last call's value stays.
double juceEqSecondsPerBlock = 0.0;
double directNetworkSecondsPerBlock = 0.0;

void fillEqBenchMaterial (juce::AudioBuffer<float>& b)
{
    // The fixed seed gives the same noise in all four benchmarks. The second channel's sine is one
    // radian ahead, and the sum stays within 0.45 of zero.
    juce::Random rng (11);

    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, 0.4f * std::sin (0.03f * (float) i + (float) c) + 0.1f * (rng.nextFloat() - 0.5f));
}

// Call this directly after the loop, with a start time taken directly before it, because all wall
// time in between is divided by the iterations: 2 s over 100000 blocks is 20 microseconds. Without
// iterations it returns 0, which callers treat as no figure.
double eqBenchFinish (benchmark::State& state, std::chrono::steady_clock::time_point start)
{
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    // Counts 512 per block whatever the number of channels.
    state.counters["samples/s"] = benchmark::Counter ((double) eqBenchBlock * (double) state.iterations(), benchmark::Counter::kIsRate);
    return state.iterations() > 0 ? seconds / (double) state.iterations() : 0.0;
}

void JuceFivePeakFilters (benchmark::State& state)
{
    // A JUCE IIR filter holds the state of one channel, so stereo with five bands takes ten of
    // them.
    juce::dsp::IIR::Filter<float> filters[2][5];

    for (auto& channel : filters)
    {
        for (int i = 0; i < 5; ++i)
        {
            // JUCE wants a linear gain here, so the decibel table is converted: 6 dB becomes about
            // 1.995 and -4 dB about 0.631. The coefficients are set before prepare, which sizes
            // the filter's state from their order.
            channel[i].coefficients = juce::dsp::IIR::Coefficients<float>::makePeakFilter (
                eqBenchRate, (float) eqBenchFrequencies[i], 1.0f, juce::Decibels::decibelsToGain (eqBenchGains[i]));
            channel[i].prepare ({ eqBenchRate, (juce::uint32) eqBenchBlock, 1 });
        }
    }

    juce::AudioBuffer<float> b (2, eqBenchBlock);
    fillEqBenchMaterial (b);
    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
        {
            // A one-channel view made by offsetting the pointer array. No samples are copied, and
            // the five filters work in place, one feeding the next.
            juce::dsp::AudioBlock<float> block (b.getArrayOfWritePointers() + c, 1, (size_t) eqBenchBlock);
            juce::dsp::ProcessContextReplacing<float> context (block);

            for (auto& f : filters[c])
                f.process (context);
        }

        benchmark::DoNotOptimize (b.getReadPointer (0));
    }

    juceEqSecondsPerBlock = eqBenchFinish (state, start);
}

void CurveEqFivePeakBands (benchmark::State& state)
{
    // Declared first and so destroyed last: JUCE must be running while the controller and the
    // equaliser are built and torn down.
    const juce::ScopedJuceInitialiser_GUI runtime;
    MainController mc;
    CurveEq eq (&mc, "eq");
    eq.prepareToPlay (eqBenchRate, eqBenchBlock);

    for (int i = 0; i < 5; ++i)
        eq.addFilterBand (eqBenchFrequencies[i], eqBenchGains[i]);

    juce::AudioBuffer<float> b (2, eqBenchBlock);
    fillEqBenchMaterial (b);
    // One untimed block, so that first-call costs after adding the bands stay out of the mean.
    eq.applyEffect (b, 0, eqBenchBlock);
    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        eq.applyEffect (b, 0, eqBenchBlock);
        benchmark::DoNotOptimize (b.getReadPointer (0));
    }

    const auto perBlock = eqBenchFinish (state, start);

    // Both must be positive, which rules out a missing reference and a run without iterations. 30
    // microseconds against 20 gives 1.5.
    if (juceEqSecondsPerBlock > 0.0 && perBlock > 0.0)
        state.counters["ratio_to_juce"] = perBlock / juceEqSecondsPerBlock;
}

void TestNetworkCalledDirectly (benchmark::State& state)
{
    scriptnode::OpaqueNode node;
    // create returns a pointer to the object held inside the node, so net is valid only while the
    // node keeps it.
    auto* net = node.create<taiv::test::RecordingNetwork<1>>();
    snex::Types::PolyHandler handler;
    node.prepare ({ eqBenchRate, eqBenchBlock, 2, &handler });
    // The host run sets the same 0.5 through attribute 0; change both together or the two runs
    // process different signals.
    net->gain.setValue (0.5);

    juce::AudioBuffer<float> b (2, eqBenchBlock);
    fillEqBenchMaterial (b);
    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        float* channels[2] = { b.getWritePointer (0), b.getWritePointer (1) };
        scriptnode::ProcessBlockData d;
        d.channels = channels;
        d.numChannels = 2;
        d.numSamples = eqBenchBlock;
        node.process (d);
        // Doubling cancels the gain of 0.5, so the material is not halved block after block. The
        // host run does the same, so this cost is in both times and pulls their ratio slightly
        // towards 1.
        b.applyGain (2.0f);
        benchmark::DoNotOptimize (b.getReadPointer (0));
    }

    directNetworkSecondsPerBlock = eqBenchFinish (state, start);
}

void TestNetworkThroughMasterHost (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI runtime;
    // Must exist before setEffect, which looks up "stereo" by name, and outlive the host that runs
    // the network.
    taiv::test::ScopedTestNetworkFactory factory;
    MainController mc;
    HardcodedMasterFX host (&mc, "host");
    host.prepareToPlay (eqBenchRate, eqBenchBlock);
    host.setEffect ("stereo", true);
    // Comes after setEffect, so the value reaches the network just loaded.
    host.setAttribute (0, 0.5f, juce::dontSendNotification);

    juce::AudioBuffer<float> b (2, eqBenchBlock);
    fillEqBenchMaterial (b);
    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        host.renderWholeBuffer (b);
        b.applyGain (2.0f);
        benchmark::DoNotOptimize (b.getReadPointer (0));
    }

    const auto perBlock = eqBenchFinish (state, start);

    // The same guard as for the equaliser: without a direct run there is nothing to divide by, and
    // the counter is left out.
    if (directNetworkSecondsPerBlock > 0.0 && perBlock > 0.0)
        state.counters["ratio_to_direct"] = perBlock / directNetworkSecondsPerBlock;
}
} // namespace

// The references first, so the runs after them can report their ratios.
BENCHMARK (JuceFivePeakFilters);
BENCHMARK (CurveEqFivePeakBands);
BENCHMARK (TestNetworkCalledDirectly);
BENCHMARK (TestNetworkThroughMasterHost);
