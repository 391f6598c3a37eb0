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

void LFD::queue (Dispatchable* target, const Function& f)
{
    Job job;
    job.target = target;
    job.function = f;
    jobs.push (std::move (job));
}

bool LFD::postToMessageThread (Dispatchable* target, const Function& f)
{
    if (isSuspended())
    {
        queue (target, f);
        return false;
    }

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr || ! mm->isThisTheMessageThread())
    {
        queue (target, f);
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

    queue (target, f);
    return false;
}

void LFD::timerCallback()
{
    if (isSuspended())
        return;

    jobs.drain ([] (Job& job)
    {
        if (job.status == Dispatchable::Cancelled)
            return ReturnStatus::Continue;

        auto* target = job.target.get();

        if (target == nullptr)
        {
            job.status = Dispatchable::Done;
            return ReturnStatus::Continue;
        }

        try
        {
            job.status = job.function (target);
        }
        catch (const AbortSignal&)
        {
            job.status = Dispatchable::StopDispatching;
        }

        return job.status == Dispatchable::StopDispatching ? ReturnStatus::Stop : ReturnStatus::Continue;
    });
}

void LFD::clearQueueWithoutCalling()
{
    jobs.drain ([] (Job& job)
    {
        job.status = Dispatchable::Cancelled;
        return ReturnStatus::Continue;
    });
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
