#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>

namespace taiv::test
{

/** Allocations made through operator new on the calling thread, counted only in test
    executables that expand TAIV_COUNT_ALLOCATIONS once in one of their .cpp files. */
inline thread_local std::int64_t allocationsOnThisThread = 0;

/** Counts the allocations the calling thread makes while it lives. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept : start (allocationsOnThisThread) {}
    std::int64_t get() const noexcept { return allocationsOnThisThread - start; }

private:
    std::int64_t start;
};

} // namespace taiv::test

// Replaces the global operator new of the executable; expand in exactly one .cpp.
#define TAIV_COUNT_ALLOCATIONS                                                                        \
    void* operator new (std::size_t n)                                                                \
    {                                                                                                 \
        ++taiv::test::allocationsOnThisThread;                                                        \
        if (void* p = std::malloc (n != 0 ? n : 1))                                                   \
            return p;                                                                                 \
        throw std::bad_alloc();                                                                       \
    }                                                                                                 \
    void* operator new[] (std::size_t n) { return operator new (n); }                                 \
    void* operator new (std::size_t n, const std::nothrow_t&) noexcept                                \
    {                                                                                                 \
        ++taiv::test::allocationsOnThisThread;                                                        \
        return std::malloc (n != 0 ? n : 1);                                                          \
    }                                                                                                 \
    void* operator new[] (std::size_t n, const std::nothrow_t& t) noexcept { return operator new (n, t); } \
    void operator delete (void* p) noexcept { std::free (p); }                                        \
    void operator delete[] (void* p) noexcept { std::free (p); }                                      \
    void operator delete (void* p, std::size_t) noexcept { std::free (p); }                           \
    void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
