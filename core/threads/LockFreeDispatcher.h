#pragma once

#include "core/MainControllerBase.h"
#include "core/threads/Dispatchable.h"
#include "core/threads/MultiProducerQueue.h"

#include <juce_events/juce_events.h>

#include <new>
#include <type_traits>
#include <utility>

namespace taiv
{

/** Runs functions on the message thread for objects that may die first: at
    once when posted there, else queued lock-free and worked off by a 30 ms
    timer, skipping targets that are gone. Nothing is dispatched while the
    audio is suspended. A post takes no lock; it does not allocate while the
    ring has room and the function is kept inline (see QueuedFunction).
    Beyond the ring a job takes a heap node, so the audio thread posts only
    through a StandingPost (its place beyond the ring made beforehand) or
    into the ring alone (queueInTheRingAlone). Jobs run in the order posted,
    standing posts among them: one order, whichever place each waits in. */
class MainControllerBase::LockFreeDispatcher : public juce::Timer
{
public:
    /** Thrown by a dispatched function to end the current dispatching. */
    struct AbortSignal
    {
    };

    /** Told on the message thread once a whole preset (a new module tree)
        was loaded and its interface is being rebuilt. A user preset leaves
        the interface standing and tells nobody here. */
    class PresetLoadListener
    {
    public:
        virtual ~PresetLoadListener() = default;
        virtual void presetLoaded() = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (PresetLoadListener)
    };

    using Function = Dispatchable::Function;

    struct Job;

    /** A queued job's function in two words, so that the ring's room stays
        small: a function object of at most one
        word that copies as plain bytes (a function pointer, a lambda capturing
        a pointer or a few flags) is kept inline; any other one, a
        std::function included, is moved to the heap. Move-only. */
    class QueuedFunction
    {
    public:
        QueuedFunction() noexcept = default;

        /** Whether a function object of this type is kept without the heap. */
        template <typename F>
        static constexpr bool isKeptInline() noexcept
        {
            using Fn = std::decay_t<F>;
            return sizeof (Fn) <= sizeof (void*) && alignof (Fn) <= alignof (void*) && std::is_trivially_copyable_v<Fn>;
        }

        template <typename F>
        explicit QueuedFunction (F&& f)
        {
            using Fn = std::decay_t<F>;

            if constexpr (isKeptInline<F>())
            {
                new (payload.bytes) Fn (std::forward<F> (f));
                call = [] (Payload& p, Dispatchable* d, bool destroyOnly) -> Dispatchable::Status
                {
                    return destroyOnly ? Dispatchable::Done : (*std::launder (reinterpret_cast<Fn*> (p.bytes))) (d);
                };
            }
            else
            {
                payload.boxed = new Fn (std::forward<F> (f));
                call = [] (Payload& p, Dispatchable* d, bool destroyOnly) -> Dispatchable::Status
                {
                    auto* fn = static_cast<Fn*> (p.boxed);

                    if (! destroyOnly)
                        return (*fn) (d);

                    delete fn;
                    return Dispatchable::Done;
                };
            }
        }

        QueuedFunction (QueuedFunction&& other) noexcept : call (other.call), payload (other.payload)
        {
            other.call = nullptr;
        }

        QueuedFunction& operator= (QueuedFunction&& other) noexcept
        {
            if (this != &other)
            {
                reset();
                call = other.call;
                payload = other.payload;
                other.call = nullptr;
            }

            return *this;
        }

        ~QueuedFunction() { reset(); }

        Dispatchable::Status operator() (Dispatchable* target) { return call (payload, target, false); }
        explicit operator bool() const noexcept { return call != nullptr; }

    private:
        friend struct Job;

        /** Only for a function kept inline, whose bytes are all of it. */
        QueuedFunction copyOfInline() const noexcept
        {
            QueuedFunction copy;
            copy.call = call;
            copy.payload = payload;
            return copy;
        }

        union Payload
        {
            alignas (void*) unsigned char bytes[sizeof (void*)];
            void* boxed;
        };

        using Call = Dispatchable::Status (*) (Payload&, Dispatchable*, bool destroyOnly);

        void reset() noexcept
        {
            if (call != nullptr)
                call (payload, nullptr, true);

            call = nullptr;
        }

        Call call = nullptr;
        Payload payload {};

        JUCE_DECLARE_NON_COPYABLE (QueuedFunction)
    };

    /** The queued element. Its run status is not kept: a drain reads it off
        the call that returns it. */
    struct Job
    {
        juce::WeakReference<Dispatchable> target;
        QueuedFunction function;

        /** A standing post's job (its function a pointer, kept inline) as it
            is queued again and comes out: copied without the heap. */
        Job standInCopy() const noexcept
        {
            Job copy;
            copy.target = target;
            copy.function = function.copyOfInline();
            return copy;
        }
    };

    /** What an owner that posts from the audio thread keeps, made with it
        (off the audio thread): its job's place beyond the ring, so that its
        post takes no memory and is never lost, full ring or not. Queued at
        most once at a time: a post while it waits joins it, one made once
        its function began queues it again. The function is a plain one (a
        function pointer, a lambda capturing nothing) and gets the target. */
    class StandingPost
    {
    public:
        using Call = Dispatchable::Status (*) (Dispatchable*);

        StandingPost (Dispatchable& target, Call f) : call (f), entry (makeJob (target, *this)) {}

        /** Whether it waits to run. */
        bool isWaiting() const noexcept { return waiting.load(); }

    private:
        friend class LockFreeDispatcher;

        static Job makeJob (Dispatchable& target, StandingPost& p)
        {
            Job job;
            job.target = &target;

            // The post's owner is the target: while the target lives, so does the post.
            job.function = QueuedFunction ([post = &p] (Dispatchable* d)
            {
                post->waiting.store (false);
                return post->call (d);
            });

            return job;
        }

        const Call call;
        std::atomic<bool> waiting { false };
        MultiProducerQueue<Job>::Entry entry;

        JUCE_DECLARE_NON_COPYABLE (StandingPost)
    };

    static constexpr int queueCapacity = 1024;
    static constexpr int timerIntervalMs = 30;

    explicit LockFreeDispatcher (MainControllerBase& mc);
    ~LockFreeDispatcher() override;

    /** Any thread. True when the function ran to Done before returning, false
        when it was queued. The function takes the target and returns a
        Dispatchable::Status. */
    template <typename F>
    bool postToMessageThread (Dispatchable* target, F&& f)
    {
        if (isSuspended() || ! isMessageThread())
        {
            queue (target, QueuedFunction (std::forward<F> (f)));
            return false;
        }

        const auto wasDispatching = dispatching;
        dispatching = true;
        auto status = Dispatchable::NotExecuted;

        try
        {
            status = f (target);
        }
        catch (const AbortSignal&)
        {
            status = Dispatchable::StopDispatching;
        }

        dispatching = wasDispatching;

        if (status == Dispatchable::Done)
            return true;

        queue (target, QueuedFunction (std::forward<F> (f)));
        return false;
    }

    /** Any thread, the audio thread included: queues the function (one whose
        captures fit a pointer, which stays inline) where the ring has room
        for it, so it never takes memory; false, nothing queued, where the
        ring is full (the message thread far behind). */
    template <typename F>
    bool queueInTheRingAlone (Dispatchable* target, F&& f) noexcept
    {
        static_assert (QueuedFunction::isKeptInline<F>(), "a function queued in the ring alone stays inline");
        Job job;
        job.target = target;
        job.function = QueuedFunction (std::forward<F> (f));
        return jobs.pushIntoTheRingAlone (std::move (job));
    }

    /** Any thread, the audio thread included: queues the post for the
        message thread's next tick (on the message thread too), unless it
        waits already; takes no memory and never fails. */
    void post (StandingPost& p) noexcept
    {
        if (! p.waiting.exchange (true))
            jobs.push (p.entry);
    }

    /** Message thread, every 30 ms. */
    void timerCallback() override;

    void clearQueueWithoutCalling();

    /** True while a function posted on the message thread runs directly. */
    bool isDispatching() const noexcept { return dispatching; }

    void addPresetLoadListener (PresetLoadListener* l);
    void removePresetLoadListener (PresetLoadListener* l);

    /** Message thread: tells every live preset-load listener. */
    void sendPresetLoadMessage();

private:
    bool isSuspended() const noexcept;
    static bool isMessageThread() noexcept;
    void queue (Dispatchable* target, QueuedFunction&& f);

    juce::Array<juce::WeakReference<PresetLoadListener>> presetLoadListeners;
    MultiProducerQueue<Job> jobs { queueCapacity };
    MainControllerBase& controller;
    bool dispatching = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LockFreeDispatcher)
    JUCE_DECLARE_NON_COPYABLE (LockFreeDispatcher)
};

} // namespace taiv
