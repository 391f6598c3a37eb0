#pragma once

#include "tests/support/CountingAllocator.h"

#include <algorithm>
#include <functional>

namespace taiv::test
{

/** The bytes the calling thread asks of the heap while `road` runs. */
inline size_t bytesAllocatedBy (const std::function<void()>& road)
{
    ScopedAllocationCounter counter;
    road();
    return counter.getNumBytesAllocated();
}

/** How many more bytes a road asks of the heap on eight times its input.
    roadFor (scale) makes the input of that scale (1 or 8), uncounted, and
    gives the road to run on it, on the calling thread. A road that copies
    its input a few times asks about 8 times as much; one that copies the
    whole text again for each piece it changes or adds (JUCE's replace, a
    text grown by exactly each addition) asks about 64 times as much. The
    count is the same on any machine at any load, so the input may be small. */
inline double allocationRatioForEightTimesTheInput (const std::function<std::function<void()> (int scale)>& roadFor)
{
    const auto bytesAt = [&] (int scale) { return (double) std::max<size_t> (bytesAllocatedBy (roadFor (scale)), 1); };
    const auto small = bytesAt (1);
    return bytesAt (8) / small;
}

/** Eight times the input asks less than this many times the bytes: above the
    8 of linear work and the steps in which a buffer grows, far below the 64
    of work that grows with the square. */
constexpr double linearWorkBound = 16.0;

} // namespace taiv::test
