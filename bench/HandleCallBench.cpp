// What a script pays for reaching a sampler through its Sampler object: the
// group and attribute calls a note callback makes, through the object's
// method table, against the bare native setters (the "ratio" counter).

#include "controller/MainController.h"
#include "sampler/ModulatorSampler.h"
#include "scripting/api/ScriptingApiSampler.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace
{
struct HandleBench
{
    HandleBench()
    {
        sampler = std::make_unique<taiv::ModulatorSampler> (&mc, "S", 8);
        sampler->setInternalAttribute (taiv::ModulatorSampler::RRGroupAmount, 4.0f);
        sampler->setRoundRobinEnabled (false);
        object = new taiv::ScriptingApi::Sampler (nullptr, sampler.get());

        int n = -1;
        object->findFunction ("setActiveGroup", activeSlot, n);
        object->findFunction ("setAttribute", attributeSlot, n);
    }

    void scriptCalls (int i)
    {
        const juce::var group[] = { 1 + (i & 3) };
        const juce::var attribute[] = { (int) taiv::ModulatorSampler::Gain, 0.5 + 0.001 * (i & 7) };
        object->callFunction (activeSlot, group, 1);
        object->callFunction (attributeSlot, attribute, 2);
    }

    void nativeCalls (int i)
    {
        sampler->setCurrentRRGroup (1 + (i & 3));
        sampler->setInternalAttribute (taiv::ModulatorSampler::Gain, 0.5f + 0.001f * (float) (i & 7));
    }

    taiv::MainController mc;
    std::unique_ptr<taiv::ModulatorSampler> sampler;
    juce::ReferenceCountedObjectPtr<taiv::ScriptingApi::Sampler> object;
    int activeSlot = -1, attributeSlot = -1;
};

/** Also reports "ratio": the handle path's time over the native one for the
    same number of calls. */
void BM_SamplerObjectGroupAndAttribute (benchmark::State& state)
{
    HandleBench b;
    int i = 0;
    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
        b.scriptCalls (i++);

    const auto scriptTime = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const auto nativeStart = std::chrono::steady_clock::now();

    for (int k = 0; k < i; ++k)
        b.nativeCalls (k);

    const auto nativeTime = std::chrono::duration<double> (std::chrono::steady_clock::now() - nativeStart).count();
    state.counters["ratio"] = nativeTime > 0.0 ? scriptTime / nativeTime : 0.0;
}

void BM_NativeGroupAndAttribute (benchmark::State& state)
{
    HandleBench b;
    int i = 0;

    for (auto _ : state)
        b.nativeCalls (i++);

    benchmark::ClobberMemory();
}

BENCHMARK (BM_SamplerObjectGroupAndAttribute);
BENCHMARK (BM_NativeGroupAndAttribute);

} // namespace
