/*
 * Checks how calls deferred to the sample loading thread are queued, run, dropped and reported. A
 * test posts a call through the kill state handler or the sample manager; the call holds a ticket
 * that keeps the audio suspended, and the manager's preload job runs it on the loading thread.
 * Promises hold that thread at known points, so counts can be read while nothing moves. Since a
 * call signals from inside itself, tests wait for the job to go idle before they check what
 * remains.
 */
#include "ThreadTestHelpers.h"
#include "tests/support/DrivenClock.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <mutex>

namespace taiv
{
namespace
{

using test::KillState;
using test::TestController;
using SFC = SafeFunctionCall;
using SuspendedCall = MainController::SampleManager::SuspendedCall;

struct Module : public Processor
{
    explicit Module (MainController* mc) : Processor (mc) {}
};

// The states are stored without a lock, so the listener must be told on the thread that reads
// them; the fixture's tellListeners() does this.
struct PreloadLog : public MainController::SampleManager::PreloadListener
{
    void preloadStateChanged (bool isPreloading) override { states.push_back (isPreloading); }
    std::vector<bool> states;
};

/** A deferred call that holds the loading thread until released, so that
    later calls stay queued behind it. */
struct Blocker
{
    // The returned function keeps a pointer to this Blocker, which must outlive the call. Both
    // promises work once, so a Blocker serves a single call: a second one would throw at
    // set_value().
    SFC::Function function()
    {
        return [this] (Processor*)
        {
            entered.set_value();
            release.get_future().wait();
            return SFC::Done;
        };
    }

    std::promise<void> entered, release;
};

TEST (SafeFunctionCall, CallsOnlyLiveModulesThatAreNotBeingRemoved)
{
    TestController mc;
    int calls = 0;
    auto f = [&calls] (Processor*) { ++calls; return SFC::Done; };

    Module live (&mc);
    auto gone = std::make_unique<Module> (&mc);
    Module marked (&mc);
    marked.setIsWaitingForDeletion();

    // The calls are built while all three modules still exist; one module goes only afterwards, so
    // its call has to notice the deletion by itself.
    const SFC liveCall (&live, f), goneCall (gone.get(), f), markedCall (&marked, f), noModule (nullptr, f);
    gone.reset();

    EXPECT_EQ (liveCall.call(), SFC::Done);
    EXPECT_EQ (goneCall.call(), SFC::NullProcessor);
    EXPECT_EQ (markedCall.call(), SFC::ProcessorDeleted);
    // A call made without a module reports ProcessorDeleted, while one whose module died later
    // reports NullProcessor. The names suggest the reverse, so take care when handling either
    // result.
    EXPECT_EQ (noModule.call(), SFC::ProcessorDeleted);
    EXPECT_EQ (calls, 1);
}

TEST (DeferredCalls, DroppingQueuedCallsReleasesTheirTickets)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();
    h.stepAudioBlock();

    MultiProducerQueue<SuspendedCall> q (8);
    bool ran = false;

    for (int i = 0; i < 3; ++i)
        q.push (SuspendedCall (SFC (nullptr, [&ran] (Processor*) { ran = true; return SFC::Done; }),
                               SuspendHelpers::ScopedTicket (&mc)));

    EXPECT_EQ (h.getNumTickets(), 3);
    // Draining with an empty function discards the calls without running them. Each ticket lives
    // inside its queued call and goes with it, which takes the count from 3 to 0.
    q.drain ({});
    EXPECT_EQ (h.getNumTickets(), 0);
    EXPECT_FALSE (ran);
}

struct DeferredCallTest : public ::testing::Test
{
    DeferredCallTest()
    {
        manager.addPreloadListener (&listener);
    }

    // Fires the updater's timer callback on the test's own thread, so the listener learns the
    // preload state at moments the test picks.
    void tellListeners() { manager.getPreloadListenerUpdater().timerCallback(); }

    void waitUntilIdle()
    {
        // Queued is asked before running: in the other order, a job that starts between the two
        // questions could be missed by both. There is no time limit, so a job that never ends
        // hangs the test.
        while (manager.getPreloadJob().isQueued() || manager.getPreloadJob().isRunning())
            std::this_thread::yield();
    }

    TestController mc;
    KillState& handler = mc.getKillStateHandler();
    MainController::SampleManager& manager = mc.getSampleManager();
    PreloadLog listener;
};

TEST_F (DeferredCallTest, TwoCallsRunAfterTheKillWhileTheAudioStepsChunks)
{
    Module module (&mc);
    test::FakeAudioThread audio (mc);

    std::mutex m;
    // Written on the loading thread, hence the mutex. The final comparison reads it without the
    // lock, which works because the job is idle by then.
    std::vector<std::pair<int, int>> runs; // (which, state)
    std::promise<void> firstEntered, releaseFirst, bothDone;

    auto makeCall = [&] (int which)
    {
        return [&, which] (Processor* p)
        {
            EXPECT_EQ (p, &module);
            EXPECT_EQ (handler.getCurrentThread(), KillState::SampleLoadingThread);

            {
                const std::lock_guard<std::mutex> sl (m);
                runs.push_back ({ which, (int) handler.getState() });
            }

            // The first call stays inside until released, so the second is certainly still waiting
            // while the test reads the counts.
            if (which == 1)
            {
                firstEntered.set_value();
                releaseFirst.get_future().wait();
            }
            else
            {
                bothDone.set_value();
            }

            return SFC::Done;
        };
    };

    EXPECT_FALSE (handler.deferToThread (&module, makeCall (1), KillState::SampleLoadingThread));
    EXPECT_FALSE (handler.deferToThread (&module, makeCall (2), KillState::SampleLoadingThread));
    firstEntered.get_future().wait();

    EXPECT_TRUE (manager.isPreloading());
    EXPECT_TRUE (manager.isPending (&module));
    // The call that is running still counts as pending and keeps its ticket: one held plus one
    // waiting makes 2 of each.
    EXPECT_EQ (manager.getNumPendingCalls(), 2);
    EXPECT_EQ (handler.getNumTickets(), 2);
    // Told while the first call is held, so that the listener sees the true state; the second
    // telling, after the job is idle, adds the false.
    tellListeners();

    releaseFirst.set_value();
    bothDone.get_future().wait();
    waitUntilIdle();

    EXPECT_EQ (runs, (std::vector<std::pair<int, int>> { { 1, KillState::Suspended }, { 2, KillState::Suspended } }));
    EXPECT_FALSE (manager.isPreloading());
    EXPECT_TRUE (manager.hasBeenPreloadedOnce());
    EXPECT_FALSE (manager.isPending (&module));
    EXPECT_EQ (manager.getNumPendingCalls(), 0);
    tellListeners();
    EXPECT_EQ (listener.states, (std::vector<bool> { true, false }));

    // The return to Running can come after the job has gone idle. Stopping the audio thread before
    // it would cut the last state off the recorded sequence.
    while (handler.getState() != KillState::Running)
        std::this_thread::yield();

    audio.stop();
    EXPECT_EQ (test::collapseRuns (audio.getRecordedStates()), (std::vector<int> { 1, 2, 4, 3, 1 }));
    EXPECT_EQ (handler.getNumTickets(), 0);
}

TEST_F (DeferredCallTest, EveryPendingCallIsListedBeyondTheSlotsMadeAtTheStart)
{
    // Posted from several threads while the loading thread is held, so the
    // list grows by pieces while other posters claim slots.
    test::FakeAudioThread audio (mc);
    Blocker blocker;
    Module first (&mc);
    handler.deferToThread (&first, blocker.function(), KillState::SampleLoadingThread);
    blocker.entered.get_future().wait();

    // Three times the initial slots for each poster, so even one thread alone outgrows them; the
    // four together post twelve times as many.
    constexpr int numThreads = 4, perThread = 3 * MainController::SampleManager::numPendingProcessorSlots;
    std::vector<std::unique_ptr<Module>> modules;

    for (int i = 0; i < numThreads * perThread; ++i)
        modules.push_back (std::make_unique<Module> (&mc));

    std::atomic<int> runs { 0 };
    std::vector<std::thread> posters;

    for (int t = 0; t < numThreads; ++t)
        posters.emplace_back ([&, t]
        {
            // Each thread has its own range of modules: thread 2 posts for 2 * perThread up to 3 *
            // perThread - 1. No module is posted twice, so each needs an entry of its own.
            for (int i = 0; i < perThread; ++i)
                manager.addDeferredFunction (modules[(size_t) (t * perThread + i)].get(), [&runs] (Processor*)
                {
                    ++runs;
                    return SFC::Done;
                });
        });

    for (auto& p : posters)
        p.join();

    EXPECT_EQ (manager.getNumPendingCalls(), numThreads * perThread + 1) << "with the held call";
    EXPECT_TRUE (manager.isPending (&first));
    EXPECT_TRUE (std::all_of (modules.begin(), modules.end(), [&] (auto& m) { return manager.isPending (m.get()); }));

    blocker.release.set_value();

    // The count reaches its total inside the last call, before that call has returned, so the
    // pending list is checked only after the wait for idle that follows.
    while (runs.load() < numThreads * perThread)
        std::this_thread::yield();

    waitUntilIdle();
    EXPECT_EQ (manager.getNumPendingCalls(), 0);
    EXPECT_TRUE (std::none_of (modules.begin(), modules.end(), [&] (auto& m) { return manager.isPending (m.get()); }));
    EXPECT_FALSE (manager.isPending (&first));
}

TEST_F (DeferredCallTest, ACallWhoseModuleWasDeletedIsNotRun)
{
    test::FakeAudioThread audio (mc);
    auto module = std::make_unique<Module> (&mc);
    Module other (&mc);
    Blocker blocker;

    handler.deferToThread (&other, blocker.function(), KillState::SampleLoadingThread);
    blocker.entered.get_future().wait();

    bool deletedRan = false;
    std::promise<void> otherRan;
    handler.deferToThread (module.get(), [&] (Processor*) { deletedRan = true; return SFC::Done; }, KillState::SampleLoadingThread);
    // Queued behind the call of the deleted module: once this one has run, the dropped call has
    // been passed over and cannot still be waiting its turn.
    handler.deferToThread (&other, [&] (Processor*) { otherRan.set_value(); return SFC::Done; }, KillState::SampleLoadingThread);
    module.reset();

    blocker.release.set_value();
    otherRan.get_future().wait();
    waitUntilIdle();

    EXPECT_FALSE (deletedRan);
    EXPECT_EQ (manager.getNumPendingCalls(), 0);
    // The dropped call must give its ticket back too, or the audio would stay suspended.
    EXPECT_EQ (handler.getNumTickets(), 0);
}

TEST_F (DeferredCallTest, StopDeferredCallsLeavesTheRestQueuedUntilTheNextCall)
{
    test::FakeAudioThread audio (mc);
    Module module (&mc);
    Blocker blocker;

    handler.deferToThread (&module, blocker.function(), KillState::SampleLoadingThread);
    blocker.entered.get_future().wait();

    std::atomic<int> order { 0 };
    // Each holds the place at which its call ran, and -1 means it has not run.
    std::atomic<int> stopperAt { -1 }, waitingAt { -1 }, laterAt { -1 };
    std::promise<void> laterRan;

    handler.deferToThread (&module, [&] (Processor*) { stopperAt = order++; return SFC::StopDeferredCalls; }, KillState::SampleLoadingThread);
    handler.deferToThread (&module, [&] (Processor*) { waitingAt = order++; return SFC::Done; }, KillState::SampleLoadingThread);
    blocker.release.set_value();

    while (stopperAt.load() < 0)
        std::this_thread::yield();

    waitUntilIdle();
    EXPECT_EQ (waitingAt.load(), -1);
    EXPECT_FALSE (manager.isPreloading());
    EXPECT_EQ (handler.getNumTickets(), 1); // the waiting call keeps the audio silent

    // Queuing a new call starts the job again. The call left over from the stopped pass goes
    // first, so the places come out as 0, 1 and 2.
    handler.deferToThread (&module, [&] (Processor*) { laterAt = order++; laterRan.set_value(); return SFC::Done; }, KillState::SampleLoadingThread);
    laterRan.get_future().wait();
    waitUntilIdle(); // the job still looks at the module after the call

    EXPECT_EQ (stopperAt.load(), 0);
    EXPECT_EQ (waitingAt.load(), 1);
    EXPECT_EQ (laterAt.load(), 2);
}

TEST_F (DeferredCallTest, ThePreloadMessageTellsOfTheWaitForTheKill)
{
    // The kill state's clock stands still while the test looks: a slow turn
    // of this thread never makes the paused host one that stopped calling,
    // whose wait would end before its message is seen.
    handler.setLongestHostBlock (512, 44100.0);
    handler.setClock (test::DrivenClock::read, test::DrivenClock::heldSleep);
    test::DrivenClock::sleepsHeld.store (true);

    struct ClockLetGo
    {
        // Lets the clock go however the test ends; the flag is shared by all users of DrivenClock
        // and would otherwise stay set after a failure.
        ~ClockLetGo() { test::DrivenClock::sleepsHeld.store (false); }
    } letGo;

    handler.stepAudioBlock(); // the audio ran once and the host paused

    Module module (&mc);
    std::promise<juce::String> messageInCall;
    handler.deferToThread (&module, [&] (Processor*)
    {
        messageInCall.set_value (manager.getPreloadMessage());
        return SFC::Done;
    }, KillState::SampleLoadingThread);

    {
        const test::Watchdog watchdog ("the message of a wait for the kill", 120);

        // No audio block is stepped during this loop and the clock stands still, so the wait for
        // the kill cannot end and the message stays up to be seen.
        while (manager.getPreloadMessage() != "Kill voices...")
            std::this_thread::yield();
    }

    test::FakeAudioThread audio (mc); // the host calls again
    // Released only after the audio thread exists. In the other order the clock could move on
    // while the host is still paused, and the wait could end for that reason instead.
    test::DrivenClock::sleepsHeld.store (false);
    EXPECT_EQ (messageInCall.get_future().get(), juce::String());
    waitUntilIdle();
    EXPECT_EQ (manager.getPreloadMessage(), juce::String());
}

TEST_F (DeferredCallTest, ACallQueuedUnderTheScriptLockMayTakeItOnTheLoadingThread)
{
    // A script queues the call (a preset load) holding the script lock; the
    // call takes the script lock on the loading thread, which holds that
    // thread's lock while it runs a job. Queuing must not take the latter.
    Module module (&mc);

    for (int round = 0; round < 2; ++round)
    {
        std::promise<void> done;

        {
            // The lock must be released before the wait on done below: the call needs it on the
            // loading thread, and this thread would otherwise wait for a call that waits for the
            // lock.
            const juce::ScopedLock sl (mc.getScriptLock());
            manager.addDeferredFunction (&module, [&] (Processor*)
            {
                const juce::ScopedLock inCall (mc.getScriptLock());
                done.set_value();
                return SFC::Done;
            });
        }

        done.get_future().wait();
        waitUntilIdle();
    }

    EXPECT_EQ (manager.getNumPendingCalls(), 0);
}

TEST_F (DeferredCallTest, QueuingACallCancelsPendingLoadingWork)
{
    struct Loader : public SampleThreadPool::Job
    {
        Loader() : Job ("SampleLoader") {}
        JobStatus runJob() override { ran = true; return jobHasFinished; }
        std::atomic<bool> ran { false };
    };

    // A job on the loading thread queues the call while two loaders wait
    // behind it; the call must not wait for stale loading work.
    struct Poster : public SampleThreadPool::Job
    {
        Poster (MainController& c) : Job ("poster"), mc (c), module (&c) {}

        JobStatus runJob() override
        {
            mc.getSampleManager().addDeferredFunction (&module, [this] (Processor*) { done.set_value(); return SFC::Done; });
            return jobHasFinished;
        }

        MainController& mc;
        Module module;
        std::promise<void> done;
    };

    // Occupies the loading thread until the poster and both loaders are queued behind it, in that
    // order, so neither loader can start before the call is posted.
    struct Gate : public SampleThreadPool::Job
    {
        Gate() : Job ("gate") {}
        JobStatus runJob() override { entered.set_value(); release.get_future().wait(); return jobHasFinished; }
        std::promise<void> entered, release;
    } gate;

    Poster poster (mc);
    Loader a, b;
    auto& pool = manager.getGlobalSampleThreadPool();

    pool.addJob (&gate);
    gate.entered.get_future().wait();
    pool.addJob (&poster);
    pool.addJob (&a);
    pool.addJob (&b);
    gate.release.set_value();

    poster.done.get_future().wait();
    waitUntilIdle();
    EXPECT_FALSE (a.ran.load());
    EXPECT_FALSE (b.ran.load());
    // Cancelling does two things to a waiting loader: it is told to stop and it is taken out of
    // the queue without having run.
    EXPECT_TRUE (a.shouldStop());
    EXPECT_FALSE (a.isQueued());
}

} // namespace
} // namespace taiv
