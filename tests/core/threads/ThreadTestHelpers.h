#pragma once

#include "controller/MainController.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/LockFreeDispatcher.h"
#include "controller/SampleManager.h"
#include "modules/Processor.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace taiv::test
{

using KillState = MainController::KillStateHandler;

/** A controller whose root chain is a few flags the tests set and read. */
class TestController : public MainController
{
public:
    ~TestController() override
    {
        // The loading thread may still run calls that reach into this object.
        getSampleManager().stopLoadingThread (5000);
    }

    std::atomic<bool> voicesOrTail { false };
    std::atomic<int> numVoiceResets { 0 };
    std::atomic<int> numRenderedChunks { 0 };
    std::atomic<bool> onAir { false };

    using MainController::renderChunk;

protected:
    void renderChunk (juce::AudioBuffer<float>&, juce::MidiBuffer&) override { numRenderedChunks.fetch_add (1); }
    bool rootHasActiveVoicesOrTail() const override { return voicesOrTail.load(); }
    void resetAllVoicesOfRoot() override { numVoiceResets.fetch_add (1); }
    bool isRootOnAir() const override { return onAir.load(); }
};

/** A module of the tree for deferred calls to work on. */
struct TestModule : public Processor
{
    explicit TestModule (MainController* mc) : Processor (mc) {}
};

/** Steps the controller's chunks on a thread of its own, as a host would,
    recording the kill state seen after each step. */
class FakeAudioThread
{
public:
    static constexpr int maxRecorded = 1 << 16;

    explicit FakeAudioThread (MainController& mc, int blockSize = 256)
        : controller (mc), buffer (2, blockSize), states ((size_t) maxRecorded)
    {
        thread = std::thread ([this] { run(); });
        started.get_future().wait();
    }

    ~FakeAudioThread() { stop(); }

    void stop()
    {
        if (thread.joinable())
        {
            shouldExit.store (true);
            thread.join();
        }
    }

    /** Waits until the audio thread has stepped at least n further chunks. */
    void waitForChunks (int n)
    {
        const auto target = numChunks.load() + n;

        while (numChunks.load() < target)
            std::this_thread::yield();
    }

    std::vector<int> getRecordedStates() const
    {
        const auto n = juce::jmin (numChunks.load(), maxRecorded);
        std::vector<int> result;

        for (int i = 0; i < n; ++i)
            result.push_back (states[(size_t) i].load());

        return result;
    }

    juce::Thread::ThreadID getThreadId() const noexcept { return threadId.load(); }

private:
    void run()
    {
        threadId.store (juce::Thread::getCurrentThreadId());
        bool first = true;

        while (! shouldExit.load())
        {
            controller.processBlockCommon (buffer, midi);

            const auto index = numChunks.load();

            if (index < maxRecorded)
                states[(size_t) index].store ((int) controller.getKillStateHandler().getState());

            numChunks.fetch_add (1);

            if (first)
            {
                first = false;
                started.set_value();
            }

            std::this_thread::yield();
        }
    }

    MainController& controller;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::vector<std::atomic<int>> states;
    std::atomic<int> numChunks { 0 };
    std::atomic<bool> shouldExit { false };
    std::atomic<juce::Thread::ThreadID> threadId { nullptr };
    std::promise<void> started;
    std::thread thread;
};

/** Runs a function on the sample-loading thread and waits for its result. */
template <typename Fn>
auto runOnLoadingThread (MainController& mc, Fn&& fn) -> decltype (fn())
{
    using Result = decltype (fn());

    struct OneShot : public SampleThreadPool::Job
    {
        OneShot (Fn& f) : SampleThreadPool::Job ("test"), function (f) {}

        JobStatus runJob() override
        {
            if constexpr (std::is_void_v<Result>)
            {
                function();
                done.set_value();
            }
            else
            {
                done.set_value (function());
            }

            return jobHasFinished;
        }

        Fn& function;
        std::promise<Result> done;
    };

    OneShot job (fn);
    auto future = job.done.get_future();
    mc.getSampleManager().getGlobalSampleThreadPool().addJob (&job);
    future.wait();

    // The pool clears its flags just after runJob returns.
    while (job.isQueued() || job.isRunning())
        std::this_thread::yield();

    return future.get();
}

/** Waits until the job has left the loading thread for good, so its owner
    (and whatever it looks at) may be destroyed. */
inline void waitUntilIdle (const SampleThreadPool::Job& job)
{
    while (job.isQueued() || job.isRunning())
        std::this_thread::yield();
}

/** The thread a test host calls from, with the lock and the wake-up it
    waits on; the host ends it before its own members go. */
class HostThread
{
protected:
    template <typename Run>
    void startThread (Run&& run)
    {
        thread = std::thread (std::forward<Run> (run));
    }

    void stopThread()
    {
        {
            const std::lock_guard<std::mutex> sl (lock);
            shouldExit = true;
        }

        wake.notify_all();
        thread.join();
    }

    std::mutex lock;
    std::condition_variable wake;
    bool shouldExit = false;

private:
    std::thread thread;
};

/** A host's audio thread that renders one block each time it is asked and
    returns to the asker once the block is done, so that a test that drives
    the clock decides when the host calls. Records the kill state after each
    block and counts the blocks' heap calls; afterEachBlock runs on the
    host's thread at the end of each block, before the asker goes on. */
class BlockOnRequestHost : private HostThread
{
public:
    explicit BlockOnRequestHost (MainController& c, int samplesPerBlock = 256, std::function<void()> afterEachBlock = {})
        : mc (c), blockSamples (samplesPerBlock), afterBlock (std::move (afterEachBlock))
    {
        states.reserve (1024);
        startThread ([this] { run(); });
    }

    ~BlockOnRequestHost() { stopThread(); }

    void runBlock()
    {
        std::unique_lock<std::mutex> sl (lock);
        const auto target = ++requested;
        wake.notify_all();
        wake.wait (sl, [&] { return done == target; });
    }

    std::vector<int> getStates()
    {
        const std::lock_guard<std::mutex> sl (lock);
        return states;
    }

    size_t getNumHeapCalls()
    {
        const std::lock_guard<std::mutex> sl (lock);
        return heapCalls;
    }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSamples);
        juce::MidiBuffer midi;
        std::unique_lock<std::mutex> sl (lock);

        for (;;)
        {
            wake.wait (sl, [this] { return shouldExit || requested > done; });

            if (requested == done)
                return;

            sl.unlock();
            size_t calls = 0;

            {
                ScopedAllocationCounter counter;
                mc.processBlockCommon (buffer, midi);
                calls = counter.getNumHeapCalls();
            }

            if (afterBlock)
                afterBlock();

            sl.lock();
            states.push_back ((int) mc.getKillStateHandler().getState());
            heapCalls += calls;
            ++done;
            wake.notify_all();
        }
    }

    MainController& mc;
    const int blockSamples;
    const std::function<void()> afterBlock;
    int requested = 0, done = 0;
    std::vector<int> states;
    size_t heapCalls = 0;
};

/** Collapses runs of equal values: {1,1,2,4,4,3,1} -> {1,2,4,3,1}. */
inline std::vector<int> collapseRuns (const std::vector<int>& v)
{
    std::vector<int> result;

    for (auto x : v)
        if (result.empty() || result.back() != x)
            result.push_back (x);

    return result;
}

} // namespace taiv::test
