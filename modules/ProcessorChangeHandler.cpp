/*
 * Carries one pending change from the sending thread to the registered listeners. A send
 * overwrites the pending module and type together under a spin lock and triggers an async update.
 * The delivery takes both out under the same lock, releases it, and only then calls the listeners
 * under a second lock, so the two locks are never held at once here.
 */
#include "modules/ProcessorChangeHandler.h"

#include "modules/Processor.h"

namespace taiv
{

ProcessorChangeHandler::ProcessorChangeHandler (MainControllerBase* mc)
    : controller (mc)
{
}

ProcessorChangeHandler::~ProcessorChangeHandler()
{
    {
        const juce::ScopedLock sl (listenerLock);
        listeners.clear();
    }

    cancelPendingUpdate();
}

void ProcessorChangeHandler::sendProcessorChangeMessage (Processor* changedProcessor, EventType type)
{
    {
        const juce::SpinLock::ScopedLockType sl (pendingLock);
        pendingProcessor = changedProcessor;
        pendingType = type;
    }

    triggerAsyncUpdate();
}

ProcessorChangeHandler::EventType ProcessorChangeHandler::getPendingType() const noexcept
{
    const juce::SpinLock::ScopedLockType sl (pendingLock);
    return pendingType;
}

void ProcessorChangeHandler::addProcessorChangeListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.addIfNotAlreadyThere (l);
}

void ProcessorChangeHandler::removeProcessorChangeListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    // Runs backwards so that a removal shifts only entries that were already checked.
    for (int i = listeners.size(); --i >= 0;)
        if (listeners.getReference (i).get() == l)
            listeners.remove (i);
}

void ProcessorChangeHandler::handleAsyncUpdate()
{
    Processor* p = nullptr;
    EventType type;

    {
        const juce::SpinLock::ScopedLockType sl (pendingLock);
        p = pendingProcessor.get();

        // Nothing to tell: no module was given, or it is gone already.
        if (p == nullptr)
            return;

        type = pendingType;
        // Emptied before the listeners run and inside the lock's scope. A listener may send a new
        // change from its callback, and that would spin forever if this non-reentrant lock were
        // still held.
        pendingProcessor = nullptr;
        pendingType = EventType::Nothing;
    }

    // Keeps the module's weak anchor checked for every listener: one of them may delete it.
    juce::WeakReference<Processor> safeProcessor (p);

    const juce::ScopedLock sl (listenerLock);

    for (int i = 0; i < listeners.size();)
    {
        auto* l = listeners.getReference (i).get();

        if (l == nullptr)
        {
            // The next entry moves into slot i, so i must not advance.
            listeners.remove (i);
            continue;
        }

        l->moduleListChanged (safeProcessor.get(), type);
        ++i;
    }
}

} // namespace taiv
