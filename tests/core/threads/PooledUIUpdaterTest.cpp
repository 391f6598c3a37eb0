#include "core/threads/PooledUIUpdater.h"
#include "tests/support/CallsOnOtherThreads.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace taiv
{
namespace
{

struct CountingListener : public PooledUIUpdater::Listener
{
    void handlePooledMessage (PooledUIUpdater::Broadcaster* b) override
    {
        ++calls;
        last = b;

        if (onMessage)
            onMessage (b);
    }

    int calls = 0;
    PooledUIUpdater::Broadcaster* last = nullptr;
    std::function<void (PooledUIUpdater::Broadcaster*)> onMessage;
};

struct PooledUIUpdaterTest : public ::testing::Test
{
    PooledUIUpdaterTest()
    {
        updater.suspendTimer (true); // the tests tick by hand
    }

    std::unique_ptr<PooledUIUpdater::Broadcaster> makeBroadcaster (CountingListener& l)
    {
        auto b = std::make_unique<PooledUIUpdater::Broadcaster>();
        b->setHandler (&updater);
        b->addPooledChangeListener (&l);
        return b;
    }

    PooledUIUpdater updater;
};

TEST_F (PooledUIUpdaterTest, ManyNotificationsBetweenTwoTicksAreDeliveredOnce)
{
    CountingListener l;
    auto b = makeBroadcaster (l);

    EXPECT_TRUE (b->sendPooledChangeMessage());

    for (int i = 0; i < 999; ++i)
        EXPECT_FALSE (b->sendPooledChangeMessage());

    updater.timerCallback();
    EXPECT_EQ (l.calls, 1);
    EXPECT_EQ (l.last, b.get());
    EXPECT_FALSE (b->isPending());

    updater.timerCallback();
    EXPECT_EQ (l.calls, 1);
}

TEST_F (PooledUIUpdaterTest, ABroadcasterDeletedAfterNotifyingIsSkipped)
{
    CountingListener l;
    auto gone = makeBroadcaster (l);
    auto kept = makeBroadcaster (l);
    gone->sendPooledChangeMessage();
    kept->sendPooledChangeMessage();
    gone.reset();

    updater.timerCallback();
    EXPECT_EQ (l.calls, 1);
    EXPECT_EQ (l.last, kept.get());
}

TEST_F (PooledUIUpdaterTest, AListenerThatNotifiesAgainIsServedOnTheNextTick)
{
    CountingListener l;
    auto b = makeBroadcaster (l);
    l.onMessage = [] (PooledUIUpdater::Broadcaster* bc) { if (bc != nullptr) bc->sendPooledChangeMessage(); };

    b->sendPooledChangeMessage();
    updater.timerCallback();
    EXPECT_EQ (l.calls, 1);
    EXPECT_TRUE (b->isPending());

    l.onMessage = nullptr;
    updater.timerCallback();
    EXPECT_EQ (l.calls, 2);
}

// More modules than the ring holds change in one tick, as in a preset
// recall: a stand-in audio thread notifies without touching the heap, and
// every change arrives once, in the order sent, by the next tick.
TEST_F (PooledUIUpdaterTest, ChangesBeyondTheRingInOneTickAllArriveInOrder)
{
    constexpr int numBroadcasters = 1100;
    static_assert (numBroadcasters > PooledUIUpdater::queueCapacity);
    std::vector<std::unique_ptr<PooledUIUpdater::Broadcaster>> broadcasters;
    std::vector<int> delivered, expected;
    delivered.reserve (numBroadcasters);
    CountingListener l;
    l.onMessage = [&] (PooledUIUpdater::Broadcaster* b)
    {
        const auto found = std::find_if (broadcasters.begin(), broadcasters.end(), [b] (auto& e) { return e.get() == b; });
        delivered.push_back ((int) (found - broadcasters.begin()));
    };

    for (int i = 0; i < numBroadcasters; ++i)
    {
        broadcasters.push_back (makeBroadcaster (l));
        expected.push_back (i);
    }

    size_t heapCalls = 1;
    int queued = 0;

    std::thread audio ([&]
    {
        test::ScopedAllocationCounter counter;

        for (auto& b : broadcasters)
            queued += b->sendPooledChangeMessage() ? 1 : 0;

        heapCalls = counter.getNumHeapCalls();
    });
    audio.join();

    EXPECT_EQ (heapCalls, 0u);
    EXPECT_EQ (queued, numBroadcasters);

    for (int tick = 0; tick < 3; ++tick)
        updater.timerCallback();

    EXPECT_EQ (delivered, expected);
    EXPECT_TRUE (std::none_of (broadcasters.begin(), broadcasters.end(), [] (auto& b) { return b->isPending(); }));

    // The ring is free again: the next change of each comes through as well.
    delivered.clear();
    int queuedAgain = 0;

    for (auto& b : broadcasters)
        queuedAgain += b->sendPooledChangeMessage() ? 1 : 0;

    EXPECT_EQ (queuedAgain, numBroadcasters);

    updater.timerCallback();
    EXPECT_EQ (delivered, expected);
}

// Four threads notify at once, together more broadcasters than the ring
// holds, while the message thread ticks: each is delivered exactly once.
TEST_F (PooledUIUpdaterTest, SeveralThreadsMayNotifyAtTheSameTime)
{
    constexpr int numThreads = 4, perThread = 300;
    static_assert (numThreads * perThread > PooledUIUpdater::queueCapacity);
    CountingListener l;
    std::vector<std::unique_ptr<PooledUIUpdater::Broadcaster>> broadcasters;

    for (int i = 0; i < numThreads * perThread; ++i)
        broadcasters.push_back (makeBroadcaster (l));

    std::atomic<int> ready { 0 }, finished { 0 };
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
    {
        threads.emplace_back ([&, t]
        {
            ready++;
            while (ready.load() < numThreads) {}

            for (int i = 0; i < perThread; ++i)
                broadcasters[(size_t) (t * perThread + i)]->sendPooledChangeMessage();

            finished++;
        });
    }

    while (finished.load() < numThreads)
        updater.timerCallback();

    for (auto& t : threads)
        t.join();

    updater.timerCallback();
    EXPECT_EQ (l.calls, numThreads * perThread);
}

TEST_F (PooledUIUpdaterTest, ABroadcasterWithoutUpdaterQueuesNothing)
{
    PooledUIUpdater::Broadcaster b;
    EXPECT_FALSE (b.sendPooledChangeMessage());

    auto orphan = std::make_unique<PooledUIUpdater>();
    b.setHandler (orphan.get());
    orphan.reset();
    EXPECT_FALSE (b.sendPooledChangeMessage());
}

//==============================================================================
struct CountingTimer : public PooledUIUpdater::SimpleTimer
{
    using SimpleTimer::SimpleTimer;
    void timerCallback() override { ++calls; if (onTick) onTick(); }
    int calls = 0;
    std::function<void()> onTick;
};

/** Detaches as a subclass's destructor does, whenever a test says so. */
struct DetachingTimer : public CountingTimer
{
    using CountingTimer::CountingTimer;
    void detachNow() { detach(); }
};

TEST_F (PooledUIUpdaterTest, SimpleTimersRunInTheTickAndDeletedOnesAreDropped)
{
    CountingTimer a (&updater);
    auto b = std::make_unique<CountingTimer> (&updater);
    CountingTimer stopped (&updater, false);
    EXPECT_EQ (updater.getNumSimpleTimers(), 2);

    updater.timerCallback();
    EXPECT_EQ (a.calls, 1);
    EXPECT_EQ (b->calls, 1);
    EXPECT_EQ (stopped.calls, 0);

    b.reset();
    updater.timerCallback();
    EXPECT_EQ (a.calls, 2);
    EXPECT_EQ (updater.getNumSimpleTimers(), 1);

    a.stop();
    updater.timerCallback();
    EXPECT_EQ (a.calls, 2);
}

TEST_F (PooledUIUpdaterTest, ATimerStartedInACallbackRunsInTheSameTick)
{
    CountingTimer late (&updater, false);
    CountingTimer first (&updater);
    first.onTick = [&late] { late.start(); };

    updater.timerCallback();
    EXPECT_EQ (late.calls, 1);
}

TEST_F (PooledUIUpdaterTest, StartingFromAnotherThreadIsPostedToTheMessageThread)
{
    CountingTimer t (&updater, false);
    std::thread other ([&t] { t.start(); });
    other.join();

    EXPECT_EQ (updater.getNumSimpleTimers(), 0);
    test::pumpMessages();
    EXPECT_EQ (updater.getNumSimpleTimers(), 1);
}

// A subclass made and dropped off the message thread: what its destructor
// detaches no tick calls again, and a start posted before is dropped.
TEST_F (PooledUIUpdaterTest, ADetachedTimerIsOutAtOnceAndAStartOnItsWayIsDropped)
{
    DetachingTimer running (&updater);
    DetachingTimer posted (&updater, false);
    std::thread other ([&]
    {
        posted.start();   // posted: this is not the message thread
        running.detachNow();
        posted.detachNow();
    });
    other.join();

    EXPECT_EQ (updater.getNumSimpleTimers(), 0);
    test::pumpMessages();
    updater.timerCallback();

    EXPECT_EQ (updater.getNumSimpleTimers(), 0);
    EXPECT_EQ (running.calls, 0);
    EXPECT_EQ (posted.calls, 0);
    EXPECT_FALSE (posted.isRunning());
}

// A callback delivers a data object's events, whose listeners may run a
// script's callback at once, while a thread that holds the script lock
// detaches a timer or asks for the count: the tick holds no lock meanwhile.
TEST_F (PooledUIUpdaterTest, AnotherThreadReachesTheTimerListWhileACallbackRuns)
{
    CountingTimer ticking (&updater);
    DetachingTimer other (&updater);
    test::CallsOnOtherThreads others;
    bool reachedInTime = true;
    int numSeen = -1;

    ticking.onTick = [&]
    {
        reachedInTime = others.finishesWithin ([&]
        {
            numSeen = updater.getNumSimpleTimers();
            other.detachNow();
        });
    };

    updater.timerCallback();

    EXPECT_TRUE (reachedInTime) << "another thread waited for the updater's lock, which the tick held through a callback";
    EXPECT_EQ (numSeen, 2);
    EXPECT_EQ (updater.getNumSimpleTimers(), 1);
    EXPECT_EQ (other.calls, 0);
}

// Without the lock through the tick, a timer detached on another thread while
// its callback runs is waited for, so that it may go once detach returns.
TEST_F (PooledUIUpdaterTest, ATimerDetachedOnAnotherThreadDuringItsCallbackIsWaitedFor)
{
    DetachingTimer t (&updater);
    test::CallsOnOtherThreads others;
    bool detachWaited = false;

    t.onTick = [&]
    {
        others.start ([&] { t.detachNow(); });
        detachWaited = ! others.waitForLast (200);
    };

    updater.timerCallback();
    ASSERT_TRUE (others.waitForLast());

    EXPECT_TRUE (detachWaited) << "detach returned while the timer's callback still ran";
    updater.timerCallback();
    EXPECT_EQ (t.calls, 1);
}

// A hub's timer is made and dropped off the message thread (a compile making
// and letting go of a data reference): its start is posted to the message
// thread, and the timer may go while that posted start runs there. Once it
// went, nothing may touch it.
TEST_F (PooledUIUpdaterTest, ATimerDroppedElsewhereWhileItsPostedStartRunsIsNotTouchedAfterItWent)
{
    std::atomic<bool> stop { false };
    std::atomic<int> numDropped { 0 }, numPumps { 0 };

    std::thread maker ([&]
    {
        while (! stop.load())
        {
            const auto pumpsBefore = numPumps.load();
            auto t = std::make_unique<DetachingTimer> (&updater, false);
            t->start();
            std::this_thread::yield();
            t->detachNow();
            t.reset();
            numDropped.fetch_add (1);

            // One start on its way at a time: the message queue stays short.
            while (numPumps.load() == pumpsBefore && ! stop.load())
                std::this_thread::yield();
        }
    });

    // Rounds enough that a drop meets its posted start running now and then.
    constexpr int numRounds = 10000;

    {
        const test::Watchdog watchdog ("the timers made and dropped beside the message thread", 120, [&]
        {
            return std::to_string (numDropped.load()) + " of " + std::to_string (numRounds) + " dropped";
        });

        while (numDropped.load() < numRounds)
        {
            test::pumpMessages();
            numPumps.fetch_add (1);
        }
    }

    stop = true;
    maker.join();
    test::pumpMessages();
    updater.timerCallback();

    EXPECT_GE (numDropped.load(), numRounds);
    EXPECT_EQ (updater.getNumSimpleTimers(), 0);
}

//==============================================================================
struct TickCounter : public SuspendableTimer
{
    void timerCallback() override { ++ticks; }
    int ticks = 0;
};

TEST (SuspendableTimer, SuspendingKeepsTheIntervalAndStoppingForgetsIt)
{
    TickCounter t;
    t.startTimer (30);
    EXPECT_TRUE (t.isTimerRunning());

    t.suspendTimer (true);
    EXPECT_FALSE (t.isTimerRunning());
    EXPECT_EQ (t.getTimerInterval(), 30);

    t.startTimer (40); // remembered, not started while suspended
    EXPECT_FALSE (t.isTimerRunning());

    t.suspendTimer (false);
    EXPECT_TRUE (t.isTimerRunning());
    EXPECT_EQ (t.getTimerInterval(), 40);

    t.stopTimer();
    t.suspendTimer (true);
    t.suspendTimer (false);
    EXPECT_FALSE (t.isTimerRunning());
    EXPECT_EQ (t.getTimerInterval(), -1);
}

} // namespace
} // namespace taiv
