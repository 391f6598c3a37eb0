#pragma once

#include "core/threads/BoundedMultiProducerQueue.h"
#include "core/threads/MultiProducerQueue.h"

#include <atomic>

namespace taiv
{

/** The "Sample Loading Thread": one background thread that runs jobs (disk
    refills, file releases, deferred module calls) one after the other in the
    order they were added. addJob may be called from the audio thread: it takes
    no lock and allocates only when the queue must grow. */
class SampleThreadPool : public juce::Thread
{
public:
    /** A job is queued at most once while it waits and once more while it
        runs (a streaming voice's refill asks again only when its last one
        ran), so the room is that of several hundred streaming voices before
        the overflow queue takes the rest. */
    static constexpr int queueCapacity = 1024;
    static constexpr int overflowCapacity = 32;

    /** Work for the loading thread, owned by its owner; the queue
        only holds it weakly, so a job that waits in the queue may be destroyed.
        A running job must never be destroyed: its owner asks it to stop and
        waits until isRunning() is false. */
    class Job
    {
    public:
        enum JobStatus
        {
            jobHasFinished = 0,
            jobNeedsRunningAgain = 1
        };

        explicit Job (const juce::String& jobName);
        virtual ~Job();

        /** Loading thread only. */
        virtual JobStatus runJob() = 0;

        bool isQueued() const noexcept { return queued.load() > 0; }
        bool isRunning() const noexcept { return running.load(); }
        bool shouldStop() const noexcept { return stopRequested.load(); }
        void signalJobShouldExit() noexcept { stopRequested.store (true); }

        /** Clears the stop request and forgets the pool, before queueing again. */
        void resetJob() noexcept;

        const juce::String& getName() const noexcept { return name; }
        SampleThreadPool* getCurrentThreadPool() const noexcept { return currentThreadPool.load(); }

        double progress = 0.0;

    private:
        friend class SampleThreadPool;

        // Entries in the queue: a job added again while it runs stays queued.
        std::atomic<int> queued { 0 };
        std::atomic<bool> running { false };
        std::atomic<bool> stopRequested { false };
        std::atomic<SampleThreadPool*> currentThreadPool { nullptr };
        const juce::String name;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Job)
        JUCE_DECLARE_NON_COPYABLE (Job)
    };

    SampleThreadPool();
    ~SampleThreadPool() override;

    /** Any thread; does not check whether the job is already queued. */
    void addJob (Job* job);

    /** Takes every pending job out of the queue, marking each as not queued
        and asking it to stop. Waits for a running job to return. */
    void cancelAllJobs();

    /** cancelAllJobs without the wait: takes no lock, so a thread that holds a
        lock a job may take can call it. Any thread. */
    void cancelQueuedJobs();

    /** Held by the loading thread while one job runs. */
    juce::CriticalSection& getLock() noexcept { return lock; }

    Job* getCurrentlyExecutedJob() const noexcept { return currentlyExecutedJob.load(); }

    void run() override;

private:
    bool runNextJob();
    void enqueue (const juce::WeakReference<Job>& entry);
    bool takeNext (juce::WeakReference<Job>& entry);

    juce::CriticalSection lock;

    // One first-in first-out order for every producer (a job that runs again
    // must go behind the jobs other threads queued meanwhile); the second queue
    // only takes what does not fit, so the first never has to allocate. More
    // jobs than the ring holds is rare, so the second reserves one block only.
    BoundedMultiProducerQueue<juce::WeakReference<Job>> jobQueue { queueCapacity };
    MultiProducerQueue<juce::WeakReference<Job>> overflow { overflowCapacity };
    std::atomic<Job*> currentlyExecutedJob { nullptr };

    JUCE_DECLARE_NON_COPYABLE (SampleThreadPool)
};

} // namespace taiv
