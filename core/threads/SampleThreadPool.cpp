/*
 * Runs queued jobs one at a time on a background thread. Producers push a job's own entry and wake
 * the thread, which takes one entry per round and runs its job under the lock. The queued count
 * follows a job's entries, and cancelling takes the lock first only when it must wait for the
 * running job.
 */
#include "core/threads/SampleThreadPool.h"

namespace taiv
{

// The queue entry's weak reference is made with the job, so that queueing it
// from the audio thread never allocates.
SampleThreadPool::Job::Job (const juce::String& jobName)
    : name (jobName)
{
}

SampleThreadPool::Job::~Job()
{
    masterReference.clear();
}

void SampleThreadPool::Job::resetJob() noexcept
{
    stopRequested.store (false);
    currentThreadPool.store (nullptr);
}

SampleThreadPool::SampleThreadPool()
    : juce::Thread ("Sample Loading Thread")
{
    addListener (this);
}

SampleThreadPool::~SampleThreadPool()
{
    // Stopped while still listening, because the exit signal reaches the waiting thread through
    // exitSignalSent.
    stopThread (1000);
    removeListener (this);

    if (auto* job = currentlyExecutedJob.load())
        job->signalJobShouldExit();

    juce::WeakReference<Job> entry;

    while (takeNext (entry))
        entry = nullptr;
}

bool SampleThreadPool::takeNext (juce::WeakReference<Job>& entry)
{
    bool found = false;

    jobQueue.drain ([&] (juce::WeakReference<Job>& e)
    {
        entry = e;
        found = true;
        // Stopping after the first entry leaves the rest in order for the next call.
        return MultithreadedQueueHelpers::ReturnStatus::Stop;
    });

    return found;
}

void SampleThreadPool::addJob (Job* job)
{
    jassert (job != nullptr);

    // Counted before the push: the loading thread may finish the job before push returns, and its
    // decrement would take the count from 0 to -1.
    job->queued.fetch_add (1);
    jobQueue.push (job->queueEntry);
    wake();
}

void SampleThreadPool::cancelAllJobs()
{
    const juce::ScopedLock sl (lock);
    cancelQueuedJobs();
}

void SampleThreadPool::cancelQueuedJobs()
{
    juce::WeakReference<Job> entry;

    while (takeNext (entry))
    {
        if (auto* job = entry.get())
        {
            job->queued.fetch_sub (1);
            job->signalJobShouldExit();
        }
    }
}

bool SampleThreadPool::runNextJob()
{
    juce::WeakReference<Job> entry;

    if (! takeNext (entry))
        return false;

    const juce::ScopedLock sl (lock);

    if (auto* job = entry.get())
    {
        currentlyExecutedJob.store (job);
        job->currentThreadPool.store (this);
        job->running.store (true);
        const auto status = job->runJob();
        job->running.store (false);

        // Going back into the queue keeps the count as it is, so isQueued() stays true between
        // runs.
        if (status == Job::jobNeedsRunningAgain)
            jobQueue.push (job->queueEntry);
        else
            job->queued.fetch_sub (1);

        currentlyExecutedJob.store (nullptr);
    }

    // Also true for an entry whose job is gone, so run() tries the next one without waiting.
    return true;
}

void SampleThreadPool::run()
{
    while (! threadShouldExit())
    {
        if (! runNextJob())
            wakeEvent.wait (500);
    }
}

} // namespace taiv
