#include "core/util/RegexMatch.h"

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
