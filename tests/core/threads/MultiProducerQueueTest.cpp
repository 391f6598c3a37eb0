#include "core/threads/BoundedMultiProducerQueue.h"
#include "core/threads/MultiProducerQueue.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

namespace taiv
{
namespace
{

using RS = MultithreadedQueueHelpers::ReturnStatus;

/** Counts how many of its kind are alive, to prove each element dies once. */
struct Tracked
{
    static inline std::atomic<int> alive { 0 };

    Tracked() = default;
    explicit Tracked (int v) : value (v), live (true) { alive++; }
    Tracked (const Tracked& o) : value (o.value), live (o.live) { if (live) alive++; }
    Tracked (Tracked&& o) noexcept : value (o.value), live (o.live) { o.live = false; }

    Tracked& operator= (const Tracked& o)
    {
        if (this != &o) { release(); value = o.value; live = o.live; if (live) alive++; }
        return *this;
    }

    Tracked& operator= (Tracked&& o) noexcept
    {
        if (this != &o) { release(); value = o.value; live = o.live; o.live = false; }
        return *this;
    }

    ~Tracked() { release(); }
    void release() { if (live) { alive--; live = false; } }

    int value = -1;
    bool live = false;
};

std::vector<int> drainAll (MultiProducerQueue<Tracked>& q)
{
    std::vector<int> seen;
    q.drain ([&] (Tracked& t) { seen.push_back (t.value); return RS::Continue; });
    return seen;
}

TEST (MultiProducerQueue, ANeverUsedQueueCallsNothing)
{
    MultiProducerQueue<Tracked> q (16);
    int calls = 0;
    q.drain ([&] (Tracked&) { ++calls; return RS::Continue; });
    EXPECT_EQ (calls, 0);
    EXPECT_FALSE (q.wasUsed());
}

TEST (MultiProducerQueue, DrainStatusesSteerTheRest)
{
    const struct
    {
        const char* name;
        RS statusForSecond;
        std::vector<int> firstDrain;
        std::vector<int> secondDrain;
    } cases[] = {
        { "continue", RS::Continue, { 1, 2, 3 }, {} },
        { "stop keeps the rest queued", RS::Stop, { 1, 2 }, { 3 } },
        { "skip rest drops the rest", RS::SkipRest, { 1, 2 }, {} },
    };

    // With a ring of two, the third element waits beyond it.
    for (const int ring : { 16, 2 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + ", ring of " + juce::String (ring));

            {
                MultiProducerQueue<Tracked> q (ring);

                for (int i = 1; i <= 3; ++i)
                    q.push (Tracked (i));

                std::vector<int> seen;
                q.drain ([&] (Tracked& t)
                {
                    seen.push_back (t.value);
                    return t.value == 2 ? c.statusForSecond : RS::Continue;
                });

                EXPECT_EQ (seen, c.firstDrain);
                EXPECT_EQ (Tracked::alive.load(), (int) c.secondDrain.size());
                EXPECT_EQ (drainAll (q), c.secondDrain);
                EXPECT_EQ (Tracked::alive.load(), 0);
            }

            EXPECT_EQ (Tracked::alive.load(), 0);
        }
    }
}

// The first element the test refuses waits first in the queue: the next
// drain, whichever kind, starts with it, and the queue counts it meanwhile.
TEST (MultiProducerQueue, DrainWhileKeepsTheFirstRefusedElementFirst)
{
    // With a ring of two, the later elements wait beyond it.
    for (const int ring : { 16, 2 })
    {
        SCOPED_TRACE ("ring of " + juce::String (ring));

        {
            MultiProducerQueue<Tracked> q (ring);

            for (int i = 1; i <= 5; ++i)
                q.push (Tracked (i));

            std::vector<int> seen;
            const auto below = [] (int limit) { return [limit] (const Tracked& t) { return t.value < limit; }; };
            const auto record = [&] (Tracked& t) { seen.push_back (t.value); return RS::Continue; };

            q.drainWhile (below (3), record);
            EXPECT_EQ (seen, (std::vector<int> { 1, 2 }));
            EXPECT_EQ (q.getApproximateSize(), 3u);
            EXPECT_EQ (Tracked::alive.load(), 3);

            q.drainWhile (below (3), record);
            EXPECT_EQ (seen, (std::vector<int> { 1, 2 })) << "the held element is refused again, not lost";

            q.push (Tracked (6));
            q.drainWhile (below (5), record);
            EXPECT_EQ (seen, (std::vector<int> { 1, 2, 3, 4 }));
            EXPECT_EQ (drainAll (q), (std::vector<int> { 5, 6 }));
            EXPECT_EQ (q.getApproximateSize(), 0u);
        }

        EXPECT_EQ (Tracked::alive.load(), 0);

        {
            // A queue destroyed with an element held back destroys it once.
            MultiProducerQueue<Tracked> q (ring);
            q.push (Tracked (1));
            q.drainWhile ([] (const Tracked&) { return false; }, {});
            EXPECT_EQ (Tracked::alive.load(), 1);
        }

        EXPECT_EQ (Tracked::alive.load(), 0);
    }
}

TEST (MultiProducerQueue, AnEmptyFunctionClearsWithoutCalls)
{
    MultiProducerQueue<Tracked> q (4);

    for (int i = 0; i < 10; ++i) // beyond the ring: heap nodes, and says the element was taken
        EXPECT_TRUE (q.push (Tracked (i)));

    EXPECT_EQ (Tracked::alive.load(), 10);
    q.drain ({});
    EXPECT_EQ (Tracked::alive.load(), 0);

    // The flag stays set: later pushes are still found.
    q.push (Tracked (5));
    EXPECT_EQ (drainAll (q), std::vector<int> { 5 });
}

TEST (MultiProducerQueue, DestroyingAFullQueueDestroysEachElementOnce)
{
    {
        MultiProducerQueue<Tracked> q (8);

        for (int i = 0; i < 100; ++i)
            q.push (Tracked (i));

        EXPECT_EQ (Tracked::alive.load(), 100);
    }

    EXPECT_EQ (Tracked::alive.load(), 0);
}

TEST (MultiProducerQueue, AThrowingFunctionDestroysTheElementInHandAndKeepsTheRest)
{
    MultiProducerQueue<Tracked> q (8);

    for (int i = 1; i <= 3; ++i)
        q.push (Tracked (i));

    EXPECT_THROW (q.drain ([] (Tracked& t) -> RS { if (t.value == 2) throw 1; return RS::Continue; }), int);
    EXPECT_EQ (Tracked::alive.load(), 1);
    EXPECT_EQ (drainAll (q), std::vector<int> { 3 });
}

TEST (MultiProducerQueue, ManyProducersKeepTheirOwnOrder)
{
    constexpr int numThreads = 4, perThread = 5000;
    MultiProducerQueue<std::pair<int, int>> q (1024);
    std::atomic<int> ready { 0 };
    std::vector<std::thread> producers;

    for (int t = 0; t < numThreads; ++t)
    {
        producers.emplace_back ([&q, &ready, t]
        {
            ready++;
            while (ready.load() < numThreads) {}

            for (int i = 0; i < perThread; ++i)
                q.push ({ t, i });
        });
    }

    std::vector<int> next (numThreads, 0);
    int total = 0;
    bool inOrder = true;

    auto consume = [&]
    {
        q.drain ([&] (std::pair<int, int>& e)
        {
            inOrder &= e.second == next[(size_t) e.first];
            next[(size_t) e.first] = e.second + 1;
            ++total;
            return RS::Continue;
        });
    };

    while (total < numThreads * perThread)
        consume();

    for (auto& p : producers)
        p.join();

    EXPECT_TRUE (inOrder);
    EXPECT_EQ (total, numThreads * perThread);
}

// Threads take turns, each push beginning after the one before returned,
// while the consumer drains now and then: beyond the ring as within it, the
// numbers come out in the order pushed, whichever thread pushed them.
TEST (MultiProducerQueue, APushAfterAnotherComesOutAfterItWhicheverThreadMadeIt)
{
    constexpr int numThreads = 3, total = 3000;
    MultiProducerQueue<int> q (16);
    std::atomic<int> turn { 0 };
    std::vector<std::thread> producers;

    for (int t = 0; t < numThreads; ++t)
    {
        producers.emplace_back ([&q, &turn, t]
        {
            for (;;)
            {
                const auto n = turn.load();

                if (n >= total)
                    return;

                if (n % numThreads == t)
                {
                    q.push (n);
                    turn.store (n + 1);
                }
            }
        });
    }

    std::vector<int> seen;
    int drains = 0;

    while (seen.size() < (size_t) total)
    {
        // Slower than the producers, so that most pushes find the ring full.
        if (++drains % 64 == 0)
            q.drain ([&] (int& v) { seen.push_back (v); return RS::Continue; });
        else
            std::this_thread::yield();
    }

    for (auto& p : producers)
        p.join();

    std::vector<int> expected;

    for (int i = 0; i < total; ++i)
        expected.push_back (i);

    EXPECT_EQ (seen, expected);
}

/** An object queued at most once at a time, as the engine's broadcasters,
    update listeners, panels and jobs are. */
struct Waiter
{
    explicit Waiter (int v) : value (v) {}
    ~Waiter() { masterReference.clear(); }

    const int value;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Waiter)

public:
    MultiProducerQueue<juce::WeakReference<Waiter>>::Entry entry { juce::WeakReference<Waiter> (this) };
};

using WaiterQueue = MultiProducerQueue<juce::WeakReference<Waiter>>;

std::vector<int> drainValues (WaiterQueue& q)
{
    std::vector<int> seen;
    q.drain ([&] (juce::WeakReference<Waiter>& w) { seen.push_back (w != nullptr ? w->value : -1); return RS::Continue; });
    return seen;
}

// Objects beyond the ring wait in their own entries: a stand-in audio thread
// queues them without the heap, they come out in order behind the ring's,
// one destroyed while it waits comes out as nothing, and each can be queued
// again as soon as it came out.
TEST (MultiProducerQueue, EntriesWaitBeyondTheRingWithoutTheHeap)
{
    WaiterQueue q (4);
    std::vector<std::unique_ptr<Waiter>> waiters;
    std::vector<int> expected;

    for (int i = 0; i < 20; ++i)
    {
        waiters.push_back (std::make_unique<Waiter> (i));
        expected.push_back (i == 10 ? -1 : i);
    }

    auto pushAllFromAudioThread = [&]
    {
        size_t heapCalls = 1;

        std::thread audio ([&]
        {
            taiv::test::ScopedAllocationCounter counter;

            for (auto& w : waiters)
            {
                if (w != nullptr)
                {
                    EXPECT_TRUE (q.push (w->entry));
                }
            }

            heapCalls = counter.getNumHeapCalls();
        });

        audio.join();
        return heapCalls;
    };

    EXPECT_EQ (pushAllFromAudioThread(), 0u);
    EXPECT_EQ (q.getApproximateSize(), 20u);
    waiters[10].reset();
    EXPECT_EQ (drainValues (q), expected);

    expected.erase (expected.begin() + 10);
    EXPECT_EQ (pushAllFromAudioThread(), 0u);
    EXPECT_EQ (drainValues (q), expected);
}

// Queued again while its entry still waits beyond the ring, an object takes
// a second place from the heap (the audio thread never does this) and comes
// out twice, each time in its place.
TEST (MultiProducerQueue, AnObjectQueuedTwiceBeyondTheRingComesOutTwice)
{
    WaiterQueue q (2);
    Waiter a (0), b (1), c (2), d (3);

    for (auto* w : { &a, &b, &c, &d, &c })
        EXPECT_TRUE (q.push (w->entry));

    EXPECT_EQ (drainValues (q), (std::vector<int> { 0, 1, 2, 3, 2 }));
}

//==============================================================================
TEST (BoundedMultiProducerQueue, APushIntoAFullQueueFails)
{
    BoundedMultiProducerQueue<int> q (8);
    ASSERT_EQ (q.getCapacity(), 8);

    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE (q.push (i));

    EXPECT_FALSE (q.push (99));

    int v = 0;
    std::vector<int> seen;

    while (q.pop (v))
        seen.push_back (v);

    EXPECT_EQ (seen, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7 }));
    EXPECT_TRUE (q.push (8)); // room again after popping
}

TEST (BoundedMultiProducerQueue, ConcurrentProducersLoseNothingThatFitted)
{
    constexpr int numThreads = 4, perThread = 20000;
    BoundedMultiProducerQueue<int> q (256);
    std::atomic<int> accepted { 0 }, done { 0 };
    std::vector<std::thread> producers;

    for (int t = 0; t < numThreads; ++t)
    {
        producers.emplace_back ([&]
        {
            for (int i = 0; i < perThread; ++i)
                if (q.push (1))
                    accepted++;

            done++;
        });
    }

    int received = 0, v = 0;

    while (done.load() < numThreads || received < accepted.load())
        while (q.pop (v))
            received += v;

    for (auto& p : producers)
        p.join();

    EXPECT_EQ (received, accepted.load());
    EXPECT_GT (received, 0);
}

// Positions wrap around past their largest value: order, fullness and
// emptiness hold across that point for both widths of position.
template <typename Element>
void pushAndPopAcrossTheWrap (size_t firstPosition)
{
    BoundedMultiProducerQueue<Element> q (4, (typename BoundedMultiProducerQueue<Element>::Sequence) firstPosition);
    int next = 0, expected = 0;
    Element v {};

    for (int round = 0; round < 12; ++round)
    {
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE (q.push ((Element) next++)) << "round " << round;

        EXPECT_FALSE (q.push ((Element) 99));
        EXPECT_EQ (q.getApproximateSize(), 4u);

        for (int i = 0; i < 3; ++i)
        {
            ASSERT_TRUE (q.pop (v));
            EXPECT_EQ ((int) v, expected++);
        }

        ASSERT_TRUE (q.pop (v));
        EXPECT_EQ ((int) v, expected++);
        EXPECT_FALSE (q.pop (v));
    }
}

TEST (BoundedMultiProducerQueue, PositionsWrapAroundWithoutLosingOrder)
{
    pushAndPopAcrossTheWrap<juce::uint8> (std::numeric_limits<juce::uint32>::max() - 17);
    pushAndPopAcrossTheWrap<int> (std::numeric_limits<juce::uint32>::max() - 5);
    pushAndPopAcrossTheWrap<juce::int64> (std::numeric_limits<size_t>::max() - 9);
}

TEST (BoundedMultiProducerQueue, SmallElementsTakeHalfTheRoom)
{
    struct ThreeBytes
    {
        juce::uint8 bytes[3] {};
        juce::uint8 size = 0;
    };

    EXPECT_EQ (BoundedMultiProducerQueue<ThreeBytes>::bytesPerElement(), 8u);
    EXPECT_EQ (BoundedMultiProducerQueue<int>::bytesPerElement(), 8u);
    EXPECT_EQ (BoundedMultiProducerQueue<void*>::bytesPerElement(), 16u);
}

} // namespace
} // namespace taiv
