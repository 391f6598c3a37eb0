#include "core/threads/LockFreeDispatcher.h"

#include "core/threads/KillStateHandler.h"

namespace taiv
{

using LFD = MainControllerBase::LockFreeDispatcher;
using ReturnStatus = MultithreadedQueueHelpers::ReturnStatus;

LFD::LockFreeDispatcher (MainControllerBase& mc)
    : controller (mc)
{
    startTimer (timerIntervalMs);
}

LFD::~LockFreeDispatcher()
{
    clearQueueWithoutCalling();
    stopTimer();
    masterReference.clear();
}

bool LFD::isSuspended() const noexcept
{
    const auto& handler = controller.getKillStateHandler();
    const auto s = handler.getState();
    return handler.isActive() && (s == KillStateHandler::Suspended || s == KillStateHandler::ShuttingDown);
}

bool LFD::isMessageThread() noexcept
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

void LFD::queue (Dispatchable* target, QueuedFunction&& f)
{
    Job job;
    job.target = target;
    job.function = std::move (f);
    jobs.push (std::move (job));
}

void LFD::timerCallback()
{
    // Held back only while a ticket holds the suspension (a compile, a
    // preset's load): once the last is gone nothing changes the modules, and
    // a host that stopped after automation would keep its reports (a loaded
    // preset's values) until it counts as stopped. Such a suspension would
    // wait for a block that may never come: it ends here when it can.
    if (isSuspended())
    {
        auto& handler = controller.getKillStateHandler();

        if (! handler.resumeForAHostThatStoppedCalling() && handler.getNumTickets() > 0)
            return;
    }

    jobs.drain ([] (Job& job)
    {
        auto* target = job.target.get();

        if (target == nullptr)
            return ReturnStatus::Continue;

        auto status = Dispatchable::NotExecuted;

        try
        {
            status = job.function (target);
        }
        catch (const AbortSignal&)
        {
            status = Dispatchable::StopDispatching;
        }

        return status == Dispatchable::StopDispatching ? ReturnStatus::Stop : ReturnStatus::Continue;
    });
}

void LFD::clearQueueWithoutCalling()
{
    jobs.drain ({});
}

void LFD::addPresetLoadListener (PresetLoadListener* l)
{
    presetLoadListeners.addIfNotAlreadyThere (l);
}

void LFD::removePresetLoadListener (PresetLoadListener* l)
{
    presetLoadListeners.removeFirstMatchingValue (l);
}

void LFD::sendPresetLoadMessage()
{
    for (int i = 0; i < presetLoadListeners.size(); ++i)
        if (auto* l = presetLoadListeners.getReference (i).get())
            l->presetLoaded();

    presetLoadListeners.removeIf ([] (const juce::WeakReference<PresetLoadListener>& l) { return l.get() == nullptr; });
}

} // namespace taiv
