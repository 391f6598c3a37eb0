#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>

namespace taiv
{

/** The short spin lock of the DSP building blocks: one compare-and-swap, 20
    immediate retries, then retries with a thread yield between them. Held only
    for a few word writes or one block of processing; never across allocation. */
class YieldingSpinLock
{
public:
    bool tryEnter() noexcept
    {
        int expected = 0;
        return flag.compare_exchange_strong (expected, 1, std::memory_order_acquire);
    }

    void enter() noexcept
    {
        for (int i = 0; i < 21; ++i)
            if (tryEnter())
                return;

        while (! tryEnter())
            std::this_thread::yield();
    }

    void exit() noexcept { flag.store (0, std::memory_order_release); }

    class ScopedLock
    {
    public:
        explicit ScopedLock (YieldingSpinLock& l) noexcept : lock (l) { lock.enter(); }
        ~ScopedLock() noexcept { lock.exit(); }

    private:
        YieldingSpinLock& lock;
        JUCE_DECLARE_NON_COPYABLE (ScopedLock)
    };

    /** Owns the lock only when it was free; the audio thread skips its work otherwise. */
    class ScopedTryLock
    {
    public:
        explicit ScopedTryLock (YieldingSpinLock& l) noexcept : lock (l), locked (l.tryEnter()) {}
        ~ScopedTryLock() noexcept
        {
            if (locked)
                lock.exit();
        }

        bool ok() const noexcept { return locked; }

    private:
        YieldingSpinLock& lock;
        const bool locked;
        JUCE_DECLARE_NON_COPYABLE (ScopedTryLock)
    };

private:
    std::atomic<int> flag { 0 };
};

} // namespace taiv
