// What a host's state request costs: the product's state, and the state of a
// plug-in whose front interface has 400 knobs, without and with an object
// value. Beside them the one hold of the script lock a request makes when an
// object value exists or one the audio thread gave awaits its text: an audio
// callback that tries the lock in that time skips, so "holdUs" is the window
// a request leaves it.

#include "bench/KnobFacePlugin.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/LockHelpers.h"
#include "plugin/EmbeddedProject.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace
{
/** The knobs and a knob "State" for an object. */
struct StateRequestPlugin : public taiv::bench::KnobFacePlugin
{
    explicit StateRequestPlugin (int numKnobs) : KnobFacePlugin (numKnobs, "Content.addKnob(\"State\", 0, 0);\n") {}
};

void requestStates (benchmark::State& state, juce::AudioProcessor& plugin)
{
    juce::MemoryBlock block;
    size_t bytes = 0;

    for (auto _ : state)
    {
        plugin.getStateInformation (block);
        bytes = block.getSize();
        benchmark::DoNotOptimize (block.getData());
    }

    state.counters["bytes"] = (double) bytes;
}

void BM_StateRequestOfTheProduct (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI runtime;
    juce::TemporaryFile presetRoot;
    presetRoot.getFile().createDirectory();

    {
        auto product = taiv::createFrontendProcessor (taiv::EmbeddedProject::getBuiltIn(),
                                                      presetRoot.getFile().getChildFile ("User Presets"));
        product->prepareToPlay (44100.0, 512);
        requestStates (state, *product);
    }

    presetRoot.getFile().deleteRecursively();
}

void BM_StateRequestOf400Knobs (benchmark::State& state)
{
    StateRequestPlugin p (400);
    requestStates (state, *p.plugin);
}

/** The same with an object as the value of "State": each request writes its
    text again in a hold of the script lock (a script the audio thread ran may
    have changed it in place). */
void BM_StateRequestOf400KnobsAndAnObject (benchmark::State& state)
{
    StateRequestPlugin p (400);
    p.component ("State").setValue (juce::JSON::parse ("{\"round\": 1, \"values\": [0.25, 0.5, 0.75, 1.0]}"));
    requestStates (state, *p.plugin);
}

/** The hold of the script lock a request makes on that face when no object
    awaits its text: the object value is written again, in case a script the
    audio thread ran changed it in place. */
void BM_ScriptLockHoldThatWritesAnObjectValue (benchmark::State& state)
{
    StateRequestPlugin p (400);
    p.component ("State").setValue (juce::JSON::parse ("{\"round\": 1, \"values\": [0.25, 0.5, 0.75, 1.0]}"));

    for (auto _ : state)
    {
        const taiv::LockHelpers::ScopedLockByType sl (p.plugin.get(), taiv::LockHelpers::Type::ScriptLock);
        benchmark::DoNotOptimize (sl.holdsLock());
    }
}

/** An audio thread gives "State" an object in each round; the hold of the
    script lock that writes its text is timed on this thread, as a request
    makes it. */
void BM_ScriptLockHoldThatWritesAnAudioObject (benchmark::State& state)
{
    StateRequestPlugin p (400);
    auto& target = p.component ("State");
    auto& killState = p.plugin->getKillStateHandler();
    std::atomic<int> rounds { 0 }, given { 0 };
    std::atomic<bool> stop { false };

    std::thread audio ([&]
    {
        killState.registerAudioThread();

        for (int round = 1;; ++round)
        {
            while (rounds.load() < round && ! stop.load())
                std::this_thread::yield();

            if (stop.load())
                break;

            juce::DynamicObject::Ptr object (new juce::DynamicObject());
            object->setProperty ("round", round);
            object->setProperty ("values", juce::Array<juce::var> { 0.25, 0.5, 0.75, 1.0 });
            target.setValue (juce::var (object.get()));
            given.store (round);
        }

        killState.unregisterAudioThread();
    });

    double holdSeconds = 0.0;
    int numHolds = 0;

    for (auto _ : state)
    {
        rounds.store (++numHolds);

        while (given.load() < numHolds)
            std::this_thread::yield();

        const auto start = std::chrono::steady_clock::now();

        {
            const taiv::LockHelpers::ScopedLockByType sl (p.plugin.get(), taiv::LockHelpers::Type::ScriptLock);
            benchmark::DoNotOptimize (sl.holdsLock());
        }

        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        holdSeconds += seconds;
        state.SetIterationTime (seconds);
    }

    stop.store (true);
    audio.join();
    state.counters["holdUs"] = numHolds > 0 ? 1.0e6 * holdSeconds / numHolds : 0.0;
}

BENCHMARK (BM_StateRequestOfTheProduct)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StateRequestOf400Knobs)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StateRequestOf400KnobsAndAnObject)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ScriptLockHoldThatWritesAnObjectValue)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ScriptLockHoldThatWritesAnAudioObject)->UseManualTime()->Unit (benchmark::kMicrosecond);

} // namespace
