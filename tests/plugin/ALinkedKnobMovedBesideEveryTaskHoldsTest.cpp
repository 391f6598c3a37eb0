// A linked knob (its callback moves a follower) moved by every mover at once
// against every task, in short rounds with fixed seeds, the host playing in
// every other one and stopped in the others: its callback runs at once on a
// host's thread or inside its process call while restores are asked on other
// threads (on a host's thread and within a hold of the script lock, the two
// at once), values kept for an older task are set as it ends beside a newer
// restore's sets, and host values are kept while tasks set the knob. Once
// the road is idle, every knob agrees with itself on the component, the live
// face, the host's parameter, what the host holds, the script's last
// callback and the next save, and the follower with its knob; then one
// move of the knob asked while a restore or a pick waits holds everywhere.
// No audio block touches the heap.
#include "controller/UserPresetHandler.h"
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/LockHelpers.h"
#include "core/threads/PooledUIUpdater.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace taiv::test::aLinkedKnobMovedBesideEveryTask
{
namespace
{
using FaceComponent = ScriptingApi::Content::ScriptComponent;

constexpr int knobA = 0;

/** The host's calls of a round: on its one thread its moves, mostly of A,
    whose callback runs at once there while no task is on its way; midway a
    restore within a hold of the script lock on a second thread of the
    host's, beside the moves that follow and the host's own restore on its
    thread; once both and the audio's restore ran, its read of every
    parameter back (but the automated knob's, which the automation moves). */
void theHostsCalls (BurstRounds& b, int r, int hostMoves)
{
    b.onAThreadOfItsOwn ([&b, r, hostMoves]
    {
        auto values = roundsRandom (200 + r);
        std::thread withinAHold;
        b.waitForTheWord();

        for (int i = 0; i < hostMoves; ++i)
        {
            if (i == hostMoves / 2)
                withinAHold = std::thread ([&b]
                {
                    const LockHelpers::ScopedLockByType sl (b.plugin.plugin.get(), LockHelpers::Type::ScriptLock);
                    b.plugin.plugin->setStateInformation (b.start.restoredBytes.getData(), (int) b.start.restoredBytes.getSize());
                });

            if (const auto knob = values.nextInt (4) == 0 ? 1 + values.nextInt (2) : knobA; knob != b.automatedKnob.load())
                b.host.set (knob, hostValue (values));

            std::this_thread::yield();
        }

        b.plugin.restore (b.start.restored);

        if (withinAHold.joinable())
            withinAHold.join();

        b.readBackOnceTheAudiosRestoreRan();
    });
}

/** The round's last value of A, the traffic over: a restore or a pick is
    asked on a busy road and, once it is on its way, the host on a thread of
    its own or the user on the face moves A to a value it does not hold; the
    road let go, that move, asked last, holds everywhere with its follower.
    Message thread. */
void expectTheLastMoveOfAToHold (BurstRounds& b, int r)
{
    auto& p = b.plugin;
    auto& pool = p.plugin->getJavascriptThreadPool();
    const auto byTheHost = (r / 2) % 2 == 0, aRestore = (r / 4) % 2 == 0;
    double before = 0.0;

    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        before = (double) p.component<FaceComponent> ("A").getValue();
    }

    // Seeds next to each other draw the same first value. A value A holds
    // already is no move: the host's, sent again beside the task, is its
    // repeat and gives way to the task.
    auto values = roundsRandom (700 + r);
    values.nextInt();
    auto v = 0.0f;

    do
        v = byTheHost ? hostValue (values) : plugInValue (values);
    while (std::abs ((double) v - before) < 1.0e-3);

    SCOPED_TRACE (juce::String (byTheHost ? "the host's move of A " : "the user's drag of A ") + juce::String (v, 2)
                  + (aRestore ? " while a restore waits" : " while a pick waits") + ", A before at " + juce::String (before, 3));
    std::thread restoring;

    {
        BusyRoad busy (p);

        if (aRestore)
            restoring = std::thread ([&b] { b.plugin.restore (b.start.restored); b.host.readBack(); });
        else
            p.plugin->getUserPresetHandler().loadUserPreset (b.start.picked->file);

        while (! pool.isAControlValueTaskOnItsWay())
            std::this_thread::yield();

        if (byTheHost)
            std::thread ([&b, v] { b.host.set (knobA, v); }).join();
        else if (auto* slider = onTheFace<juce::Slider> (p, "A"))
            slider->setValue (v, juce::sendNotificationSync);
        else
            ADD_FAILURE() << "no knob A on the live face";

        busy.release();

        if (restoring.joinable())
            restoring.join();
    }

    untilTheRoadIsIdle (p, b.host, "the last move of round " + std::to_string (r), trafficKnobs());

    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        EXPECT_NEAR ((double) p.component<FaceComponent> ("A").getValue(), (double) v, 1.0e-5) << "A, moved last";
    }

    expectEveryTrafficKnobAgrees (p, b.host);
}
} // namespace

// Each round a burst whose movers and tasks are let go at once: the user's
// drags (mostly of A), the script's timer, picks and compiles on the message
// thread; the host's moves (mostly of A) and restores on its threads; the
// loader's script tasks moving A; while the host plays, its automation (of A
// in most rounds), a restore inside its process call and a key switch's load.
TEST (ALinkedKnobMovedByEveryMoverAtOnce, AgreesEverywhereBesideEveryTaskAndItsLastMoveHolds)
{
    constexpr int rounds = 64, messageMoves = 8, hostMoves = 8, loaderTasks = 3;

    withTheBurstsPlaying (47, [&] (FacePlugin& p, BurstRounds& bursts)
    {
        for (int r = 0; r < rounds; ++r)
        {
            const auto hostPlays = r % 2 == 0;
            SCOPED_TRACE ("round " + std::to_string (r) + (hostPlays ? ", the host playing" : ", the host stopped"));
            const Watchdog watchdog ("a round of the linked knob's traffic", 300, [&bursts] { return bursts.describe(); });
            bursts.beginRound (r, hostPlays);

            // The automation moves A in two of three rounds the host plays in.
            if (hostPlays)
                bursts.automatedKnob.store (r % 3 == 2 ? 1 : knobA);

            LoadersScriptTasks loader (p, 100 + r, loaderTasks, plugInValuesOfA (p));
            theHostsCalls (bursts, r, hostMoves);
            bursts.theLoadersTasks (loader);

            auto values = roundsRandom (300 + r);
            bursts.letTheMessageThreadsTrafficGo (hostPlays);

            bursts.letGo (messageMoves, hostPlays, [&] (int i)
            {
                if ((i + r) % 3 == 2)
                    tickTheTrafficTimer (p);
                else if (auto* slider = onTheFace<juce::Slider> (p, trafficKnobs()[values.nextInt (4) == 0 ? 1 + values.nextInt (2) : knobA]))
                    slider->setValue (plugInValue (values), juce::sendNotificationSync);

                bursts.afterAMoveOfTheMessageThread (i, r, messageMoves);
            });

            bursts.endRound (r, hostPlays, loader);
            bursts.phase.store (7);
            expectTheLastMoveOfAToHold (bursts, r);
        }
    });
}

} // namespace taiv::test::aLinkedKnobMovedBesideEveryTask
