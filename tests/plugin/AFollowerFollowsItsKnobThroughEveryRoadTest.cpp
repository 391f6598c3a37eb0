// A knob whose callback moves a follower (two linked knobs), moved from
// every thread that moves it, the host playing and the host stopped: the
// user's drags on the message thread (whose callbacks run at once there
// once the audio stopped), the host's moves from a thread of its own and
// inside its process call, the script's timer on the message thread and
// script tasks of the sample loading thread (run at once there), against
// every task that sets control values (picked presets, the host's restores
// on its thread and inside its audio callback, a key switch's load,
// compiles). After each round, once the road went idle, every knob agrees
// with itself on the component, the live face, the host's parameter, what
// the host holds, the script's last callback and the next save, and the
// follower with its knob's last value: a callback run off the road beside a
// task on its way (a compile's restore of the knob included) moves the
// follower at its own place, never after the task's. No audio block
// touches the heap.
#include "controller/UserPresetHandler.h"
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/PooledUIUpdater.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/DrivenClock.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>

namespace taiv::test::aFollowerFollowsItsKnob
{
namespace
{
using FaceComponent = ScriptingApi::Content::ScriptComponent;

constexpr int knobA = 0;
} // namespace

// Short rounds with fixed seeds, the host playing in every other one and
// stopped (its clock run past its pace) in the others, each a burst whose
// movers and tasks are let go at once so that its last moves meet its
// tasks: the user's drags, the script's timer, picks and compiles on the
// message thread, the host's moves on its thread, its restores there (also
// within a hold of the script lock, as a host's own call may hold it), the
// loader's script tasks; while the host plays also its automation and a
// restore inside its process call and a key switch's load.
TEST (AFollowerFollowsItsKnob, ThroughEveryMoverAgainstEveryTaskAndHoldsItsLastValueEverywhere)
{
    constexpr int rounds = 96, messageMoves = 6, hostMoves = 4, loaderTasks = 2;

    withTheBurstsPlaying (43, [&] (FacePlugin& p, BurstRounds& bursts)
    {
        const auto loadersTask = [&p] { return plugInValuesOfA (p); };

        bursts.runRounds (rounds, "a round of the follower's traffic", hostMoves, loaderTasks, loadersTask, [&] (int r, bool hostPlays)
        {
            auto values = roundsRandom (300 + r);
            bursts.letTheMessageThreadsTrafficGo (hostPlays);

            bursts.letGo (messageMoves, hostPlays, [&] (int i)
            {
                switch ((i + r) % 4)
                {
                    case 0:
                    case 1:
                        // Mostly A, whose callback moves the follower.
                        if (auto* slider = onTheFace<juce::Slider> (p, trafficKnobs()[knobA]))
                            slider->setValue (plugInValue (values), juce::sendNotificationSync);
                        break;
                    case 2:
                        tickTheTrafficTimer (p);
                        break;
                    default:
                        if (auto* slider = onTheFace<juce::Slider> (p, trafficKnobs()[values.nextInt (3)]))
                            slider->setValue (plugInValue (values), juce::sendNotificationSync);
                        break;
                }

                bursts.afterAMoveOfTheMessageThread (i, r, messageMoves);
            });
        });
    });
}

// No audio runs; A at 0.2, its follower at 0.8. The road busy, a host's
// restore (A at 0.1) is asked on a thread of its own and waits there; the
// user drags A to 0.6, kept for the restore, and a compile runs at once on
// the message thread, giving the rebuilt face the values it held (A at 0.2,
// the follower at 0.8). The road let go, the restore runs, then the drag,
// asked after it, whose callback moves the follower to 0.4: that holds
// everywhere. The compile's own values are what the components held before
// the restore was asked: kept for it, they came after the drag's.
TEST (AFollowerFollowsItsKnob, ThroughACompileRunAtOnceWhileARestoreWaits)
{
    FacePlugin p (burstTrafficFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    auto& killState = p.plugin->getKillStateHandler();
    auto& pool = p.plugin->getJavascriptThreadPool();
    killState.setClock (DrivenClock::read, DrivenClock::sleep);
    const TrafficStart start (p, [] (const char*) {});
    HostCopy host (p, trafficKnobs());
    p.playOnce();
    DrivenClock::advance (60.0);
    ASSERT_FALSE (killState.isAudioRunning());
    ASSERT_NEAR ((double) p.component<FaceComponent> ("A").getValue(), 0.2, 1.0e-6);
    ASSERT_NEAR ((double) p.component<FaceComponent> ("Follower").getValue(), 0.8, 1.0e-6);

    std::atomic<bool> compiled { false };

    {
        BusyRoad busy (p);
        std::thread restore ([&] { p.restore (start.restored); host.readBack(); });

        {
            const Watchdog watchdog ("the restore on its way", 120);

            while (! pool.isAControlValueTaskOnItsWay())
                std::this_thread::yield();
        }

        onTheFace<juce::Slider> (p, "A")->setValue (0.6, juce::sendNotificationSync);
        p.script().compileScript ([&compiled] (const JavascriptProcessor::SnippetResult&) { compiled.store (true); });
        busy.release();

        const Watchdog watchdog ("the restore and the compile", 120);
        restore.join();

        while (! compiled.load())
        {
            pumpMessages();
            std::this_thread::yield();
        }
    }

    untilTheRoadIsIdle (p, host, "the restore and the compile", trafficKnobs());
    EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    EXPECT_NEAR ((double) p.component<FaceComponent> ("A").getValue(), 0.6, 1.0e-6) << "the drag, asked last";
    expectEveryTrafficKnobAgrees (p, host);
}

} // namespace taiv::test::aFollowerFollowsItsKnob
