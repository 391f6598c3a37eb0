/*
 * Checks that any number of triggers collapse into one handleAsyncUpdate call, made when the
 * updater's timer ticks. Counting calls timerCallback by hand, so a test decides exactly when a
 * tick falls and need not wait for the interval. A trigger leaves a request pending, the next tick
 * serves it, and a later tick without a new request must call nothing.
 */
#include "core/notify/LockfreeAsyncUpdater.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace
{
struct Counting : public taiv::LockfreeAsyncUpdater
{
    void handleAsyncUpdate() override
    {
        ++calls;
        if (onCall)
            onCall();
    }

    void tick() { getTimer().timerCallback(); }

    int calls = 0;
    std::function<void()> onCall;
};

TEST (LockfreeAsyncUpdater, TenThousandTriggersFromAnotherThreadGiveOneCall)
{
    Counting u;
    // Starts at -1 so that the check for 0 passes only if the thread has stored its count.
    std::int64_t allocations = -1;

    std::thread audio ([&]
    {
        taiv::test::ScopedAllocationCounter counter;
        for (int i = 0; i < 10000; ++i)
            u.triggerAsyncUpdate();
        allocations = (std::int64_t) counter.getNumAllocations();
    });

    audio.join();
    EXPECT_EQ (allocations, 0);

    u.tick();
    u.tick();
    EXPECT_EQ (u.calls, 1);
}

TEST (LockfreeAsyncUpdater, TriggerInsideTheCallGivesOneMoreCallLater)
{
    Counting u;
    int depth = 0, maxDepth = 0;
    u.onCall = [&]
    {
        // Counts the calls now on the stack; a trigger that called back at once would nest and
        // raise maxDepth to 2.
        maxDepth = std::max (maxDepth, ++depth);
        if (u.calls == 1)
            u.triggerAsyncUpdate();
        --depth;
    };

    u.triggerAsyncUpdate();
    u.tick();
    EXPECT_EQ (u.calls, 1);
    EXPECT_TRUE (u.isUpdatePending());

    u.tick();
    u.tick();
    EXPECT_EQ (u.calls, 2);
    EXPECT_EQ (maxDepth, 1);
}

TEST (LockfreeAsyncUpdater, QuietTicksCallNothing)
{
    Counting u;
    u.tick();
    EXPECT_EQ (u.calls, 0);
}

TEST (LockfreeAsyncUpdater, SuspendedTimerHoldsTheRequestUntilResumed)
{
    Counting u;
    EXPECT_TRUE (u.getTimer().isTimerRunning());

    u.getTimer().suspendTimer (true);
    EXPECT_FALSE (u.getTimer().isTimerRunning());
    u.triggerAsyncUpdate();
    taiv::test::pumpMessages();
    EXPECT_EQ (u.calls, 0);

    u.getTimer().suspendTimer (false);
    EXPECT_TRUE (u.getTimer().isTimerRunning());
    EXPECT_EQ (u.getTimer().getTimerInterval(), taiv::LockfreeAsyncUpdater::intervalMs);

    u.tick();
    u.tick();
    EXPECT_EQ (u.calls, 1);
}

TEST (LockfreeAsyncUpdater, DestroyedWithARequestPendingStopsItsTimer)
{
    int calls = 0;

    {
        Counting u;
        // Writes to a local that outlives u, so the count can still be read once the updater is
        // gone.
        u.onCall = [&] { ++calls; };
        u.triggerAsyncUpdate();
    }

    juce::Timer::callPendingTimersSynchronously();
    EXPECT_EQ (calls, 0);
}

} // namespace
