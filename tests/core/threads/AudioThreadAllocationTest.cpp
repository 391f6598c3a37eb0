#include "core/events/TaivEventBuffer.h"
#include "core/threads/PooledUIUpdater.h"
#include "tests/support/CountingAllocator.h"
#include "ThreadTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <functional>
#include <future>
#include <thread>

namespace taiv
{
namespace
{

using test::TestController;

struct Target : public Dispatchable
{
    std::atomic<int> calls { 0 };
};

struct NoopJob : public SampleThreadPool::Job
{
    NoopJob() : Job ("noop") {}
    JobStatus runJob() override { runs++; return jobHasFinished; }
    std::atomic<int> runs { 0 };
};

TEST (CountingAllocator, CountsOnlyTheThreadThatAsked)
{
    std::promise<void> go;
    auto goSignal = go.get_future();
    std::thread other ([&goSignal]
    {
        goSignal.wait();
        auto q = std::make_unique<int> (2);
        std::free (std::malloc (16));
    });

    test::ScopedAllocationCounter counter;
    auto p = std::make_unique<int> (1);
    go.set_value();
    other.join();
    p.reset();

    EXPECT_EQ (counter.getNumAllocations(), 1u);
    EXPECT_EQ (counter.getNumDeallocations(), 1u);
}

// A lock-free queue or a plug-in bundle may reach the heap without operator
// new; every entry to it counts.
TEST (CountingAllocator, CountsEveryWayIntoTheHeap)
{
    // The thread sanitizer tells its hooks of these blocks only when they are freed.
#if defined(__SANITIZE_THREAD__)
    constexpr size_t alignedAllocations = 0;
#elif defined(__has_feature)
    constexpr size_t alignedAllocations = __has_feature (thread_sanitizer) ? 0 : 1;
#else
    constexpr size_t alignedAllocations = 1;
#endif

    struct Case
    {
        const char* name;
        std::function<void()> call;
        size_t allocations, deallocations;
    };

    const Case cases[] = {
        { "operator new and delete", [] { delete new int (3); }, 1, 1 },
        { "array new", [] { delete[] new char[100]; }, 1, 1 },
        { "aligned new", [] { struct alignas (64) A { char c[64]; }; delete new A; }, 1, 1 },
        { "malloc", [] { std::free (std::malloc (32)); }, 1, 1 },
        { "calloc", [] { std::free (std::calloc (4, 8)); }, 1, 1 },
        { "realloc", [] { std::free (std::realloc (nullptr, 32)); }, 1, 1 },
        { "aligned_alloc", [] { std::free (std::aligned_alloc (64, 128)); }, alignedAllocations, 1 },
        { "posix_memalign", [] { void* p = nullptr; EXPECT_EQ (posix_memalign (&p, 64, 128), 0); std::free (p); }, alignedAllocations, 1 },
        { "a copy the C library makes", [] { std::free (strdup ("a copy made inside the C library")); }, 1, 1 },
        { "free of nothing", [] { std::free (nullptr); }, 0, 0 },
    };

    for (const auto& c : cases)
    {
        test::ScopedAllocationCounter counter;
        c.call();
        EXPECT_EQ (counter.getNumAllocations(), c.allocations) << c.name;
        EXPECT_EQ (counter.getNumDeallocations(), c.deallocations) << c.name;
    }
}

// A test that must see a read of memory nobody wrote fills the heap's new
// blocks with NaN; calloc's must stay zero, as its callers rely on.
TEST (CountingAllocator, AHeapFillMakesNewBlocksNaNAndLeavesCallocZero)
{
    if (! test::ScopedHeapFill::fillsBlocks())
        GTEST_SKIP() << "the sanitizer's allocator fills no blocks";

    struct Case
    {
        const char* name;
        std::function<float*()> take;
        std::function<void (float*)> give;
        bool nan;
    };

    const auto freeIt = [] (float* p) { std::free (p); };
    const Case cases[] = {
        { "malloc", [] { return static_cast<float*> (std::malloc (16 * sizeof (float))); }, freeIt, true },
        { "array new", [] { return new float[16]; }, [] (float* p) { delete[] p; }, true },
        { "aligned_alloc", [] { return static_cast<float*> (std::aligned_alloc (64, 16 * sizeof (float))); }, freeIt, true },
        { "calloc", [] { return static_cast<float*> (std::calloc (16, sizeof (float))); }, freeIt, false },
    };

    for (const auto& c : cases)
    {
        float* block = nullptr;

        {
            const test::ScopedHeapFill fill;
            block = c.take();
        }

        for (int i = 0; i < 16; ++i)
        {
            if (c.nan)
                EXPECT_TRUE (std::isnan (block[i])) << c.name << " " << i;
            else
                EXPECT_EQ (block[i], 0.0f) << c.name << " " << i;
        }

        c.give (block);
    }
}

[[gnu::noinline]] void* takeFromTheHeapInANamedFunction()
{
    void* p = std::malloc (24);
    asm volatile ("" : : "r"(p) : "memory");
    return p;
}

// A check that finds an audio block on the heap says where: the counter keeps
// the stack of its first call as it is made, taking nothing from the heap for
// it, and describes it by name afterwards.
TEST (CountingAllocator, KeepsTheStackOfTheFirstHeapCall)
{
    if (! test::ScopedAllocationCounter::keepsStacks())
        GTEST_SKIP() << "the sanitizer's allocator counts here, and keeps no stack";

    void* block = nullptr;
    std::string description;

    {
        test::ScopedAllocationCounter counter;
        EXPECT_EQ (counter.describeFirstHeapCall(), "") << "no call yet";
        block = takeFromTheHeapInANamedFunction();
        std::free (block);
        EXPECT_EQ (counter.getNumAllocations(), 1u) << "keeping the stack took from the heap";
        EXPECT_EQ (counter.getNumDeallocations(), 1u);
        description = counter.describeFirstHeapCall();
    }

    EXPECT_NE (description.find ("an allocation"), std::string::npos) << description;
    EXPECT_NE (description.find ("takeFromTheHeapInANamedFunction"), std::string::npos) << description;
    EXPECT_NE (description.find ("AudioThreadAllocationTest.cpp"), std::string::npos) << "the line tables name the file: " << description;

    test::ScopedAllocationCounter counter;
    counter.reset();
    EXPECT_EQ (counter.describeFirstHeapCall(), "");
}

/** One host block as the audio thread sees it: chunked rendering with the kill
    state stepped per chunk, events collected, a job for the message thread, a
    change notification and a refill job for the loading thread. */
struct AudioBlock
{
    AudioBlock (TestController& c, PooledUIUpdater& u)
        : mc (c), buffer (2, 1500)
    {
        for (auto& b : broadcasters)
            b.setHandler (&u);

        for (int i = 0; i < 8; ++i)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + i, (uint8_t) 100), i * 180);
    }

    void run (int index)
    {
        mc.processBlockCommon (buffer, midi);

        events.clear();

        for (const auto m : midi)
        {
            auto message = m.getMessage();
            events.addEvent (TaivEvent (message));
        }

        // Every eighth block, so a long wait below stays within the queue's reserved room.
        if (index % 8 == 0)
            mc.getLockFreeDispatcher().postToMessageThread (&target, [] (Dispatchable* d)
            {
                static_cast<Target*> (d)->calls++;
                return Dispatchable::Done;
            });

        broadcasters[(size_t) index % broadcasters.size()].sendPooledChangeMessage();

        if (! job.isQueued())
            mc.getSampleManager().getGlobalSampleThreadPool().addJob (&job);
    }

    TestController& mc;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    TaivEventBuffer events;
    Target target;
    std::array<PooledUIUpdater::Broadcaster, 64> broadcasters;
    NoopJob job;
};

TEST (AudioThread, TheSteadyStateNeverTouchesTheHeap)
{
    TestController mc;
    mc.prepareToPlay (44100.0, 1500);
    PooledUIUpdater updater;
    AudioBlock block (mc, updater);

    std::promise<void> warmedUp, measure;
    std::atomic<bool> ticketPhaseDone { false };
    size_t heapCalls = 1000;

    std::thread audio ([&]
    {
        for (int i = 0; i < 16; ++i) // first blocks: the thread registers
            block.run (i);

        warmedUp.set_value();
        measure.get_future().wait();

        {
            test::ScopedAllocationCounter counter;

            for (int i = 0; (i < 200 || ! ticketPhaseDone.load()) && i < 6000; ++i)
                block.run (i);

            heapCalls = counter.getNumHeapCalls();
        }
    });

    warmedUp.get_future().wait();
    measure.set_value();

    // Meanwhile another thread changes the tree: the audio fades out, stays
    // silent and comes back without the audio thread allocating either.
    auto& handler = mc.getKillStateHandler();
    {
        SuspendHelpers::ScopedTicket ticket (&mc);

        while (handler.getState() != MainController::KillStateHandler::Suspended)
            std::this_thread::yield();

        updater.timerCallback();
        mc.getLockFreeDispatcher().timerCallback();
    }

    while (handler.getState() != MainController::KillStateHandler::Running)
        std::this_thread::yield();

    ticketPhaseDone.store (true);
    audio.join();
    test::waitUntilIdle (block.job);

    EXPECT_EQ (heapCalls, 0u);
    EXPECT_EQ (block.events.getNumUsed(), 8);

    mc.getLockFreeDispatcher().timerCallback();
    EXPECT_GT (block.target.calls.load(), 0);
}

} // namespace
} // namespace taiv
