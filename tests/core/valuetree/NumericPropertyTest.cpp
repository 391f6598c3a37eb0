/*
 * Feeds tables of stored juce values and texts to the number readers and writers and checks what
 * comes out. The checked readers take a var and a fallback, which they return when the value holds
 * no usable number; the numberText readers take text and no fallback. Integer results are expected
 * to stop at the ends of their type instead of wrapping. Each table row carries a label or its own
 * text, which is streamed into the failure message to tell which row of the loop failed.
 */
#include "core/valuetree/NumericProperty.h"

#include <gtest/gtest.h>

#include <limits>

namespace taiv
{
namespace
{
// One row of the int table: the label printed on failure, the var as a property could hold it, and
// the int it must become.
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

    // Finite numbers too large for an int clamp, so 1.0e300 gives hi, while infinity and NaN give
    // the fallback. Text follows its value as a double: "1e400" overflows to infinity and so gives
    // -1, but twenty nines are still finite and clamp to hi. Text with no number in it reads as 0,
    // and only empty text counts as no value.
    const IntCase cases[] = {
        { "plain int", 42, 42 },
        { "negative int", -7, -7 },
        { "double truncates", 2.9, 2 },
        { "negative double truncates", -2.9, -2 },
        { "huge double", 1.0e300, hi },
        { "huge negative double", -1.0e300, lo },
        { "infinity", std::numeric_limits<double>::infinity(), -1 },
        { "minus infinity", -std::numeric_limits<double>::infinity(), -1 },
        { "NaN", std::numeric_limits<double>::quiet_NaN(), -1 },
        { "int64 beyond int", (juce::int64) 1 << 40, hi },
        { "bool", true, 1 },
        { "numeric text", "12", 12 },
        { "text beyond the double range", "1e400", -1 },
        // JUCE's readers keep digits and exponents in an int, which these overflow.
        { "text with a long exponent", "1e99999999999", -1 },
        { "negative text with a long exponent", "-2.5e99999999999", -1 },
        { "tiny text with a long exponent", "7e-99999999999", 0 },
        { "text of many digits", "99999999999999999999", hi },
        { "text with leading space and a sign", "  +17.9xyz", 17 },
        { "text that is no number", "abc", 0 },
        { "empty text", "", -1 },
        { "void", juce::var(), -1 },
        { "array", juce::Array<juce::var> { 1, 2 }, -1 },
    };

    // No input in the table converts to -1 by itself, so a result of -1 can only be the fallback.
    for (const auto& c : cases)
        EXPECT_EQ (checkedInt (c.value, -1), c.expected) << c.what;
}

TEST (NumericProperty, StoredSizesAndHashCodesBecomeInt64sWithoutLeavingTheRange)
{
    constexpr auto lo = std::numeric_limits<juce::int64>::min();
    constexpr auto hi = std::numeric_limits<juce::int64>::max();

    // A double clamps to 9223372036854774784, which is 2^63 - 1024, the largest double below 2^63;
    // the int64 maximum itself has no exact double. Whole-number text must not pass through a
    // double at all: 9007199254740993 is 2^53 + 1, which a double would round to an even
    // neighbour. Text can therefore reach the true ends, lo and hi.
    const struct { const char* what; juce::var value; juce::int64 expected; } cases[] = {
        { "int64", (juce::int64) 1 << 40, (juce::int64) 1 << 40 },
        { "int", -3, -3 },
        { "huge double", 1.0e300, 9223372036854774784 },
        { "huge negative double", -1.0e300, -9223372036854774784 },
        { "NaN", std::numeric_limits<double>::quiet_NaN(), -1 },
        { "whole-number text keeps every digit", "9007199254740993", 9007199254740993 },
        { "text beyond the range", "99999999999999999999", hi },
        { "negative text beyond the range", "-99999999999999999999", lo },
        { "the lowest value as text", "-9223372036854775808", lo },
        { "text with an exponent", "2.5e3", 2500 },
        { "void", juce::var(), -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (checkedInt64 (c.value, -1), c.expected) << c.what;
}

TEST (NumericProperty, StoredNumbersAreFiniteOrTheFallback)
{
    // The fallback 7.0 appears in no input. Expecting it for "nan" also proves that no NaN gets
    // out, since a NaN compares unequal to everything.
    const struct { const char* what; juce::var value; double expected; } cases[] = {
        { "double", 2.5, 2.5 },
        { "text", "-0.25", -0.25 },
        { "infinity", std::numeric_limits<double>::infinity(), 7.0 },
        { "NaN text", "nan", 7.0 },
        { "overflowing text", "1e99999999999", 7.0 },
        { "void", juce::var(), 7.0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (checkedDouble (c.value, 7.0), c.expected) << c.what;
}

TEST (NumberText, ReadsTheLeadingNumberWithinItsRange)
{
    // Each text is read twice because the two readers stop at different places. The int reader
    // ends at the decimal point, so "1.5e3" is 1 as an int and 1500 as a double. An exponent sign
    // without digits is ignored, as in "5e", and text that does not start with a number gives 0
    // from both.
    const struct { const char* text; int asInt; double asDouble; } cases[] = {
        { "42", 42, 42.0 },
        { " -7 apples", -7, -7.0 },
        { "+3.75", 3, 3.75 },
        { "2147483648", std::numeric_limits<int>::max(), 2147483648.0 },
        { "-99999999999999999999", std::numeric_limits<int>::min(), -1.0e20 },
        { "1.5e3", 1, 1500.0 },
        { "0.000125", 0, 0.000125 },
        { "5e", 5, 5.0 },
        { "", 0, 0.0 },
        { "x1", 0, 0.0 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (numberText::readInt (c.text), c.asInt) << c.text;
        // Allows a few units in the last place, as the readers parse decimal text that may have no
        // exact double.
        EXPECT_DOUBLE_EQ (numberText::readDouble (c.text), c.asDouble) << c.text;
    }

    // Without a fallback to return, overflow shows as a signed infinity here, where checkedDouble
    // would give its fallback. Underflow ends at zero.
    EXPECT_EQ (numberText::readDouble ("1e400"), std::numeric_limits<double>::infinity());
    EXPECT_EQ (numberText::readDouble ("-1e400"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ (numberText::readDouble ("1e-400"), 0.0);
    EXPECT_TRUE (std::isnan (numberText::readDouble ("NaN")));
}

TEST (NumberText, ReadsTheTrailingNumberAsJuceDoesWithinTheIntRange)
{
    // The number has to end the text: "3 apples" gives 0 although it starts with a digit. A minus
    // directly before the digits belongs to the number, so "x-2" is -2. 2147483647 still fits, and
    // 2147483648 is the first value that clamps.
    const struct { const char* text; int expected; } cases[] = {
        { "Gain10", 10 },
        { "Gain", 0 },
        { "x-2", -2 },
        { "Env007", 7 },
        { "12", 12 },
        { "", 0 },
        { "3 apples", 0 },
        { "Sine2147483647", std::numeric_limits<int>::max() },
        { "Sine99999999999", std::numeric_limits<int>::max() },
        { "Sine-99999999999", std::numeric_limits<int>::min() },
        { "id2147483648", std::numeric_limits<int>::max() },
    };

    for (const auto& c : cases)
        EXPECT_EQ (numberText::readTrailingInt (c.text), c.expected) << c.text;
}

TEST (NumberText, TellsTextsJucesReadersFaultOn)
{
    // Exponents are judged by their count of digits, not their value: 1234567890 would fit an int,
    // yet its ten digits give false. Negative whole numbers fail when their low 32 bits are those
    // of the lowest int: 6442450944 is 3 * 2^31, which leaves 2^31 after taking off 2^32. The same
    // number of digits without a minus passes, and a number that does not start the text is not
    // looked at.
    const struct { const char* text; bool safe; } cases[] = {
        { "1e308", true },
        { "-2.5E-123456789", true },            // nine exponent digits fit the int
        { "1e0000000000012", true },            // leading zeros are skipped
        { "1e1234567890", false },
        { " -.5e+99999999999", false },
        { "e99999999999", true },               // no mantissa: read as 0 before the exponent
        { "-2147483647", true },
        { "-2147483648", false },               // the lowest int, negated
        { "-6442450944", false },               // wraps to it
        { "-9223372036854775808", false },      // the lowest int64
        { "2147483648", true },
        { "label with 1e99999999999 inside", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (numberText::juceReadsSafely (c.text), c.safe) << c.text;
}

TEST (NumberText, WritesEveryValueAsItsVarDoesAndNaNAsAWord)
{
    const auto inf = std::numeric_limits<double>::infinity();
    // The sign of a NaN is dropped, while that of an infinity is kept. A void var becomes empty
    // text.
    const struct { juce::var value; const char* text; } cases[] = {
        { std::numeric_limits<double>::quiet_NaN(), "nan" },
        { -std::numeric_limits<double>::quiet_NaN(), "nan" },
        { inf, "inf" },
        { -inf, "-inf" },
        { 2.5, "2.5" },
        { 7, "7" },
        { "text", "text" },
        { juce::var(), "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (numberText::toText (c.value), juce::String (c.text)) << c.text;

    // The word written for NaN has to be one that readDouble understands, or a stored NaN would
    // come back as 0.
    EXPECT_TRUE (std::isnan (numberText::readDouble (numberText::toText (std::numeric_limits<double>::quiet_NaN()))));
}

TEST (NumberText, WritesDecimalPlacesAsJuceDoesForEveryValueAndCount)
{
    const auto inf = std::numeric_limits<double>::infinity();
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    // -0.125 lies exactly between two results and goes to the even digit, -0.12. A negative count
    // is no error: the value is written with the digits it needs. NaN and the infinities ignore
    // the count.
    const struct { double value; int decimals; const char* text; } cases[] = {
        { 1.5, 3, "1.500" },
        { -0.125, 2, "-0.12" },
        { 2.0, 0, "2" },
        { 1.25, -5, "1.25" },
        { nan, 2, "nan" },
        { -nan, 0, "nan" },
        { inf, 3, "inf" },
        { -inf, 3, "-inf" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (numberText::toText (c.value, c.decimals), juce::String (c.text)) << c.text;

    // A count from outside can be any int: the text stays bounded and the same as the largest count's.
    for (const int decimals : { 48, 49, 2147483647 })
        EXPECT_EQ (numberText::toText (1.0e300, decimals), juce::String (1.0e300, 48)) << decimals;

    // One digit per requested place would mean about two billion characters here, so the length is
    // compared with that for 48 places.
    EXPECT_EQ (numberText::toText (0.5, 2147483647).length(), juce::String (0.5, 48).length());
}

TEST (NumericProperty, ReadsTreePropertiesWithinTheCallersRange)
{
    juce::ValueTree v ("State");
    // 1.0e12 is beyond an int, so the value has to be limited before it is narrowed; a plain cast
    // could land anywhere.
    v.setProperty ("Count", 1.0e12, nullptr);
    v.setProperty ("Channel", -5, nullptr);

    // The arguments after the name are the fallback, the lowest and the highest result. A stored
    // value outside the range moves to the nearer end, here 1024, and does not turn into the
    // fallback 0.
    EXPECT_EQ (readIntProperty (v, "Count", 0, 0, 1024), 1024);
    EXPECT_EQ (readIntProperty (v, "Channel", 0, 0, 15), 0);
    // Without a range given, a missing property yields the fallback as it is.
    EXPECT_EQ (readIntProperty (v, "Missing", 3), 3);
}
} // namespace
} // namespace taiv
