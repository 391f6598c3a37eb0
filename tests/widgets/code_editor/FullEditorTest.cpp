#include "widgets/code_editor/FullEditor.h"

#include <gtest/gtest.h>

namespace taiv::test
{
namespace
{

TEST (CodeEditorInsert, EverySelectionTakesTheTextAsOneUndoStep)
{
    juce::CodeDocument code;
    code.replaceAllContent ("ab\ncd\nef");
    code.clearUndoHistory();
    mcl::TextEditor editor (code);
    auto& sels = editor.getTextDocument().selections;

    // Out of order on purpose: a caret in line 2, a selection of "b\nc", a caret at the start.
    sels.add (mcl::Selection (2, 1));
    sels.add (mcl::Selection ({ 1, 1 }, { 0, 1 }));
    sels.add (mcl::Selection (0, 0));

    editor.insert ("XY");

    EXPECT_EQ (code.getAllContent(), "XYaXYd\neXYf");
    ASSERT_EQ (sels.size(), 3);
    EXPECT_EQ (sels[0], mcl::Selection (1, 3)) << "the caret after the last edit moved with the line join";
    EXPECT_EQ (sels[1], mcl::Selection (0, 5));
    EXPECT_EQ (sels[2], mcl::Selection (0, 2));

    code.getUndoManager().undo();
    EXPECT_EQ (code.getAllContent(), "ab\ncd\nef") << "one step undoes the whole insertion";
}

TEST (CodeEditorInsert, OldStyleLineEndsLeaveEveryCaretAfterItsText)
{
    juce::CodeDocument code;
    code.replaceAllContent ("ab\ncd");
    code.clearUndoHistory();
    mcl::TextEditor editor (code);
    auto& sels = editor.getTextDocument().selections;
    sels.add (mcl::Selection (1, 1));
    sels.add (mcl::Selection (0, 1));

    editor.insert ("x\ry\r");

    EXPECT_EQ (code.getAllContent(), "ax\ny\nb\ncx\ny\nd");
    ASSERT_EQ (sels.size(), 2);
    EXPECT_EQ (sels[0], mcl::Selection (5, 0));
    EXPECT_EQ (sels[1], mcl::Selection (2, 0));

    code.getUndoManager().undo();
    EXPECT_EQ (code.getAllContent(), "ab\ncd");
}

TEST (CodeEditorInsert, WithoutSelectionsTheTextGoesToTheStart)
{
    juce::CodeDocument code;
    code.replaceAllContent ("tail");
    mcl::TextEditor editor (code);

    editor.insert ("head ");
    EXPECT_EQ (code.getAllContent(), "head tail");
    ASSERT_EQ (editor.getTextDocument().selections.size(), 1);
    EXPECT_EQ (editor.getTextDocument().selections[0], mcl::Selection (0, 5));
}

TEST (CodeEditorInsert, TheEditorIsFoundInTheComponentItsParentsOrItsDirectChildren)
{
    juce::CodeDocument code;
    mcl::FullEditor full (code);

    juce::Component outer, holder, deep, nested, unrelated;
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
        full.getEditor().getTextDocument().selections.clearQuick();
    }
}

} // namespace
} // namespace taiv::test
