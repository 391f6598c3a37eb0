#include "tests/support/CountingAllocator.h"

#include <cstdlib>
#include <new>

namespace taiv::test
{

namespace
{
// Plain pointer, constant-initialised: safe to touch from operator new at any
// point of a thread's life.
thread_local ScopedAllocationCounter* activeCounter = nullptr;
} // namespace

ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : previous (activeCounter)
{
    activeCounter = this;
}

void ScopedAllocationCounter::reset() noexcept
{
    numAllocations = numDeallocations = 0;
}

size_t ScopedAllocationCounter::getNumAllocations() const noexcept
{
    return numAllocations;
}

size_t ScopedAllocationCounter::getNumDeallocations() const noexcept
{
    return numDeallocations;
}

ScopedAllocationCounter::~ScopedAllocationCounter() noexcept
{
    activeCounter = previous;
}

void ScopedAllocationCounter::countAllocation() noexcept
{
    if (auto* c = activeCounter)
        ++c->numAllocations;
}

void ScopedAllocationCounter::countDeallocation() noexcept
{
    if (auto* c = activeCounter)
        ++c->numDeallocations;
}

} // namespace taiv::test

namespace
{
void* allocate (std::size_t size)
{
    taiv::test::ScopedAllocationCounter::countAllocation();

    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateNoThrow (std::size_t size) noexcept
{
    taiv::test::ScopedAllocationCounter::countAllocation();
    return std::malloc (size == 0 ? 1 : size);
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    taiv::test::ScopedAllocationCounter::countAllocation();
    const auto a = (std::size_t) alignment;
    const auto rounded = ((size == 0 ? 1 : size) + a - 1) / a * a;

    if (auto* p = std::aligned_alloc (a, rounded))
        return p;

    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    if (p != nullptr)
    {
        taiv::test::ScopedAllocationCounter::countDeallocation();
        std::free (p);
    }
}
} // namespace

// Default visibility, so that the shared C++ runtime calls these too.
#define TAIV_REPLACED __attribute__ ((visibility ("default")))

TAIV_REPLACED void* operator new (std::size_t size) { return allocate (size); }
TAIV_REPLACED void* operator new[] (std::size_t size) { return allocate (size); }
TAIV_REPLACED void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow (size); }
TAIV_REPLACED void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow (size); }
TAIV_REPLACED void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
TAIV_REPLACED void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }

TAIV_REPLACED void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); } catch (...) { return nullptr; }
}

TAIV_REPLACED void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (size, a); } catch (...) { return nullptr; }
}

TAIV_REPLACED void operator delete (void* p) noexcept { release (p); }
TAIV_REPLACED void operator delete[] (void* p) noexcept { release (p); }
TAIV_REPLACED void operator delete (void* p, std::size_t) noexcept { release (p); }
TAIV_REPLACED void operator delete[] (void* p, std::size_t) noexcept { release (p); }
TAIV_REPLACED void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
TAIV_REPLACED void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
TAIV_REPLACED void operator delete (void* p, std::align_val_t) noexcept { release (p); }
TAIV_REPLACED void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
TAIV_REPLACED void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
TAIV_REPLACED void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
TAIV_REPLACED void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
TAIV_REPLACED void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
