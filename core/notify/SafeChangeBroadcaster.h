#pragma once

#include "core/threads/ListenerCalls.h"
#include "core/threads/PooledUIUpdater.h"

namespace taiv
{

class SafeChangeBroadcaster;

/** Receives change messages from safe change broadcasters, on the message
    thread. Held only weakly: a listener destroyed without unregistering is
    skipped, never called. */
class SafeChangeListener : public PooledUIUpdater::Listener
{
public:
    SafeChangeListener() = default;
    ~SafeChangeListener() override;

    /** Called with null when the pooled message came from another kind of broadcaster. */
    virtual void changeListenerCallback (SafeChangeBroadcaster* b) = 0;

    void handlePooledMessage (PooledUIUpdater::Broadcaster* b) override;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SafeChangeListener)
};

/** A change broadcaster whose listeners are held by weak reference. A
    synchronous send calls them at once on the message thread and defers
    itself there from any other thread; pooled posts (from any thread,
    allocation-free) reach the same listeners at the pooled interface
    updater's tick, through the one pooled listener of its own. Both roads
    tell them in turn with the listener lock let go (see ListenerCalls). */
class SafeChangeBroadcaster : public PooledUIUpdater::Broadcaster
{
public:
    explicit SafeChangeBroadcaster (const juce::String& name = {});
    ~SafeChangeBroadcaster() override;

    /** Any thread. On the message thread (or with the message manager locked)
        the listeners are called now; elsewhere one deferred pass is posted. */
    void sendSynchronousChangeMessage();

    /** Any thread: one pass on the message thread, however many calls come before it. */
    void sendChangeMessage();

    void addChangeListener (SafeChangeListener* l);

    /** Removes the listener's entries; null removes the dead ones. When
        another thread is telling it (a synchronous send or the pooled tick),
        returns once that call ended. */
    void removeChangeListener (SafeChangeListener* l);

    void removeAllChangeListeners();

    int getNumChangeListeners() const;

    const juce::String& getBroadcasterName() const noexcept { return name; }

private:
    struct AsyncBroadcaster : public juce::AsyncUpdater
    {
        explicit AsyncBroadcaster (SafeChangeBroadcaster& o) : owner (o) {}
        ~AsyncBroadcaster() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override { owner.sendSynchronousChangeMessage(); }
        SafeChangeBroadcaster& owner;
    };

    /** The pooled tick's way to the listeners: the same list, lock and turns
        as a synchronous send's. */
    struct PooledRelay : public PooledUIUpdater::Listener
    {
        explicit PooledRelay (SafeChangeBroadcaster& o) : owner (o) {}
        void handlePooledMessage (PooledUIUpdater::Broadcaster*) override { owner.tellListeners(); }
        SafeChangeBroadcaster& owner;
    };

    void tellListeners();

    juce::String name;
    AsyncBroadcaster asyncBroadcaster { *this };
    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<SafeChangeListener>> listeners;
    PooledRelay pooledRelay { *this };

    // Last: as it goes it waits for a delivery on another thread to end.
    ListenerCalls calls;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SafeChangeBroadcaster)
    JUCE_DECLARE_NON_COPYABLE (SafeChangeBroadcaster)
};

} // namespace taiv
