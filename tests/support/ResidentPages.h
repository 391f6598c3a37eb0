#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace taiv::test
{

/** Pages of the range that are resident, by the kernel's count (Linux). */
inline size_t residentPages (const void* start, size_t numBytes)
{
    const auto page = (size_t) sysconf (_SC_PAGESIZE);
    std::vector<unsigned char> flags ((numBytes + page - 1) / page);
    EXPECT_EQ (mincore (const_cast<void*> (start), numBytes, flags.data()), 0);
    size_t n = 0;

    for (auto f : flags)
        n += (f & 1);

    return n;
}

} // namespace taiv::test
