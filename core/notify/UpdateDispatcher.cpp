#include "core/notify/UpdateDispatcher.h"

namespace taiv
{

UpdateDispatcher::Listener::Listener (UpdateDispatcher* d)
    : dispatcher (d)
{
    // Made now so that a request from the audio thread never allocates it.
    masterReference.getSharedPointer (this);
}

UpdateDispatcher::Listener::~Listener()
{
    masterReference.clear();
    dispatcher = nullptr;
}

void UpdateDispatcher::Listener::triggerAsyncUpdate()
{
    if (pending.load())
        return;

    cancelled.exchange (false);
    pending.exchange (true);

    auto* d = dispatcher.get();

    if (d == nullptr)
        return;

    // A request that could not be queued must not silence the listener for good.
    if (! d->push (this))
        pending.exchange (false);
}

void UpdateDispatcher::Listener::cancelPendingUpdate()
{
    if (pending.load())
        cancelled.exchange (true);
}

//==============================================================================
UpdateDispatcher::UpdateDispatcher (MainControllerBase* mc)
    : mainController (mc)
{
    masterReference.getSharedPointer (this);
    startTimer (intervalMs);
}

UpdateDispatcher::~UpdateDispatcher()
{
    queue.drain ({});
    stopTimer();
    masterReference.clear();
}

bool UpdateDispatcher::push (Listener* l)
{
    return queue.push (juce::WeakReference<Listener> (l));
}

void UpdateDispatcher::timerCallback()
{
    queue.drain ([] (juce::WeakReference<Listener>& ref)
    {
        if (auto* l = ref.get())
        {
            l->pending.exchange (false);

            if (! l->cancelled.load())
                l->handleAsyncUpdate();
        }

        return MultithreadedQueueHelpers::ReturnStatus::Continue;
    });
}

} // namespace taiv
