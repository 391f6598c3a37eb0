// Round after round a fresh plug-in stops its worker threads (and then goes)
// while every road that waits on the road asks at once, each asking thread
// pausing now and then as a busy machine's do: host restores on two host
// threads, on a third within a hold of the script lock and inside the audio
// callback, a state request, preset picks and compiles on the message
// thread, key switch loads in the notes' callback. Each asking thread asks
// on after the stop and returns; no restore or load begins once the road's
// thread ended (but those run at once within the hold of the script lock,
// which no road runs), none waiting for the road runs on the host's thread,
// and no audio block touches the heap.
#include "controller/UserPresetHandler.h"
#include "core/threads/HostAudioCallback.h"
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/LockHelpers.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ThreadsThatMayHang.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace taiv::test::everyWaitAsTheRoadStops
{
namespace
{
using UPH = MainController::UserPresetHandler;

constexpr int rounds = 16, asksAfterTheStop = 3;

// Which of the round's threads runs here, for a failure's message, and its
// pauses' generator (none on the engine's own threads).
thread_local const char* thisThread = "a thread of the engine's";
thread_local std::optional<juce::Random> pauses;

/** Names the calling thread and seeds its pauses by the round and the thread. */
void asThread (const char* name, int round, int index)
{
    thisThread = name;
    pauses.emplace (0x2545f491LL * (16 * round + index + 1));
}

// How many of those pauses run now.
std::atomic<int> pausesUnderWay { 0 };

/** A busy machine's pause, now and then, of a thread that asks the road:
    where it looked for the stop and before it looks at the road's thread,
    and before it queues a task that sets control values. */
void pauseNowAndThen()
{
    if (pauses.has_value() && pauses->nextBool())
    {
        ++pausesUnderWay;
        std::this_thread::sleep_for (std::chrono::microseconds (pauses->nextInt ({ 500, 30000 })));
        --pausesUnderWay;
    }
}

void pauseBeforeTheQueue (bool queued)
{
    if (! queued)
        pauseNowAndThen();
}

/** The pauses for one test, taken away however it ends. */
struct BusyMachine
{
    BusyMachine()
    {
        JavascriptThreadPool::asAWaitLooksForTheRoadsThread.store (&pauseNowAndThen);
        JavascriptThreadPool::whileAControlValueTaskIsQueued.store (&pauseBeforeTheQueue);
    }

    ~BusyMachine()
    {
        JavascriptThreadPool::asAWaitLooksForTheRoadsThread.store (nullptr);
        JavascriptThreadPool::whileAControlValueTaskIsQueued.store (nullptr);
        pauses.reset();
    }
};

/** Every restore or load that reaches the listeners' filter once the road's
    thread ended for the stop, but on the thread that restores within its
    hold of the script lock and on the message thread: its picks run at once
    while no audio plays, and one begun before the stop may reach the filter
    after the thread ended (a host stops the engine on that thread, as it
    deletes the plug-in, so none is asked after). */
struct LateRuns : public UPH::Listener
{
    void onUserPresetApplied (const juce::File&) override {}
    void onUserPresetListChanged() override {}

    juce::ValueTree filterPresetBeforeLoad (const juce::ValueTree& v, const juce::File&) override
    {
        if (pool->threadShouldExit() && ! pool->isThreadRunning() && juce::Thread::getCurrentThreadId() != withinTheLock.load()
            && ! juce::MessageManager::getInstance()->isThisTheMessageThread())
        {
            const std::lock_guard<std::mutex> l (lock);

            if (++late == 1)
                firstLate = juce::Thread::getCurrentThread() != nullptr ? juce::Thread::getCurrentThread()->getThreadName().toStdString()
                                                                        : std::string (thisThread);
        }

        return v;
    }

    JavascriptThreadPool* pool = nullptr;
    std::atomic<bool> stopEnded { false };
    std::atomic<juce::Thread::ThreadID> withinTheLock { nullptr };
    std::mutex lock;
    int late = 0;
    std::string firstLate;
};

/** One round's plug-in and what its threads share, held by each of them:
    a thread that hangs keeps it. */
struct Round
{
    // The seed spread over the generator's high bits, which its first ranges use.
    explicit Round (int seed) : random (0x2545f491LL * seed)
    {
        start.emplace (p, [] (const char*) {});
        late.pool = &p.plugin->getJavascriptThreadPool();
        p.plugin->getUserPresetHandler().addListener (&late);
        p.plugin->setPlayHead (&audio.playHead);
        stopAfterAsks = random.nextInt ({ 1, 60 });
    }

    ~Round()
    {
        p.plugin->setPlayHead (nullptr);
        p.plugin->getUserPresetHandler().removeListener (&late);
    }

    /** The host's restore of the state it saved, on the calling thread. */
    void restore() const { p.plugin->setStateInformation (start->restoredBytes.getData(), (int) start->restoredBytes.getSize()); }

    /** Asks on until the stop ended, and a few times after; counted. */
    template <typename Ask>
    void askAround (Ask&& ask)
    {
        for (int after = 0; after < asksAfterTheStop;)
        {
            ask();
            ++asks;

            if (late.stopEnded.load())
                ++after;

            std::this_thread::yield();
        }
    }

    juce::Random random;
    FacePlugin p { trafficCallbacks (trafficFaceInit() + linkedTrafficKnobs(), {}) };
    std::optional<TrafficStart> start;
    LateRuns late;
    HostsAudio audio;
    AudioBlocks blocks;
    std::atomic<int> asks { 0 }, runOnTheHostsThread { 0 };
    int stopAfterAsks = 1;
    const std::atomic<bool> neverSwitched { false };
};
} // namespace

TEST (RoadStop, EveryWaitAskedAsTheRoadStopsReturnsAndNothingRunsAfter)
{
    const BusyMachine busy;

    for (int seed = 1; seed <= rounds; ++seed)
    {
        auto round = std::make_shared<Round> (seed);
        ASSERT_TRUE (round->p.script().getLastResult().wasOk()) << round->p.script().getLastResult().getErrorMessage();
        auto& pool = round->p.plugin->getJavascriptThreadPool();

        // The notes load the preset (a key switch) and every tenth block
        // restores inside the process call, before, during and after the stop.
        auto audioPlays = std::make_unique<Loop> ([round]
        {
            thisThread = "the audio thread";
            round->audio.play (round->p, round->blocks, std::numeric_limits<int>::max(), round->neverSwitched, [round] (int n, bool)
            {
                if (n % 10 == 5)
                    round->restore();
            });
        });

        auto askers = std::make_unique<ThreadsThatMayHang>();

        for (int t = 0; t < 2; ++t)
        {
            askers->start ([round, seed, t]
            {
                asThread ("a host's thread that restores", seed, 1 + t);
                round->askAround ([round]
                {
                    const auto begunBefore = JavascriptThreadPool::getNumTasksBegunHere();
                    round->restore();

                    if (JavascriptThreadPool::getNumTasksBegunHere() != begunBefore)
                        ++round->runOnTheHostsThread;
                });
            });
        }

        askers->start ([round, seed]
        {
            asThread ("the host's thread that restores within a hold of the script lock", seed, 3);
            round->late.withinTheLock.store (juce::Thread::getCurrentThreadId());
            round->askAround ([round]
            {
                const LockHelpers::ScopedLockByType sl (round->p.plugin.get(), LockHelpers::Type::ScriptLock);
                round->restore();
            });
        });

        askers->start ([round, seed]
        {
            asThread ("the host's thread that asks for the state", seed, 4);
            round->askAround ([round]
            {
                juce::MemoryBlock state;
                round->p.plugin->getStateInformation (state);
            });
        });

        auto stopper = std::make_unique<ThreadsThatMayHang>();
        stopper->start ([round, seed]
        {
            {
                const Watchdog watchdog ("the asks before the stop", 120);

                while (round->asks.load() < round->stopAfterAsks)
                    std::this_thread::yield();

                // Every other round the stop begins while an asking thread pauses.
                while (seed % 2 == 0 && pausesUnderWay.load() == 0)
                    std::this_thread::yield();
            }

            round->p.plugin->shutdownWorkerThreads();
            round->late.stopEnded.store (true);
        });

        // The message thread picks the preset and compiles until the stop
        // ended; what it asks meanwhile is queued for a road that stops.
        asThread ("the message thread", seed, 0);

        {
            const Watchdog watchdog ("the message thread's picks until the stop ended", 300,
                                     [round] { return "round asks " + std::to_string (round->asks.load()); });
            auto& presets = round->p.plugin->getUserPresetHandler();

            for (int i = 0; ! round->late.stopEnded.load(); ++i)
            {
                if (i % 4 == 0)
                    presets.loadUserPreset (round->start->picked->file);

                if (i == 1 || (i % 16 == 9 && round->random.nextBool()))
                    round->p.script().compileScript();

                pumpMessages();
                std::this_thread::yield();
            }
        }

        const auto allReturned = stopper->allReturnWithin (ThreadsThatMayHang::patienceMs)
                                 && askers->allReturnWithin (ThreadsThatMayHang::patienceMs);

        if (! allReturned)
        {
            // What the hung threads hold stays theirs.
            askers.release();
            stopper.release();
            audioPlays.release();
            FAIL() << "round " << seed << ": a thread asking as the road stopped waits for good";
        }

        {
            const Watchdog watchdog ("the audio's end", 120);
            audioPlays = nullptr;
        }

        EXPECT_FALSE (pool.isThreadRunning()) << "round " << seed;

        {
            const std::lock_guard<std::mutex> l (round->late.lock);
            EXPECT_EQ (round->late.late, 0) << "round " << seed << ": restores or loads began once the stop ended, the first on "
                                            << round->late.firstLate;
        }

        EXPECT_EQ (round->runOnTheHostsThread.load(), 0) << "round " << seed << ": a restore waiting for the road ran on the host's thread";
        EXPECT_EQ (round->blocks.onTheHeap.load(), 0u) << "round " << seed << ": " << round->blocks.describe();

        // The plug-in goes on the message thread, what the stop left queued with it.
        const Watchdog watchdog ("the plug-in's end", 120);
        round = nullptr;
        pumpMessages();
    }
}

} // namespace taiv::test::everyWaitAsTheRoadStops
