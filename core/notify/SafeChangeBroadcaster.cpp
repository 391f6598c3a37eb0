#include "core/notify/SafeChangeBroadcaster.h"

namespace taiv
{

SafeChangeListener::~SafeChangeListener()
{
    masterReference.clear();
    PooledUIUpdater::Listener::masterReference.clear();
}

void SafeChangeListener::handlePooledMessage (PooledUIUpdater::Broadcaster* b)
{
    changeListenerCallback (dynamic_cast<SafeChangeBroadcaster*> (b));
}

//==============================================================================
SafeChangeBroadcaster::SafeChangeBroadcaster (const juce::String& n)
    : name (n)
{
}

SafeChangeBroadcaster::~SafeChangeBroadcaster()
{
    asyncBroadcaster.cancelPendingUpdate();
    masterReference.clear();

    const juce::ScopedLock sl (listenerLock);
    listeners.clear();
}

void SafeChangeBroadcaster::sendChangeMessage()
{
    asyncBroadcaster.triggerAsyncUpdate();
}

void SafeChangeBroadcaster::sendSynchronousChangeMessage()
{
    if (! juce::MessageManager::existsAndIsLockedByCurrentThread())
    {
        asyncBroadcaster.triggerAsyncUpdate();
        return;
    }

    {
        const juce::ScopedLock sl (listenerLock);
        listeners.removeIf ([] (const juce::WeakReference<SafeChangeListener>& l) { return l.get() == nullptr; });
    }

    // With the lock let go: a listener may run a script's callback, which
    // takes locks that a thread holds while it adds or removes a listener here.
    calls.tellListed (listenerLock, listeners, [this] (SafeChangeListener& l, auto&&) { l.changeListenerCallback (this); });
}

void SafeChangeBroadcaster::addChangeListener (SafeChangeListener* l)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.addIfNotAlreadyThere (l);
    addPooledChangeListener (l);
}

void SafeChangeBroadcaster::removeChangeListener (SafeChangeListener* l)
{
    {
        const juce::ScopedLock sl (listenerLock);

        for (int i = listeners.size(); --i >= 0;)
            if (listeners.getReference (i).get() == l)
                listeners.remove (i);

        removePooledChangeListener (l);
    }

    if (l != nullptr)
        calls.waitForCallsOnOtherThreads (l);
}

void SafeChangeBroadcaster::removeAllChangeListeners()
{
    juce::Array<juce::WeakReference<SafeChangeListener>> removed;

    {
        const juce::ScopedLock sl (listenerLock);

        for (auto& l : listeners)
            if (auto* p = l.get())
                removePooledChangeListener (p);

        removed.swapWith (listeners);
    }

    for (auto& l : removed)
        if (auto* p = l.get())
            calls.waitForCallsOnOtherThreads (p);
}

int SafeChangeBroadcaster::getNumChangeListeners() const
{
    const juce::ScopedLock sl (listenerLock);
    return listeners.size();
}

} // namespace taiv
