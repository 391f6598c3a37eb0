#pragma once

#include "widgets/look_and_feel/GlobalTaivLookAndFeel.h"

namespace taiv
{

/** Draws knobs and toggle buttons from a filmstrip image, one frame per state;
    without an image (or, for buttons, with a frame count other than 2 or 6) it
    draws as the global style. Kept alive by the widgets it is set on (knobs of
    the same frames share one); message thread only. */
class FilmstripLookAndFeel : public GlobalTaivLookAndFeel
{
public:
    FilmstripLookAndFeel();
    ~FilmstripLookAndFeel() override;

    /** Frame size follows from the image and the count (integer division); a count
        of 0 keeps the previous frame size. */
    void setFilmstripImage (const juce::Image& newImage, int numberOfStrips, bool verticalStrips);
    void setScaleFactor (float newScaleFactor) noexcept { scaleFactor = newScaleFactor; }

    /** True when it draws these frames of this image at this scale. */
    bool drawsFrames (const juce::Image& otherImage, int otherNumStrips, bool otherVertical, float otherScale) const noexcept
    {
        return image == otherImage && numStrips == otherNumStrips && isVertical == otherVertical && scaleFactor == otherScale;
    }

    /** Where frame `index` lies in the image. */
    juce::Rectangle<int> getFrameArea (int index) const noexcept;

    /** The frame a knob shows for its value, always within 0 … numStrips − 1. */
    int getFrameIndexForSlider (const juce::Slider& slider) const;

    /** The frame a 2- or 6-frame button shows for its state and mouse flags. */
    int getFrameIndexForButton (bool isOn, bool isHighlighted, bool isDown) const noexcept;

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    juce::ImageEffectFilter* getSliderEffect (juce::Slider& slider) override;

private:
    bool drawsKnobsFromImage() const noexcept { return image.isValid() && numStrips != 0; }
    void drawFrame (juce::Graphics& g, juce::Component& widget, int index) const;

    int stripHeight = 0;
    int stripWidth = 0;
    float scaleFactor = 1.0f;
    bool isVertical = true;
    juce::Image image;
    int numStrips = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilmstripLookAndFeel)
};

} // namespace taiv
