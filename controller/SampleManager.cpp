#include "controller/SampleManager.h"

#include "core/audio/NonRealtimeProcessor.h"
#include "core/platform/CodeLayout.h"
#include "core/threads/LockHelpers.h"
#include "core/threads/ThreadPriority.h"
#include "modules/ModuleTreeWalker.h"
#include "modules/Processor.h"
#include "sampler/ModulatorSampler.h"

namespace taiv
{

using SM = MainControllerBase::SampleManager;

SM::PreloadListenerUpdater::PreloadListenerUpdater (SampleManager& m)
    : manager (m)
{
    startTimer (30);
}

SM::PreloadListenerUpdater::~PreloadListenerUpdater()
{
    stopTimer();
}

void SM::PreloadListenerUpdater::timerCallback()
{
    if (! pending.exchange (false))
        return;

    const auto state = manager.isPreloading();

    {
        const juce::ScopedLock sl (manager.preloadListenerLock);

        if (manager.preloadListeners.removeIf ([] (const juce::WeakReference<PreloadListener>& l) { return l.get() == nullptr; }) > 0)
            manager.preloadListenerCalls.entriesLeft();
    }

    // With the lock let go: a listener (a script's preload callback) may take
    // locks that another thread holds while it joins or leaves here.
    manager.preloadListenerCalls.tellListed (manager.preloadListenerLock, manager.preloadListeners,
                                             [state] (PreloadListener& l, auto&&) { l.preloadStateChanged (state); });
}

//==============================================================================
SM::PreloadJob::PreloadJob (MainController& mc)
    : SampleThreadPool::Job ("Internal Preloading"), controller (mc)
{
}

SampleThreadPool::Job::JobStatus SM::PreloadJob::runJob()
{
    auto& manager = controller.getSampleManager();
    auto& handler = controller.getKillStateHandler();
    SuspendedCall element;

    for (;;)
    {
        bool taken = false;

        manager.deferredCalls.drain ([&] (SuspendedCall& e)
        {
            element = std::move (e);
            taken = true;
            return MultithreadedQueueHelpers::ReturnStatus::Stop;
        });

        if (! taken)
        {
            // An exchange, not a store: it reads a poster's raise, so that
            // poster's push is visible to the look below.
            manager.jobActive.exchange (false);

            // A call pushed after the drain above but before the flag went down
            // found the job still in charge; take charge again for it.
            if (manager.deferredCalls.getApproximateSize() > 0 && ! manager.jobActive.exchange (true))
                continue;

            break;
        }

        manager.beginPreloading();

        // The call changes the tree: it runs only once the audio is
        // suspended. While another thread is named the loading thread (a
        // test's), no wait here can suspend it: the job tries again after a
        // step, until it is asked to stop, and then the call does not run.
        manager.setPreloadMessage ("Kill voices...");
        auto suspended = handler.waitUntilSuspended (element.ticket);

        while (! suspended && ! shouldStop())
        {
            handler.sleepOnClock (KillStateHandler::waitStepMs);
            suspended = handler.waitUntilSuspended (element.ticket);
        }

        manager.setPreloadMessage ({});

        const auto status = suspended ? element.call.call() : SafeFunctionCall::StopDeferredCalls;
        manager.removePendingProcessor (element.call.processor);

        // Release this call's ticket before the next wait, so the audio can come
        // back when this was the last one.
        element = SuspendedCall();

        if (status == SafeFunctionCall::StopDeferredCalls || shouldStop())
        {
            // The calls behind stay queued until the next call is added.
            manager.jobActive.store (false);
            break;
        }
    }

    progress = 0.0;
    manager.preloading.store (false);
    manager.preloadListenerUpdater.triggerUpdate();
    manager.preloadedOnce.store (true);
    return jobHasFinished;
}

//==============================================================================
SM::SampleManager (MainController& mc)
    : controller (mc),
      preloadListenerUpdater (*this),
      projectHandler (&mc),
      samplePool (std::make_unique<SampleThreadPool>()),
      preloadJob (mc)
{
    samplePool->startThread (toThreadPriority (9));
}

SM::~SampleManager()
{
    stopLoadingThread (5000);
    preloadListenerUpdater.stopTimer();
}

void SM::stopLoadingThread (int timeoutMs)
{
    preloadJob.signalJobShouldExit();
    samplePool->stopThread (timeoutMs);
}

void SM::addDeferredFunction (Processor* p, const SafeFunctionCall::Function& f)
{
    SuspendHelpers::ScopedTicket ticket (&controller);
    // Refused only when no memory is left; the ticket then goes with the call.
    if (! deferredCalls.push (SuspendedCall (SafeFunctionCall (p, f), std::move (ticket))))
    {
        jassertfalse;
        return;
    }

    addPendingProcessor (p);

    beginPreloading();

    startPreloadJobIfIdle();
}

void SM::startPreloadJobIfIdle()
{
    if (jobActive.exchange (true))
        return;

    // Pending loading work is stale once the tree is about to change. The job
    // running now needs no waiting for: the preload job starts only after it on
    // the one loading thread. Waiting, under the script lock a caller may hold,
    // would take the loading thread's lock in the opposite order of the
    // deferred calls, which take the script lock while that thread holds it.
    samplePool->cancelQueuedJobs();
    preloadJob.resetJob();
    samplePool->addJob (&preloadJob);
}

juce::String SM::getPreloadMessage() const
{
    const juce::ScopedLock sl (messageLock);
    return preloadMessage;
}

void SM::setPreloadMessage (const juce::String& message)
{
    const juce::ScopedLock sl (messageLock);
    preloadMessage = message;
}

void SM::addPendingProcessor (Processor* p) noexcept
{
    auto claim = [p] (PendingSlot& slot)
    {
        int expected = 0;

        if (! slot.state.compare_exchange_strong (expected, 1))
            return false;

        slot.ref = p;
        slot.module.store (p);
        slot.state.store (2);
        return true;
    };

    for (auto* piece = &pendingProcessors;;)
    {
        for (auto& slot : piece->slots)
            if (claim (slot))
                return;

        auto* next = piece->next.load();

        if (next == nullptr)
        {
            // Out of memory: the call still runs, it is just not listed.
            std::unique_ptr<PendingSlots> fresh (new (std::nothrow) PendingSlots());

            if (fresh == nullptr)
                return;

            // Another poster may have added a piece meanwhile: then that one is walked.
            if (piece->next.compare_exchange_strong (next, fresh.get()))
                next = fresh.release();
        }

        piece = next;
    }
}

void SM::removePendingProcessor (const juce::WeakReference<Processor>& ref) noexcept
{
    const auto* target = ref.get();

    findPendingSlot ([target] (PendingSlot& slot)
    {
        if (slot.state.load() != 2 || slot.ref.get() != target)
            return false;

        slot.module.store (nullptr);
        slot.ref = nullptr;
        slot.state.store (0);
        return true;
    });
}

bool SM::isPending (const Processor* p) const noexcept
{
    return p != nullptr && findPendingSlot ([p] (PendingSlot& slot) { return slot.module.load() == p; });
}

int SM::getNumPendingCalls() const noexcept
{
    int n = 0;

    findPendingSlot ([&n] (PendingSlot& slot)
    {
        n += slot.state.load() == 2 ? 1 : 0;
        return false;
    });

    return n;
}

void SM::addPreloadListener (PreloadListener* l)
{
    registerPreloadListener (l);
}

void SM::removePreloadListener (PreloadListener* l)
{
    unregisterPreloadListener (l);
}

void SM::registerPreloadListener (PreloadListener* l)
{
    const juce::ScopedLock sl (preloadListenerLock);
    preloadListeners.addIfNotAlreadyThere (l);
}

void SM::unregisterPreloadListener (PreloadListener* l)
{
    {
        const juce::ScopedLock sl (preloadListenerLock);

        for (int i = preloadListeners.size(); --i >= 0;)
            if (preloadListeners.getReference (i).get() == l)
                preloadListeners.remove (i);

        preloadListenerCalls.entriesLeft();
    }

    if (l != nullptr)
        preloadListenerCalls.waitForCallsOnOtherThreads (l);
}

int SM::getNumPreloadListeners() const
{
    const juce::ScopedLock sl (preloadListenerLock);
    return preloadListeners.size();
}

bool SM::isLoadingThread() const noexcept
{
    return juce::Thread::getCurrentThread() == samplePool.get();
}

void SM::switchDiskMode (int mode)
{
    const bool on = mode == 1;
    diskMode = mode;

    if (on == diskModeOn)
        return;

    diskModeOn = on;

    ModuleTreeWalker<ModulatorSampler> walker (controller.getMainSynthChain());

    while (auto* s = walker.getNextProcessor())
    {
        const int multiplier = on ? 2 : 1;

        if (s->getPreloadMultiplier() == multiplier)
            continue;

        s->setPreloadMultiplier (multiplier);

        if (s->getNumSamplerSounds() > 0)
            s->refreshPreloadSizes();

        for (int v = 0; v < s->getNumSamplerVoices(); ++v)
        {
            s->resetSamplerVoice (v);
            s->setVoiceStreamingBufferSize (v, multiplier * s->getStreamingBufferSize());
        }

        s->recalculateMemoryUsage();
    }
}

void SM::preloadEverything()
{
    if (! preloadPending.exchange (false))
        return;

    ModuleTreeWalker<ModulatorSampler> walker (controller.getMainSynthChain());

    while (auto* s = walker.getNextProcessor())
    {
        if (! s->isPreloadRefreshPending())
            continue;

        auto refresh = [] (Processor* p)
        {
            auto* sampler = dynamic_cast<ModulatorSampler*> (p);
            // A failed refresh must not hold back the other samplers' calls.
            if (sampler != nullptr)
                sampler->refreshPreloadSizes();

            return SafeFunctionCall::Done;
        };

        if (isLoadingThread())
            refresh (s);
        else
            addDeferredFunction (s, refresh);
    }
}

void SM::applyNonRealtimeMode()
{
    const auto requested = nonRealtime.load();

    if (requested == appliedNonRealtime)
        return;

    // Only right after the host switched: collecting may wait for the
    // iterator lock and allocate, which a switch of rendering mode allows.
    [this, requested] () TAIV_COLD
    {
        ModuleTreeWalker<NonRealtimeProcessor> walker (controller.getMainSynthChain());

        LockHelpers::ScopedLockByType sl (&controller, LockHelpers::Type::AudioLock);

        while (auto* p = walker.getNextProcessor())
            p->nonRealtimeModeChanged (requested);

        appliedNonRealtime = requested;
    }();
}

} // namespace taiv
