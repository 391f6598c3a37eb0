/*
 * Draws property panel rows, headers, buttons and sliders as flat fills with translucent layers on
 * top. Row layout has a single source, getPropertyComponentContentPosition: JUCE places a row's
 * editor there and drawPropertyComponentLabel fits the name into the space left of it. Sliders
 * follow the same pattern, with getSliderBarArea computing the bar from the slider and
 * drawLinearSlider filling it. The regular fonts are fetched once in the constructor and handed
 * out by the getters, while the bold font of button texts and section titles is requested on each
 * draw.
 */
#include "widgets/look_and_feel/QxPropertyPanelLookAndFeel.h"

#include "core/ids/Typefaces.h"
#include "widgets/look_and_feel/BevelledStrip.h"
#include "widgets/look_and_feel/LookAndFeelColours.h"

namespace taiv
{

QxPropertyPanelLookAndFeel::QxPropertyPanelLookAndFeel()
    : comboBoxFont (Typefaces::getRegularFont (13.0f)),
      textButtonFont (Typefaces::getRegularFont (13.0f)),
      labelFont (Typefaces::getRegularFont (13.0f)),
      popupMenuFont (Typefaces::getRegularFont (13.0f))
{
    // The highlighted pair is the normal pair swapped, so the highlighted menu row appears
    // inverted.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff333333));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xff999999));
    setColour (juce::PopupMenu::headerTextColourId, juce::Colour (0xff999999));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff999999));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xff333333));
    setColour (juce::TextEditor::highlightColourId, juce::Colour (0x8090ffb1));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff90ffb1));
}

QxPropertyPanelLookAndFeel::~QxPropertyPanelLookAndFeel() = default;

void QxPropertyPanelLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                       bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto area = button.getLocalBounds().toFloat();

    // The layers add up. The green toggle fill goes down first, then hover and press each put
    // about 10% white (0x1a of 255) over it, so a button that is both hovered and pressed is
    // lighter than one that is only hovered.
    if (button.getToggleState())
    {
        g.setColour (juce::Colour (0x6690ffb1));
        g.fillRoundedRectangle (area, 2.0f);
    }

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));

    if (shouldDrawButtonAsHighlighted)
        g.fillRoundedRectangle (area, 2.0f);

    if (shouldDrawButtonAsDown)
        g.fillRoundedRectangle (area, 2.0f);
}

juce::Font QxPropertyPanelLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    // Serves JUCE code that asks for a button's font; drawButtonText sets its own bold font and
    // does not use this one.
    return textButtonFont;
}

void QxPropertyPanelLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (Typefaces::getBoldFont (14.0f));
    // The text colour follows the toggle state alone; hover, press and the enabled state leave it
    // unchanged.
    g.setColour (button.getToggleState() ? juce::Colours::black : juce::Colours::white);
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

void QxPropertyPanelLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // Looked up rather than fixed here, so a later setColour on this look-and-feel also changes
    // the menu.
    g.setColour (findColour (juce::PopupMenu::backgroundColourId));
    g.fillRect (0, 0, width, height);
}

juce::Font QxPropertyPanelLookAndFeel::getPopupMenuFont()
{
    return popupMenuFont;
}

juce::Font QxPropertyPanelLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return comboBoxFont;
}

juce::Font QxPropertyPanelLookAndFeel::getLabelFont (juce::Label&)
{
    return labelFont;
}

// The bar keeps two pixels free at the left and top and may reach the right and bottom edges. The
// result is in the slider's own coordinates.
juce::Rectangle<float> QxPropertyPanelLookAndFeel::getSliderBarArea (const juce::Slider& slider)
{
    const auto min = slider.getMinimum();
    const auto max = slider.getMaximum();
    const auto value = slider.getValue();
    const auto w = (float) slider.getWidth();
    const auto h = (float) slider.getHeight();

    // An empty range has no extent to show.
    if (max == min)
        return { 2.0f, 2.0f, 0.0f, h - 2.0f };

    // A range that crosses zero grows its bar from the middle of the slider. With a range of -1 to
    // 1 and a width of 102, the value 0.5 gives p = 0.75 and a bar from x = 52 to 77; -0.5 gives p
    // = 0.25 and a bar from 27 to 52.
    if (min < 0.0 && max > 0.0)
    {
        const auto p = (float) ((value - min) / (max - min));
        return { juce::jmin (p, 0.5f) * (w - 2.0f) + 2.0f, 2.0f, std::abs (0.5f - p) * (w - 2.0f), h - 2.0f };
    }

    // Other ranges fill from the left, bent by the skew factor. For 0 to 100 with a skew of 0.5,
    // the value 25 gives p = 0.25 ^ 0.5 = 0.5, so a slider 102 wide shows a bar 50 wide.
    const auto p = std::pow ((value - min) / (max - min), slider.getSkewFactor());
    return { 2.0f, 2.0f, (w - 2.0f) * (float) p, h - 2.0f };
}

// The position and size arguments are ignored: the bar comes from the slider's value and full
// bounds, whatever layout JUCE passes in.
void QxPropertyPanelLookAndFeel::drawLinearSlider (juce::Graphics& g, int, int, int, int, float, float, float,
                                                   juce::Slider::SliderStyle, juce::Slider& slider)
{
    g.fillAll (slider.findColour (juce::Slider::backgroundColourId));

    g.setColour (LookAndFeelColours::scaleAlpha (slider.findColour (juce::Slider::thumbColourId),
                                                 slider.isEnabled() ? 0.8f : 0.4f));
    g.fillRect (getSliderBarArea (slider));
}

void QxPropertyPanelLookAndFeel::drawPropertyPanelSectionHeader (juce::Graphics& g, const juce::String& name, bool isOpen,
                                                                 int width, int height)
{
    g.setColour (juce::Colour (0xff1b1b1b));
    g.fillRect (juce::Rectangle<int> (0, 0, width, height));

    drawBevelledStrip (g, { 0, 0, width, height });

    // The open/close box takes three quarters of the height and is centred in it. At a height of
    // 20 it is 15 wide with an indent of 2.5, and the title starts at 2 * 2.5 + 15 + 2 = 22.
    const auto buttonSize = (float) height * 0.75f;
    const auto buttonIndent = ((float) height - buttonSize) * 0.5f;

    drawTreeviewPlusMinusBox (g, { buttonIndent, buttonIndent, buttonSize, buttonSize }, juce::Colours::black, isOpen, false);

    const auto textX = (int) (2.0f * buttonIndent + buttonSize + 2.0f);

    g.setColour (juce::Colour (0xffa2a2a2));
    g.setFont (Typefaces::getBoldFont (14.0f));
    // A header too narrow for the box and the margins gets no title, since the text width would be
    // zero or negative.
    if (width - textX - 4 > 0 && height > 0)
        g.drawText (name, textX, 0, width - textX - 4, height, juce::Justification::centredLeft, true);
}

void QxPropertyPanelLookAndFeel::drawPropertyComponentBackground (juce::Graphics& g, int width, int height,
                                                                  juce::PropertyComponent&)
{
    g.fillAll (propertyBackgroundColour);

    // A faint light line on top and a faint dark one at the bottom separate stacked rows.
    if (width > 0)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x08));
        g.fillRect (0, 0, width, 1);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x0d));
        g.fillRect (0, height - 1, width, 1);
    }
}

void QxPropertyPanelLookAndFeel::drawPropertyComponentLabel (juce::Graphics& g, int, int, juce::PropertyComponent& component)
{
    g.setColour (component.isEnabled() ? juce::Colour (0xffdddddd) : juce::Colour (0x99dddddd));
    g.setFont (labelFont);

    const auto r = getPropertyComponentContentPosition (component);
    // The text starts at x = 3 and ends five pixels before the editor: with the content at 100 it
    // spans 3 to 95. Long names may wrap to two lines.
    if (r.getX() - 8 > 0 && r.getHeight() > 0)
        g.drawFittedText (component.getName(), 3, r.getY(), r.getX() - 8, r.getHeight(), juce::Justification::centredRight, 2);
}

juce::Rectangle<int> QxPropertyPanelLookAndFeel::getPropertyComponentContentPosition (juce::PropertyComponent& component)
{
    // The name column takes a third of the row, but at most labelWidth: 100 in a row 300 wide, 110
    // in one 600 wide. The content leaves one pixel free at the right and top and two at the
    // bottom, which keeps it off the separator lines.
    const auto nameWidth = juce::jmin (labelWidth, component.getWidth() / 3);
    return { nameWidth, 1, component.getWidth() - nameWidth - 1, component.getHeight() - 3 };
}

} // namespace taiv
