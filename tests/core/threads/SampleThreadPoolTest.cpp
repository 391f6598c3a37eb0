#include "core/threads/SampleThreadPool.h"
#include "core/threads/ThreadPriority.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>

namespace taiv
{
namespace
{

/** Records the order in which jobs ran. Only the loading thread appends. */
struct RunLog
{
    void add (const juce::String& s)
    {
        const std::lock_guard<std::mutex> sl (mutex);
        entries.add (s);
    }

    juce::StringArray get()
    {
        const std::lock_guard<std::mutex> sl (mutex);
        return entries;
    }

    std::mutex mutex;
    juce::StringArray entries;
};

struct LoggingJob : public SampleThreadPool::Job
{
    LoggingJob (const juce::String& n, RunLog& l, int timesToRun = 1)
        : Job (n), log (l), remaining (timesToRun) {}

    JobStatus runJob() override
    {
        log.add (getName());
        return --remaining > 0 ? jobNeedsRunningAgain : jobHasFinished;
    }

    RunLog& log;
    int remaining;
};

/** Occupies the loading thread until released, so that jobs queue up behind it. */
struct GateJob : public SampleThreadPool::Job
{
    GateJob() : Job ("gate") {}

    JobStatus runJob() override
    {
        entered.set_value();
        release.get_future().wait();
        return jobHasFinished;
    }

    std::promise<void> entered, release;
};

/** The last job of a test: its promise tells that everything before it ran. */
struct FenceJob : public SampleThreadPool::Job
{
    FenceJob() : Job ("fence") {}
    JobStatus runJob() override { done.set_value(); return jobHasFinished; }
    std::promise<void> done;
};

struct SampleThreadPoolTest : public ::testing::Test
{
    SampleThreadPoolTest() { pool.startThread (toThreadPriority (9)); }

    void holdTheThread()
    {
        pool.addJob (&gate);
        gate.entered.get_future().wait();
    }

    void finish()
    {
        gate.release.set_value();
        pool.addJob (&fence);
        fence.done.get_future().wait();
    }

    SampleThreadPool pool;
    GateJob gate;
    FenceJob fence;
    RunLog log;
};

TEST_F (SampleThreadPoolTest, JobsRunOneAfterTheOtherInTheOrderAdded)
{
    LoggingJob a ("a", log), b ("b", log), c ("c", log);
    holdTheThread();

    for (auto* j : { &a, &b, &c })
    {
        pool.addJob (j);
        EXPECT_TRUE (j->isQueued());
    }

    finish();
    EXPECT_EQ (log.get().joinIntoString (","), "a,b,c");
    EXPECT_FALSE (a.isQueued());
    EXPECT_EQ (a.getCurrentThreadPool(), &pool);
}

TEST_F (SampleThreadPoolTest, MoreJobsThanTheRingAndTheOverflowReserveAllRunInOrder)
{
    const int numJobs = SampleThreadPool::queueCapacity + 3 * SampleThreadPool::overflowCapacity;
    std::vector<std::unique_ptr<LoggingJob>> jobs;
    juce::StringArray expected;

    for (int i = 0; i < numJobs; ++i)
    {
        jobs.push_back (std::make_unique<LoggingJob> (juce::String (i), log));
        expected.add (juce::String (i));
    }

    holdTheThread();

    for (auto& j : jobs)
        pool.addJob (j.get());

    EXPECT_TRUE (std::all_of (jobs.begin(), jobs.end(), [] (auto& j) { return j->isQueued(); }));

    finish();
    EXPECT_EQ (log.get(), expected);
}

TEST_F (SampleThreadPoolTest, AJobDestroyedWhileQueuedIsSkipped)
{
    auto doomed = std::make_unique<LoggingJob> ("doomed", log);
    LoggingJob after ("after", log);
    holdTheThread();

    pool.addJob (doomed.get());
    pool.addJob (&after);
    doomed.reset();

    finish();
    EXPECT_EQ (log.get().joinIntoString (","), "after");
}

TEST_F (SampleThreadPoolTest, AJobThatNeedsRunningAgainGoesBehindTheQueue)
{
    LoggingJob twice ("twice", log, 2), other ("other", log);
    holdTheThread();

    pool.addJob (&twice);
    pool.addJob (&other);

    finish();

    // The fence may have gone in before the second run; wait for that too.
    while (twice.isQueued())
        std::this_thread::yield();

    EXPECT_EQ (log.get().joinIntoString (","), "twice,other,twice");
}

TEST_F (SampleThreadPoolTest, AddingAQueuedJobAgainRunsItTwice)
{
    LoggingJob j ("j", log);
    holdTheThread();
    pool.addJob (&j);
    pool.addJob (&j);

    finish();
    EXPECT_EQ (log.get().joinIntoString (","), "j,j");
}

TEST_F (SampleThreadPoolTest, CancellingTakesPendingJobsOutAndAsksThemToStop)
{
    // Cancelling waits for the running job; a job queued first cancels the
    // ones behind it from the loading thread itself.
    struct Canceller : public SampleThreadPool::Job
    {
        explicit Canceller (SampleThreadPool& p) : Job ("cancel"), pool (p) {}
        JobStatus runJob() override { pool.cancelAllJobs(); done.set_value(); return jobHasFinished; }
        SampleThreadPool& pool;
        std::promise<void> done;
    } canceller (pool);

    LoggingJob c ("c", log), d ("d", log);
    holdTheThread();
    pool.addJob (&canceller);
    pool.addJob (&c);
    pool.addJob (&d);

    gate.release.set_value();
    canceller.done.get_future().wait();
    pool.addJob (&fence);
    fence.done.get_future().wait();
    EXPECT_EQ (log.get().size(), 0);
    EXPECT_FALSE (c.isQueued());
    EXPECT_TRUE (c.shouldStop());
    EXPECT_TRUE (d.shouldStop());

    c.resetJob();
    EXPECT_FALSE (c.shouldStop());
}

TEST (SampleThreadPool, DestroyingThePoolRunsNothingStillQueued)
{
    RunLog log;
    LoggingJob a ("a", log);

    {
        SampleThreadPool idle; // never started
        idle.addJob (&a);
        EXPECT_TRUE (a.isQueued());
    }

    EXPECT_EQ (log.get().size(), 0);
    EXPECT_EQ (a.getName(), "a"); // the owner's job is intact
}

TEST (SampleThreadPool, TheThreadIsNamedForItsWork)
{
    SampleThreadPool pool;
    EXPECT_EQ (pool.getThreadName(), "Sample Loading Thread");
}

TEST (ThreadPriority, TheEngineOrderIsKept)
{
    EXPECT_EQ (toThreadPriority (9), juce::Thread::Priority::high);
    EXPECT_EQ (toThreadPriority (6), juce::Thread::Priority::normal);
    EXPECT_EQ (toThreadPriority (10), juce::Thread::Priority::highest);
    EXPECT_EQ (toThreadPriority (3), juce::Thread::Priority::low);
    EXPECT_EQ (toThreadPriority (0), juce::Thread::Priority::background);
}

} // namespace
} // namespace taiv
