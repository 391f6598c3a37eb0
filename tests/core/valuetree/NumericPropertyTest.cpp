#include "core/valuetree/NumericProperty.h"

#include <gtest/gtest.h>

#include <limits>

namespace taiv
{
namespace
{
struct IntCase
{
    const char* what;
    juce::var value;
    int expected;
};

TEST (NumericProperty, StoredNumbersBecomeIntsWithoutLeavingTheRange)
{
    constexpr int lo = std::numeric_limits<int>::min();
    constexpr int hi = std::numeric_limits<int>::max();

    const IntCase cases[] = {
        { "plain int", 42, 42 },
        { "negative int", -7, -7 },
        { "double truncates", 2.9, 2 },
        { "negative double truncates", -2.9, -2 },
        { "huge double", 1.0e300, hi },
        { "huge negative double", -1.0e300, lo },
        { "infinity", std::numeric_limits<double>::infinity(), hi },
        { "minus infinity", -std::numeric_limits<double>::infinity(), lo },
        { "NaN", std::numeric_limits<double>::quiet_NaN(), -1 },
        { "int64 beyond int", (juce::int64) 1 << 40, hi },
        { "bool", true, 1 },
        { "numeric text", "12", 12 },
        { "huge text", "1e400", hi },
        { "empty text", "", -1 },
        { "void", juce::var(), -1 },
        { "array", juce::Array<juce::var> { 1, 2 }, -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (toClampedInt (c.value, -1), c.expected) << c.what;
}

TEST (NumericProperty, ReadsTreePropertiesWithinTheCallersRange)
{
    juce::ValueTree v ("State");
    v.setProperty ("Count", 1.0e12, nullptr);
    v.setProperty ("Channel", -5, nullptr);

    EXPECT_EQ (readIntProperty (v, "Count", 0, 0, 1024), 1024);
    EXPECT_EQ (readIntProperty (v, "Channel", 0, 0, 15), 0);
    EXPECT_EQ (readIntProperty (v, "Missing", 3), 3);
}
} // namespace
} // namespace taiv
