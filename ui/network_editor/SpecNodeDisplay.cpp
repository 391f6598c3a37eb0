/*
 * Paints the labels and values of a specs node as one attributed text inside a box. The text is
 * built anew from the node on each paint, and a node that is gone leaves the box empty.
 */
#include "ui/network_editor/SpecNodeDisplay.h"

#include "core/ids/Typefaces.h"
#include "core/platform/Platform.h"

namespace scriptnode::analyse
{

SpecNodeDisplay::SpecNodeDisplay (SpecNode& n, int header)
    : node (&n), headerHeight (header)
{
    setSize (256, 130);
}

juce::Rectangle<int> SpecNodeDisplay::getBoxArea() const
{
    auto b = getLocalBounds();
    // At 256 x 130 with a 24 pixel header the box is 236 x 86 at (10, 34).
    b.removeFromTop (juce::jmin (headerHeight, b.getHeight()));
    return b.reduced (10);
}

juce::AttributedString SpecNodeDisplay::createText() const
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.setWordWrap (juce::AttributedString::byWord);

    auto* spec = dynamic_cast<SpecNode*> (node.get());

    if (spec == nullptr)
        return s;

    const auto labelFont = taiv::Typefaces::getBoldFont (14.0f);
    const juce::Font valueFont (taiv::platform::getMonospaceFontName(), 14.0f, juce::Font::plain);
    const auto labels = spec->getLabels();
    const auto values = spec->getValueTexts();

    // Labels and values pair up by index. No spaces or line breaks are added here, so they have to
    // be part of the strings.
    for (int i = 0; i < labels.size(); ++i)
    {
        s.append (labels[i], labelFont, juce::Colour (0x99ffffff));
        s.append (values[i], valueFont, juce::Colour (0xe6ffffff));
    }

    return s;
}

void SpecNodeDisplay::paint (juce::Graphics& g)
{
    const auto box = getBoxArea();
    g.setColour (juce::Colour (0xff262626));
    g.fillRect (box);
    g.setColour (juce::Colour (0xff060609));
    g.drawRect (box, 1);

    createText().draw (g, box.reduced (10).toFloat());
}

} // namespace scriptnode::analyse
