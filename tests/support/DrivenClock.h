#pragma once

#include <atomic>
#include <chrono>
#include <thread>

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

    /** A sleep that takes only the time the test gives while the sleeps are
        held: it returns once the test has moved the clock past its end (by
        playing host blocks, or by a move of its own), so that a thread that
        waits for the voices sees no silence of the host that the test did
        not make, however slowly the test's own thread runs. Unheld, it is
        the sleep above. Install with setClock (DrivenClock::read,
        DrivenClock::heldSleep). */
    static void heldSleep (int milliseconds)
    {
        const auto end = read() + milliseconds / 1000.0;

        if (! sleepsHeld.load())
        {
            sleep (milliseconds);
            return;
        }

        ++sleeps;
        ++sleeping;

        while (sleepsHeld.load() && read() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        --sleeping;
    }

    static inline std::atomic<bool> sleepsHeld { false };

    /** The threads in a held sleep now. */
    static inline std::atomic<int> sleeping { 0 };

    /** How long the host's silence lasts in the tests: far past any idle span. */
    static constexpr double hostStoppedLongAgo = 10.0;
};

} // namespace taiv::test
