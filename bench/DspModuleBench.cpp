// The "DspModule" script object against the bare module it wraps: "biquad" and
// "sine" of the core factory through processBlock on two buffers of 512
// samples, against the module's own processBlock on two plain channels.
// Reported as ratios (object time / module time; target at most 1.1): the
// difference is the lock, the buffer checks and the sanitising passes.

#include "data/VariantBuffer.h"
#include "scripting/objects/CoreDspModules.h"
#include "scripting/objects/DspFactory.h"
#include "scripting/objects/DspInstance.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace
{
using DspBenchClock = std::chrono::steady_clock;

constexpr int dspBenchBlockSize = 512;
constexpr int dspBenchRepeats = 64;

double dspBenchSeconds (DspBenchClock::duration d) { return std::chrono::duration<double> (d).count(); }

void setUpModule (taiv::DspBaseObject& m, const juce::String& name)
{
    m.prepareToPlay (44100.0, dspBenchBlockSize);

    if (name == "biquad")
    {
        m.setParameter (taiv::ScriptingDsp::Biquad::Frequency, 1000.0f);
        m.setParameter (taiv::ScriptingDsp::Biquad::Q, 1.0f);
    }
}

void benchmarkDspModule (benchmark::State& state, const char* name)
{
    taiv::DspFactory::Ptr factory (new taiv::TaivCoreDspFactory());
    auto object = factory->createModule (name);
    auto* instance = dynamic_cast<taiv::DspInstance*> (object.getObject());
    instance->prepareToPlay (44100.0, dspBenchBlockSize);
    setUpModule (*instance->getModule(), name);

    auto bare = taiv::ScriptingDsp::createCoreModule (name);
    setUpModule (*bare, name);

    juce::VariantBuffer::BufferPtr l (new juce::VariantBuffer (dspBenchBlockSize)), r (new juce::VariantBuffer (dspBenchBlockSize));
    const juce::var stereo (juce::Array<juce::var> { juce::var (l.get()), juce::var (r.get()) });
    juce::AudioBuffer<float> plain (2, dspBenchBlockSize);

    for (int i = 0; i < dspBenchBlockSize; ++i)
    {
        const auto v = (float) std::sin (i * 0.1) * 0.5f;
        (*l)[i] = (*r)[i] = v;
        plain.setSample (0, i, v);
        plain.setSample (1, i, v);
    }

    double objectTime = 0.0, moduleTime = 0.0;

    for (auto _ : state)
    {
        auto start = DspBenchClock::now();

        for (int i = 0; i < dspBenchRepeats; ++i)
            instance->processBlock (stereo);

        objectTime += dspBenchSeconds (DspBenchClock::now() - start);
        start = DspBenchClock::now();

        for (int i = 0; i < dspBenchRepeats; ++i)
            bare->processBlock (const_cast<float**> (plain.getArrayOfWritePointers()), 2, dspBenchBlockSize);

        moduleTime += dspBenchSeconds (DspBenchClock::now() - start);
        benchmark::DoNotOptimize (plain.getSample (0, 0));
        benchmark::DoNotOptimize ((*l)[0]);
    }

    state.counters["ratio"] = moduleTime > 0.0 ? objectTime / moduleTime : 0.0;
}

void DspModuleBiquad (benchmark::State& state) { benchmarkDspModule (state, "biquad"); }
void DspModuleSine (benchmark::State& state) { benchmarkDspModule (state, "sine"); }
} // namespace

BENCHMARK (DspModuleBiquad);
BENCHMARK (DspModuleSine);
