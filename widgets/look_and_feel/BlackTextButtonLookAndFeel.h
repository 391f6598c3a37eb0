#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** Text and toggle buttons on the engine's dark panels and dialogs: translucent white
    faces, bold text (white unless its owner sets another colour) and toggles drawn as
    a tick box with a faint separator under them. Message thread only. */
class BlackTextButtonLookAndFeel : public juce::LookAndFeel_V3
{
public:
    BlackTextButtonLookAndFeel();
    ~BlackTextButtonLookAndFeel() override;

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;

    void setTextColour (juce::Colour newColour) noexcept { textColour = newColour; }
    juce::Colour getTextColour() const noexcept { return textColour; }
    void setFont (const juce::Font& newFont) { font = newFont; }

    /** The face alpha of a button (0.1 disabled; 0.2, +0.1 down, +0.1 hovered). */
    static float getFaceAlpha (bool isEnabled, bool isHighlighted, bool isDown) noexcept;

private:
    juce::Image tickedImage;
    juce::Image untickedImage;
    juce::Font font;
    juce::Colour textColour { 0xffffffff };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlackTextButtonLookAndFeel)
};

} // namespace taiv
