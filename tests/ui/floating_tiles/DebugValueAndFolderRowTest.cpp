/*
 * Checks that script values become readable text in a JSON popup, and that a folder row writes a
 * path into its value only when it accepts the path. The value tests build objects with
 * debugObjectWith, pass them to prepareForDisplay or createDebugValuePopup and inspect the copy or
 * the editor that comes back. The row tests share one juce::Value with the row, work its text
 * field or browse button and then read the value. Browse clicks arrive through the message loop,
 * so messages are pumped before those results are read.
 */
#include "core/dialogs/DialogService.h"
#include "data/VariantBuffer.h"
#include "script_objects/DebugValueDisplay.h"
#include "script_objects/DebugableObject.h"
#include "ui/floating_tiles/DebugValuePopup.h"
#include "ui/floating_tiles/FileNameValuePropertyComponent.h"
#include "ui/floating_tiles/JSONEditor.h"

#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/ScriptedDialogAnswerer.h"

#include <gtest/gtest.h>

using namespace taiv;

namespace
{

// The shown text joins getDebugName and getDebugValue, here "Knob1" and "0.5" to "Knob1: 0.5". The
// object name "Knob" differs from the debug name so that a mix-up of the two would fail the test.
struct NamedDebugObject : public juce::ReferenceCountedObject,
                          public DebugableObjectBase
{
    juce::Identifier getObjectName() const override { return "Knob"; }
    juce::String getDebugName() const override { return "Knob1"; }
    juce::String getDebugValue() const override { return "0.5"; }
};

juce::var debugObjectWith (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();

    for (const auto& p : properties)
        o->setProperty (p.first, p.second);

    // The returned var holds the first reference to the new object, which lives as long as some
    // var refers to it.
    return juce::var (o);
}

} // namespace

TEST (DebugValueDisplay, BuffersAndDebuggableObjectsShowAsText)
{
    // The raw pointer stays usable for the comparisons below because bufferValue keeps a reference
    // for the whole test.
    auto* buffer = new juce::VariantBuffer (2);
    const juce::var bufferValue (buffer);
    const juce::var knob (new NamedDebugObject());

    // The list holds a number, an object and a further array, so the conversion has to go down
    // into nested arrays and still keep the positions: index 1 is the knob and index 2 the inner
    // array.
    const auto value = debugObjectWith ({ { "b", bufferValue },
                                          { "list", juce::Array<juce::var> { 1, knob, juce::Array<juce::var> { 2.5 } } },
                                          { "n", 3 } });

    const auto shown = prepareForDisplay (value);
    EXPECT_EQ (shown["b"].toString(), buffer->toDebugString());
    EXPECT_EQ (shown["list"][1].toString(), "Knob1: 0.5");
    EXPECT_EQ ((double) shown["list"][2][0], 2.5);
    EXPECT_EQ ((int) shown["n"], 3);

    // A copy: the value itself is untouched.
    EXPECT_NE (shown["list"].getArray(), value["list"].getArray());
    EXPECT_TRUE (value["b"].getObject() == buffer);

    // An object holding itself ends at the depth limit instead of recursing for ever.
    auto* loop = new juce::DynamicObject();
    const juce::var loopValue (loop);
    loop->setProperty ("self", loopValue);
    const auto cut = prepareForDisplay (loopValue);
    EXPECT_TRUE (cut.isObject());
    // The property makes the object hold a reference to itself, so its count could never reach
    // zero. Removing it breaks the cycle, and loopValue then frees the object at the end of the
    // test.
    loop->removeProperty ("self");
}

TEST (DebugValueDisplay, OnlyObjectsAndArraysGetAJsonView)
{
    struct Case
    {
        const char* name;
        juce::var value;
        juce::String expectedName;
    };

    const Case cases[] = {
        { "object", debugObjectWith ({ { "a", 1 } }), "Show Object: object" },
        { "array", juce::Array<juce::var> { 1, 2 }, "Show Array: array" },
        { "number", 42, {} },
        { "text", "hello", {} },
        { "buffer", juce::var (new juce::VariantBuffer (4)), {} },
    };

    for (const auto& c : cases)
    {
        auto popup = createDebugValuePopup (c.name, c.value);

        // An empty expected name stands for "no popup". The loop moves on here because the checks
        // below dereference the popup.
        if (c.expectedName.isEmpty())
        {
            EXPECT_EQ (popup, nullptr) << c.name;
            continue;
        }

        ASSERT_NE (popup, nullptr) << c.name;
        EXPECT_EQ (popup->getName(), c.expectedName);
        EXPECT_EQ (popup->getWidth(), 500);
        EXPECT_EQ (popup->getHeight(), 500);

        auto* editor = dynamic_cast<JSONEditor*> (popup.get());
        ASSERT_NE (editor, nullptr);
        EXPECT_TRUE (editor->getEditor().isReadOnly());
        EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::F5Key)));
    }

    // The buffer inside an object shows its text, not its samples.
    auto popup = createDebugValuePopup ("o", debugObjectWith ({ { "b", juce::var (new juce::VariantBuffer (3)) } }));
    const auto text = dynamic_cast<JSONEditor*> (popup.get())->getDocument().getAllContent();
    EXPECT_TRUE (text.contains ("Buffer (size: 3)")) << text;
}

//==============================================================================
TEST (FolderPropertyRow, TypedPathsAreTakenOnlyWhenTheyNameAFolder)
{
    test::PrivateTempFolder temp ("folder_row");
    juce::Value value (juce::var ("/start"));
    FileNameValuePropertyComponent row ("Folder", 1, value);
    row.setSize (300, 25);
    auto& editor = row.getEditor();
    editor.setSize (200, 25);

    EXPECT_EQ (editor.textField.getText(), "/start");
    // With an editor 200 wide the button takes the last 60 pixels, from 140, and the text field
    // ends at 135, which leaves a gap of 5.
    EXPECT_EQ (editor.browseButton.getBounds(), juce::Rectangle<int> (140, 0, 60, 25));
    EXPECT_EQ (editor.textField.getBounds(), juce::Rectangle<int> (0, 0, 135, 25));

    struct Case
    {
        juce::String typed;
        juce::String expected;
    };

    // The cases run in order on one row and the value carries over. The two refused paths come
    // first, so they must leave "/start" in place; after the temp folder is taken, "~" and the
    // empty text replace it in turn.
    const Case cases[] = {
        { "relative/path", "/start" },
        { temp.get().getChildFile ("missing").getFullPathName(), "/start" },
        { temp.get().getFullPathName(), temp.get().getFullPathName() },
        { "~", "~" },
        { "", "" },
    };

    for (const auto& c : cases)
    {
        // Setting the text without a notification keeps listeners quiet, so the direct call on the
        // next line is what commits it.
        editor.textField.setText (c.typed, juce::dontSendNotification);
        editor.textEditorReturnKeyPressed (editor.textField);
        EXPECT_EQ (value.toString(), c.expected) << c.typed;
    }

    // "~/..." naming an existing folder is kept as typed.
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("~"), false, "*", juce::File::findDirectories))
    {
        const auto typed = "~/" + entry.getFile().getFileName();
        editor.textField.setText (typed, juce::dontSendNotification);
        editor.textEditorFocusLost (editor.textField);
        EXPECT_EQ (value.toString(), typed);
        // One existing folder is enough. If the home folder has none, the loop body never runs.
        break;
    }
}

TEST (FolderPropertyRow, TheChooserSetsTheValueUnlessCancelled)
{
    test::PrivateTempFolder temp ("folder_row_chooser");
    // Declared before the row that is given its address, the service is destroyed after the row.
    DialogService dialogs;
    auto record = test::ScriptedDialogAnswerer::install (dialogs);
    juce::Value value (juce::var ("/start"));
    FileNameValuePropertyComponent row ("Folder", 1, value);
    row.setDialogService (&dialogs);

    // The answer has to be in place before the click, since the dialog is asked for while the
    // messages are pumped.
    record->answers = { test::ScriptedDialogAnswerer::cancel() };
    row.getEditor().browseButton.triggerClick();
    test::pumpMessages();
    ASSERT_EQ (record->asked.size(), 1u);
    EXPECT_EQ (record->asked[0].kind, DialogService::Kind::Folder);
    EXPECT_EQ (record->asked[0].title, "Select Folder");
    EXPECT_EQ (value.toString(), "/start");

    record->answers = { test::ScriptedDialogAnswerer::ok ({}, temp.get()) };
    row.getEditor().browseButton.triggerClick();
    test::pumpMessages();
    EXPECT_EQ (value.toString(), temp.get().getFullPathName());
    EXPECT_EQ (row.getEditor().textField.getText(), temp.get().getFullPathName());
}
