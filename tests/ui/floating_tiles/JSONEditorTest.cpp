/*
 * Drives a JSONEditor without a window, with a clock the test can move and a dialog service that
 * records its messages. A value becomes text in the editor's document; F5 or Apply parses that
 * text again and hands the result to the callback, while a parse error goes to the dialog service
 * and leaves everything else alone. Keys are handled at once, but button clicks and dialogs need
 * the message loop to be pumped before their effect can be checked. The last test covers
 * DelayedFunctionCaller by firing its timers by hand.
 */
#include "core/dialogs/DialogService.h"
#include "ui/floating_tiles/JSONEditor.h"

#include "tests/support/MessageLoop.h"
#include "tests/support/ScriptedDialogAnswerer.h"

#include <gtest/gtest.h>

using namespace taiv;

namespace
{

juce::var jsonValue (const juce::String& text)
{
    return juce::JSON::parse (text);
}

struct EditorFixture
{
    // The clock lambda reads the member each time it is called, so a test moves time simply by
    // adding to now.
    explicit EditorFixture (const juce::String& text = R"({"a": 1, "b": [1, 2, 3]})")
        : editor (jsonValue (text), [this] { return now; })
    {
        editor.setDialogService (&dialogs);
        editor.setSize (500, 400);
    }

    // Members are built in this order and destroyed in reverse. The clock is set before the
    // editor's constructor can read it, and the dialog service outlives the editor that points to
    // it.
    juce::uint32 now = 5000;
    DialogService dialogs;
    std::shared_ptr<test::ScriptedDialogAnswerer::Shared> record = test::ScriptedDialogAnswerer::install (dialogs);
    JSONEditor editor;
};

} // namespace

TEST (JSONEditor, LayoutOfEditorStripButtonAndCorner)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> code, label, apply;
    };

    // The bottom strip is 24 high and the button 50 wide: at 500 x 400 the code gets 400 - 24 =
    // 376 rows and the label 500 - 50 = 450 columns. At 40 x 20 both are cut to what is there,
    // leaving code and label with a size of zero, not a negative one.
    const Case cases[] = {
        { 500, 400, { 0, 0, 500, 376 }, { 0, 376, 450, 24 }, { 450, 376, 50, 24 } },
        { 40, 20, { 0, 0, 40, 0 }, { 0, 0, 0, 20 }, { 0, 0, 40, 20 } },
    };

    for (const auto& c : cases)
    {
        EditorFixture f;
        // setSize() does not go through the constrainer, so a size below its 200 x 300 minimum can
        // be laid out.
        f.editor.setSize (c.w, c.h);
        EXPECT_EQ (f.editor.getEditor().getBounds(), c.code) << c.w;
        EXPECT_EQ (f.editor.getInfoLabel().getBounds(), c.label) << c.w;
        EXPECT_EQ (f.editor.getApplyButton().getBounds(), c.apply) << c.w;
        // At 500 x 400 this is the square from (488, 388), lying over the lower right corner of
        // the Apply button.
        EXPECT_EQ (f.editor.getResizer().getBounds(), juce::Rectangle<int> (c.w - 12, c.h - 12, 12, 12)) << c.w;
    }

    EditorFixture f;
    EXPECT_EQ (f.editor.getConstrainer().getMinimumWidth(), 200);
    EXPECT_EQ (f.editor.getConstrainer().getMinimumHeight(), 300);
    EXPECT_EQ (f.editor.getApplyButton().getButtonText(), "Apply");
    EXPECT_EQ (f.editor.getEditor().findColour (juce::CodeEditorComponent::backgroundColourId).getARGB(), 0xff262626u);
    EXPECT_EQ (f.editor.getInfoLabel().findColour (juce::Label::backgroundColourId).getARGB(), 0xff363636u);
    EXPECT_TRUE (f.editor.getEditor().isReadOnly());
}

TEST (JSONEditor, TheTextIsTheValueOnSeveralLinesWithAtMostEightDecimals)
{
    EditorFixture f (R"({"x": 0.123456789123, "y": [1, 2]})");
    const auto text = f.editor.getDocument().getAllContent();
    EXPECT_TRUE (text.contains ("\n"));
    // 0.123456789123 rounded to eight decimals ends in 79; the next check makes sure the unrounded
    // ninth digit does not appear.
    EXPECT_TRUE (text.contains ("0.12345679"));
    EXPECT_FALSE (text.contains ("0.123456789"));

    // Undo right after opening leaves the text.
    f.editor.getDocument().undo();
    // If filling the document counted as an edit, the first undo would empty it.
    EXPECT_EQ (f.editor.getDocument().getAllContent(), text);
}

TEST (JSONEditor, F5AndApplyParseAndCallBackOnlyWithACallback)
{
    EditorFixture f;
    std::vector<juce::var> applied;

    // No callback: nothing handled.
    EXPECT_FALSE (f.editor.keyPressed (juce::KeyPress (juce::KeyPress::F5Key)));

    f.editor.setCallback ([&] (const juce::var& v) { applied.push_back (v); });
    f.editor.setEditable (true);

    struct Case
    {
        juce::ModifierKeys mods;
        bool handled;
    };

    // Only F5 without modifiers applies. JUCE gives ctrl and command the same flag except on Apple
    // systems, so elsewhere the last two cases test the same key.
    const Case cases[] = {
        { {}, true },
        { juce::ModifierKeys::shiftModifier, false },
        { juce::ModifierKeys::ctrlModifier, false },
        { juce::ModifierKeys::altModifier, false },
        { juce::ModifierKeys::commandModifier, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (f.editor.keyPressed (juce::KeyPress (juce::KeyPress::F5Key, c.mods, 0)), c.handled) << c.mods.getRawFlags();

    EXPECT_FALSE (f.editor.keyPressed (juce::KeyPress (juce::KeyPress::F4Key)));
    // Five F5 presses and one F4 were sent since the callback was set, and just the plain F5
    // reached it.
    ASSERT_EQ (applied.size(), 1u);
    EXPECT_EQ ((int) applied[0]["a"], 1);

    f.editor.getDocument().replaceAllContent (R"({"a": 2})");
    f.editor.getApplyButton().triggerClick();
    // triggerClick() only posts the click, so the callback runs during this pump and not before.
    test::pumpMessages();
    ASSERT_EQ (applied.size(), 2u);
    EXPECT_EQ ((int) applied[1]["a"], 2);
}

TEST (JSONEditor, InvalidTextIsReportedAndChangesNothing)
{
    EditorFixture f;
    int calls = 0;
    f.editor.setCallback ([&] (const juce::var&) { ++calls; });
    f.editor.setEditable (true);
    f.editor.getDocument().replaceAllContent (R"({"a": )");

    // The key counts as handled although parsing fails; the failure shows up in the dialog and not
    // in the return value.
    EXPECT_TRUE (f.editor.keyPressed (juce::KeyPress (juce::KeyPress::F5Key)));
    test::pumpMessages();

    EXPECT_EQ (calls, 0);
    // The broken text stays as typed, so it can be corrected.
    EXPECT_EQ (f.editor.getDocument().getAllContent(), R"({"a": )");
    ASSERT_EQ (f.record->asked.size(), 1u);
    EXPECT_EQ (f.record->asked[0].kind, DialogService::Kind::Message);
    EXPECT_EQ (f.record->asked[0].title, "JSON Parser Error");
    EXPECT_EQ (f.record->asked[0].icon, DialogService::Error);
    EXPECT_TRUE (f.record->asked[0].message.isNotEmpty());

    // Text nested far too deep is refused by the parser instead of exhausting the stack.
    f.editor.getDocument().replaceAllContent (juce::String::repeatedString ("[", 40000));
    EXPECT_TRUE (f.editor.keyPressed (juce::KeyPress (juce::KeyPress::F5Key)));
    test::pumpMessages();
    EXPECT_EQ (calls, 0);
    ASSERT_EQ (f.record->asked.size(), 2u);
    EXPECT_EQ (f.record->asked[1].title, "JSON Parser Error");
}

TEST (JSONEditor, TheChangeHintShowsOnlyAfterTheFirstSecond)
{
    EditorFixture f;
    auto& label = f.editor.getInfoLabel();

    // The clock now reads 5999, 999 ms after the editor was made at 5000, which is still too early
    // for the hint.
    f.now += 999;
    f.editor.getDocument().insertText (0, " ");
    EXPECT_TRUE (label.getText().isEmpty());
    EXPECT_EQ (label.findColour (juce::Label::backgroundColourId).getARGB(), 0xff363636u);

    f.now += 1;
    // At 6000 exactly 1000 ms have passed, and that is enough. The hint is set by a change to the
    // document, so an edit is needed after moving the clock; it appears even though this one
    // restores the opening text.
    f.editor.getDocument().deleteSection (0, 1);
    EXPECT_EQ (label.getText(), "Press F5 or Apply to apply the changes");
    EXPECT_EQ (label.findColour (juce::Label::backgroundColourId).getARGB(), 0x22ff0000u);

    // Painted: the strip below the code carries the tint over the editor's background.
    juce::Image image (juce::Image::ARGB, 500, 400, true);
    {
        juce::Graphics g (image);
        f.editor.paintEntireComponent (g, false);
    }
    // This point lies in the code area, above the strip that starts at y = 376, and must keep the
    // opaque background.
    EXPECT_EQ (image.getPixelAt (300, 200).getARGB(), 0xff262626u);

    // The counter wrapping around still counts as time passed.
    EditorFixture wrapped;
    wrapped.now = 0xffffff00u;
    // Only the clock of the fixture is used here. A second editor is needed because the start time
    // is taken when the editor is made.
    JSONEditor late (jsonValue ("[]"), [&] { return wrapped.now; });
    // 0xffffff00 + 0x200 + 1000 wraps to 1256, a number smaller than the start. Unsigned
    // subtraction still gives 1512 ms, while comparing the two times directly would say that none
    // had passed.
    wrapped.now += 0x200u + 1000u;
    late.getDocument().insertText (0, " ");
    EXPECT_EQ (late.getInfoLabel().getText(), "Press F5 or Apply to apply the changes");
}

TEST (DelayedFunctionCaller, RunsOnceAndNotForAGoneTarget)
{
    int calls = 0;
    // A raw pointer because the caller owns itself; it must not be touched after its callback has
    // run.
    auto* caller = new DelayedFunctionCaller ([&] { ++calls; }, 0);
    caller->timerCallback(); // deletes itself
    EXPECT_EQ (calls, 1);

    // The one whose target went does nothing when it fires.
    auto gone = std::make_unique<juce::Component>();
    juce::Component alive;
    bool aliveCalled = false;
    // The long interval keeps the real timers from firing during the test, so the calls below are
    // the only ones.
    auto* forGone = DelayedFunctionCaller::callWhileAlive (gone.get(), [&] { ++calls; }, 100000);
    auto* forAlive = DelayedFunctionCaller::callWhileAlive (&alive, [&] { aliveCalled = true; }, 100000);
    gone.reset();

    forGone->timerCallback();
    forAlive->timerCallback();

    EXPECT_TRUE (aliveCalled);
    // Still 1 from the first part: the function for the destroyed component was skipped.
    EXPECT_EQ (calls, 1);
}
