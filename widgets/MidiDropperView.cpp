#include "widgets/MidiDropperView.h"

namespace taiv
{

void MidiDropperView::LookAndFeelMethods::drawMidiDropper (juce::Graphics& g, juce::Rectangle<float> area,
                                                           const juce::String& text, MidiDropperView& d)
{
    auto& c = d.getDropperComponent();
    g.fillAll (c.findColour (backgroundColourId));

    if (d.isHovered())
    {
        g.setColour (c.findColour (outlineColourId));
        g.drawRect (area, 3.0f);
    }

    g.setColour (c.findColour (labelColourId));
    g.setFont (d.getDropperFont());
    g.drawText (text, area, juce::Justification::centred, true);
}

} // namespace taiv
