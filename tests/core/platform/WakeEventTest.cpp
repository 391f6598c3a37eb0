/*
 * Checks that a signal sent before the wait is kept for it and used up by it, and that a wait ends
 * when another thread signals.
 */
#include "core/platform/WakeEvent.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace taiv::platform;

TEST (WakeEvent, ASignalIsKeptUntilTheWaitAndConsumedByIt)
{
    WakeEvent e;
    EXPECT_FALSE (e.wait (1)) << "nothing signalled: a time-out";

    {
        taiv::test::ScopedAllocationCounter counter;
        e.signal();
        e.signal();
        EXPECT_EQ (counter.getNumHeapCalls(), 0u);
    }

    EXPECT_TRUE (e.wait (1000));
    EXPECT_FALSE (e.wait (1)) << "two signals before a wait wake it once";
}

TEST (WakeEvent, WakesAWaitingThread)
{
    WakeEvent e;
    std::atomic<bool> woken { false };

    std::thread worker ([&]
    {
        // Long enough that a lost signal would fail the test.
        woken = e.wait (30000);
    });

    // May run before or after the worker enters its wait; either order must end in true.
    e.signal();
    worker.join();
    EXPECT_TRUE (woken.load());
}
