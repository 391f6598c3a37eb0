#pragma once

#include "core/threads/MultiProducerQueue.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace taiv
{

class MainControllerBase;

/** Serves deferred message-thread calls for many listeners from one 30 ms
    timer. Listeners ask from any thread (the audio thread included) without a
    lock; repeated requests before a tick give one call. Constructed, ticked and
    destroyed on the message thread. With a controller a tick calls its
    listeners under the controller's script lock, or waits for the next tick
    while another thread keeps it (see ThreadRoads.h). */
class UpdateDispatcher : public juce::Timer
{
public:
    /** The ring's room. A listener has at most one request queued, so the
        room is what as many listeners ask for between two ticks before the
        rest wait in their own entries, which takes no memory on any thread;
        a dispatcher serves one script's interface, whose components (two
        listeners each) are far fewer. */
    static constexpr int queueCapacity = 128;
    static constexpr int intervalMs = 30;

    /** An object that wants deferred calls from its dispatcher. At most one
        request of it is queued at a time. */
    class Listener
    {
    public:
        explicit Listener (UpdateDispatcher* d);
        virtual ~Listener();

        /** Message thread, at the dispatcher's next tick. */
        virtual void handleAsyncUpdate() = 0;

        /** Any thread; never locks or allocates. After a withdrawal it asks
            again, also while the withdrawn request still waits. */
        void triggerAsyncUpdate();

        /** Any thread; withdraws a pending request (its queue entry stays). */
        void cancelPendingUpdate();

        bool isPending() const noexcept { return pending.load(); }

    private:
        friend class UpdateDispatcher;

        std::atomic<bool> cancelled { false };
        std::atomic<bool> pending { false };

        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)

        juce::WeakReference<UpdateDispatcher> dispatcher;
        MultiProducerQueue<juce::WeakReference<Listener>>::Entry queueEntry { juce::WeakReference<Listener> (this) };

        JUCE_DECLARE_NON_COPYABLE (Listener)
    };

    explicit UpdateDispatcher (MainControllerBase* mc);
    ~UpdateDispatcher() override;

    /** Message thread: delivers every queued request (see above). */
    void timerCallback() override;

    MainControllerBase* getMainController() const noexcept { return mainController; }

private:
    MultiProducerQueue<juce::WeakReference<Listener>> queue { queueCapacity };
    MainControllerBase* mainController;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UpdateDispatcher)
    JUCE_DECLARE_NON_COPYABLE (UpdateDispatcher)
};

} // namespace taiv
