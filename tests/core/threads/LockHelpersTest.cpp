/*
 * Checks that scoped locks chosen by type are taken in a fixed nesting order, refused without
 * blocking when that order is broken, and recorded under the kind of thread that holds them. Each
 * test builds its own TestController, whose kill-state handler keeps the owner of each lock, and
 * compares what a ScopedLockByType reports with that record. Tests with a second thread hold a
 * lock in one scope, let the other thread ask for it, and join only once that thread can get on.
 * The last test leaves the locks aside and asks when modules may be touched, depending on audio
 * blocks, a ticket, the calling thread and non-realtime mode.
 */
#include "core/threads/LockHelpers.h"
#include "ThreadTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace taiv
{
namespace
{

using test::KillState;
using test::TestController;
using LT = LockHelpers::Type;
using LockHelpers::ScopedLockByType;

TEST (LocksByType, AscendingLocksAreTakenAndReleased)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();

    {
        ScopedLockByType script (&mc, LT::ScriptLock);
        ScopedLockByType audio (&mc, LT::AudioLock);
        EXPECT_TRUE (script.holdsLock());
        EXPECT_TRUE (audio.holdsLock());
        EXPECT_EQ (h.getLockOwner ((int) LT::ScriptLock), KillState::MessageThread);
        EXPECT_EQ (h.getLockOwner ((int) LT::AudioLock), KillState::MessageThread);
        EXPECT_TRUE (LockHelpers::ownsLockOfType (&mc, LT::AudioLock));
    }

    // Both objects went out of scope in reverse order, audio first and then script, and each
    // cleared its owner entry.
    EXPECT_EQ (h.getLockOwner ((int) LT::ScriptLock), KillState::Free);
    EXPECT_EQ (h.getLockOwner ((int) LT::AudioLock), KillState::Free);
}

TEST (LocksByType, RequestsThatBreakTheOrderLockNothing)
{
    TestController mc;

    const struct
    {
        const char* name;
        LT outer, inner;
    } cases[] = {
        { "iterator under audio", LT::AudioLock, LT::IteratorLock },
        { "script under sample", LT::SampleLock, LT::ScriptLock },
        { "iterator under sample", LT::SampleLock, LT::IteratorLock },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScopedLockByType outer (&mc, c.outer);
        // An ASSERT, because without the outer lock the inner request would break no order and the
        // checks below would mean nothing.
        ASSERT_TRUE (outer.holdsLock());
        ScopedLockByType inner (&mc, c.inner);
        EXPECT_FALSE (inner.holdsLock());
        // A refused request must leave no owner behind, or later requests would see a lock that
        // nobody releases.
        EXPECT_EQ (mc.getKillStateHandler().getLockOwner ((int) c.inner), KillState::Free);
    }
}

TEST (LocksByType, NestedRequestsOfOneTypeAreFree)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();

    ScopedLockByType outer (&mc, LT::AudioLock);

    {
        ScopedLockByType inner (&mc, LT::AudioLock);
        // False here means that this object took nothing and will release nothing, not that the
        // thread lacks the lock: outer still has it.
        EXPECT_FALSE (inner.holdsLock());
    }

    EXPECT_EQ (h.getLockOwner ((int) LT::AudioLock), KillState::MessageThread);

    // Still held: another thread cannot get it now.
    std::thread other ([&mc] { EXPECT_FALSE (mc.getAudioLock().tryEnter()); });
    other.join();
}

TEST (LocksByType, TypeZeroAndDoLockFalseTakeNothing)
{
    TestController mc;
    ScopedLockByType messageThread (&mc, LT::MessageThread);
    EXPECT_FALSE (messageThread.holdsLock());

    ScopedLockByType notNow (&mc, LT::AudioLock, false);
    EXPECT_FALSE (notNow.holdsLock());
    // This type is answered by which thread asks, so it is true although neither object above
    // holds anything.
    EXPECT_TRUE (LockHelpers::ownsLockOfType (&mc, LT::MessageThread));
}

TEST (LocksByType, AnotherThreadWaitsForTheLockAndRecordsItsOwnKind)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();
    std::promise<KillState::TargetThread> ownerSeen;
    std::atomic<bool> entered { false };

    // Declared outside the block so that it is joined after audio is released. Joining inside
    // would wait forever for a thread that itself waits for the audio lock.
    std::thread other;

    {
        ScopedLockByType audio (&mc, LT::AudioLock);

        other = std::thread ([&]
        {
            ScopedLockByType sl (&mc, LT::AudioLock);
            entered = true;
            ownerSeen.set_value (h.getLockOwner ((int) LT::AudioLock));
        });

        // True however far the other thread has got: not started yet, or waiting in sl's
        // constructor.
        EXPECT_FALSE (entered.load());
    }

    EXPECT_EQ (ownerSeen.get_future().get(), KillState::OtherThread);
    other.join();
    EXPECT_EQ (h.getLockOwner ((int) LT::AudioLock), KillState::Free);
}

// A host's own thread and a script's background task are both of kind
// "other": the one holding the script lock while it writes keeps the other out.
TEST (LocksByType, AThreadOfTheHoldersKindWaitsUntilTheHolderIsDone)
{
    TestController mc;
    // Guards held and entered, which both threads use. The other flags are read here only after
    // the joins.
    std::mutex m;
    std::condition_variable cv;
    bool held = false, entered = false, enteredWhileHeld = false, askerHeld = false, askerOwnedBefore = true;
    int written = 0, seenByAsker = -1; // plain: both touch it only under the script lock

    std::thread holder ([&]
    {
        const ScopedLockByType sl (&mc, LT::ScriptLock);

        {
            const std::lock_guard<std::mutex> lg (m);
            held = sl.holdsLock();
        }

        cv.notify_all();

        // Time for the asker to get in, which it must not while this one writes.
        std::unique_lock<std::mutex> lk (m);
        // Normally runs the full 200 ms, since the asker cannot set entered without the script
        // lock. If it did get in, the wait would end early with entered true.
        cv.wait_for (lk, std::chrono::milliseconds (200), [&] { return entered; });
        enteredWhileHeld = entered;
        lk.unlock();

        for (int i = 1; i <= 1000; ++i)
            written = i;
    });

    std::thread asker ([&]
    {
        {
            std::unique_lock<std::mutex> lk (m);
            cv.wait (lk, [&] { return held; });
        }

        // Holder and asker are of the same kind, so comparing kinds alone would wrongly answer
        // true. The answer has to depend on the thread itself.
        askerOwnedBefore = LockHelpers::ownsLockOfType (&mc, LT::ScriptLock);
        const ScopedLockByType sl (&mc, LT::ScriptLock);

        {
            const std::lock_guard<std::mutex> lg (m);
            entered = true;
        }

        cv.notify_all();
        askerHeld = sl.holdsLock();
        // Read with the script lock held, so the holder's last write, 1000, is visible. An asker
        // let in early could see -1, 0 or a value in between.
        seenByAsker = written;
    });

    holder.join();
    asker.join();

    EXPECT_FALSE (askerOwnedBefore);
    EXPECT_FALSE (enteredWhileHeld);
    EXPECT_TRUE (askerHeld);
    EXPECT_EQ (seenByAsker, 1000);
    EXPECT_EQ (mc.getKillStateHandler().getLockOwner ((int) LT::ScriptLock), KillState::Free);
}

TEST (LocksByType, ThreadsThatLockedTheMessageManagerGetNoLock)
{
    TestController mc;
    std::promise<bool> held;

    std::thread other ([&]
    {
        const juce::MessageManagerLock mml;
        ScopedLockByType sl (&mc, LT::ScriptLock);
        held.set_value (sl.holdsLock());
    });

    // The message-manager lock needs the message thread to hand it over.
    auto f = held.get_future();

    // Polls with a zero timeout so that this thread keeps pumping. Blocking in get() would leave
    // the other thread waiting for the message-manager lock, and neither would go on.
    while (f.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready)
        test::pumpMessages();

    EXPECT_FALSE (f.get());
    other.join();
}

// A plug-in's wrapper moves JUCE's message thread when its window attaches to
// the host's loop, while the engine's own threads take their locks: those ask
// JUCE nothing it writes there without its guard.
TEST (LocksByType, TheEngineThreadsTakeLocksWhileJuceMovesItsMessageThread)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();
    constexpr int rounds = 1000;
    std::atomic<int> held { 0 }, ownedMessageThread { 0 };

    std::thread loading ([&]
    {
        h.setSampleLoadingThread (juce::Thread::getCurrentThreadId());

        for (int i = 0; i < rounds; ++i)
        {
            ScopedLockByType sl (&mc, LT::SampleLock);
            held += sl.holdsLock() ? 1 : 0;
            ownedMessageThread += LockHelpers::ownsLockOfType (&mc, LT::MessageThread) ? 1 : 0;
        }

        // Unregisters before the thread ends, so that the handler does not keep the id of a
        // finished thread.
        h.setSampleLoadingThread (nullptr);
    });

    auto* mm = juce::MessageManager::getInstance();

    // Rewrites JUCE's message thread id from this same thread, so the loading thread must get
    // false for LT::MessageThread in each round, whatever the timing.
    for (int i = 0; i < rounds; ++i)
        mm->setCurrentThreadAsMessageThread();

    loading.join();
    EXPECT_EQ (held.load(), rounds);
    EXPECT_EQ (ownedMessageThread.load(), 0);
}

TEST (LocksByType, SafeToTouchModules)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();
    EXPECT_TRUE (LockHelpers::isSafeToTouchModules (&mc)); // no audio yet

    h.stepAudioBlock();
    EXPECT_FALSE (LockHelpers::isSafeToTouchModules (&mc));
    // One stepped block ends the initial answer of true, for the loading thread as well as for
    // this one.
    EXPECT_FALSE (test::runOnLoadingThread (mc, [&mc] { return LockHelpers::isSafeToTouchModules (&mc); }));

    const auto ticket = h.tryTakeTicket();
    h.stepAudioBlock();
    h.stepAudioBlock();
    EXPECT_FALSE (LockHelpers::isSafeToTouchModules (&mc)); // never on the message thread
    // With the ticket taken and blocks stepped after it, the loading thread's answer turns true,
    // while the message thread's stays false.
    EXPECT_TRUE (test::runOnLoadingThread (mc, [&mc] { return LockHelpers::isSafeToTouchModules (&mc); }));
    h.removeTicket (ticket);

    // Non-realtime mode gives true even on the message thread and with the ticket already
    // returned.
    mc.getSampleManager().setNonRealtime (true);
    EXPECT_TRUE (LockHelpers::isSafeToTouchModules (&mc));
}

} // namespace
} // namespace taiv
