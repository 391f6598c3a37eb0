#pragma once

#include "core/threads/SuspendableTimer.h"

#include <atomic>

namespace taiv
{

/** Replaces juce::AsyncUpdater where the request comes from a real-time thread:
    a request only sets an atomic flag (no message, lock or allocation) and a
    30 ms timer of its own polls it on the message thread. Destroy on the
    message thread. */
class LockfreeAsyncUpdater
{
public:
    static constexpr int intervalMs = 30;

    LockfreeAsyncUpdater();
    virtual ~LockfreeAsyncUpdater();

    /** Message thread, at the first tick after a request. */
    virtual void handleAsyncUpdate() = 0;

    /** Any thread, the audio thread included. */
    void triggerAsyncUpdate() noexcept;

    bool isUpdatePending() const noexcept { return timer.dirty.load(); }

    /** Any thread: a request not yet handled is forgotten. */
    void cancelPendingUpdate() noexcept { timer.dirty.store (false); }

    /** The polling timer, for the manager that suspends and resumes it. */
    SuspendableTimer& getTimer() noexcept { return timer; }

private:
    struct TimerPimpl : public SuspendableTimer
    {
        explicit TimerPimpl (LockfreeAsyncUpdater& p) : parent (p) {}
        ~TimerPimpl() override;

        void timerCallback() override;

        LockfreeAsyncUpdater& parent;
        std::atomic<bool> dirty { false };
    };

    TimerPimpl timer;

    JUCE_DECLARE_NON_COPYABLE (LockfreeAsyncUpdater)
};

} // namespace taiv
