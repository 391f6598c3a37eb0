#pragma once

#include <atomic>

namespace taiv::platform
{

/** Wakes one worker thread from a thread that must not lock or allocate (the
    audio thread): `signal` is a store and, on Linux, one futex wake; no mutex.
    One waiting thread; a signal before the wait is not lost. */
class WakeEvent
{
public:
    /** Any thread; never locks, allocates or waits. */
    void signal() noexcept;

    /** The worker: returns when signalled (consuming the signal) or after about
        timeoutMs; false on a time-out. */
    bool wait (int timeoutMs) noexcept;

private:
    std::atomic<int> state { 0 };
};

} // namespace taiv::platform
