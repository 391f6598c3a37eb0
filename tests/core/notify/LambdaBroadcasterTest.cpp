#include "core/notify/LambdaBroadcaster.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

using taiv::LambdaBroadcaster;

namespace
{
struct Owner
{
    std::vector<int> received;
    JUCE_DECLARE_WEAK_REFERENCEABLE (Owner)
};

void record (Owner& o, int v) { o.received.push_back (v); }

TEST (LambdaBroadcaster, AsyncSendsBeforeDeliveryGiveOneCallWithTheLatestValue)
{
    LambdaBroadcaster<int> b;
    Owner o1, o2;
    b.addListener (o1, record, false);
    b.addListener (o2, record, false);

    for (int v : { 1, 2, 3 })
        b.sendMessage (juce::sendNotificationAsync, v);

    EXPECT_TRUE (o1.received.empty());
    taiv::test::pumpMessages();

    EXPECT_EQ (o1.received, std::vector<int> { 3 });
    EXPECT_EQ (o2.received, std::vector<int> { 3 });
}

TEST (LambdaBroadcaster, NotificationTypesDeliverAsTheySay)
{
    struct Case { juce::NotificationType n; std::vector<int> atOnce, afterPump; };

    for (auto c : { Case { juce::dontSendNotification, {}, {} },
                    Case { juce::sendNotification, { 7 }, { 7 } },
                    Case { juce::sendNotificationSync, { 7 }, { 7 } },
                    Case { juce::sendNotificationAsync, {}, { 7 } } })
    {
        LambdaBroadcaster<int> b;
        Owner o;
        b.addListener (o, record, false);
        b.sendMessage (c.n, 7);
        EXPECT_EQ (o.received, c.atOnce) << (int) c.n;
        taiv::test::pumpMessages();
        EXPECT_EQ (o.received, c.afterPump) << (int) c.n;
        EXPECT_EQ (std::get<0> (b.getLastValue()), 7);
    }
}

TEST (LambdaBroadcaster, StoredValueReachesALateListenerThatAsksForIt)
{
    LambdaBroadcaster<juce::String, int> b;
    b.sendMessage (juce::dontSendNotification, "x", 4);

    struct StringOwner
    {
        juce::StringArray got;
        JUCE_DECLARE_WEAK_REFERENCEABLE (StringOwner)
    } late, quiet;

    auto fn = [] (StringOwner& o, juce::String s, int i) { o.got.add (s + juce::String (i)); };
    b.addListener (late, fn, true);
    b.addListener (quiet, fn, false);

    EXPECT_EQ (late.got.joinIntoString (","), "x4");
    EXPECT_TRUE (quiet.got.isEmpty());
}

TEST (LambdaBroadcaster, ListenerWhoseOwnerIsGoneIsNotCalledAndDropped)
{
    LambdaBroadcaster<int> b;
    Owner kept;
    int deadCalls = 0;

    {
        Owner gone;
        b.addListener (gone, [&] (Owner&, int) { ++deadCalls; }, false);
        b.addListener (kept, record, false);
        EXPECT_EQ (b.getNumListeners(), 2);
    }

    b.sendMessage (juce::sendNotificationSync, 5);
    EXPECT_EQ (deadCalls, 0);
    EXPECT_EQ (kept.received, std::vector<int> { 5 });
    EXPECT_EQ (b.getNumListeners(), 1);
}

TEST (LambdaBroadcaster, ListenerDeletedBeforeAnAsyncDeliveryIsSkipped)
{
    LambdaBroadcaster<int> b;
    int calls = 0;
    auto o = std::make_unique<Owner>();
    b.addListener (*o, [&] (Owner&, int) { ++calls; }, false);
    b.sendMessage (juce::sendNotificationAsync, 1);
    o.reset();

    taiv::test::pumpMessages();
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (b.getNumListeners(), 0);
}

TEST (LambdaBroadcaster, RemoveListenerRemovesEveryFunctionOfThatOwner)
{
    LambdaBroadcaster<int> b;
    Owner a, other;
    b.addListener (a, record, false);
    b.addListener (a, [] (Owner& o, int v) { o.received.push_back (-v); }, false);
    b.addListener (other, record, false);

    b.removeListener (a);
    b.sendMessage (juce::sendNotificationSync, 2);

    EXPECT_TRUE (a.received.empty());
    EXPECT_EQ (other.received, std::vector<int> { 2 });
}

TEST (LambdaBroadcaster, DestroyedWithAnAsyncDeliveryPendingCallsNobody)
{
    Owner o;

    {
        LambdaBroadcaster<int> b;
        b.addListener (o, record, false);
        b.sendMessage (juce::sendNotificationAsync, 1);
    }

    taiv::test::pumpMessages();
    EXPECT_TRUE (o.received.empty());
}

/** Runs a function when destroyed; lets a test act while the broadcaster
    deletes an entry under its write lock. */
struct OnDestroy
{
    std::shared_ptr<std::function<void()>> f;
    ~OnDestroy() { if (f && *f) (*f)(); }
};

TEST (LambdaBroadcaster, SendFromAWorkerDuringAListChangeIsHandedToTheMessageThread)
{
    LambdaBroadcaster<int> b;
    Owner listening, leaving;
    b.addListener (listening, record, false);

    auto action = std::make_shared<std::function<void()>>();
    OnDestroy guard { action };
    b.addListener (leaving, [guard] (Owner&, int) {}, false);
    guard.f.reset();

    *action = [&]
    {
        std::thread worker ([&] { b.sendMessage (juce::sendNotificationSync, 9); });
        worker.join(); // never waits on the list change: it defers instead
    };

    b.removeListener (leaving); // the worker sends while the write lock is held
    *action = nullptr;

    EXPECT_TRUE (listening.received.empty());
    taiv::test::pumpMessages();
    EXPECT_EQ (listening.received, std::vector<int> { 9 });
}

TEST (LambdaBroadcaster, ConcurrentSendersNeverShowAHalfWrittenValue)
{
    LambdaBroadcaster<juce::String, int> b;

    struct Checker
    {
        std::atomic<int> calls { 0 }, torn { 0 };
        JUCE_DECLARE_WEAK_REFERENCEABLE (Checker)
    } checker;

    b.addListener (checker, [] (Checker& c, juce::String s, int i)
    {
        ++c.calls;
        if (s != juce::String (i))
            ++c.torn;
    }, false);

    std::vector<std::thread> senders;

    for (int t = 0; t < 4; ++t)
        senders.emplace_back ([&, t]
        {
            for (int i = 0; i < 2000; ++i)
            {
                const int v = t * 100000 + i;
                b.sendMessage (juce::sendNotificationSync, juce::String (v), v);
            }
        });

    for (auto& s : senders)
        s.join();

    // A send that meets another one taking its read is handed to the message thread.
    taiv::test::pumpMessages();
    EXPECT_GT (checker.calls.load(), 0);
    EXPECT_LE (checker.calls.load(), 8001);
    EXPECT_EQ (checker.torn.load(), 0);
}


TEST (LambdaBroadcaster, SendsOnAWorkerWhileListenersComeAndGoOnTheMessageThread)
{
    LambdaBroadcaster<int> b;
    Owner steady;
    std::atomic<int> steadyCalls { 0 };
    b.addListener (steady, [&] (Owner&, int) { ++steadyCalls; }, false);

    std::thread worker ([&]
    {
        for (int i = 0; i < 3000; ++i)
            b.sendMessage (juce::sendNotificationSync, 1);
    });

    for (int i = 0; i < 300; ++i)
    {
        Owner kept;
        b.addListener (kept, [] (Owner&, int) {}, false);
        b.addListener (kept, [] (Owner&, int) {}, false);
        b.removeListener (kept);
    }

    worker.join();
    taiv::test::pumpMessages();

    EXPECT_EQ (b.getNumListeners(), 1);
    EXPECT_GT (steadyCalls.load(), 0);
}

} // namespace

namespace
{
TEST (LambdaBroadcaster, LockFreeSendsRaiseAFlagAndATickDeliversTheLatestOnce)
{
    taiv::PooledUIUpdater pooled;
    // Only the ticks below deliver: the updater's own 30 ms timer may come due
    // in pumpMessages on a busy machine, or at once when JUCE's timer thread
    // has slept since an earlier test's timers stopped.
    pooled.stopTimer();
    LambdaBroadcaster<int> b;
    b.enableLockFreeUpdate (&pooled);
    ASSERT_NE (b.getLockFreeUpdater(), nullptr);
    EXPECT_FALSE (b.getLockFreeUpdater()->isRunning()) << "no listener yet";

    Owner o;
    b.addListener (o, record, false);
    EXPECT_TRUE (b.getLockFreeUpdater()->isRunning());

    size_t heapCalls = 1;
    std::thread sender ([&]
    {
        taiv::test::ScopedAllocationCounter counter;

        for (int v : { 1, 2, 3 })
            b.sendMessage (juce::sendNotificationAsync, v);

        heapCalls = counter.getNumHeapCalls();
    });
    sender.join();

    EXPECT_EQ (heapCalls, 0u);
    EXPECT_TRUE (o.received.empty());
    taiv::test::pumpMessages();
    EXPECT_TRUE (o.received.empty()) << "no message is posted in this mode";

    pooled.timerCallback();
    EXPECT_EQ (o.received, std::vector<int> { 3 });

    pooled.timerCallback();
    EXPECT_EQ (o.received, std::vector<int> { 3 }) << "nothing new, nothing told";

    b.sendMessage (juce::sendNotificationAsync, 4);
    pooled.timerCallback();
    EXPECT_EQ (o.received, (std::vector<int> { 3, 4 }));

    // A second updater replaces the first.
    b.enableLockFreeUpdate (&pooled);
    b.sendMessage (juce::sendNotificationAsync, 5);
    pooled.timerCallback();
    EXPECT_EQ (o.received.back(), 5);
}

// With a value queue every value reaches the listeners, in the order sent, by
// whichever road the delivery takes; a full queue still ends on the latest.
// Only the pooled road keeps the sender off the heap: the message road posts
// through juce's asynchronous updater, which locks the message queue and may
// allocate, so it is not for the audio thread.
TEST (LambdaBroadcaster, AValueQueueDeliversEveryValueInOrder)
{
    struct Case
    {
        const char* name;
        int capacity;
        bool lockFree;
        std::vector<int> sent;
        std::vector<int> received;
    };

    const Case cases[] = {
        { "message thread", 8, false, { 1, 2, 3 }, { 1, 2, 3 } },
        { "pooled tick", 8, true, { 1, 2, 3 }, { 1, 2, 3 } },
        { "repeats are kept", 8, true, { 2, 2 }, { 2, 2 } },
        { "full queue, message thread", 2, false, { 1, 2, 3, 4 }, { 1, 2, 4 } },
        { "full queue, pooled tick", 2, true, { 1, 2, 3, 4 }, { 1, 2, 4 } },
    };

    for (const auto& c : cases)
    {
        taiv::PooledUIUpdater pooled;
        pooled.stopTimer();
        LambdaBroadcaster<int> b;
        b.enableValueQueue (c.capacity);

        if (c.lockFree)
            b.enableLockFreeUpdate (&pooled);

        Owner o;
        b.addListener (o, record, false);

        size_t heapCalls = 1;
        std::thread sender ([&]
        {
            taiv::test::ScopedAllocationCounter counter;

            for (int v : c.sent)
                b.sendMessage (juce::sendNotificationAsync, v);

            heapCalls = counter.getNumHeapCalls();
        });
        sender.join();

        if (c.lockFree)
        {
            EXPECT_EQ (heapCalls, 0u) << c.name;
        }

        EXPECT_TRUE (o.received.empty()) << c.name;

        if (c.lockFree)
            pooled.timerCallback();
        else
            taiv::test::pumpMessages();

        EXPECT_EQ (o.received, c.received) << c.name;

        // A synchronous send is queued behind what waits and delivered with it.
        o.received.clear();
        b.sendMessage (juce::sendNotificationSync, 9);
        EXPECT_EQ (o.received, std::vector<int> { 9 }) << c.name;
        taiv::test::pumpMessages();
        pooled.timerCallback();
        EXPECT_EQ (o.received, std::vector<int> { 9 }) << c.name << ": nothing left to deliver";
    }
}
} // namespace

#include <csignal>
#include <pthread.h>

namespace
{
// A thread stopped by a signal where it happens to be: inside a read of the
// broadcaster's value as often as anywhere else, as a preempted message
// thread would be.
std::atomic<bool> readerFrozen { false }, readerThawed { false };

void freezeUntilThawed (int)
{
    readerFrozen.store (true);

    while (! readerThawed.load())
    {
    }

    readerFrozen.store (false);
}

// Every kind of value the audio thread sends through the lock-free road: a
// MIDI-learned custom automation slot's (int, float), a component's repaint
// (bool), a viewport's position (double, double). A send hands its value over
// while the thread that reads values (the interface tick) is stopped at any
// point of its read: it never waits for that thread to go on. Returns the
// sends that ended while the reader stayed stopped, of numStops; a send that
// waits for the reader never ends, and the watchdog names it.
constexpr int numStops = 300;

template <typename... Args>
int sendsEndedWhileTheReaderWasStopped (Args... valueToSend)
{
    taiv::PooledUIUpdater pooled;
    pooled.stopTimer();
    LambdaBroadcaster<Args...> b;
    b.enableLockFreeUpdate (&pooled);

    // Both threads are under way before the first stop: a thread stopped while
    // it starts can hold the allocator's lock that the next thread's start
    // takes, and only a stop inside the read is what this measures.
    std::atomic<bool> reading { true }, readerStarted { false };
    std::thread reader ([&]
    {
        while (reading.load())
        {
            b.getLastValue();
            readerStarted.store (true);
        }
    });

    juce::WaitableEvent go, sent;
    std::atomic<bool> sending { true };
    std::thread audio ([&]
    {
        for (;;)
        {
            go.wait();

            if (! sending.load())
                return;

            b.sendMessage (juce::sendNotificationAsync, valueToSend...);
            sent.signal();
        }
    });

    while (! readerStarted.load())
        std::this_thread::yield();

    struct sigaction freeze {}, previous {};
    freeze.sa_handler = freezeUntilThawed;
    sigemptyset (&freeze.sa_mask);
    ::sigaction (SIGUSR1, &freeze, &previous);

    // One watchdog for every stop, made before the first: a thread started
    // while the reader stands could need a lock it holds.
    std::atomic<int> ended { 0 };
    const taiv::test::Watchdog watchdog ("a send while the reader is stopped in its read", 300, [&ended]
    {
        return std::to_string (ended.load()) + " of " + std::to_string (numStops) + " sends ended";
    });

    for (int attempt = 0; attempt < numStops; ++attempt)
    {
        readerThawed.store (false);
        pthread_kill (reader.native_handle(), SIGUSR1);

        while (! readerFrozen.load())
            std::this_thread::yield();

        go.signal();
        sent.wait();

        // Only the thaw lets the reader go on: the send ended while it stood.
        ++ended;
        readerThawed.store (true);

        // Out of the handler before the next signal, which it would hold back.
        while (readerFrozen.load())
            std::this_thread::yield();
    }

    sending.store (false);
    go.signal();
    audio.join();
    reading.store (false);
    readerThawed.store (true);
    reader.join();
    ::sigaction (SIGUSR1, &previous, nullptr);
    return ended.load();
}

TEST (LambdaBroadcaster, ALockFreeSendNeverWaitsForAThreadStoppedInTheMiddleOfReadingTheValue)
{
#if defined (__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer holds a signal until the thread calls into it";
#else
    EXPECT_EQ (sendsEndedWhileTheReaderWasStopped (3, 0.5f), numStops) << "int, float";
    EXPECT_EQ (sendsEndedWhileTheReaderWasStopped (true), numStops) << "bool";
    EXPECT_EQ (sendsEndedWhileTheReaderWasStopped (12.0, 340.0), numStops) << "double, double";
#endif
}

// Senders on three threads and readers on two: a reader sees only a pair that
// some sender sent whole, and once the senders are done every reader and the
// tick end on one of their last values.
TEST (LambdaBroadcaster, PlainValuesHandedOverWithoutALockAreNeverTorn)
{
    taiv::PooledUIUpdater pooled;
    pooled.stopTimer();
    LambdaBroadcaster<double, double> b;
    b.enableLockFreeUpdate (&pooled);

    struct Checker
    {
        std::atomic<int> torn { 0 };
        double last = 0.0;
        JUCE_DECLARE_WEAK_REFERENCEABLE (Checker)
    } checker;

    b.addListener (checker, [] (Checker& c, double x, double y)
    {
        if (y != -x)
            ++c.torn;

        c.last = x;
    }, false);

    constexpr int numSenders = 3, numSends = 20000;
    std::atomic<int> sendersLeft { numSenders }, tornReads { 0 };
    std::vector<std::thread> threads;

    for (int t = 0; t < numSenders; ++t)
        threads.emplace_back ([&, t]
        {
            for (int i = 1; i <= numSends; ++i)
            {
                const double v = t * 1.0e6 + i;
                b.sendMessage (juce::sendNotificationAsync, v, -v);
            }

            --sendersLeft;
        });

    for (int r = 0; r < 2; ++r)
        threads.emplace_back ([&]
        {
            while (sendersLeft.load() > 0)
            {
                const auto [x, y] = b.getLastValue();

                if (y != -x)
                    ++tornReads;
            }
        });

    while (sendersLeft.load() > 0)
        pooled.timerCallback();

    for (auto& t : threads)
        t.join();

    pooled.timerCallback();

    EXPECT_EQ (tornReads.load(), 0);
    EXPECT_EQ (checker.torn.load(), 0);

    const auto last = std::get<0> (b.getLastValue());
    EXPECT_EQ (std::fmod (last, 1.0e6), (double) numSends) << last;
    EXPECT_EQ (checker.last, last);
}
} // namespace
