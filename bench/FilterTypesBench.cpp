// The state-variable low-pass of the filter types on two channels with a
// modulated frequency (a new frequency every 64-sample piece, as the filter
// module feeds it), beside JUCE's TPT state-variable filter given the same
// frequency per piece. Counters: samples per second (both channels counted
// as one sample frame) and, on the filter-type run, the ratio of its time to
// the JUCE run measured just before (above 1 means slower than JUCE).

#include "dsp/filters/MultiChannelFilter.h"
#include "dsp/filters/StateVariableFilterSubType.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <chrono>

namespace
{
using namespace taiv;

constexpr double typesSampleRate = 48000.0;
constexpr int typesBlockSize = 512;
constexpr int pieceSize = 64;

double juceSecondsPerBlock = 0.0;

void fillTypesMaterial (juce::AudioBuffer<float>& b)
{
    juce::Random rng (5);

    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, 0.5f * std::sin (0.02f * (float) i + (float) c) + 0.1f * (rng.nextFloat() - 0.5f));
}

/** Samples per second of a run; its time per block. */
double finishRun (benchmark::State& state, std::chrono::steady_clock::time_point start)
{
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    state.counters["samples/s"] = benchmark::Counter ((double) typesBlockSize * (double) state.iterations(), benchmark::Counter::kIsRate);
    return state.iterations() > 0 ? seconds / (double) state.iterations() : 0.0;
}

/** A slow sweep between 200 Hz and 5 kHz, one value per piece. */
double sweep (int piece) noexcept { return 200.0 + 4800.0 * (0.5 + 0.5 * std::sin (0.01 * piece)); }

void FilterTypeStateVariableLowPass (benchmark::State& state)
{
    MultiChannelFilter<StateVariableFilterSubType> f;
    f.setType (StateVariableFilterSubType::LP);
    f.setFrequency (1000.0);
    f.setQ (1.0);
    f.setNumChannels (2);
    f.setSampleRate (typesSampleRate);

    juce::AudioBuffer<float> b (2, typesBlockSize);
    fillTypesMaterial (b);
    int piece = 0;

    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        for (int s = 0; s < typesBlockSize; s += pieceSize)
        {
            f.setFrequency (sweep (piece++));
            FilterRenderData r (b);
            r.startSample = s;
            r.numSamples = pieceSize;
            f.process (r);
        }

        benchmark::DoNotOptimize (b.getReadPointer (0));
    }

    const auto perBlock = finishRun (state, start);

    if (juceSecondsPerBlock > 0.0 && perBlock > 0.0)
        state.counters["ratio_to_juce"] = perBlock / juceSecondsPerBlock;
}

void JuceStateVariableTPTLowPass (benchmark::State& state)
{
    juce::dsp::StateVariableTPTFilter<float> f;
    f.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    f.setResonance (1.0f);
    f.setCutoffFrequency (1000.0f);
    f.prepare ({ typesSampleRate, (juce::uint32) typesBlockSize, 2 });

    juce::AudioBuffer<float> b (2, typesBlockSize);
    fillTypesMaterial (b);
    int piece = 0;

    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        for (int s = 0; s < typesBlockSize; s += pieceSize)
        {
            f.setCutoffFrequency ((float) sweep (piece++));
            juce::dsp::AudioBlock<float> block (b);
            auto sub = block.getSubBlock ((size_t) s, (size_t) pieceSize);
            juce::dsp::ProcessContextReplacing<float> context (sub);
            f.process (context);
        }

        benchmark::DoNotOptimize (b.getReadPointer (0));
    }

    juceSecondsPerBlock = finishRun (state, start);
}
} // namespace

// JUCE first, so the filter-type run can report its ratio to it.
BENCHMARK (JuceStateVariableTPTLowPass);
BENCHMARK (FilterTypeStateVariableLowPass);
