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

    const juce::ScopedLock sl (listenerLock);

    for (int i = 0; i < listeners.size();)
    {
        auto* l = listeners.getReference (i).get();

        if (l == nullptr)
        {
            listeners.remove (i);
            continue;
        }

        l->changeListenerCallback (this);

        // The callback may have removed entries: go on behind the one just called,
        // so the listener that moved into its place is not skipped.
        if (i < listeners.size() && listeners.getReference (i).get() == l)
            ++i;
        else
        {
            int newIndex = -1;

            for (int j = 0; j < listeners.size(); ++j)
                if (listeners.getReference (j).get() == l)
                    newIndex = j;

            if (newIndex >= 0)
                i = newIndex + 1;
        }
    }
}

void SafeChangeBroadcaster::addChangeListener (SafeChangeListener* l)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.addIfNotAlreadyThere (l);
    addPooledChangeListener (l);
}

void SafeChangeBroadcaster::removeChangeListener (SafeChangeListener* l)
{
    const juce::ScopedLock sl (listenerLock);

    for (int i = listeners.size(); --i >= 0;)
        if (listeners.getReference (i).get() == l)
            listeners.remove (i);

    removePooledChangeListener (l);
}

void SafeChangeBroadcaster::removeAllChangeListeners()
{
    const juce::ScopedLock sl (listenerLock);

    for (auto& l : listeners)
        if (auto* p = l.get())
            removePooledChangeListener (p);

    listeners.clear();
}

int SafeChangeBroadcaster::getNumChangeListeners() const
{
    const juce::ScopedLock sl (listenerLock);
    return listeners.size();
}

} // namespace taiv
