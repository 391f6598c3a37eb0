/*
 * Shows tables, slider packs and audio waveforms of a script in a live interface and checks both
 * directions: script properties reach the editors, and mouse gestures in the editors reach the
 * data object they show. That object is either the component's own or one of a module, depending
 * on the processorId and index properties. A test builds a script with show(), changes properties
 * with set(), which also delivers them, and then inspects the editor or sends it mouse events.
 * Deliveries are triggered by hand, so a check has to follow the matching settle, tick or pump.
 */
#include "tests/scripting/api/ComplexDataFixture.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/widgets/data_editors/MouseEvents.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/interface/ComplexDataWrappers.h"
#include "ui/interface/ScriptContentComponent.h"
#include "ui/interface/ValuePopup.h"

namespace taiv::test
{
namespace
{

using TableWrapper = ScriptCreatedComponentWrappers::TableWrapper;
using SliderPackWrapper = ScriptCreatedComponentWrappers::SliderPackWrapper;

/** The data module's objects shown live inside a floating tile, off the desktop. */
struct ComplexWrapperFixture : public ComplexDataFixture
{
    // As members, tile would be destroyed before live. Doing it here deletes the interface while
    // its parent still exists, and pumps the messages it left while the base fixture's processor
    // and module are alive.
    ~ComplexWrapperFixture() override
    {
        if (live != nullptr)
            tile.removeChildComponent (live.get());

        live = nullptr;
        pumpMessages();
    }

    ScriptContentComponent& show (const juce::String& code)
    {
        // The script has to be built first, because the interface is created from the components
        // the processor has by then. Pointers to wrappers and editors from an earlier show() are
        // invalid afterwards.
        build (code);
        live = std::make_unique<ScriptContentComponent> (processor);
        live->setSize (600, 400);
        tile.setSize (600, 400);
        tile.addAndMakeVisible (*live);
        return *live;
    }

    /** The Content's property changes reach the wrappers; posted source changes too. */
    void settle()
    {
        // The dispatcher comes first: a property change can switch a wrapper to another source and
        // post messages of its own, which the pump then delivers.
        content().getUpdateDispatcher().timerCallback();
        pumpMessages();
    }

    void set (const char* id, const char* property, const juce::var& v)
    {
        content().getComponentWithName (id)->setScriptObjectPropertyWithChangeMessage (juce::Identifier (property), v);
        settle();
    }

    template <typename WrapperType>
    WrapperType* wrapper (const char* id)
    {
        // Null if the wrapper is of another type. The two editor helpers below use the result
        // directly, so their id must name a shown component of the matching type.
        return dynamic_cast<WrapperType*> (live->getWrapperFor (juce::Identifier (id)));
    }

    TableEditor* tableEditor (const char* id = "T") { return wrapper<TableWrapper> (id)->getEditor(); }
    SliderPack* packEditor (const char* id = "P") { return wrapper<SliderPackWrapper> (id)->getEditor(); }

    /** A click-and-drag of the main button in the editor's own pixels. */
    static void dragIn (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
    {
        // The handlers are called directly, without JUCE's hit test, so it is up to the caller to
        // choose a component that would get the click. Equal points make a plain click. The
        // release carries no button, as the modifiers at mouse-up no longer contain it.
        c.mouseDown (mouseEventAt (c, from, leftButton, from));
        c.mouseDrag (mouseEventAt (c, to, leftButton, from));
        c.mouseUp (mouseEventAt (c, to, {}, from));
    }

    std::unique_ptr<ScriptContentComponent> live;
    FloatingTile tile { &mc, nullptr };
};

const char* tableCode = "const t = Content.addTable(\"T\", 10, 20);\nt.set(\"width\", 200);\nt.set(\"height\", 100);\n";
const char* packCode = "const p = Content.addSliderPack(\"P\", 10, 20);\np.set(\"width\", 160);\np.set(\"height\", 100);\n";

//==============================================================================
TEST_F (ComplexWrapperFixture, ATableShowsInTheCurveEditorAndAnEditChangesTheModulesTable)
{
    show (tableCode);
    auto* editor = tableEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getName(), "T");
    // Without a processorId the editor shows the component's own table.
    EXPECT_EQ (editor->getEditedTable(), table()->getOwnData());
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (10, 20, 200, 100));

    set ("T", "processorId", "Data");
    set ("T", "tableIndex", 2);
    auto* third = module->getTable (2);
    ASSERT_EQ (editor->getEditedTable(), third) << "the module's third table";

    // A click in the middle, 3/4 up, adds a point to the very table the module reads.
    dragIn (*editor, { 100.0f, 25.0f }, { 100.0f, 25.0f });
    // The new point joins the two a table starts with, as the untouched first table shows. In the
    // 200 x 100 editor the click at (100, 25) means x 0.5 and y 0.75, since y counts from the top.
    // Index 256 is the middle of the lookup table, so it must read about 0.75.
    EXPECT_EQ (third->getNumGraphPoints(), 3);
    EXPECT_NEAR (third->getLookupValue (256), 0.75f, 0.01f);
    EXPECT_EQ (module->getTable (0)->getNumGraphPoints(), 2) << "the other tables stay";

    // A single space as the id disconnects the component from the module and brings back its own
    // table.
    set ("T", "processorId", " ");
    EXPECT_EQ (editor->getEditedTable(), table()->getOwnData());
    EXPECT_EQ (tableEditor(), editor) << "the same editor follows the source";
}

TEST_F (ComplexWrapperFixture, TableColoursAndTooltipReachTheEditor)
{
    show (juce::String (tableCode) + "t.set(\"customColours\", true);\nt.set(\"bgColour\", 0xFF102030);\n"
                                     "t.set(\"itemColour\", 0xFF00FF00);\nt.set(\"itemColour2\", 0xFFFF0000);\n"
                                     "t.set(\"tooltip\", \"curve\");");
    auto* editor = tableEditor();
    EXPECT_TRUE (editor->isUsingCustomColours());
    EXPECT_EQ (editor->findColour (TableEditor::bgColour), juce::Colour (0xFF102030));
    EXPECT_EQ (editor->findColour (TableEditor::fillColour), juce::Colour (0xFF00FF00));
    EXPECT_EQ (editor->findColour (TableEditor::lineColour), juce::Colour (0xFFFF0000));
    EXPECT_EQ (editor->getTooltip(), "curve");

    const auto image = paintComponent (*editor);
    // The rectangle spans x 20 to 59 and y 5 to 24, a part of the editor that neither the line nor
    // the fill below it touches.
    EXPECT_TRUE (areaIs (image, { 20, 5, 40, 20 }, juce::Colour (0xFF102030))) << "the background above the line";

    set ("T", "customColours", false);
    EXPECT_FALSE (editor->isUsingCustomColours());
}

TEST_F (ComplexWrapperFixture, ADraggedPointPutsThePopupAtTheEditorsTilePositionPlusTheOffset)
{
    show (tableCode);
    auto* w = wrapper<TableWrapper> ("T");

    w->pointDragStarted ({ 50, 80 }, 0.25f, 0.5f);
    auto* popup = w->getCurrentPopup();
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getParentComponent(), &tile);
    // The popup is a child of the tile, so the editor's origin (10, 20) is added to the point. For
    // a dragged point it also sits 20 pixels higher: 20 + 80 - 20 is the 80 expected here.
    EXPECT_EQ (popup->getPosition(), juce::Point<int> (10 + 50, 20 + 60));
    EXPECT_EQ (w->getTextForValuePopup(), "0.25 | 0.50");

    w->pointDragged ({ 70, 40 }, 0.35f, 0.6f);
    ASSERT_NE (w->getCurrentPopup(), nullptr);
    // The popup follows the drag by the same sum: 10 + 70 and 20 + 40 - 20.
    EXPECT_EQ (w->getCurrentPopup()->getPosition(), juce::Point<int> (10 + 70, 20 + 20));
    EXPECT_EQ (w->getTextForValuePopup(), "0.35 | 0.60");

    w->pointDragEnded();
    EXPECT_NE (w->getCurrentPopup(), nullptr) << "it fades out after the gesture";
    // The end of the gesture only starts the fade, so the popup is removed explicitly to check the
    // state without one.
    w->removeValuePopup();
    EXPECT_EQ (w->getCurrentPopup(), nullptr);
}

TEST_F (ComplexWrapperFixture, AMouseDragInTheEditorShowsThePopupWithThePointsText)
{
    show (tableCode);
    auto* w = wrapper<TableWrapper> ("T");
    auto* editor = tableEditor();

    editor->mouseDown (mouseEventAt (*editor, { 100.0f, 50.0f }));
    ASSERT_NE (w->getCurrentPopup(), nullptr);
    // Halfway across and halfway up the 200 x 100 editor.
    EXPECT_EQ (w->getTextForValuePopup(), "0.50 | 0.50");

    editor->mouseDrag (mouseEventAt (*editor, { 150.0f, 25.0f }, leftButton, { 100.0f, 50.0f }));
    // (150, 25) is three quarters across and, counted from the bottom, three quarters up.
    EXPECT_EQ (w->getTextForValuePopup(), "0.75 | 0.75");
    editor->mouseUp (mouseEventAt (*editor, { 150.0f, 25.0f }, {}, { 100.0f, 50.0f }));

    // x 0.75 corresponds to index 384, as 256 is the middle of the table. The own table is read to
    // show that the drag changed the data and not only the text.
    EXPECT_NEAR (dynamic_cast<Table*> (table()->getOwnData())->getLookupValue (384), 0.75f, 0.01f);
}

TEST_F (ComplexWrapperFixture, CurveBendsShowRoundedPercentagesAndFadeAtOnce)
{
    show (tableCode);
    auto* w = wrapper<TableWrapper> ("T");

    // The curve value is multiplied by 100 and rounded: 0.256 becomes 25.6 and then 26%. Negative
    // bends keep their sign.
    const std::pair<float, const char*> cases[] = { { 0.256f, "26%" }, { -0.5f, "-50%" }, { 0.0f, "0%" }, { 1.0f, "100%" } };

    for (const auto& [curve, text] : cases)
    {
        w->curveChanged ({ 30, 40 }, curve);
        EXPECT_EQ (w->getTextForValuePopup(), text);
        ASSERT_NE (w->getCurrentPopup(), nullptr);
        EXPECT_EQ (w->getCurrentPopup()->getPosition(), juce::Point<int> (10 + 30, 20 + 40)) << "no offset for a curve";
    }

    // A right-button drag in the editor bends the curve and tells the wrapper.
    auto* editor = tableEditor();
    editor->mouseDown (mouseEventAt (*editor, { 100.0f, 50.0f }, rightButton));
    editor->mouseDrag (mouseEventAt (*editor, { 100.0f, 30.0f }, rightButton, { 100.0f, 50.0f }));
    EXPECT_TRUE (w->getTextForValuePopup().endsWith ("%"));
    // "100%" is the text the last case above left behind, so a different percentage proves that
    // the drag reported its own value.
    EXPECT_NE (w->getTextForValuePopup(), "100%");
}

TEST_F (ComplexWrapperFixture, APopupFunctionsResultIsTheTextAndAFailingOneGivesTheDefault)
{
    struct Case
    {
        const char* function;
        const char* expected;
    };

    // The first case returns a number instead of a string, the second uses the x it is given, and
    // the third fails only when it is called, which must fall back to the text with two decimals.
    const Case cases[] = {
        { "function(x, y) { return 42; }", "42" },
        { "function(x, y) { return \"at \" + x; }", "at 0.25" },
        { "function(x, y) { return noSuchFunction(x); }", "0.25 | 0.50" },
    };

    for (const auto& c : cases)
    {
        show (juce::String (tableCode) + "t.setTablePopupFunction(" + c.function + ");");
        auto* w = wrapper<TableWrapper> ("T");
        w->pointDragStarted ({ 0, 0 }, 0.25f, 0.5f);
        EXPECT_EQ (w->getTextForValuePopup(), c.expected) << c.function;
        // Popup and interface are taken down in each round, as w and its popup belong to the
        // interface that the next show() replaces.
        w->removeValuePopup();
        tile.removeChildComponent (live.get());
        live = nullptr;
    }
}

TEST_F (ComplexWrapperFixture, SnapValuesReachAShownEditorWithoutRebuild)
{
    show (tableCode);
    auto* editor = tableEditor();
    // snapValue works in pixels. Without snap values a position is returned unchanged.
    EXPECT_EQ (editor->snapValue (45), 45);

    table()->setSnapValues (juce::Array<juce::var> { 0.25, 0.5, 0.75 });
    settle();
    ASSERT_EQ (tableEditor(), editor);
    // In the 200 pixel wide editor the values 0.25, 0.5 and 0.75 lie at 50, 100 and 150, so 45 is
    // pulled to 50 and 145 to 150.
    EXPECT_EQ (editor->snapValue (45), 50);
    EXPECT_EQ (editor->snapValue (145), 150);

    // Not an array: the editor keeps what it had.
    table()->setSnapValues ("none");
    settle();
    // 95 is still pulled to the 100 of the earlier array; an editor that had dropped its snap
    // values would return 95.
    EXPECT_EQ (editor->snapValue (95), 100);
}

TEST_F (ComplexWrapperFixture, TheGlobalLookAndFeelDrawsTheEditorsWhenItKnowsHow)
{
    // An editor recognises a usable look and feel by these method interfaces, so one class that
    // has both serves the table and the pack.
    struct DataEditorLookAndFeel : public juce::LookAndFeel_V4,
                                   public TableEditor::LookAndFeelMethods,
                                   public SliderPack::LookAndFeelMethods
    {
    };

    auto owned = std::make_unique<DataEditorLookAndFeel>();
    // The controller takes ownership in the next line; laf is kept only to compare addresses.
    auto* laf = owned.get();
    mc.setMainLookAndFeel (std::move (owned));

    show (juce::String (tableCode) + packCode);
    EXPECT_EQ (tableEditor()->getSpecialLookAndFeel(), laf);
    EXPECT_EQ (packEditor()->getSpecialLookAndFeel(), laf);

    // One that draws neither leaves the editors their own.
    tile.removeChildComponent (live.get());
    live = nullptr;
    // The interface that used laf is already deleted at this point, so no editor still refers to
    // it when the controller gets another look and feel.
    mc.setMainLookAndFeel (std::make_unique<juce::LookAndFeel_V4>());
    show (juce::String (tableCode) + packCode);
    // A plain LookAndFeel_V4 lacks both interfaces, so each editor must be back at its built-in
    // drawing class.
    EXPECT_NE (dynamic_cast<TableEditor::TaivTableLookAndFeel*> (&tableEditor()->getTableLookAndFeel()), nullptr);
    EXPECT_NE (dynamic_cast<SliderPack::SliderLookAndFeel*> (packEditor()->getSpecialLookAndFeel()), nullptr);
}

//==============================================================================
TEST_F (ComplexWrapperFixture, ASliderPackDragChangesTheModulesPack)
{
    show (packCode);
    auto* editor = packEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getData(), pack()->getShownPack());
    EXPECT_EQ (editor->getNumSliders(), 16);

    set ("P", "processorId", "Data");
    set ("P", "SliderPackIndex", 1);
    auto* second = module->getSliderPack (1);
    ASSERT_EQ (editor->getData(), second);

    // The bar starts at zero, so the 1.0 below can only come from the click. Sixteen bars on 160
    // pixels are 10 pixels each, which puts x 35 in bar 3, and y 0 is the top of the range.
    second->setValue (3, 0.0f, juce::dontSendNotification);
    dragIn (*editor, { 35.0f, 0.0f }, { 35.0f, 0.0f });
    EXPECT_FLOAT_EQ (second->getValue (3), 1.0f) << "the editor wrote the module's own pack";
    EXPECT_EQ (pack()->getShownPack(), second);
}

TEST_F (ComplexWrapperFixture, AnOwnPacksRangeFollowsMinMaxAndStep)
{
    show (packCode);
    set ("P", "min", 2);
    set ("P", "max", 1);
    auto* d = packEditor()->getData();
    // A maximum below the minimum is raised to it, so 2 and 1 give the empty range from 2 to 2.
    EXPECT_EQ (d->getRange(), juce::Range<double> (2.0, 2.0));

    // JUCE's slider takes no empty range: the bars show from the one value up.
    for (const double at : { 2.0, 1.0e300 })
    {
        set ("P", "min", at);
        set ("P", "max", at);
        auto* bar = packEditor()->getSlider (0);
        // For 2 the bar gets the range 2 to 3. At 1e300 adding 1 changes nothing in a double, the
        // range would stay empty, and the bar uses 0 to 1 instead.
        EXPECT_EQ (bar->getMinimum(), at == 2.0 ? 2.0 : 0.0) << at;
        EXPECT_EQ (bar->getMaximum(), at == 2.0 ? 3.0 : 1.0) << at;
    }

    set ("P", "min", -1);
    set ("P", "max", 1);
    set ("P", "stepSize", 0.5);
    // d is still the pointer taken at the top: the component's own pack is changed in place, not
    // replaced.
    EXPECT_EQ (d->getRange(), juce::Range<double> (-1.0, 1.0));
    EXPECT_EQ (d->getStepSize(), 0.5);

    auto* s = packEditor()->getSlider (0);
    EXPECT_EQ (s->getMinimum(), -1.0);
    EXPECT_EQ (s->getMaximum(), 1.0);
    EXPECT_EQ (s->getInterval(), 0.5);
    EXPECT_EQ (s->getValue(), (double) d->getValue (0));
}

// A script's minimum and maximum of -1e308 and 1e308: a range no double holds
// the length of, which JUCE asserted on in every bar's paint.
TEST_F (ComplexWrapperFixture, AnOwnPackWithARangeLongerThanADoubleShowsWithoutJuceAssertions)
{
    // Declared before show(), so that assertions raised while the interface is built are recorded
    // too.
    JuceAssertionTrap assertions;
    show (packCode + juce::String ("p.set(\"min\", -1e308);\np.set(\"max\", 1e308);\n"));
    settle();

    auto* editor = packEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getData()->getRange(), juce::Range<double> (-1.0e308, 1.0e308)) << "the pack keeps its range";
    ASSERT_NE (editor->getSlider (0), nullptr);
    // 1e308 minus -1e308 is 2e308, above the largest double of about 1.8e308, so the length would
    // be infinite. The bars use 0 to 1, while the pack itself keeps what the script asked for.
    EXPECT_EQ (editor->getSlider (0)->getMinimum(), 0.0);
    EXPECT_EQ (editor->getSlider (0)->getMaximum(), 1.0);

    paintComponent (*live);
    // The drag runs from bar 3 to bar 12, so several bars are edited and then painted with the
    // unusual range. The huge step size goes down the same path once more.
    dragIn (*editor, { 35.0f, 10.0f }, { 120.0f, 90.0f });
    set ("P", "stepSize", 1.0e300);
    paintComponent (*live);

    const auto fired = assertions.takeFired();
    EXPECT_TRUE (fired.isEmpty()) << fired.joinIntoString (", ");
}

TEST_F (ComplexWrapperFixture, AModulesPackKeepsItsRangeInTheWrapper)
{
    show (packCode + juce::String ("p.set(\"processorId\", \"Data\");\n"));
    auto* w = wrapper<SliderPackWrapper> ("P");
    auto* d = module->getSliderPack (0);
    ASSERT_EQ (w->getEditor()->getData(), d);
    // Set after the wrapper has connected, so these are the values the updates below would
    // overwrite.
    d->setRange (0.0, 4.0, 1.0);

    // The wrapper is called directly with the property indexes. Minimum, maximum and step of the
    // component apply to its own pack only; this one belongs to the module.
    w->updateComponentProperty (ScriptCreatedComponentWrapper::minIndex, 2);
    w->updateComponentProperty (ScriptCreatedComponentWrapper::maxIndex, 3);
    w->updateComponentProperty (SliderPackWrapper::stepSizeIndex, 0.1);
    EXPECT_EQ (d->getRange(), juce::Range<double> (0.0, 4.0));
    EXPECT_EQ (d->getStepSize(), 1.0);
}

// A pack's bars are what its interface costs: a colour (and the four colours
// applied when the interface is built) recolours the bars it has.
TEST_F (ComplexWrapperFixture, ABackgroundChangeReappliesAllFourColoursToTheBarsItHas)
{
    show (packCode + juce::String ("p.set(\"itemColour\", 0xFF00FF00);\np.set(\"itemColour2\", 0xFF0000FF);\n"
                                   "p.set(\"textColour\", 0xFFFFFF00);\n"));
    auto* editor = packEditor();
    // A SafePointer turns null when its component is deleted, so the comparison below fails if the
    // bars were rebuilt, even if a new one landed at the same address.
    juce::Component::SafePointer<juce::Slider> before (editor->getSlider (0));

    // The cast is needed because 0xFF102030 does not fit an int, and juce::var has no constructor
    // for an unsigned int.
    set ("P", "bgColour", (juce::int64) 0xFF102030);
    EXPECT_EQ (before.getComponent(), editor->getSlider (0)) << "the bars stay";
    EXPECT_EQ (editor->getSlider (0)->findColour (juce::Slider::backgroundColourId), juce::Colour (0xFF102030));
    // Only bgColour was changed, so this and the other script colours must survive the update:
    // textColour is the track, itemColour the thumb and itemColour2 the text box outline.
    EXPECT_EQ (editor->getSlider (0)->findColour (juce::Slider::trackColourId), juce::Colour (0xFFFFFF00));
    EXPECT_EQ (editor->findColour (juce::Slider::backgroundColourId), juce::Colour (0xFF102030));
    EXPECT_EQ (editor->findColour (juce::Slider::thumbColourId), juce::Colour (0xFF00FF00));
    EXPECT_EQ (editor->findColour (juce::Slider::textBoxOutlineColourId), juce::Colour (0xFF0000FF));
    EXPECT_EQ (editor->findColour (juce::Slider::trackColourId), juce::Colour (0xFFFFFF00));
    ASSERT_NE (editor->getSlider (0), nullptr);
    EXPECT_EQ (editor->getSlider (0)->findColour (juce::Slider::thumbColourId), juce::Colour (0xFF00FF00));
}

TEST_F (ComplexWrapperFixture, PackFlagsAndWidthsReachTheEditor)
{
    show (packCode + juce::String ("p.set(\"sliderAmount\", 4);\n"));
    auto* w = wrapper<SliderPackWrapper> ("P");
    auto* editor = packEditor();
    auto* d = editor->getData();

    set ("P", "flashActive", false);
    EXPECT_FALSE (d->isFlashActive());
    set ("P", "showValueOverlay", false);
    EXPECT_FALSE (d->isValueOverlayShown());

    // With the mouse-up flag a drag reports once, at release.
    w->updateComponentProperty (SliderPackWrapper::mouseUpCallbackIndex, true);
    int edits = 0;
    struct EditCounter : public SliderPackData::Listener
    {
        explicit EditCounter (int& n) : count (n) {}
        void sliderPackChanged (SliderPackData*, int) override { ++count; }
        int& count;
    } counter (edits);
    // The counter listens to the pack's updater and is told which pack it listens to. Calling
    // deliverPendingEvent() by hand below makes the count independent of any timer.
    d->getUpdater().addEventListener (&counter);
    counter.setListenedPack (d);
    editor->setSize (160, 100);
    editor->mouseDown (mouseEventAt (*editor, { 10.0f, 0.0f }));
    // Four bars on 160 pixels are 40 pixels each, so the drag goes from bar 0 to bar 2 and changes
    // values on the way without a report.
    editor->mouseDrag (mouseEventAt (*editor, { 100.0f, 50.0f }, leftButton, { 10.0f, 0.0f }));
    d->getUpdater().deliverPendingEvent();
    EXPECT_EQ (edits, 0);
    editor->mouseUp (mouseEventAt (*editor, { 100.0f, 50.0f }, {}, { 10.0f, 0.0f }));
    d->getUpdater().deliverPendingEvent();
    EXPECT_EQ (edits, 1);
    // The counter is a local object and the pack's updater outlives it, so it has to be removed
    // before the test returns.
    d->getUpdater().removeEventListener (&counter);

    // Widths: the first bar takes three quarters of the editor.
    pack()->setWidthArray (juce::Array<juce::var> { 0.0, 0.75, 0.8, 0.9, 1.0 });
    // Five borders describe four bars. The wrapper applies them when its value is updated; the
    // first bar then spans 0 to 0.75 of 160 pixels, which is 120, with 2 pixels of tolerance.
    w->updateValue ({});
    EXPECT_NEAR (editor->getSlider (0)->getWidth(), 120, 2);
}

// A pack a million pixels wide with 65,536 bars of 15 pixels, at the top of
// the interface and in a 600 x 300 viewport: only the bars the interface shows
// are components, they follow the viewport's scrolls, a click edits the bar
// under it, and the live interface costs what a small pack's does (counted in
// heap calls; a slider for every bar cost 11 s in Debug).
TEST_F (ComplexWrapperFixture, AMillionPixelPackMakesOnlyTheBarsTheInterfaceShows)
{
    auto heapCallsOfShowing = [this] (const juce::String& code)
    {
        build (code);
        // The old interface is deleted before the counter exists, and the script is built before
        // it too, so only creating, laying out and painting the new interface and its messages are
        // counted.
        live = nullptr;
        ScopedAllocationCounter counter;
        live = std::make_unique<ScriptContentComponent> (processor);
        live->setSize (600, 400);
        tile.setSize (600, 400);
        tile.addAndMakeVisible (*live);
        paintComponent (tile);
        pumpMessages();
        return counter.getNumHeapCalls();
    };

    // The pack of 16 bars is the yardstick, so the limit below needs no fixed number of heap
    // calls.
    const auto small = heapCallsOfShowing (packCode);
    const juce::String wide = "const p = Content.addSliderPack(\"P\", 0, 0);\n"
                              "p.set(\"width\", 1000000);\np.set(\"height\", 100);\np.set(\"sliderAmount\", 65536);\n";
    const juce::String inViewport = "const v = Content.addViewport(\"V\", 0, 0);\n"
                                    "v.set(\"width\", 600);\nv.set(\"height\", 300);\n"
                                    + wide + "p.set(\"parentComponent\", \"V\");\n";

    for (const auto& [what, code] : { std::pair { "at the top", wide }, std::pair { "in a viewport", inViewport } })
    {
        const auto calls = heapCallsOfShowing (code);
        auto* editor = packEditor();
        ASSERT_NE (editor, nullptr) << what;
        EXPECT_EQ (editor->getNumSliders(), 65536) << what;
        EXPECT_LT (calls, small * 10) << what << ": " << calls << " heap calls, against " << small << " for 16 bars";

        // The bars of the first 600 pixels, the one at pixel 599 the last.
        const int lastShown = (int) (599LL * 65536 / 1000000);
        // 599 * 65536 / 1000000 is 39.26, so bar 39 is the last one shown. Counting from bar 0
        // that makes 40 child components.
        EXPECT_EQ (editor->getNumChildComponents(), lastShown + 1) << what;
        EXPECT_NE (editor->getSlider (lastShown), nullptr) << what;
        EXPECT_EQ (editor->getSlider (lastShown + 1), nullptr) << what;

        // A click in the middle of the bar at pixel 300 edits that bar.
        const int bar = (int) (300LL * 65536 / 1000000);
        auto* slider = editor->getSlider (bar);
        ASSERT_NE (slider, nullptr) << what;
        // 300 * 65536 / 1000000 is 19.66, so the click goes to bar 19. It and its left neighbour
        // start at 0.5; clicking at the bottom edge must bring bar 19 to 0 and leave bar 18 alone.
        editor->getData()->setValue (bar - 1, 0.5f);
        editor->getData()->setValue (bar, 0.5f);
        dragIn (*editor, slider->getBounds().toFloat().getCentre().withY (100.0f), slider->getBounds().toFloat().getCentre().withY (100.0f));
        EXPECT_EQ (editor->getData()->getValue (bar), 0.0f) << what;
        EXPECT_EQ (editor->getData()->getValue (bar - 1), 0.5f) << what;
    }

    // The viewport's scroll to the middle brings the bars there.
    set ("V", "viewPositionX", 0.5);
    mc.getGlobalUIUpdater()->timerCallback(); // the position arrives at the interface tick
    // The interface in the viewport was the last one shown by the loop, so it is the one that
    // scrolls here.
    auto* editor = packEditor();

    auto* viewport = dynamic_cast<juce::Viewport*> (live->getWrapperFor (juce::Identifier ("V"))->getComponent());
    ASSERT_NE (viewport, nullptr);
    ASSERT_EQ (viewport->getViewedComponent(), editor);
    ASSERT_EQ (editor->getParentComponent()->getParentComponent(), viewport) << "in the viewport's holder, which scrolls it";
    const auto left = viewport->getViewPositionX();
    EXPECT_GT (left, 400000);
    // The product needs 64 bits: 500000 * 65536 is about 3.3e10. One is added because the bar at
    // the left edge may be cut off by it.
    EXPECT_NE (editor->getSlider ((int) ((juce::int64) left * 65536 / 1000000) + 1), nullptr);
    EXPECT_NE (editor->getSlider ((int) ((juce::int64) (left + 590) * 65536 / 1000000)), nullptr);
    EXPECT_EQ (editor->getSlider (0), nullptr);
    // 600 pixels hold 39.3 bars of 15.26 pixels. With a bar cut off at both edges, at most 41 can
    // be visible, so those from before the scroll must be gone.
    EXPECT_LE (editor->getNumChildComponents(), 41);
}

// The script changes the pack's values or its count through the component:
// the live editor shows the new count and values, not the bars it had.
TEST_F (ComplexWrapperFixture, TheEditorFollowsTheScriptsNewValuesAndCount)
{
    show (packCode + juce::String ("p.setAllValueChangeCausesCallback(false);\n"));
    settle();
    auto* editor = packEditor();
    ASSERT_EQ (editor->getNumSliders(), 16);
    auto* pc = dynamic_cast<ScriptingApi::Content::ScriptSliderPack*> (content().getComponentWithName ("P"));
    ASSERT_NE (pc, nullptr);

    // The pack's events reach the editor at the interface's tick, driven
    // here: a busy machine's timer thread may not have posted one yet.
    auto settleEditor = [&]
    {
        // Each step feeds the next: property changes first, then the pack's events at the
        // interface tick, then the editor's own timer, and last whatever these have posted.
        settle();
        mc.getGlobalUIUpdater()->timerCallback();
        editor->timerCallback();
        pumpMessages();
    };

    pc->setAllValues (0.3);
    settleEditor();
    ASSERT_NE (editor->getSlider (15), nullptr);
    // The tolerance covers the pack's float values, as 0.3 has no exact float or double.
    EXPECT_NEAR (editor->getSlider (0)->getValue(), 0.3, 1.0e-6) << "setAllValues (0.3), bar 0";
    EXPECT_NEAR (editor->getSlider (15)->getValue(), 0.3, 1.0e-6) << "setAllValues (0.3), bar 15";

    juce::Array<juce::var> values;
    values.insertMultiple (0, 0.6, 32);
    pc->setValue (values);
    settleEditor();
    // The 32 values replace a pack of 16, so the pack has to grow first and the editor has to add
    // bars to match.
    EXPECT_EQ (pc->getShownPack()->getNumSliders(), 32);
    EXPECT_EQ (editor->getNumSliders(), 32) << "setValue with 32 values";
    EXPECT_NE (editor->getSlider (31), nullptr) << "the last of 32 bars";
}

//==============================================================================
using AudioWaveformWrapper = ScriptCreatedComponentWrappers::AudioWaveformWrapper;

const char* waveformCode = "const w = Content.addAudioWaveform(\"W\", 10, 20);\nw.set(\"width\", 200);\nw.set(\"height\", 100);\n";

/** One channel of 1000 samples at full scale, alternating sign. */
juce::AudioBuffer<float> makeLoudTestBuffer()
{
    juce::AudioBuffer<float> b (1, 1000);

    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (0, i, (i % 2) == 0 ? 1.0f : -1.0f);

    return b;
}

// Adds access to the waveform's display, range drags and test audio to the base fixture, whose
// script component must have the id "W".
struct WaveformWrapperFixture : public ComplexWrapperFixture
{
    MultiChannelAudioBufferDisplay* display()
    {
        return dynamic_cast<MultiChannelAudioBufferDisplay*> (wrapper<AudioWaveformWrapper> ("W")->getEditor());
    }

    /** Drags an edge of the range area to x as the edge would, then releases it. */
    static void dragEdge (AudioDisplayComponent& d, bool left, int x)
    {
        auto* area = d.getSampleArea (0);
        bool takesClicks = false, children = false;
        // The drag helper below bypasses JUCE's mouse routing, so a locked or disabled area is
        // tested here and the drag skipped, as a real mouse would not reach the edge. The left
        // edge stands for both.
        area->getLeftEdge().getInterceptsMouseClicks (takesClicks, children);

        if (! takesClicks || ! area->isEnabled())
            return;

        dragEdgeTo (*area, left, x);
        // The thumbnail is built in the background. Waiting and then pumping lets the build and
        // the range change arrive before the caller checks anything.
        d.getThumbnail().waitForBuild();
        pumpMessages();
    }

    /** Shows the waveform with the test audio loaded into the buffer it shows. */
    void showLoaded (const juce::String& extra = {})
    {
        show (waveformCode + extra);
        // Loaded after show(), so the audio reaches a display that is already connected, through
        // the buffer's own notification.
        waveform()->getShownBuffer()->loadBuffer (makeLoudTestBuffer(), 44100.0);
        pumpMessages();
    }
};

TEST_F (WaveformWrapperFixture, TheOwnBufferShowsAndADragSetsTheRangeTheComponentReads)
{
    showLoaded();
    auto* d = display();
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (d->getName(), "W");
    EXPECT_EQ (d->getAudioBuffer(), waveform()->getShownBuffer());
    EXPECT_EQ (d->getBounds(), juce::Rectangle<int> (10, 20, 200, 100));

    dragEdge (*d, true, 50);
    dragEdge (*d, false, 150);
    // 1000 samples on 200 pixels are 5 samples per pixel: x 50 is sample 250 and x 150 is sample
    // 750.
    EXPECT_EQ (waveform()->getRangeStart(), 250);
    EXPECT_EQ (waveform()->getRangeEnd(), 750);
    EXPECT_EQ (d->getSampleArea (0)->getBounds(), juce::Rectangle<int> (50, 0, 100, 100));

    dragEdge (*d, true, 20);
    // The left edge can also be moved outwards again, to 20 * 5 = 100, and the right one keeps its
    // place.
    EXPECT_EQ (waveform()->getRangeStart(), 100);
    EXPECT_EQ (waveform()->getRangeEnd(), 750);
}

TEST_F (WaveformWrapperFixture, ALockedOrDisabledRangeStaysPut)
{
    const char* cases[] = { "w.set(\"enableRange\", false);", "w.set(\"enabled\", false);" };

    for (auto* c : cases)
    {
        showLoaded (c);
        auto* d = display();
        dragEdge (*d, true, 50);
        // The range still covers all 1000 samples; an edge that had moved would give 250.
        EXPECT_EQ (waveform()->getRangeStart(), 0) << c;
        EXPECT_EQ (waveform()->getRangeEnd(), 1000) << c;
        tile.removeChildComponent (live.get());
        live = nullptr;
    }

    showLoaded ("w.set(\"enableRange\", false);");
    EXPECT_FALSE (display()->getSampleArea (0)->isEditable());
    // The lock is also lifted on a live display, and the same drag that had no effect above now
    // sets sample 250.
    set ("W", "enableRange", true);
    EXPECT_TRUE (display()->getSampleArea (0)->isEditable());
    dragEdge (*display(), true, 50);
    EXPECT_EQ (waveform()->getRangeStart(), 250);
}

TEST_F (WaveformWrapperFixture, ColoursAndFlagsReachTheDisplayAndItsThumbnail)
{
    showLoaded ("w.set(\"bgColour\", 0xFF102030);\nw.set(\"itemColour\", 0xFFFF0000);\n"
                "w.set(\"itemColour2\", 0xFF00FF00);\nw.set(\"textColour\", 0xFF0000FF);\n"
                "w.set(\"showLines\", true);\nw.set(\"showFileName\", false);\nw.set(\"opaque\", true);");
    auto* d = display();
    auto& thumbnail = d->getThumbnail();
    EXPECT_EQ (d->findColour (MultiChannelAudioBufferDisplay::bgColour), juce::Colour (0xFF102030));
    // The script's "itemColour" draws the outline (id 1), its "itemColour2" the fill (id 2).
    EXPECT_EQ (thumbnail.findColour (TaivAudioThumbnail::outlineColourId), juce::Colour (0xFFFF0000));
    EXPECT_EQ (thumbnail.findColour (TaivAudioThumbnail::fillColourId), juce::Colour (0xFF00FF00));
    EXPECT_EQ (thumbnail.findColour (TaivAudioThumbnail::textColourId), juce::Colour (0xFF0000FF));
    EXPECT_TRUE (thumbnail.getRenderOptions().drawHorizontalLines);
    EXPECT_FALSE (d->isFileNameVisible());
    EXPECT_TRUE (d->isOpaque());

    // Full-scale audio fills the whole height with the fill colour.
    thumbnail.waitForBuild();
    pumpMessages();
    // The range area lies on top of the waveform and would change the sampled pixels.
    d->getSampleArea (0)->setVisible (false);
    const auto image = paintComponent (*d);
    EXPECT_TRUE (areaIs (image, { 20, 20, 160, 60 }, juce::Colour (0xFF00FF00)));

    set ("W", "showLines", false);
    EXPECT_FALSE (thumbnail.getRenderOptions().drawHorizontalLines);
}

TEST_F (WaveformWrapperFixture, TheDisplayFollowsTheComponentToAModulesAudioFile)
{
    show (waveformCode);
    auto* d = display();
    set ("W", "processorId", "Data");
    // Connecting to the module alone is not enough: the index is still -1, and the display shows
    // nothing rather than the component's own buffer.
    EXPECT_EQ (d->getAudioBuffer(), nullptr) << "index -1 of a module is no file";
    set ("W", "sampleIndex", 0);
    auto* file = module->getAudioFile (0);
    ASSERT_NE (file, nullptr);
    EXPECT_EQ (d->getAudioBuffer(), file);

    file->loadBuffer (makeLoudTestBuffer(), 44100.0);
    pumpMessages();
    dragEdge (*d, false, 100);
    // 100 pixels at 5 samples each give 500. The range is read from the module's file to show that
    // the drag did not end up in the component's own buffer.
    EXPECT_EQ (file->getCurrentRange(), juce::Range<int> (0, 500)) << "the module's own buffer";

    set ("W", "processorId", " ");
    EXPECT_EQ (d->getAudioBuffer(), waveform()->getOwnData());
}

} // namespace
} // namespace taiv::test
