#pragma once

#include "core/MainControllerBase.h"
#include "core/threads/Dispatchable.h"
#include "core/threads/MultiProducerQueue.h"

#include <juce_events/juce_events.h>

namespace taiv
{

/** Runs functions on the message thread for objects that may die first: at
    once when posted there, else queued lock-free and worked off by a 30 ms
    timer, skipping targets that are gone. Nothing is dispatched while the
    audio is suspended. A post from the audio thread takes no lock and does not
    allocate once the thread has posted before, as long as the function fits
    std::function's inline storage (a function pointer or a lambda capturing at
    most two pointers). */
class MainControllerBase::LockFreeDispatcher : public juce::Timer
{
public:
    /** Thrown by a dispatched function to end the current dispatching. */
    struct AbortSignal
    {
    };

    /** Told on the message thread after a user preset was loaded. */
    class PresetLoadListener
    {
    public:
        virtual ~PresetLoadListener() = default;
        virtual void presetLoaded() = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (PresetLoadListener)
    };

    using Function = Dispatchable::Function;

    struct Job
    {
        Dispatchable::Status status = Dispatchable::NotExecuted;
        juce::WeakReference<Dispatchable> target;
        Function function;
    };

    static constexpr int queueCapacity = 1024;
    static constexpr int timerIntervalMs = 30;

    explicit LockFreeDispatcher (MainControllerBase& mc);
    ~LockFreeDispatcher() override;

    /** Any thread. True when the function ran to Done before returning, false
        when it was queued. */
    bool postToMessageThread (Dispatchable* target, const Function& f);

    /** Message thread, every 30 ms. */
    void timerCallback() override;

    void clearQueueWithoutCalling();

    /** True while a function posted on the message thread runs directly. */
    bool isDispatching() const noexcept { return dispatching; }

    void addPresetLoadListener (PresetLoadListener* l);
    void removePresetLoadListener (PresetLoadListener* l);

    /** Message thread: tells every live preset-load listener. */
    void sendPresetLoadMessage();

private:
    bool isSuspended() const noexcept;
    void queue (Dispatchable* target, const Function& f);

    juce::Array<juce::WeakReference<PresetLoadListener>> presetLoadListeners;
    MultiProducerQueue<Job> jobs { queueCapacity };
    MainControllerBase& controller;
    bool dispatching = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LockFreeDispatcher)
    JUCE_DECLARE_NON_COPYABLE (LockFreeDispatcher)
};

} // namespace taiv
