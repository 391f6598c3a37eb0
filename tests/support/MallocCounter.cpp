#include "tests/support/MallocCounter.h"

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
// Plain pointer, constant-initialised: malloc may run before any constructor.
thread_local ScopedMallocCounter* activeCounter = nullptr;
} // namespace

void countMallocCall() noexcept
{
    if (auto* c = activeCounter)
        ++c->numCalls;
}

ScopedMallocCounter::ScopedMallocCounter() noexcept
    : previous (activeCounter)
{
    activeCounter = this;
}

ScopedMallocCounter::~ScopedMallocCounter() noexcept
{
    activeCounter = previous;
}

bool ScopedMallocCounter::isAvailable() noexcept
{
   #if TAIV_SANITIZER_OWNS_MALLOC
    return false;
   #else
    return true;
   #endif
}

} // namespace taiv::test

#if ! TAIV_SANITIZER_OWNS_MALLOC

// glibc's own entry points. The program's malloc is the process's, and every
// library calls it, the C library itself included, once it is exported
// against the build's hidden default.
#define TAIV_EXPORTED __attribute__ ((visibility ("default")))

extern "C" void* __libc_malloc (std::size_t) noexcept;
extern "C" void* __libc_calloc (std::size_t, std::size_t) noexcept;
extern "C" void* __libc_realloc (void*, std::size_t) noexcept;

extern "C" TAIV_EXPORTED void* malloc (std::size_t size) noexcept
{
    taiv::test::countMallocCall();
    return __libc_malloc (size);
}

extern "C" TAIV_EXPORTED void* calloc (std::size_t count, std::size_t size) noexcept
{
    taiv::test::countMallocCall();
    return __libc_calloc (count, size);
}

extern "C" TAIV_EXPORTED void* realloc (void* p, std::size_t size) noexcept
{
    taiv::test::countMallocCall();
    return __libc_realloc (p, size);
}

#endif
