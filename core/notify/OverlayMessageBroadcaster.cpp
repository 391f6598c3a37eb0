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

        if (state == CustomErrorMessage)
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
    int s;
    juce::String t;
    juce::Array<juce::WeakReference<Listener>> current;

    {
        const juce::ScopedLock sl (owner.lock);
        s = owner.state;
        t = owner.text;
        current = owner.listeners;
    }

    for (auto& l : current)
        if (auto* listener = l.get())
            listener->overlayMessageSent (s, t);
}

} // namespace taiv
