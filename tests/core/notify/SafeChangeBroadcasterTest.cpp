/*
 * Checks the three ways a broadcaster tells its listeners: at once on the message thread, later
 * through the message loop, or on the next tick of a PooledUIUpdater. Posts waiting on one route
 * merge into one pass, while the loop and the tick each make their own. Tests drive the tick with
 * timerCallback and the loop with pumpMessages. Several of them add, remove or destroy listeners
 * before or during a pass, some from another thread, and check who is still called and whether a
 * removal waits for a running call.
 */
#include "core/notify/SafeChangeBroadcaster.h"
#include "tests/support/CallsOnOtherThreads.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace taiv;

namespace
{
struct ChangeCountingListener : public SafeChangeListener
{
    void changeListenerCallback (SafeChangeBroadcaster* b) override
    {
        ++calls;
        lastSource = b;
        if (onCall)
            onCall();
    }

    int calls = 0;
    SafeChangeBroadcaster* lastSource = nullptr;
    // Runs inside the callback, on the thread that delivers, so a test can act while this listener
    // is still being told.
    std::function<void()> onCall;
};

TEST (SafeChangeBroadcaster, PooledPostsFromTheAudioThreadGiveOneDeliveryPerTick)
{
    PooledUIUpdater updater;
    SafeChangeBroadcaster b ("b");
    b.setHandler (&updater);
    ChangeCountingListener l1, l2;
    b.addChangeListener (&l1);
    b.addChangeListener (&l2);

    std::int64_t allocations = -1;
    std::thread audio ([&]
    {
        taiv::test::ScopedAllocationCounter counter;
        for (int i = 0; i < 100; ++i)
            b.sendPooledChangeMessage();
        allocations = (std::int64_t) counter.getNumAllocations();
    });
    audio.join();

    EXPECT_EQ (allocations, 0);
    // The 100 posts have only left a request; the listeners are told by the tick, on the thread
    // that runs it.
    EXPECT_EQ (l1.calls, 0);

    updater.timerCallback();
    EXPECT_EQ (l1.calls, 1);
    EXPECT_EQ (l2.calls, 1);
    EXPECT_EQ (l1.lastSource, &b);
    EXPECT_FALSE (b.isPending());

    // A tick without a new post must add no call, which shows that the first one used up the
    // request.
    updater.timerCallback();
    EXPECT_EQ (l1.calls, 1);
}

TEST (SafeChangeBroadcaster, PooledPostWithoutUpdaterDoesNothing)
{
    SafeChangeBroadcaster b;
    ChangeCountingListener l;
    b.addChangeListener (&l);

    b.sendPooledChangeMessage();
    // Nothing may be left waiting here, as there is no updater whose tick could serve it.
    EXPECT_FALSE (b.isPending());
}

// With the updater's ring full, a post still waits for the tick (in the
// broadcaster's own entry) and is delivered once; then the broadcaster posts
// again as usual.
TEST (SafeChangeBroadcaster, APooledPostBeyondTheRingIsDeliveredAndTheNextOneToo)
{
    // Declared first so that it is destroyed last, after the broadcasters that were given a
    // pointer to it.
    PooledUIUpdater updater;
    std::vector<std::unique_ptr<SafeChangeBroadcaster>> fillers;

    // Takes a separate broadcaster for each place in the ring, since repeated posts from a single
    // one would merge into one request.
    for (int i = 0; i < PooledUIUpdater::queueCapacity; ++i)
    {
        fillers.push_back (std::make_unique<SafeChangeBroadcaster>());
        fillers.back()->setHandler (&updater);
        ASSERT_TRUE (fillers.back()->sendPooledChangeMessage());
    }

    SafeChangeBroadcaster b;
    b.setHandler (&updater);
    ChangeCountingListener l;
    b.addChangeListener (&l);

    EXPECT_TRUE (b.sendPooledChangeMessage());
    EXPECT_TRUE (b.isPending());

    updater.timerCallback();
    EXPECT_EQ (l.calls, 1);
    EXPECT_FALSE (b.isPending());

    EXPECT_TRUE (b.sendPooledChangeMessage());
    updater.timerCallback();
    EXPECT_EQ (l.calls, 2);
}

TEST (SafeChangeBroadcaster, SynchronousSendOnTheMessageThreadCallsAtOnce)
{
    SafeChangeBroadcaster b;
    ChangeCountingListener l;
    b.addChangeListener (&l);
    b.sendSynchronousChangeMessage();
    EXPECT_EQ (l.calls, 1);
}

// A listener may run a script's callback at once, which takes locks that a
// thread holds while it joins or leaves: listeners are told with the lock let go.
TEST (SafeChangeBroadcaster, AnotherThreadJoinsAndLeavesWhileAListenerIsTold)
{
    SafeChangeBroadcaster b;
    ChangeCountingListener told, other;
    taiv::test::CallsOnOtherThreads others;
    bool joinedInTime = true;
    // Stays -1 if the other thread never gets as far as counting; 2 means that it saw told and
    // other on the list together.
    int numSeen = -1;

    told.onCall = [&]
    {
        // The callback does not return before this wait ends, so a lock held around the callback
        // would keep the other thread from finishing in time.
        joinedInTime = others.finishesWithin ([&]
        {
            b.addChangeListener (&other);
            numSeen = b.getNumChangeListeners();
            b.removeChangeListener (&other);
        });
    };

    b.addChangeListener (&told);
    b.sendSynchronousChangeMessage();

    EXPECT_EQ (told.calls, 1);
    EXPECT_TRUE (joinedInTime) << "another thread's add and remove waited for a listener's call, made under the listener lock";
    EXPECT_EQ (numSeen, 2);
    // It joined and left during told's call, so the pass under way must not reach it.
    EXPECT_EQ (other.calls, 0);
}

TEST (SafeChangeBroadcaster, AListenerRemovedOnAnotherThreadWhileToldIsWaitedFor)
{
    SafeChangeBroadcaster b;
    ChangeCountingListener told, next;
    taiv::test::CallsOnOtherThreads others;
    bool removalWaited = false;

    told.onCall = [&]
    {
        others.start ([&]
        {
            // This one has to go first: removing told blocks until its call ends, so in the other
            // order next would stay listed and the loop below would never see an empty list.
            b.removeChangeListener (&next);
            b.removeChangeListener (&told);
        });

        {
            // The removals take the listeners off the list before one waits for this call.
            const taiv::test::Watchdog watchdog ("the removal's start on the other thread", 120);

            // An empty list proves that both removals have begun, so the check after it measures
            // the wait itself and not a slow start of the thread.
            while (b.getNumChangeListeners() > 0)
                std::this_thread::yield();
        }

        // A false result from waitForLast is the one wanted here: the removal is still blocked,
        // because told's call has not returned yet.
        removalWaited = ! others.waitForLast (200);
    };

    b.addChangeListener (&told);
    b.addChangeListener (&next);
    b.sendSynchronousChangeMessage();
    // The removal can finish now that the pass is over. Waiting for it also keeps b and the
    // listeners alive until the other thread is done with them.
    ASSERT_TRUE (others.waitForLast());

    EXPECT_TRUE (removalWaited) << "the removal returned while the listener was still being told";
    EXPECT_EQ (next.calls, 0) << "a listener removed before its turn was told";
}

// The same listener reached through the pooled tick: its removal on another
// thread while the tick tells it must wait for that call as well.
TEST (SafeChangeBroadcaster, AListenerRemovedOnAnotherThreadWhileThePooledTickTellsItIsWaitedFor)
{
    PooledUIUpdater updater;
    SafeChangeBroadcaster b;
    b.setHandler (&updater);
    ChangeCountingListener told;
    taiv::test::CallsOnOtherThreads others;
    bool removalWaited = false;

    told.onCall = [&]
    {
        others.start ([&] { b.removeChangeListener (&told); });

        {
            // The removal takes the listener off the list before it waits for this call.
            const taiv::test::Watchdog watchdog ("the removal's start on the other thread", 120);

            while (b.getNumChangeListeners() > 0)
                std::this_thread::yield();
        }

        removalWaited = ! others.waitForLast (200);
    };

    b.addChangeListener (&told);
    b.sendPooledChangeMessage();
    // The tick tells the listener on this thread, so the whole hook, with its wait for the
    // removal, runs inside this call.
    updater.timerCallback();
    ASSERT_TRUE (others.waitForLast());

    EXPECT_EQ (told.calls, 1);
    EXPECT_TRUE (removalWaited) << "the removal returned while the tick was still telling the listener";
}

TEST (SafeChangeBroadcaster, SynchronousSendsOnAWorkerBecomeOnePassOnTheMessageThread)
{
    SafeChangeBroadcaster b;
    ChangeCountingListener l;
    b.addChangeListener (&l);

    std::thread worker ([&]
    {
        for (int i = 0; i < 3; ++i)
            b.sendSynchronousChangeMessage();
    });
    worker.join();

    // Still 0 after the join: away from the message thread, the synchronous send leaves a request
    // for the loop instead of calling the listeners itself.
    EXPECT_EQ (l.calls, 0);
    taiv::test::pumpMessages();
    EXPECT_EQ (l.calls, 1);
}

TEST (SafeChangeBroadcaster, AsyncChangeMessagesCoalesce)
{
    SafeChangeBroadcaster b;
    ChangeCountingListener l;
    b.addChangeListener (&l);
    b.sendChangeMessage();
    b.sendChangeMessage();
    EXPECT_EQ (l.calls, 0);
    taiv::test::pumpMessages();
    EXPECT_EQ (l.calls, 1);
}

TEST (SafeChangeBroadcaster, ListenerDeletedBeforeDeliveryIsSkippedAndDropped)
{
    PooledUIUpdater updater;
    SafeChangeBroadcaster b;
    b.setHandler (&updater);
    ChangeCountingListener kept;
    auto gone = std::make_unique<ChangeCountingListener>();
    b.addChangeListener (gone.get());
    b.addChangeListener (&kept);

    // The two routes do not merge with each other: kept is told once by the tick and once by the
    // loop, which makes the 2 expected below.
    b.sendChangeMessage();
    b.sendPooledChangeMessage();
    gone.reset();

    updater.timerCallback();
    taiv::test::pumpMessages();

    EXPECT_EQ (kept.calls, 2);
    // The destroyed listener's entry has left the list without a call to removeChangeListener.
    EXPECT_EQ (b.getNumChangeListeners(), 1);
}

TEST (SafeChangeBroadcaster, AddingTwiceKeepsOneEntryAndRemovingLeavesBothLists)
{
    PooledUIUpdater updater;
    SafeChangeBroadcaster b;
    b.setHandler (&updater);
    ChangeCountingListener l;

    b.addChangeListener (&l);
    b.addChangeListener (&l);
    EXPECT_EQ (b.getNumChangeListeners(), 1);

    b.sendSynchronousChangeMessage();
    EXPECT_EQ (l.calls, 1);

    b.removeChangeListener (&l);
    // Both routes are tried after the removal, since a listener left behind on either one would
    // raise the count to 2.
    b.sendSynchronousChangeMessage();
    b.sendPooledChangeMessage();
    updater.timerCallback();

    EXPECT_EQ (l.calls, 1);
    EXPECT_EQ (b.getNumChangeListeners(), 0);
}

TEST (SafeChangeBroadcaster, ListenerRemovingItselfDoesNotHideTheNextOne)
{
    SafeChangeBroadcaster b;
    ChangeCountingListener first, second, third;
    // Taking out the first entry moves up those behind it; a pass that walked the live list by
    // index would then step over second.
    first.onCall = [&] { b.removeChangeListener (&first); };

    b.addChangeListener (&first);
    b.addChangeListener (&second);
    b.addChangeListener (&third);

    b.sendSynchronousChangeMessage();
    EXPECT_EQ (first.calls, 1);
    EXPECT_EQ (second.calls, 1);
    EXPECT_EQ (third.calls, 1);
}

TEST (SafeChangeBroadcaster, DestroyedBroadcasterIsSkippedByThePooledTick)
{
    PooledUIUpdater updater;
    ChangeCountingListener l;

    {
        SafeChangeBroadcaster b;
        b.setHandler (&updater);
        b.addChangeListener (&l);
        // The broadcaster dies at the end of this block with its post still waiting, so the tick
        // below meets a request whose sender is gone.
        b.sendPooledChangeMessage();
    }

    updater.timerCallback();
    EXPECT_EQ (l.calls, 0);
}

} // namespace
