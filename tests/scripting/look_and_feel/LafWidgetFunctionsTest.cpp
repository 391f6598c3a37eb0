/*
 * Checks which properties the scripted look-and-feel hands to a script for each widget, in which
 * order, and what it does when no function is registered or a result is unusable. A test either
 * sets the look on a component and paints it, so that JUCE makes the call, or calls the drawing
 * method itself with chosen arguments. Recording functions put their object into Globals, where it
 * is compared key by key or as JSON. Key order is part of the checks, since keys are joined into
 * one string. Registering and setting the look come before the paint, except where a late
 * registration is the subject.
 */
#include "tests/scripting/look_and_feel/LafFixture.h"

#include "core/ids/Typefaces.h"
#include "scripting/api/ScriptTableListModel.h"
#include "widgets/QxSlider.h"
#include "widgets/data_editors/SliderPack.h"

namespace taiv::test
{
namespace
{
using LafWidgets = LafFixture;

/** Records the property object of every function named, under Globals[name]. */
juce::String recordAll (std::initializer_list<const char*> names)
{
    juce::String s;

    // The recorded functions draw nothing, so a component painted through them alone stays
    // transparent. Each name is also used as a member of Globals and has to be a plain identifier.
    for (auto* n : names)
        s << "laf.registerFunction(\"" << n << "\", function(g, obj) { Globals." << n << " = obj; });\n";

    return s;
}

/** Sets a look-and-feel on a component for one scope. */
struct WithLaf
{
    // Declare it after both the component and the look-and-feel: locals are destroyed in reverse
    // order, so the look is taken off while both still exist. The component does not own the
    // look-and-feel.
    WithLaf (juce::Component& component, juce::LookAndFeel& laf) : c (component) { c.setLookAndFeel (&laf); }
    ~WithLaf() { c.setLookAndFeel (nullptr); }
    juce::Component& c;
};
} // namespace

TEST_F (LafWidgets, LinearSliderPropertiesInOrder)
{
    auto* o = localLaf (recordAll ({ "drawLinearSlider" }));
    ASSERT_NE (o, nullptr);
    SLAF::LocalLaf laf (*o);

    juce::Slider s (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    s.setComponentID ("sid");
    s.setName ("Gain");
    s.setRange (0.0, 10.0, 0.0);
    s.setValue (2.5, juce::dontSendNotification);
    s.setTextValueSuffix (" dB");
    s.setSize (100, 20);
    // Set by its raw id, this colour arrives as itemColour1; the background colour is left unset
    // on purpose for the last check.
    s.setColour ((int) 0xff123533, juce::Colour (0xff00ff00));
    WithLaf w (s, laf);

    paint (s);

    EXPECT_EQ (keysOf ("drawLinearSlider").joinIntoString (" "),
               "id enabled text area valueAsText valueSuffixString suffix skew style min max value valueNormalized "
               "valueRangeStyleMin valueRangeStyleMax valueRangeStyleMinNormalized valueRangeStyleMaxNormalized "
               "clicked hover bgColour itemColour1 itemColour2 textColour");

    const auto obj = global ("drawLinearSlider");
    EXPECT_EQ (obj["id"].toString(), "sid");
    EXPECT_EQ (obj["text"].toString(), "Gain");
    // The text comes from the slider's own formatting, which already appends the suffix.
    EXPECT_EQ (obj["valueAsText"].toString(), s.getTextFromValue (2.5));
    EXPECT_TRUE (obj["valueAsText"].toString().endsWith (" dB"));
    EXPECT_EQ (obj["suffix"].toString(), " dB");
    EXPECT_EQ ((int) obj["style"], (int) juce::Slider::LinearHorizontal);
    // 2.5 in the range 0 to 10 is 0.25.
    EXPECT_DOUBLE_EQ ((double) obj["valueNormalized"], 0.25);
    // A slider with one value has no lower and upper value, so the script gets 0 and 1. The
    // normalised form still goes through the slider's range: 1 out of 10 is 0.1.
    EXPECT_DOUBLE_EQ ((double) obj["valueRangeStyleMin"], 0.0);
    EXPECT_DOUBLE_EQ ((double) obj["valueRangeStyleMax"], 1.0);
    EXPECT_DOUBLE_EQ ((double) obj["valueRangeStyleMaxNormalized"], 0.1);
    EXPECT_EQ ((juce::int64) obj["itemColour1"], (juce::int64) 0xff00ff00);
    // A colour nobody set arrives as the integer 0, not as undefined.
    EXPECT_TRUE (obj["bgColour"].isInt() && (int) obj["bgColour"] == 0);
}

TEST_F (LafWidgets, SkewedAndTwoValueSlidersNormaliseThroughTheRange)
{
    auto* o = localLaf (recordAll ({ "drawLinearSlider" }));
    ASSERT_NE (o, nullptr);
    SLAF::LocalLaf laf (*o);

    juce::Slider s (juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox);
    // The last number is the skew. With 0.5, a value's position is the square root of its share of
    // the range.
    s.setNormalisableRange ({ 0.0, 100.0, 0.0, 0.5 });
    s.setMinAndMaxValues (25.0, 81.0, juce::dontSendNotification);
    s.setSize (100, 20);
    WithLaf w (s, laf);

    paint (s);
    const auto obj = global ("drawLinearSlider");
    EXPECT_DOUBLE_EQ ((double) obj["skew"], 0.5);
    EXPECT_DOUBLE_EQ ((double) obj["valueRangeStyleMin"], 25.0);
    EXPECT_DOUBLE_EQ ((double) obj["valueRangeStyleMax"], 81.0);
    // 25 of 100 is 0.25, whose root is 0.5; 81 of 100 is 0.81, whose root is 0.9. A linear mapping
    // would give 0.25 and 0.81.
    EXPECT_NEAR ((double) obj["valueRangeStyleMinNormalized"], 0.5, 1e-9);
    EXPECT_NEAR ((double) obj["valueRangeStyleMaxNormalized"], 0.9, 1e-9);
}

TEST_F (LafWidgets, RotarySliderLosesItsTextBoxWhenTheLookIsSet)
{
    auto* o = localLaf (recordAll ({ "drawRotarySlider" }));
    ASSERT_NE (o, nullptr);
    SLAF::LocalLaf laf (*o);

    juce::Slider s (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    s.setSize (48, 48);
    // Setting the look is what removes the text box, so it has to follow the registration for the
    // check below to hold without a paint.
    WithLaf w (s, laf);

    // Already off before any paint.
    EXPECT_EQ (s.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_TRUE (s.isTextBoxEditable());
    EXPECT_EQ (s.getTextBoxWidth(), -1);

    paint (s);
    // Compared with the linear slider there is no style and no valueRangeStyle entry, and value
    // and valueNormalized come right after valueAsText.
    EXPECT_EQ (keysOf ("drawRotarySlider").joinIntoString (" "),
               "id enabled text area valueAsText value valueNormalized valueSuffixString suffix skew min max "
               "clicked hover bgColour itemColour1 itemColour2 textColour");

    // Without the function the engine's knob keeps its own text box.
    auto* plainObject = localLaf ("");
    ASSERT_NE (plainObject, nullptr);
    SLAF::LocalLaf plain (*plainObject);
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    WithLaf w2 (knob, plain);
    // The knob asked for its box below; finding it on the right shows that the engine's look
    // placed it when it was set.
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::TextBoxRight);
}

TEST_F (LafWidgets, RotaryFunctionRegisteredLaterTakesTheTextBoxAfterThePaint)
{
    // The function is only stored here, not registered, so the look starts out without a rotary
    // function.
    auto* o = localLaf ("Globals.knob = function(g, obj) { g.fillAll(0xff00ff00); };");
    ASSERT_NE (o, nullptr);
    SLAF::LocalLaf laf (*o);

    juce::Slider s (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    s.setSize (48, 48);
    WithLaf w (s, laf);
    // No function yet, so the slider gets the engine's text box on the right.
    EXPECT_EQ (s.getTextBoxPosition(), juce::Slider::TextBoxRight);

    o->registerFunction ("drawRotarySlider", global ("knob"));

    // The paint itself leaves the slider's children alone.
    paint (s);
    EXPECT_EQ (s.getTextBoxPosition(), juce::Slider::TextBoxRight);

    // The text box is removed by a message sent for later, which runs only when the loop is
    // pumped. Changing the children in the middle of a paint would alter the tree being painted.
    pumpMessages();
    EXPECT_EQ (s.getTextBoxPosition(), juce::Slider::NoTextBox);
    // With the text box gone nothing lies over the script's fill, so all 48 x 48 pixels are green.
    EXPECT_TRUE (areaIs (paint (s), { 0, 0, 48, 48 }, juce::Colour (0xff00ff00)));
}

TEST_F (LafWidgets, ComboBoxTextAndHiddenLabel)
{
    auto* o = localLaf (recordAll ({ "drawComboBox" }));
    ASSERT_NE (o, nullptr);
    SLAF::LocalLaf laf (*o);

    juce::ComboBox box;
    box.setTextWhenNothingSelected ("Pick one");
    box.setTextWhenNoChoicesAvailable ("Nothing");
    box.setSize (80, 20);
    WithLaf w (box, laf);

    paint (box);
    // A box without items shows the text for no choices and counts as disabled, although nobody
    // disabled it.
    EXPECT_EQ (global ("drawComboBox")["text"].toString(), "Nothing");
    EXPECT_FALSE ((bool) global ("drawComboBox")["enabled"]);
    EXPECT_FALSE ((bool) global ("drawComboBox")["active"]);

    box.addItem ("A", 1);
    paint (box);
    // One item and no selection: the other placeholder takes over and the box is enabled.
    EXPECT_EQ (global ("drawComboBox")["text"].toString(), "Pick one");
    EXPECT_TRUE ((bool) global ("drawComboBox")["enabled"]);

    box.setSelectedId (1, juce::dontSendNotification);
    // JUCE lets the look-and-feel place the box's label from resized(). The size has not changed,
    // so no such call would come by itself.
    box.resized();
    paint (box);
    EXPECT_EQ (global ("drawComboBox")["text"].toString(), "A");
    // The flag follows the selection: it was false for the empty box and is true with an item
    // chosen.
    EXPECT_TRUE ((bool) global ("drawComboBox")["active"]);
    EXPECT_EQ (keysOf ("drawComboBox").joinIntoString (" "),
               "area text active enabled hover bgColour itemColour1 itemColour2 textColour");

    // The script draws the text: the box's own label is hidden.
    for (auto* child : box.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
        {
            EXPECT_FALSE (label->isVisible());
        }
}

TEST_F (LafWidgets, ScrollbarAndTextButtonProperties)
{
    auto* o = localLaf (recordAll ({ "drawScrollbar", "drawDialogButton" }));
    ASSERT_NE (o, nullptr);
    SLAF::LocalLaf laf (*o);

    juce::ScrollBar bar (true);
    bar.setSize (10, 100);
    bar.setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff112233));
    juce::Image img (juce::Image::ARGB, 10, 100, true);
    juce::Graphics g (img);
    // The thumb starts at 20 and is 30 long, which for a vertical bar makes the handle [0, 20, 10,
    // 30].
    laf.drawScrollbar (g, bar, 0, 0, 10, 100, true, 20, 30, true, false);

    // The expected text is parsed and printed again, so its spacing does not matter but its key
    // order does. 4279312947 is the thumb colour 0xff112233 in decimal.
    EXPECT_EQ (globalJson ("drawScrollbar"), juce::JSON::toString (juce::JSON::parse (
        R"({"area": [0.0, 0.0, 10.0, 100.0], "handle": [0.0, 20.0, 10.0, 30.0], "vertical": true, "over": true,
            "down": false, "bgColour": 0, "itemColour": 4279312947, "itemColour2": 0})"), true));

    // The bar object is still a vertical one. The handle now lies along x because the direction
    // comes from the argument.
    laf.drawScrollbar (g, bar, 0, 0, 100, 10, false, 20, 30, false, true);
    EXPECT_EQ (juce::JSON::toString (global ("drawScrollbar")["handle"], true), "[20.0, 0.0, 30.0, 10.0]");

    // The script draws the whole text button: no text of its own.
    juce::TextButton button ("Press");
    button.setSize (60, 20);
    button.setToggleState (true, juce::dontSendNotification);
    WithLaf w (button, laf);

    // Nothing at all is painted: the recording function draws nothing, and neither a default
    // background nor the caption is added.
    EXPECT_TRUE (isFullyTransparent (paint (button)));
    EXPECT_EQ (keysOf ("drawDialogButton").joinIntoString (" "), "area text enabled over down value bgColour textColour");
    EXPECT_EQ (global ("drawDialogButton")["text"].toString(), "Press");
    EXPECT_TRUE ((bool) global ("drawDialogButton")["value"]);
    // No colour was set on this button, so unlike the colours that default to 0, its text colour
    // has a visible default.
    EXPECT_EQ ((juce::int64) global ("drawDialogButton")["textColour"], (juce::int64) 0xe6ffffff);
}

TEST_F (LafWidgets, WidgetFontsAreTheScriptFontWithAnObject)
{
    auto* o = localLaf ("");
    ASSERT_NE (o, nullptr);
    // A size unlike the 14 of the default font, so that a look which ignored the script font would
    // fail the height check.
    o->setGlobalFont ("Default", 22.0f);
    SLAF::LocalLaf laf (*o);

    juce::TextButton button ("B");
    juce::ComboBox box;

    // The button height of 10 plays no part: each of these fonts has the height of the script
    // font.
    for (const auto& f : { laf.getTextButtonFont (button, 10), laf.getAlertWindowTitleFont(), laf.getAlertWindowMessageFont(),
                           laf.getAlertWindowFont(), laf.getPopupMenuFont(), laf.getComboBoxFont (box) })
    {
        EXPECT_EQ (f.getTypefaceName(), o->getScriptFont().getTypefaceName());
        EXPECT_FLOAT_EQ (f.getHeight(), o->getScriptFont().getHeight());
    }

    // Without an object: the engine's bold face at 14.
    SLAF::Laf none (&mc);
    // Comparing the typeface pointers shows that it is the very same typeface, not just one of the
    // same name.
    EXPECT_EQ (none.getPopupMenuFont().getTypefacePtr(), Typefaces::getBoldFont (14.0f).getTypefacePtr());
    EXPECT_FLOAT_EQ (none.getComboBoxFont (box).getHeight(), 14.0f);
}

TEST_F (LafWidgets, PopupMenuBackgroundIsAPlainFillWithoutAFunction)
{
    auto* o = localLaf ("");
    ASSERT_NE (o, nullptr);
    SLAF::LocalLaf laf (*o);
    // Set on the look-and-feel itself, as no component takes part in this drawing.
    laf.setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff203040));

    juce::Image img (juce::Image::ARGB, 30, 40, true);
    {
        // The context ends with this block, so that drawing is complete before the pixels are
        // read.
        juce::Graphics g (img);
        laf.drawPopupMenuBackground (g, 30, 40);
    }
    EXPECT_TRUE (areaIs (img, { 0, 0, 30, 40 }, juce::Colour (0xff203040)));

    auto* scripted = localLaf ("laf.registerFunction(\"drawPopupMenuBackground\", function(g, obj) { Globals.obj = obj; g.fillAll(0xff0000ff); });");
    ASSERT_NE (scripted, nullptr);
    SLAF::LocalLaf scriptedLaf (*scripted);
    juce::Image img2 (juce::Image::ARGB, 30, 40, true);
    {
        juce::Graphics g (img2);
        scriptedLaf.drawPopupMenuBackground (g, 30, 40);
    }
    EXPECT_TRUE (areaIs (img2, { 0, 0, 30, 40 }, juce::Colour (0xff0000ff)));
    // This function gets a width and a height in place of the area that most of the others
    // receive.
    EXPECT_EQ (globalJson ("obj"), juce::JSON::toString (juce::JSON::parse (R"({"width": 30, "height": 40})"), true));
}

TEST_F (LafWidgets, PopupMenuItemProperties)
{
    auto* o = localLaf (recordAll ({ "drawPopupMenuItem" }));
    ASSERT_NE (o, nullptr);
    SLAF::LocalLaf laf (*o);

    juce::Image img (juce::Image::ARGB, 100, 20, true);
    juce::Graphics g (img);
    // The flags are, in order, separator, active, highlighted, ticked and submenu. They are mixed
    // so that most swaps would show in the JSON below.
    laf.drawPopupMenuItem (g, { 0, 0, 100, 20 }, false, true, true, false, true, "Item", "Ctrl+X", nullptr, nullptr);

    // The shortcut text "Ctrl+X" has no key in the object, so a script cannot draw it from here.
    EXPECT_EQ (globalJson ("drawPopupMenuItem"), juce::JSON::toString (juce::JSON::parse (
        R"({"area": [0.0, 0.0, 100.0, 20.0], "isSeparator": false, "isActive": true, "isHighlighted": true,
            "isTicked": false, "hasSubMenu": true, "text": "Item"})"), true));
}

TEST_F (LafWidgets, IdealPopupMenuItemSize)
{
    struct Case
    {
        // A script expression pasted after "return".
        const char* result;
        // When setsHeight is false the result is unusable, and the size has to be the inherited
        // one.
        bool setsWidth, setsHeight;
        int width, height;
    };

    // A number sets the height alone and loses its fraction, so 30.7 gives 30. An array needs both
    // entries, width first. A numeric string, undefined, an object or a shorter array is not
    // converted but leaves the size to the engine.
    const Case cases[] = {
        { "30", false, true, 0, 30 },
        { "30.7", false, true, 0, 30 },
        { "[200, 30]", true, true, 200, 30 },
        { "[200]", false, false, 0, 0 },
        { "[]", false, false, 0, 0 },
        { "\"30\"", false, false, 0, 0 },
        { "undefined", false, false, 0, 0 },
        { "{}", false, false, 0, 0 },
    };

    GlobalTaivLookAndFeel engine;
    int inheritedW = 0, inheritedH = 0;
    // The expected fallback is computed by the engine's own look with the same arguments, so the
    // test holds no fixed text width.
    engine.getIdealPopupMenuItemSize ("Item", false, 24, inheritedW, inheritedH);

    for (const auto& c : cases)
    {
        auto* o = localLaf (juce::String ("laf.registerFunction(\"getIdealPopupMenuItemSize\", function(obj) { Globals.obj = obj; return ")
                            + c.result + "; });");
        ASSERT_NE (o, nullptr);
        SLAF::LocalLaf laf (*o);

        // 77 is a marker: a result that sets only the height has to leave the caller's width as it
        // was.
        int w = 77, h = 0;
        laf.getIdealPopupMenuItemSize ("Item", false, 24, w, h);

        if (c.setsHeight)
        {
            EXPECT_EQ (h, c.height) << c.result;
            EXPECT_EQ (w, c.setsWidth ? c.width : 77) << c.result;
        }
        else
        {
            EXPECT_EQ (w, inheritedW) << c.result;
            EXPECT_EQ (h, inheritedH) << c.result;
        }
    }

    // The object left by the last case serves for all of them, as each passes the same arguments.
    EXPECT_EQ (globalJson ("obj"), juce::JSON::toString (juce::JSON::parse (
        R"({"text": "Item", "isSeparator": false, "standardMenuHeight": 24})"), true));
}

TEST_F (LafWidgets, AlertWindowMarkdownStyle)
{
    // No function: size 14 and text 0xccffffff on the default style.
    auto* none = localLaf ("");
    ASSERT_NE (none, nullptr);
    SLAF::LocalLaf plain (*none);
    const auto d = plain.getAlertWindowMarkdownStyleData();
    EXPECT_FLOAT_EQ (d.fontSize, 14.0f);
    EXPECT_EQ (d.textColour, 0xccffffffu);
    // Only size and text colour are changed for the alert window; the link colour is still the
    // style's default.
    EXPECT_EQ (d.linkColour, MarkdownStyleData().linkColour);

    // The function hands its object back unchanged until Globals.mode is 1, then returns an object
    // with a single key.
    auto* o = localLaf ("laf.registerFunction(\"getAlertWindowMarkdownStyleData\", function(obj) {\n"
                        "  Globals.obj = obj; if (Globals.mode == 1) return {\"textColour\": 0xff00ff00}; return obj; });");
    ASSERT_NE (o, nullptr);
    SLAF::LocalLaf laf (*o);

    // A full round trip: the style goes to the script as an object and is read back from it
    // without loss.
    const auto same = laf.getAlertWindowMarkdownStyleData();
    EXPECT_EQ (keysOf ("obj").joinIntoString (" "), "textColour codeColour linkColour headlineColour headlineFont font fontSize");
    EXPECT_EQ ((juce::int64) global ("obj")["textColour"], (juce::int64) 0xccffffff);
    EXPECT_FLOAT_EQ (same.fontSize, 14.0f);
    EXPECT_EQ (same.textColour, 0xccffffffu);

    // A result lacking keys is not merged with the defaults.
    mc.getGlobalVariableObject()->setProperty ("mode", 1);
    const auto partial = laf.getAlertWindowMarkdownStyleData();
    EXPECT_EQ (partial.textColour, 0xff00ff00u);
    // Missing keys are read as 0, which makes these colours fully transparent and the font size 0.
    // A script therefore has to return a complete object, most simply by changing and returning
    // the one it was given.
    EXPECT_EQ (partial.linkColour, 0u);
    EXPECT_EQ (partial.headlineColour, 0u);
    EXPECT_FLOAT_EQ (partial.fontSize, 0.0f);
}

TEST_F (LafWidgets, TableHeaderOutsideAScriptTable)
{
    auto* o = localLaf (recordAll ({ "drawTableHeaderColumn", "drawTableHeaderBackground" }));
    ASSERT_NE (o, nullptr);
    SLAF::LocalLaf laf (*o);

    juce::TableHeaderComponent header;
    header.setSize (200, 20);
    juce::Image img (juce::Image::ARGB, 200, 20, true);
    juce::Graphics g (img);

    // The column id is 3 and the script's columnIndex 2, one less. The area has the column's 80 x
    // 20, not the header's 200 pixels, and the colours are 0 because the header belongs to no
    // script table.
    laf.drawTableHeaderColumn (g, header, "Name", 3, 80, 20, true, false, 0);
    EXPECT_EQ (globalJson ("drawTableHeaderColumn"), juce::JSON::toString (juce::JSON::parse (
        R"({"bgColour": 0, "itemColour": 0, "itemColour2": 0, "textColour": 0, "text": "Name", "columnIndex": 2,
            "hover": true, "down": false, "area": [0.0, 0.0, 80.0, 20.0]})"), true));

    laf.drawTableHeaderBackground (g, header);
    EXPECT_EQ (keysOf ("drawTableHeaderBackground").joinIntoString (" "), "bgColour itemColour itemColour2 textColour area");

    // The default column: the table's item colour behind, the last pixel column free.
    const auto colours = ScriptTableListModel::getTableColourData (&header);
    EXPECT_EQ (colours.font.getTypefacePtr(), Typefaces::getBoldFont (14.0f).getTypefacePtr());
    EXPECT_EQ (colours.justification, 33);
}

TEST_F (LafWidgets, PresetBrowserFrame)
{
    // The icon is created after the registration, which works because the function reads
    // Globals.icon only when it is called. For any id but "searchIcon" it returns 5, which is not
    // a path.
    auto* o = localLaf (recordAll ({ "drawPresetBrowserBackground", "drawPresetBrowserColumnBackground" })
                        + "laf.registerFunction(\"createPresetBrowserIcons\", function(id) {\n"
                          "  Globals.iconId = id; if (id != \"searchIcon\") return 5;\n"
                          "  return Globals.icon; });\n"
                          "Globals.icon = Content.createPath(); Globals.icon.startNewSubPath(0, 0); Globals.icon.lineTo(10, 10);");
    ASSERT_NE (o, nullptr);
    SLAF::LocalLaf laf (*o);

    juce::Component browser;
    browser.setSize (300, 200);
    juce::Image img (juce::Image::ARGB, 300, 200, true);
    juce::Graphics g (img);

    laf.drawPresetBrowserBackground (g, browser);
    // The colours are ARGB values in decimal: 4294944936 is 0xffffa8a8, 2986344448 is 0xb2000000
    // and 3875536895 is 0xe6ffffff. The plain component set none of them, so they are defaults.
    EXPECT_EQ (globalJson ("drawPresetBrowserBackground"), juce::JSON::toString (juce::JSON::parse (
        R"({"area": [0.0, 0.0, 300.0, 200.0], "bgColour": 0, "itemColour": 4294944936, "itemColour2": 2986344448,
            "textColour": 3875536895})"), true));

    laf.drawPresetBrowserColumnBackground (g, { 5, 6, 70, 80 }, "Empty");
    EXPECT_EQ (keysOf ("drawPresetBrowserColumnBackground").joinIntoString (" "),
               "area text bgColour itemColour itemColour2 textColour");

    // The script's path runs from (0, 0) to (10, 10), so its bounds identify it.
    EXPECT_EQ (laf.createPresetBrowserIcons ("searchIcon").getBounds(), juce::Rectangle<float> (0, 0, 10, 10));
    EXPECT_EQ (global ("iconId").toString(), "searchIcon");

    // Anything but a path: the default icon.
    DefaultPresetBrowserLookAndFeel defaults;
    // Here the script returned 5. Equal bounds show that the default icon stands in for it.
    EXPECT_EQ (laf.createPresetBrowserIcons ("favorite_on").getBounds(), defaults.createPresetBrowserIcons ("favorite_on").getBounds());
}

TEST_F (LafWidgets, SliderOfASliderPackTakesThePacksNameAndColours)
{
    auto* o = localLaf (recordAll ({ "drawLinearSlider" }));
    ASSERT_NE (o, nullptr);
    SLAF::LocalLaf laf (*o);

    // Declared before the pack, which is given its address, so that it is destroyed after it.
    SliderPackData data;
    data.setNumSliders (4);
    SliderPack pack (&data);
    pack.setName ("Pack");
    pack.setColour (juce::Slider::trackColourId, juce::Colour (0xff0000ff));
    pack.setSize (80, 40);

    auto* bar = pack.getSlider (1);
    ASSERT_NE (bar, nullptr);
    // A colour on the bar itself, there to show that it does not reach the script: itemColour1
    // below is the pack's.
    bar->setColour ((int) 0xff123533, juce::Colour (0xff00ff00));

    juce::Image img (juce::Image::ARGB, 80, 40, true);
    juce::Graphics g (img);
    // Called directly with the pack's second bar, so the recorded object belongs to a known
    // slider.
    laf.drawLinearSlider (g, 0, 0, bar->getWidth(), bar->getHeight(), 0.0f, 0.0f, 1.0f,
                          juce::Slider::LinearBarVertical, *bar);

    // The pack's values take the places the bar's own had.
    EXPECT_EQ (keysOf ("drawLinearSlider").joinIntoString (" "),
               "id enabled text area valueAsText valueSuffixString suffix skew style min max value valueNormalized "
               "valueRangeStyleMin valueRangeStyleMax valueRangeStyleMinNormalized valueRangeStyleMaxNormalized "
               "clicked hover bgColour itemColour1 itemColour2 textColour parentName");

    const auto obj = global ("drawLinearSlider");
    EXPECT_EQ (obj["text"].toString(), "Pack");
    EXPECT_EQ ((juce::int64) obj["bgColour"], (juce::int64) 0x22000000);
    EXPECT_EQ ((juce::int64) obj["itemColour1"], (juce::int64) juce::Colours::white.withAlpha ((juce::uint8) 0x99).getARGB());
    EXPECT_EQ ((juce::int64) obj["itemColour2"], (juce::int64) juce::Colours::white.withAlpha ((juce::uint8) 0x33).getARGB());
    // The track colour set on the pack arrives as textColour.
    EXPECT_EQ ((juce::int64) obj["textColour"], (juce::int64) 0xff0000ff);

    // A slider outside a pack keeps its own.
    juce::Slider single (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    // The name recorded before was "Pack", so finding "Alone" also shows that this call recorded a
    // new object.
    single.setName ("Alone");
    single.setSize (50, 10);
    laf.drawLinearSlider (g, 0, 0, 50, 10, 0.0f, 0.0f, 1.0f, juce::Slider::LinearHorizontal, single);
    EXPECT_EQ (global ("drawLinearSlider")["text"].toString(), "Alone");
    EXPECT_TRUE (global ("drawLinearSlider")["textColour"].isInt());
}

TEST_F (LafWidgets, NumberTag)
{
    struct Case
    {
        int number;
        bool called;
        // One less than the number: 3 gives 2, 1 gives 0 and 0 gives -1. For -1 the script is not
        // called and the field is unused.
        int macroIndex;
    };

    // The number itself decides, not whether a badge would show: 0 reaches the script.
    for (const auto& c : { Case { 3, true, 2 }, Case { 1, true, 0 }, Case { 0, true, -1 }, Case { -1, false, 0 } })
    {
        SCOPED_TRACE (c.number);
        // The counter is set back to 0 for each case, so the check below sees this case's calls
        // only.
        auto* o = localLaf ("laf.registerFunction(\"drawNumberTag\", function(g, obj) {\n"
                      "  Globals.tag = obj; Globals.calls = Globals.calls + 1; g.fillAll(0xffff0000); });\n"
                      "Globals.calls = 0;");
        ASSERT_NE (o, nullptr);
        SLAF::LocalLaf local (*o);

        juce::Image img (juce::Image::ARGB, 40, 20, true);
        juce::Graphics g (img);
        local.drawNumberTag (g, juce::Colours::green, { 2, 3, 30, 14 }, 3, 14, c.number);

        EXPECT_EQ ((int) global ("calls"), c.called ? 1 : 0);
        // The script's fill covers the whole 40 x 20 image, beyond the tag's own area of 30 x 14.
        // So the drawing is not clipped to that area, and a fully red image proves that the script
        // drew.
        EXPECT_EQ (areaIs (img, { 0, 0, 40, 20 }, juce::Colour (0xffff0000)), c.called);

        if (c.called)
        {
            EXPECT_EQ (globalJson ("tag"), juce::JSON::toString (juce::JSON::parse (
                juce::String ("{\"area\": [2.0, 3.0, 30.0, 14.0], \"macroIndex\": ") + juce::String (c.macroIndex) + "}"), true));
        }
    }
}

TEST_F (LafWidgets, MacroWidgetsTakeTheScriptedMainLookForTheirBadge)
{
    // Without a script object: the widget's own look with the default badge.
    {
        // Lives in its own block, so that this slider is gone before the script below replaces the
        // main look-and-feel.
        QxSlider s ("plain");
        s.setup (processor, 0, "P");
        auto& tagLook = s.getNumberTag().getLookAndFeel();
        EXPECT_NE (dynamic_cast<NumberTag::LookAndFeelMethods*> (&tagLook), nullptr);
        EXPECT_EQ (dynamic_cast<SLAF::Laf*> (&tagLook), nullptr);
    }

    // Creating the global object is enough to make the main look-and-feel scripted; the slider set
    // up afterwards picks that one up.
    runInit ("Globals.laf = Engine.createGlobalScriptLookAndFeel();\n"
             "Globals.laf.registerFunction(\"drawNumberTag\", function(g, obj) {\n"
             "  Globals.tag = obj; g.fillAll(0xff00ff00); });\n");

    QxSlider s ("scripted");
    s.setup (processor, 0, "P");
    auto& tag = s.getNumberTag();
    // The same instance is shared, not a copy made for the tag.
    EXPECT_EQ (&tag.getLookAndFeel(), mc.getMainLookAndFeel());

    tag.setSize (30, 16);
    // Number 4 becomes macroIndex 3 in the script's object.
    tag.number = 4;
    const auto img = paint (tag);
    EXPECT_TRUE (areaIs (img, { 0, 0, 30, 16 }, juce::Colour (0xff00ff00)));
    EXPECT_EQ ((int) global ("tag")["macroIndex"], 3);
    EXPECT_EQ (globalJson ("tag"), juce::JSON::toString (juce::JSON::parse (R"({"area": [0.0, 0.0, 30.0, 16.0], "macroIndex": 3})"), true));
}

} // namespace taiv::test
