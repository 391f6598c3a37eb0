#pragma once

#include "core/threads/BoundedMultiProducerQueue.h"
#include "core/threads/PooledUIUpdater.h"
#include "core/threads/ReadWriteSpinLock.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>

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

/** The last of the values that any threads store, for any thread to copy. For
    values that copy as plain bytes (all the audio thread sends) neither side
    takes a lock or waits for the other: each store writes a slot of its own,
    and a copy takes the newest slot that no store is writing, reading again
    only when a store began on it meanwhile. Other values are copied under a
    spin lock, so the audio thread never stores them. */
template <typename Value, bool copiesAsBytes>
class LastValue
{
public:
    void store (const Value& v)
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        value = v;
    }

    Value load() const
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        return value;
    }

private:
    Value value {};
    mutable juce::SpinLock lock;
};

template <typename Value>
class LastValue<Value, true>
{
public:
    LastValue()
    {
        Words initial {};
        const Value v {};
        std::memcpy (initial.data(), static_cast<const void*> (&v), sizeof (Value));

        for (auto& slot : slots)
            for (size_t i = 0; i < numWords; ++i)
                slot.words[i].store (initial[i], std::memory_order_relaxed);
    }

    void store (const Value& v) noexcept
    {
        Words w {};
        std::memcpy (w.data(), static_cast<const void*> (&v), sizeof (Value));

        for (;;)
        {
            // Stores are numbered in the order they begin; a slot's stamp is
            // twice the number of the store that wrote it, plus one while it writes.
            const auto number = lastNumber.fetch_add (1) + 1;
            auto& slot = slots[(size_t) (number % numSlots)];
            auto stamp = slot.stamp.load();

            // A store that began earlier still writes there: the next slot.
            if ((stamp & 1) != 0)
                continue;

            // One that began later is done there already, and its value wins.
            if (stamp / 2 > number)
                return;

            if (! slot.stamp.compare_exchange_strong (stamp, number * 2 + 1))
                continue;

            // The words never show before the odd stamp does.
            std::atomic_thread_fence (std::memory_order_release);

            for (size_t i = 0; i < numWords; ++i)
                slot.words[i].store (w[i], std::memory_order_relaxed);

            slot.stamp.store (number * 2, std::memory_order_release);
            return;
        }
    }

    Value load() const noexcept
    {
        for (;;)
        {
            const Slot* newest = nullptr;
            juce::uint64 newestStamp = 0;

            for (auto& slot : slots)
            {
                const auto stamp = slot.stamp.load (std::memory_order_acquire);

                if ((stamp & 1) == 0 && (newest == nullptr || stamp > newestStamp))
                {
                    newest = &slot;
                    newestStamp = stamp;
                }
            }

            // Every slot is being written: as many stores are under way at once.
            if (newest == nullptr)
                continue;

            Words w;

            for (size_t i = 0; i < numWords; ++i)
                w[i] = newest->words[i].load (std::memory_order_relaxed);

            std::atomic_thread_fence (std::memory_order_acquire);

            if (newest->stamp.load (std::memory_order_relaxed) != newestStamp)
                continue;

            Value v;
            std::memcpy (static_cast<void*> (&v), w.data(), sizeof (Value));
            return v;
        }
    }

private:
    static constexpr size_t numWords = (sizeof (Value) + sizeof (juce::uint64) - 1) / sizeof (juce::uint64);
    static constexpr juce::uint64 numSlots = 4;
    using Words = std::array<juce::uint64, numWords>;

    struct Slot
    {
        std::atomic<juce::uint64> stamp { 0 };
        std::array<std::atomic<juce::uint64>, numWords> words;
    };

    std::array<Slot, (size_t) numSlots> slots;
    std::atomic<juce::uint64> lastNumber { 0 };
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
        static_assert (valuesCopyAsBytes, "a send from the audio thread hands its value over without a lock only when it copies as bytes");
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
        lastValue.store (std::make_tuple (args...));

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

        // A whole copy: no listener sees a half-written value.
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

    std::tuple<Args...> copyLastValue() const { return lastValue.load(); }

    static constexpr bool valuesCopyAsBytes = (std::is_trivially_copyable_v<Args> && ...);

    LastValue<std::tuple<Args...>, valuesCopyAsBytes> lastValue;
    Updater updater { *this };
    ReadWriteSpinLock lock;
    juce::OwnedArray<Entry> listeners;
    std::unique_ptr<LockFreeUpdater> lockFreeUpdater;
    std::unique_ptr<BoundedMultiProducerQueue<std::tuple<Args...>>> valueQueue;
    std::atomic<bool> valueQueueOverflowed { false };

    JUCE_DECLARE_NON_COPYABLE (LambdaBroadcaster)
};

} // namespace taiv
