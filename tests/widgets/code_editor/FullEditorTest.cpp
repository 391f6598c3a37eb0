/*
 * Checks how text is inserted into the code editor at its selections, and how the editor is found
 * from some component near it. The insertion tests set the selections directly, insert once, and
 * compare the text and the carets, the first of them also after an undo. The last test builds a
 * small component tree and tries a target at each kind of place in it.
 */
#include "widgets/code_editor/FullEditor.h"

#include <gtest/gtest.h>

namespace taiv::test
{
namespace
{

TEST (CodeEditorInsert, EverySelectionTakesTheTextAsOneUndoStep)
{
    const struct
    {
        const char* name;
        const char* text;
        juce::Array<mcl::Selection> selections;
        const char* inserted;
        const char* result;
        juce::Array<mcl::Selection> after;
    } cases[] = {
        // Out of order on purpose: a caret in line 2, a selection of "b\nc", a caret at
        // the start; the caret after the last edit moves with the line join.
        { "selections out of order", "ab\ncd\nef", { mcl::Selection (2, 1), mcl::Selection ({ 1, 1 }, { 0, 1 }), mcl::Selection (0, 0) },
          "XY", "XYaXYd\neXYf", { mcl::Selection (1, 3), mcl::Selection (0, 5), mcl::Selection (0, 2) } },
        { "old-style line ends", "ab\ncd", { mcl::Selection (1, 1), mcl::Selection (0, 1) }, "x\ry\r", "ax\ny\nb\ncx\ny\nd",
          { mcl::Selection (5, 0), mcl::Selection (2, 0) } },
    };

    for (const auto& c : cases)
    {
        juce::CodeDocument code;
        code.replaceAllContent (c.text);
        code.clearUndoHistory();
        mcl::TextEditor editor (code);
        auto& sels = editor.getTextDocument().selections;
        sels = c.selections;

        editor.insert (c.inserted);

        EXPECT_EQ (code.getAllContent(), c.result) << c.name;
        ASSERT_EQ (sels.size(), c.after.size()) << c.name;

        for (int i = 0; i < sels.size(); ++i)
        {
            EXPECT_EQ (sels[i], c.after[i]) << c.name << ", selection " << i << ": each caret after its text";
        }

        code.getUndoManager().undo();
        EXPECT_EQ (code.getAllContent(), c.text) << c.name << ": one step undoes the whole insertion";
    }
}

TEST (CodeEditorInsert, WithoutSelectionsTheTextGoesToTheStart)
{
    juce::CodeDocument code;
    code.replaceAllContent ("tail");
    mcl::TextEditor editor (code);

    editor.insert ("head ");
    EXPECT_EQ (code.getAllContent(), "head tail");
    ASSERT_EQ (editor.getTextDocument().selections.size(), 1);
    // The caret is made by the insertion and stands after the five characters of "head ".
    EXPECT_EQ (editor.getTextDocument().selections[0], mcl::Selection (0, 5));
}

TEST (CodeEditorInsert, TheEditorIsFoundInTheComponentItsParentsOrItsDirectChildren)
{
    juce::CodeDocument code;
    mcl::FullEditor full (code);

    juce::Component outer, holder, deep, nested, unrelated;
    // full is a direct child of holder but a grandchild of outer, so a search from outer must not
    // find it, while nested reaches it by going up through deep.
    outer.addChildComponent (holder);
    holder.addChildComponent (full);
    full.addChildComponent (deep);
    deep.addChildComponent (nested);
    outer.addChildComponent (unrelated);

    struct Case
    {
        juce::Component* target;
        bool found;
        const char* what;
    };

    const Case cases[] = {
        { &full, true, "the editor itself" },
        { &full.getEditor(), true, "its own text view" },
        { &nested, true, "a component nested below it" },
        { &holder, true, "its direct parent" },
        { &outer, false, "two levels above it" },
        { &unrelated, false, "a sibling branch" },
        { nullptr, false, "no component" },
    };

    for (const auto& c : cases)
    {
        code.replaceAllContent ("");
        insertIntoCodeEditor (c.target, "{PROJECT_FOLDER}a.png");
        EXPECT_EQ (code.getAllContent(), c.found ? "{PROJECT_FOLDER}a.png" : "") << c.what;
        // Drops the caret the insertion left, so the next case starts without a selection.
        full.getEditor().getTextDocument().selections.clearQuick();
    }
}

} // namespace
} // namespace taiv::test
