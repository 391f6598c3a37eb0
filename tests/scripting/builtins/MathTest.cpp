/*
 * Checks the Math class in two ways: through script expressions evaluated by the harness, and by
 * calling a MathClass directly. A direct call first asks findFunction for the slot of a name, then
 * passes that slot with an argument array to callFunction. The direct route allows exact argument
 * types such as a bool or the smallest integers.
 */
#include "tests/scripting/builtins/BuiltinsHarness.h"
#include "core/threads/LaunchThread.h"
#include "scripting/engine/builtins/MathClass.h"

#include <cmath>

namespace taiv::test
{
namespace
{

struct Case
{
    // The type of the expected value matters as well: it helps choose between a tolerant and an
    // exact comparison.
    const char* expression;
    juce::var expected;
};

// Range objects accept several spellings of their keys. A middlePosition of 25 in 0 to 100 bends
// the curve so that 0.5 gives 25. With StepSize 3 the value 5 drops to the step below, 3, which is
// 0.3 of the span. Inverted turns 0.25 into 0.75, and a second argument that is no range object
// returns the input as it is.
TEST (MathClass, FunctionsTable)
{
    ScriptHarness h;

    // Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4. An integer first argument
    // makes Math.range cut its limits to integers, so 1.5 and 2.9 become 1 and 2, and 3 is limited
    // to 2.
    const Case cases[] = {
        { "Math.round(2.5)", 2 },
        { "Math.round(3.5)", 4 },
        { "Math.round(-2.5)", -2 },
        { "Math.round(0.5)", 0 },
        { "Math.round(7)", 7 },
        { "Math.abs(-3)", 3 },
        { "Math.abs(-3.0)", 3.0 },
        { "Math.min(1, 2.5)", 1.0 },
        { "Math.max(2, 3)", 3 },
        { "Math.range(5, 10, 0)", 10 },
        { "Math.range(15, 10, 0)", 0 },
        { "Math.range(3, 1.5, 2.9)", 2 },
        { "Math.range(0.5, 1, 2)", 1.0 },
        { "Math.randInt(5, 5)", 5 },
        { "Math.randInt(5, 3)", 5 },
        { "Math.sign(0)", 0 },
        { "Math.sign(-4)", -1 },
        { "Math.sign(-0.0)", 0.0 },
        { "Math.sign(2.5)", 1.0 },
        { "Math.wrap(-0.25, 1)", 0.75 },
        { "Math.wrap(1.0, 1.0)", 0.0 },
        { "Math.floor(2.7)", 2.0 },
        { "Math.ceil(2.1)", 3.0 },
        { "Math.sqr(3)", 9.0 },
        { "Math.pow(2, 10)", 1024.0 },
        { "Math.fmod(-7, 3)", -1.0 },
        { "Math.toDegrees(Math.PI)", 180.0 },
        { "Math.from0To1(0.3, 5)", 0.3 },
        { "Math.from0To1(0.5, {min: 0, max: 100, middlePosition: 25})", 25.0 },
        { "Math.from0To1(0.5, {MinValue: 0, MaxValue: 10, StepSize: 3})", 3.0 },
        { "Math.to0To1(5, {MinValue: 0, MaxValue: 10, StepSize: 3})", 0.3 },
        { "Math.from0To1(0.25, {Start: 0, End: 1, Inverted: 1})", 0.75 },
        { "Math.to0To1(0.25, {Start: 0, End: 1, Inverted: 1})", 0.75 },
    };

    for (auto& c : cases)
    {
        auto v = h.eval (c.expression);

        // The tolerance applies when both sides are doubles; any other pairing goes through
        // sameValue.
        if (c.expected.isDouble() && v.isDouble())
            EXPECT_NEAR ((double) v, (double) c.expected, 1e-9) << c.expression;
        else
            EXPECT_TRUE (sameValue (v, c.expected)) << c.expression;
    }
}

TEST (MathClass, AbsOfTrueIsADoubleAndTheSmallestIntegers)
{
    RO::MathClass m;
    int slot = -1, count = -1;
    ASSERT_TRUE (m.findFunction ("abs", slot, count));

    juce::var arg (true);
    EXPECT_TRUE (sameValue (m.callFunction (slot, &arg, 1), 1.0));

    // The magnitude, 2147483648, does not fit in 32 bits, so the result widens to 64.
    arg = std::numeric_limits<int>::min();
    EXPECT_TRUE (sameValue (m.callFunction (slot, &arg, 1), (juce::int64) 2147483648LL));

    // No wider integer is available here, so the smallest 64-bit value comes back unchanged.
    arg = std::numeric_limits<juce::int64>::min();
    EXPECT_TRUE (sameValue (m.callFunction (slot, &arg, 1), std::numeric_limits<juce::int64>::min()));

    // 32-bit and 64-bit integers both take the integer path.
    ASSERT_TRUE (m.findFunction ("max", slot, count));
    juce::var pair[] = { 2, (juce::int64) 3 };
    EXPECT_TRUE (sameValue (m.callFunction (slot, pair, 2), 3));
}

TEST (MathClass, ConstantsAndPureFunctions)
{
    ScriptHarness h;

    const std::pair<const char*, double> constants[] = {
        { "PI", 3.141592653589793 }, { "E", 2.718281828459045 }, { "SQRT2", 1.4142135623730951 },
        { "SQRT1_2", 0.7071067811865476 }, { "LN2", 0.6931471805599453 }, { "LN10", 2.302585092994046 },
        { "LOG2E", 1.4426950408889634 }, { "LOG10E", 0.4342944819032518 },
    };

    for (auto& c : constants)
        EXPECT_NEAR ((double) h.eval (juce::String ("Math.") + c.first), c.second, 1e-15) << c.first;

    RO::MathClass m;
    EXPECT_EQ (m.getNumConstants(), 8);
    EXPECT_EQ (m.pureFunctions.size(), 32);
    // Two calls with equal arguments may differ, so the random functions must not count as pure.
    EXPECT_FALSE (m.isPureFunction ("random"));
    EXPECT_FALSE (m.isPureFunction ("randInt"));
    EXPECT_TRUE (m.isPureFunction ("to0To1"));
}

TEST (MathClass, RandomStaysInItsRange)
{
    ScriptHarness h;
    // Compiled once and run 200 times, so the values must be drawn at run time.
    ASSERT_TRUE (h.compile ("return [Math.random(), Math.randInt(0, 2)];").wasOk());

    for (int i = 0; i < 200; ++i)
    {
        auto v = h.engine->runCallbackByIndex (1, nullptr);
        const double r = v[0];
        const int n = v[1];
        // Both upper bounds are exclusive: randInt(0, 2) yields 0 or 1.
        EXPECT_TRUE (r >= 0.0 && r < 1.0);
        EXPECT_TRUE (n == 0 || n == 1);
    }
}

TEST (MathClass, RandomFromSeveralThreadsAtOnce)
{
    // The shared generator is drawn under a lock; a sanitizer build checks it.
    launchThread ([] { for (int i = 0; i < 2000; ++i) RO::MathClass::nextRandom(); });

    // Draws while the launched thread may be drawing too; no value is checked.
    for (int i = 0; i < 2000; ++i)
        RO::MathClass::nextRandom();
}

TEST (MathClass, WrongArgumentCountIsRefusedAtParseTime)
{
    ScriptHarness h;
    // Both errors show up when compiling, before anything runs.
    EXPECT_TRUE (h.compile ("return Math.sin(1, 2);").failed());
    EXPECT_TRUE (h.compile ("return Math.nothing(1);").failed());
}

TEST (MathClass, RangeWithoutSpanGivesTheDivisionResult)
{
    ScriptHarness h;
    // The division is (5 - 5) / (5 - 5), so the result is NaN rather than an error or a limited
    // value.
    EXPECT_TRUE (std::isnan ((double) h.eval ("Math.to0To1(5, {min: 5, max: 5})")));
}

} // namespace
} // namespace taiv::test
