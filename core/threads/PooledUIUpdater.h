#pragma once

#include "core/threads/ListenerCalls.h"
#include "core/threads/MultiProducerQueue.h"
#include "core/threads/SuspendableTimer.h"

#include <atomic>
#include <vector>

namespace taiv
{

/** The controller's one 30 ms interface timer: runs the started pooled timers
    and delivers the change notifications that broadcasters queued from any
    thread. Notifying never allocates, locks or waits, so the audio thread may
    notify; several threads may notify at the same time. */
class PooledUIUpdater : public SuspendableTimer
{
public:
    /** The ring's room: what as many broadcasters can notify within one tick
        before the rest wait in their own entries. A broadcaster is queued at
        most once (its pending flag), so nothing is ever dropped. Every slot
        is touched at construction, on every instance's start-up. */
    static constexpr int queueCapacity = 1024;
    static constexpr int intervalMs = 30;

    class Broadcaster;

    /** Told on the message thread when a broadcaster it listens to changed. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void handlePooledMessage (Broadcaster* b) = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** Something whose changes are delivered by the pooled tick. Notifying
        between two ticks is merged into one delivery. */
    class Broadcaster
    {
    public:
        Broadcaster();
        virtual ~Broadcaster();

        /** Any thread, including the audio thread; never allocates. False when
            nothing was queued (no updater, or already pending). */
        bool sendPooledChangeMessage();

        void setHandler (PooledUIUpdater* updater);

        /** Message thread. */
        void addPooledChangeListener (Listener* l);
        void removePooledChangeListener (Listener* l);

        bool isPending() const noexcept { return pending.load(); }

    private:
        friend class PooledUIUpdater;

        juce::WeakReference<PooledUIUpdater> handler;
        juce::Array<juce::WeakReference<Listener>> pooledListeners;
        std::atomic<bool> pending { false };

        JUCE_DECLARE_WEAK_REFERENCEABLE (Broadcaster)

        MultiProducerQueue<juce::WeakReference<Broadcaster>>::Entry queueEntry { juce::WeakReference<Broadcaster> (this) };

        JUCE_DECLARE_NON_COPYABLE (Broadcaster)
    };

    /** A timer whose callback runs in the pooled tick. */
    class SimpleTimer
    {
    public:
        explicit SimpleTimer (PooledUIUpdater* updater, bool shouldStart = true);
        virtual ~SimpleTimer();

        virtual void timerCallback() = 0;

        /** Starts (true) or stops (false) the timer. On the message thread, or
            holding the message-manager lock, it takes effect at once; from any
            other thread it is posted there, kept by the updater until then,
            and dropped when the timer detaches first. Without an updater only
            the running flag changes. */
        void startOrStop (bool shouldStart);

        void start() { startOrStop (true); }
        void stop() { startOrStop (false); }

        /** The last state asked for that has taken effect. */
        bool isRunning() const noexcept { return running.load(); }

    protected:
        /** Takes the timer out of its updater at once, from any thread, and drops
            starts still on their way: once it returns no tick runs the callback.
            The callback belongs to the subclass, so a subclass calls this first
            in its destructor, and starts itself (start()) at the end of its
            constructor rather than through the base's flag when it may be made
            off the message thread. */
        void detach();

    private:
        void applyStartOrStop (bool shouldStart);

        friend class PooledUIUpdater;

        std::atomic<bool> running { false };
        std::atomic<bool> detached { false };
        juce::WeakReference<PooledUIUpdater> updater;

        JUCE_DECLARE_WEAK_REFERENCEABLE (SimpleTimer)
        JUCE_DECLARE_NON_COPYABLE (SimpleTimer)
    };

    PooledUIUpdater();
    ~PooledUIUpdater() override;

    /** Message thread, every 30 ms. */
    void timerCallback() override;

    int getNumSimpleTimers() const;

private:
    /** A start or stop asked for off the message thread, on its way there. */
    struct PostedChange
    {
        SimpleTimer* timer;
        bool shouldStart;
    };

    void addSimpleTimer (SimpleTimer* t);
    void removeSimpleTimer (SimpleTimer* t);
    void postStartOrStop (SimpleTimer* t, bool shouldStart);
    void applyPostedChanges();

    /** The timer's detach: drops its posted changes and takes it out. */
    void forgetTimer (SimpleTimer* t);

    juce::CriticalSection lock;
    juce::Array<juce::WeakReference<SimpleTimer>> simpleTimers;
    std::vector<PostedChange> postedChanges;
    ListenerCalls calls;
    MultiProducerQueue<juce::WeakReference<Broadcaster>> broadcasters { queueCapacity };

    JUCE_DECLARE_WEAK_REFERENCEABLE (PooledUIUpdater)
    JUCE_DECLARE_NON_COPYABLE (PooledUIUpdater)
};

} // namespace taiv
