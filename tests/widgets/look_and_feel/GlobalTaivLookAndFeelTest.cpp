/*
 * Checks what GlobalTaivLookAndFeel draws and reports for sliders, toggle buttons, menus and combo
 * boxes. Most drawing tests paint a component into an off-screen image and then sample pixels or
 * compare two images. The sampled positions follow from the component sizes set in the same test
 * or in GlobalLafKnob, so a change of size means working them out again. The remaining checks ask
 * the look-and-feel directly for colours, layout, text boxes or value text.
 */
#include "core/ids/ComponentColourIds.h"
#include "tests/support/MessageLoop.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"
#include "widgets/look_and_feel/GlobalTaivLookAndFeel.h"

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;

namespace
{
// All four properties have to match, so a knob with the right position and size but a read-only
// box still fails.
bool hasKnobTextBox (const juce::Slider& s)
{
    return s.getTextBoxPosition() == juce::Slider::TextBoxRight && s.isTextBoxEditable() && s.getTextBoxWidth() == 80
           && s.getTextBoxHeight() == 28;
}

/** A knob as scripts make it: 128 × 48, rotary, no name. */
struct GlobalLafKnob
{
    GlobalLafKnob()
    {
        slider.setSize (128, 48);
        // The slider starts out with NoTextBox; attaching the look-and-feel is the step that gives
        // it the knob text box.
        slider.setLookAndFeel (&laf);
    }

    ~GlobalLafKnob() { slider.setLookAndFeel (nullptr); }

    // Declared before the slider so that it is destroyed after it.
    GlobalTaivLookAndFeel laf;
    juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
};
} // namespace

TEST (GlobalTaivLookAndFeel, MenuColoursAndComboFont)
{
    GlobalTaivLookAndFeel laf;
    juce::ComboBox box;

    EXPECT_EQ (laf.findColour (juce::PopupMenu::backgroundColourId), juce::Colour (0xff252525));
    EXPECT_EQ (laf.findColour (juce::PopupMenu::textColourId), juce::Colour (0xff999999));
    // Highlighting swaps the normal pair: the text grey becomes the background and the background
    // grey becomes the text.
    EXPECT_EQ (laf.findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (0xff999999));
    EXPECT_EQ (laf.findColour (juce::PopupMenu::highlightedTextColourId), juce::Colour (0xff252525));
    EXPECT_FLOAT_EQ (laf.getComboBoxFont (box).getHeight(), 13.0f);

    juce::Slider s;
    EXPECT_EQ (laf.getSliderThumbRadius (s), 0);

    EXPECT_EQ (laf.getToggleImage().getWidth(), 32);
    EXPECT_EQ (laf.getToggleImage().getHeight(), 64);
}

TEST (GlobalTaivLookAndFeel, KnobGetsItsTextBoxWhateverItsCreatorSet)
{
    GlobalLafKnob knob;
    EXPECT_TRUE (hasKnobTextBox (knob.slider));

    // Another style set later is taken back at once.
    knob.slider.setTextBoxStyle (juce::Slider::TextBoxBelow, true, 50, 20);
    EXPECT_TRUE (hasKnobTextBox (knob.slider));

    // The editable flag alone changes no look-and-feel: one paint puts it right.
    knob.slider.setTextBoxIsEditable (false);
    // An ASSERT, because the check after the paint would prove nothing if the flag had not first
    // put the text box out of order.
    ASSERT_FALSE (hasKnobTextBox (knob.slider));
    // Messages are pumped after the paint so that a correction posted during painting, rather than
    // made on the spot, has run before the check.
    paintComponent (knob.slider);
    pumpMessages();
    EXPECT_TRUE (hasKnobTextBox (knob.slider));

    // The text box sits 3 pixels above the knob's bottom edge.
    EXPECT_EQ (knob.laf.getSliderLayout (knob.slider).textBoxBounds.getY(), 48 - 28 - 3);

    // Linear sliders keep theirs.
    juce::Slider linear (juce::Slider::LinearHorizontal, juce::Slider::TextBoxBelow);
    linear.setLookAndFeel (&knob.laf);
    EXPECT_EQ (linear.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    linear.setLookAndFeel (nullptr);
}

TEST (GlobalTaivLookAndFeel, KnobDrawingLeavesTheSharedPathsAlone)
{
    // The using-declarations make the two shape getters public here, so the test can look at the
    // very shapes the knob is drawn from.
    struct PathsInSight : public GlobalTaivLookAndFeel
    {
        using GlobalTaivLookAndFeel::getKnobPointerShape;
        using GlobalTaivLookAndFeel::getKnobRingShape;
    };

    PathsInSight laf;
    // The bounds are copies taken before any painting. Scaling a shape in place for the 300 × 200
    // knob would make the later comparison with them fail.
    const auto ringBounds = laf.getKnobRingShape().getBounds();
    const auto pointerBounds = laf.getKnobPointerShape().getBounds();

    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setLookAndFeel (&laf);
    knob.setSize (300, 200);
    const auto first = paintComponent (knob);

    // Another painter drawing meanwhile must not see rescaled shapes.
    EXPECT_EQ (laf.getKnobRingShape().getBounds(), ringBounds);
    EXPECT_EQ (laf.getKnobPointerShape().getBounds(), pointerBounds);
    // The ring is kept at unit size, about 1 wide with its bottom at 1, so drawing has to scale it
    // on the way to the screen without storing the result.
    EXPECT_NEAR (ringBounds.getWidth(), 1.0f, 0.001f);
    EXPECT_FLOAT_EQ (ringBounds.getBottom(), 1.0f);

    // A second paint must match the first pixel for pixel, which would catch state left behind by
    // the first.
    EXPECT_TRUE (sameImages (first, paintComponent (knob)));
    knob.setLookAndFeel (nullptr);
}

TEST (GlobalTaivLookAndFeel, DisabledKnobAtFortyPercent)
{
    GlobalLafKnob enabled, disabled;
    disabled.slider.setEnabled (false);

    const auto a = paintComponent (enabled.slider);
    const auto b = paintComponent (disabled.slider);

    // The widget panel right of the knob.
    const auto full = (int) a.getPixelAt (100, 35).getAlpha();
    // Guards the comparison below: with a nearly transparent panel, 40 percent of its alpha would
    // lie within the tolerance of almost anything. A full alpha of 255 would give 102, plus or
    // minus 3.
    ASSERT_GT (full, 100);
    EXPECT_NEAR ((int) b.getPixelAt (100, 35).getAlpha(), full * 0.4, 3);
}

TEST (GlobalTaivLookAndFeel, SymmetricRangeAtCentreDrawsOnlyTheTopMark)
{
    // Returns the colour by value, so it outlives the knob made for this one call. With the range
    // -1 to 1 the value 0 sits at the top of the ring, and the arc reaches the left edge only when
    // the value moves towards -1.
    auto leftOfRing = [] (double value)
    {
        GlobalLafKnob knob;
        knob.slider.setRange (-1.0, 1.0);
        knob.slider.setValue (value, juce::dontSendNotification);
        knob.slider.setEnabled (false); // no pointer over the ring

        // Knob area (0, 2, 48, 48): the ring's left edge runs through x 2 at its centre row.
        return paintComponent (knob.slider).getPixelAt (2, 26);
    };

    const auto centre = leftOfRing (0.0);
    const auto fullLeft = leftOfRing (-1.0);

    // Both samples come from disabled knobs, so they are compared with each other instead of with
    // a fixed colour.
    EXPECT_GT (fullLeft.getBrightness(), centre.getBrightness() + 0.1f);
}

TEST (GlobalTaivLookAndFeel, BarSliderFillsItsProportion)
{
    GlobalTaivLookAndFeel laf;
    juce::Slider bar (juce::Slider::LinearBar, juce::Slider::NoTextBox);
    bar.setLookAndFeel (&laf);
    bar.setSize (100, 20);
    // Different colours for the parts let a pixel tell them apart: red is unfilled, green is
    // filled and blue is the frame.
    bar.setColour (juce::Slider::backgroundColourId, juce::Colours::red);
    bar.setColour (juce::Slider::thumbColourId, juce::Colours::green);
    bar.setColour (juce::Slider::trackColourId, juce::Colours::blue);
    bar.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::blue); // JUCE's own frame of a bar without text box
    bar.setRange (0.0, 1.0);

    struct Case
    {
        double value;
        int filledTo;
    };

    for (const auto& c : { Case { 0.0, 0 }, Case { 0.5, 50 }, Case { 1.0, 100 } })
    {
        bar.setValue (c.value, juce::dontSendNotification);
        const auto image = paintComponent (bar);

        EXPECT_TRUE (areaIs (image, { 0, 0, 100, 1 }, juce::Colours::blue)) << c.value;

        // The checks stay clear of the frame and of the columns where the fill ends. For 50 they
        // cover columns 1 to 48 in green and 51 to 98 in red. The conditions skip the side that
        // has no width, since areaIs returns true for an empty area.
        if (c.filledTo > 2)
        {
            EXPECT_TRUE (areaIs (image, { 1, 1, c.filledTo - 2, 18 }, juce::Colours::green)) << c.value;
        }

        if (c.filledTo < 98)
        {
            EXPECT_TRUE (areaIs (image, { c.filledTo + 1, 1, 98 - c.filledTo, 18 }, juce::Colours::red)) << c.value;
        }
    }

    bar.setLookAndFeel (nullptr);
}

TEST (GlobalTaivLookAndFeel, ToggleFrameSitsBesideItsText)
{
    GlobalTaivLookAndFeel laf;
    juce::ToggleButton button;
    button.setLookAndFeel (&laf);
    button.setSize (100, 30);

    // Both images come from the same button, so whatever differs between them is due to the toggle
    // state.
    const auto off = paintComponent (button);
    button.setToggleState (true, juce::dontSendNotification);
    const auto on = paintComponent (button);

    // The frame (7, 7, 16, 16) changes; the panel left of it does not.
    EXPECT_TRUE (sameImages (off.getClippedImage ({ 0, 0, 7, 30 }).createCopy(), on.getClippedImage ({ 0, 0, 7, 30 }).createCopy()));
    EXPECT_FALSE (sameImages (off.getClippedImage ({ 7, 7, 16, 16 }).createCopy(), on.getClippedImage ({ 7, 7, 16, 16 }).createCopy()));

    // The panel stops 2 pixels above the bottom.
    EXPECT_FALSE (anyPainted (on, { 0, 28, 100, 2 }));

    button.setLookAndFeel (nullptr);
}

TEST (GlobalTaivLookAndFeel, SliderTextBoxColours)
{
    GlobalTaivLookAndFeel laf;
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    // createSliderTextBox hands the new label to its caller, so the test has to own and delete it.
    std::unique_ptr<juce::Label> knobBox (laf.createSliderTextBox (knob));
    EXPECT_EQ (knobBox->getName(), "Textbox");
    // Alpha 0x66 is 102 of 255, which makes this white at 40 percent.
    EXPECT_EQ (knobBox->findColour (juce::Label::textColourId), juce::Colour (0x66ffffff));
    EXPECT_EQ (knobBox->findColour (juce::TextEditor::highlightedTextColourId), juce::Colours::black);

    juce::Slider dark (juce::Slider::LinearBar, juce::Slider::NoTextBox);
    // A bar keeps the text colour set on it. The highlighted text takes the opposite tone: black
    // for the knob's white text, white for this dark one.
    dark.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xff202020));
    std::unique_ptr<juce::Label> darkBox (laf.createSliderTextBox (dark));
    EXPECT_EQ (darkBox->findColour (juce::Label::textColourId), juce::Colour (0xff202020));
    EXPECT_EQ (darkBox->findColour (juce::TextEditor::highlightedTextColourId), juce::Colours::white);
}

TEST (GlobalTaivLookAndFeel, TwoValueText)
{
    juce::Slider slider (juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox);

    struct Case
    {
        double interval, min, max;
        const char* text;
    };

    // The interval decides the decimals: 0.01 shows two, while 1 and 5 show none. An interval of 0
    // also shows none and rounds, so 0.3 and 0.6 become 0 and 1.
    for (const auto& c : { Case { 0.01, 0.25, 0.75, "0.25 - 0.75" }, Case { 1.0, 2.0, 7.0, "2 - 7" },
                           Case { 5.0, 10.0, 20.0, "10 - 20" }, Case { 0.0, 0.3, 0.6, "0 - 1" } })
    {
        // The range comes first because JUCE snaps values to the interval in force. With the 5 of
        // the case before, 0.3 and 0.6 would both snap to 0.
        slider.setRange (0.0, 100.0, c.interval);
        slider.setMinAndMaxValues (c.min, c.max, juce::dontSendNotification);
        EXPECT_EQ (GlobalTaivLookAndFeel::getTwoValueText (slider), c.text) << c.interval;
    }
}
