/*
 * Shades a strip with a faint vertical gradient, then lays a light and a dark one-pixel row over
 * its edges.
 */
#include "widgets/look_and_feel/BevelledStrip.h"

namespace taiv
{

void drawBevelledStrip (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x06ffffff), 0.0f, (float) area.getY(),
                                             juce::Colour (0x10000000), 0.0f, (float) area.getBottom(), false));
    g.fillRect (area);

    if (area.getWidth() > 0)
    {
        g.setColour (juce::Colour (0x10ffffff));
        g.fillRect (area.getX(), area.getY(), area.getWidth(), 1);

        g.setColour (juce::Colour (0x58000000));
        g.fillRect (area.getX(), area.getBottom() - 1, area.getWidth(), 1);
    }

    // Set again outside the width check, so an empty strip leaves the same colour.
    g.setColour (juce::Colour (0x58000000));
}

} // namespace taiv
