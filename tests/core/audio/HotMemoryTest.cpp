/*
 * Exercises HotMemory directly, through classes derived from HotAllocated and through HotVector.
 * The caller hands the block's size back on release, so the tests keep or recompute it for each
 * block. Checks that depend on pooling are skipped or left out when isPooled() is false.
 */
#include "core/audio/HotMemory.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace
{
using namespace taiv;

std::uintptr_t address (const void* p)
{
    return reinterpret_cast<std::uintptr_t> (p);
}

// The virtual destructor matters: deleting a derived object through this base then passes the
// derived size to the release.
struct HotObject : HotAllocated
{
    virtual ~HotObject() = default;
    char payload[200] = {};
};

// Adds 2400 bytes, so its size differs clearly from the base's and the two cannot be mistaken for
// each other on release.
struct BiggerHotObject : HotObject
{
    double more[300] = {};
};

TEST (HotMemory, BlocksAreAlignedAndHoldTheirSize)
{
    // From one byte to blocks past what the pool keeps (those go to the heap).
    for (std::size_t size : { 1u, 63u, 64u, 65u, 1000u, 16384u, 16385u, 100000u })
    {
        auto* p = HotMemory::allocate (size);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (address (p) % HotMemory::alignment, 0u) << size;
        std::memset (p, 0xab, size);
        HotMemory::release (p, size);
    }
}

TEST (HotMemory, ObjectsMadeTogetherLieTogether)
{
    if (! HotMemory::isPooled())
        GTEST_SKIP() << "address-sanitizer builds take every block from the global heap";

    std::vector<void*> blocks;

    for (int i = 0; i < 40; ++i)
        blocks.push_back (HotMemory::allocate (1200));

    // Forty nodes fit in a dozen pages when nothing else comes between them
    // (at most one region change on the way).
    std::set<std::uintptr_t> pages;

    for (auto* b : blocks)
        pages.insert (address (b) / 4096);

    // 40 blocks of 1200 bytes are 48000 bytes, just under 12 pages of 4096. The limit leaves room
    // for rounding and a region change, yet scattered blocks would exceed it. Only the page of
    // each block's start is counted.
    EXPECT_LE (pages.size(), 26u);

    for (auto* b : blocks)
        HotMemory::release (b, 1200);
}

TEST (HotMemory, AFreedBlockServesTheNextRequestOfItsSize)
{
    if (! HotMemory::isPooled())
        GTEST_SKIP() << "address-sanitizer builds take every block from the global heap";

    auto* a = HotMemory::allocate (500);
    HotMemory::release (a, 500);

    // 500 and 480 round to the same size.
    auto* b = HotMemory::allocate (480);
    EXPECT_EQ (a, b);
    HotMemory::release (b, 480);
}

TEST (HotMemory, ClassesAndContainersUseIt)
{
    // The counters run on for the whole thread, so only the difference from here on says anything
    // about this test.
    const auto before = HotMemory::getNumAllocationsOnThisThread() + HotMemory::getNumReleasesOnThisThread();

    {
        // Deleting through the base passes the derived size back.
        std::unique_ptr<HotObject> small (new HotObject());
        std::unique_ptr<HotObject> big (new BiggerHotObject());
        big.reset();
        small.reset();

        HotVector<float> v (1000, 1.0f);
        v.push_back (2.0f);
        EXPECT_EQ (v.back(), 2.0f);
    }

    // Two objects give two allocations and two releases, and the vector adds at least one of each:
    // 6. Growth in push_back can only raise that.
    if (HotMemory::isPooled())
        EXPECT_GE (HotMemory::getNumAllocationsOnThisThread() + HotMemory::getNumReleasesOnThisThread() - before, 6u);
}

TEST (HotMemory, TheAllocationCounterSeesIt)
{
    test::ScopedAllocationCounter counter;
    std::unique_ptr<HotObject> o (new HotObject());
    o.reset();
    EXPECT_EQ (counter.getNumAllocations(), 1u);
    EXPECT_EQ (counter.getNumDeallocations(), 1u);

    counter.reset();
    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}

TEST (HotMemory, ThreadsShareThePool)
{
    std::vector<std::thread> threads;

    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back ([t]
        {
            std::vector<void*> mine;

            for (int i = 0; i < 2000; ++i)
            {
                // Sizes run from 64 to 2063 bytes and are shifted by the thread number, so the
                // threads ask for a mix of sizes at the same time.
                const auto size = (std::size_t) (64 + ((i * 37 + t) % 2000));
                auto* p = HotMemory::allocate (size);
                std::memset (p, t, size);
                mine.push_back (p);

                // Every third block goes back at once, so reuse mixes with fresh requests. What
                // stays in the list has an index that is not a multiple of 3.
                if (i % 3 == 0)
                {
                    HotMemory::release (mine.back(), size);
                    mine.pop_back();
                }
            }

            int i = 0;

            // The index walks 1, 2, 4, 5, 7 and so on, matching the order of the kept blocks. The
            // size formula must stay the same as in the allocating loop, or blocks go back with
            // the wrong size.
            for (auto* p : mine)
            {
                // Recompute each kept block's size from its index.
                while (i % 3 == 0)
                    ++i;

                HotMemory::release (p, (std::size_t) (64 + ((i * 37 + t) % 2000)));
                ++i;
            }
        });
    }

    for (auto& t : threads)
        t.join();

    SUCCEED();
}

} // namespace
