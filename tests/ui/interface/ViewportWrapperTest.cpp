/*
 * Tests the viewport wrapper in its three forms: a plain scrolling viewport, a list of text lines
 * and a table backed by a script model. A test writes a small script, shows it as a live
 * interface, then changes properties or feeds clicks and keys to the widget and checks the widget,
 * the script value and the callback count. Property changes reach the widgets at a tick or message
 * loop run, so tick(), pumpMessages() or a direct updater call stands between a change and its
 * check. Two table tests also destroy the interface and check what the model, which outlives it,
 * is left with.
 */
#include "scripting/api/ScriptViewport.h"
#include "scripting/look_and_feel/ScriptedLookAndFeel.h"
#include "tests/ui/interface/LiveInterfaceFixture.h"
#include "ui/interface/DummyComponent.h"
#include "ui/interface/ViewportWrapper.h"
#include "widgets/ShownText.h"

namespace taiv::test
{
namespace
{

using ViewportWrapper = ScriptCreatedComponentWrappers::ViewportWrapper;

/** A viewport "V" shown live; its control callback counts calls in Globals. */
struct ViewportWrapperFixture : public LiveInterfaceFixture
{
    // Builds the script in a fixed order: the viewport "V" as v, its size, then extra, which can
    // therefore use v and add more components. The form is picked when the interface is built, so
    // properties such as "useList" belong in extra and not in a later set().
    ScriptContentComponent& showViewport (const juce::String& extra, int w = 200, int h = 100)
    {
        setCallback (JMP::onControl, "function onControl(number, value)\n{\nGlobals.calls++;\nGlobals.last = value;\n}\n");
        auto& cc = show ("const v = Content.addViewport(\"V\", 0, 0);\nv.set(\"width\", " + juce::String (w)
                         + ");\nv.set(\"height\", " + juce::String (h) + ");\n" + extra);
        // Zeroed after the interface is up, so calls made while it was being built don't count and
        // the callback's increment starts from a number.
        mc.getGlobalVariableObject()->setProperty ("calls", 0);
        return cc;
    }

    ViewportWrapper* wrapper() { return dynamic_cast<ViewportWrapper*> (live->getWrapperFor ("V")); }
    juce::ListBox* list() { return dynamic_cast<juce::ListBox*> (liveComponent ("V")); }
    int calls() const { return (int) global ("calls"); }

    // Looks a script method up by name and calls it through its slot, without compiling more
    // script. A failed ASSERT_TRUE leaves just this helper, and the calling test carries on.
    static void callMethod (Content::ScriptComponent& c, const char* name, juce::Array<juce::var> args)
    {
        int slot = -1, numArgs = -1;
        ASSERT_TRUE (c.findFunction (name, slot, numArgs)) << name;
        c.callFunction (slot, args.getRawDataPointer(), args.size());
    }

    // A left-over-free event with null components and no modifiers: enough to pass to a row click
    // directly, not for code that asks the event for its component.
    static juce::MouseEvent click()
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 nullptr, nullptr, juce::Time(), {}, juce::Time(), 1, false);
    }
};

TEST_F (ViewportWrapperFixture, TheFormIsChosenWhenTheWrapperIsBuilt)
{
    EXPECT_TRUE (ScriptCreatedComponentWrapper::hasWrapperForType ("ScriptedViewport"));
    showViewport ("");
    ASSERT_NE (wrapper(), nullptr);
    EXPECT_EQ (wrapper()->getMode(), ViewportWrapper::ViewportMode);
    auto* vp = dynamic_cast<juce::Viewport*> (liveComponent ("V"));
    ASSERT_NE (vp, nullptr);
    auto* dummy = dynamic_cast<DummyComponent*> (vp->getViewedComponent());
    ASSERT_NE (dummy, nullptr);
    EXPECT_EQ (dummy->getBounds(), juce::Rectangle<int> (0, 0, 4000, 4000));
    EXPECT_EQ (vp->getName(), "V");

    // "useList" set later changes nothing until the interface is rebuilt.
    set ("V", "useList", true);
    tick();
    EXPECT_EQ (wrapper()->getMode(), ViewportWrapper::ViewportMode);
    EXPECT_NE (dynamic_cast<juce::Viewport*> (liveComponent ("V")), nullptr);

    // The old interface is destroyed before the new one is made, so two never stand on the same
    // content at once.
    live = nullptr;
    live = std::make_unique<ScriptContentComponent> (processor);
    EXPECT_EQ (wrapper()->getMode(), ViewportWrapper::ListMode);
    EXPECT_NE (list(), nullptr);
}

TEST_F (ViewportWrapperFixture, AListShowsTheLinesAndAClickRunsTheCallback)
{
    auto& cc = showViewport ("v.set(\"useList\", true);\nv.set(\"items\", \"a\\nb\\nc\");\n"
                             "v.set(\"bgColour\", 0xFF0000FF);\nv.set(\"itemColour\", 0xFFFF0000);");
    auto* l = list();
    ASSERT_NE (l, nullptr);
    EXPECT_EQ (wrapper()->getMode(), ViewportWrapper::ListMode);
    EXPECT_EQ (l->getModel()->getNumRows(), 3);
    EXPECT_EQ (l->getRowHeight(), 28) << "font size 13 gives rows of 13 + 15";
    EXPECT_EQ (l->getSelectedRow(), 0) << "the value 0 selects the first row";

    // The click goes straight to the model, so no screen position is needed. The value changes at
    // once, while the callback is counted after the tick.
    wrapper()->getListModel()->listBoxItemClicked (1, click());
    EXPECT_EQ ((int) sc ("V")->getValue(), 1);
    tick();
    EXPECT_EQ (calls(), 1);
    EXPECT_EQ ((int) global ("last"), 1);

    // The value from the script selects without a callback.
    sc ("V")->setValue (2);
    wrapper()->updateValue (2);
    pumpMessages();
    tick();
    EXPECT_EQ (l->getSelectedRow(), 2);
    EXPECT_EQ (calls(), 1);

    // The selected row is drawn in itemColour, the others in bgColour.
    const auto image = paintComponent (cc);
    // Row 2 spans y 56 to 84, so 28 * 2 + 14 = 70 is its middle, and 14 is the middle of row 0. At
    // x 150 the pixel lies clear of the one-letter text on the left.
    EXPECT_TRUE (closeTo (image.getPixelAt (150, 28 * 2 + 14), juce::Colour (0xffff0000)));
    EXPECT_TRUE (closeTo (image.getPixelAt (150, 14), juce::Colour (0xff0000ff)));
}

TEST_F (ViewportWrapperFixture, SameItemsKeepTheSelectionOtherItemsClearIt)
{
    showViewport ("v.set(\"useList\", true);\nv.set(\"items\", \"a\\nb\\nc\");");
    auto* l = list();
    sc ("V")->setValue (1);
    wrapper()->updateValue (1);

    // The same text is written again. Row 1 has to stay selected, so an update may not reset the
    // list unless its lines differ.
    set ("V", "items", "a\nb\nc");
    tick();
    EXPECT_EQ (l->getSelectedRow(), 1);

    // Rows 0 and 1 are the same as before, yet the selection goes: a changed list clears it as a
    // whole, without matching old lines to new ones.
    set ("V", "items", "a\nb\nd\ne");
    tick();
    EXPECT_EQ (l->getSelectedRow(), -1);
    EXPECT_EQ (l->getModel()->getNumRows(), 4);
}

// A long list offers every line, each drawn cut to its one line: the value's
// row far down the list shows selected, a click on the last row selects it,
// and the script keeps every line whole.
TEST_F (ViewportWrapperFixture, ALongListOffersEveryLineCutToOneLine)
{
    juce::StringArray lines;

    for (int i = 0; i < 5000; ++i)
        lines.add ("Line " + juce::String (i));

    lines.set (0, juce::String::repeatedString ("a", 4 * maxShownLineCharacters));
    // The text travels through Globals, not as a literal in the script source. The global is
    // removed once the property has taken it.
    mc.getGlobalVariableObject()->setProperty ("lines", lines.joinIntoString ("\n"));
    showViewport ("v.set(\"useList\", true);\nv.set(\"items\", Globals.lines);");
    mc.getGlobalVariableObject()->removeProperty ("lines");
    sc ("V")->setValue (4500);
    wrapper()->updateValue (4500);

    auto* l = list();
    ASSERT_NE (l, nullptr);
    auto* rows = wrapper()->getListModel();
    EXPECT_EQ (l->getModel()->getNumRows(), 5000);
    EXPECT_EQ (l->getSelectedRow(), 4500);
    EXPECT_EQ (rows->getRowText (0), juce::String::repeatedString ("a", maxShownLineCharacters));
    EXPECT_EQ (rows->getRowText (4500), "Line 4500");
    EXPECT_EQ (rows->getRowText (4999), "Line 4999");

    rows->listBoxItemClicked (4999, click());
    EXPECT_EQ ((int) sc ("V")->getValue(), 4999);

    auto* viewport = dynamic_cast<Content::ScriptedViewport*> (sc ("V"));
    ASSERT_NE (viewport, nullptr);
    // Compares with the uncut lines: the limit applies to what a row shows, not to the stored
    // items.
    EXPECT_EQ (viewport->getItemLines(), lines);
}

TEST_F (ViewportWrapperFixture, FontSizeSetsTheRowHeight)
{
    showViewport ("v.set(\"useList\", true);\nv.set(\"items\", \"a\");\nv.set(\"fontSize\", 20);\nv.set(\"alignment\", \"right\");");
    // Same rule as for the default size: 20 + 15 = 35, and 30 + 15 = 45 after the change below.
    EXPECT_EQ (list()->getRowHeight(), 35);
    EXPECT_EQ (wrapper()->getListModel()->justification, juce::Justification::right);

    set ("V", "fontSize", 30);
    tick();
    EXPECT_EQ (list()->getRowHeight(), 45);
}

TEST_F (ViewportWrapperFixture, TheViewPositionIsAFractionOfTheScrollableRange)
{
    showViewport ("v.set(\"viewPositionY\", 0.5);");
    auto* vp = dynamic_cast<juce::Viewport*> (liveComponent ("V"));
    ASSERT_NE (vp, nullptr);
    pumpMessages();
    // The content is 4000 high and the view 100, which leaves 3900 to scroll; half of that is
    // 1950. The x position was not set and stays 0.
    EXPECT_EQ (vp->getViewPosition(), juce::Point<int> (0, 1950));

    // Past the end: the viewport keeps the view inside its content (less its scroll bar).
    EXPECT_EQ (ViewportWrapper::getViewPositionFor (*vp, 2.0, 0.0), juce::Point<int> (7600, 0));
    set ("V", "viewPositionX", 2.0);
    mc.getGlobalUIUpdater()->timerCallback(); // the position arrives at the interface tick
    // The visible width is asked from the viewport because the vertical scroll bar takes part of
    // the 200 pixels. The y position of 1950 must survive a change of x alone.
    EXPECT_EQ (vp->getViewPosition(), juce::Point<int> (4000 - vp->getMaximumVisibleWidth(), 1950));

    EXPECT_EQ (ViewportWrapper::getViewPositionFor (*vp, -1.0, -1.0), juce::Point<int> (0, 0));
}

TEST_F (ViewportWrapperFixture, APlainViewportPaintsItsPlaceholderAndNestsChildren)
{
    auto& cc = showViewport ("v.set(\"scrollBarThickness\", 9);\n"
                             "const b = Content.addButton(\"B\", 0, 0);\nb.set(\"parentComponent\", \"V\");");
    auto* vp = dynamic_cast<juce::Viewport*> (liveComponent ("V"));
    EXPECT_EQ (vp->getScrollBarThickness(), 9);
    // The nested button takes the place of the 4000 x 4000 dummy as the scrolled content.
    EXPECT_EQ (vp->getViewedComponent(), liveComponent ("B"));
    EXPECT_EQ (liveComponent ("B")->getParentComponent()->getParentComponent(), vp) << "in the viewport's holder, which scrolls it";

    set ("V", "scrollBarThickness", 12);
    tick();
    EXPECT_EQ (vp->getScrollBarThickness(), 12);
    EXPECT_TRUE (anyPainted (paintComponent (cc), { 0, 0, 100, 50 }));
}

// 300 rows of 30 pixels painted by a panel that is the viewport's content:
// 9,000 pixels, more than the largest image a component makes.
TEST_F (ViewportWrapperFixture, RowsPastTheLargestImageSizeScrollIntoViewPaintAndTakeClicks)
{
    // The panel is 150 wide in a view 200 wide, so it needs no horizontal scroll bar and the full
    // 300 pixels of height show content. Row 299 alone is red, which makes the last row easy to
    // tell from the greys.
    auto& cc = showViewport ("const p = Content.addPanel(\"P\", 0, 0);\n"
                             "p.set(\"width\", 150);\np.set(\"height\", 9000);\n"
                             "p.set(\"parentComponent\", \"V\");\n"
                             "p.set(\"allowCallbacks\", \"Clicks Only\");\n"
                             "Globals.row = -1;\n"
                             "p.setPaintRoutine(function(g) {\n"
                             "  for (i = 0; i < 300; i++) {\n"
                             "    g.setColour(i == 299 ? 0xFFFF0000 : (i % 2 ? 0xFF202020 : 0xFF404040));\n"
                             "    g.fillRect([0, i * 30, 150, 30]);\n"
                             "  }\n"
                             "  g.addDropShadowFromAlpha(0xFF000000, 2);\n" // makes the replay draw offscreen
                             "});\n"
                             "p.setMouseCallback(function(e) { if (e.clicked) Globals.row = Math.floor(e.y / 30); });\n",
                             200, 300);
    auto* vp = dynamic_cast<juce::Viewport*> (liveComponent ("V"));
    auto* rows = liveComponent ("P");
    ASSERT_NE (vp, nullptr);
    ASSERT_EQ (vp->getViewedComponent(), rows);
    EXPECT_EQ (rows->getHeight(), 9000);

    // The script scrolls to the end: the last row shows at the bottom.
    set ("V", "viewPositionY", 1.0);
    mc.getGlobalUIUpdater()->timerCallback(); // the position arrives at the interface tick
    // 9000 - 300 = 8700 is the scroll offset that the pixel and click positions below are based
    // on.
    EXPECT_EQ (vp->getViewPositionY(), 9000 - 300);

    pumpMessages();
    const auto picture = paintComponent (cc);
    // y 290 shows content pixel 8990, inside row 299 (8970 to 9000). y 260 shows 8960, which is
    // still row 298 and grey.
    EXPECT_TRUE (closeTo (picture.getPixelAt (75, 290), juce::Colours::red));
    EXPECT_FALSE (closeTo (picture.getPixelAt (75, 260), juce::Colours::red));

    // A click there finds the panel, at its own 8,985th pixel.
    cc.setVisible (true); // off the desktop, as everything here
    const juce::Point<int> at (75, 285);
    auto* hit = cc.getComponentAt (at);
    ASSERT_EQ (hit, rows);

    // 285 + 8700 = 8985, and 8985 / 30 = 299.5, so the script's floor gives row 299. The event has
    // to carry the panel's own coordinates, not those of the interface.
    const auto local = rows->getLocalPoint (&cc, at).toFloat();
    EXPECT_EQ (local.y, 8985.0f);
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent down (juce::Desktop::getInstance().getMainMouseSource(), local,
                                 juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, rows, rows, now, local,
                                 now, 1, false);
    rows->mouseDown (down);

    // The script's mouse callback runs later, so the loop waits for the row to leave -1. Fifty
    // rounds bound the wait: if no callback comes, the test fails below and doesn't hang.
    for (int i = 0; i < 50 && (int) global ("row") == -1; ++i)
    {
        pumpMessages();
        juce::Thread::yield();
    }

    EXPECT_EQ ((int) global ("row"), 299);
}

TEST_F (ViewportWrapperFixture, ATableShowsTheModelsRowsAndFollowsNewRowData)
{
    auto& cc = showViewport ("v.setTableMode({\"RowHeight\": 20, \"HeaderHeight\": 24});\n"
                             "v.setTableColumns([{\"ID\": \"name\", \"Width\": 50, \"MinWidth\": 5, \"MaxWidth\": 40}, "
                             "{\"ID\": \"x\", \"Width\": 5, \"MaxWidth\": -1}]);\n"
                             "v.setTableRowData([{\"name\": \"a\"}, {\"name\": \"b\"}]);\n"
                             "v.set(\"bgColour\", 0xFF00FF00);\nv.set(\"fontSize\", 17);");
    auto* table = dynamic_cast<juce::TableListBox*> (liveComponent ("V"));
    ASSERT_NE (table, nullptr);
    auto* model = dynamic_cast<ScriptingApi::Content::ScriptedViewport*> (sc ("V"))->getTableModel();
    EXPECT_EQ (wrapper()->getMode(), ViewportWrapper::TableMode);
    EXPECT_EQ (table->getModel(), model);
    // Column ids count from 1. The first column asks for 50 but its maximum is 40. The second asks
    // for 5 without giving a minimum and is raised to 10; its maximum of -1 sets no upper limit.
    EXPECT_EQ (table->getHeader().getColumnWidth (1), 40);
    EXPECT_EQ (table->getHeader().getColumnWidth (2), 10);
    EXPECT_EQ (table->getNumRows(), 2);
    EXPECT_EQ (model->getLookAndFeelData().bgColour, juce::Colour (0xff00ff00));
    EXPECT_FLOAT_EQ (model->getLookAndFeelData().font.getHeight(), 17.0f);
    // The area starts below the 24 pixel header and covers the two rows of 20 pixels, so a painted
    // header alone can't pass.
    EXPECT_TRUE (anyPainted (paintComponent (cc), { 0, 24, 100, 40 }));

    // New rows reach the shown table without a rebuild.
    callMethod (*sc ("V"), "setTableRowData", { juce::JSON::parse ("[{\"name\": \"a\"}, {\"name\": \"b\"}, {\"name\": \"c\"}]") });
    // The table learns of the new rows through the message loop; before this run it may still
    // report two.
    pumpMessages();
    EXPECT_EQ (table->getNumRows(), 3);

    // A rebuilt interface leaves the model drawing with its default again.
    live = nullptr;
    // The model belongs to the script's viewport and outlives the table. It must not keep pointing
    // at drawing methods of an interface that is gone.
    EXPECT_EQ (&model->getLookAndFeelMethods(),
               static_cast<ScriptTableListModel::LookAndFeelMethods*> (&model->getDefaultLookAndFeel()));
}

TEST_F (ViewportWrapperFixture, AScriptLookAndFeelOfTheControllerDrawsThePlainViewport)
{
    showViewport ("const laf = Engine.createGlobalScriptLookAndFeel();");
    auto* vp = liveComponent ("V");
    ASSERT_NE (vp, nullptr);
    EXPECT_NE (dynamic_cast<ScriptingObjects::ScriptedLookAndFeel::Laf*> (&vp->getLookAndFeel()), nullptr);
    EXPECT_TRUE (anyPainted (paintComponent (*live), { 0, 0, 200, 100 }));

    // The components that use the look go first. The controller still holds the script's look
    // afterwards, so it is cleared by hand and can't carry over.
    live = nullptr;
    mc.setScriptLookAndFeelObject (nullptr);
}

TEST_F (ViewportWrapperFixture, ATableWithALocalLookAndFeelLetsItGoWithTheInterface)
{
    auto& cc = showViewport ("const laf = Content.createLocalLookAndFeel();\nv.setTableMode({});\n"
                             "v.setTableColumns([{\"ID\": \"name\"}]);\nv.setTableRowData([{\"name\": \"a\"}]);\n"
                             "v.setLocalLookAndFeel(laf);");
    auto* table = dynamic_cast<juce::TableListBox*> (liveComponent ("V"));
    ASSERT_NE (table, nullptr);
    EXPECT_NE (dynamic_cast<ScriptingObjects::ScriptedLookAndFeel::LocalLaf*> (&table->getLookAndFeel()), nullptr);
    // The picture isn't checked. Painting makes the table draw once through the local look before
    // both are taken down.
    paintComponent (cc);

    auto* model = dynamic_cast<ScriptingApi::Content::ScriptedViewport*> (sc ("V"))->getTableModel();
    // The model is fetched before the interface goes and used after it: its row must still be
    // there, and its drawing methods must be the default ones again, not those of the local look.
    live = nullptr;
    EXPECT_EQ (model->getNumRows(), 1);
    EXPECT_EQ (&model->getLookAndFeelMethods(),
               static_cast<ScriptTableListModel::LookAndFeelMethods*> (&model->getDefaultLookAndFeel()));
}

// Every row of a list of many lines is reached: the value's row far down
// shows selected and scrolled into view, the arrow keys move on from it, and
// Return makes the row they reached the value.
TEST_F (ViewportWrapperFixture, EveryRowOfAVeryLongListIsReachedByValueKeysAndReturn)
{
    juce::StringArray lines;

    // At 28 pixels for a row, the content is 131072 * 28 = 3,670,016 pixels high and row 130000
    // starts at 3,640,000. Positions that large have to stay exact for the row to be scrolled into
    // view.
    for (int i = 0; i < 131072; ++i)
        lines.add ("Line " + juce::String (i));

    mc.getGlobalVariableObject()->setProperty ("lines", lines.joinIntoString ("\n"));
    showViewport ("v.set(\"useList\", true);\nv.set(\"items\", Globals.lines);");
    mc.getGlobalVariableObject()->removeProperty ("lines");

    auto* l = list();
    ASSERT_NE (l, nullptr);
    EXPECT_EQ (l->getModel()->getNumRows(), 131072);

    sc ("V")->setValue (130000);
    wrapper()->updateValue (130000);
    EXPECT_EQ (l->getSelectedRow(), 130000);
    // With false the row's position is given in the scrolled content, the same coordinates as the
    // view area. Intersecting is enough: a row cut by the edge of the view passes too.
    EXPECT_TRUE (l->getViewport()->getViewArea().intersects (l->getRowPosition (130000, false)))
        << "the selected row is out of view";

    EXPECT_TRUE (l->keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_TRUE (l->keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (l->getSelectedRow(), 130002);
    EXPECT_EQ ((int) sc ("V")->getValue(), 130000) << "the keys alone choose nothing";
    EXPECT_TRUE (l->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ ((int) sc ("V")->getValue(), 130002);
    tick();
    // Selecting by value and two arrow keys add nothing to the count; the single call comes from
    // Return.
    EXPECT_EQ (calls(), 1);
    EXPECT_EQ (wrapper()->getListModel()->getRowText (130002), "Line 130002");
}

} // namespace
} // namespace taiv::test
