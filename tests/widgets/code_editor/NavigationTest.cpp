/*
 * Checks how carets move through a document and how points and selections map onto its text.
 * navigate changes a position in place, with x as the line and y as the column, and its result
 * depends on wrapped rows, folded lines and, for row moves, a visual column remembered from the
 * move before. Tests therefore set the text first, then token types or folds, and then move.
 * Expectations come from tables, from chains of moves, or from rules checked over a grid of
 * starts.
 */
#include "tests/widgets/code_editor/CodeEditorFixture.h"

namespace taiv::test
{
namespace
{

using T = mcl::TextDocument::Target;
using D = mcl::TextDocument::Direction;
using P = juce::Point<int>;

// One move, with both positions given as { line, column }. Columns count characters, so a tab is
// one column here although it fills up to four cells.
struct NavigationCase
{
    const char* name;
    T target;
    D direction;
    P from, expected;
};

struct CodeEditorNavigation : public CodeDocumentFixture
{
    void run (const NavigationCase* cases, size_t numCases)
    {
        for (size_t i = 0; i < numCases; ++i)
        {
            const auto& c = cases[i];
            auto p = c.from;
            // -1 means that no column is remembered. Without the reset, a row move could head for
            // the column left by an earlier case instead of that of its own start.
            doc.rememberedColumn = -1;
            doc.navigate (p, c.target, c.direction);
            EXPECT_EQ (p, c.expected) << c.name << ": got " << str (p);
        }
    }
};

// Row moves keep the visual column, not the character column. Column 3 of "\tabcdef" is visual
// column 4 + 2 = 6, so a row down lands on { 4, 6 }. Visual column 2 falls inside the tab, so a
// row up from { 4, 2 } goes behind it, to column 1. On a shorter line the move ends at the line's
// end, as from { 0, 13 } to { 1, 11 }.
TEST_F (CodeEditorNavigation, EveryTargetInEveryDirectionOnPlainLines)
{
    setText ("x = a.b(c, d)\n    foo bar\n\n\tabcdef\nabcdefghijkl");

    // Token types of line 1: blanks 0, foo 1, blank 0, bar 2.
    doc.lines.layouts[1]->tokenTypes = { 0, 0, 0, 0, 1, 1, 1, 0, 2, 2, 2 };

    // The expression case from { 0, 13 } walks back over the bracketed arguments and "a.b" and
    // stops at column 4, behind the blank. A character move from the very end goes on to { 5, 0 },
    // one line past the last, and stays there, whereas the document target ends at { 4, 12 }.
    // Going back, firstNonWhitespace has two stops: the end of the indentation, and column 0 when
    // the caret is already there or inside it.
    const NavigationCase cases[] = {
        { "a character on", T::character, D::nextCharacter, { 0, 0 }, { 0, 1 } },
        { "a character on from a line end", T::character, D::nextCharacter, { 0, 13 }, { 1, 0 } },
        { "a character on reaches the line after the last", T::character, D::nextCharacter, { 4, 12 }, { 5, 0 } },
        { "no character on after that", T::character, D::nextCharacter, { 5, 0 }, { 5, 0 } },
        { "a character back from a line start", T::character, D::previousCharacter, { 1, 0 }, { 0, 13 } },
        { "no character back from the start", T::character, D::previousCharacter, { 0, 0 }, { 0, 0 } },
        { "the next whitespace", T::nextWhitespace, D::nextCharacter, { 0, 0 }, { 0, 1 } },
        { "the whitespace before", T::nextWhitespace, D::previousCharacter, { 1, 7 }, { 1, 4 } },
        { "the next punctuation", T::nextPunctuation, D::nextCharacter, { 0, 0 }, { 0, 5 } },
        { "the punctuation before", T::nextPunctuation, D::previousCharacter, { 0, 13 }, { 0, 13 } },
        { "an identifier on", T::identifier, D::nextCharacter, { 1, 4 }, { 1, 7 } },
        { "an identifier back", T::identifier, D::previousCharacter, { 1, 11 }, { 1, 8 } },
        { "a dotted identifier back", T::dottedIdentifier, D::previousCharacter, { 0, 7 }, { 0, 4 } },
        { "a dotted identifier on", T::dottedIdentifier, D::nextCharacter, { 0, 4 }, { 0, 7 } },
        { "whitespace skipped on", T::skipWhitespace, D::nextCharacter, { 1, 0 }, { 1, 4 } },
        { "whitespace skipped back", T::skipWhitespace, D::previousCharacter, { 1, 4 }, { 0, 13 } },
        { "the line end", T::lineEnd, D::nextCharacter, { 1, 2 }, { 1, 11 } },
        { "the line start", T::lineEnd, D::previousCharacter, { 1, 5 }, { 1, 0 } },
        { "the first line's start", T::lineEnd, D::previousCharacter, { 0, 3 }, { 0, 0 } },
        { "a paragraph on", T::paragraph, D::nextCharacter, { 0, 3 }, { 2, 0 } },
        { "a paragraph back", T::paragraph, D::previousCharacter, { 4, 3 }, { 2, 0 } },
        { "the document end", T::document, D::nextCharacter, { 1, 1 }, { 4, 12 } },
        { "the document end by row", T::document, D::nextRow, { 1, 1 }, { 4, 12 } },
        { "the document start", T::document, D::previousCharacter, { 3, 3 }, { 0, 0 } },
        { "the document start by row", T::document, D::previousRow, { 3, 3 }, { 0, 0 } },
        { "nothing", T::none, D::nextCharacter, { 3, 3 }, { 3, 3 } },
        { "an expression back over a call and a dotted name", T::expression, D::previousCharacter, { 0, 13 }, { 0, 4 } },
        { "an expression on up to a bracket", T::expression, D::nextCharacter, { 0, 4 }, { 0, 7 } },
        { "an expression ends at a blank", T::expression, D::previousCharacter, { 0, 3 }, { 0, 3 } },
        { "a word back", T::word, D::previousCharacter, { 1, 11 }, { 1, 8 } },
        { "a word on", T::word, D::nextCharacter, { 1, 4 }, { 1, 7 } },
        { "a word on from a line end", T::word, D::nextCharacter, { 1, 11 }, { 2, 0 } },
        { "a word back inside the first word", T::word, D::previousCharacter, { 0, 1 }, { 0, 0 } },
        { "the first non-blank", T::firstNonWhitespace, D::previousCharacter, { 1, 11 }, { 1, 4 } },
        { "from the first non-blank to the line start", T::firstNonWhitespace, D::previousCharacter, { 1, 4 }, { 1, 0 } },
        { "from inside the indentation", T::firstNonWhitespace, D::previousCharacter, { 1, 2 }, { 1, 0 } },
        { "after a tab", T::firstNonWhitespace, D::previousCharacter, { 3, 7 }, { 3, 1 } },
        { "past the indentation on", T::firstNonWhitespace, D::nextCharacter, { 1, 0 }, { 1, 4 } },
        { "a column just past the line's end", T::firstNonWhitespace, D::previousCharacter, { 1, 12 }, { 1, 4 } },
        { "the row start of a plain line", T::rowStart, D::previousCharacter, { 1, 11 }, { 1, 4 } },
        { "the row end of a plain line", T::rowEnd, D::nextCharacter, { 1, 0 }, { 1, 11 } },
        { "a token on", T::token, D::nextCharacter, { 1, 4 }, { 1, 7 } },
        { "a token on to the line end", T::token, D::nextCharacter, { 1, 8 }, { 1, 11 } },
        { "a token back", T::token, D::previousCharacter, { 1, 11 }, { 1, 10 } },
        { "a token back runs on while the type stays", T::token, D::previousCharacter, { 1, 3 }, { 0, 0 } },
        { "a row down keeps the visual column", T::character, D::nextRow, { 3, 3 }, { 4, 6 } },
        { "a row down clamps to a shorter line", T::character, D::nextRow, { 0, 13 }, { 1, 11 } },
        { "a row up onto a tab", T::character, D::previousRow, { 4, 2 }, { 3, 1 } },
        { "a row up to an empty line", T::character, D::previousRow, { 3, 5 }, { 2, 0 } },
        { "no row below the last", T::character, D::nextRow, { 4, 5 }, { 4, 5 } },
        { "no row above the first", T::character, D::previousRow, { 0, 5 }, { 0, 5 } },
        { "a line end by row", T::lineEnd, D::nextRow, { 1, 2 }, { 2, 0 } },
    };

    run (cases, std::size (cases));
}

TEST_F (CodeEditorNavigation, RowsOfAWrappedLineAndFoldedLines)
{
    // Line 0 wraps at five columns into "aaaa ", "bbbb ", "cccc ", "dddd".
    setText ("aaaa bbbb cccc dddd\nabcdefgh\nx\ny\nz\nlast", 5);
    ASSERT_EQ (layout (0).getNumRows(), 4);
    // A row other than the last ends before its trailing blank: 9 for the second row, because
    // column 10 already starts the third. The last row ends at 19. Row moves keep the cell inside
    // the row: { 0, 17 } is cell 2 of the last row, so a row down is { 1, 2 }, and a row up leads
    // back.
    const NavigationCase cases[] = {
        { "the row start", T::rowStart, D::previousCharacter, { 0, 7 }, { 0, 5 } },
        { "the row end", T::rowEnd, D::nextCharacter, { 0, 5 }, { 0, 9 } },
        { "the last row's end", T::rowEnd, D::nextCharacter, { 0, 16 }, { 0, 19 } },
        { "the first row's start stays", T::rowStart, D::previousCharacter, { 0, 2 }, { 0, 0 } },
        { "a row down inside the line", T::character, D::nextRow, { 0, 1 }, { 0, 6 } },
        { "a row up inside the line", T::character, D::previousRow, { 0, 7 }, { 0, 2 } },
        { "a row down off the last row", T::character, D::nextRow, { 0, 17 }, { 1, 2 } },
        { "a row up into the last row", T::character, D::previousRow, { 1, 2 }, { 0, 17 } },
    };

    run (cases, std::size (cases));

    auto p = P (0, 1);
    doc.navigate (p, T::character, D::nextRow);
    EXPECT_EQ (p, P (0, 6)) << "a row down inside a wrapped line moves there and reports no line change";

    // Lines 3 and 4 folded under line 2.
    auto* range = new mcl::FoldableLineRange (code, 2, 4);
    doc.folding.allRanges.add (range);
    range->folded = true;
    doc.folding.rebuildHiddenLines (range);
    doc.updateRowPositions();

    const NavigationCase folded[] = {
        { "a row down passes hidden lines", T::character, D::nextRow, { 2, 0 }, { 5, 0 } },
        { "a row up passes them too", T::character, D::previousRow, { 5, 1 }, { 2, 1 } },
    };

    run (folded, std::size (folded));

    // A remembered column right of a wrapped line's last row: its end, no column past it.
    setText ("aaaa bbbb\nabc\tx", 5);
    ASSERT_EQ (layout (0).getNumRows(), 2);
    // Column 5 of "abc\tx" is visual column 5, as the tab fills just the cell up to the stop at 4.
    // The row "bbbb" above has four cells, so the caret ends at 5 + 4 = 9.
    p = P (1, 5);
    doc.navigate (p, T::character, D::previousRow);
    EXPECT_EQ (p, P (0, 9)) << "got " << str (p);

    // Line 1 wraps into "ab " and "cdefg": up from the longer row is the shorter
    // row's end, and a row move that cannot move says so.
    setText ("aaaa bbbb\nab cdefg", 5);
    ASSERT_EQ (layout (1).getNumRows(), 2);
    // Column 8 is the end of the row "cdefg". The row above holds two letters and a blank, and
    // column 3 would already be the start of the lower row, so the caret stops at column 2.
    p = P (1, 8);
    doc.navigate (p, T::character, D::previousRow);
    EXPECT_EQ (p, P (1, 2)) << "got " << str (p);

    for (auto target : { T::identifier, T::dottedIdentifier, T::nextWhitespace })
    {
        p = P (1, 8);
        doc.navigate (p, target, D::previousRow);
        EXPECT_TRUE (p.x < 1 || p.y < 8) << "target " << (int) target << ": got " << str (p);
    }

    // Rows of two cells: "x)", ")(", "va", "r". Up from each row's end to the row
    // above, from the first row into the line above, and on to the document's start.
    setText ("x))(var\nx))(var\nx)", 3);
    ASSERT_EQ (layout (1).getNumRows(), 4);
    // The rows start at columns 0, 2, 4 and 6, and a row before the last ends one column short of
    // the next start. The stops are therefore 7, 5, 3 and 1, then 7 and 5 in the line above.
    const P upwards[] = { { 1, 7 }, { 1, 5 }, { 1, 3 }, { 1, 1 }, { 0, 7 }, { 0, 5 } };
    p = P (2, 2);
    // Cleared once and not inside the loop, because the moves have to share the column they
    // remember.
    doc.rememberedColumn = -1;

    for (auto expected : upwards)
    {
        doc.navigate (p, T::character, D::previousRow);
        EXPECT_EQ (p, expected) << "got " << str (p);
    }

    p = P (2, 2);
    doc.navigate (p, T::paragraph, D::previousRow);
    EXPECT_EQ (p, P (0, 0)) << "got " << str (p);
}

// Tries 16 target values in four directions and checks rules instead of exact places: the caret
// stays within the document, row moves come out on visible lines, and character moves forget the
// column. Wrapping, a fold and an empty text each get a document of their own.
TEST_F (CodeEditorNavigation, EveryTargetFromAGridOfStartsStaysInTheText)
{
    const struct
    {
        const char* text;
        int wrapColumns;
        bool fold;
    } documents[] = {
        { "x = a.b(c, d)\n    foo bar\n\n\tabcdef\nabc::def<int> [1]; \"q\"", -1, false },
        { "aaaa bbbb cccc dddd\n\tab(cd)\n\nlast line here", 5, false },
        { "fold me\n1\n2\n3\nafter", -1, true },
        { "", -1, false },
    };

    for (const auto& d : documents)
    {
        setText (d.text, d.wrapColumns);

        if (d.fold)
        {
            auto* range = new mcl::FoldableLineRange (code, 0, 3);
            doc.folding.allRanges.add (range);
            range->folded = true;
            doc.folding.rebuildHiddenLines (range);
            doc.updateRowPositions();
        }

        for (int line = 0; line <= doc.getNumLines(); ++line)
        {
            // Goes up to one column past the end in steps of two: a line of seven characters is
            // also tried from column 8.
            for (int column = 0; column <= doc.getLine (line).length() + 1; column += 2)
            {
                for (int target = 0; target < 16; ++target)
                {
                    for (int direction = 0; direction < 4; ++direction)
                    {
                        // The position is new for each move but rememberedColumn is not reset, so
                        // a move can also start with a column that an earlier one left behind.
                        P p (line, column);
                        doc.navigate (p, (T) target, (D) direction);
                        const auto what = juce::String (d.text).substring (0, 8) + " from " + juce::String (line) + ","
                                          + juce::String (column) + " target " + juce::String (target) + " direction " + juce::String (direction);

                        EXPECT_GE (p.x, 0) << what;
                        EXPECT_LE (p.x, juce::jmax (doc.getNumLines(), 0)) << what;
                        EXPECT_GE (p.y, 0) << what;

                        // A start past the end of its line gets no such promise: the target none,
                        // for one, leaves the caret where it was.
                        if (column <= doc.getLine (line).length())
                        {
                            EXPECT_LE (p.y, doc.getLine (p.x).length()) << what << ": a start in the text ends in it";
                        }

                        // Directions 2 and 3 are the character moves. Left out are none, document
                        // and moves that end where they began, for which a column may remain.
                        if (direction >= 2 && target != (int) T::none && target != (int) T::document && p != P (line, column))
                        {
                            EXPECT_EQ (doc.rememberedColumn, -1) << what << ": a character move forgets the column";
                        }

                        if (d.fold && direction < 2 && target == (int) T::character)
                        {
                            EXPECT_FALSE (doc.folding.isHidden (p.x)) << what << ": rows skip hidden lines";
                        }
                    }
                }
            }
        }
    }
}

TEST_F (CodeEditorNavigation, TheRememberedColumnLastsAcrossRowMoves)
{
    setText ("\tabcdef\nabcdefghijkl\n\tab\nabcdefghijkl");

    // Each stop is visual column 6: behind a leading tab that is character column 3, from 4 + 2,
    // and elsewhere column 6. The remembered value therefore stays 6 while p.y changes.
    const P path[] = { { 0, 3 }, { 1, 6 }, { 2, 3 }, { 3, 6 } };
    auto p = path[0];

    for (size_t i = 1; i < std::size (path); ++i)
    {
        doc.navigate (p, T::character, D::nextRow);
        EXPECT_EQ (p, path[i]) << i;
        EXPECT_EQ (doc.rememberedColumn, 6) << i;
    }

    doc.navigate (p, T::character, D::previousCharacter);
    EXPECT_EQ (doc.rememberedColumn, -1) << "a character move forgets it";

    doc.rememberedColumn = 3;
    EXPECT_EQ (doc.characterAt ({ 0, 0 }), '\t');
    EXPECT_EQ (doc.rememberedColumn, 3) << "a plain read keeps it";

    juce::Array<mcl::Selection> none;
    doc.replaceSelections (none, false);
    EXPECT_EQ (doc.rememberedColumn, -1) << "a selection replacement forgets it";

    setText ("abc\n");
    p = { 0, 1 };
    // The final line feed makes a second, empty line, so the document ends at { 1, 0 } and not at
    // { 0, 3 }.
    doc.navigate (p, T::document, D::nextRow);
    EXPECT_EQ (p, P (1, 0)) << "the empty last line";
}

// A point goes to the nearest gap between characters, so cell 2.2 gives column 2 and 2.7 gives 3.
// In the wrapped line, cell 1.2 of the second row is column 5 + 1 = 6. Right of the first row the
// caret stops at 4, before the blank, because 5 is the next row's start.
TEST_F (CodeEditorNavigation, PositionsAtPoints)
{
    setText ("abcd\n\tx\n\naaaa bbbb cccc", 5);
    const auto t = [this] (int line) { return doc.rowPositions[line]; };

    const struct
    {
        const char* name;
        float cellX, y;
        P expected;
    } cases[] = {
        { "a character's left half", 2.2f, 0.5f, { 0, 2 } },
        { "a character's right half", 2.7f, 0.5f, { 0, 3 } },
        { "left of the text", -3.0f, 0.5f, { 0, 0 } },
        { "past the line's end", 30.0f, 0.5f, { 0, 4 } },
        { "the second line", 0.2f, 1.5f, { 1, 0 } },
        { "an empty line", 3.0f, 2.5f, { 2, 0 } },
        { "the second row of a wrapped line", 1.2f, 4.5f, { 3, 6 } },
        { "past the document", 1.0f, 100.0f, { 3, 14 } },
        { "past a wrapped line's end", 30.0f, 5.5f, { 3, 14 } },
        { "past a wrapped line's first row", 30.0f, 3.5f, { 3, 4 } },
        { "on a wrapped line's trailing space", 4.2f, 5.5f, { 3, 14 } },
        { "above the document", 1.0f, -10.0f, { 0, 0 } },
    };

    for (const auto& c : cases)
    {
        const auto rowTop = c.y < 0.0f ? c.y : (c.y < 4.0f ? t ((int) c.y) + (c.y - std::floor (c.y)) * h() : t (3) + (c.y - 3.0f) * h());
        const auto found = doc.findPositionAt ({ 6.0f + c.cellX * w(), c.y >= 100.0f ? 1000.0f * h() : rowTop });
        EXPECT_EQ (found, c.expected) << c.name << ": got " << str (found);
    }

    juce::CodeDocument empty;
    mcl::TextDocument nothing (empty);
    EXPECT_EQ (nothing.findPositionAt ({ 10.0f, 10.0f }), P (0, 0));
}

TEST_F (CodeEditorNavigation, SelectedTextAndUndoableSelectionChanges)
{
    setText ("abc\ndef\nghi");

    // The order of the two ends makes no difference. An end at column 0 takes the line feed before
    // it and nothing of its own line, so { 2, 0 } to { 0, 0 } is "abc\ndef\n". An end past the
    // last line takes the rest of the text and closes it with a line feed, although "ghi" has
    // none.
    const std::pair<mcl::Selection, const char*> texts[] = {
        { { { 0, 1 }, { 0, 3 } }, "bc" },
        { { { 0, 3 }, { 0, 1 } }, "bc" },
        { { { 0, 1 }, { 2, 2 } }, "bc\ndef\ngh" },
        { { { 2, 0 }, { 0, 0 } }, "abc\ndef\n" },
        { { { 1, 1 }, { 1, 1 } }, "" },
        { { { 1, 2 }, { 9, 1 } }, "f\nghi\n" },
    };

    for (const auto& [selection, text] : texts)
        EXPECT_EQ (doc.getSelectedText (selection), text);

    struct Counter : public mcl::TextDocument::Listener
    {
        void selectionChanged() override { ++n; }
        int n = 0;
    } counter;

    doc.addSelectionListener (&counter);

    juce::Array<mcl::Selection> first, second;
    first.add ({ 0, 1 });
    second.add ({ { 1, 0 }, { 1, 2 } });
    second.add ({ 2, 3 });

    // This list is set without undo and the next one inside a new transaction, so a single undo
    // leads back to exactly this state.
    doc.replaceSelections (first, false);
    doc.selectionUndo.beginNewTransaction();
    doc.replaceSelections (second, true);
    EXPECT_EQ (doc.selections, second);
    EXPECT_EQ (counter.n, 2);

    EXPECT_TRUE (doc.selectionUndo.undo());
    EXPECT_EQ (doc.selections, first) << "the earlier list";
    EXPECT_EQ (counter.n, 3) << "told again";

    EXPECT_TRUE (doc.selectionUndo.redo());
    EXPECT_EQ (doc.selections, second);
    // The argument is the very list being replaced, so its contents must survive while it is
    // overwritten.
    doc.replaceSelections (doc.selections, false);
    EXPECT_EQ (doc.selections, second) << "its own list";
    doc.removeSelectionListener (&counter);
}

} // namespace
} // namespace taiv::test
