// The sample manager tells its preload listeners (a script's preload
// callback) with the list's lock let go: a listener may wait for a thread
// that joins or leaves meanwhile, and a removal on another thread still
// waits for the call in flight.
#include "controller/SampleManager.h"
#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/CallsOnOtherThreads.h"

#include <gtest/gtest.h>

namespace taiv
{
namespace
{
// Hands control back to the test in the middle of a notification: onCall runs inside
// preloadStateChanged, on the thread that tells the listeners. An empty onCall is skipped, so such
// a listener only counts.
struct CallingPreloadListener : public MainController::SampleManager::PreloadListener
{
    void preloadStateChanged (bool) override
    {
        ++calls;

        if (onCall)
            onCall();
    }

    int calls = 0;
    std::function<void()> onCall;
};

void tellPreloadListeners (MainController::SampleManager& manager)
{
    // The update is triggered and the timer callback then run by hand, so the listeners are told
    // on the test's own thread before this returns.
    manager.getPreloadListenerUpdater().triggerUpdate();
    manager.getPreloadListenerUpdater().timerCallback();
}
} // namespace

TEST (PreloadListenerThreads, AnotherThreadJoinsAndLeavesWhileAListenerIsTold)
{
    MainController mc;
    auto& manager = mc.getSampleManager();
    CallingPreloadListener told, other;
    test::CallsOnOtherThreads others;
    bool joinedInTime = true;

    told.onCall = [&]
    {
        // Were the list's lock held during the call, the other thread would wait for this callback
        // while the callback waits for it. The time limit turns that deadlock into a false result.
        joinedInTime = others.finishesWithin ([&]
        {
            manager.registerPreloadListener (&other);
            manager.unregisterPreloadListener (&other);
        });
    };

    manager.registerPreloadListener (&told);
    tellPreloadListeners (manager);

    EXPECT_EQ (told.calls, 1);
    EXPECT_TRUE (joinedInTime) << "another thread's add and remove waited for a listener's call, made under the listener lock";
    EXPECT_EQ (other.calls, 0);
    manager.unregisterPreloadListener (&told);
}

TEST (PreloadListenerThreads, AListenerRemovedOnAnotherThreadWhileToldIsWaitedFor)
{
    MainController mc;
    auto& manager = mc.getSampleManager();
    CallingPreloadListener told, next;
    test::CallsOnOtherThreads others;
    bool removalWaited = false;

    told.onCall = [&]
    {
        // Started without waiting for the end: removing told waits for this very call, so an
        // unlimited wait in here would never return.
        others.start ([&]
        {
            // next goes first, because the removal after it blocks; its turn has not come yet, so
            // it must not be told.
            manager.unregisterPreloadListener (&next);
            manager.unregisterPreloadListener (&told);
        });
        removalWaited = ! others.waitForLast (200);
    };

    manager.registerPreloadListener (&told);
    manager.registerPreloadListener (&next);
    tellPreloadListeners (manager);
    // With the callback over, the blocked removal can finish. Both listeners are locals and must
    // be out of the list before the test leaves.
    ASSERT_TRUE (others.waitForLast());

    EXPECT_TRUE (removalWaited) << "the removal returned while the listener was still being told";
    EXPECT_EQ (next.calls, 0) << "a listener removed before its turn was told";
}
} // namespace taiv
