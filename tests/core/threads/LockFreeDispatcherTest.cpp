/*
 * Checks how the dispatcher of a TestController runs, queues, holds back and drops jobs for
 * Dispatchable targets, and how it tells preset load listeners. The test body runs on the message
 * thread, so a post made there runs at once unless the audio is suspended, while a post from a
 * short-lived worker thread waits in the queue. Most tests then call timerCallback() themselves as
 * one tick and compare counters after it; one pumps the message loop instead. Suspension is
 * brought about through the kill state handler, by taking a ticket and stepping audio blocks by
 * hand.
 */
#include "ThreadTestHelpers.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

namespace taiv
{
namespace
{

using test::TestController;
using Status = Dispatchable::Status;

// The jobs from count() cast their target to this type without a check, so they may be posted for
// a CountingTarget only.
struct CountingTarget : public Dispatchable
{
    int calls = 0;
};

struct DispatcherTest : public ::testing::Test
{
    // Must stay the first member: the two references below are initialised from it, in order of
    // declaration. Each test gets its own fixture, so no queued job carries over to the next one.
    TestController mc;
    MainController::LockFreeDispatcher& dispatcher = mc.getLockFreeDispatcher();
    MainController::KillStateHandler& handler = mc.getKillStateHandler();

    static Dispatchable::Function count (Status result = Status::Done)
    {
        return [result] (Dispatchable* d) { static_cast<CountingTarget*> (d)->calls++; return result; };
    }

    // The join makes sure the post has finished before the caller goes on, so jobs posted by
    // successive calls are queued in that order. The result starts as true so that a false seen by
    // a test must come from the dispatcher.
    bool postFromWorker (Dispatchable* d, const Dispatchable::Function& f)
    {
        bool result = true;
        std::thread t ([&] { result = dispatcher.postToMessageThread (d, f); });
        t.join();
        return result;
    }

    // The ticket is taken between two blocks, and the state is checked after two more. A failed
    // ASSERT leaves only this helper, not the test that called it.
    void suspend()
    {
        handler.stepAudioBlock();
        ticket = handler.tryTakeTicket();
        handler.stepAudioBlock();
        handler.stepAudioBlock();
        ASSERT_EQ (handler.getState(), MainController::KillStateHandler::Suspended);
    }

    // Needs a suspend() before it, as it gives back the ticket stored there.
    void resume()
    {
        handler.removeTicket (ticket);
        handler.stepAudioBlock();
        handler.stepAudioBlock();
    }

    uint16_t ticket = 0;
};

TEST_F (DispatcherTest, OnTheMessageThreadAJobRunsAtOnce)
{
    CountingTarget t;
    bool markDuringCall = false;

    EXPECT_TRUE (dispatcher.postToMessageThread (&t, [&] (Dispatchable* d)
    {
        // Read inside the job, since the mark is down again by the time the post returns.
        markDuringCall = dispatcher.isDispatching();
        static_cast<CountingTarget*> (d)->calls++;
        return Status::Done;
    }));

    EXPECT_EQ (t.calls, 1);
    EXPECT_TRUE (markDuringCall);
    EXPECT_FALSE (dispatcher.isDispatching());

    dispatcher.timerCallback();
    EXPECT_EQ (t.calls, 1); // nothing was queued
}

TEST_F (DispatcherTest, AnUnfinishedJobRunsAgainOnTheNextTick)
{
    CountingTarget t;
    int n = 0;
    // The first call makes n 1 and asks to be run again; the second makes it 2 and is done, so a
    // third tick must leave it at 2.
    auto f = [&n] (Dispatchable*) { return ++n == 1 ? Status::NotExecuted : Status::Done; };

    EXPECT_FALSE (dispatcher.postToMessageThread (&t, f));
    EXPECT_EQ (n, 1);
    dispatcher.timerCallback();
    EXPECT_EQ (n, 2);
    dispatcher.timerCallback();
    EXPECT_EQ (n, 2);

    // An abort on the direct path queues the job as well.
    int aborted = 0;
    EXPECT_FALSE (dispatcher.postToMessageThread (&t, [&aborted] (Dispatchable*) -> Status
    {
        // The direct call sees 0 and throws, leaving 1; the call from the tick sees 1 and
        // finishes, leaving 2.
        if (aborted++ == 0)
            throw MainController::LockFreeDispatcher::AbortSignal();

        return Status::Done;
    }));
    dispatcher.timerCallback();
    EXPECT_EQ (aborted, 2);
}

TEST_F (DispatcherTest, AWorkerPostRunsExactlyOnceOnALaterTick)
{
    CountingTarget t;
    EXPECT_FALSE (postFromWorker (&t, count()));
    EXPECT_EQ (t.calls, 0);
    dispatcher.timerCallback();
    // A second tick would show a job that was left in the queue after it ran.
    dispatcher.timerCallback();
    EXPECT_EQ (t.calls, 1);
}

TEST_F (DispatcherTest, NothingIsDispatchedWhileTheAudioIsSuspended)
{
    CountingTarget t;
    suspend();

    // Posted on the message thread, where only the suspension keeps it from running at once.
    EXPECT_FALSE (dispatcher.postToMessageThread (&t, count()));
    dispatcher.timerCallback();
    EXPECT_EQ (t.calls, 0);

    resume();
    dispatcher.timerCallback();
    EXPECT_EQ (t.calls, 1);
}

// Once the last ticket is gone nothing holds the jobs back, though no block
// has come yet to end the suspension: a host that stopped after automation
// hears of a loaded preset's values at the next tick, not once it counts as
// stopped.
TEST_F (DispatcherTest, JobsRunOnceTheLastTicketIsGoneBeforeTheNextBlock)
{
    CountingTarget t;
    suspend();

    EXPECT_FALSE (dispatcher.postToMessageThread (&t, count()));
    dispatcher.timerCallback();
    EXPECT_EQ (t.calls, 0);

    // Not resume(), which would also step the blocks that this test has to do without.
    handler.removeTicket (ticket);
    dispatcher.timerCallback();
    EXPECT_EQ (t.calls, 1);
}

TEST_F (DispatcherTest, StopDispatchingLeavesTheLaterJobsForTheNextTick)
{
    CountingTarget a, b, c;
    postFromWorker (&a, count());
    postFromWorker (&b, count (Status::StopDispatching));
    postFromWorker (&c, count());

    dispatcher.timerCallback();
    EXPECT_EQ (a.calls, 1);
    EXPECT_EQ (b.calls, 1);
    EXPECT_EQ (c.calls, 0);

    dispatcher.timerCallback();
    EXPECT_EQ (b.calls, 1); // the stopping job is not kept
    EXPECT_EQ (c.calls, 1);
}

TEST_F (DispatcherTest, JobsOfDeadTargetsAreNeverCalled)
{
    CountingTarget alive;
    auto doomed = std::make_unique<CountingTarget>();
    bool deadCalled = false;

    // The job sets a local flag and leaves its target alone, so a wrong call would show up without
    // touching freed memory.
    postFromWorker (doomed.get(), [&] (Dispatchable*) { deadCalled = true; return Status::Done; });
    postFromWorker (&alive, count());
    doomed.reset();

    dispatcher.timerCallback();
    EXPECT_FALSE (deadCalled);
    EXPECT_EQ (alive.calls, 1);
}

TEST_F (DispatcherTest, ClearingTheQueueCallsNothing)
{
    CountingTarget t;

    for (int i = 0; i < 3; ++i)
        postFromWorker (&t, count());

    dispatcher.clearQueueWithoutCalling();
    dispatcher.timerCallback();
    EXPECT_EQ (t.calls, 0);
}

// The reserve for the audio thread's posts is what a queued job costs: a
// function object of one plain word stays in the job, anything else goes to
// the heap and is freed exactly once, whether it ran, its target died or the
// queue was cleared.
TEST_F (DispatcherTest, AJobIsThreeWordsAndAFunctionKeptOnTheHeapIsFreedOnce)
{
    using QF = MainController::LockFreeDispatcher::QueuedFunction;
    EXPECT_EQ (sizeof (MainController::LockFreeDispatcher::Job), 3 * sizeof (void*));

    bool flag = true;
    Dispatchable* pointer = nullptr;
    auto none = [] (Dispatchable*) { return Status::Done; };
    auto onePointer = [pointer] (Dispatchable*) { return pointer == nullptr ? Status::Done : Status::NotExecuted; };
    auto flags = [flag, other = false] (Dispatchable*) { return flag != other ? Status::Done : Status::NotExecuted; };
    auto twoPointers = [pointer, p2 = pointer] (Dispatchable*) { return pointer == p2 ? Status::Done : Status::NotExecuted; };
    // A weak reference is no larger than a pointer but has a copy constructor and destructor of
    // its own, so size alone doesn't decide what stays inline.
    auto weak = [w = juce::WeakReference<Dispatchable>()] (Dispatchable*) { return w.get() == nullptr ? Status::Done : Status::NotExecuted; };

    EXPECT_TRUE (QF::isKeptInline<decltype (none)>());
    EXPECT_TRUE (QF::isKeptInline<decltype (onePointer)>());
    EXPECT_TRUE (QF::isKeptInline<decltype (flags)>());
    EXPECT_FALSE (QF::isKeptInline<decltype (twoPointers)>());
    EXPECT_FALSE (QF::isKeptInline<decltype (weak)>());
    EXPECT_FALSE (QF::isKeptInline<Dispatchable::Function>());

    CountingTarget alive;
    auto doomed = std::make_unique<CountingTarget>();
    auto owned = std::make_shared<int> (0);

    // Each live copy of this lambda owns one share of the counter, so use_count() tells how many
    // copies exist.
    auto holding = [owned] (Dispatchable* d)
    {
        ++*owned;
        static_cast<CountingTarget*> (d)->calls++;
        return Status::Done;
    };

    const auto held = owned.use_count(); // here and in the lambda
    // Posted from a worker so that the jobs are queued; on this thread they would run at once.
    std::thread worker ([&]
    {
        dispatcher.postToMessageThread (&alive, holding);
        dispatcher.postToMessageThread (doomed.get(), holding);
        dispatcher.postToMessageThread (&alive, count());
    });
    worker.join();

    // With held at 2 this is 4: the third job holds no share. After the tick it is 2 again, though
    // only the live target's job raised the counter.
    EXPECT_EQ (owned.use_count(), held + 2) << "one copy for each queued job";
    doomed.reset();
    dispatcher.timerCallback();
    EXPECT_EQ (*owned, 1);
    EXPECT_EQ (alive.calls, 2);
    EXPECT_EQ (owned.use_count(), held) << "the run one and the one of the dead target are both freed";

    std::thread again ([&] { dispatcher.postToMessageThread (&alive, holding); });
    again.join();
    EXPECT_EQ (owned.use_count(), held + 1);
    dispatcher.clearQueueWithoutCalling();
    EXPECT_EQ (owned.use_count(), held);
    EXPECT_EQ (*owned, 1);

    // Moved from one to another, a function is still freed once.
    QF a (holding), b;
    b = std::move (a);
    EXPECT_FALSE ((bool) a);
    EXPECT_EQ (owned.use_count(), held + 1);
    // Assigning over a function kept on the heap must free it, so the count drops from 3 to 2.
    b = QF (none);
    EXPECT_EQ (owned.use_count(), held);
    EXPECT_EQ (b (&alive), Status::Done);
}

TEST_F (DispatcherTest, TheTimerWorksTheQueueOff)
{
    CountingTarget t;
    postFromWorker (&t, count());

    // The 30 ms timer fires from the message loop; drive it until it has.
    {
        const test::Watchdog watchdog ("the dispatcher's timer to work the queue off", 120);

        // The job runs inside pumpMessages() on this same thread, so a plain int is enough for the
        // loop to watch.
        while (t.calls == 0)
            test::pumpMessages();
    }

    EXPECT_EQ (t.calls, 1);
}

struct PresetListener : public MainController::LockFreeDispatcher::PresetLoadListener
{
    void presetLoaded() override { ++calls; }
    int calls = 0;
};

TEST_F (DispatcherTest, PresetLoadListenersAreToldOnceEachAndDeadOnesSkipped)
{
    PresetListener a;
    auto b = std::make_unique<PresetListener>();
    dispatcher.addPresetLoadListener (&a);
    dispatcher.addPresetLoadListener (&a);
    dispatcher.addPresetLoadListener (b.get());
    // Dies without removing itself, so the dispatcher still has its entry when the message is
    // sent.
    b.reset();

    dispatcher.sendPresetLoadMessage();
    EXPECT_EQ (a.calls, 1);

    // One removal is enough, although the listener was added twice.
    dispatcher.removePresetLoadListener (&a);
    dispatcher.sendPresetLoadMessage();
    EXPECT_EQ (a.calls, 1);
}

} // namespace
} // namespace taiv
