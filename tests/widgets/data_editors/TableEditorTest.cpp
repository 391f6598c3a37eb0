/*
 * Drives a TableEditor with synthetic mouse events and checks three things that must agree: the
 * table's graph points, the editor's drag points and the painted pixels. The fixture sizes the
 * editor to 200 by 100, so pixel (px, py) stands for x = px / 200 and y = 1 - py / 100, which is
 * where most expected numbers come from. A gesture is a press, optional drags and a release, in
 * that order, because the later events carry the position of the press. Changes made directly on
 * the table reach the drag points through the message queue, so tests pump messages before they
 * rely on the new layout.
 */
#include "widgets/data_editors/TableEditor.h"

#include "tests/support/MessageLoop.h"
#include "tests/widgets/data_editors/MouseEvents.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"

#include <gtest/gtest.h>

namespace taiv
{
namespace
{

struct FakeTableClipboard : public CopyPasteTarget::Clipboard
{
    void copyText (const juce::String& t) override { text = t; ++copies; }
    juce::String getText() override { return text; }

    // Starts with non-empty text so that copying an empty string is distinguishable from not
    // copying at all.
    juce::String text { "untouched" };
    int copies = 0;
};

// Counts the gesture callbacks and keeps the last reported position. That position is in table
// values from 0 to 1, so the initial -1 shows that nothing has arrived yet.
struct DragCounter : public TableEditor::EditListener
{
    void pointDragStarted (juce::Point<int>, float x, float y) override { ++started; lastX = x; lastY = y; }
    void pointDragged (juce::Point<int>, float x, float y) override { ++dragged; lastX = x; lastY = y; }
    void pointDragEnded() override { ++ended; }

    int started = 0, dragged = 0, ended = 0;
    float lastX = -1.0f, lastY = -1.0f;
};

class TableEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        table = new SampleLookupTable();
        editor = std::make_unique<TableEditor> (nullptr, table.get());
        editor->setSize (200, 100);
    }

    void TearDown() override
    {
        // The editor goes first, while the table member still holds the table it edits. Pumping
        // afterwards delivers messages left in the queue, so they don't run into the next test.
        editor.reset();
        test::pumpMessages();
    }

    /** Black background, green fill, red line, blue ruler at a quarter: colours
        the painted image can be checked for area by area. */
    void useTestColoursWithRulerAtAQuarter()
    {
        editor->setUseCustomColours (true);
        editor->setColour (TableEditor::bgColour, juce::Colours::black);
        editor->setColour (TableEditor::fillColour, juce::Colours::green);
        editor->setColour (TableEditor::lineColour, juce::Colours::red);
        editor->setColour (TableEditor::rulerColour, juce::Colours::blue);
        editor->getRuler().setPosition (0.25f);
    }

    void press (juce::Point<float> p, juce::ModifierKeys mods = test::leftButton)
    {
        editor->mouseDown (test::mouseEventAt (*editor, p, mods));
        // Remembered for the following drag and release, which pass it on as the mouse-down
        // position of the gesture.
        downAt = p;
    }

    void drag (juce::Point<float> p, juce::ModifierKeys mods = test::leftButton)
    {
        editor->mouseDrag (test::mouseEventAt (*editor, p, mods, downAt));
    }

    void release (juce::Point<float> p, juce::ModifierKeys mods = test::leftButton)
    {
        // The buttons are stripped as they are already up at this point, so the editor has to know
        // from the press which kind of gesture is ending.
        editor->mouseUp (test::mouseEventAt (*editor, p, mods.withoutMouseButtons(), downAt));
    }

    /** A table with an inner point at (0.5, 0.5) that the editor already shows. */
    void useThreePointTable()
    {
        table->setGraphPoints ({ { 0.0f, 0.0f, 0.5f }, { 0.5f, 0.5f, 0.5f }, { 1.0f, 1.0f, 0.5f } }, -1, true);
        test::pumpMessages();
        ASSERT_EQ (editor->getNumDragPoints(), 3);
    }

    SampleLookupTable::Ptr table;
    std::unique_ptr<TableEditor> editor;
    juce::Point<float> downAt;
};

TEST_F (TableEditorTest, ShowsTheFallbackLineWithoutATableAndNoTableAfterDetaching)
{
    TableEditor own;
    own.setSize (200, 100);
    // An editor built without a table still has one to show, the fallback line with its two end
    // points.
    ASSERT_NE (own.getEditedTable(), nullptr);
    EXPECT_EQ (own.getNumDragPoints(), 2);
    EXPECT_TRUE (own.getDragPoint (0)->isStartPoint());
    EXPECT_TRUE (own.getDragPoint (1)->isEndPoint());
    // The start point (0, 0) lies at pixel (0, 100), and its 20 by 20 handle is centred there, so
    // half of it reaches past the editor's edge.
    EXPECT_EQ (own.getDragPoint (0)->getBounds(), juce::Rectangle<int> (-10, 90, 20, 20));

    // Passing null explicitly differs from constructing without a table: the fallback doesn't come
    // back and no drag points remain.
    own.setEditedTable (nullptr);
    EXPECT_EQ (own.getNumDragPoints(), 0);

    const auto image = test::paintComponent (own);
    EXPECT_TRUE (test::anyPainted (image, { 70, 40, 60, 20 })) << "the \"No table\" text";
    EXPECT_FALSE (test::anyPainted (image, { 0, 0, 40, 30 }));

    // Mouse handling without a table touches nothing.
    own.mouseDown (test::mouseEventAt (own, { 100.0f, 25.0f }));
    own.mouseUp (test::mouseEventAt (own, { 100.0f, 25.0f }, {}));
    EXPECT_EQ (own.getNumDragPoints(), 0);
}

TEST_F (TableEditorTest, AClickAddsAPointThatFollowsTheMouseAndRefillsOnlyAtRelease)
{
    DragCounter listener;
    editor->addEditListener (&listener);

    const auto before = table->getLookupValue (256);
    press ({ 100.0f, 25.0f });

    ASSERT_EQ (table->getNumGraphPoints(), 3);
    // Pixel (100, 25) gives x = 100 / 200 = 0.5 and y = 1 - 25 / 100 = 0.75.
    EXPECT_EQ (table->getGraphPoint (1), (Table::GraphPoint { 0.5f, 0.75f, 0.5f }));
    // The graph point exists at once, but the lookup values lag behind until the release. A refill
    // here would lift the middle of the table from about 0.5 to 0.75.
    EXPECT_EQ (table->getLookupValue (256), before) << "no refill during the gesture";
    EXPECT_EQ (listener.started, 1);
    ASSERT_NE (editor->getCurrentlyDraggedPoint(), nullptr);

    drag ({ 150.0f, 50.0f });
    EXPECT_EQ (table->getGraphPoint (1), (Table::GraphPoint { 0.75f, 0.5f, 0.5f }));
    EXPECT_EQ (listener.dragged, 1);
    EXPECT_FLOAT_EQ (listener.lastX, 0.75f);

    release ({ 150.0f, 50.0f });
    EXPECT_EQ (editor->getCurrentlyDraggedPoint(), nullptr);
    EXPECT_EQ (listener.ended, 1);
    // The point was dropped at (0.75, 0.5), and entry 384 is the one near x = 0.75, so it must now
    // read about 0.5.
    EXPECT_NEAR (table->getLookupValue (384), 0.5f, 0.01f) << "refilled at release";

    // The listener is a local that dies before TearDown destroys the editor, so it has to be
    // unregistered here.
    editor->removeEditListener (&listener);
}

TEST_F (TableEditorTest, SnapValuesCatchClicksWithinTenPixelsBefore)
{
    // At this width the snap values lie at pixels 50 and 100. The catch range includes its lower
    // edge and excludes its upper one: 40 snaps to 50 and 59 does too, while 60 stays at 60 / 200
    // = 0.3 and 39 at 0.195.
    editor->setSnapValues (juce::Array<juce::var> { 0.25, 0.5 });

    struct Case
    {
        int pixelX;
        float expectedX;
    };

    for (const auto& c : { Case { 53, 0.25f }, Case { 40, 0.25f }, Case { 59, 0.25f }, Case { 60, 0.3f },
                           Case { 39, 0.195f }, Case { 91, 0.5f }, Case { 120, 0.6f } })
    {
        table->reset();
        // Lets the editor drop the handle of the previous case. Otherwise the next press could
        // land on that old handle instead of adding a point.
        test::pumpMessages();
        press ({ (float) c.pixelX, 50.0f });
        release ({ (float) c.pixelX, 50.0f });

        ASSERT_EQ (table->getNumGraphPoints(), 3) << c.pixelX;
        EXPECT_FLOAT_EQ (table->getGraphPoint (1).x, c.expectedX) << c.pixelX;
    }

    // Anything but an array leaves the snap values as they are.
    editor->setSnapValues ("0.9");
    // Works in pixels on both sides: 53 is still caught by 0.25, which is pixel 50.
    EXPECT_EQ (editor->snapValue (53), 50);
}

TEST_F (TableEditorTest, RightOrCommandClickDeletesInnerPointsButNeverEndPoints)
{
    struct Case
    {
        const char* name;
        juce::Point<float> at;
        juce::ModifierKeys mods;
        int pointsLeft;
    };

    const juce::ModifierKeys command (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier);

    // The handles are centred on pixels (0, 100), (100, 50) and (200, 0) and are 20 pixels wide,
    // so these slightly off-centre clicks still hit them.
    for (const auto& c : { Case { "right on start", { 2.0f, 98.0f }, test::rightButton, 3 },
                           Case { "command on end", { 198.0f, 2.0f }, command, 3 },
                           Case { "right on inner", { 100.0f, 50.0f }, test::rightButton, 2 },
                           Case { "command on inner", { 101.0f, 49.0f }, command, 2 } })
    {
        // Restores all three points before each case, since the last two cases delete one.
        useThreePointTable();
        press (c.at, c.mods);
        release (c.at, c.mods);
        EXPECT_EQ (table->getNumGraphPoints(), c.pointsLeft) << c.name;
        EXPECT_EQ (editor->getNumDragPoints(), c.pointsLeft) << c.name;
    }
}

TEST_F (TableEditorTest, ShiftDragsVerticallyAndInnerPointsStayOffTheEdges)
{
    useThreePointTable();

    press ({ 100.0f, 50.0f });
    // With shift held the move to pixel 160 is ignored and x stays 0.5, while y follows to 1 - 20
    // / 100 = 0.8.
    drag ({ 160.0f, 20.0f }, test::leftButton.withFlags (juce::ModifierKeys::shiftModifier));
    EXPECT_FLOAT_EQ (table->getGraphPoint (1).x, 0.5f);
    EXPECT_FLOAT_EQ (table->getGraphPoint (1).y, 0.8f);

    // Without shift the same gesture moves x again. An inner point stops one pixel short of either
    // side, at 1 / 200 and 199 / 200, so it can't share an x with an end point; y may go all the
    // way to 0.
    drag ({ -40.0f, 130.0f });
    EXPECT_FLOAT_EQ (table->getGraphPoint (1).x, 1.0f / 200.0f);
    EXPECT_FLOAT_EQ (table->getGraphPoint (1).y, 0.0f);

    drag ({ 400.0f, 50.0f });
    EXPECT_FLOAT_EQ (table->getGraphPoint (1).x, 199.0f / 200.0f);
    release ({ 400.0f, 50.0f });

    // End points keep their x.
    press ({ 198.0f, 2.0f });
    drag ({ 100.0f, 30.0f });
    release ({ 100.0f, 30.0f });
    EXPECT_FLOAT_EQ (table->getGraphPoints().getLast().x, 1.0f);
    EXPECT_FLOAT_EQ (table->getGraphPoints().getLast().y, 0.7f);
}

TEST_F (TableEditorTest, EachDragEventIsOneUndoStep)
{
    juce::UndoManager um;
    table->setUndoManager (&um);
    useThreePointTable();

    press ({ 100.0f, 50.0f });

    for (auto p : { juce::Point<float> (110.0f, 40.0f), { 120.0f, 30.0f }, { 130.0f, 20.0f } })
    {
        // The undo manager groups actions until a new transaction begins, so this call is what
        // separates the drags into steps. The first call also keeps the first drag apart from
        // whatever was recorded earlier.
        um.beginNewTransaction();
        drag (p);
    }

    release ({ 130.0f, 20.0f });
    EXPECT_EQ (table->getGraphPoint (1), (Table::GraphPoint { 0.65f, 0.8f, 0.5f }));

    EXPECT_TRUE (um.undo());
    // The drags set (0.55, 0.6), (0.6, 0.7) and (0.65, 0.8). One undo returns to the second, two
    // more to the original (0.5, 0.5), and a redo then reapplies the first.
    EXPECT_EQ (table->getGraphPoint (1), (Table::GraphPoint { 0.6f, 0.7f, 0.5f }));
    EXPECT_TRUE (um.undo());
    EXPECT_TRUE (um.undo());
    EXPECT_EQ (table->getGraphPoint (1), (Table::GraphPoint { 0.5f, 0.5f, 0.5f }));

    EXPECT_TRUE (um.redo());
    EXPECT_EQ (table->getGraphPoint (1), (Table::GraphPoint { 0.55f, 0.6f, 0.5f }));
}

TEST_F (TableEditorTest, AnAddedPointIsUndoneAndUndoAfterTheEditorIsGoneFails)
{
    juce::UndoManager um;
    table->setUndoManager (&um);

    um.beginNewTransaction();
    press ({ 100.0f, 25.0f });
    release ({ 100.0f, 25.0f });
    ASSERT_EQ (table->getNumGraphPoints(), 3);

    EXPECT_TRUE (um.undo());
    EXPECT_EQ (editor->getNumDragPoints(), 2);
    EXPECT_EQ (table->getNumGraphPoints(), 2);

    EXPECT_TRUE (um.redo());
    EXPECT_EQ (table->getNumGraphPoints(), 3);

    // The recorded step for adding a point works through the editor, so it can't be undone once
    // the editor is destroyed. The table then keeps its three points, and the undo manager clears
    // its history on the failure.
    editor.reset();
    um.undo();
    EXPECT_EQ (table->getNumGraphPoints(), 3);
    EXPECT_FALSE (um.canUndo()) << "the failed step drops the history";
}

TEST_F (TableEditorTest, ARightButtonDragBendsTheSegmentUnderTheMouse)
{
    useThreePointTable();

    // Upwards over the full height adds 0.4 to the rising segment's curve.
    press ({ 150.0f, 100.0f }, test::rightButton);
    drag ({ 150.0f, 0.0f }, test::rightButton);
    release ({ 150.0f, 0.0f }, test::rightButton);
    EXPECT_NEAR (table->getGraphPoint (2).curve, 0.9f, 1.0e-6f);

    // Further bending stops at 1.
    press ({ 150.0f, 100.0f }, test::rightButton);
    drag ({ 150.0f, 0.0f }, test::rightButton);
    EXPECT_FLOAT_EQ (table->getGraphPoint (2).curve, 1.0f);
    release ({ 150.0f, 0.0f }, test::rightButton);
}

TEST_F (TableEditorTest, ADoubleClickRemovesAnInnerPoint)
{
    useThreePointTable();
    // Calls the double-click handler alone, without a press and release before it, so the removal
    // is its own doing. The final 2 is the click count.
    editor->mouseDoubleClick (test::mouseEventAt (*editor, { 100.0f, 50.0f }, test::leftButton, { 100.0f, 50.0f }, 2));
    EXPECT_EQ (table->getNumGraphPoints(), 2);

    editor->mouseDoubleClick (test::mouseEventAt (*editor, { 2.0f, 98.0f }, test::leftButton, { 2.0f, 98.0f }, 2));
    EXPECT_EQ (table->getNumGraphPoints(), 2);
}

TEST_F (TableEditorTest, CopyAndPasteGoThroughTheTextForm)
{
    FakeTableClipboard clipboard;
    // The clipboard is shared by all copy and paste targets, so the fake stays in place until it
    // is reset at the end of the test.
    CopyPasteTarget::setClipboard (&clipboard);

    EXPECT_EQ (editor->getObjectTypeName(), "Table Data");
    editor->copyAction();
    EXPECT_EQ (clipboard.copies, 1);
    EXPECT_EQ (clipboard.text, "") << "the default line copies as the empty text";

    useThreePointTable();
    // The empty text is valid input and brings back the default line. The drag points are checked
    // without pumping, so the paste has to update them before it returns.
    editor->pasteAction();
    EXPECT_EQ (table->getNumGraphPoints(), 2);
    EXPECT_EQ (editor->getNumDragPoints(), 2);

    useThreePointTable();
    editor->copyAction();
    const auto threePoints = clipboard.text;
    // Back to two points, so that a rejected paste (still 2) and an accepted one (3) give
    // different counts.
    table->reset();

    // Text that is no table changes nothing.
    clipboard.text = "not a table";
    editor->pasteAction();
    EXPECT_EQ (table->getNumGraphPoints(), 2);

    clipboard.text = threePoints;
    editor->pasteAction();
    EXPECT_EQ (table->getNumGraphPoints(), 3);

    // Must happen before the local fake goes out of scope, or later tests would reach a destroyed
    // clipboard.
    CopyPasteTarget::setClipboard (nullptr);
}

TEST_F (TableEditorTest, ChangesFromOtherThreadsArePostedAndSkippedDuringADrag)
{
    std::thread writer ([this] { table->setGraphPoints ({ { 0.0f, 0.0f, 0.5f }, { 0.3f, 0.9f, 0.5f }, { 1.0f, 1.0f, 0.5f } }, -1, true); });
    // After the join the table change is complete, so the old count of two drag points below comes
    // from the pending message and not from a race.
    writer.join();

    EXPECT_EQ (editor->getNumDragPoints(), 2) << "nothing rebuilt off the message thread";
    test::pumpMessages();
    EXPECT_EQ (editor->getNumDragPoints(), 3);

    // Grabs the handle of the new point: (0.3, 0.9) is pixel (60, 10).
    press ({ 60.0f, 10.0f });
    // Changes the table in the middle of the gesture. Rebuilding the drag points for it would
    // delete the one being dragged, so the editor has to leave them alone until the drag is over.
    table->setTablePoint (1, 0.3f, 0.2f, 0.5f);
    test::pumpMessages();
    EXPECT_NE (editor->getCurrentlyDraggedPoint(), nullptr) << "the dragged point survives";
    release ({ 60.0f, 10.0f });
}

TEST_F (TableEditorTest, DefaultColoursAndCustomPainting)
{
    struct Case
    {
        int id;
        juce::uint32 argb;
    };

    // The ids are spelled out as numbers so that renumbering a colour fails here; 1028 and 1029
    // continue the row as 0x404 and 0x405. Values are ARGB with alpha first, so 0x33ffffff is a
    // faint white.
    for (const auto& c : { Case { 0x400, 0x00000000 }, Case { 0x401, 0xffffffff }, Case { 0x402, 0x33ffffff },
                           Case { 0x403, 0xffffffff }, Case { 1028, 0xdd000000 }, Case { 1029, 0xbbffffff } })
        EXPECT_EQ (editor->findColour (c.id).getARGB(), c.argb) << c.id;

    useTestColoursWithRulerAtAQuarter();

    const auto image = test::paintComponent (*editor);
    // The default line runs from pixel (0, 100) to (200, 0). At x = 40 it is still at y = 80, well
    // below this area, and at x = 150 it has risen to y = 50, above the green one.
    EXPECT_TRUE (test::areaIs (image, { 10, 5, 30, 20 }, juce::Colours::black)) << "above the curve";
    EXPECT_TRUE (test::areaIs (image, { 150, 80, 20, 10 }, juce::Colours::green)) << "under the curve";
    EXPECT_TRUE (test::closeTo (image.getPixelAt (50, 10), juce::Colours::blue, 40)) << "the ruler";
}

TEST_F (TableEditorTest, AMarginInsetsTheCurvePointsRulerAndClicks)
{
    EXPECT_EQ (editor->getMargin(), 0);
    // Adds twice the margin of 9 to each side, so the table area keeps its 200 by 100 pixels and
    // the usual conversions hold after subtracting 9.
    editor->setSize (218, 118);
    editor->setMargin (9);
    ASSERT_EQ (editor->getTableArea(), juce::Rectangle<int> (9, 9, 200, 100));
    ASSERT_EQ (editor->getNumDragPoints(), 2);
    EXPECT_EQ (editor->getDragPoint (0)->getBounds(), juce::Rectangle<int> (-1, 99, 20, 20)) << "centred on the area's corner";
    EXPECT_EQ (editor->getDragPoint (1)->getBounds(), juce::Rectangle<int> (199, -1, 20, 20));

    useTestColoursWithRulerAtAQuarter();

    const auto image = test::paintComponent (*editor);
    EXPECT_TRUE (test::areaIs (image, { 150, 90, 40, 8 }, juce::Colours::green)) << "under the curve, inside the area";
    EXPECT_TRUE (test::areaIs (image, { 150, 112, 40, 5 }, juce::Colours::black)) << "the bottom margin stays empty";
    EXPECT_TRUE (test::areaIs (image, { 212, 40, 5, 40 }, juce::Colours::black)) << "the right margin stays empty";
    // The ruler moves with the area to 9 + 0.25 * 200 = 59. Pixel 50, where it would be without a
    // margin, must not show it.
    EXPECT_TRUE (test::closeTo (image.getPixelAt (59, 20), juce::Colours::blue, 40)) << "the ruler at a quarter of the area";
    EXPECT_FALSE (test::closeTo (image.getPixelAt (50, 20), juce::Colours::blue, 40));

    // A click maps into the area; one in the margin lands on its border.
    struct Case
    {
        juce::Point<float> at;
        Table::GraphPoint added;
    };

    // Pixel (109, 34) is (100, 25) inside the area, giving (0.5, 0.75). Pixel 114 lies below the
    // area's bottom edge at 109, so y is limited to 0 while x is still 50 / 200 = 0.25.
    for (const auto& c : { Case { { 109.0f, 34.0f }, { 0.5f, 0.75f, 0.5f } }, Case { { 59.0f, 114.0f }, { 0.25f, 0.0f, 0.5f } } })
    {
        press (c.at);
        release (c.at);
        ASSERT_EQ (table->getNumGraphPoints(), 3) << c.at.toString();
        EXPECT_EQ (table->getGraphPoint (1), c.added) << c.at.toString();
        table->setGraphPoints ({ { 0.0f, 0.0f, 0.5f }, { 1.0f, 1.0f, 0.5f } }, 2, true);
        test::pumpMessages();
    }

    // A negative margin counts as 0. The area then fills the whole 218 by 118 editor, and the end
    // handle is centred on (218, 0).
    editor->setMargin (-3);
    EXPECT_EQ (editor->getMargin(), 0);
    EXPECT_EQ (editor->getDragPoint (1)->getBounds(), juce::Rectangle<int> (208, -10, 20, 20));
}

TEST_F (TableEditorTest, TheValueLabelStaysInsideTheEditor)
{
    useThreePointTable();
    press ({ 100.0f, 50.0f });
    // Moves the point close to the top left corner, to (0.01, 0.95), where the label has no room
    // and must be pushed back to (0, 0).
    drag ({ 2.0f, 5.0f });

    const auto text = editor->getPointText (0.01f, 0.95f);
    EXPECT_EQ (text, "1% | 95%");

    const auto area = editor->getValueLabelArea (text);
    EXPECT_EQ (area.getX(), 0);
    EXPECT_EQ (area.getY(), 0);
    EXPECT_EQ (area.getHeight(), 24);

    // Painted before the release, while the point is still being dragged and its label is showing.
    const auto image = test::paintComponent (*editor);
    EXPECT_TRUE (test::anyPainted (image, area.reduced (2)));
    release ({ 2.0f, 5.0f });
}

} // namespace
} // namespace taiv
