/*
 * Feeds the editor and its document model text that is very large, badly encoded or broken up by
 * mixed line ends, and checks that the model stays equal to the juce::CodeDocument beneath it.
 * Edits go in through TextEditor::insert, through TextDocument::apply or straight into the
 * CodeDocument, and expectLinesInStep compares the two line by line. Row positions are a table of
 * their own: tests that hold a bare TextDocument call updateRowPositions themselves before they
 * navigate.
 */
#include "tests/widgets/code_editor/CodeEditorFixture.h"

#include <cstring>

// Outside text of any size and shape: every step here is linear in the text, so
// a quadratic walk would not finish.

namespace taiv::test
{
namespace
{

using T = mcl::TextDocument::Target;
using D = mcl::TextDocument::Direction;
using P = juce::Point<int>;

// Under the thread sanitizer, whose shadow memory makes ten megabytes of
// laid-out text need about 17 GB, a tenth of it.
#if defined (__SANITIZE_THREAD__)
constexpr size_t largeDocumentBytes = 1024 * 1024;
#else
constexpr size_t largeDocumentBytes = 10 * 1024 * 1024;
#endif

// A CodeDocument line keeps its line end and a TextDocument line has none, hence the trim. The
// ASSERT macros need a void function and leave only this helper, so the calling test runs on after
// a mismatch.
void expectLinesInStep (const mcl::TextDocument& doc, const juce::CodeDocument& code, const juce::String& what)
{
    ASSERT_EQ (doc.lines.size(), code.getNumLines()) << what;

    for (int i = 0; i < code.getNumLines(); ++i)
        ASSERT_EQ (doc.getLine (i), code.getLine (i).trimCharactersAtEnd ("\r\n")) << what << ", line " << i;
}

TEST (CodeEditorRobustness, ATenMegabyteDocument)
{
    juce::MemoryOutputStream text;

    for (int i = 0; text.getDataSize() < largeDocumentBytes; ++i)
        text << "\tvar value" << i << " = Math.max(a, b); // a comment\n";

    juce::CodeDocument code;
    code.replaceAllContent (text.toString());
    mcl::TextEditor editor (code);
    auto& doc = editor.getTextDocument();
    const auto numLines = code.getNumLines();
    // A generated line takes 43 bytes with a one-digit number and 48 with six digits, so a divisor
    // of 64 gives a floor: ten megabytes make more than 163840 lines.
    ASSERT_GT (numLines, (int) (largeDocumentBytes / 64));
    ASSERT_EQ (doc.rowPositions.size(), numLines + 1);
    EXPECT_FLOAT_EQ (doc.getDocumentBounds().getHeight(), (float) numLines * doc.getFont().getHeight());

    P p;
    // The text ends in a line feed, which opens an empty last line, so the end of the document is
    // column 0 there.
    doc.navigate (p, T::document, D::nextCharacter);
    EXPECT_EQ (p, P (numLines - 1, 0));

    for (int i = 0; i < 1000; ++i)
        doc.navigate (p, T::character, D::previousRow);

    EXPECT_EQ (p.x, numLines - 1001);
    EXPECT_EQ (doc.findPositionAt ({ 10.0f, doc.getRowTop (p.x) + 1.0f }).x, p.x);

    doc.selections.add ({ { numLines / 2, 3 }, { numLines / 2 + 5000, 0 } });
    editor.insert ("x");
    EXPECT_EQ (code.getNumLines(), numLines - 5000);
    expectLinesInStep (doc, code, "after the edit");

    code.getUndoManager().undo();
    EXPECT_EQ (code.getNumLines(), numLines);
    EXPECT_EQ (code.getAllContent().length(), text.toString().length());

}

TEST (CodeEditorRobustness, AOneMegabyteLine)
{
    juce::MemoryOutputStream text;

    // Each word and its separator take 6 ASCII bytes, so the loop ends at 1048578, the first
    // multiple of six not below 1048576, and bytes and characters count the same.
    for (int i = 0; text.getDataSize() < 1024 * 1024; ++i)
        text << "word" << (i % 10) << (i % 7 == 0 ? "\t" : " ");

    const auto line = text.toString();
    juce::CodeDocument code;
    code.replaceAllContent ("before\n" + line + "\nafter");
    mcl::TextDocument doc (code);
    doc.updateRowPositions();
    const auto length = line.length();
    ASSERT_EQ (doc.getLine (1).length(), length);

    P p (1, 0);
    doc.navigate (p, T::lineEnd, D::nextCharacter);
    EXPECT_EQ (p, P (1, length));
    doc.navigate (p, T::firstNonWhitespace, D::previousCharacter);
    EXPECT_EQ (p, P (1, 0));
    doc.navigate (p, T::rowEnd, D::nextCharacter);
    EXPECT_EQ (p, P (1, length));

    EXPECT_EQ (doc.getSelectedText ({ { 1, 0 }, { 1, length } }).length(), length);
    // Tabs push the end further right than one cell per character: the first one, after word0,
    // runs from cell 5 to cell 8.
    EXPECT_GT (doc.getCharacterBounds ({ 1, length }, 2).getX(), (float) length * doc.getCharacterBox().getWidth());
    EXPECT_EQ (doc.getRowGlyphs (1, -1, false, {}).getNumGlyphs(), length);

    // Wrapped at 80 columns into some fourteen thousand rows.
    doc.lines.wrapWidth = juce::roundToInt (80.0f * doc.getCharacterBox().getWidth());
    // Lines laid out at the old width have to be marked before updateRowPositions, or their
    // unwrapped rows would stand.
    doc.lines.markAllForLayout();
    doc.updateRowPositions();
    ASSERT_TRUE (doc.lines.layouts[1]->wrapped);
    EXPECT_GT (doc.lines.layouts[1]->getNumRows(), length / 80);

    p = { 1, 0 };
    doc.navigate (p, T::character, D::nextRow);
    EXPECT_EQ (p.x, 1) << "the next row of the same line";
    EXPECT_GT (p.y, 60);
    doc.navigate (p, T::rowEnd, D::nextCharacter);
    EXPECT_LT (p.y, 200);

    mcl::Transaction t;
    // Runs from the end of "before" to the start of "after", so it takes the long line and both
    // line ends around it; the transaction has no content, which makes it a pure deletion.
    t.selection = { { 0, 6 }, { 2, 0 } };
    const auto r = doc.apply (t);
    EXPECT_EQ (code.getAllContent(), "beforeafter");
    doc.apply (r);
    EXPECT_EQ (doc.getLine (1), line) << "the reverse holds the whole line";
}

TEST (CodeEditorRobustness, InvalidUtf8PastedIn)
{
    // A hex escape goes on for as long as hex digits follow, so a blank must stand between one and
    // a word that begins with a to f or a number. strlen measures the entries, so none may hold a
    // zero byte.
    const char* pasted[] = {
        "\x80\x81 lone continuation bytes",
        "cut short \xe2\x82",
        "\xf0\x9f\x98",
        "overlong \xc0\xaf slash",
        "\xff\xfe\xfd",
        "surrogate \xed\xa0\x80 half",
        "valid \xc3\xa9 and \xf0\x9f\x8e\xb5",
        "\xf8\x88\x80\x80\x80 five bytes",
    };

    juce::CodeDocument code;
    code.replaceAllContent ("start\n\tend");
    mcl::TextEditor editor (code);
    auto& doc = editor.getTextDocument();

    for (auto* bytes : pasted)
    {
        // As the clipboard hands them over: the bytes as they are, with their
        // size (what String::fromUTF8 makes of them, without its debug check).
        const auto text = juce::String (juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + std::strlen (bytes)));
        const auto valid = mcl::TextDocument::withValidCharacters (text);
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (valid.toRawUTF8(), (int) valid.getNumBytesAsUTF8()))
            << juce::String::toHexString (valid.toRawUTF8(), (int) valid.getNumBytesAsUTF8());
        EXPECT_EQ (valid.length(), (int) valid.toUTF32().length());

        for (auto* word : { "lone", "short", "slash", "half", "valid", "five" })
            if (std::strstr (bytes, word) != nullptr)
            {
                EXPECT_TRUE (valid.contains (word)) << word << ": nothing after a bad byte is lost";
            }
        doc.selections.clearQuick();
        doc.selections.add ({ 1, 1 });
        doc.selections.add ({ 0, 2 });
        editor.insert (text);
        expectLinesInStep (doc, code, valid);
        doc.updateRowPositions();

        for (int line = 0; line < doc.lines.size(); ++line)
        {
            P p (line, 0);
            doc.navigate (p, T::word, D::nextCharacter);
            doc.navigate (p, T::expression, D::previousCharacter);
            doc.navigate (p, T::token, D::nextCharacter);
            doc.getRowGlyphs (line, -1, true, {});
            doc.getCharacterBounds ({ line, doc.getLine (line).length() }, 2);
        }
    }

    // One undo per paste is enough although each one wrote at two carets.
    for (int i = (int) std::size (pasted); --i >= 0;)
        code.getUndoManager().undo();

    EXPECT_EQ (code.getAllContent(), "start\n\tend");
    EXPECT_EQ (mcl::TextDocument::withValidCharacters ("plain"), "plain");
}

TEST (CodeEditorRobustness, CarriageReturnsAloneAndWithLineFeeds)
{
    const char* pieces[] = { "\r", "\n", "\r\n", "x", "\r\r", "\n\r", "ab\rcd" };

    for (int seed = 1; seed <= 30; ++seed)
    {
        juce::Random rng (seed);
        juce::CodeDocument code;
        code.replaceAllContent ("one\r\ntwo\rthree\nfour\r\n\r\nfive\r");
        mcl::TextDocument doc (code);
        expectLinesInStep (doc, code, "at the start");

        for (int step = 0; step < 25; ++step)
        {
            // Random::nextInt needs a limit above zero, so an emptied document must take the
            // insert branch, where size + 1 is at least 1.
            const auto size = code.getAllContent().length();

            // Edits at raw offsets, between a CR and its LF too.
            if (rng.nextBool() || size == 0)
                code.insertText (rng.nextInt (size + 1), pieces[rng.nextInt ((int) std::size (pieces))]);
            else
            {
                // Removes one to three characters, cut off at the end of the text: from 9 of 10
                // removes just one.
                const auto from = rng.nextInt (size);
                code.deleteSection (from, juce::jmin (size, from + 1 + rng.nextInt (3)));
            }

            expectLinesInStep (doc, code, "seed " + juce::String (seed) + ", step " + juce::String (step));
        }

        doc.updateRowPositions();
        P p;

        // 200 steps reach past both ends: the text starts with 28 characters and 25 edits add at
        // most 5 each, 153 in all, so the walk has to stop at the end and again at (0, 0).
        for (int i = 0; i < 200; ++i)
            doc.navigate (p, T::character, D::nextCharacter);

        for (int i = 0; i < 200; ++i)
            doc.navigate (p, T::character, D::previousCharacter);

        EXPECT_EQ (p, P (0, 0)) << seed;

        mcl::Transaction all;
        all.selection = { { 0, 0 }, { code.getNumLines(), 0 } };
        const auto before = code.getAllContent();
        const auto r = doc.apply (all);
        EXPECT_EQ (code.getAllContent(), "") << seed;
        doc.apply (r);
        EXPECT_EQ (code.getAllContent(), before) << seed << ": every line end comes back as it was";
    }
}

} // namespace
} // namespace taiv::test
