#include "tests/support/CountingAllocator.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include <malloc.h>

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
} // namespace

/** The bytes of a block as the allocator that owns malloc sized it. */
std::size_t blockSize (const void* block) noexcept;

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
    numAllocations = numDeallocations = largestAllocation = 0;
    bytesHeld = mostBytesHeld = 0;
}

void ScopedAllocationCounter::hold (std::ptrdiff_t bytes) noexcept
{
    bytesHeld += bytes;

    if (bytesHeld > mostBytesHeld)
        mostBytesHeld = bytesHeld;
}

void ScopedAllocationCounter::countBlock (const void* block, bool handedOut) noexcept
{
    if (auto* c = activeCounter; c != nullptr && block != nullptr)
    {
        const auto size = (std::ptrdiff_t) blockSize (block);
        c->hold (handedOut ? size : -size);
    }
}

std::size_t ScopedAllocationCounter::sizeOfBlockWhileCounting (const void* block) noexcept
{
    return activeCounter != nullptr && block != nullptr ? blockSize (block) : 0;
}

void ScopedAllocationCounter::countResize (std::size_t oldSize, const void* result) noexcept
{
    if (auto* c = activeCounter)
        c->hold ((std::ptrdiff_t) (result != nullptr ? blockSize (result) : 0) - (std::ptrdiff_t) oldSize);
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

        if (bytes > c->largestAllocation)
            c->largestAllocation = bytes;
    }
}

size_t ScopedAllocationCounter::getLargestAllocation() const noexcept
{
    return largestAllocation;
}

void ScopedAllocationCounter::countDeallocation() noexcept
{
    if (auto* c = activeCounter)
        ++c->numDeallocations;
}

} // namespace taiv::test

using taiv::test::ScopedAllocationCounter;

#if TAIV_SANITIZER_OWNS_MALLOC

// The sanitizer's allocator serves malloc and operator new alike and tells
// these hooks of every block it hands out or takes back.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));

extern "C" std::size_t __sanitizer_get_allocated_size (const volatile void*);

// The free hook runs before the block goes: its size is still known.
std::size_t taiv::test::blockSize (const void* block) noexcept { return __sanitizer_get_allocated_size (block); }

namespace
{
void countMallocHook (const volatile void* p, std::size_t size)
{
    ScopedAllocationCounter::countAllocation (size);
    ScopedAllocationCounter::countBlock (const_cast<const void*> (p), true);
}

void countFreeHook (const volatile void* p)
{
    if (p != nullptr)
    {
        ScopedAllocationCounter::countDeallocation();
        ScopedAllocationCounter::countBlock (const_cast<const void*> (p), false);
    }
}

[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (countMallocHook, countFreeHook);
} // namespace

#else

// The program's malloc is the process's: every library calls it, the C++
// runtime's operator new and the C library itself included, once it is
// exported against the build's hidden default. Each forwards to glibc's own.
#define TAIV_EXPORTED __attribute__ ((visibility ("default")))

std::size_t taiv::test::blockSize (const void* block) noexcept { return ::malloc_usable_size (const_cast<void*> (block)); }

namespace
{
void* handedOut (void* block) noexcept
{
    ScopedAllocationCounter::countBlock (block, true);
    return block;
}
} // namespace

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
    return handedOut (__libc_malloc (size));
}

TAIV_EXPORTED void* calloc (std::size_t count, std::size_t size) noexcept
{
    ScopedAllocationCounter::countAllocation (size != 0 && count > SIZE_MAX / size ? SIZE_MAX : count * size);
    return handedOut (__libc_calloc (count, size));
}

TAIV_EXPORTED void* realloc (void* p, std::size_t size) noexcept
{
    ScopedAllocationCounter::countAllocation (size);
    const auto before = ScopedAllocationCounter::sizeOfBlockWhileCounting (p);
    auto* result = __libc_realloc (p, size);

    // A resize that fails leaves the block as it was.
    if (result != nullptr || size == 0)
        ScopedAllocationCounter::countResize (before, result);

    return result;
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
    return handedOut (__libc_memalign (alignment, size));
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
    return handedOut (__libc_valloc (size));
}

TAIV_EXPORTED void* pvalloc (std::size_t size) noexcept
{
    ScopedAllocationCounter::countAllocation (size);
    return handedOut (__libc_pvalloc (size));
}

TAIV_EXPORTED void free (void* p) noexcept
{
    if (p != nullptr)
    {
        ScopedAllocationCounter::countDeallocation();
        ScopedAllocationCounter::countBlock (p, false);
    }

    __libc_free (p);
}
}

#endif
