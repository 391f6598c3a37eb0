#pragma once

#include "widgets/look_and_feel/AlertWindowLookAndFeel.h"

namespace taiv
{

/** The engine's main drawing style: dark vector knobs, bar and two-value sliders,
    toggle buttons with a tick-box frame and value text boxes, on top of the alert
    and popup styles it inherits. Message thread only; every drawing works on local
    copies of the shared paths, so one instance may be drawn by any painter. */
class GlobalTaivLookAndFeel : public AlertWindowLookAndFeel
{
public:
    GlobalTaivLookAndFeel();
    ~GlobalTaivLookAndFeel() override;

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider) override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    int getSliderThumbRadius (juce::Slider& slider) override;
    juce::Label* createSliderTextBox (juce::Slider& slider) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider& slider) override;

    /** Called by every slider when this look-and-feel is set on it or its style
        changes: the moment a knob gets its editable 80 × 28 text box on the right. */
    juce::ImageEffectFilter* getSliderEffect (juce::Slider& slider) override;

    /** The engine's vector knob in `area`; value and display value are proportions 0 … 1. */
    void drawVectorRotaryKnob (juce::Graphics& g, juce::Rectangle<float> area, double value, float displayValue,
                               bool isBipolar, bool isHighlighted, bool isDown, bool isEnabled);

    /** The knob's value proportion: pow ((value − start) / (end − start), skew); 0 for an empty range. */
    static double getKnobProportion (const juce::Slider& slider);

    /** What a two-value slider shows: "min - max" with the decimals its interval needs. */
    static juce::String getTwoValueText (const juce::Slider& slider);

    /** Whether a knob's text box differs from the editable 80 × 28 box on its right. */
    static bool needsKnobTextBoxStyle (const juce::Slider& slider);

    /** Gives a rotary slider the knob text box when it has another. */
    static void applyKnobTextBoxStyle (juce::Slider& slider);

    const juce::Image& getToggleImage() const noexcept { return toggleImage; }

protected:
    /** The knob's pointer and ring in unit size: the same for every
        look-and-feel, made once; drawing scales copies. */
    static const juce::Path& getKnobPointerShape();
    static const juce::Path& getKnobRingShape();

    juce::Image toggleImage;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlobalTaivLookAndFeel)
};

} // namespace taiv
