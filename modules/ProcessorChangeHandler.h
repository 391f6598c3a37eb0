#pragma once

#include <juce_events/juce_events.h>

namespace taiv
{

class MainControllerBase;
class Processor;

/** Carries "the module tree changed" from whichever thread changed it to the
    interface on the message thread. Changes sent before the delivery merge into
    the last one. The pending module is held weakly: one deleted before the
    delivery is never handed to a listener. */
class ProcessorChangeHandler : public juce::AsyncUpdater
{
public:
    enum class EventType
    {
        ProcessorRenamed = 2,   ///< a module's id was set
        ChildChainsCleared = 3, ///< the child chains of a sound generator were cleared
        ProcessorBypassed = 4,  ///< a module's bypass state changed
        RebuildModuleList = 5,  ///< modules were added or the tree was rebuilt
        Nothing = 6             ///< nothing pending
    };

    /** Interface objects that show modules. Called on the message thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void moduleListChanged (Processor* changedProcessor, EventType type) = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    explicit ProcessorChangeHandler (MainControllerBase* mc);
    ~ProcessorChangeHandler() override;

    /** Any thread: replaces what is pending and asks for a delivery. */
    void sendProcessorChangeMessage (Processor* changedProcessor, EventType type);

    void addProcessorChangeListener (Listener* l);
    void removeProcessorChangeListener (Listener* l);

    /** Message thread. */
    void handleAsyncUpdate() override;

    EventType getPendingType() const noexcept;

private:
    // The owning controller, part of the handler's state; no delivery needs it yet.
    [[maybe_unused]] MainControllerBase* controller;

    // A change sent while a delivery runs is kept for the next delivery.
    juce::SpinLock pendingLock;
    juce::WeakReference<Processor> pendingProcessor;
    EventType pendingType = EventType::Nothing;

    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;

    JUCE_DECLARE_NON_COPYABLE (ProcessorChangeHandler)
};

} // namespace taiv
