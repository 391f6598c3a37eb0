/*
 * Tests how the wrappers carry script properties, values and looks to the live widgets: sliders,
 * buttons, combo boxes, panels, labels and more. A test runs a short script, fetches the widget or
 * its wrapper by id, changes a property or sends input, and checks the widget after a tick or
 * message loop run. Three fixtures serve them: one with a floating tile for popups, one with
 * macros, MIDI learn and prepared dialog answers for long lists, and one with pooled images for
 * filmstrips. Many checks concern limits: numbers outside int range, sizes beyond the largest
 * image and texts or lists too long to show whole. Teardown order matters throughout, since
 * widgets, looks and learn state point at one another.
 */
#include "core/events/TaivEvent.h"
#include "core/ids/Typefaces.h"
#include "modules/MacroControlBroadcaster.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "tests/scripting/api/ImagePoolFixture.h"
#include "tests/support/ScriptedDialogAnswerer.h"
#include "tests/ui/interface/LiveInterfaceFixture.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/floating_tiles/FloatingTilePopup.h"
#include "tests/support/RecordingRenderer.h"
#include "ui/interface/ShownAreaPainter.h"
#include "ui/interface/ViewportWrapper.h"
#include "widgets/data_editors/TaivAudioThumbnail.h"
#include "widgets/ShownText.h"
#include "widgets/look_and_feel/FilmstripLookAndFeel.h"

#include <limits>

namespace taiv::test
{
namespace
{

using Wrappers = ScriptCreatedComponentWrapper;
using SliderWrapper = ScriptCreatedComponentWrappers::SliderWrapper;

struct WrapperFixture : public LiveInterfaceFixture
{
    // Null when the id has no component or one of another kind, so tests check the result before
    // using it.
    QxSlider* slider (const char* id = "K") { return dynamic_cast<QxSlider*> (liveComponent (id)); }

    /** Shows the interface inside a floating tile, where value popups can go. */
    ScriptContentComponent& showInTile (const juce::String& code)
    {
        auto& cc = show (code);
        tile.setSize (600, 400);
        tile.addAndMakeVisible (cc);
        return cc;
    }

    // The tile is a member of this fixture and live one of the base, so the tile is destroyed
    // first. The interface is taken out of it before that. Tests that never used the tile pass
    // through here as well; removing a component that isn't a child does nothing.
    ~WrapperFixture() override
    {
        if (live != nullptr)
            tile.removeChildComponent (live.get());
    }

    FloatingTile tile { &mc, nullptr };
};

TEST_F (WrapperFixture, SliderRangesModesAndLimits)
{
    struct Case
    {
        const char* setup;
        double min, max, interval;
        bool enabled;
    };

    // The first two rows have one end far outside what the slider accepts, so it falls back to 0
    // to 1 without a step and is disabled. In tempo mode the limits are positions in the list of
    // tempos: -5 and 30 lie outside and become 0 and 18, in whole steps. The last row is an
    // ordinary range and arrives unchanged.
    const Case cases[] = {
        { "k.setRange(0, 200000, 1);", 0.0, 1.0, 0.0, false },
        { "k.setRange(-200000, 1, 1);", 0.0, 1.0, 0.0, false },
        { "k.setMode(\"TempoSync\"); k.set(\"min\", -5); k.set(\"max\", 30);", 0.0, 18.0, 1.0, true },
        { "k.setRange(-10, 10, 0.5);", -10.0, 10.0, 0.5, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.setup);
        show (juce::String ("const k = Content.addKnob(\"K\", 0, 0);\n") + c.setup);
        auto* s = slider();
        ASSERT_NE (s, nullptr);
        EXPECT_DOUBLE_EQ (s->getMinimum(), c.min);
        EXPECT_DOUBLE_EQ (s->getMaximum(), c.max);
        EXPECT_DOUBLE_EQ (s->getInterval(), c.interval);
        EXPECT_EQ (s->isEnabled(), c.enabled);
        // Destroys this row's interface before the next script is run, so no state of one row
        // reaches the next.
        live = nullptr;
    }
}

TEST_F (WrapperFixture, PropertyNumbersThatAreNoIntsOrFloatsLeaveDrawableWidgets)
{
    showInTile ("const k = Content.addKnob(\"K\", 0, 0);\n"
                "const b = Content.addButton(\"B\", 0, 50);\n"
                "const l = Content.addLabel(\"L\", 0, 100);\n"
                "const c = Content.addComboBox(\"C\", 0, 150);\n"
                "const p = Content.addPanel(\"P\", 200, 0);\n"
                "const v = Content.addViewport(\"V\", 200, 100);\n");

    const auto inf = std::numeric_limits<double>::infinity();
    // NaN and both infinities become 0, while finite numbers are held at the layout limit on their
    // side. 2147483648 is one above the largest 32 bit int and -2147483649 one below the smallest:
    // the nearest values for which a plain conversion to int would be undefined.
    const struct { double value; int x; } cases[] = {
        { std::numeric_limits<double>::quiet_NaN(), 0 },
        { inf, 0 },
        { -inf, 0 },
        { 1.0e300, largestLayoutPixels },
        { -1.0e300, -largestLayoutPixels },
        { 2147483648.0, largestLayoutPixels },
        { -2147483649.0, -largestLayoutPixels },
    };

    const std::pair<const char*, const char*> properties[] = {
        { "K", "min" }, { "K", "max" }, { "K", "stepSize" }, { "K", "middlePosition" }, { "K", "defaultValue" },
        { "K", "mouseSensitivity" }, { "K", "x" }, { "B", "radioGroup" }, { "B", "scaleFactor" }, { "L", "fontSize" },
        { "C", "fontSize" }, { "P", "borderRadius" }, { "P", "borderSize" }, { "P", "min" }, { "P", "max" },
        { "P", "stepSize" }, { "P", "selectedPopupIndex" }, { "V", "scrollBarThickness" }, { "V", "fontSize" },
    };

    for (const auto& c : cases)
    {
        // All properties are set before any message runs, so the widgets see them together. "min"
        // and "max" of the knob then hold the same number, and its range is empty in each case.
        for (const auto& [id, property] : properties)
            set (id, property, c.value);

        pumpMessages();
        tick();

        // Equal bounds that are no finite range leave a disabled knob.
        ASSERT_NE (slider(), nullptr);
        EXPECT_FALSE (slider()->isEnabled()) << c.value;
        EXPECT_EQ (slider()->getX(), c.x) << c.value;
        // The picture is not looked at. What counts is that painting gets through with these
        // numbers in every widget of the tile.
        paintComponent (tile);
    }
    // Texts of numbers that are no finite numbers are the project's words for them.
    set ("L", "tooltip", std::numeric_limits<double>::quiet_NaN());
    set ("B", "text", std::numeric_limits<double>::quiet_NaN());
    pumpMessages();
    tick();

    auto* label = dynamic_cast<juce::SettableTooltipClient*> (liveComponent ("L"));
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getTooltip(), "nan");
    auto* button = dynamic_cast<juce::Button*> (liveComponent ("B"));
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getButtonText(), "nan");
}

TEST_F (WrapperFixture, SizesBeyondAnyScreenKeepTheScriptsLayout)
{
    show ("const k = Content.addKnob(\"K\", 0, 0);\n");
    const int largest = Content::ScriptComponent::maxPixelSize;

    // The limit is the one for layout, not the largest image: largest + 1 arrives unchanged, while
    // 1.0e300 and 2147483648 stop at largestLayoutPixels. A negative size becomes 0, and so does
    // NaN.
    const struct { juce::var value; int expected; } cases[] = {
        { 1.0e300, largestLayoutPixels }, { 2147483648.0, largestLayoutPixels }, { largest + 1, largest + 1 },
        { 300, 300 }, { -5, 0 }, { std::numeric_limits<double>::quiet_NaN(), 0 },
    };

    for (const auto& c : cases)
    {
        set ("K", "width", c.value);
        set ("K", "height", c.value);
        tick();
        ASSERT_NE (slider(), nullptr);
        EXPECT_EQ (slider()->getWidth(), c.expected) << numberText::toText (c.value);
        EXPECT_EQ (slider()->getHeight(), c.expected) << numberText::toText (c.value);
    }
}

// JUCE fills a look-and-feel's drawRect over the rectangle's whole extent, and
// buffers a component in an image of its whole size: a component far beyond
// the screen keeps its size, and its paint works on what shows of it.
TEST_F (WrapperFixture, EveryKindOfComponentBeyondTheLargestImagePaintsWhatShows)
{
    constexpr int huge = 200000;
    constexpr int largest = Content::ScriptComponent::maxPixelSize;

    // The viewport is listed twice, since its plain form and its list form are different widgets.
    // The combo box gets items so that it has something to choose from.
    const struct { const char* add; const char* setup; } kinds[] = {
        { "addKnob", "" }, { "addButton", "" }, { "addComboBox", "c.set(\"items\", \"a\\nb\");" }, { "addLabel", "" },
        { "addImage", "" }, { "addPanel", "" }, { "addViewport", "" }, { "addViewport", "c.set(\"useList\", true);" },
        { "addTable", "" }, { "addSliderPack", "" }, { "addAudioWaveform", "" }, { "addFloatingTile", "" },
    };

    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (juce::String (kind.add) + " " + kind.setup);
        // With its corner at -1000, -2000 and a size of 200000, the component covers the whole 600
        // x 400 interface. Its edges lie outside, so the area that shows is an inner part of it.
        auto& cc = show (juce::String ("Content.makeFrontInterface(600, 400);\nconst c = Content.") + kind.add
                         + "(\"C\", -1000, -2000);\nc.set(\"width\", " + juce::String (huge) + ");\nc.set(\"height\", "
                         + juce::String (huge) + ");\n" + kind.setup);
        tick();
        pumpMessages();

        auto* c = liveComponent ("C");
        ASSERT_NE (c, nullptr);
        EXPECT_EQ (c->getBounds(), juce::Rectangle<int> (-1000, -2000, huge, huge));

        const RecordedPaint paint (cc, 600, 400);
        // The recorded lists may be a few pixels larger than the 600 x 400 that show: 10 are
        // allowed each way. A fill over the component's whole extent would come out near 200000.
        EXPECT_LE (paint.renderer.largestListWidth, 610.0f);
        EXPECT_LE (paint.renderer.largestListHeight, 410.0f);
        EXPECT_LE (paint.renderer.largestImageWidth, largest);
        EXPECT_LE (paint.renderer.largestImageHeight, largest);

        // A waveform's thumbnail is buffered by itself: not while it is this large.
        auto* thumbnail = findBelow<TaivAudioThumbnail> (*c);
        // The search runs for each kind, and a thumbnail may turn up in the waveform alone. This
        // also catches a waveform whose thumbnail is no longer found, which would make the checks
        // below pass without testing anything.
        EXPECT_EQ (thumbnail != nullptr, juce::String (kind.add) == "addAudioWaveform");

        if (thumbnail != nullptr)
            EXPECT_EQ (thumbnail->getCachedComponentImage(), nullptr);

        // Small again, it paints (and buffers) as JUCE does.
        set ("C", "width", 300);
        set ("C", "height", 200);
        tick();
        EXPECT_FALSE (ShownAreaPainter::isInstalledOn (*c));

        if (thumbnail != nullptr)
            EXPECT_NE (thumbnail->getCachedComponentImage(), nullptr) << "buffered again";

        live = nullptr;
    }
}

TEST_F (WrapperFixture, MiddlePositionSkewsAndLinearTakesTheSuffix)
{
    show ("const k = Content.addKnob(\"K\", 0, 0);\nk.setRange(0, 100, 1);\nk.set(\"middlePosition\", 10);\nk.set(\"suffix\", \" %\");");
    auto* s = slider();
    // Without the skew, 10 on a range of 0 to 100 would sit at 0.1. A middle position of 10 needs
    // a skew of log (0.5) / log (0.1), about 0.301, which moves it to 0.5.
    EXPECT_NEAR (s->getSliderRange().convertTo0to1 (10.0), 0.5, 1.0e-6);
    EXPECT_EQ (s->getTextValueSuffix(), " %");
}

TEST_F (WrapperFixture, MouseSensitivityBecomesPixelsForAFullDrag)
{
    // The distance is 250 pixels times the sensitivity: 2.0 gives 500 and 0.5 gives 125. For 0.002
    // the product is 0.5, which comes out as 1 and so stays apart from 0. The neutral 1.0 is the
    // exception and returns 0 instead of 250.
    const std::pair<double, int> cases[] = { { 0.002, 1 }, { 2.0, 500 }, { 0.5, 125 }, { 1.0, 0 } };

    for (const auto& [sensitivity, pixels] : cases)
        EXPECT_EQ (SliderWrapper::getPixelsForFullDrag (sensitivity), pixels) << sensitivity;
}

TEST_F (WrapperFixture, TheValuePopupGoesWhereTheSliderSays)
{
    showInTile ("const k = Content.addKnob(\"K\", 100, 50);\nk.set(\"showValuePopup\", \"Above\");");
    auto* w = dynamic_cast<SliderWrapper*> (live->getWrapperFor ("K"));
    ASSERT_NE (w, nullptr);

    auto* popup = w->showValuePopup();
    ASSERT_NE (popup, nullptr);
    // A fixed size makes the positions below independent of the font and of the value's text.
    popup->setSize (60, 20);

    struct Case
    {
        const char* where;
        juce::Point<int> expected;
    };

    // The slider spans x 100 to 140 and y 50 to 90, the popup is 60 x 20. Centred above: x = 120 -
    // 30 = 90, y = 50 - 20 - 5 = 25. Left: 100 - 60 - 10 = 30. Right: 140 + 10 = 150, both at y =
    // 70 - 10 = 60. Below it starts at the lower edge, 90. "No" gives the origin.
    const Case cases[] = { { "Above", { 90, 25 } }, { "Left", { 30, 60 } }, { "Right", { 150, 60 } }, { "Below", { 90, 90 } }, { "No", { 0, 0 } } };

    for (const auto& c : cases)
    {
        set ("K", "showValuePopup", c.where);
        // No tick is needed between set() and this call: the position follows the property as it
        // stands at the moment of asking.
        EXPECT_EQ (w->getValuePopupPosition ({ 100, 50, 40, 40 }), c.expected) << c.where;
    }

    // The bar styles hang the popup 10 pixels lower.
    set ("K", "showValuePopup", "Below");
    set ("K", "style", "Horizontal");
    tick();
    slider()->setSliderStyle (juce::Slider::LinearBar);
    EXPECT_EQ (w->getValuePopupPosition ({ 100, 50, 40, 40 }), juce::Point<int> (90, 100));
}

TEST_F (WrapperFixture, ADragShowsThePopupInTheTileAndItGoesAfterwards)
{
    showInTile ("const k = Content.addKnob(\"K\", 100, 50);\nk.set(\"showValuePopup\", \"Above\");");
    auto* w = dynamic_cast<SliderWrapper*> (live->getWrapperFor ("K"));
    auto* s = slider();

    w->sliderDragStarted (s);
    // A safe pointer becomes null when its component is deleted. The last check can thus tell a
    // deleted popup from one that was merely hidden or taken out of the tile.
    juce::Component::SafePointer<juce::Component> popup (w->getCurrentPopup());
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getParentComponent(), &tile);
    EXPECT_EQ (w->getCurrentPopup()->getText(), s->getTextFromValue (s->getValue()));

    w->sliderDragEnded (s);
    // The end of a drag doesn't remove the popup at once. removeValuePopup() does, so the test
    // needn't wait for it to go by itself.
    EXPECT_NE (w->getCurrentPopup(), nullptr);
    w->removeValuePopup();
    EXPECT_EQ (w->getCurrentPopup(), nullptr);
    EXPECT_EQ (popup.getComponent(), nullptr);
}

TEST_F (WrapperFixture, NoTileNoPopup)
{
    show ("const k = Content.addKnob(\"K\", 100, 50);\nk.set(\"showValuePopup\", \"Above\");");
    // The popup is placed in a surrounding tile. show() puts none around the interface, so the
    // result is null even though the property asks for a popup.
    EXPECT_EQ (live->getWrapperFor ("K")->showValuePopup(), nullptr);
}

TEST_F (WrapperFixture, ValuePopupStyleDefaultsAndSizes)
{
    showInTile ("const k = Content.addKnob(\"K\", 100, 50);");
    auto* style = live->getValuePopupProperties();
    ASSERT_NE (style, nullptr);

    EXPECT_EQ ((int) style->get (ValuePopup::Properties::borderSize), 2);
    EXPECT_EQ ((int) style->get (ValuePopup::Properties::borderRadius), 2);
    EXPECT_EQ ((int) style->get (ValuePopup::Properties::margin), 3);
    EXPECT_EQ (style->getColour (ValuePopup::Properties::itemColour), juce::Colour (0xaa222222));
    EXPECT_EQ (style->getColour (ValuePopup::Properties::bgColour), juce::Colours::white);
    EXPECT_EQ (style->getColour (ValuePopup::Properties::textColour), juce::Colours::white);
    EXPECT_FLOAT_EQ (style->getFont().getHeight(), 14.0f);

    auto* popup = live->getWrapperFor ("K")->showValuePopup();
    ASSERT_NE (popup, nullptr);
    const auto& font = style->getFont();
    // The 11 extra pixels are twice the margin of 3 plus 5. With a margin of 4 the same sum gives
    // the 13 of the next test. The text width is rounded up first, so a fraction of a pixel never
    // cuts the last character.
    EXPECT_EQ (popup->getWidth(), (int) std::ceil (font.getStringWidthFloat (popup->getText())) + 11);

    // The outline is white, the corner inside it the body.
    const auto image = paintComponent (*popup);
    // The top row of pixels, at half the width, lies on the border and away from the rounded
    // corners.
    EXPECT_GT (image.getPixelAt (popup->getWidth() / 2, 0).getBrightness(), 0.8f);
}

TEST_F (WrapperFixture, ValuePopupDataSetsMarginAndBorder)
{
    // Both item colours are the same green, so the body has one colour at any height and the edge
    // pixel can be compared with a single value.
    showInTile ("Content.setValuePopupData({\"margin\": 4, \"borderSize\": 0, \"itemColour\": 0xFF00FF00, \"itemColour2\": 0xFF00FF00});\n"
                "const k = Content.addKnob(\"K\", 100, 50);");
    auto* style = live->getValuePopupProperties();
    auto* popup = live->getWrapperFor ("K")->showValuePopup();
    ASSERT_NE (popup, nullptr);

    const auto& font = style->getFont();
    EXPECT_EQ (popup->getWidth(), (int) std::ceil (font.getStringWidthFloat (popup->getText())) + 13);
    // The height is the font's plus the margin of 4 above and below.
    EXPECT_EQ (popup->getHeight(), (int) font.getHeight() + 8);

    // Without a border the body reaches the edges.
    const auto image = paintComponent (*popup);
    EXPECT_TRUE (closeTo (image.getPixelAt (popup->getWidth() / 2, 0), juce::Colour (0xff00ff00)));
}

TEST_F (WrapperFixture, ATooltipWithAValueMarkerFollowsTheValue)
{
    show ("const k = Content.addKnob(\"K\", 0, 0);\nk.set(\"tooltip\", \"Gain: {VALUE}\");\n"
          "const j = Content.addKnob(\"J\", 0, 0);\nj.set(\"tooltip\", \"Plain\");");

    // The attributes change the script values alone, without a notification. The widgets follow
    // through updateValue(), which is also the point where the marker in the tooltip is filled in.
    processor->setAttribute (0, 0.5f, juce::dontSendNotification);
    processor->setAttribute (1, 0.5f, juce::dontSendNotification);
    live->getWrapperFor ("K")->updateValue (0.5);
    live->getWrapperFor ("J")->updateValue (0.5);
    // The expected text comes from the slider itself, so the tooltip must use the same formatting
    // as the slider and not the bare number.
    EXPECT_EQ (slider ("K")->getTooltip(), "Gain: " + slider ("K")->getTextFromValue (0.5));
    EXPECT_EQ (slider ("J")->getTooltip(), "Plain");
}

TEST_F (WrapperFixture, ARadioGroupChangeSwitchesTheOthersOff)
{
    show ("const a = Content.addButton(\"A\", 0, 0);\nconst b = Content.addButton(\"B\", 0, 40);\n"
          "a.set(\"radioGroup\", 3);");

    auto* a = dynamic_cast<QxToggleButton*> (liveComponent ("A"));
    auto* b = dynamic_cast<QxToggleButton*> (liveComponent ("B"));
    // Both on, as the script left them before the group changes.
    sc ("A")->setValue (1);
    sc ("B")->setValue (1);
    a->setToggleState (true, juce::dontSendNotification);
    b->setToggleState (true, juce::dontSendNotification);

    set ("B", "radioGroup", 3);
    tick();
    EXPECT_EQ (b->getRadioGroupId(), 3);
    // The button that joins the group keeps its state, and the one already in it gives way. After
    // the change at most one button of group 3 is on.
    EXPECT_TRUE (b->getToggleState());
    EXPECT_FALSE (a->getToggleState());
}

// Makes a single press at 5, 5 with the component as both its target and its origin. The left
// button is down unless other modifiers are passed.
juce::MouseEvent buttonPress (juce::Component& c, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> at (5.0f, 5.0f);
    return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
             at, now, 1, false };
}

TEST_F (WrapperFixture, APressWithPopupDataTogglesAFloatingTileNextToTheButton)
{
    showInTile ("const b = Content.addButton(\"B\", 100, 100);\n"
                "b.setPopupData({\"Type\": \"Note\", \"Title\": \"Notes\"}, [0, 0, 220, 120]);\n"
                "const plain = Content.addButton(\"Plain\", 300, 100);\n");

    auto* b = dynamic_cast<QxToggleButton*> (liveComponent ("B"));
    ASSERT_NE (b, nullptr);
    ASSERT_TRUE (b->hasPopupData());

    // The first press opens the tile. The checks below read it in two ways, through the root
    // tile's current popup and through the button, and both must lead to the same object.
    b->mouseDown (buttonPress (*b));
    auto* popup = tile.getCurrentPopup();
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getAttachedComponent(), b);

    auto* shown = dynamic_cast<FloatingTile*> (popup->getContent());
    ASSERT_NE (shown, nullptr);
    EXPECT_EQ (b->getPopupTile(), shown);
    EXPECT_FALSE (shown->isOpaque());
    EXPECT_EQ (shown->getName(), "Notes");
    EXPECT_EQ (shown->getWidth(), 220);
    EXPECT_EQ (shown->getHeight(), 120);

    // The next press closes it.
    b->mouseDown (buttonPress (*b));
    // The button's own link has to be cleared together with the popup. If it stayed set, the
    // button would point at a deleted tile and the next press would count as one more close.
    EXPECT_EQ (b->getPopupTile(), nullptr);
    EXPECT_EQ (tile.getCurrentPopup(), nullptr);

    // A button without popup data opens nothing.
    auto* plain = dynamic_cast<QxToggleButton*> (liveComponent ("Plain"));
    ASSERT_NE (plain, nullptr);
    plain->mouseDown (buttonPress (*plain));
    EXPECT_EQ (tile.getCurrentPopup(), nullptr);
    // The desktop's animator is shared by all tests in the process. Running animations are ended
    // here so that none goes on with components of this fixture.
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
}

TEST_F (WrapperFixture, AButtonOutsideATileOrInsideAPopupOpensNoTile)
{
    show ("const b = Content.addButton(\"B\", 100, 100);\n"
          "b.setPopupData({\"Type\": \"Note\"}, [0, 0, 220, 120]);\n");

    auto* b = dynamic_cast<QxToggleButton*> (liveComponent ("B"));
    ASSERT_NE (b, nullptr);
    b->mouseDown (buttonPress (*b));
    EXPECT_EQ (b->getPopupTile(), nullptr) << "no tile around it";

    // Shown inside a tile popup: a tile popup would nest, so nothing opens.
    tile.setSize (600, 400);
    juce::Component anchor;
    tile.addAndMakeVisible (anchor);
    // The test never deletes the holder: it passes it to the popup as its content.
    auto* holder = new juce::Component();
    holder->setSize (600, 400);
    auto* popup = tile.showComponentInRootPopup (holder, &anchor, {});
    ASSERT_NE (popup, nullptr);
    holder->addAndMakeVisible (*live);

    b->mouseDown (buttonPress (*b));
    EXPECT_EQ (b->getPopupTile(), nullptr);
    // The popup that was open must still be the same one: the press neither replaces nor closes
    // it.
    EXPECT_EQ (tile.getCurrentPopup(), popup);

    // The interface is taken out of the holder before the popup closes, because live owns it.
    // After that the null content closes the popup.
    holder->removeChildComponent (live.get());
    tile.showComponentInRootPopup (nullptr, nullptr, {});
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
}

TEST_F (WrapperFixture, NewComboItemsRunNoCallback)
{
    // The counter is set to 0 before the callback is registered, so a callback during the build
    // would be counted as well.
    show ("Globals.calls = 0;\nconst c = Content.addComboBox(\"C\", 0, 0);\nc.set(\"items\", \"One\\nTwo\");\n"
          "c.setControlCallback(function(component, value) { Globals.calls += 1; });");

    auto* box = dynamic_cast<QxComboBox*> (liveComponent ("C"));
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getItemList().size(), 2);

    // The new list differs in both length and texts, so the box has to rebuild its items. Doing
    // that must not look like a choice by the user.
    set ("C", "items", "Alpha\nBeta\nGamma");
    tick();
    pumpMessages();
    EXPECT_EQ (box->getItemList().size(), 3);
    EXPECT_EQ (box->getItemList().getShownLine (2), "Gamma");
    // Checked after both the tick and the message loop, so a callback that was merely postponed
    // would show up too.
    EXPECT_EQ ((int) global ("calls"), 0);
}

/** A live interface with the macros and the MIDI learn of a product and the
    dialogs answered by the test. */
struct LongListFixture : public LiveInterfaceFixture
{
    // Dialogs are answered from a queue shared with the test: answers holds what to choose next,
    // asked records each menu that was offered.
    LongListFixture() : answers (ScriptedDialogAnswerer::install (mc.getDialogService()))
    {
        mc.getMacroLearnState().macroOwner = &macros;
    }

    // The interface goes first, while the learn state its widgets refer to still exists. Learning
    // is then cancelled and the owner pointer cleared, since it points at a member of this fixture
    // and would dangle. Messages left over run last, with nothing to learn any more.
    ~LongListFixture() override
    {
        live = nullptr;
        mc.getMidiControllerAutomationHandler().cancelLearning();
        mc.getMacroLearnState().macroIndexForConnecting = -1;
        mc.getMacroLearnState().macroOwner = nullptr;
        pumpMessages();
    }

    /** Runs the message loop until the dialog service has nothing left to ask
        and what the answers did has run. */
    void answerAll()
    {
        // Bounded at 50 rounds: a dialog for which the test queued no answer ends in a failed
        // check and not in an endless loop.
        for (int i = 0; i < 50 && mc.getDialogService().getNumPending() > 0; ++i)
            pumpMessages();

        pumpMessages();
    }

    /** The ids of a menu's items in order, and the one ticked (0: none). */
    static std::pair<std::vector<int>, int> idsOf (const juce::PopupMenu& menu)
    {
        std::vector<int> ids;
        int ticked = 0;

        // Separators and headings have the id 0 and are left out, so the ids returned are those
        // that can be chosen. If several items were ticked, the last would win.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID != 0)
            {
                ids.push_back (it.getItem().itemID);
                ticked = it.getItem().isTicked ? it.getItem().itemID : ticked;
            }

        return { ids, ticked };
    }

    MacroControlBroadcaster macros { synth.get() };
    std::shared_ptr<ScriptedDialogAnswerer::Shared> answers;
};

// A value far down a long list shows its item, the range that macros and MIDI
// learn store is the host parameter's (1 to the number of items), and the
// popup leads, a page at a time, to every item.
TEST_F (LongListFixture, AComboBoxOfManyItemsShowsPicksAndLearnsEveryItem)
{
    juce::StringArray items;

    for (int i = 1; i <= 5000; ++i)
        items.add ("Item " + juce::String (i));

    mc.getGlobalVariableObject()->setProperty ("items", items.joinIntoString ("\n"));
    show ("const c = Content.addComboBox(\"C\", 0, 0);\nc.set(\"items\", Globals.items);\n"
          "c.set(\"enableMidiLearn\", true);\n"
          "inline function onC(component, value) { Globals.picked = value; }\nc.setControlCallback(onC);");
    mc.getGlobalVariableObject()->removeProperty ("items");

    // A value from the host, a preset or the script.
    sc ("C")->setValue (4500);
    live->getWrapperFor ("C")->updateValue (4500);
    auto* box = dynamic_cast<QxComboBox*> (liveComponent ("C"));
    ASSERT_NE (box, nullptr);
    box->setSize (128, 32);
    EXPECT_EQ (box->getText(), "Item 4500");
    EXPECT_EQ (box->getSelectedId(), 4500);
    EXPECT_EQ (box->getRange().start, 1.0);
    EXPECT_EQ (box->getRange().end, 5000.0);
    EXPECT_EQ (box->getRange().interval, 1.0);

    // The popup opens on the page of the chosen item; the one before it, then
    // back, then the last item.
    answers->answers.push_back (ScriptedDialogAnswerer::choose (DialogService::previousPageId));
    answers->answers.push_back (ScriptedDialogAnswerer::choose (DialogService::nextPageId));
    answers->answers.push_back (ScriptedDialogAnswerer::choose (5000));
    box->showPopup();
    answerAll();

    ASSERT_EQ (answers->asked.size(), 3u);
    const auto [last, ticked] = idsOf (answers->asked[0].menu);
    // A page holds 4096 items, so 5000 items make two pages: 1 to 4096 and 4097 to 5000. The
    // second has 5000 - 4096 = 904 items plus the entry that leads back. It comes up first because
    // it contains the chosen 4500.
    ASSERT_EQ (last.size(), 1u + 904u);
    EXPECT_EQ (last.front(), DialogService::previousPageId);
    EXPECT_EQ (last[1], 4097);
    EXPECT_EQ (last.back(), 5000);
    EXPECT_EQ (ticked, 4500);
    const auto first = idsOf (answers->asked[1].menu).first;
    // The first page is full and has one entry more, the one that leads on. There is no entry
    // back, so its first id is 1.
    ASSERT_EQ (first.size(), (size_t) maxShownItems + 1u);
    EXPECT_EQ (first.front(), 1);
    EXPECT_EQ (first.back(), DialogService::nextPageId);
    // Going back and forth has to end on the same page with the same ids in the same order,
    // including the entry that leads back.
    EXPECT_EQ (idsOf (answers->asked[2].menu).first, last);
    EXPECT_EQ ((int) global ("picked"), 5000);
    EXPECT_EQ (box->getText(), "Item 5000");

    // A macro learns the whole range.
    mc.getMacroLearnState().macroIndexForConnecting = 0;
    // While a macro index is set, a change of a control connects it to that macro. 4999 differs
    // from the 5000 picked before, so this is a real change. The index is set back to -1 straight
    // after, or later changes would connect too.
    box->selectItem (4999, juce::sendNotificationSync);
    mc.getMacroLearnState().macroIndexForConnecting = -1;
    const auto connections = macros.getConnections (0);
    ASSERT_EQ (connections.size(), 1);
    EXPECT_EQ (connections[0].range.start, 1.0);
    EXPECT_EQ (connections[0].range.end, 5000.0);

    // So does a MIDI controller, which then reaches the last item.
    auto& midi = mc.getMidiControllerAutomationHandler();
    juce::BigInteger offered;
    // The set bits are the controller numbers offered in the popup, here 74 alone. The matching
    // menu item has the offset plus the number as its id.
    offered.setBit (74);
    midi.setControllerNumbersInPopup (offered);
    answers->answers.push_back (ScriptedDialogAnswerer::choose (MacroControlledObject::assignControllerOffset + 74));
    const juce::Point<float> at (5.0f, 5.0f);
    const auto now = juce::Time::getCurrentTime();
    // The learn menu opens on a press with the right button. The press returns before the menu is
    // answered, so the result is read after answerAll().
    box->mouseDown ({ juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::rightButtonModifier, 1.0f,
                      0.0f, 0.0f, 0.0f, 0.0f, box, box, now, at, now, 1, false });
    answerAll();

    const auto assigned = midi.getAssignments (74);
    ASSERT_EQ (assigned.size(), 1);
    EXPECT_EQ (assigned[0].range.start, 1.0);
    EXPECT_EQ (assigned[0].range.end, 5000.0);
    // Goes from the lowest to the highest controller value. 127 stands for the end of the learned
    // range and has to give 5000; a range cut to one page would end at 4096.
    midi.applyControllerEvent (TaivEvent (TaivEvent::Type::Controller, 1, (uint8_t) 74, (uint8_t) 0));
    midi.applyControllerEvent (TaivEvent (TaivEvent::Type::Controller, 1, (uint8_t) 74, (uint8_t) 127));
    EXPECT_EQ ((int) sc ("C")->getValue(), 5000);
}

// An item picked on a later page of a long combo box reaches every reader of
// the value: the control callback, the script's getItemText (the whole item,
// however long), the saved values; a value restored far down the list shows
// its item, and the arrow keys the script's key callback leaves step on from it.
TEST_F (LongListFixture, AnItemPickedOnALaterPageReachesTheScriptThePresetAndBack)
{
    juce::StringArray items;

    for (int i = 1; i <= 5000; ++i)
        items.add ("Item " + juce::String (i));

    const auto longItem = juce::String::repeatedString ("x", 2 * maxShownLineCharacters) + "4900";
    // Item ids count from 1 and the array from 0, so index 4899 is item 4900. The digits at the
    // end of the text lie past the cut and show whether the script received the whole item.
    items.set (4899, longItem);
    mc.getGlobalVariableObject()->setProperty ("items", items.joinIntoString ("\n"));
    show ("const c = Content.addComboBox(\"C\", 0, 0);\nc.set(\"items\", Globals.items);\n"
          "inline function onC(component, value) { Globals.picked = value; Globals.text = component.getItemText(); }\n"
          "c.setControlCallback(onC);\nc.setKeyPressCallback(function(event) { return false; });");
    mc.getGlobalVariableObject()->removeProperty ("items");

    auto* box = dynamic_cast<QxComboBox*> (liveComponent ("C"));
    ASSERT_NE (box, nullptr);
    box->setSize (128, 32);
    ASSERT_TRUE (box->getWantsKeyboardFocus()) << "with a key callback the box takes the keys the script leaves";

    // The popup opens on the first page this time, so one step forward leads to the page with item
    // 4900.
    answers->answers.push_back (ScriptedDialogAnswerer::choose (DialogService::nextPageId));
    answers->answers.push_back (ScriptedDialogAnswerer::choose (4900));
    box->showPopup();
    answerAll();

    ASSERT_EQ (answers->asked.size(), 2u);
    EXPECT_EQ ((int) global ("picked"), 4900);
    // Compared inside EXPECT_TRUE, so a failure doesn't print the very long texts.
    EXPECT_TRUE (global ("text").toString() == longItem);
    EXPECT_EQ (box->getText(), longItem.substring (0, maxShownLineCharacters));
    EXPECT_EQ (box->getSelectedId(), 4900);

    auto saved = content().exportAsValueTree();
    auto control = saved.getChildWithProperty ("id", "C");
    ASSERT_TRUE (control.isValid());
    EXPECT_EQ ((int) control["value"], 4900);

    // The saved tree is edited in place and restored, so the value comes back by the way of a
    // preset. 4321 lies on the second page and differs from the pick, which shows that the box
    // really changed.
    control.setProperty ("value", 4321, nullptr);
    content().restoreFromValueTree (saved);
    live->getWrapperFor ("C")->updateValue (sc ("C")->getValue());
    EXPECT_EQ ((int) sc ("C")->getValue(), 4321);
    EXPECT_EQ (box->getSelectedId(), 4321);
    EXPECT_EQ (box->getText(), "Item 4321");

    // The script's key callback returns false, which leaves the key to the box. It has to step
    // from the restored 4321 to 4322, and not from 4900, the item picked by hand before.
    EXPECT_TRUE (box->keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    pumpMessages();
    EXPECT_EQ ((int) global ("picked"), 4322);
    EXPECT_TRUE (global ("text").toString() == "Item 4322") << "the key stepped to no item";
}

TEST_F (WrapperFixture, AScriptsLongTextReachesEachWidgetCutToWhatAComponentShows)
{
    // A million characters are far beyond both limits checked below. They are passed through
    // Globals so that the script source stays short.
    mc.getGlobalVariableObject()->setProperty ("long", juce::String::repeatedString ("a", 1000000));
    show ("const var l = Globals.long;\n"
          "const b = Content.addButton(\"B\", 0, 0); b.set(\"text\", l); b.set(\"tooltip\", l);\n"
          "const k = Content.addKnob(\"K\", 0, 0); k.set(\"text\", l); k.set(\"tooltip\", l);\n"
          "k.set(\"mode\", \"Linear\"); k.set(\"suffix\", l);\n"
          "const c = Content.addComboBox(\"C\", 0, 0); c.set(\"items\", l + \"\\n\" + l); c.set(\"text\", l);\n"
          "const p = Content.addPanel(\"P\", 0, 0); p.set(\"popupMenuItems\", l); p.set(\"tooltip\", l);\n"
          "const v = Content.addViewport(\"V\", 0, 0); v.set(\"useList\", true); v.set(\"items\", l);\n"
          "const t = Content.addLabel(\"L\", 0, 0); t.set(\"tooltip\", l);");
    mc.getGlobalVariableObject()->removeProperty ("long");

    auto* button = dynamic_cast<juce::Button*> (liveComponent ("B"));
    auto* knob = dynamic_cast<juce::Slider*> (liveComponent ("K"));
    auto* box = dynamic_cast<QxComboBox*> (liveComponent ("C"));
    auto* panel = dynamic_cast<MouseCallbackComponent*> (liveComponent ("P"));
    auto* label = dynamic_cast<juce::Label*> (liveComponent ("L"));
    auto* list = dynamic_cast<ScriptCreatedComponentWrappers::ViewportWrapper*> (live->getWrapperFor ("V"));
    // One check for all casts, since the code below uses each pointer. The list model needs its
    // own check: it exists in the list form alone.
    ASSERT_TRUE (button != nullptr && knob != nullptr && box != nullptr && panel != nullptr && label != nullptr && list != nullptr);
    ASSERT_NE (list->getListModel(), nullptr);
    ASSERT_EQ (box->getItemList().size(), 2);
    ASSERT_EQ (panel->popupMenuItems.size(), 1);
    ASSERT_EQ (list->getListModel()->items.size(), 1);
    // With the second item selected, getText() gives an item, and getTextWhenNothingSelected()
    // still gives the "text" property. This way both cuts can be read from one box.
    box->selectItem (2, juce::dontSendNotification);
    // The panel keeps its items as strings, so a menu is built from them to see the text that
    // would be shown.
    const auto panelMenu = MouseCallbackComponent::buildPopupMenu (panel->popupMenuItems, -1);
    juce::PopupMenu::MenuItemIterator panelItem (panelMenu.menu);
    ASSERT_TRUE (panelItem.next());

    // These texts are cut at maxShownCharacters. The entries of lists and menus have a limit of
    // their own, maxShownLineCharacters, and are compared separately. A property's new widget use
    // belongs in the table whose limit it follows.
    const struct { const char* what; juce::String shown; } cases[] = {
        { "button text", button->getButtonText() },
        { "button tooltip", button->getTooltip() },
        { "knob name", knob->getName() },
        { "knob tooltip", knob->getTooltip() },
        { "knob suffix", knob->getTextValueSuffix() },
        { "combo box text", box->getTextWhenNothingSelected() },
        { "panel tooltip", dynamic_cast<juce::TooltipClient&> (*panel).getTooltip() },
        { "label tooltip", label->getTooltip() },
    };

    for (auto& c : cases)
        EXPECT_EQ (c.shown, juce::String::repeatedString ("a", maxShownCharacters)) << c.what;

    // A list's item shows on one line.
    const struct { const char* what; juce::String shown; } items[] = {
        { "combo box item", box->getText() },
        { "panel popup item", panelItem.getItem().text },
        { "list line", list->getListModel()->getRowText (0) },
    };

    for (auto& c : items)
        EXPECT_EQ (c.shown, juce::String::repeatedString ("a", maxShownLineCharacters)) << c.what;

    // The script's property keeps the whole text.
    EXPECT_EQ (sc ("B")->getScriptObjectProperty ("text").toString().length(), 1000000);
}

TEST_F (WrapperFixture, ScriptWidgetsWearTheScriptColoursAndTheEngineOutline)
{
    // A script's colours, or its defaults where it sets none; the outline is the engine's.
    const auto bg = juce::Colour (0xff102030), item = juce::Colour (0xff405060);

    // The same colour ids are asked on all three kinds, so a wrapper that sets a colour under
    // another id fails here even if its widget happens to look right.
    for (const char* add : { "Content.addKnob", "Content.addButton", "Content.addComboBox" })
    {
        SCOPED_TRACE (add);
        show (juce::String ("const w = ") + add + "(\"W\", 0, 0);\n"
              "w.set(\"bgColour\", 0xff102030);\nw.set(\"itemColour\", 0xff405060);");

        auto* c = liveComponent ("W");
        ASSERT_NE (c, nullptr);
        EXPECT_EQ (c->findColour (MacroControlledObject::backgroundColourId), bg);
        EXPECT_EQ (c->findColour (MacroControlledObject::itemColourId), item);
        // The script sets two of the colours. This one and the text colour are the defaults of the
        // script properties, which have to reach the widget as well.
        EXPECT_EQ (c->findColour (MacroControlledObject::itemColour2Id), juce::Colour (0xFB111111));
        EXPECT_EQ (c->findColour (MacroControlledObject::textColourId), juce::Colours::white);
        EXPECT_EQ (c->findColour (MacroControlledObject::outlineColourId), juce::Colour (0x00000000));
    }
}

TEST_F (WrapperFixture, AnAutomationIdReachesTheWidgetAndGoesWhenCleared)
{
    show ("const k = Content.addKnob(\"K\", 0, 0);\nk.set(\"automationID\", \"Drive\");");
    ASSERT_NE (slider(), nullptr);
    EXPECT_EQ (slider()->getAutomationId(), juce::Identifier ("Drive"));

    set ("K", "automationID", "");
    tick();
    pumpMessages();
    // An empty id must clear the old one and not be kept as a valid but empty identifier.
    EXPECT_FALSE (slider()->getAutomationId().isValid());

    // A knob that never had an id is checked as well, so the cleared state and the untouched state
    // are the same.
    show ("const k = Content.addKnob(\"K\", 0, 0);");
    EXPECT_FALSE (slider()->getAutomationId().isValid());
}

TEST_F (WrapperFixture, DefaultBoldIsTheEmbeddedBoldFace)
{
    show ("const c = Content.addComboBox(\"C\", 0, 0);\nc.set(\"fontName\", \"Default\");\nc.set(\"fontStyle\", \"Bold\");\nc.set(\"fontSize\", 19);");
    auto* w = dynamic_cast<ScriptCreatedComponentWrappers::ComboBoxWrapper*> (live->getWrapperFor ("C"));
    ASSERT_NE (w, nullptr);
    // Compares the typeface objects themselves: a font that just carries the same name or a bold
    // flag would not pass.
    EXPECT_EQ (w->getFont().getTypefacePtr(), Typefaces::getOxygenBold());
    EXPECT_FLOAT_EQ (w->getFont().getHeight(), 19.0f);
}

TEST_F (WrapperFixture, AComboBoxDrawsThroughTheScriptsComboBoxFunction)
{
    // The global object is asked by every box; a local one set on the box wins over it.
    struct Case { const char* code; juce::Colour fill; };
    const Case cases[] = {
        { "const laf = Engine.createGlobalScriptLookAndFeel();\n"
          "laf.registerFunction(\"drawComboBox\", function(g, obj) { g.setColour(0xFFFF0000); g.fillRect(obj.area); });\n"
          "const c = Content.addComboBox(\"C\", 0, 0);\nc.set(\"items\", \"One\\nTwo\");",
          juce::Colours::red },
        { "const laf = Content.createLocalLookAndFeel();\n"
          "laf.registerFunction(\"drawComboBox\", function(g, obj) { g.setColour(0xFF0000FF); g.fillRect(obj.area); });\n"
          "const c = Content.addComboBox(\"C\", 0, 0);\nc.set(\"items\", \"One\\nTwo\");\nc.setLocalLookAndFeel(laf);",
          juce::Colours::blue },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        show (c.code);
        auto* box = dynamic_cast<QxComboBox*> (liveComponent ("C"));
        ASSERT_NE (box, nullptr);
        // The size is fixed so that the area checked below is exactly the whole box. The script
        // fills obj.area, so a wrong area would leave pixels of another colour at the edges.
        box->setBounds (0, 0, 128, 32);

        EXPECT_TRUE (areaIs (paintComponent (*box), { 0, 0, 128, 32 }, c.fill));

        // The box goes before the look it draws with. The controller's global look is then
        // cleared, or the first row's red one would still be there for the second row and for
        // later tests.
        live = nullptr;
        mc.setScriptLookAndFeelObject (nullptr);
    }
}

TEST_F (WrapperFixture, AComboBoxWithoutAScriptedLookTakesItsFontProperties)
{
    show ("const c = Content.addComboBox(\"C\", 0, 0);\nc.set(\"fontName\", \"Default\");\nc.set(\"fontSize\", 23);");
    auto* box = dynamic_cast<QxComboBox*> (liveComponent ("C"));
    ASSERT_NE (box, nullptr);
    // Asks the look-and-feel that the box really uses, since that is where the drawing code gets
    // its font from. A font kept in the wrapper alone would not change the picture.
    EXPECT_FLOAT_EQ (box->getLookAndFeel().getComboBoxFont (*box).getHeight(), 23.0f);
}

struct FilmstripFixture : public ImagePoolFixture
{
    // The interface is destroyed and the message queue emptied while the base fixture still
    // stands, along with the processor that the interface was built on.
    ~FilmstripFixture() override
    {
        live = nullptr;
        pumpMessages();
    }

    std::unique_ptr<ScriptContentComponent> live;
};

TEST_F (FilmstripFixture, ButtonFramesFollowStripsAndDirection)
{
    struct Case
    {
        bool vertical;
        juce::Rectangle<int> frame;
    };

    // "a" is 8 x 6: two vertical strips are 8 x 3, two horizontal ones 4 x 6.
    for (auto c : { Case { true, { 0, 0, 8, 3 } }, Case { false, { 0, 0, 4, 6 } } })
    {
        // The strip count is passed as text here and as a number in the tests below, so both forms
        // are covered.
        runInit ("const b = Content.addButton(\"B\", 0, 0);\nb.set(\"filmstripImage\", " + quoted (a)
                 + ");\nb.set(\"numStrips\", \"2\");\nb.set(\"isVertical\", " + (c.vertical ? "true" : "false") + ");");
        live = std::make_unique<ScriptContentComponent> (processor);
        auto* button = dynamic_cast<QxToggleButton*> (live->getWrapperFor ("B")->getComponent());
        ASSERT_NE (button, nullptr);
        auto* laf = dynamic_cast<FilmstripLookAndFeel*> (button->getOwnedLookAndFeel());
        ASSERT_NE (laf, nullptr);
        EXPECT_EQ (laf->getFrameArea (0), c.frame);
        // Owning the look is not enough; the button must also draw with it.
        EXPECT_EQ (&button->getLookAndFeel(), laf);
        live = nullptr;
    }
}

TEST_F (FilmstripFixture, AnUnchangedSliderFilmstripKeepsItsLookAndFeel)
{
    runInit ("const k = Content.addKnob(\"K\", 0, 0);\nk.set(\"filmstripImage\", " + quoted (a) + ");\nk.set(\"numStrips\", 2);");
    live = std::make_unique<ScriptContentComponent> (processor);
    auto* w = live->getWrapperFor ("K");
    auto* s = dynamic_cast<QxSlider*> (w->getComponent());
    // The address is what counts: an update without changes has to keep the same object and not
    // build an equal one each time.
    auto* before = s->getOwnedLookAndFeel();
    ASSERT_NE (before, nullptr);
    EXPECT_EQ (s->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (s->getTextBoxPosition(), juce::Slider::NoTextBox);

    w->updateComponent();
    EXPECT_EQ (s->getOwnedLookAndFeel(), before);
}

TEST_F (FilmstripFixture, KnobsOfOneFilmstripShareItsLookAndFeelUntilOneChangesDirection)
{
    // Builds the rest of an addKnob call for a variable that has the same name as the control,
    // followed by its filmstrip properties. The caller writes the part up to the opening bracket.
    // K3 gets a second "numStrips" after that, so its 3 replaces the 2.
    auto knob = [this] (const char* name) { return quoted (name) + ", 0, 0);\n" + name + ".set(\"filmstripImage\", " + quoted (a)
                                                   + ");\n" + name + ".set(\"numStrips\", 2);\n"; };
    runInit ("const K1 = Content.addKnob(" + knob ("K1") + "const K2 = Content.addKnob(" + knob ("K2")
             + "const K3 = Content.addKnob(" + knob ("K3") + "K3.set(\"numStrips\", 3);");
    live = std::make_unique<ScriptContentComponent> (processor);

    // Looks the object up anew on each call, because a change of direction can give a knob another
    // one. A pointer kept from before might be out of date.
    auto lafOf = [this] (const char* name)
    {
        return dynamic_cast<FilmstripLookAndFeel*> (dynamic_cast<QxSlider*> (live->getWrapperFor (name)->getComponent())->getOwnedLookAndFeel());
    };

    ASSERT_NE (lafOf ("K1"), nullptr);
    EXPECT_EQ (lafOf ("K1"), lafOf ("K2"));
    EXPECT_NE (lafOf ("K1"), lafOf ("K3"));
    // Three vertical strips of an image 6 high are 2 high each, so frame 1 starts at y = 2. K3
    // differs from the others in the strip count alone, which is enough for a look of its own.
    EXPECT_EQ (lafOf ("K3")->getFrameArea (1), juce::Rectangle<int> (0, 2, 8, 2));

    // "a" is 8 x 6: two vertical frames are 8 x 3, two horizontal ones 4 x 6.
    EXPECT_EQ (lafOf ("K2")->getFrameArea (1), juce::Rectangle<int> (0, 3, 8, 3));
    // The property changes without a notification, so the wrapper is told by hand to read it
    // again.
    component<Content::ScriptSlider> ("K2")->setScriptObjectPropertyWithChangeMessage ("isVertical", false, juce::dontSendNotification);
    live->getWrapperFor ("K2")->updateComponent();

    EXPECT_EQ (lafOf ("K2")->getFrameArea (1), juce::Rectangle<int> (4, 0, 4, 6));
    // K1 still has its vertical frames: K2 was moved to another look. Changing the shared object
    // in place would have turned K1 as well.
    EXPECT_EQ (lafOf ("K1")->getFrameArea (1), juce::Rectangle<int> (0, 3, 8, 3));

    // The next opening of the editor finds them made.
    const auto made = content().getSharedLookAndFeels().size();
    live = nullptr;
    live = std::make_unique<ScriptContentComponent> (processor);
    EXPECT_EQ (content().getSharedLookAndFeels().size(), made);
    EXPECT_EQ (lafOf ("K1")->getFrameArea (1), juce::Rectangle<int> (0, 3, 8, 3));
}

} // namespace
} // namespace taiv::test
