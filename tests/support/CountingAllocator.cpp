#include "tests/support/CountingAllocator.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define TAIV_SANITIZER_OWNS_MALLOC 1
 #endif
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define TAIV_SANITIZER_OWNS_MALLOC 1
#endif

#ifndef TAIV_SANITIZER_OWNS_MALLOC
 #define TAIV_SANITIZER_OWNS_MALLOC 0
#endif

namespace taiv::test
{

namespace
{
// Plain pointer, constant-initialised and in the program's own static block:
// malloc may run before any constructor, and reading it must never allocate.
__attribute__ ((tls_model ("initial-exec"))) thread_local ScopedAllocationCounter* activeCounter = nullptr;
__attribute__ ((tls_model ("initial-exec"))) thread_local bool fillingBlocks = false;
} // namespace

ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : previous (activeCounter)
{
    activeCounter = this;
}

ScopedAllocationCounter::~ScopedAllocationCounter() noexcept
{
    activeCounter = previous;
}

void ScopedAllocationCounter::reset() noexcept
{
    numAllocations = numDeallocations = largestAllocation = bytesAllocated = 0;
}

size_t ScopedAllocationCounter::getNumAllocations() const noexcept
{
    return numAllocations;
}

size_t ScopedAllocationCounter::getNumDeallocations() const noexcept
{
    return numDeallocations;
}

void ScopedAllocationCounter::countAllocation (std::size_t bytes) noexcept
{
    if (auto* c = activeCounter)
    {
        ++c->numAllocations;
        c->bytesAllocated += bytes;

        if (bytes > c->largestAllocation)
            c->largestAllocation = bytes;
    }
}

size_t ScopedAllocationCounter::getLargestAllocation() const noexcept
{
    return largestAllocation;
}

size_t ScopedAllocationCounter::getNumBytesAllocated() const noexcept
{
    return bytesAllocated;
}

void ScopedAllocationCounter::countDeallocation() noexcept
{
    if (auto* c = activeCounter)
        ++c->numDeallocations;
}

ScopedHeapFill::ScopedHeapFill() noexcept
    : previous (fillingBlocks)
{
    fillingBlocks = true;
}

ScopedHeapFill::~ScopedHeapFill() noexcept
{
    fillingBlocks = previous;
}

bool ScopedHeapFill::fillsBlocks() noexcept
{
    return ! TAIV_SANITIZER_OWNS_MALLOC;
}

void ScopedHeapFill::fill (void* block, std::size_t bytes) noexcept
{
    if (fillingBlocks && block != nullptr)
        __builtin_memset (block, 0xff, bytes);
}

} // namespace taiv::test

using taiv::test::ScopedAllocationCounter;
using taiv::test::ScopedHeapFill;

#if TAIV_SANITIZER_OWNS_MALLOC

// The sanitizer's allocator serves malloc and operator new alike and tells
// these hooks of every block it hands out or takes back.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));

namespace
{
void countMallocHook (const volatile void*, std::size_t size) { ScopedAllocationCounter::countAllocation (size); }

void countFreeHook (const volatile void* p)
{
    if (p != nullptr)
        ScopedAllocationCounter::countDeallocation();
}

[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (countMallocHook, countFreeHook);
} // namespace

#else

// The program's malloc is the process's: every library calls it, the C++
// runtime's operator new and the C library itself included, once it is
// exported against the build's hidden default. Each forwards to glibc's own.
#define TAIV_EXPORTED __attribute__ ((visibility ("default")))

extern "C"
{
void* __libc_malloc (std::size_t) noexcept;
void* __libc_calloc (std::size_t, std::size_t) noexcept;
void* __libc_realloc (void*, std::size_t) noexcept;
void* __libc_memalign (std::size_t, std::size_t) noexcept;
void* __libc_valloc (std::size_t) noexcept;
void* __libc_pvalloc (std::size_t) noexcept;
void __libc_free (void*) noexcept;

TAIV_EXPORTED void* malloc (std::size_t size) noexcept
{
    ScopedAllocationCounter::countAllocation (size);
    auto* p = __libc_malloc (size);
    ScopedHeapFill::fill (p, size);
    return p;
}

TAIV_EXPORTED void* calloc (std::size_t count, std::size_t size) noexcept
{
    ScopedAllocationCounter::countAllocation (size != 0 && count > SIZE_MAX / size ? SIZE_MAX : count * size);
    return __libc_calloc (count, size);
}

TAIV_EXPORTED void* realloc (void* p, std::size_t size) noexcept
{
    ScopedAllocationCounter::countAllocation (size);
    return __libc_realloc (p, size);
}

TAIV_EXPORTED void* reallocarray (void* p, std::size_t count, std::size_t size) noexcept
{
    if (size != 0 && count > SIZE_MAX / size)
    {
        errno = ENOMEM;
        return nullptr;
    }

    return realloc (p, count * size);
}

TAIV_EXPORTED void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    ScopedAllocationCounter::countAllocation (size);
    auto* p = __libc_memalign (alignment, size);
    ScopedHeapFill::fill (p, size);
    return p;
}

TAIV_EXPORTED void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
    {
        errno = EINVAL;
        return nullptr;
    }

    return memalign (alignment, size);
}

TAIV_EXPORTED int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
{
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0)
        return EINVAL;

    auto* p = memalign (alignment, size);

    if (p == nullptr)
        return ENOMEM;

    *result = p;
    return 0;
}

TAIV_EXPORTED void* valloc (std::size_t size) noexcept
{
    ScopedAllocationCounter::countAllocation (size);
    auto* p = __libc_valloc (size);
    ScopedHeapFill::fill (p, size);
    return p;
}

TAIV_EXPORTED void* pvalloc (std::size_t size) noexcept
{
    ScopedAllocationCounter::countAllocation (size);
    auto* p = __libc_pvalloc (size);
    ScopedHeapFill::fill (p, size);
    return p;
}

TAIV_EXPORTED void free (void* p) noexcept
{
    if (p != nullptr)
        ScopedAllocationCounter::countDeallocation();

    __libc_free (p);
}
}

#endif
