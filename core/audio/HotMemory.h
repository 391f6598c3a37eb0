#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <vector>

namespace taiv
{

/** Memory for what a steady audio block walks through: the modules and the
    controller's parts on the audio road, network nodes, their DSP objects,
    plans and scratch buffers. Blocks come from shared large-page
    regions, objects made together lie together, so a block touches a few pages
    instead of one per object; after every host call the translations may be
    gone and each page costs a walk.

    Blocks are 64-byte aligned and rounded up to 64 bytes; a freed block waits
    for the next request of its size. Taking and freeing lock a mutex: never on
    the audio thread. Address-sanitizer builds use the global heap, so its
    checks see every block. */
namespace HotMemory
{
    constexpr std::size_t alignment = 64;

    void* allocate (std::size_t numBytes);
    void release (void* block, std::size_t numBytes) noexcept;

    /** False in address-sanitizer builds, where every block comes from the global heap. */
    bool isPooled() noexcept;

    /** Blocks of the pool taken and given back on the calling thread so far
        (proofs that a path leaves the heap alone count these too; blocks from
        the global heap are seen by its own operators). */
    std::size_t getNumAllocationsOnThisThread() noexcept;
    std::size_t getNumReleasesOnThisThread() noexcept;
}

/** Gives a class (and every class derived from it) HotMemory storage through
    its own new and delete. */
struct HotAllocated
{
    static void* operator new (std::size_t numBytes) { return HotMemory::allocate (numBytes); }
    static void operator delete (void* block, std::size_t numBytes) noexcept { HotMemory::release (block, numBytes); }

    static void* operator new (std::size_t numBytes, std::align_val_t alignment)
    {
        if ((std::size_t) alignment <= HotMemory::alignment)
            return HotMemory::allocate (numBytes);

        return ::operator new (numBytes, alignment);
    }

    static void operator delete (void* block, std::size_t numBytes, std::align_val_t alignment) noexcept
    {
        if ((std::size_t) alignment <= HotMemory::alignment)
            HotMemory::release (block, numBytes);
        else
            ::operator delete (block, alignment); // the sized form needs -fsized-deallocation, off by default in clang before 19
    }
};

/** A standard allocator over HotMemory, for the containers of hot objects. */
template <typename T> struct HotAllocator
{
    using value_type = T;

    HotAllocator() noexcept = default;
    template <typename U> HotAllocator (const HotAllocator<U>&) noexcept {}

    T* allocate (std::size_t n)
    {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof (T))
            throw std::bad_array_new_length();

        return static_cast<T*> (HotMemory::allocate (n * sizeof (T)));
    }

    void deallocate (T* p, std::size_t n) noexcept { HotMemory::release (p, n * sizeof (T)); }

    template <typename U> bool operator== (const HotAllocator<U>&) const noexcept { return true; }
    template <typename U> bool operator!= (const HotAllocator<U>&) const noexcept { return false; }
};

template <typename T> using HotVector = std::vector<T, HotAllocator<T>>;

} // namespace taiv
