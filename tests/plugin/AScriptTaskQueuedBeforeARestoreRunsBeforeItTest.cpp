// A script task queued while the host plays and the road is busy (a script
// timer's tick, which sets the knobs and asks for their callbacks) and a
// host's restore asked after it: the tick runs first and the restore, asked
// last, holds on the knobs, their follower and the script's last callbacks,
// wherever the restore runs (on the road, or at once within a hold of the
// script lock, on a host's thread or the message thread, also once the road
// reached for the tick and waits for the hold to end).
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/LockHelpers.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <thread>

namespace taiv::test::aScriptTaskQueuedBeforeARestore
{
namespace
{
using FaceComponent = ScriptingApi::Content::ScriptComponent;

/** Where the host's restore runs: within a hold of the script lock, the
    road let go before it or once it reached for the tick (to run it once
    the hold ends). */
enum class Restore { onTheRoad, withinAHoldOnAHostThread, withinAHoldOnTheMessageThread, withinAHoldTheRoadReachingForTheTick };

struct Case
{
    const char* what;
    Restore restore;
};

/** The timer ticked on the message thread until its callback waits in the
    road's queue (a tick that met the script lock held elsewhere is skipped). */
void tickUntilQueued (FacePlugin& p)
{
    auto& pool = p.plugin->getJavascriptThreadPool();
    const auto before = pool.getNumPendingJobs();
    const Watchdog watchdog ("the timer's tick queued", 60);

    while (pool.getNumPendingJobs() == before)
    {
        tickTheTrafficTimer (p);
        std::this_thread::yield();
    }
}

std::atomic<bool> theRoadReached { false };

void noteTheRoadReached()
{
    theRoadReached.store (true);
}

/** The host's restore of that state, the road busy until it is asked. */
void restoreAfterTheTick (FacePlugin& p, const juce::ValueTree& state, Restore where, BusyRoad& busy)
{
    const auto withinAHold = [&p, &state]
    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        p.restore (state);
    };

    switch (where)
    {
        case Restore::withinAHoldOnAHostThread:
            std::thread (withinAHold).join();
            busy.release();
            return;

        case Restore::withinAHoldOnTheMessageThread:
            withinAHold();
            busy.release();
            return;

        case Restore::withinAHoldTheRoadReachingForTheTick:
            theRoadReached.store (false);
            JavascriptThreadPool::asTheRoadReachesForAScriptTask.store (&noteTheRoadReached);

            std::thread ([&p, &state, &busy]
            {
                const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
                busy.release();

                {
                    const Watchdog watchdog ("the road reaching for the tick", 60);

                    while (! theRoadReached.load())
                        std::this_thread::yield();
                }

                p.restore (state);
            }).join();

            JavascriptThreadPool::asTheRoadReachesForAScriptTask.store (nullptr);
            return;

        case Restore::onTheRoad:
        default:
        {
            std::thread host ([&p, &state] { p.restore (state); });
            const Watchdog watchdog ("the restore on its way", 60);

            while (! p.plugin->getJavascriptThreadPool().isAControlValueTaskOnItsWay())
                std::this_thread::yield();

            busy.release();
            host.join();
            return;
        }
    }
}
} // namespace

TEST (AScriptTaskQueuedBeforeARestore, RunsBeforeItAndTheRestoreHolds)
{
    const Case cases[] = {
        { "a host thread's restore on the road", Restore::onTheRoad },
        { "a restore within a hold of the script lock on a host thread", Restore::withinAHoldOnAHostThread },
        { "a restore within a hold of the script lock on the message thread", Restore::withinAHoldOnTheMessageThread },
        { "a restore within a hold of the script lock, the road reaching for the tick", Restore::withinAHoldTheRoadReachingForTheTick },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FacePlugin p (trafficCallbacks (trafficFaceInit() + linkedTrafficKnobs() + trafficTimer (true, true), ""));
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.showFace();
        setTheTrafficKnobs (p, 0.10, 0.32, 0.54);
        const auto state = p.state();
        setTheTrafficKnobs (p, 0.20, 0.42, 0.64);
        const auto ticksBefore = global (p, "ticks");

        {
            PlayingHost host (p);
            BusyRoad busy (p);
            tickUntilQueued (p);
            restoreAfterTheTick (p, state, c.restore, busy);
        }

        {
            const Watchdog watchdog ("the road's idle", 60);
            settleTheRoad (p);
            p.plugin->getGlobalUIUpdater()->timerCallback();
            settleTheRoad (p);
        }

        EXPECT_EQ (global (p, "ticks"), ticksBefore + 1) << "the tick ran";

        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        const std::pair<const char*, double> restored[] = { { "A", 0.10 }, { "B", 0.32 }, { "C", 0.54 }, { "Follower", 0.90 } };

        for (const auto& [name, value] : restored)
        {
            SCOPED_TRACE (name);
            EXPECT_NEAR ((double) p.component<FaceComponent> (name).getValue(), value, 1.0e-5) << "the knob";
            EXPECT_NEAR ((double) p.plugin->getGlobalVariableObject()->getProperty (name), value, 1.0e-5) << "the script's last callback";
        }
    }
}

} // namespace taiv::test::aScriptTaskQueuedBeforeARestore
