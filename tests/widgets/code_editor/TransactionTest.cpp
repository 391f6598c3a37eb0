#include "tests/widgets/code_editor/CodeEditorFixture.h"

#include <functional>
#include <vector>

namespace taiv::test
{
namespace
{

using CodeEditorTransaction = CodeDocumentFixture;
using P = juce::Point<int>;

const juce::String backspace = juce::String::charToString (127);
const juce::String forwardDelete = juce::String::charToString (63272);

/** A text with its line breaks written out, for messages. */
std::string shown (const juce::String& text)
{
    return text.replace ("\r", "\\r").replace ("\n", "\\n").toStdString();
}

mcl::Transaction makeTransaction (mcl::Selection s, const juce::String& content)
{
    mcl::Transaction t;
    t.selection = s;
    t.content = content;
    return t;
}

TEST (CodeEditorSelection, ExtentsAndMovesKeepTheShape)
{
    const std::tuple<const char*, P> extents[] = {
        { "", { 0, 0 } }, { "abc", { 0, 3 } }, { "x\nyz", { 1, 2 } }, { "a\n\n", { 2, 0 } }, { "\n\nabc", { 2, 3 } },
        // Every line break the code document knows: a lone CR, and CR LF as one.
        { "a\rb", { 1, 1 } }, { "x\r", { 1, 0 } }, { "a\r\nbc", { 1, 2 } }, { "\r\r\n\n\r", { 4, 0 } }, { "\n\r", { 2, 0 } },
    };

    for (const auto& [text, tail] : extents)
    {
        const auto e = mcl::Selection::extentOf (juce::CharPointer_UTF8 (text));
        EXPECT_EQ (e.head, P (0, 0)) << text;
        EXPECT_EQ (e.tail, tail) << text;
        EXPECT_EQ (e.tag, 0) << text;
    }

    const std::tuple<mcl::Selection, P, mcl::Selection> moves[] = {
        { { { 0, 0 }, { 1, 2 } }, { 3, 5 }, { { 3, 5 }, { 4, 2 } } },
        { { { 0, 0 }, { 0, 3 } }, { 3, 5 }, { { 3, 5 }, { 3, 8 } } },
        { { { 4, 2 }, { 2, 7 } }, { 0, 1 }, { { 2, 2 }, { 0, 1 } } },
        { { 1, 1 }, { 5, 0 }, { 5, 0 } },
    };

    for (const auto& [from, to, expected] : moves)
    {
        const auto moved = from.movedTo (to);
        EXPECT_EQ (moved.head, expected.head);
        EXPECT_EQ (moved.tail, expected.tail);
    }
}

TEST_F (CodeEditorTransaction, ApplyReplacesTheSelectionAndReturnsTheReverse)
{
    const struct
    {
        const char* name;
        const char* text;
        mcl::Selection selection;
        juce::String content;
        const char* result;
        mcl::Selection reverseSelection;
        const char* removed;
    } cases[] = {
        { "backspace before a caret", "abc", { 0, 2 }, backspace, "ac", { 0, 1 }, "b" },
        { "backspace at the start", "abc", { 0, 0 }, backspace, "abc", { 0, 0 }, "" },
        { "backspace joins lines", "ab\ncd", { 1, 0 }, backspace, "abcd", { 0, 2 }, "\n" },
        { "delete after a caret", "abc", { 0, 1 }, forwardDelete, "ac", { 0, 1 }, "b" },
        { "delete at the end of the last line", "ab\ncd", { 1, 2 }, forwardDelete, "ab\ncd", { 1, 2 }, "" },
        { "backspace on a selection deletes only it", "abc\ndef", { { 0, 1 }, { 1, 1 } }, backspace, "aef", { 0, 1 }, "bc\nd" },
        { "delete on a backward selection", "abcdef", { { 0, 4 }, { 0, 1 } }, forwardDelete, "aef", { 0, 1 }, "bcd" },
        { "a text with a line feed", "0\n1\n2\nabcdefg\n", { 3, 5 }, "x\nyz", "0\n1\n2\nabcdex\nyzfg\n", { { 3, 5 }, { 4, 2 } }, "" },
        { "replacing over lines", "abc\ndef\nghi", { { 2, 1 }, { 0, 2 } }, "XY", "abXYhi", { { 0, 2 }, { 0, 4 } }, "c\ndef\ng" },
        { "a CRLF line end comes back whole", "ab\r\ncd", { { 0, 2 }, { 1, 0 } }, "", "abcd", { 0, 2 }, "\r\n" },
        { "a column past the line's end is clamped", "ab\ncd", { { 0, 9 }, { 1, 1 } }, "-", "ab-d", { { 0, 2 }, { 0, 3 } }, "\nc" },
        { "a line past the end is the document's end", "ab", { { 0, 1 }, { 7, 0 } }, "", "a", { 0, 1 }, "b" },
        // A typed or pasted lone CR enters as a line feed: the code document would
        // join one typed before a line feed into a single CR LF break.
        { "a lone CR typed over a selection", "a", { { 0, 0 }, { 0, 1 } }, "\rb", "\nb", { { 0, 0 }, { 1, 1 } }, "a" },
        { "a lone CR typed before a line feed", "ab\ncd", { 0, 2 }, "x\r", "abx\n\ncd", { { 0, 2 }, { 1, 0 } }, "" },
        { "old-style line ends pasted", "ab", { 0, 1 }, "1\r2\r\n3\r", "a1\n2\r\n3\nb", { { 0, 1 }, { 3, 0 } }, "" },
        { "a lone CR of the document is removed as it is", "a\rb\rc", { { 0, 1 }, { 2, 0 } }, "", "ac", { 0, 1 }, "\rb\r" },
        // The document's own characters 127 and 63272 come back as text, no key.
        { "removed text ending in 127", "ab\x7f", { { 0, 1 }, { 0, 3 } }, "", "a", { 0, 1 }, "b\x7f" },
        { "removed text ending in 63272", "x\xef\x9c\xa8y", { { 0, 0 }, { 0, 2 } }, "", "y", { 0, 0 }, "x\xef\x9c\xa8" },
    };

    const auto text = [] (const char* t) { return juce::String (juce::CharPointer_UTF8 (t)); };

    for (const auto& c : cases)
    {
        setText (text (c.text));
        doc.rememberedColumn = 4;
        const auto r = doc.apply (makeTransaction (c.selection, c.content));
        EXPECT_EQ (code.getAllContent(), text (c.result)) << c.name;
        EXPECT_EQ (r.selection, c.reverseSelection) << c.name << ": " << str (r.selection.head) << str (r.selection.tail);
        EXPECT_EQ (r.content, text (c.removed)) << c.name;
        EXPECT_EQ (r.direction, mcl::Transaction::reverse) << c.name;
        EXPECT_GT (r.affectedArea.getWidth(), 1e30f) << c.name;
        EXPECT_FALSE (doc.applyingTransaction) << c.name;

        const auto back = doc.apply (r);
        EXPECT_EQ (code.getAllContent(), text (c.text)) << c.name << ": the reverse restores it";
        EXPECT_EQ (back.direction, mcl::Transaction::forward) << c.name;

        doc.apply (back);
        EXPECT_EQ (code.getAllContent(), text (c.result)) << c.name << ": the reverse's reverse does it again";
    }
}

// A loaded text may hold lone CRs, and an edit can leave one before a line feed
// that the code document holds as a break of its own (a line of just "\n"). The
// code document's insert joins a CR put back there with the line feed into one
// CR LF break, so its undo, and the edits of the history before, went astray.
// Another panel that sets the whole text (the markdown preview, the JSON editor, a
// script processor) makes the code document split it all anew, and its undo does
// so again: an undo of an edit that addressed the place between such a CR and line
// feed then took both.
TEST (CodeEditorEdits, TheCodeDocumentsUndoRestoresTextsWithLoneCRsExactly)
{
    struct Step
    {
        mcl::Selection selection;
        const char* typed;
        const char* result;
    };

    const struct
    {
        const char* name;
        const char* text;
        std::vector<Step> steps;
        const char* otherPanelsText = nullptr; // set after the steps
    } cases[] = {
        { "Enter over a text ending in a lone CR", "a\rb", { { { { 0, 0 }, { 1, 0 } }, "\n", "\nb" } } },
        { "a letter over a lone CR and what follows", "x\ra\rb", { { { { 0, 1 }, { 2, 0 } }, "Q", "xQb" } } },
        { "a lone CR left before a line feed of its own, then replaced", "a\rX\nb",
          { { { { 1, 0 }, { 1, 1 } }, "", "a\r\nb" }, { { { 0, 0 }, { 1, 0 } }, "y", "y\nb" } } },
        { "two breaks of their own, selected whole", "p\rX\nq",
          { { { { 1, 0 }, { 1, 1 } }, "", "p\r\nq" }, { { { 0, 0 }, { 2, 1 } }, "Z", "Z" } } },
        { "typed before a lone CR's line feed of its own", "a\rX\nb",
          { { { { 1, 0 }, { 1, 1 } }, "", "a\r\nb" }, { { 1, 0 }, "c", "a\rc\nb" } } },
        { "Enter after a lone CR, the same text set again", "a\rb", { { { 1, 0 }, "\n", "a\r\nb" } }, "a\r\nb" },
        { "Enter after a lone CR, another text", "a\rb", { { { 1, 0 }, "\n", "a\r\nb" } }, "a\r\nb!" },
        { "a paste starting with a line feed over text after a lone CR, then another panel's text", "a\rbc",
          { { { { 1, 0 }, { 1, 1 } }, "\nz", "a\r\nzc" } }, "a\r\nzc" },
        { "a letter removed between a lone CR and a line feed, then another panel's text", "a\rX\nb",
          { { { { 1, 0 }, { 1, 1 } }, "", "a\r\nb" } }, "a\r\nb" },
        { "typed between a lone CR and its line feed, then another panel's text", "a\rX\nb",
          { { { { 1, 0 }, { 1, 1 } }, "", "a\r\nb" }, { { 1, 0 }, "c", "a\rc\nb" }, { { 1, 0 }, "\n", "a\r\nc\nb" } },
          "a\r\nc\nb" },
        { "a lone CR removed before its line feed, then another panel's text", "a\rX\nb",
          { { { { 1, 0 }, { 1, 1 } }, "", "a\r\nb" }, { { { 0, 1 }, { 1, 0 } }, "", "a\nb" } }, "a\nb" },
    };

    for (const auto& c : cases)
    {
        juce::CodeDocument code;
        code.replaceAllContent (c.text);
        code.clearUndoHistory();
        mcl::TextEditor editor (code);
        auto& doc = editor.getTextDocument();

        juce::StringArray states { c.text };
        juce::Array<int> lineCounts { code.getNumLines() };

        for (const auto& step : c.steps)
        {
            code.newTransaction();
            doc.selections = { step.selection };
            editor.insert (step.typed);
            ASSERT_EQ (code.getAllContent(), step.result) << c.name;
            states.add (step.result);
            lineCounts.add (code.getNumLines());
        }

        // The texts come back exactly; their CR LF pairs are then split as the code
        // document splits the other panel's text and its undo.
        const auto linesKept = c.otherPanelsText == nullptr;

        if (! linesKept)
        {
            code.newTransaction();
            code.replaceAllContent (c.otherPanelsText);
            states.add (c.otherPanelsText);
        }

        for (int i = states.size() - 1; --i >= 0;)
        {
            ASSERT_TRUE (code.getUndoManager().undo()) << c.name;
            EXPECT_EQ (shown (code.getAllContent()), shown (states[i])) << c.name << ": undo to state " << i;

            if (linesKept)
                EXPECT_EQ (code.getNumLines(), lineCounts[i]) << c.name << ": the lines of state " << i;
        }

        for (int i = 1; i < states.size(); ++i)
        {
            ASSERT_TRUE (code.getUndoManager().redo()) << c.name;
            EXPECT_EQ (shown (code.getAllContent()), shown (states[i])) << c.name << ": redo to state " << i;

            if (linesKept)
                EXPECT_EQ (code.getNumLines(), lineCounts[i]) << c.name << ": the lines of state " << i;
        }

        ASSERT_EQ (doc.lines.size(), code.getNumLines()) << c.name;

        for (int i = 0; i < code.getNumLines(); ++i)
            EXPECT_EQ (doc.getLine (i), code.getLine (i).trimCharactersAtEnd ("\r\n")) << c.name << ", line " << i;
    }
}

// "a\rX\nb" without its X holds the CR and the line feed as two breaks. The
// reverse of removing that CR puts it back before the line feed: it must stay a
// break of its own, or the reverse's reverse, which selects up to the next line,
// removes the line feed with it.
TEST_F (CodeEditorTransaction, AReverseKeepsALoneCRApartFromTheLineFeedAfterIt)
{
    setText ("a\rX\nb");
    code.newTransaction();
    doc.apply (makeTransaction ({ { 1, 0 }, { 1, 1 } }, ""));
    ASSERT_EQ (code.getAllContent(), "a\r\nb");
    ASSERT_EQ (code.getNumLines(), 3);

    code.newTransaction();
    const auto r = doc.apply (makeTransaction ({ { 0, 1 }, { 1, 0 } }, ""));
    EXPECT_EQ (code.getAllContent(), "a\nb");
    EXPECT_EQ (r.content, "\r");

    code.newTransaction();
    const auto back = doc.apply (r);
    EXPECT_EQ (code.getAllContent(), "a\r\nb");
    EXPECT_EQ (code.getNumLines(), 3) << "the CR is a break of its own again";
    EXPECT_EQ (back.selection, mcl::Selection ({ 0, 1 }, { 1, 0 }));

    code.newTransaction();
    doc.apply (back);
    EXPECT_EQ (shown (code.getAllContent()), "a\\nb") << "the reverse's reverse removes the CR alone";

    // The code document's own undo goes back through all of it.
    const std::pair<const char*, int> states[] = { { "a\r\nb", 3 }, { "a\nb", 2 }, { "a\r\nb", 3 }, { "a\rX\nb", 3 } };

    for (const auto& [text, numLines] : states)
    {
        ASSERT_TRUE (code.getUndoManager().undo());
        EXPECT_EQ (shown (code.getAllContent()), shown (text));
        EXPECT_EQ (code.getNumLines(), numLines) << shown (text);
    }
}

// Every edit of every short text made of a letter, CRs and line feeds, also where a
// CR and a line feed are two breaks, typed or as a reverse puts text back: the text
// is replaced exactly, its undo gives the text and the lines before it and its redo
// the text after it, also after another panel set the same text again; and a place
// kept in the text goes where inserting at the range's end and then removing the
// range puts it, and where the undo and the redo of those two steps put it, also
// where the new text meets a lone CR before the range or a line feed after it.
TEST (CodeEditorEdits, EveryEditOfAShortTextUndoesExactlyAndKeepsPlaces)
{
    juce::StringArray texts { "" };

    for (int i = 0; i < texts.size() && texts[i].length() < 4; ++i)
        for (auto c : { "a", "\r", "\n" })
            texts.add (texts[i] + c);

    const char* const contents[] = { "", "a", "\n", "\r", "\r\n", "\n\r", "a\r" };

    juce::CodeDocument code;
    mcl::TextDocument doc (code);
    std::vector<std::unique_ptr<juce::CodeDocument::Position>> kept;

    doc.addOwnersKeptPositions = [&kept] (juce::Array<juce::CodeDocument::Position*>& list)
    {
        for (auto& k : kept)
            list.add (k.get());
    };

    // The text with a CR and a line feed kept apart where the mask says: loaded
    // with a letter between them that is then removed.
    auto load = [&] (const juce::String& text, int mask)
    {
        juce::String loaded;

        for (int i = 0, pair = 0; i < text.length(); ++i)
        {
            if (i > 0 && text[i - 1] == '\r' && text[i] == '\n' && (mask & (1 << pair++)) != 0)
                loaded << "X";

            loaded << juce::String::charToString (text[i]);
        }

        code.replaceAllContent (loaded);

        for (int i = loaded.length(); --i >= 0;)
        {
            if (loaded[i] == 'X')
            {
                const juce::CodeDocument::Position x (code, i);
                doc.apply (makeTransaction ({ { x.getLineNumber(), x.getIndexInLine() }, { x.getLineNumber(), x.getIndexInLine() + 1 } }, ""));
            }
        }

        code.clearUndoHistory();
    };

    auto* undo = &code.getUndoManager();

    for (const auto& text : texts)
    {
        const auto numPairs = text.length() - text.replace ("\r\n", "\r").length();

        for (int mask = 0; mask < (1 << numPairs); ++mask)
        {
            load (text, mask);
            ASSERT_EQ (code.getAllContent(), text);

            juce::Array<P> points;

            for (int line = 0; line < juce::jmax (1, code.getNumLines()); ++line)
                for (int column = 0; column <= doc.getLine (line).length(); ++column)
                    points.add ({ line, column });

            for (int a = 0; a < points.size(); ++a)
            for (int b = a; b < points.size(); ++b)
            for (auto content : contents)
            for (auto direction : { mcl::Transaction::forward, mcl::Transaction::reverse })
            {
                load (text, mask);
                const auto s = juce::CodeDocument::Position (code, points[a].x, points[a].y).getPosition();
                const auto e = juce::CodeDocument::Position (code, points[b].x, points[b].y).getPosition();
                const auto inserted = direction == mcl::Transaction::forward ? mcl::TextDocument::withLineFeedsForLoneReturns (content)
                                                                           : juce::String (content);
                const auto what = shown (text) + " (breaks apart: " + std::to_string (mask) + "), [" + std::to_string (s) + ", "
                                  + std::to_string (e) + ") by \"" + shown (content) + "\"" + (direction == 0 ? " typed" : " put back");

                const auto numLines = code.getNumLines();
                std::vector<int> keptAt;

                for (auto point : points)
                {
                    kept.push_back (std::make_unique<juce::CodeDocument::Position> (code, point.x, point.y));
                    kept.back()->setPositionMaintained (true);
                    keptAt.push_back (kept.back()->getPosition());
                }

                code.newTransaction();
                auto t = makeTransaction ({ points[a], points[b] }, content);
                t.direction = direction;
                doc.apply (t);
                const auto result = text.substring (0, s) + inserted + text.substring (e);
                ASSERT_EQ (shown (code.getAllContent()), shown (result)) << what;
                const auto edited = undo->getNumActionsInCurrentTransaction() > 0;

                // The plain steps: the content inserted at e, then [s, e) removed; their
                // undo inserts the removed text at s, then removes the content.
                const auto n = inserted.length();
                auto afterSteps = [&] (int p) { return p < e ? juce::jmin (p, s) : p - (e - s) + n; };
                auto afterUndo = [&] (int p) { return p < s ? p : p == s ? e : juce::jmax (e, p + (e - s) - n); };

                auto expectPlaces = [&] (std::function<int (int)> place, const char* when)
                {
                    for (size_t i = 0; i < kept.size(); ++i)
                    {
                        keptAt[i] = place (keptAt[i]);
                        EXPECT_EQ (kept[i]->getPosition(), keptAt[i]) << what << ": the place kept at " << str (points[(int) i]) << " " << when;
                    }
                };

                expectPlaces (afterSteps, "after the edit");

                if (edited)
                {
                    ASSERT_TRUE (undo->undo()) << what;
                    ASSERT_EQ (shown (code.getAllContent()), shown (text)) << what << ": undone";
                    EXPECT_EQ (code.getNumLines(), numLines) << what << ": undone";
                    expectPlaces (afterUndo, "after the undo");

                    ASSERT_TRUE (undo->redo()) << what;
                    ASSERT_EQ (shown (code.getAllContent()), shown (result)) << what << ": redone";
                    expectPlaces (afterSteps, "after the redo");
                }

                kept.clear();
                code.newTransaction();
                code.replaceAllContent (result);
                const auto replaced = undo->getNumActionsInCurrentTransaction() > 0;

                if (replaced)
                    ASSERT_TRUE (undo->undo()) << what;

                if (edited)
                {
                    ASSERT_TRUE (undo->undo()) << what;
                    ASSERT_EQ (shown (code.getAllContent()), shown (text)) << what << ": undone";
                    ASSERT_TRUE (undo->redo()) << what;
                    ASSERT_EQ (shown (code.getAllContent()), shown (result)) << what << ": redone";
                }

                ASSERT_EQ (doc.lines.size(), code.getNumLines()) << what;
            }
        }
    }
}

TEST_F (CodeEditorTransaction, OtherSelectionsStayWithTheTextAroundThem)
{
    setText ("one two\nthree four\nfive");

    // Carets before, on the line of, and after an edit that joins lines 0 and 1.
    const P carets[] = { { 0, 1 }, { 1, 6 }, { 1, 10 }, { 2, 2 } };

    for (auto c : carets)
        doc.selections.add ({ c.x, c.y });

    auto around = [this] (P p) { return juce::String::charToString (doc.characterAt ({ p.x, p.y - 1 })) + juce::String::charToString (doc.characterAt (p)); };

    juce::StringArray before;

    for (auto& s : doc.selections)
        before.add (around (s.head));

    doc.apply (makeTransaction ({ { 0, 4 }, { 1, 2 } }, "[\n\n]"));
    EXPECT_EQ (code.getAllContent(), "one [\n\n]ree four\nfive");

    for (int i = 0; i < doc.selections.size(); ++i)
    {
        EXPECT_EQ (around (doc.selections[i].head), before[i]) << i;
        EXPECT_TRUE (doc.selections[i].isSingular()) << i;
    }

    // Old-style line ends in the inserted text move the carets after it by their lines.
    doc.apply (makeTransaction ({ 0, 0 }, "a\rb\r"));

    for (int i = 0; i < doc.selections.size(); ++i)
    {
        EXPECT_EQ (around (doc.selections[i].head), before[i]) << i << " after a text with lone CRs";
    }

    setText ("one two\nthree four\nfive");
    doc.selections.add ({ { 0, 5 }, { 2, 1 } });
    doc.apply (makeTransaction ({ { 0, 6 }, { 1, 0 } }, ""));
    EXPECT_EQ (doc.selections[0].head, P (0, 5)) << "inside the removed text: at its start";
    EXPECT_EQ (doc.selections[0].tail, P (1, 1)) << "after it: with the text";
}

TEST_F (CodeEditorTransaction, AnUndoableCallsBackWithEachAppliedTransaction)
{
    setText ("abc");
    juce::Array<mcl::Transaction> heard;
    auto undoable = mcl::Transaction::makeUndoable (makeTransaction ({ 0, 1 }, "XY"), doc,
                                                    [&] (const mcl::Transaction& t) { heard.add (t); });

    EXPECT_TRUE (undoable->perform());
    EXPECT_EQ (code.getAllContent(), "aXYbc");
    EXPECT_TRUE (undoable->undo());
    EXPECT_EQ (code.getAllContent(), "abc");
    EXPECT_TRUE (undoable->perform());
    EXPECT_EQ (code.getAllContent(), "aXYbc");

    ASSERT_EQ (heard.size(), 3);
    EXPECT_EQ (heard[0].direction, mcl::Transaction::reverse);
    EXPECT_EQ (heard[0].selection, mcl::Selection ({ 0, 1 }, { 0, 3 }));
    EXPECT_EQ (heard[1].direction, mcl::Transaction::forward);
    EXPECT_EQ (heard[1].content, "XY");
    EXPECT_EQ (heard[2].selection, heard[0].selection);
}

/** Random carets and ranges, in order and apart, each a few characters long at most. */
juce::Array<mcl::Selection> randomSelections (juce::Random& rng, const mcl::TextDocument& doc)
{
    juce::Array<mcl::Selection> result;
    P p;

    for (int n = 1 + rng.nextInt (4); --n >= 0;)
    {
        p.x += rng.nextInt (2);

        if (p.x >= doc.getNumLines())
            break;

        p.y += rng.nextInt (4);
        p.y = juce::jmin (p.y, doc.getLine (p.x).length());
        auto end = p;
        end.y = juce::jmin (end.y + rng.nextInt (3), doc.getLine (end.x).length());

        if (rng.nextInt (4) == 0 && end.x + 1 < doc.getNumLines())
            end = { end.x + 1, juce::jmin (rng.nextInt (3), doc.getLine (end.x + 1).length()) };

        result.add (rng.nextBool() ? mcl::Selection (p, end) : mcl::Selection (end, p));
        p = end;
        p.y += 1;
    }

    return result;
}

juce::String randomContent (juce::Random& rng)
{
    const char* pieces[] = { "", "x", "yz", "\n", "a\nb", "\t", "\r\n", "\xc3\xa9", "\n\n", "()", "\r", "a\rb\r" };
    auto text = juce::String (juce::CharPointer_UTF8 (pieces[rng.nextInt (juce::numElementsInArray (pieces))]));

    switch (rng.nextInt (5))
    {
        case 0: return text + backspace;
        case 1: return forwardDelete;
        default: return text;
    }
}

/** The start texts of the random edits: one with line feeds alone, one with lone
    CRs and CR LF breaks as a loaded file may hold them. */
const char* const randomEditTexts[] = { "function f(a, b)\n{\n\treturn a + b;\n}\n\nvar x = f(1, 2);\n// end",
                                        "var a;\r\rb = 1;\r\n\r\n\tc\r\r\nd\n\re\r" };

TEST (CodeEditorEdits, RandomEditsUndoToTheOriginalAndRedoToTheResult)
{
    for (int seed = 1; seed <= 80; ++seed)
    {
        juce::Random rng (seed);
        juce::CodeDocument code;
        code.replaceAllContent (randomEditTexts[seed % 2]);
        code.clearUndoHistory();
        mcl::TextEditor editor (code);
        auto& doc = editor.getTextDocument();
        const auto original = code.getAllContent();

        juce::StringArray states;
        states.add (original);

        for (int step = 0; step < 12; ++step)
        {
            doc.selections = randomSelections (rng, doc);
            editor.insert (randomContent (rng));
            states.add (code.getAllContent());

            ASSERT_EQ (doc.lines.size(), code.getNumLines()) << seed;

            for (int i = 0; i < code.getNumLines(); ++i)
                ASSERT_EQ (doc.getLine (i), code.getLine (i).trimCharactersAtEnd ("\r\n")) << "seed " << seed << ", line " << i;

            for (auto& s : doc.selections)
            {
                EXPECT_TRUE (s.isSingular()) << seed << ": a caret after its text";
                EXPECT_LE (s.head.x, code.getNumLines()) << seed;
            }
        }

        for (int i = states.size() - 1; --i >= 0;)
        {
            ASSERT_TRUE (code.getUndoManager().undo()) << seed;
            ASSERT_EQ (code.getAllContent(), states[i]) << "seed " << seed << ", undo to state " << i;
        }

        for (int i = 1; i < states.size(); ++i)
        {
            ASSERT_TRUE (code.getUndoManager().redo()) << seed;
            ASSERT_EQ (code.getAllContent(), states[i]) << "seed " << seed << ", redo to state " << i;
        }

        for (int i = 0; i < code.getNumLines(); ++i)
            ASSERT_EQ (doc.getLine (i), code.getLine (i).trimCharactersAtEnd ("\r\n")) << "seed " << seed << ", line " << i;
    }
}

TEST (CodeEditorEdits, ReverseTransactionsUndoExactlyInAnyOrderOfSelections)
{
    for (int seed = 100; seed < 140; ++seed)
    {
        juce::Random rng (seed);
        juce::CodeDocument code;
        code.replaceAllContent ("alpha beta\r\ngamma\n\tdelta\n\nepsilon zeta eta");
        mcl::TextDocument doc (code);
        const auto original = code.getAllContent();

        juce::Array<mcl::Transaction> forwards, reverses;

        for (int step = 0; step < 15; ++step)
        {
            const auto selections = randomSelections (rng, doc);

            if (selections.isEmpty())
                continue;

            auto t = makeTransaction (selections[rng.nextInt (selections.size())], randomContent (rng));
            const auto r = doc.apply (t);
            reverses.add (r);
        }

        const auto result = code.getAllContent();

        for (int i = reverses.size(); --i >= 0;)
            forwards.insert (0, doc.apply (reverses[i]));

        ASSERT_EQ (code.getAllContent(), original) << seed;

        for (auto& f : forwards)
            doc.apply (f);

        ASSERT_EQ (code.getAllContent(), result) << seed;
    }
}

} // namespace
} // namespace taiv::test
