/*
 * Paints a combo box as a rounded pill, its outline and a triangle, working from the box's own
 * size instead of the button rectangle JUCE passes in. getArrowArea decides where the triangle
 * goes and whether there is room for one.
 */
#include "widgets/look_and_feel/ScriptnodeComboBoxLookAndFeel.h"

#include "core/ids/Typefaces.h"

namespace taiv
{

ScriptnodeComboBoxLookAndFeel::ScriptnodeComboBoxLookAndFeel() = default;
ScriptnodeComboBoxLookAndFeel::~ScriptnodeComboBoxLookAndFeel() = default;

juce::Rectangle<float> ScriptnodeComboBoxLookAndFeel::getArrowArea (float width, float height) noexcept
{
    // The arrow sits in a square at the right end, inset by a third of the height. A 100 x 24 box
    // gives an inset of 8 and an 8 x 8 area at (84, 8). A 10 x 24 box would give 10 - 16, clamped
    // to an empty width, and drawComboBox then leaves the arrow out.
    const auto s = juce::jmin (width, height);
    const auto inset = height / 3.0f;
    return { width - s + inset, inset, juce::jmax (0.0f, s - 2.0f * inset), juce::jmax (0.0f, height - 2.0f * inset) };
}

void ScriptnodeComboBoxLookAndFeel::drawComboBox (juce::Graphics& g, int, int, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto w = (float) box.getWidth();
    const auto h = (float) box.getHeight();

    g.setColour (juce::Colour (0xff262626));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, h * 0.5f);

    g.setColour (juce::Colour (0xff060609));
    // The half-pixel inset keeps the one-pixel stroke inside the component's bounds.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), h * 0.5f, 1.0f);

    const auto arrowArea = getArrowArea (w, h);

    if (arrowArea.isEmpty())
        return;

    juce::Path arrow;
    arrow.addTriangle (0.0f, 0.0f, 0.5f, 1.0f, 1.0f, 0.0f);
    arrow.scaleToFit (arrowArea.getX(), arrowArea.getY(), arrowArea.getWidth(), arrowArea.getHeight(), true);

    g.setColour (box.findColour (juce::ComboBox::textColourId));
    g.fillPath (arrow);
}

juce::Font ScriptnodeComboBoxLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return Typefaces::getBoldFont (14.0f);
}

juce::Label* ScriptnodeComboBoxLookAndFeel::createComboBoxTextBox (juce::ComboBox& box)
{
    // The box that asked for the label takes ownership of it.
    auto* label = juce::LookAndFeel_V2::createComboBoxTextBox (box);
    label->setColour (juce::Label::textColourId, juce::Colour (0xffaaaaaa));
    return label;
}

} // namespace taiv
