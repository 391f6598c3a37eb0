#include "core/util/CheckedInt.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr int intMin = std::numeric_limits<int>::min();
constexpr int intMax = std::numeric_limits<int>::max();
}

TEST (CheckedInt, OutsideNumbersBecomeDefinedInts)
{
    struct Case { double value; int lo, hi; int truncated, rounded; };
    const Case cases[] = {
        { std::nan (""), 0, 10, -7, -7 },      // the fallback
        { inf, 0, 10, -7, -7 },
        { -inf, 0, 10, -7, -7 },
        { 1e30, 0, 10, 10, 10 },
        { -1e30, 0, 10, 0, 0 },
        { 1e30, intMin, intMax, intMax, intMax },
        { -1e30, intMin, intMax, intMin, intMin },
        { 2147483647.9, intMin, intMax, intMax, intMax },
        { -2147483648.9, intMin, intMax, intMin, intMin },
        { 3.7, 0, 10, 3, 4 },
        { -3.7, -10, 10, -3, -4 },
        { 2.5, 0, 10, 2, 3 },
        { 0.0, 0, 10, 0, 0 },
    };

    for (auto& c : cases)
    {
        EXPECT_EQ (taiv::checkedInt (c.value, -7, c.lo, c.hi), c.truncated) << c.value;
        EXPECT_EQ (taiv::checkedRoundToInt (c.value, -7, c.lo, c.hi), c.rounded) << c.value;
        EXPECT_EQ (taiv::checkedInt ((float) c.value, -7, c.lo, c.hi), c.truncated) << c.value;
    }
}
