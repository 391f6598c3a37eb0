#include "core/threads/PooledUIUpdater.h"

#include <algorithm>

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
        u->forgetTimer (this);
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

    if (auto* u = updater.get())
        u->postStartOrStop (this, shouldStart);
    else
        running.store (shouldStart);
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

    // What is still on its way takes effect on the flags alone.
    const juce::ScopedLock sl (lock);

    for (const auto& p : postedChanges)
        p.timer->running.store (p.shouldStart);

    postedChanges.clear();
}

void PooledUIUpdater::postStartOrStop (SimpleTimer* t, bool shouldStart)
{
    {
        const juce::ScopedLock sl (lock);
        postedChanges.push_back ({ t, shouldStart });
    }

    // The call reaches the timer only through the list, which its detach
    // empties of it under the lock: a timer gone by then is never touched.
    juce::WeakReference<PooledUIUpdater> self (this);
    juce::MessageManager::callAsync ([self]
    {
        if (auto* u = self.get())
            u->applyPostedChanges();
    });
}

void PooledUIUpdater::applyPostedChanges()
{
    const juce::ScopedLock sl (lock);

    for (const auto& p : postedChanges)
    {
        p.timer->running.store (p.shouldStart);

        if (p.shouldStart)
            simpleTimers.addIfNotAlreadyThere (p.timer);
        else if (simpleTimers.removeAllInstancesOf (p.timer) > 0)
            calls.entriesLeft();
    }

    postedChanges.clear();
}

void PooledUIUpdater::forgetTimer (SimpleTimer* t)
{
    {
        const juce::ScopedLock sl (lock);
        postedChanges.erase (std::remove_if (postedChanges.begin(), postedChanges.end(),
                                             [t] (const PostedChange& p) { return p.timer == t; }),
                             postedChanges.end());
    }

    removeSimpleTimer (t);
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

        if (simpleTimers.removeAllInstancesOf (t) > 0)
            calls.entriesLeft();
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

        if (simpleTimers.removeIf ([] (const juce::WeakReference<SimpleTimer>& t) { return t.get() == nullptr; }) > 0)
            calls.entriesLeft();
    }

    // With the lock let go: a callback delivers a data object's events, whose
    // listeners may run script callbacks, while a thread holding the script
    // lock drops a timer. One started meanwhile runs in this tick too.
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
