#pragma once

#include <cstddef>

namespace taiv::test
{

/** Counts every heap call made on the calling thread while it lives, whichever
    library makes it: operator new ends in malloc, and a lock-free queue or a
    plug-in bundle loaded at run time may call malloc directly, so the count is
    taken at malloc, calloc, realloc, the aligned allocators and free. Without
    a sanitizer the test program defines those (forwarding to the C library's);
    under the address or thread sanitizer, which own malloc, their allocation
    hooks count (the thread sanitizer's tell of aligned_alloc and
    posix_memalign blocks only when they are freed). Threads without an active counter pay one thread-local load
    per call. Use it on a test's stand-in audio thread to prove that a
    steady-state path does not touch the heap:

        taiv::test::ScopedAllocationCounter counter;
        processSomeBlocks();
        EXPECT_EQ (counter.getNumHeapCalls(), 0);
*/
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter() noexcept;

    /** malloc, calloc, realloc and the aligned allocators (operator new included). */
    size_t getNumAllocations() const noexcept;

    /** free of a block (operator delete included). */
    size_t getNumDeallocations() const noexcept;

    /** Both counts together: any heap traffic at all. */
    size_t getNumHeapCalls() const noexcept { return getNumAllocations() + getNumDeallocations(); }

    /** The most bytes one call asked for. */
    size_t getLargestAllocation() const noexcept;

    /** The bytes of the blocks handed out less those taken back (as the
        allocator sized them), and the most they came to: what the calls held
        at most beyond what was held before. */
    std::ptrdiff_t getBytesHeld() const noexcept { return bytesHeld; }
    std::ptrdiff_t getMostBytesHeld() const noexcept { return mostBytesHeld; }

    void reset() noexcept;

    /** Called by the counting layer: a call that asked for bytes, and a
        block handed out or taken back (null for none). */
    static void countAllocation (std::size_t bytes) noexcept;
    static void countDeallocation() noexcept;
    static void countBlock (const void* block, bool handedOut) noexcept;

    /** The size of a block the allocator holds, while a counter counts on this thread (else 0). */
    static std::size_t sizeOfBlockWhileCounting (const void* block) noexcept;

    /** A block resized from oldSize (see sizeOfBlockWhileCounting) to result. */
    static void countResize (std::size_t oldSize, const void* result) noexcept;

private:
    void hold (std::ptrdiff_t bytes) noexcept;

    ScopedAllocationCounter* previous = nullptr;
    size_t numAllocations = 0, numDeallocations = 0, largestAllocation = 0;
    std::ptrdiff_t bytesHeld = 0, mostBytesHeld = 0;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;
};

} // namespace taiv::test
