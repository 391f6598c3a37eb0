#include "script_objects/DebugInformation.h"

#include <gtest/gtest.h>

namespace taiv::test
{
namespace
{
juce::var arrayOf (std::initializer_list<juce::var> items)
{
    return juce::var (juce::Array<juce::var> (items));
}

/** Arrays nested n levels deep around a number. */
juce::var nested (int n)
{
    return n == 0 ? juce::var (1) : arrayOf ({ nested (n - 1) });
}
} // namespace

TEST (WatchArrayText, ArraysThatHoldThemselvesEnd)
{
    // var a = []; a.push(a);
    auto a = arrayOf ({});
    a.getArray()->add (a);
    EXPECT_EQ (varValueText (a), "[[...]]");

    auto b = arrayOf ({ 1 });
    b.getArray()->add (b);
    b.getArray()->add (2);
    EXPECT_EQ (varValueText (b), "[1, [...], 2]");

    // Through another array, and with more elements than are shown.
    auto c = arrayOf ({}), d = arrayOf ({ c });
    c.getArray()->addArray ({ d, d, d, d, d });
    EXPECT_EQ (varValueText (c), "[[[...]], [[...]], [[...]], [[...]], (...)]");

    // The cycles would otherwise keep the arrays alive.
    a.getArray()->clear();
    b.getArray()->clear();
    c.getArray()->clear();
}

TEST (WatchArrayText, DeepNestingIsCutAtSixLevels)
{
    EXPECT_EQ (varValueText (nested (6)), "[[[[[[1]]]]]]");
    EXPECT_EQ (varValueText (nested (7)), "[[[[[[[...]]]]]]]");
    EXPECT_EQ (varValueText (nested (5000)), "[[[[[[[...]]]]]]]");

    // One array shared four times at each of many levels: no cycle, but a
    // text that would grow fourfold per level.
    auto shared = juce::var (1);

    for (int i = 0; i < 40; ++i)
        shared = arrayOf ({ shared, shared, shared, shared });

    EXPECT_LT (varValueText (shared).length(), 40000);
}

} // namespace taiv::test
