/*
 * Paints with several look and feels into small images and compares pixels, sizes and colours with
 * worked-out values. Drawing methods are called directly through paintInto, or by way of a real
 * component through paintComponent once setLookAndFeel has attached the look and feel. The images
 * are then probed with helpers such as areaIs, anyPainted and closeTo. Geometry and alpha rules
 * that are exposed as plain functions are checked without painting. Probed rectangles keep away
 * from rounded corners and antialiased edges where a flat colour is expected, so a change of
 * layout has to move them along. A test that attaches a look and feel to a component detaches it
 * before it ends.
 */
#include "tests/widgets/look_and_feel/PaintHelpers.h"
#include "widgets/look_and_feel/BevelledStrip.h"
#include "widgets/look_and_feel/BlackTextButtonLookAndFeel.h"
#include "widgets/look_and_feel/PresetBrowserLookAndFeel.h"
#include "widgets/look_and_feel/QxPropertyPanelLookAndFeel.h"
#include "widgets/look_and_feel/ScriptnodeComboBoxLookAndFeel.h"
#include "widgets/look_and_feel/TableHeaderLookAndFeel.h"

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;

TEST (QxPropertyPanelLookAndFeel, EditorColumnNeverWiderThanTheLabelWidth)
{
    QxPropertyPanelLookAndFeel laf;
    BlankPropertyComponent row;

    struct Case
    {
        int width, height;
        juce::Rectangle<int> content;
    };

    // The label column takes a third of the width but stops at 110, and the content gets the rest
    // less one pixel: 300 / 3 = 100 leaves 199, 330 / 3 = 110 leaves 219, and 600 / 3 = 200 is cut
    // to 110 and leaves 489. Vertically the content starts at 1 and is 3 pixels lower than the
    // row, so 24 gives 21. The middle case sits exactly on the limit.
    for (const auto& c : { Case { 300, 24, { 100, 1, 199, 21 } }, Case { 330, 30, { 110, 1, 219, 27 } },
                           Case { 600, 30, { 110, 1, 489, 27 } } })
    {
        row.setSize (c.width, c.height);
        EXPECT_EQ (laf.getPropertyComponentContentPosition (row), c.content) << c.width;
    }
}

TEST (QxPropertyPanelLookAndFeel, RowsHeadersAndBevel)
{
    QxPropertyPanelLookAndFeel laf;
    BlankPropertyComponent row;

    const auto rowImage = paintInto (100, 20, [&] (juce::Graphics& g) { laf.drawPropertyComponentBackground (g, 100, 20, row); });
    EXPECT_TRUE (areaIs (rowImage, { 0, 1, 100, 18 }, juce::Colour (0xff3d3d3d)));
    // The light top line and the dark bottom line are translucent and lie over the row's fill, so
    // the expected colours have to be blended the same way instead of being compared with the line
    // colours themselves.
    EXPECT_TRUE (areaIs (rowImage, { 0, 0, 100, 1 }, juce::Colour (0xff3d3d3d).overlaidWith (juce::Colour (0x08ffffff))));
    EXPECT_TRUE (areaIs (rowImage, { 0, 19, 100, 1 }, juce::Colour (0xff3d3d3d).overlaidWith (juce::Colour (0x0d000000))));

    // Header: dark fill under the bevel; the right end holds neither indicator nor text.
    const auto header = paintInto (200, 20, [&] (juce::Graphics& g) { laf.drawPropertyPanelSectionHeader (g, {}, true, 200, 20); });
    // The section name is passed empty and the probe sits at the far right, so nothing but fill
    // and bevel can show here. The tolerance of 6 leaves room for the bevel's faint shading over
    // the fill.
    EXPECT_TRUE (areaIs (header, { 190, 2, 10, 16 }, juce::Colour (0xff1b1b1b), 6));
    EXPECT_TRUE (areaIs (header, { 100, 19, 100, 1 }, juce::Colour (0xff1b1b1b).overlaidWith (juce::Colour (0x58000000))));

    // The bevel alone; a zero-wide strip draws no lines.
    const auto strip = paintInto (50, 10, [] (juce::Graphics& g) { drawBevelledStrip (g, { 0, 0, 50, 10 }); });
    // Faint colours: their channels lose precision in the image, so the alphas tell.
    const auto topAlpha = juce::Colour (0x06ffffff).overlaidWith (juce::Colour (0x10ffffff)).getAlpha();
    // Two translucent layers meet in each edge row, and alphas combine by what they let through,
    // not by plain addition. At the top, 6 and 16 give 255 - 249 * 239 / 255, about 22. At the
    // bottom, 16 and 88 give 255 - 239 * 167 / 255, about 98.
    const auto bottomAlpha = juce::Colour (0x10000000).overlaidWith (juce::Colour (0x58000000)).getAlpha();

    for (int x = 0; x < 50; ++x)
    {
        EXPECT_NEAR (strip.getPixelAt (x, 0).getAlpha(), topAlpha, 2);
        // With the alpha settled, the brightness tells which kind of edge it is: near white at the
        // top, near black at the bottom. The limits are loose because colour channels are rounded
        // hard at such low alphas.
        EXPECT_GT (strip.getPixelAt (x, 0).getBrightness(), 0.9f);
        EXPECT_NEAR (strip.getPixelAt (x, 9).getAlpha(), bottomAlpha, 3);
        EXPECT_LT (strip.getPixelAt (x, 9).getBrightness(), 0.1f);
    }
    EXPECT_FALSE (anyPainted (paintInto (10, 10, [] (juce::Graphics& g) { drawBevelledStrip (g, { 5, 0, 0, 10 }); }), { 0, 0, 10, 10 }));
}

TEST (QxPropertyPanelLookAndFeel, SliderBars)
{
    QxPropertyPanelLookAndFeel laf;
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    // A width of 102 leaves 100 pixels to the right of the 2 pixel inset, so a proportion of the
    // range reads directly as pixels.
    slider.setSize (102, 20);

    struct Case
    {
        double min, max, value;
        juce::Rectangle<float> bar;
    };

    // With the range 0 to 10 the bar starts at the left inset, so 5 gives 0.5 * 100 = 50 pixels
    // from x = 2. With -1 to 1 it grows out of the middle at 2 + 50 = 52: the value 0 has no
    // width, -1 reaches back to 2, and 1 reaches forward to 102. The width never comes out
    // negative; for -1 it is the x position that moves.
    const Case cases[] = {
        { 0.0, 10.0, 5.0, { 2.0f, 2.0f, 50.0f, 18.0f } },
        { -1.0, 1.0, 0.0, { 52.0f, 2.0f, 0.0f, 18.0f } },
        { -1.0, 1.0, -1.0, { 2.0f, 2.0f, 50.0f, 18.0f } },
        { -1.0, 1.0, 1.0, { 52.0f, 2.0f, 50.0f, 18.0f } },
    };

    for (const auto& c : cases)
    {
        slider.setRange (c.min, c.max);
        // The value is set without notification, as the bar area is worked out from the slider's
        // current state and no listener is needed.
        slider.setValue (c.value, juce::dontSendNotification);
        EXPECT_EQ (QxPropertyPanelLookAndFeel::getSliderBarArea (slider), c.bar) << c.min << " " << c.value;
    }

    slider.setRange (0.0, 10.0);
    slider.setValue (5.0, juce::dontSendNotification);
    slider.setColour (juce::Slider::backgroundColourId, juce::Colours::black);
    slider.setColour (juce::Slider::thumbColourId, juce::Colours::white);
    slider.setLookAndFeel (&laf);

    auto image = paintComponent (slider);
    // The bar is the thumb colour at 0.8 alpha (204 of 255) over the background colour. Disabling
    // the slider halves that to 0.4 (102), while the geometry stays the same.
    EXPECT_TRUE (areaIs (image, { 2, 2, 50, 18 }, juce::Colours::black.overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) 204))));
    // The empty part is probed over the full height, since the background also covers the two rows
    // above the bar.
    EXPECT_TRUE (areaIs (image, { 52, 0, 50, 20 }, juce::Colours::black));

    slider.setEnabled (false);
    image = paintComponent (slider);
    EXPECT_TRUE (areaIs (image, { 2, 2, 50, 18 }, juce::Colours::black.overlaidWith (juce::Colours::white.withAlpha ((juce::uint8) 102))));

    // The slider does not own the look and feel but merely refers to it, so the link is cut while
    // both objects are still alive.
    slider.setLookAndFeel (nullptr);
}

TEST (QxPropertyPanelLookAndFeel, ToggledButtonFace)
{
    QxPropertyPanelLookAndFeel laf;
    juce::TextButton button;
    button.setSize (60, 20);

    auto face = [&] (bool on, bool hover, bool down)
    {
        // The toggle state is read from the button itself, while hover and press arrive as
        // arguments. The button therefore has to be set up anew on each call, or the state of the
        // call before would carry over.
        button.setToggleState (on, juce::dontSendNotification);
        return paintInto (60, 20, [&] (juce::Graphics& g)
        {
            laf.drawButtonBackground (g, button, juce::Colours::red, hover, down);
        }).getPixelAt (30, 10);
    };

    // The red passed in as background colour shows up in none of the expected faces: this style
    // goes by toggle state, hover and press, and an idle button that is off stays transparent.
    EXPECT_EQ (face (false, false, false).getAlpha(), 0);
    EXPECT_TRUE (closeTo (face (true, false, false), juce::Colour (0x6690ffb1)));

    const auto white = juce::Colour (0x1affffff);
    // Hover and press together lay two white veils at alpha 0x1a over the face, whether the button
    // is on or off. Blending three translucent layers adds up rounding errors, hence the wider
    // tolerance of 4.
    EXPECT_TRUE (closeTo (face (true, true, true), juce::Colour (0x6690ffb1).overlaidWith (white).overlaidWith (white), 4));
    EXPECT_TRUE (closeTo (face (false, true, true), white.overlaidWith (white)));
}

//==============================================================================
TEST (TableHeaderLookAndFeel, ColumnCellLeavesItsLastPixelColumn)
{
    TableHeaderLookAndFeel laf;
    juce::TableHeaderComponent header;

    const auto image = paintInto (120, 20, [&] (juce::Graphics& g)
    {
        laf.drawTableHeaderBackground (g, header);
        laf.drawTableHeaderColumn (g, header, {}, 1, 100, 20, true, true, juce::TableHeaderComponent::sortedForwards);
    });

    // The cell of a 100 pixel column fills x = 0 to 98, and the clear column at 99 acts as the gap
    // to the next cell. Hover, press and the sort flag are all set here and leave the fill
    // unchanged. The clear area to the right also shows that the header background paints nothing
    // of its own there.
    EXPECT_TRUE (areaIs (image, { 0, 0, 99, 20 }, juce::Colour (0xff474747)));
    EXPECT_FALSE (anyPainted (image, { 99, 0, 21, 20 }));

    // A column can be squeezed to nothing. The method has to cope with zero and negative widths
    // without painting, even when there is a name to write.
    for (const auto w : { 0, -5 })
        EXPECT_FALSE (anyPainted (paintInto (20, 20, [&] (juce::Graphics& g)
        {
            laf.drawTableHeaderColumn (g, header, "Name", 1, w, 20, false, false, 0);
        }), { 0, 0, 20, 20 }));

    EXPECT_FLOAT_EQ (laf.headerFont.getHeight(), 14.0f);
    EXPECT_EQ (laf.columnTextColour, juce::Colour (0xa2ffffff));
}

//==============================================================================
TEST (BlackTextButtonLookAndFeel, ButtonFaces)
{
    BlackTextButtonLookAndFeel laf;
    juce::TextButton button;
    button.setSize (60, 24);

    struct Case
    {
        bool enabled, hover, down;
        float alpha;
    };

    // An enabled button starts at 0.2, and hover and press add 0.1 each, up to 0.4. A disabled one
    // stays at 0.1 even with both flags set.
    for (const auto& c : { Case { true, false, false, 0.2f }, Case { true, true, false, 0.3f }, Case { true, false, true, 0.3f },
                           Case { true, true, true, 0.4f }, Case { false, true, true, 0.1f } })
        EXPECT_FLOAT_EQ (BlackTextButtonLookAndFeel::getFaceAlpha (c.enabled, c.hover, c.down), c.alpha);

    // Toggled on: a white rounded outline at (1, 1) under the face.
    auto paint = [&] (bool on)
    {
        button.setToggleState (on, juce::dontSendNotification);
        return paintInto (60, 24, [&] (juce::Graphics& g) { laf.drawButtonBackground (g, button, juce::Colours::red, false, false); });
    };

    const auto off = paint (false);
    const auto on = paint (true);
    // The outline is antialiased, so the test asks for a clear gain in alpha instead of an exact
    // value. The sum is an int and cannot wrap round at 255. The centre pixel has to stay equal,
    // as toggling adds an outline and no fill.
    EXPECT_GT (on.getPixelAt (1, 12).getAlpha(), off.getPixelAt (1, 12).getAlpha() + 60);
    EXPECT_EQ (on.getPixelAt (30, 12), off.getPixelAt (30, 12));
}

TEST (BlackTextButtonLookAndFeel, ToggleSeparatorInTheTextColour)
{
    BlackTextButtonLookAndFeel laf;
    juce::ToggleButton button;
    button.setLookAndFeel (&laf);
    button.setSize (100, 30);

    auto image = paintComponent (button);
    EXPECT_TRUE (areaIs (image, { 0, 29, 100, 1 }, juce::Colour (0x33ffffff)));
    // The button has no text, so the strip just above the separator must be empty to the right of
    // the tick box. This pins the separator to a single row.
    EXPECT_FALSE (anyPainted (image, { 24, 27, 76, 2 }));
    EXPECT_TRUE (anyPainted (image, { 0, 3, 18, 18 })); // the tick box

    // The colour is changed while the button is already attached. The next paint has to pick it
    // up, with the separator keeping its alpha of 0x33.
    laf.setTextColour (juce::Colours::red);
    image = paintComponent (button);
    EXPECT_TRUE (areaIs (image, { 0, 29, 100, 1 }, juce::Colour (0x33ff0000)));

    // The zero-wide button is drawn straight into an image 10 pixels wide, so that a stray
    // separator line would have somewhere to show.
    button.setSize (0, 30);
    EXPECT_FALSE (anyPainted (paintInto (10, 30, [&] (juce::Graphics& g) { laf.drawToggleButton (g, button, false, false); }),
                              { 0, 29, 10, 1 }));

    button.setLookAndFeel (nullptr);
}

//==============================================================================
TEST (PresetBrowserLookAndFeel, DefaultsTagsAndIcons)
{
    DefaultPresetBrowserLookAndFeel laf;

    EXPECT_EQ (laf.backgroundColour, juce::Colour (0x00000000));
    EXPECT_EQ (laf.highlightColour, juce::Colour (0xffffa8a8));
    EXPECT_EQ (laf.textColour, juce::Colour (0xe6ffffff));
    EXPECT_EQ (laf.modalBackgroundColour, juce::Colour (0xb2000000));

    // The flags raise the alpha from a base of 0x1a (26) to 0x66 (102) for the first and 0x4c (76)
    // for the second. Both together give 0x99 (153), one more than the separate steps add up to
    // (26 + 76 + 50 = 152), so the combined value cannot be had by adding bytes.
    EXPECT_EQ (PresetBrowserLookAndFeelMethods::getTagFillAlpha (false, false), 0x1a);
    EXPECT_EQ (PresetBrowserLookAndFeelMethods::getTagFillAlpha (true, false), 0x66);
    EXPECT_EQ (PresetBrowserLookAndFeelMethods::getTagFillAlpha (false, true), 0x4c);
    EXPECT_EQ (PresetBrowserLookAndFeelMethods::getTagFillAlpha (true, true), 0x99);

    // One exact spelling is replaced for display. The match respects case, so the lower-case form
    // passes through untouched, as does the correct one.
    EXPECT_EQ (PresetBrowserLookAndFeelMethods::getTagDisplayName ("Agressive"), "Aggressive");
    EXPECT_EQ (PresetBrowserLookAndFeelMethods::getTagDisplayName ("agressive"), "agressive");
    EXPECT_EQ (PresetBrowserLookAndFeelMethods::getTagDisplayName ("Aggressive"), "Aggressive");

    for (const auto* id : { "searchIcon", "favorite_on", "favorite_off" })
        EXPECT_FALSE (laf.createPresetBrowserIcons (id).isEmpty()) << id;

    // Icon names are matched with their case, and an unknown name yields an empty path, which
    // draws nothing.
    EXPECT_TRUE (laf.createPresetBrowserIcons ("SearchIcon").isEmpty());

    // The hollow star leaves its middle empty.
    const auto hollow = laf.createPresetBrowserIcons ("favorite_off");
    EXPECT_FALSE (hollow.contains (hollow.getBounds().getCentre()));
    EXPECT_TRUE (laf.createPresetBrowserIcons ("favorite_on").contains (173.65f, 180.0f));

    // The search icon's lens is empty too.
    const auto search = laf.createPresetBrowserIcons ("searchIcon");
    // The points are in the path's own coordinates, as the icon is returned unscaled. The centre
    // of the lens is a hole, and 600 units further down the path is solid.
    EXPECT_FALSE (search.contains (-704.0f, -704.0f));
    EXPECT_TRUE (search.contains (-704.0f, -704.0f + 600.0f));
}

TEST (PresetBrowserLookAndFeel, BackgroundOnlyWithAlpha)
{
    DefaultPresetBrowserLookAndFeel laf;
    juce::Component browser;
    browser.setSize (50, 50);

    // The default background colour is fully transparent, so the method has to leave the image
    // untouched and whatever lies behind the browser shows through.
    EXPECT_FALSE (anyPainted (paintInto (50, 50, [&] (juce::Graphics& g) { laf.drawPresetBrowserBackground (g, browser); }), { 0, 0, 50, 50 }));

    laf.backgroundColour = juce::Colour (0xff404040);
    const auto image = paintInto (50, 50, [&] (juce::Graphics& g) { laf.drawPresetBrowserBackground (g, browser); });
    // The fill is a vertical gradient from the colour at 1.2 times its brightness down to the
    // colour itself. For 0x40, which is 64, that means about 77 in the top row and 64 in the
    // bottom row.
    EXPECT_TRUE (closeTo (image.getPixelAt (0, 0), juce::Colour (0xff404040).withMultipliedBrightness (1.2f), 3));
    EXPECT_TRUE (closeTo (image.getPixelAt (0, 49), juce::Colour (0xff404040), 3));
}

TEST (PresetBrowserLookAndFeel, TagAndButtonFills)
{
    DefaultPresetBrowserLookAndFeel laf;
    laf.highlightColour = juce::Colours::red;

    const auto tag = paintInto (60, 24, [&] (juce::Graphics& g) { laf.drawPresetBrowserTag (g, false, true, false, {}, { 0, 0, 60, 24 }); });
    // The second flag of drawPresetBrowserTag selects the same 0x66 that getTagFillAlpha gives for
    // its first flag. The probe is inset by 5 pixels to miss the rounded edge.
    EXPECT_TRUE (areaIs (tag, { 5, 5, 50, 14 }, juce::Colours::red.withAlpha ((juce::uint8) 0x66)));
    EXPECT_EQ (tag.getPixelAt (0, 0).getAlpha(), 0); // rounded corner

    juce::TextButton button;
    button.setSize (60, 24);
    EXPECT_FALSE (anyPainted (paintInto (60, 24, [&] (juce::Graphics& g) { laf.drawPresetBrowserButtonBackground (g, button); }), { 0, 0, 60, 24 }));

    button.setToggleState (true, juce::dontSendNotification);
    const auto on = paintInto (60, 24, [&] (juce::Graphics& g) { laf.drawPresetBrowserButtonBackground (g, button); });
    EXPECT_TRUE (areaIs (on, { 5, 3, 50, 18 }, juce::Colours::red.withAlpha ((juce::uint8) 0x1a)));
    // The fill is inset from the button's sides, so the first three columns stay clear even when
    // toggled on.
    EXPECT_FALSE (anyPainted (on, { 0, 0, 3, 24 }));
}

TEST (PresetBrowserLookAndFeel, SearchBarIconComesFromTheVirtualIcons)
{
    // Replaces just the icon source, so both objects draw the same bar and any difference inside
    // the icon box comes from the overridden method.
    struct NoIcons : public DefaultPresetBrowserLookAndFeel
    {
        juce::Path createPresetBrowserIcons (const juce::String&) override { return {}; }
    };

    DefaultPresetBrowserLookAndFeel withIcon;
    NoIcons withoutIcon;

    const juce::Rectangle<int> iconBox (6, 5, 18, 18);
    EXPECT_TRUE (anyPainted (paintInto (100, 30, [&] (juce::Graphics& g) { withIcon.drawPresetBrowserSearchBar (g, { 0, 0, 100, 30 }); }), iconBox));
    EXPECT_FALSE (anyPainted (paintInto (100, 30, [&] (juce::Graphics& g) { withoutIcon.drawPresetBrowserSearchBar (g, { 0, 0, 100, 30 }); }), iconBox));
}

TEST (PresetBrowserLookAndFeel, DialogLabelAreaOnlyWhenNotEmpty)
{
    DefaultPresetBrowserLookAndFeel laf;
    const juce::Rectangle<int> dialog (100, 100, 200, 100);

    auto labelPixel = [&] (juce::Rectangle<int> labelArea)
    {
        // The pixel (250, 180) lies inside the dialog, which spans 100 to 300 by 100 to 200, and
        // inside the 20 pixel wide label area of the second check. Title and text are left empty
        // so that no glyph can cover it.
        return paintInto (400, 300, [&] (juce::Graphics& g) { laf.drawPresetBrowserDialog (g, dialog, labelArea, {}, {}); }).getPixelAt (250, 180);
    };

    // The modal background is laid down first and the nearly opaque dialog panel over it, so the
    // expected colour is blended in that order. A label area that is not empty adds a third layer.
    const auto plain = juce::Colour (0xb2000000).overlaidWith (juce::Colour (0xfa212121));
    EXPECT_TRUE (closeTo (labelPixel ({ 240, 170, 0, 20 }), plain));
    EXPECT_TRUE (closeTo (labelPixel ({ 240, 170, 20, 20 }), plain.overlaidWith (juce::Colour (0x228e8e8e))));
}

//==============================================================================
TEST (ScriptnodeComboBoxLookAndFeel, PillAndArrowInTheTextColour)
{
    ScriptnodeComboBoxLookAndFeel laf;
    juce::ComboBox box;
    box.setLookAndFeel (&laf);
    box.setSize (100, 24);
    box.setColour (juce::ComboBox::textColourId, juce::Colours::red);

    const auto image = paintComponent (box);
    EXPECT_TRUE (areaIs (image, { 20, 4, 40, 16 }, juce::Colour (0xff262626)));
    EXPECT_TRUE (areaIs (image, { 20, 0, 40, 1 }, juce::Colour (0xff060609)));
    EXPECT_TRUE (areaIs (image, { 86, 9, 4, 2 }, juce::Colours::red));  // the arrow's wide top
    EXPECT_TRUE (areaIs (image, { 80, 18, 3, 2 }, juce::Colour (0xff262626))); // beside its tip

    // This equals the rightmost 24 by 24 square with a third of the height taken off each side: 76
    // to 100 becomes 84 to 92. In a box of 10 by 30 nothing is left between the insets, and the
    // width is 0 instead of negative.
    EXPECT_EQ (ScriptnodeComboBoxLookAndFeel::getArrowArea (100.0f, 24.0f), juce::Rectangle<float> (84.0f, 8.0f, 8.0f, 8.0f));
    EXPECT_EQ (ScriptnodeComboBoxLookAndFeel::getArrowArea (10.0f, 30.0f).getWidth(), 0.0f);

    // Pressing changes nothing.
    const auto pressed = paintInto (100, 24, [&] (juce::Graphics& g) { laf.drawComboBox (g, 100, 24, true, 0, 0, 0, 0, box); });
    const auto released = paintInto (100, 24, [&] (juce::Graphics& g) { laf.drawComboBox (g, 100, 24, false, 0, 0, 0, 0, box); });
    EXPECT_TRUE (sameImages (pressed, released));

    // The look and feel hands over a newly made label that the caller has to delete, hence the
    // unique_ptr. Its text stays light grey although the box's text colour is red; that colour
    // goes to the arrow.
    std::unique_ptr<juce::Label> label (laf.createComboBoxTextBox (box));
    EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colour (0xffaaaaaa));
    EXPECT_FLOAT_EQ (laf.getComboBoxFont (box).getHeight(), 14.0f);

    box.setLookAndFeel (nullptr);
}

TEST (PresetBrowserLookAndFeel, ListItemCrossTakesTheRightmostSquareInEditMode)
{
    DefaultPresetBrowserLookAndFeel laf;

    const auto wide = paintInto (200, 30, [&] (juce::Graphics& g)
    {
        laf.drawPresetBrowserListItem (g, 2, 0, {}, false, { 0, 0, 200, 30 }, true, false);
    });

    // The cross gets the rightmost 30 by 30 square, x = 170 to 200, inset by 3 pixels, which gives
    // (173, 3, 24, 24). The row is neither selected nor hovered and has no text, so everything to
    // the left stays empty.
    EXPECT_TRUE (anyPainted (wide, { 173, 3, 24, 24 }));
    EXPECT_FALSE (anyPainted (wide, { 0, 0, 170, 30 }));

    // Narrower than high: the cross square has the row's width and no text fits.
    const auto narrow = paintInto (20, 30, [&] (juce::Graphics& g)
    {
        laf.drawPresetBrowserListItem (g, 0, 0, "Preset", true, { 0, 0, 20, 30 }, true, true);
    });

    // The square shrinks to the width of 20 and is centred in the height: it starts at (30 - 20) /
    // 2 = 5, and the inset of 3 gives (3, 8, 14, 14).
    EXPECT_TRUE (anyPainted (narrow, { 3, 8, 14, 14 }));

    // Selected rows fill with the highlight gradient; hover adds 0.1 alpha.
    laf.highlightColour = juce::Colours::red;
    auto topAlpha = [&] (bool hover)
    {
        return (int) paintInto (100, 20, [&] (juce::Graphics& g)
        {
            // Edit mode is off here, so no cross can add to the alpha read from the top row.
            laf.drawPresetBrowserListItem (g, 0, 0, {}, true, { 0, 0, 100, 20 }, false, hover);
        }).getPixelAt (50, 0).getAlpha();
    };

    EXPECT_NEAR (topAlpha (false), 0x4c, 3);
    EXPECT_NEAR (topAlpha (true), 0x66, 3);
}
