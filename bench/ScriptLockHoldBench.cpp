// What one hold of the script lock costs a thread that is not the audio
// thread (the script thread's tasks, timers, control callbacks): an empty
// hold through the lock helper, in a plug-in whose front interface has 400
// knobs, against the same hold with an interface of none. A hold must cost
// the same whatever the interface holds: "ratio" is the 400-knob hold's time
// over the empty interface's, the target 1 (say, under 1.5).

#include "bench/KnobFacePlugin.h"
#include "core/threads/LockHelpers.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace
{
/** The plug-in and its empty hold of the script lock through the lock helper. */
struct Plugin : public taiv::bench::KnobFacePlugin
{
    using KnobFacePlugin::KnobFacePlugin;

    void hold()
    {
        const taiv::LockHelpers::ScopedLockByType sl (plugin.get(), taiv::LockHelpers::Type::ScriptLock);
        benchmark::DoNotOptimize (sl.holdsLock());
    }
};

double secondsForHolds (Plugin& p, int numHolds)
{
    const auto start = std::chrono::steady_clock::now();

    for (int i = 0; i < numHolds; ++i)
        p.hold();

    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

/** The empty hold with 400 knobs; "ratio" against the same number of holds
    with no knob, "emptyInterfaceNs" that hold's time. */
void BM_ScriptLockHoldWith400Knobs (benchmark::State& state)
{
    Plugin knobs (400);
    int numHolds = 0;
    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        knobs.hold();
        ++numHolds;
    }

    const auto knobsTime = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    Plugin none (0);
    const auto noneTime = secondsForHolds (none, numHolds);

    state.counters["ratio"] = noneTime > 0.0 ? knobsTime / noneTime : 0.0;
    state.counters["emptyInterfaceNs"] = numHolds > 0 ? 1.0e9 * noneTime / numHolds : 0.0;
}

void BM_ScriptLockHoldWithoutKnobs (benchmark::State& state)
{
    Plugin none (0);

    for (auto _ : state)
        none.hold();
}

BENCHMARK (BM_ScriptLockHoldWith400Knobs);
BENCHMARK (BM_ScriptLockHoldWithoutKnobs);

} // namespace
