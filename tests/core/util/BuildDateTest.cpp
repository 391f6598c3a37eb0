#include "core/util/BuildDate.h"

#include <gtest/gtest.h>

TEST (BuildDate, TheCompilersDateReadsAsDayMonthYearOnEveryDay)
{
    struct Case { const char* compilerText; const char* shown; };
    const Case cases[] = {
        { "Jan  1 2027", "1 Jan 2027" },
        { "Oct  4 2022", "4 Oct 2022" },
        { "Sep  9 2026", "9 Sep 2026" },
        { "Feb 10 2027", "10 Feb 2027" },
        { "Dec 31 2026", "31 Dec 2026" },
        // Not the compiler's form: shown as it is.
        { "", "" },
        { "sometime", "sometime" },
        { "Jan xx 2027", "Jan xx 2027" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (taiv::buildDate::fromCompilerText (c.compilerText), juce::String (c.shown)) << c.compilerText;

    // This build's own date is of the shown form, whatever day it was built.
    const auto own = taiv::buildDate::ofThisBuild();
    const auto words = juce::StringArray::fromTokens (own, " ", "");
    ASSERT_EQ (words.size(), 3) << own;
    EXPECT_TRUE (words[0].containsOnly ("0123456789") && ! words[0].startsWith ("0")) << own;
    EXPECT_EQ (words[1].length(), 3) << own;
    EXPECT_EQ (words[2].length(), 4) << own;
}
