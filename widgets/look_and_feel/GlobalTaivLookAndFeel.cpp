/*
 * Draws the engine's default knobs, bars, two-value sliders and toggles. Rotary painting turns the
 * slider's value into a skewed proportion and hands it to a separate vector knob painter, which
 * takes only numbers and flags and needs no slider. The knob's text box is styled through the
 * slider-effect hook, with painting only posting a later request when the style is found to
 * differ. Cached unit shapes are copied, scaled to the widget and then stroked or filled.
 */
#include "widgets/look_and_feel/GlobalTaivLookAndFeel.h"

#include "core/ids/Typefaces.h"
#include "widgets/look_and_feel/EngineImages.h"
#include "widgets/look_and_feel/LookAndFeelColours.h"

namespace taiv
{

namespace
{
// The outline is in its own coordinates, about 0 to 36, and is scaled before use. Its gap faces
// the lower right, which is where the knob points at its maximum, so other values are reached by
// turning it back.
juce::Path createKnobPointerShape()
{
    juce::Path p;
    p.setUsingNonZeroWinding (true);
    p.startNewSubPath (30.454f, 30.001f);
    p.cubicTo (23.737f, 36.973f, 12.652f, 37.307f, 5.587f, 30.701f);
    p.cubicTo (-1.543f, 24.034f, -1.896f, 12.807f, 4.800f, 5.645f);
    p.cubicTo (11.496f, -1.516f, 22.722f, -1.918f, 29.852f, 4.749f);
    p.cubicTo (36.983f, 11.416f, 37.336f, 22.643f, 30.640f, 29.805f);
    p.cubicTo (30.625f, 29.821f, 30.610f, 29.836f, 30.596f, 29.851f);
    p.lineTo (29.223f, 23.206f);
    p.cubicTo (31.570f, 18.312f, 30.613f, 12.270f, 26.455f, 8.382f);
    p.cubicTo (21.321f, 3.582f, 13.239f, 3.871f, 8.418f, 9.028f);
    p.cubicTo (3.597f, 14.184f, 3.851f, 22.267f, 8.985f, 27.068f);
    p.cubicTo (13.025f, 30.846f, 18.892f, 31.471f, 23.558f, 29.053f);
    p.lineTo (30.454f, 30.001f);
    p.closeSubPath();
    return p;
}

juce::Path createKnobRingShape()
{
    // Reaches 0.04 radians past the value arc's 135 degrees on each side, so the track shows
    // slightly beyond both ends.
    constexpr auto extent = juce::MathConstants<float>::pi * 0.75f + 0.04f;

    juce::Path p;
    // A lone point at the bottom centre. The arc is open there, and without the point its bounds
    // would stop short of the full square and scaling would move the ring off centre.
    p.startNewSubPath (0.5f, 1.0f);
    p.addArc (0.0f, 0.0f, 1.0f, 1.0f, -extent, extent, true);
    return p;
}

// A unit-square arc: the two lone corners keep the bounds square when it is scaled.
juce::Path createKnobValueArc (float from, float to)
{
    juce::Path p;
    p.startNewSubPath (0.0f, 0.0f);
    p.startNewSubPath (1.0f, 1.0f);
    p.addCentredArc (0.5f, 0.5f, 0.5f, 0.5f, 0.0f, from, to, true);
    return p;
}

juce::String formatTwoValueNumber (double v, int decimals)
{
    // JUCE reads a decimal count of 0 as "as many as needed", so whole numbers are rounded and
    // formatted as integers.
    return decimals > 0 ? juce::String (v, decimals) : juce::String ((juce::int64) std::round (v));
}
} // namespace

const juce::Path& GlobalTaivLookAndFeel::getKnobPointerShape()
{
    // Built once on first use and shared, so callers must scale a copy.
    static const juce::Path shape = createKnobPointerShape();
    return shape;
}

const juce::Path& GlobalTaivLookAndFeel::getKnobRingShape()
{
    static const juce::Path shape = createKnobRingShape();
    return shape;
}

GlobalTaivLookAndFeel::GlobalTaivLookAndFeel()
    : toggleImage (EngineImages::getToggleFilmstrip())
{
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff252525));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xff999999));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff999999));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xff252525));

    comboBoxFont = Typefaces::getRegularFont (13.0f);
}

GlobalTaivLookAndFeel::~GlobalTaivLookAndFeel() = default;

double GlobalTaivLookAndFeel::getKnobProportion (const juce::Slider& slider)
{
    const auto start = slider.getMinimum();
    const auto length = slider.getMaximum() - start;

    // An empty range has no position to show; the knob rests at its start.
    if (length == 0.0)
        return 0.0;

    // The skew turns the value into knob travel: on a range of 0 to 100 with skew 0.5, a value of
    // 25 gives the square root of 0.25, which is 0.5.
    return std::pow ((slider.getValue() - start) / length, slider.getSkewFactor());
}

juce::String GlobalTaivLookAndFeel::getTwoValueText (const juce::Slider& slider)
{
    const auto interval = slider.getInterval();
    // Decimals come from the step size: 0.01 gives 2, while 10 gives -1, raised to 0. A step of 0
    // means continuous and also shows whole numbers.
    const auto decimals = interval > 0.0 ? juce::jmax (0, (int) -std::log10 (interval)) : 0;

    return formatTwoValueNumber (slider.getMinValue(), decimals) + " - " + formatTwoValueNumber (slider.getMaxValue(), decimals);
}

// These values must match the ones set in applyKnobTextBoxStyle. If they differed, the style would
// look wrong after every change and be applied again and again.
bool GlobalTaivLookAndFeel::needsKnobTextBoxStyle (const juce::Slider& slider)
{
    return slider.getTextBoxPosition() != juce::Slider::TextBoxRight || ! slider.isTextBoxEditable()
           || slider.getTextBoxWidth() != 80 || slider.getTextBoxHeight() != 28;
}

void GlobalTaivLookAndFeel::applyKnobTextBoxStyle (juce::Slider& slider)
{
    // Changing the style makes JUCE ask for the slider effect again, which leads back here. By
    // then the values match, so this test ends the recursion. Sliders that aren't rotary keep
    // their own text box.
    if (slider.isRotary() && needsKnobTextBoxStyle (slider))
    {
        // setTextBoxStyle leaves the editable flag alone when nothing else changes.
        slider.setTextBoxIsEditable (true);
        slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 80, 28);
        slider.repaint();
    }
}

juce::ImageEffectFilter* GlobalTaivLookAndFeel::getSliderEffect (juce::Slider& slider)
{
    // The knob's text box is set here, not while painting: changing it rebuilds the
    // slider's children, which a paint call must never do.
    applyKnobTextBoxStyle (slider);
    return AlertWindowLookAndFeel::getSliderEffect (slider);
}

void GlobalTaivLookAndFeel::drawRotarySlider (juce::Graphics& g, int, int, int, int, float, float, float,
                                              juce::Slider& slider)
{
    // A creator that changed the editable flag alone (no look-and-feel change) gets
    // the knob's text box right after this paint.
    if (needsKnobTextBoxStyle (slider))
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Slider> (&slider)]
        {
            // Asked again of the look-and-feel the knob has by now: a filmstrip
            // or scripted one that replaced this keeps its own text box.
            if (safe != nullptr)
                safe->getLookAndFeel().getSliderEffect (*safe);
        });

    const auto w = slider.getWidth();
    const auto h = slider.getHeight();
    const auto enabled = slider.isEnabled();

    // Fades background, knob and name as one picture, so overlapping parts don't show through each
    // other. The layer must be ended on the same condition.
    if (! enabled)
        g.beginTransparencyLayer (0.4f);

    drawWidgetBackground (g, 12, 10, w - 12, 30, &slider, false);

    const auto p = getKnobProportion (slider);
    // Only a range symmetric about zero, such as -12 to 12, draws its arc from the centre.
    const auto bipolar = slider.getMaximum() == -slider.getMinimum();

    // The width is capped by the height, which keeps the knob at the left of a wide slider and
    // leaves the rest for the name and text box.
    drawVectorRotaryKnob (g, { 0.0f, 2.0f, (float) juce::jmin (w, h), (float) h }, p, (float) p, bipolar,
                          slider.isMouseOverOrDragging (true), slider.isMouseButtonDown (false), enabled);

    g.setColour (juce::Colour (0xb2ffffff));
    g.setFont (Typefaces::getBoldFont (14.0f));
    g.drawText (slider.getName(), 45, 13, (int) ((float) w * 0.5391f) + 10, 12, juce::Justification::centred, true);

    if (! enabled)
        g.endTransparencyLayer();
}

// The faint arc, the pointer and the brightness follow value, while the bright arc follows
// displayValue, so a caller can show two positions at once. drawRotarySlider passes the same
// proportion for both.
void GlobalTaivLookAndFeel::drawVectorRotaryKnob (juce::Graphics& g, juce::Rectangle<float> area, double value,
                                                  float displayValue, bool isBipolar, bool isHighlighted, bool isDown,
                                                  bool isEnabled)
{
    constexpr auto pi = juce::MathConstants<float>::pi;

    // Strength of the lit parts, from 0 to 1. A bipolar knob measures the distance from its
    // centre: 0.25 gives 0.5, and 0.5 gives 0.
    auto d = isBipolar ? std::abs (value - 0.5) * 2.0 : value;
    // NaN is replaced first because it fails every comparison and would pass through the limits
    // unchanged.
    d = juce::jlimit (0.0, 1.0, std::isnan (d) ? 0.0 : d);

    const auto h = area.getHeight();
    // Unit for all insets and strokes, so the knob keeps its look at any size: a 64-pixel width
    // gives 4, hence an 8-pixel track and a 5.6-pixel value arc.
    const auto m = area.getWidth() / 16.0f;

    g.setColour (juce::Colour (0x33000000));
    g.fillEllipse (area.reduced (m));

    const auto topAlpha = juce::jlimit (0.0f, 1.0f, 0.3f + 0.3f * (float) d + (isHighlighted ? 0.2f : 0.0f));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff666666).withAlpha (topAlpha), 0.0f, 0.0f,
                                             juce::Colour (0xff111111), 0.0f, h, false));
    g.fillEllipse (area.reduced (2.0f * m));

    // Angles run clockwise from the top: 0 maps to -135 degrees, 0.5 to 0 and 1 to 135.
    const auto valueAngle = (float) value * 1.5f * pi - 0.75f * pi;
    const auto displayAngle = displayValue * 1.5f * pi - 0.75f * pi;

    juce::Path arc1, arc2;

    if (! isBipolar)
    {
        arc1 = createKnobValueArc (-0.75f * pi, valueAngle);
        arc2 = createKnobValueArc (-0.75f * pi, displayAngle);
    }
    else if (value == 0.5)
    {
        // At the exact centre the arc would have no length, so a short mark of 0.08 radians is
        // drawn at the top instead.
        arc1 = createKnobValueArc (-0.04f, 0.04f);
        arc2 = arc1;
    }
    else
    {
        arc1 = createKnobValueArc (0.0f, valueAngle);
        arc2 = createKnobValueArc (0.0f, displayAngle);
    }

    // Strokes are centred on their path, so insetting by half the track's width puts its outer
    // edge on the area's edge.
    const auto ringArea = area.reduced (m);
    const juce::PathStrokeType trackStroke (2.0f * m, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    auto ring = getKnobRingShape();
    ring.scaleToFit (ringArea.getX(), ringArea.getY(), ringArea.getWidth(), ringArea.getHeight(), true);
    g.setColour (juce::Colour (0xff111118));
    g.strokePath (ring, trackStroke);

    const auto base = isDown ? juce::Colour (0xff9099aa) : juce::Colour (0xff808899);
    const auto t = isDown ? m * 1.55f : m * 1.4f;
    const juce::PathStrokeType valueStroke (t, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    arc1.scaleToFit (ringArea.getX(), ringArea.getY(), ringArea.getWidth(), ringArea.getHeight(), true);
    // This arc is only about a tenth opaque and lies under the bright one.
    g.setColour (base.withAlpha ((juce::uint8) 0x1a));
    g.strokePath (arc1, valueStroke);

    arc2.scaleToFit (ringArea.getX(), ringArea.getY(), ringArea.getWidth(), ringArea.getHeight(), true);
    g.setColour (base.withAlpha (0.5f + 0.5f * (float) d));
    g.strokePath (arc2, valueStroke);

    if (isEnabled)
    {
        g.setColour (isHighlighted ? juce::Colour (0xffb2b2b2) : juce::Colour (0xffaaaaaa));

        const auto pointerArea = area.reduced (t);
        auto pointer = getKnobPointerShape();
        // Scale before turning: scaling fits the bounds, and those of a turned shape differ, which
        // would push the pointer off centre.
        pointer.scaleToFit (pointerArea.getX(), pointerArea.getY(), pointerArea.getWidth(), pointerArea.getHeight(), true);
        // The shape already points at the maximum, so 1 needs no turn, 0.5 turns it back 135
        // degrees and 0 turns it back 270.
        pointer.applyTransform (juce::AffineTransform::rotation ((1.0f - (float) value) * (-1.5f * pi),
                                                                 area.getCentreX(), area.getCentreY()));
        g.fillPath (pointer);
    }
    else
    {
        // A disabled knob shows a plain grey ring in place of the pointer.
        g.setColour (juce::Colour (0xff888888));
        g.drawEllipse (area.reduced (2.9f * m), 1.6f * m);
    }
}

void GlobalTaivLookAndFeel::drawLinearSlider (juce::Graphics& g, int, int, int width, int height, float, float minSliderPos,
                                              float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Only this style uses the positions JUCE passes in; the others work out their own proportion
    // over the whole component.
    if (style == juce::Slider::TwoValueHorizontal)
    {
        g.fillAll (slider.findColour (juce::Slider::backgroundColourId));

        g.setColour (slider.findColour (juce::Slider::thumbColourId));
        // Extends one pixel past both values and past the top and bottom, so no gap shows beside
        // the lines: values at 20 and 60 fill from 19 to 61.
        g.fillRect (minSliderPos - 1.0f, -1.0f, juce::jmax (0.0f, maxSliderPos - minSliderPos + 2.0f),
                    (float) juce::jmax (0, height + 2));

        g.setColour (slider.findColour (juce::Slider::trackColourId));
        g.drawRect (0, 0, width, height, 1);
        g.drawLine (minSliderPos, 0.0f, minSliderPos, (float) height, 1.0f);
        g.drawLine (maxSliderPos, 0.0f, maxSliderPos, (float) height, 1.0f);

        g.setColour (slider.findColour (juce::Slider::textBoxTextColourId));
        g.setFont (Typefaces::getRegularFont (13.0f));
        g.drawText (getTwoValueText (slider), juce::Rectangle<int> (0, 0, width, height), juce::Justification::centred, false);
        return;
    }

    const auto w = (float) slider.getWidth();
    const auto h = (float) slider.getHeight();
    const auto enabled = slider.isEnabled();

    if (! enabled)
        g.beginTransparencyLayer (0.4f);

    const auto p = (float) getKnobProportion (slider);

    g.fillAll (slider.findColour (juce::Slider::backgroundColourId));
    g.setColour (slider.findColour (juce::Slider::thumbColourId));

    if (style == juce::Slider::LinearBar)
        g.fillRect (0.0f, 0.0f, p * w, h);
    else if (style == juce::Slider::LinearBarVertical)
        g.fillRect (0.0f, (1.0f - p) * h, w, p * h);

    g.setColour (slider.findColour (juce::Slider::trackColourId));
    g.drawRect (0, 0, slider.getWidth(), slider.getHeight(), 1);

    if (! enabled)
        g.endTransparencyLayer();
}

void GlobalTaivLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                              bool shouldDrawButtonAsHighlighted, bool)
{
    const auto w = button.getWidth();
    const auto h = button.getHeight();
    const auto on = button.getToggleState();

    drawWidgetBackground (g, 0, 0, w, h - 2, &button, shouldDrawButtonAsHighlighted);

    // The strip holds two square frames, one above the other, so half its height is the frame
    // size: 64 gives 32.
    const auto s = toggleImage.isValid() ? toggleImage.getHeight() / 2 : 0;

    g.setColour (on ? juce::Colour (0xe6ffffff) : juce::Colour (0x66ffffff));
    g.setFont (Typefaces::getRegularFont (13.0f));

    // Below these sizes the padded text area would have no width or height left.
    if (w >= 37 && h >= 13)
        g.drawText (button.getButtonText(), 30, 6, w - 36, h - 12, juce::Justification::centredLeft, true);

    if (s > 0)
    {
        const auto frame = toggleImage.getClippedImage ({ 0, on ? s : 0, s, s });
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) (button.isEnabled() ? 0xff : 0x80)));
        // Each frame is shrunk to 16 pixels and centred vertically. It ends at x = 23, clear of
        // the text at 30.
        g.drawImage (frame, 7, (h - 16) / 2, 16, 16, 0, 0, s, s);
    }
}

int GlobalTaivLookAndFeel::getSliderThumbRadius (juce::Slider&)
{
    // JUCE insets plain linear tracks by this radius; 0 lets them reach the ends.
    return 0;
}

juce::Label* GlobalTaivLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // Ownership passes to the calling slider, which also applies its own editable setting to the
    // label afterwards.
    auto* label = new juce::Label ("Textbox", {});
    label->setFont (Typefaces::getRegularFont (13.0f));
    label->setEditable (false, false, false);
    label->setJustificationType (juce::Justification::centred);

    juce::Colour c, k;

    if (slider.getSliderStyle() == juce::Slider::RotaryHorizontalVerticalDrag)
    {
        c = juce::Colour (0x66ffffff);
        k = juce::Colours::black;
    }
    else
    {
        c = slider.findColour (juce::Slider::textBoxTextColourId);
        // Selected text must contrast with the highlight, which uses the text colour: black on a
        // light one, white on a dark one.
        k = c.getPerceivedBrightness() >= 0.5f ? juce::Colours::black : juce::Colours::white;
    }

    label->setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    label->setColour (juce::Label::textColourId, c);
    label->setColour (juce::Label::textWhenEditingColourId, c);
    label->setColour (juce::TextEditor::highlightColourId, c);
    label->setColour (juce::TextEditor::focusedOutlineColourId, c);
    label->setColour (juce::TextEditor::highlightedTextColourId, k);
    return label;
}

juce::Slider::SliderLayout GlobalTaivLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    auto layout = juce::LookAndFeel_V2::getSliderLayout (slider);

    if (slider.getSliderStyle() == juce::Slider::RotaryHorizontalVerticalDrag)
        layout.textBoxBounds.setY (slider.getHeight() - layout.textBoxBounds.getHeight() - 3);

    return layout;
}

} // namespace taiv
