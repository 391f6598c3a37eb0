#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** Property panels and the small editors built from JUCE property components: dark
    rows with light names in a narrow left column, a pale green accent for toggled
    buttons and flat bar sliders. Everything else is JUCE's V3 style. Message thread only. */
class QxPropertyPanelLookAndFeel : public juce::LookAndFeel_V3
{
public:
    QxPropertyPanelLookAndFeel();
    ~QxPropertyPanelLookAndFeel() override;

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    juce::Font getLabelFont (juce::Label& label) override;

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider) override;

    void drawPropertyPanelSectionHeader (juce::Graphics& g, const juce::String& name, bool isOpen, int width,
                                         int height) override;
    void drawPropertyComponentBackground (juce::Graphics& g, int width, int height,
                                          juce::PropertyComponent& component) override;
    void drawPropertyComponentLabel (juce::Graphics& g, int width, int height,
                                     juce::PropertyComponent& component) override;
    juce::Rectangle<int> getPropertyComponentContentPosition (juce::PropertyComponent& component) override;

    /** The bar a linear slider of this size shows for its value. */
    static juce::Rectangle<float> getSliderBarArea (const juce::Slider& slider);

    int labelWidth = 110;

private:
    juce::Font comboBoxFont;
    juce::Font textButtonFont;
    juce::Font labelFont;
    juce::Font popupMenuFont;
    juce::Colour propertyBackgroundColour { 0xff3d3d3d };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QxPropertyPanelLookAndFeel)
};

} // namespace taiv
