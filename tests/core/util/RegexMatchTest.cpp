#include "core/util/RegexMatch.h"
#include "core/util/Utf8.h"

#include <gtest/gtest.h>

TEST (RegexMatch, Cases)
{
    struct Case
    {
        const char* pattern;
        const char* text;
        bool expected;
    };

    const Case cases[] = {
        { "Gain", "Master Gain Modulation", true }, // anywhere in the text
        { "^Gain", "Master Gain Modulation", false },
        { "^Master", "Master Gain Modulation", true },
        { "", "anything", true },
        { "", "", true },
        { "[a-", "anything", false },             // malformed
        { "(unclosed", "(unclosed", false },
        { "Sampler\\d+", "Sampler12", true },
        { "sampler", "Sampler", false },          // case matters
    };

    for (auto& c : cases)
        EXPECT_EQ (taiv::regexMatches (c.pattern, c.text), c.expected) << c.pattern << " / " << c.text;
}

TEST (RegexMatch, LongTextsDoNotExhaustTheStack)
{
    const auto longText = juce::String::repeatedString ("ab", 500000);
    EXPECT_FALSE (taiv::regexMatches ("(a|b)*c", longText));

    const auto limit = juce::String::repeatedString ("a", taiv::maxRegexTextLength);
    EXPECT_TRUE (taiv::regexMatches ("a$", limit));
}

TEST (RegexMatch, SearchGivesTheFirstMatchAndItsGroups)
{
    struct Case
    {
        const char* pattern;
        const char* text;
        const char* groups; // joined by "|"; nullptr when nothing matches
    };

    const Case cases[] = {
        { "(\\w+)=(\\w+)", "key=value", "key=value|key|value" },
        { "(b)|a", "a", "a|" }, // a group that took no part is an empty text
        { "x", "abc", nullptr },
        { "", "", "" },
    };

    for (auto& c : cases)
    {
        const auto r = taiv::regexSearch (c.pattern, c.text);
        EXPECT_TRUE (r.ran()) << c.pattern;
        EXPECT_EQ (r.found(), c.groups != nullptr) << c.pattern;

        if (c.groups != nullptr)
        {
            EXPECT_EQ (r.groups.joinIntoString ("|"), juce::String (c.groups)) << c.pattern;
        }
    }
}

// The expression matches bytes, so a group may cut a character in two: its
// text is still well-formed, each byte of the cut standing for itself. JUCE
// made the group of a bare pointer to its bytes, and E0 A4 of U+0900 (a
// character whose first byte counts as none when cut) wrote past the text.
TEST (RegexMatch, AGroupThatCutsACharacterIsAWellFormedText)
{
    const juce::String text (juce::CharPointer_UTF8 ("a\xe0\xa4\x80" "b"));
    const auto r = taiv::regexSearch ("a(..)", text);
    ASSERT_TRUE (r.found());
    ASSERT_EQ (r.groups.size(), 2);
    EXPECT_EQ (r.groups[1], juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (U"\U0010ffe0\U0010ffa4"))));

    for (const auto& g : r.groups)
        EXPECT_TRUE (taiv::utf8::isValid (g.toRawUTF8(), g.getNumBytesAsUTF8())) << g;
}

TEST (RegexMatch, MalformedAndOverlongInputsSayWhyAndMatchNothing)
{
    const auto million = juce::String::repeatedString ("a", 1000000);

    struct Case
    {
        juce::String pattern, text, error;
    };

    const Case cases[] = {
        { "[a-", "anything", {} }, // the library's own reason
        { million, "a", "The pattern is longer than 1024 characters" },
        { "a", million, "The text is longer than 4096 characters" },
        { million, million, "The pattern is longer than 1024 characters" },
        { "(a|b)*c", juce::String::repeatedString ("ab", 500000), "The text is longer than 4096 characters" },
    };

    for (auto& c : cases)
    {
        const auto r = taiv::regexSearch (c.pattern, c.text);
        EXPECT_FALSE (r.ran());
        EXPECT_FALSE (r.found());

        if (c.error.isNotEmpty())
        {
            EXPECT_EQ (r.error, c.error);
        }

        EXPECT_FALSE (taiv::regexMatches (c.pattern, c.text));
    }

    // The longest pattern still searched.
    EXPECT_TRUE (taiv::regexMatches (juce::String::repeatedString ("a", taiv::maxRegexPatternLength),
                                     juce::String::repeatedString ("a", taiv::maxRegexPatternLength)));
}
