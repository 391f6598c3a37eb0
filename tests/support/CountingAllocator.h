#pragma once

#include <cstddef>

namespace taiv::test
{

/** Counts the heap allocations and frees made on the calling thread while it
    lives. Linking taiv_test_support replaces the global operator new and
    delete with counting versions; threads without an active counter pay one
    thread-local load per call. Use it on a test's stand-in audio thread to
    prove that a steady-state path does not touch the heap:

        taiv::test::ScopedAllocationCounter counter;
        processSomeBlocks();
        EXPECT_EQ (counter.getNumAllocations(), 0);
*/
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter() noexcept;

    /** Heap calls. */
    size_t getNumAllocations() const noexcept;
    size_t getNumDeallocations() const noexcept;

    /** Both counts together: any heap traffic at all. */
    size_t getNumHeapCalls() const noexcept { return getNumAllocations() + getNumDeallocations(); }

    void reset() noexcept;

    /** Called by the replaced operators. */
    static void countAllocation() noexcept;
    static void countDeallocation() noexcept;

private:
    ScopedAllocationCounter* previous = nullptr;
    size_t numAllocations = 0, numDeallocations = 0;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;
};

} // namespace taiv::test
