#include "widgets/ShownText.h"

#include <gtest/gtest.h>

using namespace taiv;

namespace
{

// The lines of a list's text, as the lists read them: a combo box's and a
// panel's items (line feeds, blank lines left out), an image's (carriage
// returns break too), and each item of a list handed over as it is.
TEST (TextLines, TheLinesOfATextAreTheLinesEachListReads)
{
    const struct
    {
        const char* what;
        juce::String text;
        bool breakAtReturn;
        juce::StringArray expected;
    } cases[] = {
        { "two lines", "A\nB", false, { "A", "B" } },
        { "blank lines anywhere", "\n \n\tA\n\n B \n\r\n", false, { "\tA", " B " } },
        { "a return stays at its line's end", "A\r\nB", false, { "A\r", "B" } },
        { "a return breaks too", "A\r\nB\rC", true, { "A", "B", "C" } },
        { "nothing", "", false, {} },
        { "nothing but blanks", " \n\t\r\n", true, {} },
        { "no break at the end", "A\nB\nC", true, { "A", "B", "C" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const TextLines lines (c.text, c.breakAtReturn, isWhitespaceOnly);
        EXPECT_EQ (lines.toArray(), c.expected);
        EXPECT_EQ (lines.size(), c.expected.size());
        EXPECT_EQ (lines.isEmpty(), c.expected.isEmpty());

        for (int i = -1; i <= c.expected.size(); ++i)
        {
            EXPECT_EQ (lines.hasLine (i), juce::isPositiveAndBelow (i, c.expected.size())) << i;
            EXPECT_EQ (lines.getLine (i), c.expected[i]) << i;
        }
    }

    // Handed over item by item: every item one line, breaks and blanks kept.
    const juce::StringArray items { "A\nB", "", " ", "C" };
    const TextLines handed (items);
    EXPECT_EQ (handed.size(), 4);
    EXPECT_EQ (handed.toArray(), items);
}

// A row shows the first characters of its line, whole characters however many
// bytes each takes; the line itself stays whole. Copies share what was found.
TEST (TextLines, ARowShowsItsLinesFirstCharactersAndTheLineStaysWhole)
{
    const auto wide = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9\xe2\x82\xac"), maxShownLineCharacters);
    const TextLines lines ("short\n" + wide + "\n" + wide.substring (0, 3), false, isWhitespaceOnly);
    const auto copy = lines;

    EXPECT_EQ (copy.getShownLine (1), wide.substring (0, maxShownLineCharacters));
    EXPECT_EQ (lines.getLine (1), wide);
    EXPECT_EQ (lines.getShownLine (0), "short");
    EXPECT_EQ (lines.getShownLine (2), wide.substring (0, 3));
    EXPECT_EQ (lines.getShownLine (3), juce::String());
    EXPECT_EQ (copy.size(), 3);
    EXPECT_EQ (lines.size(), 3);
}

} // namespace
