#pragma once

#include <cstddef>

namespace taiv::test
{

/** Counts the C library's malloc, calloc and realloc calls made on the calling
    thread while it lives, from any library of the process. A plug-in bundle
    loaded at run time keeps its own operator new, which ends in malloc out of
    reach of the replaced operators of the counting allocator; this sees it.
    The program that links it defines malloc itself, forwarding to the C
    library's. Under the sanitizers, which own malloc, it counts nothing. */
class ScopedMallocCounter
{
public:
    ScopedMallocCounter() noexcept;
    ~ScopedMallocCounter() noexcept;

    static bool isAvailable() noexcept;

    size_t getNumCalls() const noexcept { return numCalls; }

private:
    ScopedMallocCounter* previous = nullptr;
    size_t numCalls = 0;

    friend void countMallocCall() noexcept;

    ScopedMallocCounter (const ScopedMallocCounter&) = delete;
    ScopedMallocCounter& operator= (const ScopedMallocCounter&) = delete;
};

} // namespace taiv::test
