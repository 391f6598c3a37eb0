#include "core/notify/UpdateDispatcher.h"

#include "core/threads/LockHelpers.h"

#include <optional>

namespace taiv
{

// The queue entry's weak reference is made with the listener, so that a
// request from the audio thread never allocates.
UpdateDispatcher::Listener::Listener (UpdateDispatcher* d)
    : dispatcher (d)
{
}

UpdateDispatcher::Listener::~Listener()
{
    masterReference.clear();
    dispatcher = nullptr;
}

void UpdateDispatcher::Listener::triggerAsyncUpdate()
{
    // Repeated requests only look.
    if (pending.load() && ! cancelled.load())
        return;

    // Before pending is looked at again: a tick that clears pending after
    // this reads the withdrawal undone and calls; one that cleared it before
    // leaves the exchange below to queue the listener anew. A withdrawn
    // request that still waits is so asked for again, not lost.
    cancelled.exchange (false);

    // Two threads that pass the test above together queue the listener once.
    if (pending.exchange (true))
        return;

    if (auto* d = dispatcher.get())
        d->queue.push (queueEntry);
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

void UpdateDispatcher::timerCallback()
{
    // Its listeners read the interface a compile on the road writes (the live
    // face's wrappers take the components' properties): a tick delivers
    // within a hold of the script lock, and leaves what waits to the next
    // tick when another thread holds it. Only tried, and only when something
    // waits: an audio thread's script callback skips its block while another
    // thread holds the lock or waits for its turn.
    if (queue.getApproximateSize() == 0)
        return;

    std::optional<LockHelpers::ScopedLockByType> sl;

    if (mainController != nullptr && ! LockHelpers::holdScriptLockWithin (mainController, sl, 0.0))
        return;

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
