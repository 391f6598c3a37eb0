/*
 * Keeps one overlay state and text under a lock and passes the pair to weakly held listeners.
 * Sending and clearing replace it, then trigger the updater once the lock is let go. Its callback
 * reads the pair afresh, so changes made close together can arrive as one call with the last
 * values.
 */
#include "core/notify/OverlayMessageBroadcaster.h"

namespace taiv
{

OverlayMessageBroadcaster::OverlayMessageBroadcaster() = default;

OverlayMessageBroadcaster::~OverlayMessageBroadcaster()
{
    const juce::ScopedLock sl (lock);
    listeners.clear();
}

void OverlayMessageBroadcaster::sendOverlayMessage (int newState, const juce::String& newMessage)
{
    {
        const juce::ScopedLock sl (lock);

        // While state is 8, a send of 11 or of another 8 returns here and triggers no update.
        if (state == BlockingMessage)
            return;

        state = newState;
        text = newMessage;
    }

    updater.triggerAsyncUpdate();
}

void OverlayMessageBroadcaster::clearOverlayMessage()
{
    {
        const juce::ScopedLock sl (lock);
        state = None;
        text = {};
    }

    updater.triggerAsyncUpdate();
}

int OverlayMessageBroadcaster::getOverlayState() const
{
    const juce::ScopedLock sl (lock);
    return state;
}

juce::String OverlayMessageBroadcaster::getOverlayText() const
{
    const juce::ScopedLock sl (lock);
    return text;
}

void OverlayMessageBroadcaster::addOverlayListener (Listener* l)
{
    const juce::ScopedLock sl (lock);

    if (! listeners.contains (l))
        listeners.add (l);
}

void OverlayMessageBroadcaster::removeOverlayListener (Listener* l)
{
    const juce::ScopedLock sl (lock);
    listeners.removeAllInstancesOf (l);
}

void OverlayMessageBroadcaster::InternalAsyncUpdater::handleAsyncUpdate()
{
    // The lock is held for the whole pass: a listener must not wait for a
    // thread that sends overlay messages. Gone listeners leave the list here.
    const juce::ScopedLock sl (owner.lock);
    // Copied because the lock is re-entrant: a listener that sends or clears from its callback
    // leaves the pair unchanged for the rest of this pass.
    const auto s = owner.state;
    const auto t = owner.text;

    for (int i = 0; i < owner.listeners.size();)
    {
        if (auto* listener = owner.listeners.getReference (i).get())
        {
            listener->overlayMessageSent (s, t);
            ++i;
        }
        else
        {
            // The index stays: with entry 1 of 3 gone, the last moves to 1 and is visited next.
            owner.listeners.remove (i); // its storage shrinks once it is small
        }
    }
}

} // namespace taiv
