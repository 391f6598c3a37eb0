/*
 * Decides, through one atomic state, whether a tail task runs inline or on a worker thread.
 * startTailTask marks the task Pending and wakes the worker; the worker or a caller of
 * waitForTailTask then claims it in claimAndRun, and only the claimer runs it. Without the worker
 * the state stays Idle and the task has finished when startTailTask returns.
 */
#include "dsp/convolution/MultithreadedConvolver.h"

#include "core/threads/ReadWriteSpinLock.h"
#include "core/threads/ThreadPriority.h"

namespace taiv
{

MultithreadedConvolver::MultithreadedConvolver() : thread (std::make_unique<BackgroundThread> (*this)) {}

MultithreadedConvolver::~MultithreadedConvolver()
{
    stopThread();
}

bool MultithreadedConvolver::isThreadRunning() const noexcept
{
    return thread != nullptr && thread->isThreadRunning();
}

void MultithreadedConvolver::enableBackgroundThread (bool shouldBeEnabled)
{
    if (shouldBeEnabled)
    {
        if (! thread->isThreadRunning())
            thread->startThread (toThreadPriority (9));

        useBackgroundThread.store (true, std::memory_order_release);
    }
    else
    {
        // Cleared before the thread stops, so later tasks run inline; one still Pending stays
        // claimable by waitForTailTask.
        useBackgroundThread.store (false, std::memory_order_release);
        stopThread();
    }
}

void MultithreadedConvolver::stopThread()
{
    if (thread == nullptr || ! thread->isThreadRunning())
        return;

    thread->signalThreadShouldExit();
    wakeEvent.signal();
    thread->stopThread (stopTimeoutMs);
}

void MultithreadedConvolver::startTailTask() noexcept
{
    if (useBackgroundThread.load (std::memory_order_acquire))
    {
        // Release publishes the input block copied before this call to whichever thread claims the
        // task.
        taskState.store (Pending, std::memory_order_release);
        wakeEvent.signal();
    }
    else
    {
        runTailTask();
    }
}

bool MultithreadedConvolver::claimAndRun() noexcept
{
    int expected = Pending;

    if (! taskState.compare_exchange_strong (expected, Running, std::memory_order_acq_rel))
        return false;

    runTailTask();
    // Pairs with the acquire load in waitForTailTask: a waiter that sees Idle also sees the
    // finished tail output.
    taskState.store (Idle, std::memory_order_release);
    return true;
}

void MultithreadedConvolver::waitForTailTask() noexcept
{
    if (claimAndRun())
        return;

    // The worker has it: it had a whole tail block for it, so this is rare.
    for (int spins = 0; taskState.load (std::memory_order_acquire) != Idle; ++spins)
    {
        if (spins < 64)
            ReadWriteSpinLock::pause();
        else
            juce::Thread::yield();
    }
}

void MultithreadedConvolver::BackgroundThread::run()
{
    while (! threadShouldExit())
    {
        if (owner.claimAndRun())
        {
            owner.numBackgroundTasks.fetch_add (1);
            continue;
        }

        owner.wakeEvent.wait (500);
    }
}

} // namespace taiv
