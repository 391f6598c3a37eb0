/*
 * Builds the lock from three atomics: a flag, a reader count and the writing thread's id. A writer
 * claims the id, raises the flag and keeps it up until it leaves, while a blocking reader holds
 * the flag just long enough to count itself, so readers can overlap. Waiting is done by spinning.
 */
#include "core/threads/ReadWriteSpinLock.h"

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
 #include <immintrin.h>
 #define TAIV_SPIN_PAUSE() _mm_pause()
#elif defined(__aarch64__)
 #define TAIV_SPIN_PAUSE() asm volatile ("yield")
#else
 #define TAIV_SPIN_PAUSE()
#endif

namespace taiv
{

namespace
{
// The one back-off of every spin: a burst of tries, then tries behind a pause,
// then batches of tries that each leave the core alone for a while.
template <typename TryFunction>
void spinUntil (TryFunction&& tryOnce) noexcept
{
    for (int i = 0; i < 6; ++i)
        if (tryOnce())
            return;

    for (int i = 0; i < 9; ++i)
    {
        ReadWriteSpinLock::pause();

        if (tryOnce())
            return;
    }

    ReadWriteSpinLock::pause();

    for (;;)
    {
        for (int i = 0; i < 3000; ++i)
        {
            if (tryOnce())
                return;

            for (int p = 0; p < 10; ++p)
                ReadWriteSpinLock::pause();
        }
    }
}
} // namespace

void ReadWriteSpinLock::pause() noexcept
{
    TAIV_SPIN_PAUSE();
}

void ReadWriteSpinLock::acquireFlag() noexcept
{
    spinUntil ([this] { return ! flag.exchange (true); });
}

void ReadWriteSpinLock::waitForNoReaders() noexcept
{
    spinUntil ([this] { return readers.load() == 0; });
}

void ReadWriteSpinLock::enterWrite() noexcept
{
    // Readers are let out before the flag goes up, so new ones can still enter meanwhile.
    while (readers.load() > 0)
    {
        pause();
        pause();
    }

    acquireFlag();
    // A reader may have counted itself between the first wait and the flag.
    waitForNoReaders();
}

ReadWriteSpinLock::ScopedWriteLock::ScopedWriteLock (ReadWriteSpinLock& l) noexcept
    : lock (l)
{
    if (! lock.enabled)
        return;

    const auto me = juce::Thread::getCurrentThreadId();

    for (;;)
    {
        // A failed exchange overwrites this with the current writer's id, so it is reset on each
        // round and tells re-entry from competition.
        juce::Thread::ThreadID expected = nullptr;

        if (lock.writer.compare_exchange_strong (expected, me))
        {
            lock.enterWrite();
            holds = true;
            return;
        }

        // Nested lock: holds stays false, so only the outermost destructor releases.
        if (expected == me)
            return;

        // Another thread writes: wait for it to leave, then compete again.
        spinUntil ([this] { return lock.writer.load() == nullptr; });
    }
}

ReadWriteSpinLock::ScopedWriteLock::~ScopedWriteLock() noexcept
{
    if (holds)
    {
        lock.writer.exchange (nullptr);
        lock.flag.store (false, std::memory_order_release);
    }
}

ReadWriteSpinLock::ScopedReadLock::ScopedReadLock (ReadWriteSpinLock& l) noexcept
    : lock (l)
{
    // The writing thread would otherwise spin forever on the flag it raised itself.
    if (! lock.enabled || lock.writer.load() == juce::Thread::getCurrentThreadId())
        return;

    lock.acquireFlag();
    lock.readers.fetch_add (1);
    lock.flag.store (false, std::memory_order_release);
    holds = true;
}

ReadWriteSpinLock::ScopedReadLock::~ScopedReadLock() noexcept
{
    if (holds)
        lock.readers.fetch_sub (1);
}

} // namespace taiv
