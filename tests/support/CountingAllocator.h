#pragma once

#include <cstddef>
#include <string>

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

    /** The bytes every call asked for, added up (a realloc's whole new size):
        the work of a road that copies, the same on any machine and any load. */
    size_t getNumBytesAllocated() const noexcept;

    /** Clears the counts and the stack kept. */
    void reset() noexcept;

    /** The stack of the first heap call counted, one frame a line: its
        function, file and line where the program's line tables name them,
        else its module and offset (for addr2line). Empty when no call was
        counted. Kept as the call is made, in the counter's own room, so that
        keeping it takes nothing from the heap; described here, on any
        thread but one the counter must prove (it allocates). */
    std::string describeFirstHeapCall() const;

    /** Whether stacks are kept: not under a sanitizer, which owns malloc. */
    static bool keepsStacks() noexcept;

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
    void keepStack (bool isFree) noexcept;
    void hold (std::ptrdiff_t bytes) noexcept;

    static constexpr int maxFrames = 40;
    ScopedAllocationCounter* previous = nullptr;
    size_t numAllocations = 0, numDeallocations = 0, largestAllocation = 0, bytesAllocated = 0;
    std::ptrdiff_t bytesHeld = 0, mostBytesHeld = 0;
    void* firstCallFrames[maxFrames] {};
    int numFirstCallFrames = 0;
    bool firstCallWasFree = false;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;
};

/** While it lives, each block that malloc or an aligned allocator hands the
    calling thread (operator new included) comes filled with 0xff bytes, which
    read as NaN floats and doubles: audio made of memory nobody wrote is then
    never finite by luck. calloc's blocks stay zero and realloc's added bytes
    are left as they come. Where a sanitizer owns malloc it fills nothing, as
    fillsBlocks() tells. */
class ScopedHeapFill
{
public:
    ScopedHeapFill() noexcept;
    ~ScopedHeapFill() noexcept;

    static bool fillsBlocks() noexcept;

    /** Called by the counting layer. */
    static void fill (void* block, std::size_t bytes) noexcept;

private:
    bool previous = false;

    ScopedHeapFill (const ScopedHeapFill&) = delete;
    ScopedHeapFill& operator= (const ScopedHeapFill&) = delete;
};

} // namespace taiv::test
