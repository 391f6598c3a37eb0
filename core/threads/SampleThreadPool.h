#pragma once

#include "core/platform/WakeEvent.h"
#include "core/threads/MultiProducerQueue.h"

#include <atomic>

namespace taiv
{

/** The "Sample Loading Thread": one background thread that runs jobs (disk
    refills, file releases, deferred module calls) one after the other in the
    order they were added, whichever thread added them; a job that runs again
    goes behind everything added meanwhile. addJob may be called from the
    audio thread: it takes no lock, never allocates and wakes the thread
    without the mutex of juce::Thread::notify. */
class SampleThreadPool : public juce::Thread,
                         private juce::Thread::Listener
{
public:
    /** The ring's room: several hundred streaming voices' refills and
        releases. A job beyond it waits in its own entry, in its place, so
        nothing is refused and the audio thread takes no memory. */
    static constexpr int queueCapacity = 1024;

    /** Work for the loading thread, owned by its owner; the queue
        only holds it weakly, so a job that waits in the queue may be destroyed.
        A running job must never be destroyed: its owner asks it to stop and
        waits until isRunning() is false. A job added again while it already
        waits beyond the ring takes memory for its second place, so the audio
        thread adds only jobs that are not queued (as the voices do). */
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

        MultiProducerQueue<juce::WeakReference<Job>>::Entry queueEntry { juce::WeakReference<Job> (this) };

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

    /** Any thread, the audio thread included: wakes the loading thread to
        look at its queue (juce::Thread::notify would take a mutex, and the
        thread does not wait on it). */
    void wake() noexcept { wakeEvent.signal(); }

    /** Held by the loading thread while one job runs. */
    juce::CriticalSection& getLock() noexcept { return lock; }

    Job* getCurrentlyExecutedJob() const noexcept { return currentlyExecutedJob.load(); }

    void run() override;

private:
    // Whoever asks the thread to exit wakes it too.
    void exitSignalSent() override { wake(); }

    bool runNextJob();
    bool takeNext (juce::WeakReference<Job>& entry);

    juce::CriticalSection lock;

    // One first-in first-out order for every producer, ring and overflow alike.
    MultiProducerQueue<juce::WeakReference<Job>> jobQueue { queueCapacity };
    std::atomic<Job*> currentlyExecutedJob { nullptr };
    platform::WakeEvent wakeEvent;

    JUCE_DECLARE_NON_COPYABLE (SampleThreadPool)
};

} // namespace taiv
