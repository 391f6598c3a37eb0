#pragma once

#include <atomic>

namespace taiv::test
{

/** A clock for the kill state that moves only when a test moves it, or by
    what the handler sleeps, which it counts: a test says how long ago the
    host last called, and sees how often a thread waited for the voices,
    without either taking any time. Install with
    setClock (DrivenClock::read, DrivenClock::sleep). */
struct DrivenClock
{
    static inline std::atomic<double> now { 1000.0 };
    static inline std::atomic<int> sleeps { 0 };

    static double read() noexcept { return now.load(); }

    static void sleep (int milliseconds)
    {
        ++sleeps;
        advance (milliseconds / 1000.0);
    }

    static void advance (double seconds)
    {
        for (auto t = now.load(); ! now.compare_exchange_weak (t, t + seconds);)
        {
        }
    }

    /** How long the host's silence lasts in the tests: far past any idle span. */
    static constexpr double hostStoppedLongAgo = 10.0;
};

} // namespace taiv::test
