/*
 * Paints toggle buttons and rotary knobs through a FilmstripLookAndFeel into off-screen images and
 * checks which frame of the strip appears, where and how large. Tests that look at pixels take
 * their strip from makeStrip, where the colour of a pixel gives away the frame index; tests of
 * geometry or indices alone use blank images. Components that were given a look-and-feel drop it
 * again with setLookAndFeel (nullptr), because JUCE asserts when a look-and-feel is destroyed
 * while something still refers to it.
 */
#include "tests/widgets/look_and_feel/PaintHelpers.h"
#include "widgets/look_and_feel/FilmstripLookAndFeel.h"

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;

namespace
{
// The position in this table is the frame index. makeStrip wraps round after six entries, so in a
// longer strip frame 6 would be red again and could not be told from frame 0.
const juce::Colour filmstripFrameColours[] = { juce::Colours::red,  juce::Colours::green,  juce::Colours::blue,
                                               juce::Colours::cyan, juce::Colours::yellow, juce::Colours::magenta };

/** One solid colour per frame, stacked down or across. */
juce::Image makeStrip (int frameW, int frameH, int numFrames, bool vertical)
{
    // Frames line up along one axis only: six frames of 50 × 40 laid across give an image of 300 ×
    // 40.
    juce::Image image (juce::Image::ARGB, vertical ? frameW : frameW * numFrames, vertical ? frameH * numFrames : frameH, true);
    juce::Graphics g (image);

    for (int i = 0; i < numFrames; ++i)
    {
        g.setColour (filmstripFrameColours[i % 6]);
        g.fillRect (vertical ? juce::Rectangle<int> (0, i * frameH, frameW, frameH)
                             : juce::Rectangle<int> (i * frameW, 0, frameW, frameH));
    }

    return image;
}
} // namespace

TEST (FilmstripLookAndFeel, VerticalTwoFrameButton)
{
    FilmstripLookAndFeel laf;
    laf.setFilmstripImage (makeStrip (48, 48, 2, true), 2, true);
    EXPECT_EQ (laf.getFrameArea (1), juce::Rectangle<int> (0, 48, 48, 48));

    juce::ToggleButton button;
    button.setLookAndFeel (&laf);
    button.setSize (80, 80);
    button.setToggleState (true, juce::dontSendNotification);

    const auto image = paintComponent (button);
    // The button is on, so frame 1 (green) is expected. It keeps its 48 × 48 size at the top left
    // of the 80 × 80 button, which leaves the 32 columns on the right clear.
    EXPECT_TRUE (areaIs (image, { 0, 0, 48, 48 }, juce::Colours::green));
    EXPECT_FALSE (anyPainted (image, { 48, 0, 32, 80 }));

    button.setEnabled (false);
    // A disabled button is drawn at half opacity: 255 * 0.5 = 127.5, hence 128 with a tolerance of
    // 1.
    EXPECT_NEAR ((int) paintComponent (button).getPixelAt (10, 10).getAlpha(), 128, 1);

    button.setLookAndFeel (nullptr);
}

TEST (FilmstripLookAndFeel, SixFrameButtonStates)
{
    FilmstripLookAndFeel laf;
    laf.setFilmstripImage (makeStrip (50, 40, 6, false), 6, false);
    EXPECT_EQ (laf.getFrameArea (3), juce::Rectangle<int> (150, 0, 50, 40));

    struct Case
    {
        bool on, hover, down;
        int frame;
    };

    // The frames run in off/on pairs: normal 0 and 1, pressed 2 and 3, hovered 4 and 5. Pressed
    // wins over hovered, as the case with all three flags set gives 3 and not 5.
    const Case cases[] = { { false, false, false, 0 }, { true, false, false, 1 }, { false, false, true, 2 },
                           { true, true, true, 3 },    { false, true, false, 4 }, { true, true, false, 5 } };

    juce::ToggleButton button;
    button.setSize (50, 40);

    for (const auto& c : cases)
    {
        EXPECT_EQ (laf.getFrameIndexForButton (c.on, c.hover, c.down), c.frame);

        button.setToggleState (c.on, juce::dontSendNotification);
        // Calling the drawing method directly lets the test choose hover and down without a mouse;
        // the on state is still read from the button.
        const auto image = paintInto (50, 40, [&] (juce::Graphics& g) { laf.drawToggleButton (g, button, c.hover, c.down); });
        EXPECT_TRUE (areaIs (image, { 0, 0, 50, 40 }, filmstripFrameColours[c.frame])) << c.frame;
    }
}

TEST (FilmstripLookAndFeel, FrameSizesFromTheImage)
{
    FilmstripLookAndFeel laf;
    // 1000 rows do not divide by 3, so a frame gets 333 rows and the last row belongs to none:
    // frame 2 covers rows 666 to 998.
    laf.setFilmstripImage (juce::Image (juce::Image::ARGB, 64, 1000, true), 3, true);
    EXPECT_EQ (laf.getFrameArea (2), juce::Rectangle<int> (0, 666, 64, 333));

    // A count of 0 keeps the frame size it had.
    laf.setFilmstripImage (juce::Image (juce::Image::ARGB, 10, 10, true), 0, true);
    EXPECT_EQ (laf.getFrameArea (1), juce::Rectangle<int> (0, 333, 64, 333));
}

TEST (FilmstripLookAndFeel, KnobFrameIndexStaysInsideTheStrip)
{
    FilmstripLookAndFeel laf;
    laf.setFilmstripImage (juce::Image (juce::Image::ARGB, 10, 1280, true), 128, true);

    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setRange (0.0, 1.0);

    struct Case
    {
        double value;
        int frame;
    };

    // The proportion is spread over the last index, not the count, so 1.0 gives 127 and not 128.
    // Halfway is 0.5 * 127 = 63.5, for which the lower frame is expected.
    for (const auto& c : { Case { 0.0, 0 }, Case { 0.5, 63 }, Case { 1.0, 127 } })
    {
        knob.setValue (c.value, juce::dontSendNotification);
        EXPECT_EQ (laf.getFrameIndexForSlider (knob), c.frame) << c.value;
    }

    // A skew that sends the proportion past 1 (or to infinity) still picks a frame of the strip.
    knob.setSkewFactor (-1.0);

    // With a skew of -1 the proportion is raised to the power -1: 0.25 becomes 4 and 0 becomes
    // infinity. Converting infinity to an int is undefined in C++, so the limit has to apply
    // before the conversion.
    for (const auto v : { 0.0, 0.25 })
    {
        knob.setValue (v, juce::dontSendNotification);
        const auto frame = laf.getFrameIndexForSlider (knob);
        EXPECT_GE (frame, 0);
        EXPECT_LE (frame, 127);
    }

    FilmstripLookAndFeel single;
    single.setFilmstripImage (juce::Image (juce::Image::ARGB, 10, 10, true), 1, true);
    knob.setSkewFactor (1.0);
    knob.setValue (1.0, juce::dontSendNotification);
    EXPECT_EQ (single.getFrameIndexForSlider (knob), 0);
}

TEST (FilmstripLookAndFeel, ScaleFactorSizesTheFrameNotTheWidget)
{
    FilmstripLookAndFeel laf;
    laf.setFilmstripImage (makeStrip (100, 100, 1, true), 1, true);
    // Half of the 100 pixel frame is 50, while the knob stays 200 × 200. The two clear areas
    // checked below cover all of the knob outside that 50 × 50 corner.
    laf.setScaleFactor (0.5f);

    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setLookAndFeel (&laf);
    knob.setSize (200, 200);

    const auto image = paintComponent (knob);
    EXPECT_TRUE (areaIs (image, { 0, 0, 50, 50 }, juce::Colours::red));
    EXPECT_FALSE (anyPainted (image, { 50, 0, 150, 200 }));
    EXPECT_FALSE (anyPainted (image, { 0, 50, 50, 150 }));

    // Filmstrip knobs keep the text box their creator chose.
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);

    knob.setLookAndFeel (nullptr);
}

TEST (FilmstripLookAndFeel, WithoutUsableImageDrawsAsTheGlobalStyle)
{
    // A new button per call keeps state from one painting out of the next, so two results can
    // differ only through the look-and-feel or the on state.
    auto paintWith = [] (juce::LookAndFeel& laf, bool on)
    {
        juce::ToggleButton button ("Button");
        button.setLookAndFeel (&laf);
        button.setSize (100, 30);
        button.setToggleState (on, juce::dontSendNotification);
        auto image = paintComponent (button);
        button.setLookAndFeel (nullptr);
        return image;
    };

    GlobalTaivLookAndFeel global;
    // One has no image at all, the other a frame count that matches neither the two-frame nor the
    // six-frame button layout; both must fall back.
    FilmstripLookAndFeel none, threeFrames;
    threeFrames.setFilmstripImage (makeStrip (30, 30, 3, true), 3, true);

    for (const auto on : { false, true })
    {
        EXPECT_TRUE (sameImages (paintWith (global, on), paintWith (none, on)));
        EXPECT_TRUE (sameImages (paintWith (global, on), paintWith (threeFrames, on)));
    }
}
