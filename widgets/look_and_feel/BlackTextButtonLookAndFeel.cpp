/*
 * Paints flat buttons and tick-box toggles with one shared font and text colour. The tick images
 * are fetched once in the constructor and kept, so painting only chooses between them. Hover and
 * press change the face of a text button alone; toggles ignore both flags.
 */
#include "widgets/look_and_feel/BlackTextButtonLookAndFeel.h"

#include "core/ids/Typefaces.h"
#include "widgets/look_and_feel/EngineImages.h"
#include "widgets/look_and_feel/LookAndFeelColours.h"

namespace taiv
{

BlackTextButtonLookAndFeel::BlackTextButtonLookAndFeel()
    : tickedImage (EngineImages::getTickBox (true)),
      untickedImage (EngineImages::getTickBox (false)),
      font (Typefaces::getBoldFont (14.0f))
{
}

BlackTextButtonLookAndFeel::~BlackTextButtonLookAndFeel() = default;

float BlackTextButtonLookAndFeel::getFaceAlpha (bool isEnabled, bool isHighlighted, bool isDown) noexcept
{
    // Disabled overrides hover and press. An enabled button that is both gets 0.3 + 0.1 = 0.4.
    if (! isEnabled)
        return 0.1f;

    return (isDown ? 0.3f : 0.2f) + (isHighlighted ? 0.1f : 0.0f);
}

void BlackTextButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                       bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();

    if (button.getToggleState())
    {
        // The outline goes down before the translucent face, which therefore tints it.
        g.setColour (textColour);
        g.drawRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f), 4.0f, 1.0f);
    }

    const auto a = getFaceAlpha (button.isEnabled(), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    // The top is 0.1 more opaque than the bottom: an idle enabled button fades from 0.3 to 0.2.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (LookAndFeelColours::alphaByte (a + 0.1f)), 0.0f, 0.0f,
                                             juce::Colours::white.withAlpha (LookAndFeelColours::alphaByte (a)), 0.0f, h, false));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
}

void BlackTextButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (LookAndFeelColours::scaleAlpha (textColour, button.isEnabled() ? 1.0f : 0.5f));
    g.setFont (font);
    g.drawText (button.getButtonText(), button.getLocalBounds().toFloat(), juce::Justification::centred, true);
}

void BlackTextButtonLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const auto w = button.getWidth();
    const auto h = button.getHeight();

    if (const auto& image = button.getToggleState() ? tickedImage : untickedImage; image.isValid())
    {
        // Images are drawn with the current colour's alpha, so an opaque colour must be set first.
        g.setColour (juce::Colours::black);
        g.drawImageAt (image, 0, 3);
    }

    g.setColour (textColour);
    g.setFont (font);
    // Text starts 6 pixels right of the 18-pixel tick box and stops 2 pixels before the right
    // edge.
    if (w - 26 > 0 && h - 8 > 0)
        g.drawFittedText (button.getButtonText(), 24, 4, w - 26, h - 8, juce::Justification::centredLeft, 10, 0.0f);

    if (w > 0)
    {
        g.setColour (textColour.withAlpha ((juce::uint8) 0x33));
        g.fillRect (0, h - 1, w, 1);
    }
}

} // namespace taiv
