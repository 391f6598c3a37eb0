#pragma once

// Holds of a task that sets control values at two of its steps: once it took
// its stamp (before it is stored), and at a look for kept values once it has
// its bound, as a busy machine may hold the thread there.
#include "core/threads/JavascriptThreadPool.h"
#include "tests/support/Watchdog.h"

#include <atomic>
#include <functional>
#include <limits>
#include <thread>

namespace taiv::test::heldAtATasksStampOrLook
{
inline std::function<void()> meanwhile;
inline std::atomic<bool> meanwhileArmed { false }, meanwhileRan { false }, meanwhileOnAThreadOfItsOwn { false };

inline void runMeanwhile()
{
    if (! meanwhileArmed.exchange (false))
        return;

    if (meanwhileOnAThreadOfItsOwn.load())
        std::thread (meanwhile).join();
    else
        meanwhile();

    meanwhileRan.store (true);
}

/** While it lives, the next task that sets control values, once stamped and
    before it is stored, waits on its thread until f returned (run there, or
    on a thread of its own). Cleared as it runs: only the first task meets it. */
struct MeanwhileOnceStamped
{
    MeanwhileOnceStamped (std::function<void()> f, bool onAThreadOfItsOwn, const char* what)
        : what (what)
    {
        meanwhile = std::move (f);
        meanwhileOnAThreadOfItsOwn.store (onAThreadOfItsOwn);
        meanwhileRan.store (false);
        meanwhileArmed.store (true);
        JavascriptThreadPool::onceAControlValueTaskIsStamped.store (&runMeanwhile);
    }

    ~MeanwhileOnceStamped()
    {
        meanwhileArmed.store (false);
        JavascriptThreadPool::onceAControlValueTaskIsStamped.store (nullptr);
    }

    void waitUntilRan() const
    {
        const Watchdog watchdog (what, 60);

        while (! meanwhileRan.load())
            std::this_thread::yield();
    }

    const char* what;
};

inline JavascriptThreadPool* lookPool = nullptr;
inline std::atomic<bool> lookArmed { false }, lookHeld { false }, lookLetGo { false }, lookOnlyOnTheRoad { false };

inline void holdTheLook()
{
    if (lookPool == nullptr || (lookOnlyOnTheRoad.load() && ! lookPool->isRoadThread()) || ! lookArmed.load()
        || lookPool->getFirstControlValueTaskStamp() != std::numeric_limits<juce::uint64>::max() || ! lookArmed.exchange (false))
        return;

    lookHeld.store (true);

    while (! lookLetGo.load())
        std::this_thread::yield();
}

/** Once armed, the first look for kept values with no task on its way (a
    task's end; on the road only, where asked) waits there, its bound taken,
    until let go. */
struct LookHeld
{
    LookHeld (JavascriptThreadPool& p, bool onlyOnTheRoad)
    {
        lookPool = &p;
        lookOnlyOnTheRoad.store (onlyOnTheRoad);
        lookHeld.store (false);
        lookLetGo.store (false);
        lookArmed.store (true);
        JavascriptThreadPool::asALookForKeptValuesHasItsBound.store (&holdTheLook);
    }

    ~LookHeld()
    {
        release();
        lookArmed.store (false);
        JavascriptThreadPool::asALookForKeptValuesHasItsBound.store (nullptr);
        lookPool = nullptr;
    }

    /** pump, called meanwhile (the message thread's messages, say), or nothing. */
    void waitUntilHeld (const char* what, const std::function<void()>& pump = {}) const
    {
        const Watchdog watchdog (what, 120);

        while (! lookHeld.load())
            pump ? pump() : std::this_thread::yield();
    }

    void release() const { lookLetGo.store (true); }
};
} // namespace taiv::test::heldAtATasksStampOrLook
