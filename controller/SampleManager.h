#pragma once

#include "controller/MainController.h"
#include "controller/FrontendHandler.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/ListenerCalls.h"
#include "core/threads/MultiProducerQueue.h"
#include "core/threads/SampleThreadPool.h"

#include <juce_events/juce_events.h>

namespace taiv
{

/** Owner of the "Sample Loading Thread" and of the queue of module calls
    deferred to it. Any thread may add a deferred call; the calls run one at a
    time on the loading thread once the audio is suspended, each keeping the
    audio suspended (through its ticket) until it has run. */
class MainControllerBase::SampleManager
{
public:
    /** Informed on the message thread whenever the preloading state changes. */
    class PreloadListener
    {
    public:
        virtual ~PreloadListener() = default;
        virtual void preloadStateChanged (bool isPreloading) = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (PreloadListener)
    };

    /** The 30 ms message-thread poll that tells the preload listeners. */
    class PreloadListenerUpdater : public juce::Timer
    {
    public:
        explicit PreloadListenerUpdater (SampleManager& m);
        ~PreloadListenerUpdater() override;

        /** Any thread, lock-free. */
        void triggerUpdate() noexcept { pending.store (true); }
        bool isPending() const noexcept { return pending.load(); }

        void timerCallback() override;

    private:
        SampleManager& manager;
        std::atomic<bool> pending { false };
    };

    /** Works the deferred calls off on the loading thread. */
    class PreloadJob : public SampleThreadPool::Job
    {
    public:
        explicit PreloadJob (MainController& mc);
        JobStatus runJob() override;

    private:
        MainController& controller;
    };

    using SuspendedCall = SuspendHelpers::Suspended<SafeFunctionCall>;

    /** The ring's room; posters are never audio threads, so a burst beyond
        it takes heap nodes instead of every instance touching a large ring
        at start-up. */
    static constexpr int deferredCallCapacity = 128;
    /** Slots of the pending list made with the manager; only non-audio
        threads add calls, so a burst beyond them adds further pieces of
        this many instead of every instance touching a large list at start-up. */
    static constexpr int numPendingProcessorSlots = 32;

    explicit SampleManager (MainController& mc);
    ~SampleManager();

    /** Any thread except the loading thread itself. */
    void addDeferredFunction (Processor* p, const SafeFunctionCall::Function& f);

    bool isPreloading() const noexcept { return preloading.load(); }

    /** Marks the manager as preloading; the listeners hear of it when it was not. */
    void beginPreloading() noexcept
    {
        if (! preloading.exchange (true))
            preloadListenerUpdater.triggerUpdate();
    }
    bool hasBeenPreloadedOnce() const noexcept { return preloadedOnce.load(); }

    juce::String getPreloadMessage() const;
    void setPreloadMessage (const juce::String& message);

    /** How far a preload has come, 0 .. 1; written by loaders on any thread without a lock. */
    double getPreloadProgress() const noexcept { return preloadProgress.load (std::memory_order_relaxed); }
    void setPreloadProgress (double p) noexcept { preloadProgress.store (juce::jlimit (0.0, 1.0, p), std::memory_order_relaxed); }

    /** Whether a deferred call for the module is waiting. Any thread. */
    bool isPending (const Processor* p) const noexcept;
    int getNumPendingCalls() const noexcept;

    /** The host's offline flag as last requested; any thread. */
    bool isNonRealtime() const noexcept { return nonRealtime.load(); }
    void setNonRealtime (bool isNonRealtime) noexcept
    {
        // Asked with every block: an unchanged flag is not written again.
        if (nonRealtime.load (std::memory_order_relaxed) != isNonRealtime)
            nonRealtime.store (isNonRealtime);
    }

    /** The offline flag the modules were last told. */
    bool isUsingNonRealtimeMode() const noexcept { return appliedNonRealtime; }

    /** Audio thread, at the start of every chunk: when the requested flag
        changed, tells every module of the tree that renders differently
        offline, under the audio lock. Costs one load otherwise. */
    void applyNonRealtimeMode();

    /** The plug-in's project folders and its samples-found flag. */
    FrontendHandler& getProjectHandler() noexcept { return projectHandler; }
    const FrontendHandler& getProjectHandler() const noexcept { return projectHandler; }

    /** The sample streaming mode of the general settings. */
    void setDiskMode (int newDiskMode) noexcept { diskMode = newDiskMode; }
    int getDiskMode() const noexcept { return diskMode; }

    /** Mode 1 switches disk mode on, anything else off; on a change every
        sampler gets multiplier 2 (on) or 1 (off), its preload sizes, voices
        and memory use follow. Message thread. */
    void switchDiskMode (int mode);
    bool isUsingDiskMode() const noexcept { return diskModeOn; }

    /** Set before module states change; preloadEverything then refreshes the
        samplers that asked for it, once. */
    void setPreloadPending (bool pending) noexcept { preloadPending.store (pending); }
    bool isPreloadPending() const noexcept { return preloadPending.load(); }

    /** Runs the held-back preload refreshes on the loading thread (at once
        when called there). Message or loading thread. */
    void preloadEverything();

    /** Whether a module has loading work queued. Any thread. */
    bool isProcessorQueued (const Processor* p) const noexcept { return isPending (p); }


    bool isLoadingThread() const noexcept;

    SampleThreadPool& getGlobalSampleThreadPool() noexcept { return *samplePool; }
    PreloadJob& getPreloadJob() noexcept { return preloadJob; }
    PreloadListenerUpdater& getPreloadListenerUpdater() noexcept { return preloadListenerUpdater; }
    juce::CriticalSection& getSampleLock() noexcept { return sampleLock; }

    /** Message thread. */
    void addPreloadListener (PreloadListener* l);
    void removePreloadListener (PreloadListener* l);

    /** Once per listener, under the listeners' lock; unregistering drops every entry. */
    void registerPreloadListener (PreloadListener* l);
    void unregisterPreloadListener (PreloadListener* l);
    int getNumPreloadListeners() const;

    /** Asks the preload job to stop after the call in hand and stops the
        loading thread; the calls still queued stay queued. */
    void stopLoadingThread (int timeoutMs);

private:
    friend class PreloadJob;
    friend class PreloadListenerUpdater;

    // One slot per pending call, claimed by the posting thread and freed by
    // the loading thread; the state word hands each slot over between them.
    struct PendingSlot
    {
        std::atomic<int> state { 0 }; // 0 free, 1 being written, 2 used
        std::atomic<const Processor*> module { nullptr };
        juce::WeakReference<Processor> ref;
    };

    // A piece of the pending list. Posters add a piece when every slot is
    // taken; pieces stay until the manager goes, so readers walk them lock-free.
    struct PendingSlots
    {
        PendingSlots() = default;
        ~PendingSlots() { delete next.load(); }

        PendingSlot slots[numPendingProcessorSlots];
        std::atomic<PendingSlots*> next { nullptr };

        JUCE_DECLARE_NON_COPYABLE (PendingSlots)
    };

    /** Calls f with every slot until it returns true; true when one did. */
    template <typename Function>
    bool findPendingSlot (Function&& f) const noexcept
    {
        for (auto* piece = &pendingProcessors; piece != nullptr; piece = piece->next.load())
            for (auto& slot : piece->slots)
                if (f (const_cast<PendingSlot&> (slot)))
                    return true;

        return false;
    }

    void addPendingProcessor (Processor* p) noexcept;
    void removePendingProcessor (const juce::WeakReference<Processor>& ref) noexcept;
    void startPreloadJobIfIdle();

    MainController& controller;
    std::atomic<bool> nonRealtime { false };
    bool appliedNonRealtime = false;

    mutable juce::CriticalSection messageLock;
    juce::String preloadMessage;
    std::atomic<double> preloadProgress { 0.0 };

    juce::Array<juce::WeakReference<PreloadListener>> preloadListeners;
    PreloadListenerUpdater preloadListenerUpdater;

    FrontendHandler projectHandler;
    int diskMode = 0;
    bool diskModeOn = false;
    std::atomic<bool> preloadPending { false };
    mutable juce::CriticalSection preloadListenerLock;
    ListenerCalls preloadListenerCalls;

    juce::CriticalSection sampleLock;
    std::unique_ptr<SampleThreadPool> samplePool;

    std::atomic<bool> preloading { false };
    std::atomic<bool> preloadedOnce { false };

    // True while some thread has taken charge of working the queue off: the
    // poster that flips it starts the job, the job clears it when the queue is
    // empty and looks once more, so no call is left behind unnoticed.
    std::atomic<bool> jobActive { false };

    MultiProducerQueue<SuspendedCall> deferredCalls { deferredCallCapacity };
    PendingSlots pendingProcessors;

    PreloadJob preloadJob;

    JUCE_DECLARE_NON_COPYABLE (SampleManager)
};

} // namespace taiv
