/*
 * Checks a read/write spin lock's nesting, exclusion, reader count and disabled state, and a scope
 * that turns the soft bypass ramps off and puts the earlier choice back. Where another thread must
 * hold the lock, a helper parks it inside a scope and signals through promises, so the tests need
 * no sleeps to know that the lock is taken. The last lock test drops that control and lets three
 * writers and a reader contend freely.
 */
#include "core/threads/ReadWriteSpinLock.h"
#include "core/threads/ScopedSoftBypassDisabler.h"
#include "ThreadTestHelpers.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace taiv
{
namespace
{

using Lock = ReadWriteSpinLock;

/** Holds a lock on a thread of its own until told to let go. */
template <typename ScopeType>
class HolderThread
{
public:
    // Returns only once the new thread is inside its scope, so the caller can rely on the lock
    // being held. It would block for good if the lock could not be entered, and the lock must
    // outlive the holder.
    explicit HolderThread (Lock& l)
    {
        thread = std::thread ([this, &l]
        {
            ScopeType scope (l);
            entered.set_value();
            release.get_future().wait();
        });

        entered.get_future().wait();
    }

    ~HolderThread() { letGo(); }

    // May be called early and again by the destructor: after the join the thread is no longer
    // joinable, which skips a second set_value that would throw.
    void letGo()
    {
        if (thread.joinable())
        {
            release.set_value();
            thread.join();
        }
    }

private:
    std::promise<void> entered, release;
    std::thread thread;
};

TEST (ReadWriteSpinLock, TheWriterMayNestWritesAndReads)
{
    Lock lock;

    {
        Lock::ScopedWriteLock outer (lock);
        EXPECT_TRUE (outer.holdsLock());

        {
            Lock::ScopedWriteLock inner (lock);
            // The thread already has the write from outer, so inner takes nothing and has nothing
            // to release when it ends.
            EXPECT_FALSE (inner.holdsLock());
            Lock::ScopedReadLock read (lock);
            Lock::ScopedTryReadLock tryRead (lock);
            EXPECT_TRUE (tryRead.ok());
        }

        // Leaving the nested scopes did not release the outer write.
        EXPECT_TRUE (lock.isWriteLockedByCurrentThread());
        // The attempt needs a thread of its own, since a read on the writing thread would succeed
        // as a nested one.
        std::thread other ([&lock] { Lock::ScopedTryReadLock t (lock); EXPECT_FALSE (t.ok()); });
        other.join();
    }

    EXPECT_FALSE (lock.isWriteLockedByCurrentThread());
    EXPECT_EQ (lock.getNumReaders(), 0);
}

TEST (ReadWriteSpinLock, TryReadFailsAtOnceWhileAnotherThreadWrites)
{
    Lock lock;

    {
        HolderThread<Lock::ScopedWriteLock> writer (lock);
        Lock::ScopedTryReadLock attempt (lock);
        EXPECT_FALSE (attempt.ok());
        // A failed attempt must leave the count untouched, or a later writer would wait for a
        // reader that does not exist.
        EXPECT_EQ (lock.getNumReaders(), 0);
    }

    Lock::ScopedTryReadLock next (lock);
    EXPECT_TRUE (next.ok());
    EXPECT_EQ (lock.getNumReaders(), 1);
}

TEST (ReadWriteSpinLock, AWriterWaitsForTheReadersInside)
{
    Lock lock;
    std::atomic<bool> writerInside { false };

    auto readerA = std::make_unique<HolderThread<Lock::ScopedReadLock>> (lock);
    auto readerB = std::make_unique<HolderThread<Lock::ScopedReadLock>> (lock);
    EXPECT_EQ (lock.getNumReaders(), 2);

    std::thread writer ([&]
    {
        Lock::ScopedWriteLock w (lock);
        writerInside.store (true);
        EXPECT_EQ (lock.getNumReaders(), 0);
    });

    readerA.reset();
    // readerB is still inside, so this holds whether or not the writer thread has reached the lock
    // yet.
    EXPECT_FALSE (writerInside.load());
    readerB.reset();
    writer.join();
    EXPECT_TRUE (writerInside.load());
}

TEST (ReadWriteSpinLock, AReaderWaitsWhileAWriterIsInside)
{
    Lock lock;
    std::atomic<bool> readerInside { false };

    HolderThread<Lock::ScopedWriteLock> writer (lock);

    std::thread reader ([&]
    {
        Lock::ScopedReadLock r (lock);
        readerInside.store (true);
    });

    EXPECT_FALSE (readerInside.load());
    writer.letGo();
    reader.join();
    EXPECT_TRUE (readerInside.load());
}

TEST (ReadWriteSpinLock, ADisabledLockTakesNothing)
{
    Lock lock;
    lock.setEnabled (false);

    Lock::ScopedWriteLock w (lock);
    EXPECT_FALSE (w.holdsLock());
    EXPECT_FALSE (lock.isWriteLockedByCurrentThread());

    Lock::ScopedReadLock r (lock);
    EXPECT_EQ (lock.getNumReaders(), 0);
}

TEST (ReadWriteSpinLock, WritersExcludeEachOtherAndTryReadersSeeWholeWrites)
{
    Lock lock;
    int a = 0, b = 0; // guarded by the lock: always equal outside a write
    std::atomic<bool> stop { false };
    std::atomic<int> inconsistent { 0 }, reads { 0 };

    std::thread reader ([&]
    {
        while (! stop.load())
        {
            Lock::ScopedTryReadLock t (lock);

            if (t.ok())
            {
                // Between the two increments of a write a is one ahead, say 5 and 4. A reader let
                // in at that moment would count an inconsistency.
                if (a != b)
                    inconsistent++;

                reads++;
            }
        }
    });

    std::vector<std::thread> writers;

    for (int w = 0; w < 3; ++w)
    {
        writers.emplace_back ([&]
        {
            for (int i = 0; i < 2000; ++i)
            {
                // Locked anew for each pair of increments, so that the writers and the reader get
                // many chances to interleave.
                Lock::ScopedWriteLock sl (lock);
                ++a;
                ++b;
            }
        });
    }

    for (auto& w : writers)
        w.join();

    stop.store (true);
    reader.join();

    // Three writers of 2000 rounds each give 6000; two writers inside at once could lose
    // increments and end lower. After the joins no lock is needed to read.
    EXPECT_EQ (a, 6000);
    EXPECT_EQ (b, 6000);
    EXPECT_EQ (inconsistent.load(), 0);
}

TEST (ScopedSoftBypassDisabler, RestoresThePreviousChoiceAlsoWhenNested)
{
    test::TestController mc;
    EXPECT_TRUE (mc.shouldUseSoftBypassRamps());

    {
        ScopedSoftBypassDisabler outer (&mc);
        EXPECT_FALSE (mc.shouldUseSoftBypassRamps());

        {
            // inner finds the ramps already off, so its end must restore off, not on; only the end
            // of outer brings them back.
            ScopedSoftBypassDisabler inner (&mc);
            EXPECT_FALSE (mc.shouldUseSoftBypassRamps());
        }

        EXPECT_FALSE (mc.shouldUseSoftBypassRamps());
    }

    EXPECT_TRUE (mc.shouldUseSoftBypassRamps());
}

} // namespace
} // namespace taiv
