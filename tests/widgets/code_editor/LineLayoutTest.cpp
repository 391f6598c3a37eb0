/*
 * Checks how the code editor turns text into rows and pixels. Texts go in through setText, with a
 * wrap width in columns where it matters, and the resulting rows, boxes, glyphs, spans and bounds
 * are compared with values counted in cells of w() by h(), shifted right by a margin of six
 * pixels. Tests that edit the code document afterwards call updateRowPositions before they read
 * geometry, because an edit just marks lines for layout. The last two tests build their own editor
 * over the same code document, to reach the wrap switch and the scrolling.
 */
#include "tests/widgets/code_editor/CodeEditorFixture.h"

namespace taiv::test
{
namespace
{

using CodeEditorLayout = CodeDocumentFixture;

// Allows 0.01 pixels of difference in each field, because the expected boxes come from products of
// float cell sizes. It returns an assertion result rather than a bool so that a failure prints
// both rectangles.
testing::AssertionResult near (juce::Rectangle<float> a, juce::Rectangle<float> b)
{
    if (std::abs (a.getX() - b.getX()) < 0.01f && std::abs (a.getY() - b.getY()) < 0.01f
        && std::abs (a.getWidth() - b.getWidth()) < 0.01f && std::abs (a.getHeight() - b.getHeight()) < 0.01f)
        return testing::AssertionSuccess();

    return testing::AssertionFailure() << a.toString() << " is not " << b.toString();
}

TEST_F (CodeEditorLayout, TheEditorsFontHasCellsOfOneWidth)
{
    // Every geometry expectation below counts in cells of the character box.
    ASSERT_GT (w(), 0.0f);
    // With a cell of zero size, products for different columns would all be equal and the checks
    // below would prove nothing, so the test stops here.
    ASSERT_GT (h(), 0.0f);
    EXPECT_FLOAT_EQ (doc.getFont().getStringWidthFloat ("iiii"), 4.0f * w());
    EXPECT_FLOAT_EQ (doc.getCharacterBox().getHeight(), h());
}

// A blank at a break stays in the row it ends: at ten columns the 19 characters split into "aaaa
// bbbb " with 10 and "cccc dddd" with 9. A tab fills up to a stop of four, so "\tab" counts 4 + 2
// = 6. Wrap widths of -1 and 0 both leave a line in one row.
TEST_F (CodeEditorLayout, LinesBecomeRowsAtTheWrapWidth)
{
    const struct
    {
        const char* name;
        const char* text;
        int wrapColumns;
        std::vector<std::vector<int>> rows; // per line, the visual columns of each row
    } cases[] = {
        { "a tab counts to the next stop", "\tab", -1, { { 6 } } },
        { "no wrap at width 0", "aaaa bbbb cccc dddd", 0, { { 19 } } },
        { "words wrapped at ten columns", "aaaa bbbb cccc dddd", 10, { { 10, 9 } } },
        { "words wrapped at five columns", "aaaa bbbb cccc dddd", 5, { { 5, 5, 5, 4 } } },
        { "a word longer than the row breaks before the glyph that reaches the edge", "abcdefghij", 4, { { 3, 3, 3, 1 } } },
        { "a line that fits stays one row", "short", 10, { { 5 } } },
        { "empty lines have one empty row", "a\n\nb", -1, { { 1 }, { 0 }, { 1 } } },
        { "a last line feed gives an empty last line", "ab\ncd\n", -1, { { 2 }, { 2 }, { 0 } } },
        { "without a last line feed", "ab\ncd", -1, { { 2 }, { 2 } } },
        { "carriage returns end lines too", "ab\r\ncd\ref", -1, { { 2 }, { 2 }, { 2 } } },
    };

    for (const auto& c : cases)
    {
        setText (c.text, c.wrapColumns);
        // Stops the test on a wrong line count, because the loop below reads c.rows with the
        // document's line index and could run past its end.
        ASSERT_EQ (doc.lines.size(), (int) c.rows.size()) << c.name;

        float top = 0.0f;

        for (int line = 0; line < doc.lines.size(); ++line)
        {
            const auto& l = layout (line);
            std::vector<int> rows (l.rowLengths.begin(), l.rowLengths.end());
            EXPECT_EQ (rows, c.rows[(size_t) line]) << c.name << ", line " << line;
            EXPECT_EQ (l.wrapped, c.rows[(size_t) line].size() > 1) << c.name;
            EXPECT_FLOAT_EQ (l.height, (float) rows.size() * h()) << c.name;
            EXPECT_EQ (l.tokenTypes.size(), l.length()) << c.name << ": one token type per character";
            EXPECT_FLOAT_EQ (doc.rowPositions[line], top) << c.name;
            top += l.height;

            if (l.wrapped)
            {
                EXPECT_EQ (l.glyphCells.size(), l.length()) << c.name << ": a cell per glyph";
            }
        }

        // There is one entry more than there are lines: for "a\n\nb" the positions are 0, h, 2h
        // and 3h, the last being the bottom of the text.
        EXPECT_FLOAT_EQ (doc.rowPositions.getLast(), top) << c.name;
    }
}

TEST_F (CodeEditorLayout, DocumentBoundsHoldTheWidestRowAndEveryLine)
{
    const struct
    {
        const char* text;
        float lineSpacing;
        int widestColumns;
        int numRows;
    } cases[] = {
        { "", 1.0f, 0, 1 },
        { "", 1.5f, 0, 1 },
        { "ab\n\tabc\nx", 1.0f, 7, 3 },
        { "ab\n\tabc\nx", 2.0f, 7, 3 },
    };

    for (const auto& c : cases)
    {
        doc.lineSpacing = c.lineSpacing;
        setText (c.text);
        const auto b = doc.getDocumentBounds();
        const auto halfGap = (c.lineSpacing - 1.0f) * h() * 0.5f;
        EXPECT_FLOAT_EQ (b.getWidth(), (float) c.widestColumns * w() + 6.0f) << c.text;
        EXPECT_FLOAT_EQ (b.getHeight(), (float) c.numRows * h() + (float) c.numRows * halfGap) << c.text;
        EXPECT_EQ (b.getPosition(), juce::Point<float>()) << c.text;
    }

    doc.lineSpacing = 1.0f;
    setText ("");
    EXPECT_EQ (doc.rowPositions.size(), 1) << "an empty document has one row position";

    setText ("abc");
    const auto before = doc.getDocumentBounds();
    // Changes the layout without touching the code document. The row positions are updated, yet
    // the bounds stay at three cells, so they are kept until the code document itself changes.
    doc.lines.layouts[0]->setText ("abcdefgh");
    doc.updateRowPositions();
    EXPECT_EQ (doc.getDocumentBounds(), before) << "measured once, until the text changes";
    code.insertText (0, "x");
    doc.updateRowPositions();
    EXPECT_FLOAT_EQ (doc.getDocumentBounds().getWidth(), 4.0f * w() + 6.0f);
}

// Each edit works on the text the one before left, so the order of the cases matters. The widest
// line goes through 4, 2, 9, 1, 13 and 0 columns; a maximum that could only grow would already
// fail at the second case.
TEST_F (CodeEditorLayout, TheWidestRowFollowsEveryEdit)
{
    setText ("aaaa\nbb\naaaa");

    // Measures every line from scratch, independently of the layouts. getLine returns the line
    // ending with the text, so it is trimmed before it could count as a column.
    auto widestNow = [this]
    {
        int widest = 0;

        for (int i = 0; i < code.getNumLines(); ++i)
            widest = juce::jmax (widest, mcl::visualColumnOf (code.getLine (i).trimCharactersAtEnd ("\r\n"), -1));

        return widest;
    };

    const struct
    {
        const char* name;
        // Kept as functions so that positions such as the text length minus three are worked out
        // when the case runs, not while the table is built.
        std::function<void()> edit;
    } cases[] = {
        { "one of two widest lines shrinks", [&] { code.deleteSection (0, 2); } },
        { "the other one too", [&] { code.deleteSection (code.getAllContent().length() - 3, code.getAllContent().length()); } },
        { "a line grows past them", [&] { code.insertText (3, "bbbbbbb"); } },
        { "the widest line goes", [&] { code.deleteSection (0, juce::CodeDocument::Position (code, 2, 0).getPosition()); } },
        { "a wide line pasted", [&] { code.insertText (0, "\t\t\tx\n"); } },
        { "everything removed", [&] { code.replaceAllContent (""); } },
    };

    for (const auto& c : cases)
    {
        c.edit();
        doc.updateRowPositions();
        EXPECT_FLOAT_EQ (doc.getDocumentBounds().getWidth(), (float) widestNow() * w() + 6.0f) << c.name;
    }
}

TEST_F (CodeEditorLayout, CharacterBoxesOnPlainTabbedAndWrappedLines)
{
    using R = juce::Rectangle<float>;

    // Line 0 plain with a tab, line 1 wrapped at five columns into "aaaa ", "bbbb ",
    // "cccc ", "dddd", line 2 past nothing.
    setText ("\tab\naaaa bbbb cccc dddd\nz", 5);
    const auto t1 = doc.rowPositions[1];

    const struct
    {
        const char* name;
        juce::Point<int> position;
        // Decides where the column after a wrapped line's last character goes. Column 19 has no
        // glyph of its own, so modes 0 to 3 each give a different place, and 7 gives the same as
        // mode 2.
        int mode;
        R cells; // x and width in cells, y and height in rows, before the margin and the row top
        int line;
    } cases[] = {
        { "the tab is four cells wide", { 0, 0 }, 0, { 0, 0, 4, 1 }, 0 },
        { "the letter after the tab", { 0, 1 }, 0, { 4, 0, 1, 1 }, 0 },
        { "the end of a plain line", { 0, 3 }, 2, { 6, 0, 1, 1 }, 0 },
        { "a column past the end is clamped", { 0, 40 }, 2, { 6, 0, 1, 1 }, 0 },
        { "a line before the first is clamped", { -3, 1 }, 0, { 4, 0, 1, 1 }, 0 },
        { "the first row of a wrapped line", { 1, 2 }, 0, { 2, 0, 1, 1 }, 1 },
        { "the start of the second row", { 1, 5 }, 0, { 0, 1, 1, 1 }, 1 },
        { "the last character", { 1, 18 }, 0, { 3, 3, 1, 1 }, 1 },
        { "the wrapped end, mode 0: below the last row", { 1, 19 }, 0, { 0, 4, 1, 1 }, 1 },
        { "the wrapped end, mode 1: on the last character", { 1, 19 }, 1, { 3, 3, 1, 1 }, 1 },
        { "the wrapped end, mode 2: after the last row", { 1, 19 }, 2, { 4, 3, 1, 1 }, 1 },
        { "the wrapped end, mode 3: the line's start", { 1, 19 }, 3, { 0, 0, 1, 1 }, 1 },
        { "the wrapped end, another mode: after the last row", { 1, 19 }, 7, { 4, 3, 1, 1 }, 1 },
    };

    for (const auto& c : cases)
    {
        const auto top = c.line == 0 ? 0.0f : t1;
        // Turns cells into pixels. Column 18 is 3 * 5 + 3, so the last character is expected at x
        // = 6 + 3 w and y = t1 + 3 h.
        const R expected (6.0f + c.cells.getX() * w(), top + c.cells.getY() * h(), c.cells.getWidth() * w(), c.cells.getHeight() * h());
        EXPECT_TRUE (near (doc.getCharacterBounds (c.position, c.mode), expected)) << c.name;
    }

    const auto whole = doc.getColumnRangeBounds (1, { 0, 19 }, 2);
    ASSERT_EQ (whole.getNumRectangles(), 4) << "one box per row for the whole line in mode 2";

    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE (near (whole.getRectangle (k), R (6.0f, t1 + (float) k * h(), (k < 3 ? 5.0f : 4.0f) * w(), h()))) << k;

    // The range excludes column 7: 3 and 4 are the last cells of the first row, 5 and 6 the first
    // two of the second. One solid block would have the same bounds, so the two points check that
    // the first row's left part is left out.
    const auto part = doc.getColumnRangeBounds (1, { 3, 7 }, 0);
    EXPECT_TRUE (near (part.getBounds(), R (6.0f, t1, 5.0f * w(), 2.0f * h()))) << "columns 3 and 4 above 0 and 1";
    EXPECT_TRUE (part.containsPoint (juce::Point<float> (6.0f + 3.5f * w(), t1 + 0.5f * h())));
    EXPECT_FALSE (part.containsPoint (juce::Point<float> (6.0f + 0.5f * w(), t1 + 0.5f * h())));

    EXPECT_TRUE (near (doc.getColumnRangeBounds (5, { 0, 1 }, 0).getBounds(), R (6.0f, doc.rowPositions.getLast(), w(), h())))
        << "a line past the last has one cell at the end";
}

TEST_F (CodeEditorLayout, RowGlyphsFollowTokenTypesAndTheTrailingSpace)
{
    setText ("ab cd\naaaa bbbb cccc", 5);
    // The types are set by hand after setText, as plain markers: 1 for "ab", 0 for the blank, 2
    // for "cd". A token type of -1 in the cases below asks for all of them.
    auto& tokens = doc.lines.layouts[0]->tokenTypes;
    tokens = { 1, 1, 0, 2, 2 };

    const auto baseline = doc.getFont().getAscent();

    const struct
    {
        int line;
        int tokenType;
        bool withSpace;
        std::vector<int> columns; // the x of each glyph in cells
    } cases[] = {
        { 0, -1, false, { 0, 1, 2, 3, 4 } },
        { 0, 2, false, { 3, 4 } },
        { 0, 1, true, { 0, 1 } },
        { 0, -1, true, { 0, 1, 2, 3, 4 } },
        { 1, -1, true, { 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4 } },
        { 2, -1, true, { 0 } },
        { 2, -1, false, {} },
    };

    for (const auto& c : cases)
    {
        auto glyphs = doc.getRowGlyphs (c.line, c.tokenType, c.withSpace, {});
        ASSERT_EQ (glyphs.getNumGlyphs(), (int) c.columns.size()) << c.line << " " << c.tokenType;

        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            EXPECT_NEAR (glyphs.getGlyph (i).getLeft(), 6.0f + (float) c.columns[(size_t) i] * w(), 0.01f) << c.line << " " << i;

        if (c.line == 2 && c.withSpace)
        {
            EXPECT_EQ (glyphs.getGlyph (0).getCharacter(), ' ');
            EXPECT_FLOAT_EQ (glyphs.getGlyph (0).getBaselineY(), doc.rowPositions.getLast() + baseline);
        }
    }

    auto wrapped = doc.getRowGlyphs (1, -1, false, {});
    EXPECT_FLOAT_EQ (wrapped.getGlyph (0).getBaselineY(), doc.rowPositions[1] + baseline);
    EXPECT_FLOAT_EQ (wrapped.getGlyph (5).getBaselineY(), doc.rowPositions[1] + baseline + h()) << "the second row";

    auto second = doc.getRowGlyphs (1, -1, false, { doc.rowPositions[1] + h() + 1.0f, doc.rowPositions[1] + h() + 2.0f });
    EXPECT_EQ (second.getNumGlyphs(), 5) << "a vertical range keeps the rows it meets";
}

// A selection becomes one pair of points per row it covers, whichever end comes first: { 0, 3 } to
// { 0, 1 } still runs from cell 1 to 3. From { 0, 2 } to { 2, 1 } the last span ends at cell 4,
// because column 1 of "\tx" lies behind the tab, and the empty line between gets half a cell.
TEST_F (CodeEditorLayout, SelectionSpansAndOutlines)
{
    setText ("abcd\n\n\tx\naaaa bbbb cccc", 5);
    const auto t = [this] (int line) { return doc.rowPositions[line]; };
    using P = juce::Point<float>;

    struct Span
    {
        int line;
        float left, right, row; // x in cells, the row of a wrapped line
    };

    const struct
    {
        const char* name;
        mcl::Selection selection;
        std::vector<Span> spans; // in mode 0
    } cases[] = {
        { "within one line", { { 0, 3 }, { 0, 1 } }, { { 0, 1, 3, 0 } } },
        { "over an empty line", { { 0, 2 }, { 2, 1 } }, { { 0, 2, 4, 0 }, { 1, 0, 0.5f, 0 }, { 2, 0, 4, 0 } } },
        { "a caret on an empty line", { 1, 0 }, {} },
        { "over two rows of a wrapped line", { { 3, 2 }, { 3, 7 } }, { { 3, 2, 5, 0 }, { 3, 0, 2, 1 } } },
    };

    for (const auto& c : cases)
    {
        const auto spans = doc.getSelectionRowSpans (c.selection, 0);
        ASSERT_EQ (spans.size(), (int) c.spans.size()) << c.name;

        for (int i = 0; i < spans.size(); ++i)
        {
            const auto& e = c.spans[(size_t) i];
            const auto top = t (e.line) + e.row * h();
            EXPECT_EQ (spans[i].first, P (6.0f + e.left * w(), top)) << c.name << " " << i;
            EXPECT_EQ (spans[i].second, P (6.0f + e.right * w(), top)) << c.name << " " << i;
        }
    }

    const mcl::Selection selection ({ 0, 1 }, { 0, 3 });
    const auto offsets = std::vector<std::pair<int, float>> { { 0, 0.0f }, { 1, h() + 2.0f }, { 2, h() + 2.0f }, { 3, h() }, { 9, 0.0f } };

    for (auto [mode, offset] : offsets)
        EXPECT_FLOAT_EQ (doc.getSelectionRowSpans (selection, mode)[0].first.y, offset) << "mode " << mode;

    EXPECT_TRUE (doc.getSelectionOutline ({ 2, 1 }).isEmpty()) << "a caret has no outline";

    const auto outline = doc.getSelectionOutline (selection).getBounds();
    EXPECT_NEAR (outline.getX(), 6.0f + w(), 0.01f);
    EXPECT_NEAR (outline.getRight(), 6.0f + 3.0f * w(), 0.01f);
    EXPECT_NEAR (outline.getY(), -1.0f, 0.01f) << "the left side climbs to the span's top less one";
    EXPECT_NEAR (outline.getBottom(), h() + 1.0f, 0.01f);

    auto* range = new mcl::FoldableLineRange (code, 0, 2);
    doc.folding.allRanges.add (range);
    range->folded = true;
    doc.folding.rebuildHiddenLines (range);
    EXPECT_EQ (doc.getSelectionRowSpans ({ { 0, 1 }, { 2, 1 } }, 0).size(), 1) << "hidden lines have no spans";
}

// An edit marks the lines it touches with needsLayout, and updateRowPositions clears the marks.
// Splitting a line marks both halves. Pasting three lines marks the new ones and the line they
// push down, which makes 4, and taking the paste back marks one.
TEST_F (CodeEditorLayout, OnlyTheChangedLinesAreLaidOutAgain)
{
    juce::String text;

    for (int i = 0; i < 200; ++i)
        text << "line " << i << "\n";

    setText (text);

    auto numMarked = [this]
    {
        int n = 0;

        for (auto* l : doc.lines.layouts)
            n += l->needsLayout ? 1 : 0;

        return n;
    };

    // The edits shift this line's index for a while, so the layout is followed by its address and
    // not by its number.
    const auto* untouched = doc.lines.layouts[150].get();
    ASSERT_EQ (numMarked(), 0);

    const struct
    {
        const char* name;
        std::function<void()> edit;
        int marked;
    } cases[] = {
        { "a letter typed", [&] { code.insertText (juce::CodeDocument::Position (code, 100, 2), "x"); }, 1 },
        { "a line split", [&] { code.insertText (juce::CodeDocument::Position (code, 100, 2), "\n"); }, 2 },
        { "two lines joined", [&] { code.deleteSection (juce::CodeDocument::Position (code, 100, 2), juce::CodeDocument::Position (code, 101, 0)); }, 1 },
        { "three lines pasted", [&] { code.insertText (juce::CodeDocument::Position (code, 10, 0), "a\nb\nc\n"); }, 4 },
        { "an undo", [&] { code.getUndoManager().undo(); }, 1 },
    };

    for (const auto& c : cases)
    {
        // Begins a new undo step for each edit. The last case depends on this: its undo takes back
        // the paste alone and not the earlier edits with it.
        code.newTransaction();
        c.edit();
        EXPECT_EQ (numMarked(), c.marked) << c.name;
        doc.updateRowPositions();
        EXPECT_EQ (numMarked(), 0) << c.name;

        ASSERT_EQ (doc.lines.size(), code.getNumLines()) << c.name;

        for (int i = 0; i < code.getNumLines(); ++i)
            ASSERT_EQ (doc.getLine (i), code.getLine (i).trimCharactersAtEnd ("\r\n")) << c.name << ", line " << i;
    }

    EXPECT_TRUE (doc.lines.layouts.contains (untouched)) << "a line far from every edit keeps its layout";
}

TEST_F (CodeEditorLayout, TheTokeniserGivesEveryCharacterItsType)
{
    juce::CPlusPlusCodeTokeniser tokeniser;
    setText ("int x = 42;\nreturn x;");
    // The text is in place before the tokeniser arrives, so the checks below also show that
    // setting one reads the existing lines again.
    doc.setTokeniser (&tokeniser);

    // The tokeniser reads the blanks before a token with it.
    using TT = juce::CPlusPlusCodeTokeniser;
    const std::vector<int> first = { TT::tokenType_keyword, TT::tokenType_keyword, TT::tokenType_keyword,
                                     TT::tokenType_identifier, TT::tokenType_identifier, TT::tokenType_operator, TT::tokenType_operator,
                                     TT::tokenType_integer, TT::tokenType_integer, TT::tokenType_integer, TT::tokenType_punctuation };

    auto types = [this] (int line) { return std::vector<int> (layout (line).tokenTypes.begin(), layout (line).tokenTypes.end()); };
    EXPECT_EQ (types (0), first);
    EXPECT_EQ (types (1).front(), TT::tokenType_keyword);

    code.insertText (juce::CodeDocument::Position (code, 1, 0), "\"s\" + ");
    doc.updateRowPositions();
    EXPECT_EQ (layout (1).tokenTypes.size(), layout (1).length());
    EXPECT_EQ (layout (1).tokenTypes[0], TT::tokenType_string) << "an edited line is read again";
    EXPECT_EQ (types (0), first) << "the others keep theirs";

    // The tokeniser is local to this test while doc belongs to the fixture and lives longer, so
    // the pointer is taken back before it dangles.
    doc.setTokeniser (nullptr);
}

TEST_F (CodeEditorLayout, SwitchingWrapOnTwiceAtOneWidthLaysOutOnce)
{
    code.replaceAllContent ("aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll mmmm\nshort");
    mcl::TextEditor editor (code);
    auto& d = editor.getTextDocument();
    editor.setSize (200, 100);
    editor.lineWrap = true;
    editor.updateLineWrapWidth();
    ASSERT_GT (d.lines.wrapWidth, 0);
    EXPECT_TRUE (d.lines.layouts[0]->wrapped);

    const auto rows = d.lines.layouts[0]->getNumRows();
    // Emptying the row lengths leaves a trace: a second layout would fill them again, so finding
    // them still empty shows that none took place.
    d.lines.layouts[0]->rowLengths.clearQuick();
    editor.updateLineWrapWidth();
    EXPECT_TRUE (d.lines.layouts[0]->rowLengths.isEmpty()) << "the same width lays nothing out again";

    editor.lineWrap = false;
    editor.updateLineWrapWidth();
    EXPECT_EQ (d.lines.wrapWidth, -1);
    EXPECT_FALSE (d.lines.layouts[0]->wrapped);
    EXPECT_LT (d.lines.layouts[0]->getNumRows(), rows);
}

TEST_F (CodeEditorLayout, SelectionAndViewportListenersHearTheirChanges)
{
    struct Counter : public mcl::TextDocument::Listener
    {
        void selectionChanged() override { ++selections; }
        void visibleLinesChanged (juce::Range<int> r) override { lines.add (r); }

        int selections = 0;
        juce::Array<juce::Range<int>> lines;
    };

    juce::String text;

    for (int i = 0; i < 100; ++i)
        text << i << "\n";

    code.replaceAllContent (text);
    mcl::TextEditor editor (code);
    auto& d = editor.getTextDocument();
    Counter counter;
    // This listener is destroyed while still registered, so the notifications that follow depend
    // on the document dropping dead listeners by itself.
    auto gone = std::make_unique<Counter>();
    d.addSelectionListener (&counter);
    d.addSelectionListener (gone.get());
    gone.reset();

    editor.setSize (300, juce::roundToInt (10.0f * d.getFont().getHeight()));
    ASSERT_FALSE (counter.lines.isEmpty());
    EXPECT_EQ (counter.lines.getLast(), juce::Range<int> (0, 10));

    const auto heard = counter.lines.size();
    editor.scrollVertically (0.0f);
    EXPECT_EQ (counter.lines.size(), heard) << "the same lines are not told again";

    // The view's top is line 5's top: line 4, whose bottom it is, still counts.
    editor.scrollVertically (-5.0f * d.getFont().getHeight());
    EXPECT_EQ (counter.lines.getLast(), juce::Range<int> (4, 15));

    juce::Array<mcl::Selection> one;
    one.add ({ 3, 0 });
    d.replaceSelections (one, false);
    EXPECT_EQ (counter.selections, 1);

    editor.insert ("x");
    EXPECT_EQ (counter.selections, 2) << "the caret after the insert";
    d.removeSelectionListener (&counter);
}

} // namespace
} // namespace taiv::test
