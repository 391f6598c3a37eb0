#pragma once

#include "core/threads/BoundedMultiProducerQueue.h"
#include "core/threads/PooledUIUpdater.h"
#include "core/threads/ReadWriteSpinLock.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <tuple>

namespace taiv
{

/** A listener entry of a LambdaBroadcaster: a function bound to its owner. */
template <typename ReturnType, typename... Args>
struct SafeLambdaBase
{
    virtual ~SafeLambdaBase() = default;

    virtual ReturnType call (Args... args) = 0;
    virtual bool isValid() const = 0;
    virtual bool isFrom (const void* obj) const = 0;
};

/** Calls its function only while the owner exists (held by weak reference). */
template <typename ObjectType, typename ReturnType, typename... Args>
struct SafeLambda : public SafeLambdaBase<ReturnType, Args...>
{
    using Function = std::function<ReturnType (ObjectType&, Args...)>;

    SafeLambda (ObjectType& o, const Function& f) : owner (&o), function (f) {}

    ReturnType call (Args... args) override
    {
        if (auto* o = owner.get())
            return function (*o, args...);

        return ReturnType();
    }

    bool isValid() const override { return owner.get() != nullptr; }
    bool isFrom (const void* obj) const override { return obj != nullptr && static_cast<const void*> (owner.get()) == obj; }

    juce::WeakReference<ObjectType> owner;
    Function function;
};

/** Broadcasts a typed value to functions bound to owner objects by weak
    reference and keeps the last value sent (or, when asked, every value). Sends run on the calling
    thread, or on the message thread when asked to or when another thread is
    changing the listener list at that moment: a send never blocks on a list
    change. A listener must not add or remove listeners of the same
    broadcaster, nor send on it synchronously, from inside its own call. */
template <typename... Args>
class LambdaBroadcaster
{
public:
    using Entry = SafeLambdaBase<void, Args...>;

    LambdaBroadcaster() = default;

    ~LambdaBroadcaster()
    {
        lockFreeUpdater = nullptr;
        updater.cancelPendingUpdate();
        removeAllListeners();
    }

    /** Delivers asynchronous sends from the pooled interface timer instead of
        a message: a send from any thread then only raises a flag, and every
        send between two ticks gives one delivery of the latest value. Replaces
        an earlier updater; started while there are listeners. */
    void enableLockFreeUpdate (PooledUIUpdater* pooledUpdater)
    {
        lockFreeUpdater = nullptr;
        lockFreeUpdater = std::make_unique<LockFreeUpdater> (*this, pooledUpdater);
    }

    /** Keeps every value sent with a notification, not only the last one:
        a delivery then hands each queued value to the listeners, in the order
        sent. The queue's room is taken here, so a send stays free of locks
        and allocation; when it is full a send is not queued, and the delivery
        that finds that happened ends with the last value once more, so the
        listeners always end on the latest. Set up before the first send. */
    void enableValueQueue (int capacity)
    {
        valueQueue = std::make_unique<BoundedMultiProducerQueue<std::tuple<Args...>>> (capacity);
    }

    bool hasValueQueue() const noexcept { return valueQueue != nullptr; }

    /** Delivers the pending value on the message thread at each tick. */
    struct LockFreeUpdater : public PooledUIUpdater::SimpleTimer
    {
        LockFreeUpdater (LambdaBroadcaster& p, PooledUIUpdater* u)
            : SimpleTimer (u, p.getNumListeners() > 0), parent (p)
        {
        }

        // Out of the updater at once, from any thread, before this part is gone.
        ~LockFreeUpdater() override { detach(); }

        void timerCallback() override
        {
            // Cleared before the value is read: a send landing meanwhile is
            // delivered at the next tick, never lost.
            if (pending.exchange (false))
                parent.sendInternal();
        }

        LambdaBroadcaster& parent;
        std::atomic<bool> pending { false };
    };

    LockFreeUpdater* getLockFreeUpdater() const noexcept { return lockFreeUpdater.get(); }

    /** Registers a function of the owner; with sendCurrentValue it is called
        once at once with the last value. Never from inside a listener call. */
    template <typename ObjectType>
    void addListener (ObjectType& owner, const typename SafeLambda<ObjectType, void, Args...>::Function& f,
                      bool sendCurrentValue = true)
    {
        removeDanglingListeners();

        auto* entry = new SafeLambda<ObjectType, void, Args...> (owner, f);

        {
            ReadWriteSpinLock::ScopedWriteLock sl (lock);
            listeners.add (entry);
        }

        if (lockFreeUpdater != nullptr && ! lockFreeUpdater->isRunning())
            lockFreeUpdater->start();

        if (sendCurrentValue)
            std::apply ([entry] (auto&&... a) { entry->call (a...); }, copyLastValue());
    }

    /** Removes every function registered by that owner. */
    template <typename ObjectType>
    void removeListener (ObjectType& owner)
    {
        {
            ReadWriteSpinLock::ScopedWriteLock sl (lock);
            const void* p = static_cast<const void*> (&owner);

            for (int i = listeners.size(); --i >= 0;)
                if (listeners.getUnchecked (i)->isFrom (p))
                    listeners.remove (i);

            removeDanglingListeners();
        }
    }

    void removeAllListeners()
    {
        juce::OwnedArray<Entry> moved;

        {
            ReadWriteSpinLock::ScopedWriteLock sl (lock);
            moved.swapWith (listeners);
        }
        // The entries die here, outside the lock.
    }

    /** Drops the entries whose owner no longer exists. */
    void removeDanglingListeners()
    {
        // The list is only looked at under a read (or this thread's write): another
        // thread may be changing it. When a read is not to be had now, the dead
        // entries stay until the next chance; delivery skips them anyway.
        bool anyDangling = false;

        {
            ReadWriteSpinLock::ScopedTryReadLock sl (lock);

            if (sl.ok())
                for (auto* l : listeners)
                    anyDangling = anyDangling || ! l->isValid();
        }

        if (! anyDangling)
            return;

        ReadWriteSpinLock::ScopedWriteLock sl (lock);

        for (int i = listeners.size(); --i >= 0;)
            if (! listeners.getUnchecked (i)->isValid())
                listeners.remove (i);
    }

    /** Stores the value (always) and delivers it as the notification type says:
        synchronously on this thread, or deferred to the message thread. */
    void sendMessage (juce::NotificationType n, Args... args)
    {
        {
            const juce::SpinLock::ScopedLockType sl (valueLock);
            lastValue = std::make_tuple (args...);
        }

        if (valueQueue != nullptr && n != juce::dontSendNotification && ! valueQueue->push (std::make_tuple (args...)))
            valueQueueOverflowed.store (true);

        switch (n)
        {
            case juce::dontSendNotification:
                return;
            case juce::sendNotification:
            case juce::sendNotificationSync:
                sendInternal();
                return;
            case juce::sendNotificationAsync:
                triggerAsync();
                return;
        }
    }

    /** Delivers the last value now, or hands the delivery to the message thread
        when another thread is changing the listener list. */
    void sendInternal()
    {
        removeDanglingListeners();

        ReadWriteSpinLock::ScopedTryReadLock sl (lock);

        if (! sl.ok())
        {
            triggerAsync();
            return;
        }

        if (valueQueue != nullptr)
        {
            std::tuple<Args...> queued;

            while (valueQueue->pop (queued))
                deliver (queued);

            if (! valueQueueOverflowed.exchange (false))
                return;
        }

        // A copy taken under the value guard, so no listener sees a half-written value.
        deliver (copyLastValue());
    }

    std::tuple<Args...> getLastValue() const { return copyLastValue(); }

    int getNumListeners() const noexcept { return listeners.size(); }

    /** Delivers the last value on the message thread. */
    struct Updater : public juce::AsyncUpdater
    {
        explicit Updater (LambdaBroadcaster& p) : parent (p) {}
        ~Updater() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override { parent.sendInternal(); }
        LambdaBroadcaster& parent;
    };

private:
    void triggerAsync()
    {
        if (auto* u = lockFreeUpdater.get())
            u->pending.exchange (true);
        else
            updater.triggerAsyncUpdate();
    }

    /** Under the listener list's read lock. */
    void deliver (const std::tuple<Args...>& value)
    {
        for (auto* l : listeners)
            if (l->isValid())
                std::apply ([l] (auto&&... a) { l->call (a...); }, value);
    }

    std::tuple<Args...> copyLastValue() const
    {
        const juce::SpinLock::ScopedLockType sl (valueLock);
        return lastValue;
    }

    std::tuple<Args...> lastValue {};
    mutable juce::SpinLock valueLock;
    Updater updater { *this };
    ReadWriteSpinLock lock;
    juce::OwnedArray<Entry> listeners;
    std::unique_ptr<LockFreeUpdater> lockFreeUpdater;
    std::unique_ptr<BoundedMultiProducerQueue<std::tuple<Args...>>> valueQueue;
    std::atomic<bool> valueQueueOverflowed { false };

    JUCE_DECLARE_NON_COPYABLE (LambdaBroadcaster)
};

} // namespace taiv
