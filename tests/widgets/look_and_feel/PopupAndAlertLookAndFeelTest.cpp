/*
 * Checks the popup menu and alert window styles: their colour tables and fonts, the sizes they
 * work out, and the pixels they paint. Drawing methods are called directly on a small image,
 * mostly with empty texts so that no glyphs disturb the probed areas. Layout rules are pinned by
 * tables of cases that include the values where a rule switches. Colours that a component carries
 * itself take precedence over built-in or passed ones, and some tests set such colours to show it.
 */
#include "core/ids/ComponentColourIds.h"
#include "core/ids/Typefaces.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"
#include "widgets/look_and_feel/AlertWindowLookAndFeel.h"
#include "widgets/look_and_feel/PopupLookAndFeel.h"

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;

TEST (PopupLookAndFeel, MenuColoursAndFont)
{
    PopupLookAndFeel laf;

    // Highlighting swaps the pair: the text colour becomes the background and the background
    // colour becomes the text. A change to one of the two has to be made in both places.
    EXPECT_EQ (laf.findColour (juce::PopupMenu::backgroundColourId), juce::Colour (0xff333333));
    EXPECT_EQ (laf.findColour (juce::PopupMenu::textColourId), juce::Colour (0xffaaaaaa));
    EXPECT_EQ (laf.findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (0xffaaaaaa));
    EXPECT_EQ (laf.findColour (juce::PopupMenu::highlightedTextColourId), juce::Colour (0xff333333));

    const auto font = laf.getPopupMenuFont();
    EXPECT_EQ (font.getTypefaceName(), Typefaces::getBoldFont (16.0f).getTypefaceName());
    EXPECT_FLOAT_EQ (font.getHeight(), 16.0f);
}

TEST (PopupLookAndFeel, IdealItemSizes)
{
    PopupLookAndFeel laf;

    struct Case
    {
        bool separator;
        int standardHeight;
        int expectedHeight;
    };

    // Separators take half the standard height, or 10 when none is given. Normal items derive
    // their height from the font when it is 0: 16 * 1.3 = 20.8, which rounds to 21. A given height
    // is used as it is unless it falls below 18.
    const Case cases[] = {
        { true, 0, 10 },   // separators without a standard height
        { true, 24, 12 },  // half the standard height
        { false, 0, 21 },  // font 16 × 1.3, rounded
        { false, 10, 18 }, // never below 18
        { false, 30, 30 },
    };

    for (const auto& c : cases)
    {
        // Both outputs start at -1, so a path that leaves one of them unset fails the checks
        // below.
        int w = -1, h = -1;
        laf.getIdealPopupMenuItemSize ("Item", c.separator, c.standardHeight, w, h);
        EXPECT_EQ (h, c.expectedHeight) << c.separator << " " << c.standardHeight;

        if (c.separator)
            EXPECT_EQ (w, 50);
        else
            EXPECT_GE (w, 2 * h);
    }
}

TEST (PopupLookAndFeel, SeparatorIsOneRowAtYPlusFour)
{
    PopupLookAndFeel laf;

    const auto image = paintInto (100, 20, [&] (juce::Graphics& g)
    {
        // The item starts at y = 5 instead of 0, so a line placed relative to the image would land
        // in the wrong row. The expected row is 5 + 4 = 9, over the full width.
        laf.drawPopupMenuItem (g, { 0, 5, 100, 10 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
    });

    EXPECT_TRUE (areaIs (image, { 0, 9, 100, 1 }, juce::Colour (0x55999999)));
    EXPECT_FALSE (anyPainted (image, { 0, 0, 100, 9 }));
    EXPECT_FALSE (anyPainted (image, { 0, 10, 100, 10 }));
}

TEST (PopupLookAndFeel, HighlightedItemFillsInsideItsBorderAndInactiveTicksFade)
{
    PopupLookAndFeel laf;

    const auto highlighted = paintInto (100, 20, [&] (juce::Graphics& g)
    {
        laf.drawPopupMenuItem (g, { 0, 0, 100, 20 }, false, true, true, false, false, {}, {}, nullptr, nullptr);
    });

    // The fill is inset by one pixel: row 0 stays clear, while y = 1 and x = 1 are already opaque.
    EXPECT_FALSE (anyPainted (highlighted, { 0, 0, 100, 1 }));
    EXPECT_EQ (highlighted.getPixelAt (50, 1).getAlpha(), 255);
    EXPECT_EQ (highlighted.getPixelAt (1, 10).getAlpha(), 255);

    auto tickAlpha = [&] (bool active)
    {
        const auto image = paintInto (100, 24, [&] (juce::Graphics& g)
        {
            laf.drawPopupMenuItem (g, { 0, 0, 100, 24 }, false, active, false, true, false, {}, {}, nullptr, nullptr);
        });

        // The tick's edges are antialiased, so its strongest pixel stands for the alpha it was
        // drawn with. Text and icon are empty, which leaves the tick as the sole thing in the left
        // 30 columns. An inactive item draws it at 0.3 alpha, about 77 of 255.
        int maxAlpha = 0;

        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 30; ++x)
                maxAlpha = juce::jmax (maxAlpha, (int) image.getPixelAt (x, y).getAlpha());

        return maxAlpha;
    };

    EXPECT_EQ (tickAlpha (true), 255);
    EXPECT_NEAR (tickAlpha (false), 77, 3);
}

TEST (PopupLookAndFeel, WidgetBackgroundDefaultsAndAnchoredGradient)
{
    // Without a component: dark translucent fill, white outline at alpha 0x4c.
    const auto image = paintInto (100, 100, [] (juce::Graphics& g)
    {
        PopupLookAndFeel::drawWidgetBackground (g, 0, 0, 50, 20, nullptr, false);
        PopupLookAndFeel::drawWidgetBackground (g, 0, 60, 50, 20, nullptr, false);
    });

    // The gradient is anchored to fixed coordinates of the drawing context and not to the panel.
    // At y = 5 its alpha is still 0x66, and the panel that starts at y = 60 meets a later part of
    // it.
    EXPECT_EQ (image.getPixelAt (20, 5).getAlpha(), 0x66);
    EXPECT_NE (image.getPixelAt (0, 10), image.getPixelAt (20, 10)); // the outline
    EXPECT_FALSE (anyPainted (image, { 50, 0, 50, 100 }));

    // The same panel lower down shows another part of the gradient.
    EXPECT_NE (image.getPixelAt (20, 5).getAlpha(), image.getPixelAt (20, 65).getAlpha());

    // A component's engine colours; zero size draws no outline.
    juce::Component c;
    // Both fill colours are the same red, so the gradient is flat wherever the panel lies and the
    // whole inside can be compared with one colour. The third colour is the outline, one pixel
    // wide.
    c.setColour (ComponentColourIds::itemColour1Id, juce::Colours::red);
    c.setColour (ComponentColourIds::itemColour2Id, juce::Colours::red);
    c.setColour (ComponentColourIds::itemColour3Id, juce::Colours::blue);

    const auto coloured = paintInto (40, 20, [&] (juce::Graphics& g)
    {
        PopupLookAndFeel::drawWidgetBackground (g, 0, 0, 40, 20, &c, false);
    });

    EXPECT_TRUE (areaIs (coloured, { 1, 1, 38, 18 }, juce::Colours::red));
    EXPECT_TRUE (areaIs (coloured, { 0, 0, 40, 1 }, juce::Colours::blue));
    EXPECT_TRUE (areaIs (coloured, { 0, 19, 40, 1 }, juce::Colours::blue));
}

TEST (PopupLookAndFeel, ComboBoxWithoutEngineColoursIsBlackAndTextPositionFollowsHeight)
{
    PopupLookAndFeel laf;
    juce::ComboBox box;
    box.setLookAndFeel (&laf);

    struct Case
    {
        int h;
        juce::Rectangle<int> label;
    };

    // Boxes below a height of 20 inset the label by 2 pixels at top and bottom, so 19 leaves 15.
    // From 20 on the inset is 5, so 20 leaves 10. The width is the box's width less 25, which
    // keeps the label off the right-hand end.
    for (const auto& c : { Case { 18, { 5, 2, 95, 14 } }, Case { 19, { 5, 2, 95, 15 } }, Case { 20, { 5, 5, 95, 10 } },
                           Case { 30, { 5, 5, 95, 20 } } })
    {
        box.setSize (120, c.h);
        juce::Label label;
        laf.positionComboBoxText (box, label);
        EXPECT_EQ (label.getBounds(), c.label) << c.h;
    }

    // No colours were set on the box, so this paints the fallback.
    box.setSize (120, 30);
    const auto image = paintComponent (box);
    EXPECT_TRUE (areaIs (image, { 2, 2, 10, 20 }, juce::Colours::black));
    EXPECT_EQ (box.findColour (juce::ComboBox::textColourId), juce::Colours::black);

    box.setLookAndFeel (nullptr);
}

TEST (PopupLookAndFeel, PropertyRowContentAndTooltip)
{
    PopupLookAndFeel laf;
    BlankPropertyComponent row;

    row.setSize (600, 30);
    // The label column is a plain third of the width with no upper limit: 600 / 3 = 200. The right
    // side gives up the row's height plus 2, so 600 - 200 - 32 = 368, and for the smaller row 300
    // - 100 - 26 = 174.
    EXPECT_EQ (laf.getPropertyComponentContentPosition (row), juce::Rectangle<int> (200, 1, 368, 27));

    row.setSize (300, 24);
    EXPECT_EQ (laf.getPropertyComponentContentPosition (row), juce::Rectangle<int> (100, 1, 174, 21));

    const auto tip = paintInto (120, 30, [&] (juce::Graphics& g) { laf.drawTooltip (g, {}, 120, 30); });
    EXPECT_TRUE (areaIs (tip, { 1, 1, 118, 28 }, juce::Colour (0xff444444)));
    // The outline is translucent and drawn over the tooltip's own fill, so its expected colour is
    // blended from both.
    EXPECT_TRUE (areaIs (tip, { 0, 0, 120, 1 }, juce::Colour (0xff444444).overlaidWith (juce::Colour (0xccffffff))));
}

//==============================================================================
TEST (AlertWindowLookAndFeel, ColoursAndFonts)
{
    AlertWindowLookAndFeel laf;

    EXPECT_EQ (laf.findColour (juce::PopupMenu::backgroundColourId), juce::Colour (0xff252525));
    EXPECT_EQ (laf.findColour (juce::PopupMenu::textColourId), juce::Colour (0xffaaaaaa));
    EXPECT_EQ (laf.findColour (juce::PopupMenu::headerTextColourId), juce::Colour (0xff252525));
    EXPECT_EQ (laf.findColour (juce::TextEditor::highlightColourId), juce::Colour (0x8090ffb1));
    EXPECT_EQ (laf.findColour (juce::TextEditor::focusedOutlineColourId), juce::Colour (0xff90ffb1));

    juce::ComboBox box;
    juce::TextButton button;

    const struct
    {
        juce::Font font;
        float height;
        bool bold;
    } fonts[] = { { laf.getAlertWindowTitleFont(), 17.0f, true },  { laf.getAlertWindowMessageFont(), 14.0f, true },
                  { laf.getAlertWindowFont(), 14.0f, true },       { laf.getPopupMenuFont(), 14.0f, true },
                  { laf.getTextButtonFont (button, 40), 14.0f, true }, { laf.getComboBoxFont (box), 13.0f, false } };

    for (const auto& f : fonts)
    {
        // The name is the same for the bold and the regular cut, so it can show the family but not
        // the weight.
        EXPECT_EQ (f.font.getTypefaceName(), Typefaces::getBoldFont (16.0f).getTypefaceName());
        EXPECT_FLOAT_EQ (f.font.getHeight(), f.height);
    }

    // Comparing the typeface objects tells the two weights apart: the alert font is the bold one
    // and the combo box font is not.
    EXPECT_NE (laf.getAlertWindowFont().getTypefacePtr(), laf.getComboBoxFont (box).getTypefacePtr());
}

TEST (AlertWindowLookAndFeel, ProgressBarShowsFrameAndBarOnlyWhileRunning)
{
    AlertWindowLookAndFeel laf;
    double progress = 0.0;
    // The progress bar keeps a reference to the variable, so progress is declared first and
    // outlives it. The painted value comes from the argument p and not from this variable.
    juce::ProgressBar bar (progress);

    auto paint = [&] (double p)
    {
        return paintInto (100, 20, [&] (juce::Graphics& g) { laf.drawProgressBar (g, bar, 100, 20, p, {}); });
    };

    const juce::Colour dark (0xff252525), bright (0xffaaaaaa);

    // A finished bar and a negative value are both treated as not running, and the whole area is
    // one dark fill without a frame.
    for (const auto p : { 1.0, -0.5 })
        EXPECT_TRUE (areaIs (paint (p), { 0, 0, 100, 20 }, dark)) << p;

    const auto running = paint (0.5);
    EXPECT_TRUE (areaIs (running, { 0, 0, 100, 1 }, bright));
    // Inside the frame and its gap there are 100 - 4 = 96 pixels, so 0.5 gives a bar 48 wide from
    // x = 2 to 50. The dark check starts at 52 to stay off the bar's soft right edge.
    EXPECT_TRUE (areaIs (running, { 2, 2, 48, 1 }, bright, 16)); // the bar's top row
    EXPECT_TRUE (areaIs (running, { 52, 2, 46, 16 }, dark)); // right of the bar
}

TEST (AlertWindowLookAndFeel, DisabledTextButtonAtHalfAlpha)
{
    AlertWindowLookAndFeel laf;
    juce::TextButton button;
    button.setSize (60, 24);

    auto faceAlpha = [&] (bool enabled)
    {
        button.setEnabled (enabled);
        const auto image = paintInto (60, 24, [&] (juce::Graphics& g)
        {
            laf.drawButtonBackground (g, button, juce::Colours::red, false, false);
        });
        return (int) image.getPixelAt (30, 12).getAlpha();
    };

    // The alphas are rounded to bytes: 0.9 * 255 = 229.5 and 0.5 * 255 = 127.5, so a tolerance of
    // 1 accepts either rounding.
    EXPECT_NEAR (faceAlpha (true), 230, 1);  // 0.9
    EXPECT_NEAR (faceAlpha (false), 128, 1); // 0.5

    // The last faceAlpha call left the button disabled, so it is switched on again before the next
    // paint.
    button.setEnabled (true);
    button.setColour (ComponentColourIds::bgColourId, juce::Colours::red);
    const auto image = paintInto (60, 24, [&] (juce::Graphics& g)
    {
        laf.drawButtonBackground (g, button, juce::Colours::blue, false, false);
    });
    // A colour set on the button itself wins over the one passed in: blue is the argument, yet the
    // face comes out red. The limits are loose because the face is shaded.
    const auto face = image.getPixelAt (30, 12);
    EXPECT_GT (face.getRed(), 200);
    EXPECT_LT (face.getBlue(), 40);
}
