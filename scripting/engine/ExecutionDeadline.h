#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <utility>

namespace taiv
{

/** The time limit of the script call that runs now. The outermost call from
    native code starts it from the engine's maximum execution time;
    Engine.extendTimeOut and the script thread pool push it back. Every loop
    pass and script call tests it; the clock is read only once per
    testsPerClockRead tests, so a test costs a load, a store and a branch.
    Relaxed atomics: calls of one engine on several threads share one limit. */
class ExecutionDeadline
{
public:
    static constexpr int testsPerClockRead = 256;

    /** The one error a call past its limit ends with. */
    static constexpr const char* timeoutMessage = "Execution timed out";

    /** Held by every entry from native code; only the outermost one sets the
        limit. The runs on a thread's stack are chained, each with the owner of
        its engine, so an owner can tell whether its engine runs a call below
        (a compile asked from inside one must not replace that engine). */
    class ScopedRun
    {
    public:
        ScopedRun (ExecutionDeadline& d, double limitSeconds, const void* engineOwner) noexcept
            : deadline (d), owner (engineOwner), outer (std::exchange (innermost, this))
        {
            if (deadline.depth.fetch_add (1, std::memory_order_relaxed) == 0)
                deadline.start (limitSeconds);
        }

        ~ScopedRun()
        {
            innermost = outer;
            deadline.depth.fetch_sub (1, std::memory_order_relaxed);
        }

        /** True while a call of an engine of that owner runs on this thread. */
        static bool isRunningHereFor (const void* engineOwner) noexcept
        {
            for (auto* r = innermost; r != nullptr; r = r->outer)
                if (r->owner == engineOwner)
                    return true;

            return false;
        }

        /** True while a call of any engine runs on this thread. */
        static bool isRunningAnyHere() noexcept { return innermost != nullptr; }

    private:
        ExecutionDeadline& deadline;
        const void* const owner;
        const ScopedRun* const outer;
        static inline thread_local const ScopedRun* innermost = nullptr;
        JUCE_DECLARE_NON_COPYABLE (ScopedRun)
    };

    /** True when the limit has passed; cheap. */
    inline bool hasPassed() const noexcept
    {
        const auto n = countdown.load (std::memory_order_relaxed) - 1;
        countdown.store (n, std::memory_order_relaxed);
        return n <= 0 && readClock();
    }

    void start (double limitSeconds) noexcept
    {
        const auto limitMs = juce::jmax (0.0, limitSeconds) * 1000.0;
        endMs.store (juce::Time::getMillisecondCounterHiRes() + limitMs, std::memory_order_relaxed);
        countdown.store (testsPerClockRead, std::memory_order_relaxed);
    }

    void extend (double milliseconds) noexcept
    {
        auto current = endMs.load (std::memory_order_relaxed);

        while (! endMs.compare_exchange_weak (current, current + milliseconds, std::memory_order_relaxed))
        {
        }
    }

    bool isRunning() const noexcept { return depth.load (std::memory_order_relaxed) > 0; }
    double getEndMs() const noexcept { return endMs.load (std::memory_order_relaxed); }

private:
    bool readClock() const noexcept
    {
        countdown.store (testsPerClockRead, std::memory_order_relaxed);

        // Outside a run (a tree evaluated by hand) there is no limit.
        return depth.load (std::memory_order_relaxed) > 0
               && juce::Time::getMillisecondCounterHiRes() > endMs.load (std::memory_order_relaxed);
    }

    mutable std::atomic<int> countdown { testsPerClockRead };
    std::atomic<double> endMs { 0.0 };
    std::atomic<int> depth { 0 };
};

} // namespace taiv
