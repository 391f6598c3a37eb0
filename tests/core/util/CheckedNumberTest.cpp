#include "core/util/CheckedNumber.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr int intMin = std::numeric_limits<int>::min();
constexpr int intMax = std::numeric_limits<int>::max();
}

TEST (CheckedNumber, OutsideNumbersBecomeDefinedInts)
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

TEST (CheckedNumber, BoundedFloatsRejectWhatIsNotFiniteAndClampTheRest)
{
    const struct { juce::var value; float expected; } cases[] = {
        { std::nan (""), 0.5f },
        { inf, 0.5f },
        { -inf, 0.5f },
        { 1e300, 2.0f },
        { -1e300, -2.0f },
        { 1.25, 1.25f },
        { "1.5", 1.5f },
        { "nan", 0.5f },
        { "", 0.5f },
        { juce::var(), 0.5f },
        { juce::Array<juce::var>(), 0.5f },
        { true, 1.0f },
    };

    for (auto& c : cases)
        EXPECT_EQ (taiv::checkedFloat (c.value, 0.5f, -2.0f, 2.0f), c.expected) << c.value.toString();

    EXPECT_EQ (taiv::checkedFloat (std::nan (""), 3.0f, 0.0f, 1.0f), 3.0f);
    EXPECT_EQ (taiv::checkedFloat (1e300, 3.0, 0.0, 1.0), 1.0);
    EXPECT_EQ (taiv::checkedDouble (juce::var (-inf), 7.0), 7.0);
    EXPECT_EQ (taiv::checkedDouble (juce::var (1e300), 7.0, -1.0, 1.0), 1.0);
}

TEST (CheckedNumber, AnOptionalIntTellsACallerThatMustReportABadArgument)
{
    EXPECT_FALSE (taiv::optionalInt (juce::var (std::nan (""))).has_value());
    EXPECT_FALSE (taiv::optionalInt (juce::var (inf)).has_value());
    EXPECT_FALSE (taiv::optionalInt (juce::var()).has_value());
    EXPECT_EQ (taiv::optionalInt (juce::var (2147483648.0)).value(), intMax);
    EXPECT_EQ (taiv::optionalInt (juce::var (-2147483649.0), -5, 5).value(), -5);
    EXPECT_EQ (taiv::optionalInt (juce::var (3.9)).value(), 3);
    EXPECT_EQ (taiv::checkedRoundToInt (juce::var (3.5), 0), 4);
    EXPECT_EQ (taiv::checkedInt (juce::var (-1e300), 9, 0, 10), 0);
    EXPECT_TRUE (taiv::isFiniteNumber (juce::var ("2e3")));
    EXPECT_FALSE (taiv::isFiniteNumber (juce::var ("1e400")));
}
