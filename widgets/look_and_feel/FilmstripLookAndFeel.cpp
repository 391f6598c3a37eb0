/*
 * Shows one frame of a strip image for a knob's value or a button's state. Setting the image fixes
 * the frame size; each paint then picks an index, turns it into a source rectangle and draws that
 * part scaled from the widget's top left corner. When the image or frame count doesn't fit the
 * widget, painting goes to the base class.
 */
#include "widgets/look_and_feel/FilmstripLookAndFeel.h"

namespace taiv
{

FilmstripLookAndFeel::FilmstripLookAndFeel() = default;
FilmstripLookAndFeel::~FilmstripLookAndFeel() = default;

void FilmstripLookAndFeel::setFilmstripImage (const juce::Image& newImage, int numberOfStrips, bool verticalStrips)
{
    image = newImage;
    numStrips = numberOfStrips;
    isVertical = verticalStrips;

    // Avoids dividing by zero; knobs and buttons both use the base drawing while the count is 0.
    if (numStrips == 0)
        return;

    const auto w = image.isValid() ? image.getWidth() : 0;
    const auto h = image.isValid() ? image.getHeight() : 0;

    // Leftover pixels are ignored: a 100-pixel column of 3 frames gives 33 each and leaves one row
    // unused.
    stripHeight = isVertical ? h / numStrips : h;
    stripWidth = isVertical ? w : w / numStrips;
}

juce::Rectangle<int> FilmstripLookAndFeel::getFrameArea (int index) const noexcept
{
    return isVertical ? juce::Rectangle<int> (0, index * stripHeight, stripWidth, stripHeight)
                      : juce::Rectangle<int> (index * stripWidth, 0, stripWidth, stripHeight);
}

int FilmstripLookAndFeel::getFrameIndexForSlider (const juce::Slider& slider) const
{
    const auto start = slider.getMinimum();
    const auto length = slider.getMaximum() - start;
    const auto lastFrame = juce::jmax (0, numStrips - 1);

    // An empty range or a value outside it must not pick a frame beyond the image.
    if (length == 0.0)
        return 0;

    // The skew makes frames follow the knob's travel, not its raw value. A value below the minimum
    // with a fractional skew gives NaN, caught below.
    const auto p = std::pow ((slider.getValue() - start) / length, slider.getSkewFactor());

    if (std::isnan (p))
        return 0;

    // Truncation keeps the last frame for the very end: with 64 frames, a proportion of 0.5 gives
    // 31.5 and so frame 31.
    return (int) juce::jlimit (0.0, (double) lastFrame, std::trunc ((double) lastFrame * p));
}

int FilmstripLookAndFeel::getFrameIndexForButton (bool isOn, bool isHighlighted, bool isDown) const noexcept
{
    auto index = isOn ? 1 : 0;

    // Six frames are off/on pairs in the order normal, down, hovered. Down beats hover: an on
    // button gives 3 when pressed and 5 when only hovered.
    if (numStrips == 6)
        index += isDown ? 2 : (isHighlighted ? 4 : 0);

    return index;
}

void FilmstripLookAndFeel::drawFrame (juce::Graphics& g, juce::Component& widget, int index) const
{
    const auto frame = image.getClippedImage (getFrameArea (index));

    // Only the alpha of this colour matters to the image: full, or about half when disabled.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) (widget.isEnabled() ? 0xff : 0x80)));
    g.drawImage (frame, 0, 0, (int) ((float) stripWidth * scaleFactor), (int) ((float) stripHeight * scaleFactor),
                 0, 0, stripWidth, stripHeight);
}

void FilmstripLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    if (! image.isValid() || (numStrips != 2 && numStrips != 6))
    {
        GlobalTaivLookAndFeel::drawToggleButton (g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    drawFrame (g, button, getFrameIndexForButton (button.getToggleState(), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown));
}

void FilmstripLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                             float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                             juce::Slider& slider)
{
    if (! drawsKnobsFromImage())
    {
        GlobalTaivLookAndFeel::drawRotarySlider (g, x, y, width, height, sliderPosProportional, rotaryStartAngle,
                                                 rotaryEndAngle, slider);
        return;
    }

    drawFrame (g, slider, getFrameIndexForSlider (slider));
}

juce::ImageEffectFilter* FilmstripLookAndFeel::getSliderEffect (juce::Slider& slider)
{
    // Filmstrip knobs keep the text box their creator chose.
    if (drawsKnobsFromImage())
        return nullptr;

    return GlobalTaivLookAndFeel::getSliderEffect (slider);
}

} // namespace taiv
