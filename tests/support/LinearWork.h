#pragma once

#include "tests/support/CountingAllocator.h"

#include <algorithm>
#include <functional>
#include <limits>

#include <time.h>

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

/** Seconds of CPU time the calling thread has used: its own work, whatever
    else the machine runs. */
inline double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

/** For work only a clock sees (steps that ask nothing of the heap): how
    much more of the thread's CPU time a road takes on eight times its input.
    Runs at the two scales take turns, so a change of the machine's pace
    meets both, and each scale keeps its least. Linear work takes about 8
    times as long, work that grows with the square up to 64 times; give the
    small input a few milliseconds' work, so that the clock's grain and a
    cache's misses do not count. */
inline double cpuTimeRatioForEightTimesTheInput (const std::function<std::function<void()> (int scale)>& roadFor, int runs = 5)
{
    const auto small = roadFor (1), large = roadFor (8);
    auto leastSmall = std::numeric_limits<double>::max(), leastLarge = leastSmall;

    for (int i = 0; i < runs; ++i)
    {
        for (auto* road : { &small, &large })
        {
            const auto start = threadCpuSeconds();
            (*road)();
            auto& least = road == &small ? leastSmall : leastLarge;
            least = std::min (least, threadCpuSeconds() - start);
        }
    }

    return leastLarge / std::max (leastSmall, 1.0e-6);
}

/** Eight times the input takes less than this many times the CPU time: far
    above the 8 of linear work, which a thread's own time keeps whatever the
    load, and below what work that grows with the square takes once it counts. */
constexpr double linearCpuTimeBound = 20.0;

} // namespace taiv::test
