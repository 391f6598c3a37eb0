/*
 * Checks a text replacement against juce::String::replace, and its line-end form against a fixed
 * text. The table holds no expected results: both functions get the same input and must agree,
 * multi-byte characters included. The last test compares the growth in heap use with a bound.
 */
#include "core/util/TextRewrite.h"
#include "tests/support/LinearWork.h"

#include <gtest/gtest.h>

namespace textRewrite = taiv::textRewrite;

// What juce::String::replace makes of each text, in one pass.
TEST (TextRewrite, ReplacesAsJuceDoes)
{
    struct Case
    {
        const char* text;
        const char* what;
        const char* with;
    };

    // Replaced text is not searched again: "aaaaa" with "aa" turned into "aaa" gives two
    // replacements and a left-over "a", seven letters in all.
    const Case cases[] = {
        { "a\r\nb\r\n", "\r\n", "\n" },
        { "\r\n\r\n\r\n", "\r\n", "\n" },
        { "a\rb\n\r\r\nc\n\r", "\r\n", "\n" },
        { "no line ends", "\r\n", "\n" },
        { "", "\r\n", "\n" },
        { "aaaaa", "aa", "b" },
        { "aaaaa", "aa", "aaa" },
        { "abcabc", "abc", "" },
        { "x", "x", "yy" },
        { "\xc3\xa9t\xc3\xa9\r\n\xf0\x9f\x98\x80\r\n", "\r\n", "\n" },
        { "caf\xc3\xa9 caf\xc3\xa9", "\xc3\xa9", "e" },
        { "a&b<c>\"d\"", "&", "&amp;" },
        { "{LINK1}{LINK10}", "{LINK1}", "x" } };

    for (const auto& c : cases)
    {
        const auto text = juce::String::fromUTF8 (c.text);
        const auto what = juce::String::fromUTF8 (c.what), with = juce::String::fromUTF8 (c.with);
        EXPECT_EQ (textRewrite::replaceAll (text, what, with), text.replace (what, with)) << c.text;
    }

    EXPECT_EQ (textRewrite::replaceAll ("abc", "", "x"), "abc") << "nothing to look for";
    // A \r without a \n right after it stays, as the one behind "two" does.
    EXPECT_EQ (textRewrite::withLineFeeds ("one\r\ntwo\rthree\n\r\n"), "one\ntwo\rthree\n\n");
}

// Eight times the line ends copy about eight times the bytes (JUCE's
// replace copies the whole text for each: 64 times).
TEST (TextRewrite, TakesWorkInLineWithTheText)
{
    const auto lines = juce::String::repeatedString ("a line of text\r\n", 1000);

    const auto ratio = taiv::test::allocationRatioForEightTimesTheInput ([&] (int scale) -> std::function<void()>
    {
        const auto text = juce::String::repeatedString (lines, scale);
        // Each of the 1000 * scale lines loses just its \r, which gives the expected length.
        return [text, scale] { EXPECT_EQ (textRewrite::withLineFeeds (text).length(), text.length() - 1000 * scale); };
    });

    EXPECT_LT (ratio, taiv::test::linearWorkBound);
}
