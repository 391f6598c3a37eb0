#include "core/threads/PooledUIUpdater.h"

namespace taiv
{

namespace
{
bool callerIsOnMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}
} // namespace

// The queue entry's weak reference is made with the broadcaster, so that
// notifying from the audio thread never allocates.
PooledUIUpdater::Broadcaster::Broadcaster() = default;

PooledUIUpdater::Broadcaster::~Broadcaster()
{
    masterReference.clear();
}

void PooledUIUpdater::Broadcaster::setHandler (PooledUIUpdater* updater)
{
    handler = updater;
}

bool PooledUIUpdater::Broadcaster::sendPooledChangeMessage()
{
    auto* updater = handler.get();

    if (updater == nullptr || pending.exchange (true))
        return false;

    return updater->broadcasters.push (queueEntry);
}

void PooledUIUpdater::Broadcaster::addPooledChangeListener (Listener* l)
{
    pooledListeners.addIfNotAlreadyThere (l);
}

void PooledUIUpdater::Broadcaster::removePooledChangeListener (Listener* l)
{
    pooledListeners.removeFirstMatchingValue (l);
}

//==============================================================================
PooledUIUpdater::SimpleTimer::SimpleTimer (PooledUIUpdater* u, bool shouldStart)
    : updater (u)
{
    if (shouldStart)
        startOrStop (true);
}

PooledUIUpdater::SimpleTimer::~SimpleTimer()
{
    detach();
    masterReference.clear();
}

void PooledUIUpdater::SimpleTimer::detach()
{
    // Removed at once, from any thread: a tick that is running this timer's
    // callback on the message thread finishes it first.
    detached.store (true);
    running.store (false);

    if (auto* u = updater.get())
        u->removeSimpleTimer (this);
}

namespace
{
bool mayChangeTimersNow()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return callerIsOnMessageThread() || (mm != nullptr && mm->currentThreadHasLockedMessageManager());
}
} // namespace

void PooledUIUpdater::SimpleTimer::applyStartOrStop (bool shouldStart)
{
    if (detached.load())
        return;

    running.store (shouldStart);

    if (auto* u = updater.get())
    {
        if (shouldStart)
            u->addSimpleTimer (this);
        else
            u->removeSimpleTimer (this);
    }
}

void PooledUIUpdater::SimpleTimer::startOrStop (bool shouldStart)
{
    if (mayChangeTimersNow())
    {
        applyStartOrStop (shouldStart);
        return;
    }

    // Dropped when the timer is gone before the message thread runs it.
    juce::WeakReference<SimpleTimer> self (this);
    juce::MessageManager::callAsync ([self, shouldStart]
    {
        if (auto* t = self.get())
            t->applyStartOrStop (shouldStart);
    });
}

//==============================================================================
PooledUIUpdater::PooledUIUpdater()
{
    masterReference.getSharedPointer (this);
    startTimer (intervalMs);
}

PooledUIUpdater::~PooledUIUpdater()
{
    masterReference.clear();
    stopTimer();
}

void PooledUIUpdater::addSimpleTimer (SimpleTimer* t)
{
    const juce::ScopedLock sl (lock);
    simpleTimers.addIfNotAlreadyThere (t);
}

void PooledUIUpdater::removeSimpleTimer (SimpleTimer* t)
{
    {
        const juce::ScopedLock sl (lock);
        simpleTimers.removeAllInstancesOf (t);
    }

    calls.waitForCallsOnOtherThreads (t);
}

int PooledUIUpdater::getNumSimpleTimers() const
{
    const juce::ScopedLock sl (lock);
    return simpleTimers.size();
}

void PooledUIUpdater::timerCallback()
{
    {
        const juce::ScopedLock sl (lock);
        simpleTimers.removeIf ([] (const juce::WeakReference<SimpleTimer>& t) { return t.get() == nullptr; });
    }

    // With the lock let go: a callback delivers a data object's events, whose
    // listeners may run script callbacks, while a thread holding the script
    // lock starts a timer. One started meanwhile waits for the next tick.
    calls.tellListed (lock, simpleTimers, [] (SimpleTimer& t, auto&&) { t.timerCallback(); });

    // Only what was queued before the tick, in the order queued: a listener
    // that notifies again is served on the next tick instead of keeping this
    // one busy.
    auto numToDeliver = broadcasters.getApproximateSize();

    if (numToDeliver == 0)
        return;

    broadcasters.drain ([&numToDeliver] (juce::WeakReference<Broadcaster>& entry)
    {
        if (auto* b = entry.get())
        {
            b->pending.store (false);

            // A listener may delete the broadcaster; stop as soon as it is gone.
            for (int i = 0; entry.get() != nullptr && i < b->pooledListeners.size(); ++i)
                if (auto* l = b->pooledListeners.getReference (i).get())
                    l->handlePooledMessage (b);
        }

        return --numToDeliver > 0 ? MultithreadedQueueHelpers::ReturnStatus::Continue
                                  : MultithreadedQueueHelpers::ReturnStatus::Stop;
    });
}

} // namespace taiv
