#include "tests/support/CountingMoves.h"

#include <cstring>

namespace taiv::test
{

namespace
{
__attribute__ ((tls_model ("initial-exec"))) thread_local ScopedMoveCounter* activeCounter = nullptr;
} // namespace

ScopedMoveCounter::ScopedMoveCounter() noexcept
    : previous (activeCounter)
{
    activeCounter = this;
}

ScopedMoveCounter::~ScopedMoveCounter() noexcept
{
    activeCounter = previous;
}

void ScopedMoveCounter::countMove (std::size_t bytes) noexcept
{
    if (auto* c = activeCounter)
        c->bytesMoved += bytes;
}

bool ScopedMoveCounter::isCounting() noexcept
{
    // A move of a size the compiler cannot see, as the arrays' moves are.
    char bytes[16] = {};
    volatile std::size_t size = 8;
    ScopedMoveCounter probe;
    std::memmove (bytes + 1, bytes, size);
    return probe.getBytesMoved() == 8;
}

} // namespace taiv::test

// The linker's --wrap=memmove sends every call of memmove in the objects it
// links here, and __real_memmove to the C library's.
extern "C"
{
void* __real_memmove (void* destination, const void* source, std::size_t numBytes);

void* __wrap_memmove (void* destination, const void* source, std::size_t numBytes)
{
    taiv::test::ScopedMoveCounter::countMove (numBytes);
    return __real_memmove (destination, source, numBytes);
}
}
