/*
 * Checks the text model below the editor view with small texts and exact results: tab columns,
 * gutter width, folding, deletion keys, word moves and the completion prefix. Where a table of
 * cases shares one TextDocument, replaceAllContent on the CodeDocument gives each case its text,
 * and the document follows without a further call. Folding needs more: a changed range takes
 * effect through rebuildHiddenLines, and the row table through updateRowPositions.
 */
#include "widgets/code_editor/TextEditor.h"

#include <gtest/gtest.h>

namespace taiv::test
{

TEST (CodeEditorText, VisualColumnsStopAtTabsEveryFourCells)
{
    // The count is in characters and the result in cells: in a, tab, b two characters give 4,
    // since the tab runs from cell 1 to the next stop. A negative count takes the whole text, and
    // a count beyond the end stops there.
    const std::tuple<const char*, int, int> cases[] = {
        { "\tab", 0, 0 }, { "\tab", 1, 4 }, { "\tab", 2, 5 }, { "\tab", 3, 6 },
        { "a\tb", 2, 4 }, { "", 3, 0 },     { "abc", -1, 3 }, { "ab", 10, 2 },
    };

    for (const auto& [text, count, expected] : cases)
        EXPECT_EQ (mcl::visualColumnOf (juce::CharPointer_UTF8 (text), count), expected) << text << " " << count;
}

TEST (CodeEditorText, GutterWidthGrowsWithTheDigitsOfTheLineCount)
{
    const juce::Rectangle<float> box (0, 0, 8, 16);
    // One cell of 8 per digit plus three: 99 lines give 5 * 8 = 40 and 100 give 48. No lines at
    // all count as one digit.
    const std::pair<int, float> cases[] = { { 0, 32.0f }, { 1, 32.0f }, { 9, 32.0f }, { 10, 40.0f }, { 99, 40.0f }, { 100, 48.0f } };

    for (auto [lines, width] : cases)
        EXPECT_FLOAT_EQ (mcl::getGutterWidth (lines, box, false, 1.0f), width) << lines;

    EXPECT_FLOAT_EQ (mcl::getGutterWidth (5, box, true, 2.0f), (32.0f + 9.6f) * 2.0f);
}

TEST (CodeEditorText, AFoldedRangeHidesAllButItsFirstLine)
{
    juce::CodeDocument code;
    code.replaceAllContent ("0\n1\n2\n3\n4\n5\n6\n7\n");
    mcl::TextDocument doc (code);

    auto* range = new mcl::FoldableLineRange (code, 3, 6);
    doc.folding.allRanges.add (range);
    // Setting folded hides nothing until rebuildHiddenLines runs, and the same holds when it is
    // cleared below.
    range->folded = true;
    doc.folding.rebuildHiddenLines (range);

    for (int line = 0; line < 9; ++line)
        EXPECT_EQ (doc.folding.isHidden (line), line >= 4 && line <= 6) << line;

    doc.updateRowPositions();
    ASSERT_EQ (doc.rowPositions.size(), code.getNumLines() + 1);
    EXPECT_EQ (doc.rowPositions[4], doc.rowPositions[7]) << "hidden lines add nothing";
    EXPECT_EQ (doc.rowPositions[4], 4.0f * doc.getFont().getHeight());

    range->folded = false;
    doc.folding.rebuildHiddenLines (range);
    EXPECT_FALSE (doc.folding.isHidden (5));
}

TEST (CodeEditorText, DeletionKeysActOnACaretOnly)
{
    juce::CodeDocument code;
    code.replaceAllContent ("abc\ndef\nghi");
    mcl::TextDocument doc (code);

    // The key travels as the transaction's one-character content, 127 for backspace and 63272 for
    // delete. With a real selection it just clears the selected text: (0, 1) to (1, 1) takes out
    // bc, the line end and d, which leaves aef.
    const struct
    {
        const char* name;
        mcl::Selection selection;
        juce::juce_wchar key;
        const char* expected;
    } cases[] = {
        { "backspace in a line", { 1, 2 }, 127, "abc\ndf\nghi" },
        { "backspace at a line start joins lines", { 1, 0 }, 127, "abcdef\nghi" },
        { "backspace at the document start", { 0, 0 }, 127, "abc\ndef\nghi" },
        { "delete in a line", { 1, 1 }, 63272, "abc\ndf\nghi" },
        { "delete at the end", { 2, 3 }, 63272, "abc\ndef\nghi" },
        { "a selection over lines with equal columns is not a caret",
          { { 0, 1 }, { 1, 1 } }, 127, "aef\nghi" },
    };

    for (const auto& c : cases)
    {
        code.replaceAllContent ("abc\ndef\nghi");
        doc.rememberedColumn = 5;
        mcl::Transaction t;
        t.selection = c.selection;
        t.content = juce::String::charToString (c.key);
        doc.apply (t);
        EXPECT_EQ (code.getAllContent(), c.expected) << c.name;
    }
}

TEST (CodeEditorText, ACompletionInsideItsNamespaceLosesThePrefix)
{
    const struct
    {
        const char* name;
        const char* title;
        const char* input;
        bool removed;
        const char* expected;
        // Position of the argument in the text. Losing the 8 characters of "Console." moves 14 to
        // 19 down to 6 to 11; without a removal it stays as it was.
        juce::Range<int> range;
    } cases[] = {
        { "inside the namespace", "namespace Console", "Console.print(value)", true, "print(value)", { 6, 11 } },
        { "title with arguments", "Console(a, b)", "Console.print(value)", true, "print(value)", { 6, 11 } },
        { "other namespace", "namespace Engine", "Console.print(value)", false, "Console.print(value)", { 14, 19 } },
        { "no dot after the name", "namespace Console", "ConsoleX.print(value)", false, "ConsoleX.print(value)", { 14, 19 } },
    };

    for (const auto& c : cases)
    {
        juce::String input (c.input);
        juce::Array<juce::Range<int>> ranges;
        ranges.add (juce::Range<int> (14, 19));
        EXPECT_EQ (mcl::Autocomplete::removeNamespacePrefix (c.title, input, ranges), c.removed) << c.name;
        EXPECT_EQ (input, c.expected) << c.name;
        EXPECT_EQ (ranges[0], c.range) << c.name;
    }
}

TEST (CodeEditorText, WordJumpsOverBlanksAndOneWord)
{
    using T = mcl::TextDocument::Target;
    using D = mcl::TextDocument::Direction;

    juce::CodeDocument code;
    mcl::TextDocument doc (code);

    // From column 7 of call(x) the move back passes the bracket and then x, and stops at 5. At the
    // end of a line the move forward goes just over the line end, even after the last line, where
    // (1, 0) is still a valid position.
    const struct
    {
        const char* name;
        const char* text;
        juce::Point<int> from;
        D direction;
        juce::Point<int> expected;
    } cases[] = {
        { "back to the word start", "foo bar", { 0, 7 }, D::previousCharacter, { 0, 4 } },
        { "forward past the last line", "foo bar", { 0, 7 }, D::nextCharacter, { 1, 0 } },
        { "forward to the next line", "foo bar\nbaz", { 0, 7 }, D::nextCharacter, { 1, 0 } },
        { "back inside the first word", "foo", { 0, 2 }, D::previousCharacter, { 0, 0 } },
        { "forward over one word", "foo bar", { 0, 0 }, D::nextCharacter, { 0, 3 } },
        { "back over a closing bracket", "call(x)", { 0, 7 }, D::previousCharacter, { 0, 5 } },
    };

    for (const auto& c : cases)
    {
        code.replaceAllContent (c.text);
        auto p = c.from;
        // A stale column is planted so that the check for -1 shows navigate clearing it.
        doc.rememberedColumn = 3;
        doc.navigate (p, T::word, c.direction);
        EXPECT_EQ (p, c.expected) << c.name;
        EXPECT_EQ (doc.rememberedColumn, -1) << c.name;
    }
}

TEST (CodeEditorText, CharacterAtReadsNewlinesAtLineEndsAndZeroBeforeTheDocument)
{
    juce::CodeDocument code;
    code.replaceAllContent ("ab\ncd");
    mcl::TextDocument doc (code);

    EXPECT_EQ (doc.characterAt ({ 0, 1 }), 'b');
    EXPECT_EQ (doc.characterAt ({ 0, 2 }), '\n');
    EXPECT_EQ (doc.characterAt ({ 2, 0 }), '\n') << "the line after the last";
    EXPECT_EQ (doc.characterAt ({ -1, 0 }), 0);
    EXPECT_EQ (doc.characterAt ({ 0, -1 }), 0);
}

} // namespace taiv::test
