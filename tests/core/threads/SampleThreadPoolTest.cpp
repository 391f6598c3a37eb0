#include "core/threads/SampleThreadPool.h"
#include "core/threads/ThreadPriority.h"
#include "tests/core/threads/ThreadTestHelpers.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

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

/** Where two run logs first part, for a failure message that can be read. */
juce::String firstDifference (const juce::StringArray& actual, const juce::StringArray& expected)
{
    for (int i = 0; i < juce::jmax (actual.size(), expected.size()); ++i)
        if (actual[i] != expected[i])
            return "at " + juce::String (i) + ": \"" + actual[i] + "\" where \"" + expected[i] + "\" was due";

    return {};
}

// A stand-in audio thread queues more jobs than the ring holds, without the
// heap; then, once the loading thread has taken one out of the ring (and
// waits in it), one more: that one runs last, behind everything that waited
// beyond the ring.
TEST_F (SampleThreadPoolTest, MoreJobsThanTheRingAllRunInOrderAndTakeNoHeap)
{
    const int numJobs = SampleThreadPool::queueCapacity + 100;
    GateJob second;
    std::vector<std::unique_ptr<LoggingJob>> jobs;
    juce::StringArray expected;

    for (int i = 0; i <= numJobs; ++i)
    {
        jobs.push_back (std::make_unique<LoggingJob> (juce::String (i), log));
        expected.add (juce::String (i));
    }

    holdTheThread();

    auto addFromAudioThread = [this] (std::vector<SampleThreadPool::Job*> toAdd)
    {
        size_t heapCalls = 1;

        std::thread audio ([&]
        {
            test::ScopedAllocationCounter counter;

            for (auto* j : toAdd)
                pool.addJob (j);

            heapCalls = counter.getNumHeapCalls();
        });

        audio.join();
        return heapCalls;
    };

    std::vector<SampleThreadPool::Job*> first { &second };

    for (int i = 0; i < numJobs; ++i)
        first.push_back (jobs[(size_t) i].get());

    EXPECT_EQ (addFromAudioThread (first), 0u);
    EXPECT_TRUE (std::all_of (jobs.begin(), jobs.end() - 1, [] (auto& j) { return j->isQueued(); }));

    gate.release.set_value();
    second.entered.get_future().wait();

    EXPECT_EQ (addFromAudioThread ({ jobs.back().get() }), 0u);
    second.release.set_value();
    pool.addJob (&fence);
    fence.done.get_future().wait();

    for (auto& j : jobs)
        test::waitUntilIdle (*j);
    EXPECT_EQ (log.get().size(), expected.size());
    EXPECT_EQ (firstDifference (log.get(), expected), juce::String());
}

// The ring full of jobs that run again (streaming refills): a load queued
// behind them runs after their first runs, in its place, and each run again
// goes behind it.
TEST_F (SampleThreadPoolTest, JobsThatRunAgainDoNotStarveAJobQueuedBehindThem)
{
    constexpr int runsEach = 3;
    std::vector<std::unique_ptr<LoggingJob>> refills;
    juce::StringArray expected;

    for (int i = 0; i < SampleThreadPool::queueCapacity; ++i)
        refills.push_back (std::make_unique<LoggingJob> ("refill " + juce::String (i), log, runsEach));

    LoggingJob load ("load", log);
    holdTheThread();

    for (auto& r : refills)
        pool.addJob (r.get());

    size_t heapCalls = 1;

    std::thread audio ([&]
    {
        test::ScopedAllocationCounter counter;
        pool.addJob (&load);
        heapCalls = counter.getNumHeapCalls();
    });
    audio.join();

    for (int run = 0; run < runsEach; ++run)
    {
        for (auto& r : refills)
            expected.add (r->getName());

        if (run == 0)
            expected.add ("load");
    }

    finish();

    for (auto& r : refills)
        test::waitUntilIdle (*r);

    EXPECT_EQ (heapCalls, 0u);
    EXPECT_EQ (log.get().indexOf ("load"), SampleThreadPool::queueCapacity);
    EXPECT_EQ (firstDifference (log.get(), expected), juce::String());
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
