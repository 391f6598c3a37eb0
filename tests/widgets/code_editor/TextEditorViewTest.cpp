/*
 * Drives a whole TextEditor without a window: the tests set its size, call its key and mouse
 * handlers directly and paint it into an image to read pixels back. EditorFixture owns the
 * CodeDocument and the editor, and open gives them a fresh text, size, selection and scroll
 * position. Positions from the TextDocument are in document coordinates, unscaled and unscrolled;
 * viewTransform takes them into the editor, so it has to be read after the layout or scroll that a
 * check is about. Scroll offsets are zero or negative.
 */
#include "widgets/code_editor/FullEditor.h"
#include "widgets/markdown/JavascriptTokeniser.h"

#include <gtest/gtest.h>

namespace taiv::test
{
namespace
{

// No line feed follows the last line, so the text has exactly n lines; a trailing one would add an
// empty line and could change the gutter's digit count.
juce::String numberedLines (int n, const juce::String& prefix = "line ")
{
    juce::StringArray lines;

    for (int i = 0; i < n; ++i)
        lines.add (prefix + juce::String (i));

    return lines.joinIntoString ("\n");
}

/** An editor of a given size over its own text, laid out. */
struct EditorFixture : public ::testing::Test
{
    // The undo history goes too, so an undo in a test can't reach back to the text before. Zoom,
    // line wrap and the extra gutter keep their values, so a test that opens several texts has to
    // set those itself.
    void open (const juce::String& text, int width = 400, int height = 200)
    {
        code.replaceAllContent (text);
        code.clearUndoHistory();
        editor.updateRows();
        editor.setSize (width, height);
        editor.getTextDocument().selections.clearQuick();
        editor.verticalScroll = 0.0f;
        editor.horizontalScroll = 0.0f;
        // The two offsets are written straight into the fields; this call with zero brings the
        // view in line with them.
        editor.scrollVertically (0.0f);
    }

    mcl::TextDocument& doc() { return editor.getTextDocument(); }
    float rowHeight() { return doc().rowPositions[1] - doc().rowPositions[0]; }

    void press (int keyCode, juce::ModifierKeys mods = {}, juce::juce_wchar c = 0) { editor.keyPressed (juce::KeyPress (keyCode, mods, c)); }
    void type (const juce::String& text)
    {
        for (auto c : text)
            press (c == '\n' ? juce::KeyPress::returnKey : (int) c, {}, c);
    }

    // Declared before the editor, which is built on it and must be destroyed first.
    juce::CodeDocument code;
    mcl::TextEditor editor { code };
};

juce::Colour pixel (const juce::Image& image, juce::Point<float> p)
{
    return image.getPixelAt (juce::roundToInt (p.x), juce::roundToInt (p.y));
}

//==============================================================================
TEST_F (EditorFixture, TheGutterHasOneCellPerDigitPlusThreeScaledByTheZoom)
{
    struct Case
    {
        int lines;
        bool extra;
        float zoom;
        float cells;
    };

    const Case cases[] = {
        { 9, false, 1.0f, 4.0f },
        { 10, false, 1.0f, 5.0f },
        { 99, false, 1.0f, 5.0f },
        { 100, false, 1.0f, 6.0f },
        { 10, true, 1.0f, 5.0f },
        { 10, false, 2.0f, 5.0f },
    };

    for (const auto& c : cases)
    {
        open (numberedLines (c.lines));
        editor.setShowExtraGutter (c.extra);
        editor.setZoom (c.zoom);
        const auto box = doc().getCharacterBox();
        // Digits plus three make the cells, so 100 lines take 6. The zoom scales the extra strip
        // as well as the cells, and the character box itself is unscaled.
        const auto expected = (c.cells * box.getWidth() + (c.extra ? box.getHeight() * 0.6f : 0.0f)) * c.zoom;
        EXPECT_FLOAT_EQ (editor.getGutter(), expected) << c.lines << " lines";
        EXPECT_FLOAT_EQ (editor.viewTransform.getTranslationX(), expected) << "the text starts after the gutter";
        EXPECT_FLOAT_EQ (editor.scaleFactor, c.zoom);
        // open leaves these two alone, so they have to go back before the next case.
        editor.setShowExtraGutter (false);
        editor.setZoom (1.0f);
    }
}

TEST_F (EditorFixture, VerticalScrollStaysInsideTheDocument)
{
    open ("short\ntext");

    for (auto dy : { -500.0f, 500.0f, -3.0f })
    {
        editor.scrollVertically (dy);
        EXPECT_EQ (editor.verticalScroll, 0.0f) << "a document shorter than the view stays put, dy " << dy;
    }

    open (numberedLines (100));
    const auto height = doc().getDocumentBounds().getHeight();

    // The offset runs from view height minus document height up to 0: a text of 1600 in a view of
    // 200 can go down to -1400.
    editor.scrollVertically (-100000.0f);
    EXPECT_FLOAT_EQ (editor.verticalScroll, (float) editor.getHeight() - height);
    editor.scrollVertically (100000.0f);
    EXPECT_EQ (editor.verticalScroll, 0.0f) << "up past the top";

    editor.scrollVertically (-rowHeight() * 3.0f);
    EXPECT_DOUBLE_EQ (editor.getVerticalScrollBar().getCurrentRangeStart(), rowHeight() * 3.0f)
        << "the scroll bar shows the document range in view";

    // The synchronous notification makes the bar's listeners run before the call returns; an
    // asynchronous one would still be pending at the check.
    editor.getVerticalScrollBar().setCurrentRangeStart (rowHeight() * 5.0f, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (editor.verticalScroll, -rowHeight() * 5.0f) << "moving the bar scrolls the view";
}

TEST_F (EditorFixture, AnEditFromElsewhereIsLaidOutAndShown)
{
    open ("short");
    // Goes past the editor straight to the CodeDocument; no updateRows follows, so the editor has
    // to react to the change by itself.
    code.replaceAllContent (numberedLines (100));
    EXPECT_EQ (doc().rowPositions.size(), 101) << "the row table follows the new text";
    EXPECT_DOUBLE_EQ (editor.getVerticalScrollBar().getMaximumRangeLimit(), doc().getDocumentBounds().getBottom());

    // Scrolled to the end first, so the offset is out of range once the text shrinks and has to be
    // pulled back.
    editor.scrollVertically (-100000.0f);
    code.replaceAllContent ("short again");
    EXPECT_EQ (editor.verticalScroll, 0.0f) << "the view stays inside the shorter text";
}

TEST_F (EditorFixture, TheFirstVisibleLineIsTheOneWhoseBottomIsTheViewsTop)
{
    struct Listener : public mcl::TextDocument::Listener
    {
        void visibleLinesChanged (juce::Range<int> r) override { heard.add (r); }
        juce::Array<juce::Range<int>> heard;
    } listener;

    open (numberedLines (100));
    doc().addSelectionListener (&listener);

    const auto h = rowHeight();
    const auto rowsShown = (int) std::ceil ((float) editor.getHeight() / h);

    struct Case
    {
        float top;
        int first;
        const char* what;
    };

    const Case cases[] = {
        { 0.0f, 0, "at the top" },
        { 10.0f * h, 9, "the top of line 10" },
        { 10.5f * h, 10, "inside line 10" },
    };

    for (const auto& c : cases)
    {
        // A top is a distance down the document and the offset its negative. The field is written
        // directly; the call with zero then updates the visible range.
        editor.verticalScroll = -c.top;
        editor.scrollVertically (0.0f);
        const auto range = editor.getVisibleLineRange();
        EXPECT_EQ (range.getStart(), c.first) << c.what;
        EXPECT_GE (range.getEnd(), c.first + rowsShown) << c.what;
        EXPECT_LE (range.getEnd(), c.first + rowsShown + 2) << c.what;
        EXPECT_EQ (doc().visibleLines, range) << "stored where listeners compare, " << c.what;
    }

    EXPECT_EQ (listener.heard.size(), 2) << "told of each change, not of the first refresh that kept it";
    // The listener lives on this stack and the document outlives it. The checks above are EXPECT,
    // not ASSERT, so this line is reached even when one fails.
    doc().removeSelectionListener (&listener);
}

TEST_F (EditorFixture, WrapSplitsLongLinesAtTheEditorWidthAndDropsTheHorizontalRange)
{
    const auto longLine = juce::String::repeatedString ("word ", 60); // 300 characters
    open (longLine + "\nshort");

    const auto w = doc().getCharacterBox().getWidth();
    const auto docWidth = doc().getDocumentBounds().getWidth();
    EXPECT_GE (docWidth, 300.0f * w);
    EXPECT_DOUBLE_EQ (editor.getHorizontalScrollBar().getMaximumRangeLimit(), docWidth) << "wrap off: the whole line is in range";
    EXPECT_EQ (doc().getNumRows (0), 1);

    for (auto width : { 400, 800 })
    {
        editor.setSize (width, 200);
        editor.setLineWrap (true);
        // The cast covers the text width alone, so the division by the float w leaves a fraction.
        // With 45.5 columns 300 characters need 6.59 rows, so 7 or 8 pass; the slack leaves room
        // for rows that end short of the width.
        const auto columns = (int) (((float) editor.layoutWidth - editor.getGutter()) / editor.zoom) / w;
        const auto rows = doc().getNumRows (0);
        EXPECT_GE (rows, 300 / columns) << "width " << width;
        EXPECT_LE (rows, 300 / columns + 2) << "width " << width;
        EXPECT_EQ (doc().getNumRows (1), 1);
        EXPECT_LE (doc().getDocumentBounds().getWidth(), (float) editor.layoutWidth) << "nothing to scroll sideways";
        EXPECT_FALSE (editor.getHorizontalScrollBar().isVisible());

        // The same width again lays nothing out.
        doc().lines.layouts[0]->height = 1234.0f;
        editor.updateLineWrapWidth();
        EXPECT_EQ (doc().lines.layouts[0]->height, 1234.0f) << "width " << width;
        // Clears the marker: the line is laid out afresh before it is measured again.
        doc().lines.markAllForLayout();
        editor.updateRows();

        editor.setLineWrap (false);
        EXPECT_EQ (doc().getNumRows (0), 1) << "unwrapped again";
        EXPECT_DOUBLE_EQ (editor.getHorizontalScrollBar().getMaximumRangeLimit(), docWidth);
    }
}

TEST_F (EditorFixture, TheCaretIsScrolledIntoViewBothWays)
{
    const auto longLine = juce::String::repeatedString ("x", 200);
    open (numberedLines (50) + "\n" + longLine);

    doc().selections.add (mcl::Selection (50, 200));
    editor.scrollToCaret();
    const auto box = doc().getCharacterBounds ({ 50, 200 }, 2).transformedBy (editor.viewTransform);
    EXPECT_LT (editor.horizontalScroll, 0.0f);
    EXPECT_LE (box.getRight(), (float) editor.getWidth()) << "the line's end is in view";
    EXPECT_GE (box.getY(), 0.0f);
    EXPECT_LE (box.getBottom(), (float) editor.getHeight());

    doc().selections.clearQuick();
    editor.scrollToCaret();
    EXPECT_EQ (editor.horizontalScroll, 0.0f) << "without selections the caret is (0, 0)";
    EXPECT_EQ (editor.verticalScroll, 0.0f);
}

TEST_F (EditorFixture, ACaretInsideFoldedRangesUnfoldsEveryRangeAroundIt)
{
    open (numberedLines (40));
    auto& folding = doc().folding;
    auto* outer = new mcl::FoldableLineRange (code, 2, 30);
    auto* inner = new mcl::FoldableLineRange (code, 5, 10);
    auto* apart = new mcl::FoldableLineRange (code, 32, 36);
    folding.allRanges.add (outer);
    folding.allRanges.add (inner);
    folding.allRanges.add (apart);

    for (auto* r : folding.allRanges)
        r->folded = true;

    // nullptr names no single changed range, as all three were set at once.
    folding.rebuildHiddenLines (nullptr);
    editor.updateRows();
    // Without this the checks below would pass on a line that was never hidden.
    ASSERT_TRUE (folding.isHidden (7));

    doc().selections.add (mcl::Selection (7, 2));
    editor.scrollToCaret();

    EXPECT_FALSE (outer->folded);
    EXPECT_FALSE (inner->folded);
    EXPECT_TRUE (apart->folded) << "a range that does not hold the caret stays folded";
    EXPECT_FALSE (folding.isHidden (7));
    EXPECT_GT (doc().rowPositions[8], doc().rowPositions[7]) << "the row table shows the line again";
}

//==============================================================================
TEST_F (EditorFixture, PaintsTheGutterSelectionAndCaretWhereTheyAre)
{
    open (numberedLines (30, "let value = "));
    const auto bg = editor.findColour (mcl::TextEditor::backgroundColourId);
    const auto gutter = editor.findColour (mcl::TextEditor::gutterColourId);
    const auto caret = editor.findColour (mcl::TextEditor::caretColourId);

    // The head comes first and the tail second: anchored at column 4 with the caret at 9.
    doc().selections.add (mcl::Selection ({ 2, 9 }, { 2, 4 }));
    doc().selections.add (mcl::Selection (6, 3));
    editor.refreshViewLayout();

    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
    }

    const auto& t = editor.viewTransform;
    EXPECT_EQ (pixel (image, { 1.0f, 150.0f }), gutter) << "the gutter runs down the left";

    // Between two glyph rows, inside the selected columns: only the highlight is there.
    const auto selected = doc().getCharacterBounds ({ 2, 6 }, 2).transformedBy (t);
    const auto p = juce::Point<float> (selected.getCentreX(), selected.getY() + 1.0f);
    EXPECT_NE (pixel (image, p), bg) << "the selection is highlighted";

    const auto unselected = doc().getCharacterBounds ({ 4, 15 }, 2).transformedBy (t);
    EXPECT_EQ (pixel (image, { unselected.getRight() + 30.0f, unselected.getY() + 1.0f }), bg) << "right of every text";

    const auto caretBox = doc().getCharacterBounds ({ 6, 3 }, 2).transformedBy (t);
    EXPECT_EQ (pixel (image, { caretBox.getX(), caretBox.getCentreY() }), caret) << "the caret";

    // Blinking: once dark, the caret's pixels are the current line's again.
    taiv::PooledUIUpdater updater;
    editor.setUIUpdater (&updater);

    // The ticks are fired by hand, so the blink needs no waiting and no message loop.
    for (int i = 0; i < mcl::TextEditor::ticksPerBlink; ++i)
        updater.timerCallback();

    EXPECT_FALSE (editor.isCaretShown());
    editor.keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
    EXPECT_TRUE (editor.isCaretShown()) << "a key lights the caret again";
    // The updater is local and dies before the fixture's editor, so it has to be detached.
    editor.setUIUpdater (nullptr);
}

TEST_F (EditorFixture, PaintsTokensInTheirSchemeColoursAndWritesAPicture)
{
    JavascriptTokeniser tokeniser;
    editor.setTokeniser (&tokeniser);
    open ("// the setup\nconst var knob = Content.addKnob(\"Knob\", 10, 20);\n\nfunction onNoteOn()\n{\n    Console.print(Message.getNoteNumber());\n}\n"
          + juce::String::repeatedString ("inline function f() { return 1.5; }\n", 8),
          500, 260);
    doc().folding.allRanges.add (new mcl::FoldableLineRange (code, 4, 6));
    doc().selections.add (mcl::Selection ({ 1, 20 }, { 1, 10 }));
    editor.refreshViewLayout();

    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
    }

    // Every pixel of the comment's glyphs is in the comment colour or blended towards it.
    const auto scheme = tokeniser.getDefaultColourScheme();
    const auto comment = scheme.types[JavascriptTokeniser::tokenType_comment].colour;
    const auto row = doc().getCharacterBounds ({ 0, 3 }, 2).transformedBy (editor.viewTransform);
    // Edges of the glyphs are blended with the background, so only pixels within 0.05 in red and
    // green count; a few in a strip 60 pixels wide are enough.
    int near = 0;

    for (int x = (int) row.getX(); x < (int) row.getX() + 60; ++x)
        for (int y = (int) row.getY(); y < (int) row.getBottom(); ++y)
            if (std::abs (image.getPixelAt (x, y).getFloatRed() - comment.getFloatRed()) < 0.05f
                && std::abs (image.getPixelAt (x, y).getFloatGreen() - comment.getFloatGreen()) < 0.05f)
                ++near;

    EXPECT_GT (near, 5) << "the comment is drawn in its colour";

    const auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                          .getSiblingFile ("test-output").getChildFile ("code-editor.png");
    file.getParentDirectory().createDirectory();
    // FileOutputStream appends to a file that exists, so the picture of an earlier run has to go
    // first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    editor.setTokeniser (nullptr);
}

TEST_F (EditorFixture, ALineTooLongToKeepAsAnImageIsStillDrawn)
{
    for (auto wrap : { false, true })
    {
        open ("short\n" + juce::String::repeatedString ("#", 200000));
        editor.setLineWrap (wrap);

        juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
        {
            juce::Graphics g (image);
            editor.paintEntireComponent (g, true);
        }

        const auto bg = editor.findColour (mcl::TextEditor::backgroundColourId);
        const auto row = doc().getCharacterBounds ({ 1, 0 }, 2).transformedBy (editor.viewTransform);
        // The first 100 pixels of the long line's first row are enough to tell ink from an empty
        // row.
        int inked = 0;

        for (int x = (int) row.getX(); x < (int) row.getX() + 100; ++x)
            for (int y = (int) row.getY(); y < (int) row.getBottom(); ++y)
                inked += image.getPixelAt (x, y) != bg ? 1 : 0;

        EXPECT_GT (inked, 20) << (wrap ? "wrapped" : "unwrapped");
    }
}

//==============================================================================
TEST_F (EditorFixture, ScriptedKeysTypeSelectDeleteUndoAndRedo)
{
    open ("");
    juce::String clipboard;
    // A string stands in for the system clipboard, so the test neither reads nor overwrites what
    // the user has there.
    editor.copyToClipboard = [&] (const juce::String& t) { clipboard = t; };
    editor.readClipboard = [&] { return clipboard; };

    const auto shift = juce::ModifierKeys::shiftModifier;
    const auto ctrl = juce::ModifierKeys::commandModifier;

    struct Step
    {
        std::function<void()> keys;
        const char* text;
        const char* what;
    };

    // Each step goes on from the text, caret and undo history the one before it left, so their
    // order is fixed. In the word moves, for instance, the caret goes from 11 to 6 and then, with
    // shift, to 0; hello and its blank are selected, and typing "big " replaces them.
    const Step steps[] = {
        { [&] { type ("hello world"); }, "hello world", "typing" },
        { [&] { press (juce::KeyPress::leftKey, ctrl); press (juce::KeyPress::leftKey, ctrl | shift); }, "hello world", "word moves" },
        { [&] { type ("big "); }, "big world", "typing over a word selection" },
        { [&] { press (juce::KeyPress::homeKey); press (juce::KeyPress::endKey, shift); press ('c', ctrl, 'c'); press (juce::KeyPress::endKey); type ("\n"); press ('v', ctrl, 'v'); }, "big world\nbig world", "copy and paste" },
        { [&] { press (juce::KeyPress::backspaceKey); press (juce::KeyPress::backspaceKey); }, "big world\nbig wor", "backspace" },
        { [&] { press (juce::KeyPress::upKey); press (juce::KeyPress::homeKey); press (juce::KeyPress::deleteKey); }, "ig world\nbig wor", "up, home and delete" },
        { [&] { press ('z', ctrl, 'z'); }, "big world\nbig wor", "undo" },
        { [&] { press ('z', ctrl | shift, 'z'); }, "ig world\nbig wor", "redo with shift" },
        { [&] { press ('z', ctrl, 'z'); press ('y', ctrl, 'y'); }, "ig world\nbig wor", "redo with y" },
        { [&] { press ('a', ctrl, 'a'); press (juce::KeyPress::tabKey); }, "\tig world\n\tbig wor", "tab indents the selected lines" },
        { [&] { press (juce::KeyPress::tabKey, shift); }, "ig world\nbig wor", "shift tab unindents them" },
        { [&] { press (juce::KeyPress::downKey); press (juce::KeyPress::homeKey, shift); press ('x', ctrl, 'x'); }, "ig world\n", "cut" },
        { [&] { press ('v', ctrl, 'v'); press ('v', ctrl, 'v'); }, "ig world\nbig worbig wor", "paste twice" },
        { [&] { press (juce::KeyPress::homeKey, ctrl); press (juce::KeyPress::endKey, ctrl | shift); press (juce::KeyPress::deleteKey); }, "", "select to the end and delete" },
    };

    for (const auto& s : steps)
    {
        s.keys();
        EXPECT_EQ (code.getAllContent(), juce::String (s.text)) << s.what;
    }

    // The result tells whether the key was used; false lets a parent component have it.
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('q', {}, 'q')));
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('q', ctrl, 'q'))) << "unknown shortcuts are left to others";
}

TEST_F (EditorFixture, PageKeysMoveByTheRowsInView)
{
    open (numberedLines (200));
    doc().selections.add (mcl::Selection (0, 0));
    press (juce::KeyPress::pageDownKey);
    // The page step depends on the font, so it is measured here and the later moves are checked
    // against it: 2 * rows, back to rows with the tail left at 2 * rows, then 0.
    const auto rows = doc().selections.getLast().head.x;
    EXPECT_GT (rows, 3);
    EXPECT_LT (rows, 200 / 10);
    press (juce::KeyPress::pageDownKey);
    EXPECT_EQ (doc().selections.getLast().head.x, 2 * rows);
    EXPECT_LT (editor.verticalScroll, 0.0f) << "the caret is kept in view";
    press (juce::KeyPress::pageUpKey, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (doc().selections.getLast(), mcl::Selection ({ rows, 0 }, { 2 * rows, 0 })) << "shift extends";
    press (juce::KeyPress::pageUpKey);
    EXPECT_EQ (doc().selections.getLast().head.x, 0);
}

TEST_F (EditorFixture, TheMouseClicksDragsSelectsWordsAndScrolls)
{
    open (numberedLines (100, "some words "));
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // Copied once for all clicks, so the positions are right only while the view does not scroll;
    // the wheel therefore comes last.
    const auto t = editor.viewTransform;
    // Two pixels left of the cell's centre, so a hit that goes to the nearest column edge gives p
    // and not the column after it.
    const auto at = [&] (juce::Point<int> p) { return doc().getCharacterBounds (p, 2).transformedBy (t).getCentre().translated (-2.0f, 0.0f); };

    const auto event = [&] (juce::Point<float> p, juce::Point<float> down, int clicks, juce::ModifierKeys mods)
    {
        return juce::MouseEvent (source, p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &editor, &editor, juce::Time::getCurrentTime(),
                                 down, juce::Time::getCurrentTime(), clicks, false);
    };

    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    editor.mouseDown (event (at ({ 3, 2 }), at ({ 3, 2 }), 1, left));
    ASSERT_EQ (doc().selections.size(), 1);
    EXPECT_EQ (doc().selections[0], mcl::Selection (3, 2)) << "a click places the caret";

    // Relies on the press above: the tail stays where the button went down and the head follows
    // the mouse.
    editor.mouseDrag (event (at ({ 5, 4 }), at ({ 3, 2 }), 1, left));
    EXPECT_EQ (doc().selections[0], mcl::Selection ({ 5, 4 }, { 3, 2 })) << "a drag selects";

    // Column 7 lies within "words", which covers columns 5 to 9 of the line.
    editor.mouseDoubleClick (event (at ({ 4, 7 }), at ({ 4, 7 }), 2, left));
    EXPECT_EQ (doc().getSelectedText (doc().selections[0]), "words") << "a double click selects the word";

    // A click in the gutter beside a range's first line folds it, and a second unfolds it.
    auto* range = new mcl::FoldableLineRange (code, 2, 6);
    doc().folding.allRanges.add (range);
    const auto gutterAt = [&] (int line) { return juce::Point<float> (2.0f, at ({ line, 0 }).y); };
    editor.mouseDown (event (gutterAt (2), gutterAt (2), 1, left));
    EXPECT_TRUE (range->folded);
    EXPECT_TRUE (doc().folding.isHidden (4));
    editor.mouseDown (event (gutterAt (2), gutterAt (2), 1, left));
    EXPECT_FALSE (range->folded);
    EXPECT_FALSE (doc().folding.isHidden (4));

    // A negative vertical delta moves the view down the text, which makes the offset negative.
    juce::MouseWheelDetails wheel { 0.0f, -0.25f, false, false, false };
    editor.mouseWheelMove (event ({ 100.0f, 50.0f }, { 100.0f, 50.0f }, 0, {}), wheel);
    EXPECT_LT (editor.verticalScroll, 0.0f) << "the wheel scrolls down";
}

} // namespace
} // namespace taiv::test
