#include "core/threads/SampleThreadPool.h"

namespace taiv
{

SampleThreadPool::Job::Job (const juce::String& jobName)
    : name (jobName)
{
    // Made now so that queueing the job from the audio thread never allocates.
    masterReference.getSharedPointer (this);
}

SampleThreadPool::Job::~Job()
{
    // The loading thread looks the job up under the pool's lock, so clearing
    // under the same lock means a queued entry either runs before this or
    // finds the job gone.
    if (auto* pool = addedTo.load())
    {
        const juce::ScopedLock sl (pool->getLock());
        masterReference.clear();
    }
    else
    {
        masterReference.clear();
    }
}

void SampleThreadPool::Job::resetJob() noexcept
{
    stopRequested.store (false);
    currentThreadPool.store (nullptr);
}

SampleThreadPool::SampleThreadPool()
    : juce::Thread ("Sample Loading Thread")
{
}

SampleThreadPool::~SampleThreadPool()
{
    signalThreadShouldExit();
    notify();
    stopThread (1000);

    if (auto* job = currentlyExecutedJob.load())
        job->signalJobShouldExit();

    // Jobs outlive the pool; they must not reach for its lock afterwards.
    jobQueue.drain ([] (juce::WeakReference<Job>& entry)
    {
        if (auto* job = entry.get())
            job->addedTo.store (nullptr);

        return MultithreadedQueueHelpers::ReturnStatus::Continue;
    });
}

void SampleThreadPool::addJob (Job* job)
{
    jassert (job != nullptr);

    job->queued.store (true);
    job->addedTo.store (this);
    jobQueue.push (juce::WeakReference<Job> (job));
    notify();
}

void SampleThreadPool::cancelAllJobs()
{
    const juce::ScopedLock sl (lock);

    jobQueue.drain ([] (juce::WeakReference<Job>& entry)
    {
        if (auto* job = entry.get())
        {
            job->queued.store (false);
            job->addedTo.store (nullptr);
            job->signalJobShouldExit();
        }

        return MultithreadedQueueHelpers::ReturnStatus::Continue;
    });
}

bool SampleThreadPool::runNextJob()
{
    juce::WeakReference<Job> entry;
    bool found = false;

    jobQueue.drain ([&] (juce::WeakReference<Job>& e)
    {
        entry = e;
        found = true;
        return MultithreadedQueueHelpers::ReturnStatus::Stop;
    });

    if (! found)
        return false;

    const juce::ScopedLock sl (lock);

    if (auto* job = entry.get())
    {
        currentlyExecutedJob.store (job);
        job->currentThreadPool.store (this);
        job->running.store (true);
        const auto status = job->runJob();
        job->running.store (false);

        if (status == Job::jobNeedsRunningAgain)
            jobQueue.push (entry);
        else
        {
            job->addedTo.store (nullptr);
            job->queued.store (false);
        }

        currentlyExecutedJob.store (nullptr);
    }

    return true;
}

void SampleThreadPool::run()
{
    while (! threadShouldExit())
    {
        if (! runNextJob())
            wait (500);
    }
}

} // namespace taiv
