#pragma once

#include "core/ControllerDestructionListener.h"
#include "script_objects/DebugInformationBase.h"
#include "scripting/objects/WeakCallbackHolder.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace taiv::ScriptingObjects
{

/** "Timer": a script's own periodic callback and a millisecond stopwatch.
    Ticks on the message thread and only posts the script function as a
    low-priority task with the timer as `this`; a tick whose callback or
    engine is gone stops the timer. Stopped when the controller goes. */
class TimerObject : public ConstScriptingObject,
                    public ControllerDestructionListener
{
public:
    static constexpr int minimumIntervalMs = 11;
    static constexpr const char* tooFastMessage = "Go easy on the timer";

    explicit TimerObject (ProcessorWithScriptingContent* owner);
    ~TimerObject() override;

    juce::Identifier getObjectName() const override;
    int getNumChildElements() const override { return 2; }
    DebugInformationBase::Ptr getChildElement (int index) override;

    void controllerIsBeingDestroyed() override { stopTimer(); }

    bool isTimerRunning() const { return internalTimer->isTimerRunning(); }
    /** Throws "Go easy on the timer" below 11 ms and keeps the previous state. */
    void startTimer (int intervalMs);
    void stopTimer() { internalTimer->stopTimer(); }
    void setTimerCallback (const juce::var& callback);
    void resetCounter() noexcept;
    /** Milliseconds since the last start or reset (or since creation), modulo 2^32. */
    juce::int64 getMilliSecondsSinceCounterReset() const noexcept;

    /** What each tick of the internal timer does; message thread. */
    void timerCallback();

    const WeakCallbackHolder& getTimerCallback() const noexcept { return tickCallback; }
    int getTimerInterval() const noexcept { return internalTimer->getTimerInterval(); }

private:
    /** The message thread's timer calls this one while it runs, unlocked: a
        compile on another thread that destroyed it then would leave the call
        in a destroyed object. So it lives on the heap and dies on the message
        thread; its owner, which dies under the script lock, is looked at only
        within a hold of the script lock. */
    struct InternalTimer : public juce::Timer
    {
        InternalTimer (TimerObject& o, MainController* c) : owner (&o), mc (c) {}
        void timerCallback() override;

        std::atomic<TimerObject*> owner;
        MainController* const mc;
    };

    /** Stops the timer and lets it go on the message thread. */
    static void release (InternalTimer* timer);

    /** The system's monotonic millisecond counter, as the controller's clock reads it. */
    juce::uint32 readMillisecondCounter() const noexcept;

    std::atomic<juce::uint32> counterResetTime { 0 };
    InternalTimer* const internalTimer;
    WeakCallbackHolder tickCallback;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TimerObject)
};

} // namespace taiv::ScriptingObjects
