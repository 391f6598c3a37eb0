/*
 * Checks that a dispatcher turns repeated triggers into one call per listener at its next tick,
 * and that a cancel withdraws a request which a later trigger can bring back. Each listener is
 * given its dispatcher on construction, and the tests play the message thread by calling
 * timerCallback themselves. A table replays short strings of operations on a single thread. The
 * other tests cover lifetime on both sides, threads that race the tick, heap use while triggering,
 * and the order of delivery.
 */
#include "core/notify/UpdateDispatcher.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using taiv::UpdateDispatcher;

namespace
{
struct CountingListener : public UpdateDispatcher::Listener
{
    using UpdateDispatcher::Listener::Listener;

    void handleAsyncUpdate() override
    {
        ++calls;
        if (onCall)
            onCall();
    }

    std::atomic<int> calls { 0 };
    std::function<void()> onCall;
};

// One row of the table: a string of operations and the state it must leave. For example, TCKTK
// triggers, cancels and ticks without a call, then triggers and ticks for one call, with nothing
// pending at the end.
struct DispatchCase
{
    const char* name;
    const char* ops; // T trigger, M a thousand triggers, C cancel, K tick
    int expectedCalls;
    bool pendingAfter;
};

class UpdateDispatcherSequences : public ::testing::TestWithParam<DispatchCase> {};

TEST_P (UpdateDispatcherSequences, DeliversExactly)
{
    const auto& c = GetParam();
    UpdateDispatcher d (nullptr);
    CountingListener l (&d);

    for (auto* op = c.ops; *op != 0; ++op)
    {
        // A new letter needs its own case here, because one without a case is skipped silently.
        switch (*op)
        {
            case 'T': l.triggerAsyncUpdate(); break;
            case 'M': for (int i = 0; i < 1000; ++i) l.triggerAsyncUpdate(); break;
            case 'C': l.cancelPendingUpdate(); break;
            case 'K': d.timerCallback(); break;
        }
    }

    EXPECT_EQ (l.calls.load(), c.expectedCalls);
    EXPECT_EQ (l.isPending(), c.pendingAfter);
}

// The lambda makes each row's name part of the test's name, so GoogleTest needs the names to be
// unique and made of letters, digits or underscores. In the last row, TKTKK, the first two ticks
// each serve a request and the third finds none, which gives 2 calls.
INSTANTIATE_TEST_SUITE_P (Requests, UpdateDispatcherSequences,
    ::testing::Values (DispatchCase { "ThousandTriggersGiveOneCall", "MK", 1, false },
                       DispatchCase { "NothingBeforeTheTick", "T", 0, true },
                       DispatchCase { "CancelledRequestIsClearedWithoutCall", "TCK", 0, false },
                       DispatchCase { "TriggerAfterCancelledTickIsDelivered", "TCKTK", 1, false },
                       DispatchCase { "TriggerAfterACancelWhileTheRequestWaitsIsDelivered", "TCTK", 1, false },
                       DispatchCase { "CancelAfterThatTriggerWithdrawsItAgain", "TCTCK", 0, false },
                       DispatchCase { "EveryCancelAndTriggerBeforeATickGivesOneCall", "TCTCTCTK", 1, false },
                       DispatchCase { "CancelWithNothingPendingChangesNothing", "CTK", 1, false },
                       DispatchCase { "EachTickServesItsOwnRequest", "TKTKK", 2, false }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (UpdateDispatcher, ListenerDestroyedBeforeTheTickIsNeverCalled)
{
    UpdateDispatcher d (nullptr);
    int calls = 0;

    {
        CountingListener l (&d);
        // Counts in a local outside the block, as the listener's own counter is gone by the time
        // of the tick.
        l.onCall = [&] { ++calls; };
        l.triggerAsyncUpdate();
    }

    d.timerCallback();
    EXPECT_EQ (calls, 0);
}

TEST (UpdateDispatcher, TriggerInsideTheCallbackIsDeliveredAgain)
{
    UpdateDispatcher d (nullptr);
    CountingListener l (&d);
    // Asks again during the first call only; the second tick serves that request, so the count
    // ends at 2 with nothing pending.
    l.onCall = [&] { if (l.calls == 1) l.triggerAsyncUpdate(); };

    l.triggerAsyncUpdate();
    d.timerCallback();
    d.timerCallback();

    EXPECT_EQ (l.calls.load(), 2);
    EXPECT_FALSE (l.isPending());
}

TEST (UpdateDispatcher, DestroyedDispatcherCallsNoneAndLaterTriggersDoNothing)
{
    auto d = std::make_unique<UpdateDispatcher> (nullptr);
    // Both listeners outlive the dispatcher in this test, so a trigger, and later their
    // destructors, run after it is gone.
    CountingListener a (d.get()), b (d.get());
    a.triggerAsyncUpdate();
    b.triggerAsyncUpdate();

    d.reset();
    a.triggerAsyncUpdate();

    EXPECT_EQ (a.calls.load() + b.calls.load(), 0);
    // No tick is left to serve the request, so it stays pending.
    EXPECT_TRUE (a.isPending());
}

TEST (UpdateDispatcher, ManyProducerThreadsCoalesceIntoOneCallPerListener)
{
    UpdateDispatcher d (nullptr);
    constexpr int numListeners = 64, numThreads = 6;
    std::vector<std::unique_ptr<CountingListener>> listeners;

    for (int i = 0; i < numListeners; ++i)
        listeners.push_back (std::make_unique<CountingListener> (&d));

    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([&]
        {
            // With 6 threads and 200 rounds each listener gets 1200 triggers, all before the first
            // tick, so exactly one call is due.
            for (int round = 0; round < 200; ++round)
                for (auto& l : listeners)
                    l->triggerAsyncUpdate();
        });

    for (auto& t : threads)
        t.join();

    // Ticks only once all the producers are joined, so that no late trigger can set a listener
    // pending again before the checks.
    d.timerCallback();

    for (auto& l : listeners)
    {
        // Two threads that pass the pending test together queue it once.
        EXPECT_EQ (l->calls.load(), 1);
        EXPECT_FALSE (l->isPending());
    }

    for (auto& l : listeners)
        l->calls = 0;

    // The counters were cleared, so a second entry left in the queue for any listener would show
    // up as a call here.
    d.timerCallback();

    for (auto& l : listeners)
        EXPECT_EQ (l->calls.load(), 0);
}

// A worker withdraws and asks again, over and over, while the message thread
// ticks: whenever its last request meets the one before still waiting, that
// last one is delivered all the same, with the value set before it.
TEST (UpdateDispatcher, ACancelAndATriggerRacingTheTickEndOnTheLastRequest)
{
    // Whether a cancel or trigger meets a tick is a matter of timing, so the race is run many
    // times, each with a fresh dispatcher.
    for (int run = 0; run < 20; ++run)
    {
        UpdateDispatcher d (nullptr);
        CountingListener l (&d);
        std::atomic<int> value { 0 }, seen { 0 };
        std::atomic<bool> done { false };
        // Merged requests may skip numbers, but the last delivery has to read 2000.
        l.onCall = [&] { seen.store (value.load()); };

        std::thread worker ([&]
        {
            for (int i = 1; i <= 2000; ++i)
            {
                // Set before the trigger, so that the call serving this request reads i or a later
                // number.
                value.store (i);
                l.cancelPendingUpdate();
                l.triggerAsyncUpdate();
            }

            done.store (true);
        });

        while (! done.load())
            d.timerCallback();

        worker.join();
        // The loop can end with the last request still waiting, as done may be set just after a
        // tick; this tick serves it.
        d.timerCallback();

        ASSERT_EQ (seen.load(), 2000) << "run " << run << ": the last request was lost";
        EXPECT_FALSE (l.isPending());
    }
}

TEST (UpdateDispatcher, RepeatedTriggersFromARealTimeThreadDoNotAllocate)
{
    UpdateDispatcher d (nullptr);
    CountingListener l (&d);
    std::int64_t allocations = -1;

    std::thread audio ([&]
    {
        // Created and read inside the thread, so that the count covers the triggers and not the
        // work of starting the thread.
        taiv::test::ScopedAllocationCounter counter;
        for (int i = 0; i < 1000; ++i)
            l.triggerAsyncUpdate();
        allocations = (std::int64_t) counter.getNumHeapCalls();
    });

    audio.join();
    EXPECT_EQ (allocations, 0);

    d.timerCallback();
    EXPECT_EQ (l.calls.load(), 1);
}

/** Appends its number to a list the message thread keeps, at each call. */
struct OrderListener : public UpdateDispatcher::Listener
{
    OrderListener (UpdateDispatcher* d, int n, std::vector<int>& l) : Listener (d), number (n), log (l) {}
    void handleAsyncUpdate() override { log.push_back (number); }

    const int number;
    // Held by reference, so the list has to outlive the listener.
    std::vector<int>& log;
};

// A stand-in audio thread asks for more calls than the ring holds while the
// message thread ticks: it never touches the heap, and every listener is
// called once, in the order asked. Twice, so that the second burst meets the
// queue as the first left it.
TEST (UpdateDispatcher, BurstsBeyondTheRingFromTheAudioThreadTakeNoHeapAndArriveInOrder)
{
    for (const int burst : { 192, 1000 })
    {
        UpdateDispatcher d (nullptr);
        std::vector<int> log, expected;
        // Declared after d and log, so the listeners are destroyed before the dispatcher and the
        // list they refer to.
        std::vector<std::unique_ptr<OrderListener>> listeners;

        for (int i = 0; i < burst; ++i)
        {
            listeners.push_back (std::make_unique<OrderListener> (&d, i, log));
            expected.push_back (i);
        }

        for (int round = 0; round < 2; ++round)
        {
            log.clear();
            // Takes the room before the audio thread starts, so that push_back need not allocate
            // during the expected burst of calls.
            log.reserve ((size_t) burst);
            std::atomic<bool> sent { false };
            // Starts at 1 so that the check for 0 fails unless the thread has stored its own
            // count.
            size_t heapCalls = 1;

            std::thread audio ([&]
            {
                taiv::test::ScopedAllocationCounter counter;

                for (auto& l : listeners)
                    l->triggerAsyncUpdate();

                heapCalls = counter.getNumHeapCalls();
                sent.store (true);
            });

            {
                const taiv::test::Watchdog watchdog ("every request of the audio thread's burst to arrive", 120, [&]
                {
                    return std::to_string (log.size()) + " of " + std::to_string (burst) + " arrived, sent: " + (sent.load() ? "yes" : "no");
                });

                // The sent flag alone could end the loop with requests still queued, so the length
                // of the log is tested as well.
                while (! sent.load() || log.size() < (size_t) burst)
                    d.timerCallback();
            }

            audio.join();
            // If a request had been queued twice, this extra tick could add its number to the log
            // again, and the comparison with expected would fail.
            d.timerCallback();

            EXPECT_EQ (heapCalls, 0u) << burst << " requests, round " << round;
            EXPECT_EQ (log, expected) << burst << " requests, round " << round;
        }
    }
}

} // namespace
