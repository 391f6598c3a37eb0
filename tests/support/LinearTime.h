#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <functional>
#include <limits>

namespace taiv::test
{

/** How much longer a road takes on eight times its input. roadFor (scale)
    makes the input of that scale (1 or 8), untimed, and gives the road to run
    on it; each road is timed the best of a few runs (the machine's load
    drifts), and the ratio of the two times returned. Linear work takes about
    8 times as long, work that grows with the square of the input 64 times;
    tests expect less than linearTimeBound. Give the road an input at scale 1
    that takes a millisecond or more, so that the clock's grain does not count. */
inline double timeRatioForEightTimesTheInput (const std::function<std::function<void()> (int scale)>& roadFor, int runs = 3)
{
    const auto bestOf = [&] (int scale)
    {
        const auto road = roadFor (scale);
        auto best = std::numeric_limits<double>::max();

        for (int i = 0; i < runs; ++i)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            road();
            best = std::min (best, juce::Time::getMillisecondCounterHiRes() - start);
        }

        return std::max (best, 0.001);
    };

    const auto small = bestOf (1);
    return bestOf (8) / small;
}

/** Eight times the input takes less than this many times as long: room for
    a busy machine above the 8 of linear work, far below the 64 of work that
    grows with the square. */
constexpr double linearTimeBound = 20.0;

} // namespace taiv::test
