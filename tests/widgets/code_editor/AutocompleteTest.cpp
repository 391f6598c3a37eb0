/*
 * Drives a live text editor through closing its completion popup, filling parameters and undoing,
 * and checks the text, the selections and the kept positions afterwards. The first tests set a
 * text, attach a popup with the word it completes, call closeAutocomplete and look at the editor's
 * own fields. Later ones follow positions that have to move with the edits, above all next to a
 * lone CR, where a typed LF comes to stand right behind it. Places are written as line and column,
 * both counted from 0. The last test works without an editor and checks the title a fold range
 * takes from its start line.
 */
#include "tests/widgets/code_editor/CodeEditorFixture.h"

#include "tests/support/MessageLoop.h"

namespace taiv::test
{
namespace
{

using P = juce::Point<int>;

// Holds a whole editor, not just a text document, because completions, parameters and the popup
// live in the editor. The tests reach into its fields directly, so renaming or regrouping those
// breaks them.
struct CodeEditorCompletion : public ::testing::Test
{
    // Clearing the history after the text is replaced keeps a test's undo from reaching back past
    // its starting text. The rows are then updated for the new text before a test places
    // selections in it.
    void setText (const juce::String& text)
    {
        code.replaceAllContent (text);
        code.clearUndoHistory();
        editor.updateRows();
    }

    // Attaches a popup by hand, without typing: it is a hidden child, listens for keys, and the
    // word it completes is noted in completionSelection. That word is what closeAutocomplete
    // replaces, so it has to match the text set before.
    void openPopup (mcl::Selection word)
    {
        editor.autocompletePopup = std::make_unique<mcl::Autocomplete>();
        editor.addChildComponent (*editor.autocompletePopup);
        editor.addKeyListener (editor.autocompletePopup.get());
        editor.completionSelection = word;
    }

    // Both lines count from 0 and the last one is included: 0 and 3 cover four lines. The tests
    // clear allRanges before each case, so a pointer returned here is meant for the current case
    // alone.
    mcl::FoldableLineRange* addRange (int first, int last)
    {
        auto* r = new mcl::FoldableLineRange (code, first, last);
        editor.getTextDocument().folding.allRanges.add (r);
        return r;
    }

    juce::Array<juce::Range<int>> ranges (std::initializer_list<juce::Range<int>> list) { return juce::Array<juce::Range<int>> (list); }

    // The order of these three matters: the editor is built on the code document and has to go
    // before it, and doc is a reference into the editor.
    juce::CodeDocument code;
    mcl::TextEditor editor { code };
    mcl::TextDocument& doc = editor.getTextDocument();
};

// The input carries the full name in every case; the "Console." in front is dropped when the word
// lies in a range whose title names Console. The parameter is given as offsets into that input: 14
// to 19 is "value". Dropping the 8 characters gives 6 to 11, and the tab before the word makes it
// columns 7 to 12. With the prefix kept it is 15 to 20.
TEST_F (CodeEditorCompletion, ACompletionInsideAndOutsideItsNamespace)
{
    const struct
    {
        const char* name;
        int rangeFirst, rangeLast; // -1: no range
        const char* title;
        const char* text;
        const char* input;
        juce::Range<int> parameter;
        const char* result;
        const char* placeholder;
        mcl::Selection selected;
    } cases[] = {
        { "inside the namespace", 0, 3, "namespace Console", "namespace Console\n{\n\tCon\n}\n", "Console.print(value)", { 14, 19 },
          "namespace Console\n{\n\tprint(value)\n}\n", "value", { { 2, 7 }, { 2, 12 } } },
        { "inside a headline range", 0, 3, "## Console", "## Console\n{\n\tCon\n}\n", "Console.print(value)", { 14, 19 },
          "## Console\n{\n\tprint(value)\n}\n", "value", { { 2, 7 }, { 2, 12 } } },
        { "outside every range", -1, -1, "", "x\n{\n\tCon\n}\n", "Console.print(value)", { 14, 19 },
          "x\n{\n\tConsole.print(value)\n}\n", "value", { { 2, 15 }, { 2, 20 } } },
        { "inside another namespace", 0, 3, "namespace Engine", "namespace Engine\n{\n\tCon\n}\n", "Console.print(value)", { 14, 19 },
          "namespace Engine\n{\n\tConsole.print(value)\n}\n", "value", { { 2, 15 }, { 2, 20 } } },
        { "a range that ends above the word", 0, 1, "namespace Console", "namespace Console\n{\n\tCon\n}\n", "Console.print(value)", { 14, 19 },
          "namespace Console\n{\n\tConsole.print(value)\n}\n", "value", { { 2, 15 }, { 2, 20 } } },
    };

    for (const auto& c : cases)
    {
        setText (c.text);
        doc.folding.allRanges.clear();
        editor.clearParameterSelections();

        if (c.rangeFirst >= 0)
        {
            // The title comes without its headline marks, so "## Console" has to read "Console"
            // here; the prefix check could not match the name otherwise.
            EXPECT_EQ (addRange (c.rangeFirst, c.rangeLast)->getTitle().first, juce::String (c.title).trimCharactersAtStart ("#").trim()) << c.name;
        }

        openPopup ({ { 2, 1 }, { 2, 4 } });
        editor.closeAutocomplete (false, c.input, ranges ({ c.parameter }));

        EXPECT_EQ (code.getAllContent(), juce::String (c.result)) << c.name;
        EXPECT_EQ (editor.autocompletePopup, nullptr) << c.name;
        EXPECT_EQ (editor.getNumChildComponents(), 2) << c.name << ": only the scroll bars are left";
        ASSERT_EQ (editor.parameterSelections.size(), 1) << c.name;
        ASSERT_NE (editor.currentParameter, nullptr) << c.name;
        EXPECT_EQ (editor.currentParameter->placeholder, c.placeholder) << c.name;
        ASSERT_EQ (doc.selections.size(), 1) << c.name;
        EXPECT_EQ (doc.selections[0], c.selected) << c.name << ": " << str (doc.selections[0].head) << str (doc.selections[0].tail);
        EXPECT_EQ (editor.completionSelection, mcl::Selection()) << c.name;
        EXPECT_FALSE (editor.insertingCompletion) << c.name;

        code.insertText (0, "//\n");
        EXPECT_EQ (editor.currentParameter->start.getLineNumber(), 3) << c.name << ": the parameter follows the text";
        EXPECT_EQ (editor.lastCompletionEnd.getPosition(),
                   juce::CodeDocument::Position (code, 3, c.selected.tail.y + 1).getPosition()) << c.name;
    }
}

// The lines after the first of an inserted text get the leading blanks or tabs of the caret's
// line, copied as they are. After two tabs, "{" and "}" come out with two tabs each, while the
// first line goes where the word stood and gets nothing added.
TEST_F (CodeEditorCompletion, ContinuationLinesTakeTheCaretLinesIndentation)
{
    const struct
    {
        const char* name;
        const char* text;
        mcl::Selection word; // the head at the caret, after the typed letters
        const char* result;
        // The range 5 to 6 is the "i" in the input as it was passed. Where indentation is added to
        // the input the cases expect no parameter, and where nothing is added they expect the one
        // given.
        int numParameters;
    } cases[] = {
        { "two tabs", "\t\tfo", { { 0, 4 }, { 0, 2 } }, "\t\tfor (i)\n\t\t{\n\t\t}", 0 },
        { "four blanks", "x\n    fo", { { 1, 6 }, { 1, 4 } }, "x\n    for (i)\n    {\n    }", 0 },
        { "no indentation keeps the ranges", "fo", { { 0, 2 }, { 0, 0 } }, "for (i)\n{\n}", 1 },
    };

    for (const auto& c : cases)
    {
        setText (c.text);
        editor.clearParameterSelections();
        openPopup (c.word);
        editor.closeAutocomplete (false, "for (i)\n{\n}", ranges ({ { 5, 6 } }));
        EXPECT_EQ (code.getAllContent(), c.result) << c.name;
        EXPECT_EQ (editor.parameterSelections.size(), c.numParameters) << c.name;
        EXPECT_EQ (editor.currentParameter != nullptr, c.numParameters > 0) << c.name;
    }
}

// Walks one editor through the ways a close can end, each step building on the state the one
// before it left: no input, completion switched off, a posted close, and no popup at all.
TEST_F (CodeEditorCompletion, ClosingWithoutInputOnlyRemovesThePopup)
{
    setText ("abc");
    openPopup ({ { 0, 1 }, { 0, 2 } });
    // An empty input is the plain cancel: the popup and the noted word go, and the "b" that the
    // word covers stays in the text.
    editor.closeAutocomplete (false, {}, {});
    EXPECT_EQ (code.getAllContent(), "abc");
    EXPECT_EQ (editor.autocompletePopup, nullptr);
    EXPECT_EQ (editor.completionSelection, mcl::Selection());

    openPopup ({ { 0, 1 }, { 0, 2 } });
    // This call must leave the popup and its word alone, because the posted close further down
    // uses both.
    editor.autocompleteEnabled = false;
    editor.closeAutocomplete (false, "x", {});
    EXPECT_NE (editor.autocompletePopup, nullptr) << "switched off: nothing happens";
    EXPECT_EQ (code.getAllContent(), "abc");
    editor.autocompleteEnabled = true;

    // With true the work is posted to the message loop, so the popup is still there right after
    // the call. Once pumped, "Q" replaces the word at columns 1 to 2, the "b" of "abc".
    editor.closeAutocomplete (true, "Q", {});
    EXPECT_NE (editor.autocompletePopup, nullptr) << "posted, not yet run";
    pumpMessages();
    EXPECT_EQ (editor.autocompletePopup, nullptr);
    EXPECT_EQ (code.getAllContent(), "aQc");

    editor.closeAutocomplete (false, "x", {});
    EXPECT_EQ (code.getAllContent(), "aQc") << "no popup, nothing to insert";
}

// The completion and its parameter list have to travel through the undo history together. If the
// list stayed after the text was undone, its positions would refer to arguments that are no longer
// there.
TEST_F (CodeEditorCompletion, ACompletionUndoesWithItsParameters)
{
    setText ("var x = Mat;");
    openPopup ({ { 0, 8 }, { 0, 11 } });
    // The offsets count in the input: "a" is at 9 and "b" at 12. The first parameter becomes the
    // current one and is selected, which is why the insert below types over "a".
    editor.closeAutocomplete (false, "Math.max(a, b)", ranges ({ { 9, 10 }, { 12, 13 } }));
    EXPECT_EQ (code.getAllContent(), "var x = Math.max(a, b);");
    ASSERT_EQ (editor.parameterSelections.size(), 2);
    EXPECT_EQ (editor.parameterSelections[1]->placeholder, "b");
    EXPECT_EQ (editor.currentParameter, editor.parameterSelections[0]);

    // The user fills the first parameter: it is replaced and the parameters stay.
    editor.insert ("first");
    EXPECT_EQ (code.getAllContent(), "var x = Math.max(first, b);");
    EXPECT_EQ (editor.parameterSelections.size(), 2) << "a current parameter keeps them";

    // The first undo takes back the typed "first", the second the completion itself. So typing
    // into a parameter has to be an undo step of its own.
    code.getUndoManager().undo();
    EXPECT_EQ (code.getAllContent(), "var x = Math.max(a, b);");
    code.getUndoManager().undo();
    EXPECT_EQ (code.getAllContent(), "var x = Mat;");
    EXPECT_TRUE (editor.parameterSelections.isEmpty()) << "undone with the text";
    EXPECT_EQ (editor.currentParameter, nullptr);

    code.getUndoManager().redo();
    EXPECT_EQ (editor.parameterSelections.size(), 2) << "and redone with it";
}

// The offsets here count in the whole document, with the end excluded: 2 to 7 is "alpha" and 9 to
// 13 is "beta". Each selection takes its placeholder from the text at the moment it is made.
TEST_F (CodeEditorCompletion, ParameterSelectionsSelectTheCurrentOne)
{
    setText ("f(alpha, beta)");
    mcl::Autocomplete::ParameterSelection::List list;
    list.add (new mcl::Autocomplete::ParameterSelection (code, 2, 7));
    list.add (new mcl::Autocomplete::ParameterSelection (code, 9, 13));
    list.add (new mcl::Autocomplete::ParameterSelection (code, -4, 1));

    EXPECT_EQ (list[0]->placeholder, "alpha");
    EXPECT_EQ (list[2]->start.getPosition(), 0) << "an offset below 0 starts at the document start";

    // The second argument names the parameter to select. With false as the third the list is set
    // directly, without an entry in the undo history.
    editor.setParameterSelections (list, list[1], false);
    ASSERT_EQ (doc.selections.size(), 1);
    EXPECT_EQ (doc.selections[0], mcl::Selection ({ 0, 9 }, { 0, 13 }));

    editor.setParameterSelections (list, nullptr, false);
    EXPECT_EQ (doc.selections[0], mcl::Selection ({ 0, 9 }, { 0, 13 })) << "no current parameter leaves the selection";

    // A second editor on the same document is destroyed while an action still refers to it. The
    // document and its undo history can outlive an editor, so an action has to notice this and
    // return false instead of touching the editor.
    auto gone = std::make_unique<mcl::TextEditor> (code);
    mcl::TextEditor::Action action (*gone, list, list[0]);
    gone.reset();
    EXPECT_FALSE (action.perform()) << "an action whose editor is gone does nothing";
    EXPECT_FALSE (action.undo());
}

// What keeps a place in the text keeps it when an edit starts there: the new text
// goes in at the end of the replaced range before the range goes, and a position
// at its start stays before the new text.
TEST_F (CodeEditorCompletion, APlaceKeptAtTheStartOfAnEditStaysBeforeItsNewText)
{
    // Names which kept position a case watches. The parameter and the fold have two ends; the
    // completion's end is a single position that serves as both.
    enum class Keeper
    {
        parameter,
        fold,
        completionEnd
    };

    const struct
    {
        const char* name;
        Keeper keeper;
        const char* text;
        mcl::Selection edited;
        const char* typed;
        const char* result;
        mcl::Selection kept; // the kept start and end after the edit
        const char* keptText;
    } cases[] = {
        { "a parameter's placeholder typed over", Keeper::parameter, "foo(bar, baz)", { { 0, 4 }, { 0, 7 } }, "x",
          "foo(x, baz)", { { 0, 4 }, { 0, 5 } }, "x" },
        { "a fold whose first line a pasted text starts", Keeper::fold, "a\nfunction f()\n{\n}\n", { { 1, 0 }, { 1, 8 } },
          "// one\n// two\nfunction", "a\n// one\n// two\nfunction f()\n{\n}\n", { { 1, 0 }, { 5, 0 } },
          "// one\n// two\nfunction f()\n{\n" },
        { "the last completion's end with text typed over what follows", Keeper::completionEnd, "var x = Mat; y",
          { { 0, 12 }, { 0, 13 } }, " + 1;", "var x = Math + 1; y", { { 0, 12 }, { 0, 12 } }, "" },
    };

    for (const auto& c : cases)
    {
        setText (c.text);
        doc.folding.allRanges.clear();
        editor.setParameterSelections ({}, nullptr, false);

        // Pointers, not copies: the checks after the edit have to read the live positions,
        // wherever the editor keeps them.
        const juce::CodeDocument::Position* start = nullptr;
        const juce::CodeDocument::Position* end = nullptr;

        switch (c.keeper)
        {
            case Keeper::parameter:
            {
                mcl::Autocomplete::ParameterSelection::List list;
                list.add (new mcl::Autocomplete::ParameterSelection (code, 4, 7));
                // The local list ends with this block while start and end are used after it, so
                // the editor's list has to share the same object and keep it alive.
                editor.setParameterSelections (list, list[0], false);
                start = &list[0]->start;
                end = &list[0]->end;
                break;
            }
            case Keeper::fold:
            {
                auto* range = addRange (1, 3);
                start = &range->start;
                end = &range->end;
                break;
            }
            case Keeper::completionEnd:
                openPopup ({ { 0, 8 }, { 0, 11 } });
                // "Math" over "Mat" at column 8 ends at 12, right before the semicolon. The edit
                // then replaces columns 12 to 13, so it starts exactly at the kept position, which
                // must not move behind " + 1;".
                editor.closeAutocomplete (false, "Math", {});
                ASSERT_EQ (editor.lastCompletionEnd.getPosition(), 12) << c.name;
                start = end = &editor.lastCompletionEnd;
                break;
        }

        doc.selections = { c.edited };
        editor.insert (c.typed);
        ASSERT_EQ (code.getAllContent(), c.result) << c.name;

        const P keptStart (start->getLineNumber(), start->getIndexInLine()), keptEnd (end->getLineNumber(), end->getIndexInLine());
        EXPECT_EQ (keptStart, c.kept.head) << c.name << ": the start is at " << str (keptStart);
        EXPECT_EQ (keptEnd, c.kept.tail) << c.name << ": the end is at " << str (keptEnd);
        EXPECT_EQ (code.getTextBetween (*start, *end), c.keptText) << c.name;

        // Coming back to the parameter selects what was typed over its placeholder.
        if (c.keeper == Keeper::parameter)
        {
            // Selecting the parameter again shows that its range has grown or shrunk with the
            // typing: the old one covered "bar", the new one "x".
            editor.setParameterSelections (editor.parameterSelections, editor.parameterSelections[0], false);
            ASSERT_EQ (doc.selections.size(), 1) << c.name;
            EXPECT_EQ (doc.getSelectedText (doc.selections[0]), c.keptText) << c.name;
        }
    }
}

// A fold's ends sit at line starts, and a line start after a lone CR is where an
// edit's new text can meet that CR. The new text goes in at the range's end and
// then the range goes: an end kept at the range's start keeps its line after the
// edit and after its undo, also in a text with lone CRs.
TEST_F (CodeEditorCompletion, AFoldKeepsItsLinesAcrossAnEditAfterALoneCRAndItsUndo)
{
    const struct
    {
        const char* name;
        const char* text;
        int first, last;    // the fold's lines
        mcl::Selection edited;
        const char* typed;
        const char* result;
        int firstAfter, lastAfter;
    } cases[] = {
        { "the text of the fold's first line deleted", "a\rfoo\nb\n", 1, 2, { { 1, 0 }, { 1, 3 } }, "", "a\r\nb\n", 1, 2 },
        { "the text of the fold's last line deleted", "a\rfoo\nb\n", 0, 1, { { 1, 0 }, { 1, 3 } }, "", "a\r\nb\n", 0, 1 },
        { "the line after a fold that starts at a lone CR's line emptied", "a\n\rfoo\nb", 1, 2, { { 2, 0 }, { 2, 3 } }, "",
          "a\n\r\nb", 1, 2 },
        { "a paste starting with a line break over the fold's first line", "a\rb\nc\n", 1, 2, { { 1, 0 }, { 1, 1 } }, "\nz",
          "a\r\nz\nc\n", 1, 3 },
        { "Enter at the start of the line after the fold's first line, a lone CR's", "a\n\rb\nc", 1, 3, { 2, 0 }, "\n",
          "a\n\r\nb\nc", 1, 4 },
    };

    for (const auto& c : cases)
    {
        setText (c.text);
        doc.folding.allRanges.clear();
        auto* range = addRange (c.first, c.last);
        // These two make sure that a lone CR ends a line in the set text. Otherwise the fold would
        // start out on other lines and the checks after the edit would say nothing.
        ASSERT_EQ (range->start.getLineNumber(), c.first) << c.name;
        ASSERT_EQ (range->end.getLineNumber(), c.last) << c.name;

        doc.selections = { c.edited };
        editor.insert (c.typed);
        ASSERT_EQ (code.getAllContent(), c.result) << c.name;
        EXPECT_EQ (range->start.getLineNumber(), c.firstAfter) << c.name << ": the first line after the edit";
        EXPECT_EQ (range->end.getLineNumber(), c.lastAfter) << c.name << ": the last line after the edit";

        // One undo has to bring back the whole text, although the replacement is an insertion
        // followed by a removal.
        ASSERT_TRUE (code.getUndoManager().undo()) << c.name;
        ASSERT_EQ (code.getAllContent(), c.text) << c.name;
        EXPECT_EQ (range->start.getLineNumber(), c.first) << c.name << ": the first line after the undo";
        EXPECT_EQ (range->end.getLineNumber(), c.last) << c.name << ": the last line after the undo";
    }
}

// A parameter right after a lone CR, filled with a line break: the parameter holds
// what was typed, and filling it again replaces only that, not the CR before it.
TEST_F (CodeEditorCompletion, AParameterAfterALoneCRFilledWithALineBreakKeepsTheCR)
{
    setText ("f(a\rb)");
    mcl::Autocomplete::ParameterSelection::List list;
    list.add (new mcl::Autocomplete::ParameterSelection (code, 4, 5));
    ASSERT_EQ (list[0]->placeholder, "b");
    editor.setParameterSelections (list, list[0], false);
    ASSERT_EQ (doc.selections[0], mcl::Selection ({ 1, 0 }, { 1, 1 }));

    editor.insert ("\n");
    ASSERT_EQ (code.getAllContent(), "f(a\r\n)");
    EXPECT_EQ (code.getTextBetween (list[0]->start, list[0]->end), "\n") << "the parameter holds the typed line break";

    // Selects the parameter by its kept ends, now around the typed LF. If its start had slipped in
    // front of the CR, typing "x" would join the two lines as "f(ax)".
    editor.setParameterSelections (list, list[0], false);
    editor.insert ("x");
    EXPECT_EQ (code.getAllContent(), "f(a\rx)") << "the CR before the parameter stays";
}

// Every position the editor keeps (the current parameter's ends, those of a
// parameter only the undo history holds, a fold's, the last completion's end) goes
// where the plain two steps put it when Enter replaces the text after a lone CR:
// the new text inserted at the range's end, then the range removed; their undo
// puts the removed text back at the start, which pushes what stands there past
// it, and then removes the new text; their redo does the two steps again.
TEST_F (CodeEditorCompletion, EveryPositionTheEditorKeepsGoesWhereThePlainStepsPutIt)
{
    // "f(a\rbc)": the CR at 3, "bc" at 4 and 5; Enter over "bc" gives "f(a\r\n)".
    setText ("f(a\rbc)");

    mcl::Autocomplete::ParameterSelection::List current, earlier;
    current.add (new mcl::Autocomplete::ParameterSelection (code, 4, 6));
    earlier.add (new mcl::Autocomplete::ParameterSelection (code, 3, 5));
    // With true the list goes through the undo history, which still holds it after the clear. The
    // current list is set with false, so it adds no step and the one undo below takes back the
    // edit.
    editor.setParameterSelections (earlier, earlier[0], true);
    editor.clearParameterSelections();
    ASSERT_TRUE (editor.parameterSelections.isEmpty()) << "the earlier list is only in the undo history";
    editor.setParameterSelections (current, current[0], false);

    auto* fold = addRange (1, 1);
    // A fold of one line starts and ends at 4; moving its end to 6 makes it span exactly the text
    // that Enter replaces.
    fold->end.setPosition (6);
    editor.lastCompletionEnd = juce::CodeDocument::Position (code, 5);
    // A position follows edits while it is maintained, so this is switched on explicitly. At 5 it
    // stands inside the replaced text, a case the other ends of the current list do not cover.
    editor.lastCompletionEnd.setPositionMaintained (true);

    constexpr int numKept = 7;
    const juce::CodeDocument::Position* const kept[numKept] = { &current[0]->start, &current[0]->end, &earlier[0]->start,
                                                                &earlier[0]->end,   &fold->start,     &fold->end,
                                                                &editor.lastCompletionEnd };
    const char* const names[numKept] = { "the current parameter's start", "the current parameter's end",
                                         "the earlier parameter's start", "the earlier parameter's end",
                                         "the fold's start",              "the fold's end",
                                         "the last completion's end" };

    enum Step
    {
        none,
        edit,
        undo,
        redo
    };

    const struct
    {
        Step step;
        const char* when;
        const char* text;
        // Same order as kept and names. For the edit, the new text goes in at 6 and pushes a
        // position there to 7; removing 4 to 6 then brings it back to 5. A position at 5 falls to
        // 4, and those at 3 and 4 stay.
        int places[numKept];
    } steps[] = {
        { none, "before the edit", "f(a\rbc)", { 4, 6, 3, 5, 4, 6, 5 } },
        { edit, "after the edit", "f(a\r\n)", { 4, 5, 3, 4, 4, 5, 4 } },
        { undo, "after the undo", "f(a\rbc)", { 6, 6, 3, 6, 6, 6, 6 } },
        { redo, "after the redo", "f(a\r\n)", { 5, 5, 3, 5, 5, 5, 5 } },
    };

    for (const auto& s : steps)
    {
        if (s.step == edit)
        {
            doc.selections = { mcl::Selection ({ 1, 0 }, { 1, 2 }) };
            editor.insert ("\n");
        }
        else if (s.step == undo)
        {
            // Putting "bc" back at 4 pushes 4 to 6 and 5 to 7; removing the line break at 6 brings
            // the 7 back to 6. So the starts do not return to 4, and just the position at 3 is
            // where it was.
            ASSERT_TRUE (code.getUndoManager().undo());
        }
        else if (s.step == redo)
        {
            // The redo begins from the places the undo left: 6 goes to 7 with the insertion and to
            // 5 with the removal, so the starts end at 5 and not at 4 as after the first edit.
            ASSERT_TRUE (code.getUndoManager().redo());
        }

        ASSERT_EQ (code.getAllContent(), s.text) << s.when;

        for (int i = 0; i < numKept; ++i)
            EXPECT_EQ (kept[i]->getPosition(), s.places[i]) << names[i] << " " << s.when;
    }
}

// The marks are the "#" of a headline; blanks around the title and its line end go as well. The
// empty last line after "a\n" gives an empty title, and a lone CR ends a line like the other line
// ends.
TEST (CodeEditorRangeTitle, TheTitleIsTheStartLineWithoutMarks)
{
    const std::tuple<const char*, int, const char*> cases[] = {
        { "namespace Console\n{\n}", 0, "namespace Console" },
        { "## Heading  \nbody", 0, "Heading" },
        { "a\r\n  inline function f(x)\r\n", 1, "inline function f(x)" },
        { "a\n", 1, "" },
        { "a\rlone\rcr", 1, "lone" },
    };

    for (const auto& [text, line, title] : cases)
    {
        juce::CodeDocument code;
        code.replaceAllContent (text);
        // The title depends on the start line, so the range can begin and end on the same one.
        const mcl::FoldableLineRange range (code, line, line);
        const auto t = range.getTitle();
        EXPECT_EQ (t.first, title) << text;
        EXPECT_EQ (t.second, line) << text;
    }
}

} // namespace
} // namespace taiv::test
