#pragma once

#include <juce_events/juce_events.h>

namespace taiv
{

/** A message-thread timer that can be suspended without forgetting its
    interval: resuming starts it again at the interval it was started with. */
class SuspendableTimer
{
public:
    /** An object whose timers pause together, e.g. while no editor is open.
        Told on the message thread (or the thread restoring the state). */
    class Manager
    {
    public:
        virtual ~Manager() = default;

        virtual void suspendStateChanged (bool shouldBeSuspended) = 0;
    };

    SuspendableTimer();
    virtual ~SuspendableTimer();

    /** Message thread. */
    virtual void timerCallback() = 0;

    void startTimer (int intervalMs);
    void stopTimer();
    void suspendTimer (bool shouldBeSuspended);

    bool isSuspended() const noexcept { return suspended; }
    bool isTimerRunning() const noexcept { return internal.isTimerRunning(); }
    int getTimerInterval() const noexcept { return interval; }

private:
    struct Internal : public juce::Timer
    {
        explicit Internal (SuspendableTimer& o) : owner (o) {}
        void timerCallback() override { owner.timerCallback(); }
        SuspendableTimer& owner;
    };

    Internal internal;
    bool suspended = false;
    int interval = -1;

    JUCE_DECLARE_NON_COPYABLE (SuspendableTimer)
};

} // namespace taiv
