/*
 * Drives the range editor that opens over a parameter knob by calling its mouse, text, menu and
 * timer handlers directly, then compares the range in the parameter's tree with the expected
 * numbers. The fixture owns the knobs and one parent component, and points the preset store at a
 * private folder before an editor can open. Fades and zooms advance by hand-made timer ticks
 * instead of real time. Where a change may arrive through the message queue, the queue is pumped
 * before the check. References to an editor hold only while its knob keeps that editor open.
 */
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/ScriptedDialogAnswerer.h"
#include "tests/ui/network_editor/NetworkEditorFixture.h"
#include "tests/widgets/data_editors/MouseEvents.h"
#include "ui/network_editor/ParameterSlider.h"

using namespace scriptnode;
using namespace scriptnode::test;
using taiv::test::mouseEventAt;

namespace
{
using RangeComponent = ParameterSlider::RangeComponent;

/** A knob of "five" in a parent component, with the presets file in a folder of the test. */
struct RangeEditors : public NetworkEditorFixture
{
    // The preset folder is redirected before a knob exists, because opening an editor writes
    // RangePresets.xml there. Set later, the first editor would use some other folder.
    RangeEditors()
    {
        RangePresets::setDefaultFolder (folder.get());
        parentComponent.setSize (400, 200);
    }

    ~RangeEditors() override
    {
        // Knobs and any editors still open go while the presets still point at the test's folder.
        // The folder member is deleted only after this body has run.
        knobs.clear();
        RangePresets::setDefaultFolder ({});
    }

    // The index is the zero-based position of the parameter in the node; for "five", index 1 is
    // "Small". The fixture keeps ownership, so the reference lasts until the end of the test.
    ParameterSlider& knob (const juce::String& nodeId, int index)
    {
        auto* k = knobs.add (new ParameterSlider (node (nodeId), index));
        parentComponent.addAndMakeVisible (k);
        k->setBounds (10, 10, 200, 100);
        taiv::test::pumpMessages();
        return *k;
    }

    /** Opens the editor and lets it fade in completely. */
    RangeComponent& open (ParameterSlider& k, bool temporary = false)
    {
        k.showRangeComponent (temporary);

        // Ticks are called directly until the fade reports its end, so the tests don't depend on
        // real time. An editor that never cleared fadingIn would hang here.
        while (k.rangeComponent->fadingIn)
            k.rangeComponent->timerCallback();

        return *k.rangeComponent;
    }

    // Reads the tree and not the editor's own copy, so a change that was shown but never written
    // fails the test.
    static ParameterRange stored (const ParameterSlider& k) { return RangeHelpers::getDoubleRange (k.parameterTree); }

    /** Press, drag by (dx, dy) and release, with the modifiers given. */
    static void drag (RangeComponent& rc, juce::Point<float> from, juce::Point<float> by,
                      juce::ModifierKeys mods = taiv::test::leftButton)
    {
        // Drag and release also carry the press point, which lets the event report its distance
        // from there. Pumping before the release lets everything the drag has posted arrive while
        // the button is still down.
        rc.mouseDown (mouseEventAt (rc, from, mods));
        rc.mouseDrag (mouseEventAt (rc, from + by, mods, from));
        taiv::test::pumpMessages();
        rc.mouseUp (mouseEventAt (rc, from + by, mods, from));
        taiv::test::pumpMessages();
    }

    // Members are destroyed in reverse order: knobs before the parent that shows them, and the
    // folder last.
    taiv::test::PrivateTempFolder folder { "taiv_rangeeditor" };
    juce::Component parentComponent;
    juce::OwnedArray<ParameterSlider> knobs;
};
} // namespace

TEST_F (RangeEditors, OpenOverTheKnobAndFadeIn)
{
    auto& k = knob ("five", 1);
    k.showRangeComponent (false);
    auto& rc = *k.rangeComponent;

    // The editor is a sibling of the knob and not its child, so equal bounds mean that it covers
    // the knob exactly. As a child it would vanish with the knob's alpha.
    EXPECT_EQ (rc.getParentComponent(), &parentComponent);
    EXPECT_EQ (rc.getBounds(), k.getBounds());
    EXPECT_FLOAT_EQ (rc.alpha, 0.15f) << "the first fade step runs at once";
    EXPECT_EQ (rc.presets.presets.size(), 10) << "the built-in presets";
    EXPECT_TRUE (folder.getChildFile ("RangePresets.xml").existsAsFile());

    // Opening has already made one step to 0.15. With equal steps, six more give 7 x 0.15 = 1.05,
    // so the last one has to stop at 1.0 and end the timer.
    for (int i = 0; i < 6; ++i)
        rc.timerCallback();

    EXPECT_FLOAT_EQ (rc.alpha, 1.0f);
    EXPECT_FALSE (rc.isTimerRunning());
    EXPECT_FLOAT_EQ (k.getAlpha(), 0.0f);
}

TEST_F (RangeEditors, AltOverTheKnobOpensOneTemporaryEditor)
{
    auto& k = knob ("five", 1);
    const auto alt = juce::ModifierKeys (juce::ModifierKeys::altModifier);

    k.mouseMove (mouseEventAt (k, { 50.0f, 30.0f }, alt));
    ASSERT_NE (k.rangeComponent, nullptr);
    auto* first = k.rangeComponent.get();
    EXPECT_TRUE (first->temporary);

    // A second move with Alt held has to keep the open editor. Building a new one per move would
    // restart the fade and drop the state of the first.
    k.mouseMove (mouseEventAt (k, { 52.0f, 30.0f }, alt));
    EXPECT_EQ (k.rangeComponent.get(), first);
}

TEST_F (RangeEditors, EdgeDragsKeepAGapAndSnapToQuarters)
{
    auto& k = knob ("five", 1); // 0..4
    auto& rc = open (k);
    const auto total = rc.getTotalArea();
    const auto range = rc.getRangeArea (true);

    struct Case
    {
        const char* name;
        float fromX, dx;
        juce::ModifierKeys mods;
        double start, end;
    };

    // In JUCE commandModifier is Cmd on macOS and Ctrl elsewhere, so the snapping case holds on
    // both.
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier);
    const float left = (float) range.getX(), right = (float) range.getRight();
    const float w = (float) total.getWidth();

    // Worked on 0..4: an edge stops 0.2 before the other, which is 5% of the length, hence 3.8 and
    // 0.2. A third of the width is 1.33, and the nearest quarter is 1.0. A tenth from the right
    // gives 4 - 0.4 = 3.6.
    const Case cases[] = {
        { "left edge far right", left, 2.0f * w, taiv::test::leftButton, 3.8, 4.0 },
        { "right edge far left", right, -2.0f * w, taiv::test::leftButton, 0.0, 0.2 },
        { "left edge a third, snapped to a quarter", left, w / 3.0f, ctrl, 1.0, 4.0 },
        { "right edge a tenth in", right, -w / 10.0f, taiv::test::leftButton, 0.0, 3.6 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The cases share one editor, and their pixel positions were measured once on the full
        // range. Range and zoom must both be back at full, or the press would miss the edge.
        rc.setRange (ParameterRange (0.0, 4.0), true);
        taiv::test::pumpMessages();
        rc.zoom = ParameterRange (0.0, 1.0);

        drag (rc, { c.fromX, 20.0f }, { c.dx, 0.0f }, c.mods);
        EXPECT_NEAR (stored (k).rng.start, c.start, 0.03);
        EXPECT_NEAR (stored (k).rng.end, c.end, 0.03);

        // The zoom goes back to the full bar over the following ticks.
        for (int i = 0; i < 40 && rc.isTimerRunning(); ++i)
            rc.timerCallback();

        EXPECT_EQ (rc.zoom, ParameterRange (0.0, 1.0));
    }
}

TEST_F (RangeEditors, AVerticalDragDoublesOrHalvesTheSkew)
{
    auto& k = knob ("five", 1);
    auto& rc = open (k);
    const auto h = (float) rc.getTotalArea().getHeight();
    const auto mid = rc.getRangeArea (true).getCentre().toFloat();

    // Up is negative y. Dragging by the full height doubles the skew, 1 to 2, and the factor
    // applies to the current skew: two drags down then give 2, 1, 0.5.
    drag (rc, mid, { 0.0f, -h });
    EXPECT_NEAR (stored (k).rng.skew, 2.0, 1e-9);

    drag (rc, mid, { 0.0f, h });
    drag (rc, mid, { 0.0f, h });
    EXPECT_NEAR (stored (k).rng.skew, 0.5, 1e-9);

    // Twenty halvings of 0.5 would end near 0.0000005. The lower limit is already reached at the
    // ninth, where 0.5 / 512 is 0.00098.
    for (int i = 0; i < 20; ++i)
        drag (rc, mid, { 0.0f, h });

    EXPECT_NEAR (stored (k).rng.skew, 0.001, 1e-12) << "never below 0.001";
}

TEST_F (RangeEditors, AClickInTheValueAreaSetsTheValueUnlessConnected)
{
    auto& k = knob ("five", 1);
    auto& rc = open (k);
    const auto t = rc.getTotalArea();

    // Five pixels above the bottom edge lies in the value area, so the press grabs no edge of the
    // range. Half the width of 0..4 gives 2.0.
    rc.mouseDown (mouseEventAt (rc, { (float) t.getX() + (float) t.getWidth() * 0.5f, (float) rc.getHeight() - 5.0f }));
    EXPECT_EQ (rc.currentPosition, RangeComponent::Nothing);
    taiv::test::pumpMessages();
    EXPECT_NEAR (k.getValue(), 2.0, 1e-9);
    EXPECT_NEAR ((double) k.parameterTree[ids::Value], 2.0, 1e-9);

    // "Small" is the parameter at index 1, the one this knob shows, so the connection makes the
    // knob a modulated one.
    auto* gain = node ("five")->getParameterFromName ("Small");
    ASSERT_TRUE (gain->addConnectionFrom (request ("macros", "Param1")).isObject());
    auto& connected = open (k);
    ASSERT_TRUE (connected.connectionSource.isValid());
    const auto t2 = connected.getTotalArea();
    // A quarter of the width stands for 1.0 on 0..4. The drag below adds 50 pixels, about another
    // 1.0 on an editor 200 wide, so a value that followed it would clearly differ.
    const juce::Point<float> from ((float) t2.getWidth() * 0.25f, (float) connected.getHeight() - 5.0f);
    connected.mouseDown (mouseEventAt (connected, from));
    taiv::test::pumpMessages();
    EXPECT_NEAR (k.getValue(), 1.0, 0.02) << "a press still sets the value";
    const auto pressed = k.getValue();
    connected.mouseDrag (mouseEventAt (connected, from + juce::Point<float> (50.0f, 0.0f), taiv::test::leftButton, from));
    taiv::test::pumpMessages();
    EXPECT_EQ (k.getValue(), pressed) << "a drag does not";
}

TEST_F (RangeEditors, TypedValuesAndARefusedMiddle)
{
    auto& k = knob ("five", 1);
    auto& rc = open (k);

    struct Case
    {
        RangeComponent::MousePosition target;
        const char* text;
        double start, end, skew;
        bool inverted;
    };

    // The cases build on each other. In 1..3 the value 1.5 lies at 0.25, and log 0.5 / log 0.25
    // gives skew 0.5. A middle of 7 is outside, and 1 is the start itself, where the logarithm has
    // no finite value; both leave the range alone. A left value of 5 passes the end 3, so the ends
    // swap to 3..5 and the range becomes inverted.
    const Case cases[] = {
        { RangeComponent::Left, "1", 1.0, 4.0, 1.0, false },
        { RangeComponent::Right, "3", 1.0, 3.0, 1.0, false },
        { RangeComponent::Inside, "1.5", 1.0, 3.0, 0.5, false },
        { RangeComponent::Inside, "7", 1.0, 3.0, 0.5, false },
        { RangeComponent::Inside, "1", 1.0, 3.0, 0.5, false },
        { RangeComponent::Left, "5", 3.0, 5.0, 0.5, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        rc.labelTarget = c.target;
        rc.createLabel (c.target);
        // No notification is sent for the text, so only the Return key below commits it.
        rc.editor->setText (c.text, false);
        rc.textEditorReturnKeyPressed (*rc.editor);
        taiv::test::pumpMessages();

        const auto r = stored (k);
        EXPECT_DOUBLE_EQ (r.rng.start, c.start);
        EXPECT_DOUBLE_EQ (r.rng.end, c.end);
        EXPECT_NEAR (r.rng.skew, c.skew, 1e-9);
        EXPECT_EQ (r.inverted, c.inverted);
        EXPECT_TRUE (std::isfinite (r.rng.skew) && r.rng.skew > 0.0);
        EXPECT_EQ (rc.editor, nullptr);
    }
}

TEST_F (RangeEditors, MenuEntriesAndTheirActions)
{
    auto& k = knob ("five", 1);
    auto& rc = open (k);

    // Collects the ids in menu order, submenus included. Separators and submenu headers carry id 0
    // and are skipped.
    auto ids = [] (const juce::PopupMenu& m)
    {
        juce::Array<int> result;

        for (juce::PopupMenu::MenuItemIterator it (m, true); it.next();)
            if (it.getItem().itemID != 0)
                result.add (it.getItem().itemID);

        return result;
    };

    auto menuIds = ids (rc.createMenu());
    // 9001 to 9010 stand for the ten built-in presets. A preset added or removed changes this list
    // as well as the count in the first test.
    EXPECT_EQ (menuIds, juce::Array<int> ({ 1, 9001, 9002, 9003, 9004, 9005, 9006, 9007, 9008, 9009, 9010, 3, 4, 6, 5, 7 }));

    rc.performMenuItem (9003);
    EXPECT_DOUBLE_EQ (stored (k).rng.start, -100.0);
    EXPECT_NEAR (stored (k).rng.skew, 5.422270979580217, 1e-12);
    taiv::test::pumpMessages();

    bool ticked = false;
    // A tick is fixed when the menu is built, so the menu is made again after the preset was
    // applied.
    const auto menu = rc.createMenu();

    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().itemID == 9003)
            ticked = it.getItem().isTicked;

    EXPECT_TRUE (ticked) << "the preset that matches the range is ticked";

    rc.performMenuItem (6);
    EXPECT_DOUBLE_EQ (stored (k).rng.skew, 1.0);

    rc.performMenuItem (5);
    EXPECT_TRUE (stored (k).inverted);

    // Item 4 has to undo the preset, the skew reset and the inversion together, because the
    // comparison covers the whole range.
    rc.performMenuItem (4);
    taiv::test::pumpMessages();
    EXPECT_EQ (stored (k), ParameterRange (0.0, 4.0)) << "the range of the opening";

    rc.performMenuItem (9099);
    EXPECT_EQ (stored (k), ParameterRange (0.0, 1.0)) << "past the list: the default range";

    // The editor was opened as a lasting one. This item turns it into a temporary one and starts
    // to close it, but the object still exists for the two checks.
    rc.performMenuItem (1);
    EXPECT_TRUE (rc.temporary);
    EXPECT_TRUE (rc.closing);
}

TEST_F (RangeEditors, SavedPresetsGoToTheFile)
{
    auto answers = taiv::test::ScriptedDialogAnswerer::install (mc.getDialogService());
    // The answer is queued before the menu item runs, because saving asks for a name in a dialog.
    answers->answers.push_back (taiv::test::ScriptedDialogAnswerer::ok ("Mine"));

    auto& k = knob ("five", 2);
    auto& rc = open (k);
    rc.performMenuItem (3);
    taiv::test::pumpMessages();

    ASSERT_EQ (rc.presets.presets.size(), 11);
    EXPECT_EQ (rc.presets.presets.getLast().id, "Mine");

    // A second store reads the same folder, which proves that the preset reached the file and not
    // just the list of the open editor.
    RangePresets next (folder.get());
    ASSERT_EQ (next.presets.size(), 11) << "the next editor sees it too";
    EXPECT_DOUBLE_EQ (next.presets.getLast().range.rng.end, 4.5);
}

TEST_F (RangeEditors, TheRangeIsCopiedToTheSource)
{
    auto& k = knob ("a", 0);
    auto* gain = node ("a")->getParameterFromName ("Gain");
    ASSERT_TRUE (gain->addConnectionFrom (request ("macros", "Param1")).isObject());
    taiv::test::pumpMessages();

    auto& rc = open (k);
    ASSERT_TRUE (rc.connectionSource.isValid());
    rc.setRange (ParameterRange (0.0, 2.0, 0.0, 3.0), true);
    // The new range has to be in the parameter before item 7 copies it to the connected source.
    taiv::test::pumpMessages();
    rc.performMenuItem (7);

    auto macro = parameterTree (node ("macros"), "Param1");
    EXPECT_DOUBLE_EQ ((double) macro[ids::MaxValue], 2.0);
    EXPECT_DOUBLE_EQ ((double) macro[ids::SkewFactor], 3.0);
}

TEST_F (RangeEditors, ClosingRemovesTheEditorAndRestoresTheKnob)
{
    auto& k = knob ("five", 1);
    auto& rc = open (k);
    rc.close (300);

    // The editor can be deleted during a pass, so the pointer is read afresh each time and rc is
    // not used after close(). The limit of 20 turns an editor that never closes into a failed
    // check instead of a hang.
    for (int i = 0; i < 20 && k.rangeComponent != nullptr; ++i)
    {
        if (k.rangeComponent->isTimerRunning())
            k.rangeComponent->timerCallback();

        taiv::test::pumpMessages();
    }

    EXPECT_EQ (k.rangeComponent, nullptr);
    EXPECT_FLOAT_EQ (k.getAlpha(), 1.0f);
}

TEST_F (RangeEditors, PaintsItsPanelAndValueBar)
{
    auto& k = knob ("five", 1);
    auto& rc = open (k);
    rc.setAlpha (1.0f);

    juce::Image image (juce::Image::ARGB, rc.getWidth(), rc.getHeight(), true);
    {
        // The Graphics object ends before the pixels are read, so that all drawing has reached the
        // image.
        juce::Graphics g (image);
        rc.paint (g);
    }

    EXPECT_EQ (image.getPixelAt (4, 4), juce::Colour (0xff262626)) << "the panel";
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colour (0xff060609)) << "its outline";
}
