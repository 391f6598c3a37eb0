#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace taiv
{

/** Spinning reader-writer lock for data that the audio thread reads every
    block. Never sleeps or allocates; the audio thread only uses the try-read,
    which gives up at once while a writer is busy. The writing thread may take
    the write or read lock again; a reader must never ask for the write lock. */
class ReadWriteSpinLock
{
public:
    ReadWriteSpinLock() noexcept = default;

    /** Re-entrant for the thread that already writes; other writers spin. */
    class ScopedWriteLock
    {
    public:
        explicit ScopedWriteLock (ReadWriteSpinLock& l) noexcept;
        ~ScopedWriteLock() noexcept;

        bool holdsLock() const noexcept { return holds; }

    private:
        ReadWriteSpinLock& lock;
        bool holds = false;
        JUCE_DECLARE_NON_COPYABLE (ScopedWriteLock)
    };

    /** Blocking read; free for the thread that holds the write lock. */
    class ScopedReadLock
    {
    public:
        explicit ScopedReadLock (ReadWriteSpinLock& l) noexcept;
        ~ScopedReadLock() noexcept;

    private:
        ReadWriteSpinLock& lock;
        bool holds = false;
        JUCE_DECLARE_NON_COPYABLE (ScopedReadLock)
    };

    /** Non-blocking read for the audio thread: one count up, never a spin. */
    class ScopedTryReadLock
    {
    public:
        explicit ScopedTryReadLock (ReadWriteSpinLock& l) noexcept;
        ~ScopedTryReadLock() noexcept;

        /** True when the data may be read (also when the caller is the writer). */
        bool ok() const noexcept { return readAllowed; }

    private:
        ReadWriteSpinLock& lock;
        bool holds = false;
        bool readAllowed = false;
        JUCE_DECLARE_NON_COPYABLE (ScopedTryReadLock)
    };

    void acquireFlag() noexcept;
    void enterWrite() noexcept;

    void setEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }
    bool isEnabled() const noexcept { return enabled; }

    bool isWriteLockedByCurrentThread() const noexcept { return writer.load() == juce::Thread::getCurrentThreadId(); }
    int getNumReaders() const noexcept { return readers.load(); }

    /** Whether the flag is up now (a writer holds or waits for the lock, or a
        blocking reader is entering); a look, no lock taken. */
    bool isWriterBusy() const noexcept { return flag.load(); }

    static void pause() noexcept;

private:
    void waitForNoReaders() noexcept;

    std::atomic<bool> flag { false };
    std::atomic<int> readers { 0 };
    std::atomic<juce::Thread::ThreadID> writer { nullptr };
    bool enabled = true;

    JUCE_DECLARE_NON_COPYABLE (ReadWriteSpinLock)
};

// Inline: every block takes a few of these, and a call each way is a code
// line and a return more on a block that starts cold.
inline ReadWriteSpinLock::ScopedTryReadLock::ScopedTryReadLock (ReadWriteSpinLock& l) noexcept
    : lock (l)
{
    // Counted first, then the flag looked at (both sequentially consistent):
    // a writer that raises the flag later waits for this reader, and one that
    // raised it earlier is seen here and the count is taken back.
    lock.readers.fetch_add (1);

    // Both set from the one answer: set as two constants, the compiler merges
    // them into one store of a constant it keeps in the library's read-only
    // data, a page of its own that every block would touch.
    holds = readAllowed = ! lock.flag.load();

    if (! holds)
    {
        lock.readers.fetch_sub (1);
        readAllowed = lock.writer.load() == juce::Thread::getCurrentThreadId();
    }
}

inline ReadWriteSpinLock::ScopedTryReadLock::~ScopedTryReadLock() noexcept
{
    if (holds)
        lock.readers.fetch_sub (1);
}

} // namespace taiv
