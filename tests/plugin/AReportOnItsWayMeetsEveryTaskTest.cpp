// Reports to the host on their way from every road at once (the road's
// script tasks, the script's timer, the sample loading thread's script
// tasks, drags kept for a task and set at its end, a linked knob's
// follower), most of them of the values a load or a restore sets, against
// every task that sets control values (picked presets, a key switch's loads
// on the audio thread, the host's restores on its thread, within a hold of
// the script lock and inside its audio callback, compiles), the host's own
// moves and its read of every parameter back after its restore, the host
// playing and stopped. A load's quiet sets drop the reports on their way and
// tell at its end what they dropped: once the road went idle, what the host
// holds is what every knob holds, on its parameter, in the script's last
// callback and in the next save, and the host never heard its own value
// back. No audio block touches the heap.
#include "controller/UserPresetHandler.h"
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/PooledUIUpdater.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <utility>

namespace taiv::test::aReportOnItsWayMeetsEveryTask
{
namespace
{
/** A value of the plug-in's own for knob A, B or C: half of them what the
    picked preset holds, a quarter what the host's state holds (a load or a
    restore that leaves the knob there changes nothing it would tell), the
    rest any. */
float nearTheTasks (juce::Random& r, int knob)
{
    static constexpr float picked[] { 0.20f, 0.42f, 0.64f }, restored[] { 0.10f, 0.32f, 0.54f };

    switch (r.nextInt (4))
    {
        case 0:
        case 1: return picked[knob];
        case 2: return restored[knob];
        default: return plugInValue (r);
    }
}

/** The indices in the content of A, B and C, which a compile keeps: read
    once on the message thread, as a compile rebuilds the components. */
using KnobIndices = std::array<int, 3>;

KnobIndices knobIndices (FacePlugin& p)
{
    KnobIndices indices {};

    for (int k = 0; k < 3; ++k)
        indices[(size_t) k] = p.content().getComponentWithName (trafficKnobs()[k])->getIndexInContent();

    return indices;
}

/** Script tasks pushed onto the road: each sets one of A, B and C, its
    report to the host waiting for the message thread's tick. Any thread. */
void pushRoadTasks (FacePlugin& p, const KnobIndices& indices, juce::Random& r, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const auto knob = r.nextInt (3);
        const auto v = nearTheTasks (r, knob);
        const auto index = indices[(size_t) knob];

        p.plugin->getJavascriptThreadPool().pushTask (JavascriptThreadPool::Task::HighPriority, &p.script(),
                                                      [&p, index, v] (JavascriptProcessor*)
        {
            p.script().setControlValue (index, v);
            return juce::Result::ok();
        });
    }
}

/** The loader's tasks: each sets one of A, B and C. */
LoadersScriptTasks::NextTask nearTheTasksOnAnyKnob (const KnobIndices& indices)
{
    return [indices] (juce::Random& values)
    {
        const auto knob = values.nextInt (3);
        const auto v = nearTheTasks (values, knob);
        return std::pair { indices[(size_t) knob], v };
    };
}
} // namespace

// Short rounds with fixed seeds, the host playing in every other one and
// stopped (its clock run past its pace) in the others. Each is a burst whose
// movers and tasks are let go at once: road tasks asked just before a pick
// and from a thread of their own, the loader's, the timer's ticks and the
// drags while the picks wait on the road (kept for them), the host's moves
// and its restore (on its thread, or within a hold of the script lock) and
// its read-back; while it plays its automation, a restore inside its
// process call and a key switch's load at each note. The message loop runs
// in the burst only as it waits for the host's blocks, so that most reports
// still wait as a load sets their knob.
TEST (AReportOnItsWayMeetsEveryTask, AndTheHostHoldsWhatEveryKnobHoldsOnceTheRoadIsIdle)
{
    constexpr int rounds = 80, messageMoves = 6, hostMoves = 4, loaderTasks = 3, roadTasks = 4;

    FacePlugin p (burstTrafficFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    auto& presets = p.plugin->getUserPresetHandler();
    BurstRounds bursts (p, 47);
    const auto indices = knobIndices (p);

    for (auto* parameter : bursts.host.parameters)
        ASSERT_NE (parameter, nullptr);

    std::atomic<int> picks { 0 };
    bursts.listenAndPlay();

    const auto loadersTask = [&indices] { return nearTheTasksOnAnyKnob (indices); };

    bursts.runRounds (rounds, "a round of reports beside every task", hostMoves, loaderTasks, loadersTask, [&] (int r, bool hostPlays)
    {
        bursts.onAThreadOfItsOwn ([&, seed = 400 + r]
        {
            auto values = roundsRandom (seed);
            bursts.waitForTheWord();
            pushRoadTasks (p, indices, values, roadTasks);
        });

        auto values = roundsRandom (300 + r);
        bursts.phase.store (2);

        // Before the burst: a road task whose report waits as the pick after
        // it sets its knob quietly.
        pushRoadTasks (p, indices, values, 1);
        presets.loadUserPreset (bursts.start.picked->file);
        ++picks;

        if (hostPlays)
            bursts.letTheAudiosTrafficIn();

        bursts.letGo (messageMoves, hostPlays, [&] (int i)
        {
            switch ((i + r) % 4)
            {
                case 0:
                    if (auto* slider = onTheFace<juce::Slider> (p, trafficKnobs()[0]))
                        slider->setValue (nearTheTasks (values, 0), juce::sendNotificationSync);
                    break;
                case 1:
                    tickTheTrafficTimer (p);
                    break;
                case 2:
                    pushRoadTasks (p, indices, values, 1);
                    break;
                default:
                {
                    const auto knob = values.nextInt (3);

                    if (auto* slider = onTheFace<juce::Slider> (p, trafficKnobs()[knob]))
                        slider->setValue (nearTheTasks (values, knob), juce::sendNotificationSync);
                    break;
                }
            }

            if (i == r % messageMoves && r % 2 == 1)
            {
                pushRoadTasks (p, indices, values, 1);
                presets.loadUserPreset (bursts.start.picked->file);
                ++picks;
            }

            if (i == r % messageMoves && r % 5 == 2)
                bursts.askACompile();

            // The interface's tick every other move: a changed() asked off
            // the message thread waits for it, beside the loads.
            if (i % 2 == 1)
                p.plugin->getGlobalUIUpdater()->timerCallback();
        });
    });

    bursts.end();
}

} // namespace taiv::test::aReportOnItsWayMeetsEveryTask
