/*
 * Tells weakly held listeners about a change, whether it comes by a direct send, an async update
 * or the pooled relay. The three meet in tellListeners(), which drops dead entries under the lock,
 * then delivers without it. Because delivery runs unlocked, taking a listener off the list is not
 * enough: the removal methods also wait for calls to it on other threads.
 */
#include "core/notify/SafeChangeBroadcaster.h"

namespace taiv
{

SafeChangeListener::~SafeChangeListener()
{
    masterReference.clear();
    // Weak references to the base type hang on a second master reference, which the clear above
    // leaves alone.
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
    addPooledChangeListener (&pooledRelay);
}

SafeChangeBroadcaster::~SafeChangeBroadcaster()
{
    asyncBroadcaster.cancelPendingUpdate();
    masterReference.clear();

    const juce::ScopedLock sl (listenerLock);
    listeners.clear();
    calls.entriesLeft();
}

void SafeChangeBroadcaster::sendChangeMessage()
{
    asyncBroadcaster.triggerAsyncUpdate();
}

void SafeChangeBroadcaster::sendSynchronousChangeMessage()
{
    if (! juce::MessageManager::existsAndIsLockedByCurrentThread())
    {
        // The deferred update calls this method again on the message thread, where the test passes
        // and the listeners are told.
        asyncBroadcaster.triggerAsyncUpdate();
        return;
    }

    tellListeners();
}

void SafeChangeBroadcaster::tellListeners()
{
    {
        const juce::ScopedLock sl (listenerLock);

        if (listeners.removeIf ([] (const juce::WeakReference<SafeChangeListener>& l) { return l.get() == nullptr; }) > 0)
            calls.entriesLeft();
    }

    // With the lock let go: a listener may run a script's callback, which
    // takes locks that a thread holds while it adds or removes a listener here.
    calls.tellListed (listenerLock, listeners, [this] (SafeChangeListener& l, auto&&) { l.changeListenerCallback (this); });
}

void SafeChangeBroadcaster::addChangeListener (SafeChangeListener* l)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.addIfNotAlreadyThere (l);
}

void SafeChangeBroadcaster::removeChangeListener (SafeChangeListener* l)
{
    {
        const juce::ScopedLock sl (listenerLock);

        for (int i = listeners.size(); --i >= 0;)
            if (listeners.getReference (i).get() == l)
                listeners.remove (i);

        calls.entriesLeft();
    }

    // Waits with the lock let go: a callback on another thread that adds or removes a listener
    // here needs that lock to finish.
    if (l != nullptr)
        calls.waitForCallsOnOtherThreads (l);
}

void SafeChangeBroadcaster::removeAllChangeListeners()
{
    juce::Array<juce::WeakReference<SafeChangeListener>> removed;

    {
        const juce::ScopedLock sl (listenerLock);
        // Taken out whole, so the waits below still have the references after the lock goes.
        removed.swapWith (listeners);
        calls.entriesLeft();
    }

    for (auto& l : removed)
        if (auto* p = l.get())
            calls.waitForCallsOnOtherThreads (p);
}

int SafeChangeBroadcaster::getNumChangeListeners() const
{
    // Listeners destroyed without unregistering still count until, for example, the next pass
    // drops them.
    const juce::ScopedLock sl (listenerLock);
    return listeners.size();
}

} // namespace taiv
