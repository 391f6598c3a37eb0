// Samples per second of one gain chain's values for 256 playing voices at
// 48 kHz in 512-sample blocks, the voices restarted every 32 blocks: the chain with an AHDSR envelope, an LFO and a
// velocity modulator against the same chain with a simple envelope alone. The
// summary counter "samples/s" counts one voice's value for one sample; the
// ratio of the two runs is the cost of the richer chain.

#include "controller/MainController.h"
#include "modules/SimpleEnvelope.h"
#include "modules/generators/SineSynth.h"
#include "modules/modulators/AhdsrEnvelope.h"
#include "modules/modulators/LfoModulator.h"
#include "modules/modulators/VoiceStartModulators.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace
{
constexpr double chainRate = 48000.0;
constexpr int chainBlock = 512;
constexpr int numVoices = 256;

double lastRate[2] = {};

void renderChain (benchmark::State& state, bool rich)
{
    // Editing a chain posts messages and starts timers; the runtime clears them.
    const juce::ScopedJuceInitialiser_GUI runtime;
    taiv::MainController mc;
    auto synth = std::make_unique<taiv::SineSynth> (&mc, "Bench", numVoices);
    auto* chain = synth->getGainChain();

    if (rich)
    {
        chain->getHandler()->add (new taiv::AhdsrEnvelope (&mc, "AHDSR", numVoices, taiv::Modulation::GainMode), nullptr);
        chain->getHandler()->add (new taiv::LfoModulator (&mc, "LFO", 1, taiv::Modulation::GainMode), nullptr);
        chain->getHandler()->add (new taiv::VelocityModulator (&mc, "Velocity", numVoices, taiv::Modulation::GainMode), nullptr);
    }
    else
    {
        chain->getHandler()->add (new taiv::SimpleEnvelope (&mc, "Simple", numVoices, taiv::Modulation::GainMode), nullptr);
    }

    synth->prepareToPlay (chainRate, chainBlock);
    auto& entry = synth->getModulationChains()[0];

    auto startAllVoices = [&]
    {
        for (int v = 0; v < numVoices; ++v)
        {
            const taiv::TaivEvent e (taiv::TaivEvent::Type::NoteOn, 1, (uint8_t) (v % 128), (uint8_t) (1 + v % 127));
            chain->handleEvent (e);
            entry.startVoice (v);
        }
    };

    const auto start = std::chrono::steady_clock::now();
    int blockCounter = 0;

    for (auto _ : state)
    {
        // Every 32 blocks (about a third of a second) the voices start again, so
        // the envelopes spend time in their curves and not only in sustain.
        if (blockCounter++ % 32 == 0)
            startAllVoices();

        entry.calculateMonophonicModulationValues (0, chainBlock);

        for (int v = 0; v < numVoices; ++v)
        {
            entry.calculateModulationValuesForCurrentVoice (v, 0, chainBlock);
            benchmark::DoNotOptimize (entry.currentVoiceData);
        }
    }

    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const auto samples = (double) numVoices * chainBlock * (double) state.iterations();
    state.counters["samples/s"] = benchmark::Counter (samples, benchmark::Counter::kIsRate);

    if (seconds > 0.0)
        lastRate[rich ? 1 : 0] = samples / seconds;
}

void BM_GainChainSimpleEnvelope (benchmark::State& state)
{
    renderChain (state, false);
}

void BM_GainChainAhdsrLfoVelocity (benchmark::State& state)
{
    renderChain (state, true);
}

/** Prints the two rates and their ratio at exit, once both have run. */
struct RatioReporter
{
    ~RatioReporter()
    {
        if (lastRate[0] > 0.0 && lastRate[1] > 0.0)
            std::printf ("gain chain, 256 voices: simple envelope %.3g samples/s, AHDSR+LFO+velocity %.3g samples/s, ratio %.2f\n",
                         lastRate[0], lastRate[1], lastRate[0] / lastRate[1]);
    }
} ratioReporter;

} // namespace

BENCHMARK (BM_GainChainSimpleEnvelope)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_GainChainAhdsrLfoVelocity)->Unit (benchmark::kMicrosecond);
