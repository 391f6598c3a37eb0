/*
 * Draws alert windows and the buttons, progress bars and popup menus that go with them from one
 * dark and one bright colour. The constructor registers these colours for JUCE's own menu and text
 * editor drawing, while the draw methods here mostly use them directly. Buttons may override them
 * one by one through the ComponentColourIds. The font methods feed both JUCE's layout and the
 * drawing here, so changing a size also moves text and margins.
 */
#include "widgets/look_and_feel/AlertWindowLookAndFeel.h"

#include "core/ids/Typefaces.h"
#include "widgets/look_and_feel/LookAndFeelColours.h"

namespace taiv
{

AlertWindowLookAndFeel::AlertWindowLookAndFeel()
{
    setColour (juce::PopupMenu::backgroundColourId, darkColour);
    setColour (juce::PopupMenu::textColourId, brightColour);
    // The highlighted entry swaps the two colours, so its text stays readable on the bright bar.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, brightColour);
    setColour (juce::PopupMenu::highlightedTextColourId, darkColour);
    setColour (juce::PopupMenu::headerTextColourId, darkColour);
    setColour (juce::TextEditor::highlightColourId, juce::Colour (0x8090ffb1));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff90ffb1));
}

AlertWindowLookAndFeel::~AlertWindowLookAndFeel() = default;

void AlertWindowLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Asks first whether the button itself carries the colour, because findColour() on its own
    // would fall back to the look-and-feel's value and hide the bright default.
    auto base = button.isColourSpecified (ComponentColourIds::bgColourId) ? button.findColour (ComponentColourIds::bgColourId)
                                                                         : brightColour;

    base = base.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f);
    base = LookAndFeelColours::scaleAlpha (base, button.isEnabled() ? 0.9f : 0.5f);

    // Pressed is tested first, since a button under the mouse is normally highlighted too; the
    // stronger contrast must win.
    if (shouldDrawButtonAsDown)
        base = base.contrasting (0.2f);
    else if (shouldDrawButtonAsHighlighted)
        base = base.contrasting (0.1f);

    g.setColour (base);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight(), 3.0f);
}

juce::Font AlertWindowLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return getAlertWindowFont();
}

void AlertWindowLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto w = button.getWidth();
    const auto h = button.getHeight();

    // Goes through the virtual method, so a subclass that changes the button font also gets
    // margins to match.
    const auto font = getTextButtonFont (button, h);
    g.setFont (font);

    auto colour = button.isColourSpecified (ComponentColourIds::textColourId) ? button.findColour (ComponentColourIds::textColourId)
                                                                              : darkColour;

    if (! button.isEnabled())
        colour = LookAndFeelColours::scaleAlpha (colour, 0.5f);

    g.setColour (colour);

    // Margins shrink with the button. For 100 by 28 pixels and a font height of 14, top is 4,
    // corner 14 and f 8, so each side takes 8 and the text gets 84. A side joined to a neighbour
    // takes 2 + 14 / 4 = 5 instead.
    const auto top = juce::jmin (4, juce::roundToInt ((float) h * 0.3f));
    const auto corner = juce::jmin (w, h) / 2;
    const auto f = juce::roundToInt (font.getHeight() * 0.6f);
    const auto left = juce::jmin (f, 2 + corner / (button.isConnectedOnLeft() ? 4 : 2));
    const auto right = juce::jmin (f, 2 + corner / (button.isConnectedOnRight() ? 4 : 2));
    const auto textWidth = w - left - right;

    // Very narrow buttons leave no room: at width 2 both margins are 2 and textWidth is -2, so the
    // text is left out.
    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), left, top, textWidth, h - 2 * top, juce::Justification::centred, 2);
}

void AlertWindowLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& window,
                                           const juce::Rectangle<int>& textArea, juce::TextLayout& layout)
{
    const auto w = window.getWidth();
    const auto h = window.getHeight();

    g.setGradientFill (juce::ColourGradient (darkColour.withMultipliedBrightness (1.4f), 0.0f, 0.0f,
                                             darkColour, 0.0f, (float) h, false));
    g.fillAll();

    g.setColour (juce::Colour (0x1affffff));
    g.fillRect (0, 0, w, 37);

    g.setColour (brightColour);

    // The text arrives already laid out with its own colours, so the first run of each line is
    // recoloured in place before drawing. Empty lines have no run to change, and getFirst() would
    // return null for them.
    for (int i = 0; i < layout.getNumLines(); ++i)
        if (auto& line = layout.getLine (i); ! line.runs.isEmpty())
            line.runs.getFirst()->colour = brightColour;

    layout.draw (g, textArea.toFloat());

    // The border comes last so that neither the background nor the 37 pixel title strip covers it.
    g.setColour (brightColour);
    g.drawRect (0, 0, w, h, 1);
}

juce::Font AlertWindowLookAndFeel::getAlertWindowTitleFont()
{
    return Typefaces::getBoldFont (17.0f);
}

juce::Font AlertWindowLookAndFeel::getAlertWindowMessageFont()
{
    return Typefaces::getBoldFont (14.0f);
}

// Also the button font, through getTextButtonFont(); a new size here changes the button margins as
// well.
juce::Font AlertWindowLookAndFeel::getAlertWindowFont()
{
    return Typefaces::getBoldFont (14.0f);
}

void AlertWindowLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar&, int width, int height,
                                              double progress, const juce::String& textToShow)
{
    g.fillAll (darkColour);

    // Values outside this range, such as the negative ones JUCE uses for progress of unknown
    // length, get no bar or frame, just the dark background and the text.
    if (progress >= 0.0 && progress < 1.0)
    {
        g.setColour (brightColour);
        g.drawRect (0, 0, width, height, 1);

        g.setGradientFill (juce::ColourGradient (brightColour, 0.0f, 0.0f,
                                                 brightColour.withAlpha ((juce::uint8) 0x99), 0.0f, (float) height, false));
        // Leaves 2 pixels free on each side: at width 204 and progress 0.5 the bar is 100 pixels
        // wide.
        g.fillRect (juce::Rectangle<int> (2, 2, (int) ((double) (width - 4) * progress), height - 4));
    }

    if (textToShow.isNotEmpty())
    {
        // The text can lie partly on the bar and partly on the background, so its colour is chosen
        // to stand out from both.
        g.setColour (juce::Colour::contrasting (brightColour, darkColour));
        g.setFont (Typefaces::getRegularFont (13.0f));
        g.drawText (textToShow, 0, 0, width, height, juce::Justification::centred, false);
    }
}

void AlertWindowLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // Looked up rather than taken from darkColour, so a later setColour() on this look-and-feel
    // takes effect.
    g.setColour (findColour (juce::PopupMenu::backgroundColourId));
    g.fillRect (0, 0, width, height);
}

juce::Font AlertWindowLookAndFeel::getPopupMenuFont()
{
    return Typefaces::getBoldFont (14.0f);
}

juce::Font AlertWindowLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return Typefaces::getRegularFont (13.0f);
}

} // namespace taiv
