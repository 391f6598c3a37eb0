#pragma once

// A task held under the script lock (a compile in its run, a restore at one
// of its callbacks) until a move beside it was made waits for that move
// however busy the machine: a move that comes after a give-up would miss the
// task it was made beside.
#include "core/threads/LockHelpers.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace taiv::test
{
/** What the move a held task waits for does while the task holds the
    script lock. */
enum class TheMove
{
    /** Its value is kept or its callback queued: it ends meanwhile. */
    endsBesideTheLock,

    /** It waits for that lock (a callback run at once on the message
        thread, a hold of the lock of its own): it ends only after the task. */
    waitsForTheLock
};

namespace heldUntilTheMove
{
// One hold at a time: the engine's hook is one.
inline std::atomic<juce::Thread::ThreadID> holder { nullptr };
inline std::atomic<int> waitsSeen { 0 };

inline void aThreadWaits()
{
    if (const auto h = holder.load(); h != nullptr && h != juce::Thread::getCurrentThreadId())
        ++waitsSeen;
}
} // namespace heldUntilTheMove

/** Called by the held task where it holds the script lock: tells reached,
    then waits, with no give-up, for the move's end or, for a move that waits
    for that lock, for another thread seen waiting for it. The move that did
    the other of the two than expected is a failure, and the task goes on. */
inline void holdUntilTheMove (TheMove expected, const std::function<void()>& reached, const std::shared_future<void>& moveEnded)
{
    using namespace heldUntilTheMove;
    waitsSeen.store (0);
    holder.store (juce::Thread::getCurrentThreadId());
    LockHelpers::ScopedLockByType::asItWaitsForTheScriptLock.store (&aThreadWaits);
    reached();

    const auto ended = [&moveEnded] { return moveEnded.wait_for (std::chrono::seconds (0)) == std::future_status::ready; };

    {
        const Watchdog watchdog ("the move beside the held task", 120);

        while (! ended() && waitsSeen.load() == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    // A move that ended may have its thread wait for the lock after it.
    const auto waited = ! ended();
    LockHelpers::ScopedLockByType::asItWaitsForTheScriptLock.store (nullptr);
    holder.store (nullptr);

    if (expected == TheMove::endsBesideTheLock && waited)
        ADD_FAILURE() << "the move waited for the script lock the held task holds; it should end beside it";
    else if (expected == TheMove::waitsForTheLock && ! waited)
        ADD_FAILURE() << "the move ended while the held task held the script lock; it should wait for it";
}

/** Whether the calling thread is the message thread, where the moves beside
    a held compile are made: a compile asked there while the host counts as
    stopped (as a loaded machine may leave it) runs there at once, and the
    move comes only after it. */
inline bool onTheMoversThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

/** Holds the next compile in its run until the knob's move was made (see
    holdUntilTheMove): compiling is set once it waits there. Run at once on
    the message thread, it holds nowhere. */
struct CompileHeldUntilMoved
{
    template <typename Plugin>
    explicit CompileHeldUntilMoved (Plugin& p, TheMove theMove = TheMove::endsBesideTheLock)
    {
        p.script().addPreprocessor ([compiling = compiling, movedDone = moved->get_future().share(), once = std::make_shared<std::atomic<bool>> (false),
                                     theMove] (const juce::Identifier&, juce::String&)
        {
            if (once->exchange (true))
                return;

            if (onTheMoversThread())
                compiling->set_value();
            else
                holdUntilTheMove (theMove, [&compiling] { compiling->set_value(); }, movedDone);
        });
    }

    std::shared_ptr<std::promise<void>> compiling = std::make_shared<std::promise<void>>();
    std::shared_ptr<std::promise<void>> moved = std::make_shared<std::promise<void>>();
};
} // namespace taiv::test
