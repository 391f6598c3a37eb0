// Every road that stamps a task that sets control values at once, each
// stamping thread held a few yields between its stamp and its store (as a
// busy machine holds it), in short rounds with fixed seeds: the user's
// drags, the script's timer, picks and compiles on the message thread; the
// host's moves and restores on its threads (one within a hold of the
// script lock in half the rounds); the loader's script tasks; while the
// host plays, its automation in every block, a restore inside its process
// call and a key switch's load at each note. Once the road is idle no task
// is marked on its way, a look for kept values lets them go, none is kept,
// and every knob agrees with its host parameter and the value asked last.
// Each plug-in but the last ends in a round whose traffic is cut short: the
// audio stops and the plug-in is deleted with tasks still on their way.
// No audio block touches the heap.
#include "core/threads/JavascriptThreadPool.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace taiv::test::everyTaskMarkedFromItsStamp
{
namespace
{
std::atomic<unsigned> stampsTaken { 0 };

// Between 0 and 63 yields by turns: the other threads' values land between
// a task's stamp and its store, where the mark alone keeps them for it. No
// heap, no lock: the audio thread stamps here too.
void holdTheStampingThread()
{
    const auto n = stampsTaken.fetch_add (1);

    for (unsigned i = 0, yields = (n * 2654435761u) >> 26; i < yields; ++i)
        std::this_thread::yield();
}

struct StampingThreadsHeld
{
    StampingThreadsHeld() { JavascriptThreadPool::onceAControlValueTaskIsStamped.store (&holdTheStampingThread); }
    ~StampingThreadsHeld() { JavascriptThreadPool::onceAControlValueTaskIsStamped.store (nullptr); }
};

/** The road idle after a round: nothing marked on its way, a look for kept
    values lets them go (0 would keep every one for good), none kept. */
void expectNothingMarkedAndNothingKept (FacePlugin& p)
{
    auto& pool = p.plugin->getJavascriptThreadPool();
    EXPECT_FALSE (pool.isAControlValueTaskOnItsWay()) << "a task marked on its way, the road idle";
    EXPECT_NE (pool.getFirstControlValueTaskStamp(), 0u) << "a look for kept values, the road idle, lets none go";

    for (const auto& name : trafficKnobs())
        EXPECT_FALSE (p.script().isAHostValueKept (p.content().getComponentWithName (name)->getIndexInContent()))
            << "a host's value of " << name << " still kept";
}

/** The round's traffic cut short: its movers joined, the loader's tasks
    asked and the compile ended (their callbacks hold the rounds), the
    audio's traffic over; the tasks still queued or in their stores go with
    the plug-in. */
void cutShort (BurstRounds& b, const LoadersScriptTasks& loader)
{
    for (auto& mover : b.roundThreads)
        mover.join();

    b.roundThreads.clear();

    while (loader.isQueued() || loader.isRunning() || b.compiling.load())
    {
        pumpMessages();
        std::this_thread::yield();
    }

    b.trafficInTheAudio.store (false);
    endTheKeySwitch (b.plugin);
}

/** One plug-in's rounds, the host playing in every other one; its last cut
    short where told, before the audio stops and the plug-in goes. */
void aPlugInsRounds (int life, int rounds, bool endsCutShort)
{
    constexpr int messageMoves = 8, hostMoves = 8, loaderTasks = 3;

    withTheBurstsPlaying (61 + life, [&] (FacePlugin& p, BurstRounds& b)
    {
        for (int r = 0; r < rounds; ++r)
        {
            const auto hostPlays = r % 2 == 0, lastCutShort = endsCutShort && r == rounds - 1;
            SCOPED_TRACE ("plug-in " + std::to_string (life) + ", round " + std::to_string (r)
                          + (hostPlays ? ", the host playing" : ", the host stopped") + (lastCutShort ? ", cut short" : ""));
            const Watchdog watchdog ("a round of every road stamping at once", 300, [&b] { return b.describe(); });
            b.beginRound (r, hostPlays);

            LoadersScriptTasks loader (p, 100 + 10 * life + r, loaderTasks, plugInValuesOfA (p));
            b.theHostsCalls (r, hostMoves);
            b.theLoadersTasks (loader);

            auto values = roundsRandom (300 + 10 * life + r);
            b.letTheMessageThreadsTrafficGo (hostPlays);
            b.letGo (messageMoves, hostPlays, [&] (int i) { b.aMoveOfTheMessageThread (i, r, messageMoves, values); });

            if (lastCutShort)
            {
                cutShort (b, loader);
                return;
            }

            b.endRound (r, hostPlays, loader);
            expectNothingMarkedAndNothingKept (p);
        }
    });
}
} // namespace

TEST (EveryTaskMarkedFromItsStampToItsStore, LeavesNothingMarkedOrKeptAndEveryKnobAtTheValueAskedLastOnceIdle)
{
    const StampingThreadsHeld held;
    const auto stampsBefore = stampsTaken.load();

    for (int life = 0; life < 3 && ! ::testing::Test::HasFatalFailure(); ++life)
        aPlugInsRounds (life, 9, true);

    if (! ::testing::Test::HasFatalFailure())
        aPlugInsRounds (3, 16, false);

    EXPECT_GT (stampsTaken.load(), stampsBefore) << "the stamping threads held";
}

} // namespace taiv::test::everyTaskMarkedFromItsStamp
