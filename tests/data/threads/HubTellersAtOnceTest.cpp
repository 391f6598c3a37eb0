#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/LockHelpers.h"
#include "data/SimpleRingBuffer.h"
#include "tests/core/threads/ThreadTestHelpers.h"
#include "tests/data/objects/DataTestHelpers.h"
#include "tests/support/ThreadsThatMayHang.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// A hub tells its listeners with its lock let go, so two sending threads (two
// synchronous sends, or one and the pooled tick) may be in calls at once, and
// a removal waits for a call that another thread makes. What that costs the
// listeners that leave from inside their calls, the ones that keep state of
// their own, and a remover that holds a lock the call needs.

namespace taiv
{
namespace
{

using EventType = ComplexDataUIUpdaterBase::EventType;

/** Runs its function at each content edit it is told of. */
struct EditListener : public ComplexDataUIUpdaterBase::EventListener
{
    void onComplexDataEvent (EventType t, const juce::var&) override
    {
        if (t == EventType::ContentEdit && onEdit)
            onEdit();
    }

    std::function<void()> onEdit;
};

// A listener that leaves from inside its call (one that wants one event) is
// not waited for on its own thread; while another thread tells it too, that
// other thread's call must not wait for this one's either.
TEST (HubTellersAtOnce, ListenersLeavingFromInsideCallsThatTwoThreadsMakeAtOnceLetBothEnd)
{
    struct State
    {
        ComplexDataUIUpdaterBase hub;
        EditListener a, b;
        test::Meeting meeting;
        std::atomic<bool> aEntered { false };
    };

    struct Case
    {
        const char* what;
        std::function<void (State&)> arrange;
    };

    const Case cases[] = {
        { "one listener that each call removes", [] (State& s)
          {
              s.a.onEdit = [&s]
              {
                  s.meeting.arriveAndWait();
                  s.hub.removeEventListener (&s.a);
              };
              s.hub.addEventListener (&s.a);
          } },
        { "two listeners, each removing the other", [] (State& s)
          {
              // The second thread goes on past the first listener to the second.
              s.a.onEdit = [&s]
              {
                  if (s.aEntered.exchange (true))
                      return;

                  s.meeting.arriveAndWait();
                  s.hub.removeEventListener (&s.b);
              };
              s.b.onEdit = [&s]
              {
                  s.meeting.arriveAndWait();
                  s.hub.removeEventListener (&s.a);
              };
              s.hub.addEventListener (&s.a);
              s.hub.addEventListener (&s.b);
          } },
    };

    for (const auto& c : cases)
    {
        auto s = std::make_shared<State>();
        c.arrange (*s);
        test::ThreadsThatMayHang senders;

        for (int i = 0; i < 2; ++i)
            senders.start ([s, i] { s->hub.sendEvent (EventType::ContentEdit, i, juce::sendNotificationSync, true); });

        EXPECT_TRUE (senders.allReturnWithin (test::ThreadsThatMayHang::patienceMs))
            << c.what << ": each thread's removal from inside its own call waits for the other thread's call, "
                         "which waits in its removal too";
    }
}

// Listeners that leave and join again while one of them is told (editors
// connected anew) are told no more in that delivery; one that stayed listed
// all along is still told.
TEST (HubTellersAtOnce, ListenersRejoiningDuringACallCostTheOneBehindThemNothing)
{
    ComplexDataUIUpdaterBase hub;
    test::EventRecorder a, b, c, d;
    bool rejoined = false;

    c.onEvent = [&] (EventType t, const juce::var&)
    {
        if (t != EventType::ContentEdit || std::exchange (rejoined, true))
            return;

        for (auto* l : { &a, &b, &c })
            hub.removeEventListener (l);

        for (auto* l : { &a, &b, &c })
            hub.addEventListener (l);
    };

    for (auto* l : { &a, &b, &c, &d })
        hub.addEventListener (l);

    hub.sendEvent (EventType::ContentEdit, 7, juce::sendNotificationSync, true);

    EXPECT_TRUE (rejoined);

    for (auto* l : { &a, &b, &c })
        EXPECT_EQ (l->count (EventType::ContentEdit), 1);

    EXPECT_EQ (d.count (EventType::ContentEdit), 1) << "the listener behind those that rejoined was never told";
    EXPECT_EQ (hub.getNumListeners(), 4);
}

// A thread that holds the script lock (a compile dropping the script's old
// data reference) removes a listener whose call, on the sample loading
// thread, runs a script task at once (a data reference's callback): the
// removal waits for that call, so the call never waits long for the lock; its
// task runs once the lock is free.
TEST (HubTellersAtOnce, ARemovalUnderTheScriptLockDoesNotWaitForACallThatNeedsIt)
{
    using LT = LockHelpers::Type;

    struct State
    {
        test::TestController mc;
        ComplexDataUIUpdaterBase hub;
        EditListener l;
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false, inCall = false;
        std::atomic<bool> callRan { false };

        void set (bool& flag)
        {
            {
                const std::lock_guard<std::mutex> sl (mutex);
                flag = true;
            }

            changed.notify_all();
        }

        // Each flag is set by a thread that waits for nothing the waiter holds.
        void waitFor (const bool& flag)
        {
            std::unique_lock<std::mutex> sl (mutex);
            changed.wait (sl, [&] { return flag; });
        }
    };

    auto s = std::make_shared<State>();

    s->l.onEdit = [st = s.get()]
    {
        st->set (st->inCall);
        st->mc.getJavascriptThreadPool().addJob (JavascriptThreadPool::Task::HighPriority, nullptr, [st] (JavascriptProcessor*)
        {
            st->callRan = true;
            return juce::Result::ok();
        });
    };

    s->hub.addEventListener (&s->l);
    test::ThreadsThatMayHang threads;

    threads.start ([s]
    {
        const LockHelpers::ScopedLockByType sl (&s->mc, LT::ScriptLock);
        s->set (s->held);
        s->waitFor (s->inCall);
        s->hub.removeEventListener (&s->l);
    });

    threads.start ([s]
    {
        s->mc.getKillStateHandler().setSampleLoadingThread (juce::Thread::getCurrentThreadId());
        s->waitFor (s->held);
        s->hub.sendEvent (EventType::ContentEdit, 1, juce::sendNotificationSync, true);
    });

    const bool ended = threads.allReturnWithin (test::ThreadsThatMayHang::patienceMs);
    EXPECT_TRUE (ended) << "the removal holds the script lock and waits for the call, which waits for the script lock";

    if (! ended)
        return;

    {
        const test::Watchdog watchdog ("the callback's task to run (else it was lost)", 120);

        while (! s->callRan.load())
            std::this_thread::yield();
    }

    EXPECT_TRUE (s->callRan.load()) << "the callback's task was lost";
}

// A ring buffer is the first listener of its own hub and keeps its display
// copy in its event handler without a lock of its own: the tick's delivery of
// a write (which copies into it) and a resize elsewhere (whose synchronous
// send shapes and clears it) must take turns there.
TEST (HubTellersAtOnce, ARingBufferHearsTheTickAndAResizeElsewhereOneAtATime)
{
    test::ManualUpdater updater;
    SimpleRingBuffer::Ptr rb (new SimpleRingBuffer());
    rb->setGlobalUIUpdater (&updater);
    rb->resizeBuffer (1, 1024, true);
    rb->materialise();
    std::atomic<bool> stop { false };
    std::atomic<int> numResizes { 0 }, numWrites { 0 };

    std::thread writer ([&]
    {
        std::array<float, 64> block;
        block.fill (0.5f);
        const float* p[] = { block.data() };

        while (! stop.load())
        {
            rb->write (p, 1, (int) block.size());
            numWrites.fetch_add (1);
        }
    });

    std::thread resizer ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
        {
            rb->resizeBuffer (1, i % 2 == 0 ? 2048 : 1024, true);
            numResizes.fetch_add (1);
        }
    });

    // Rounds enough that a tick's copy and a resize meet now and then.
    constexpr int numRounds = 20000;

    {
        const test::Watchdog watchdog ("the ticks beside the writes and resizes", 120, [&]
        {
            return std::to_string (numWrites.load()) + " writes, " + std::to_string (numResizes.load()) + " resizes";
        });

        for (int ticks = 0; ticks < numRounds || numWrites.load() < numRounds || numResizes.load() < numRounds; ++ticks)
            updater.tick();
    }

    stop = true;
    writer.join();
    resizer.join();

    EXPECT_GE (numResizes.load(), numRounds);
    EXPECT_GE (numWrites.load(), numRounds);
    EXPECT_EQ (rb->getReadBuffer().getNumSamples(), rb->getBufferLength());
}

} // namespace
} // namespace taiv
