#pragma once

#include <juce_graphics/juce_graphics.h>

namespace taiv
{

/** The engine's shared look of a data curve (tables, envelopes, filter responses):
    a light outline, a faint frame around it, a white gradient fill and a soft glow. */
struct DataPathStyle
{
    static void draw (juce::Graphics& g, const juce::Path& p)
    {
        const auto lightGrey = juce::Colour (0xffd3d3d3);
        const auto b = p.getBounds();

        g.setColour (lightGrey.withAlpha ((juce::uint8) 0xcc));
        g.strokePath (p, juce::PathStrokeType (1.0f));
        g.setColour (lightGrey.withAlpha ((juce::uint8) 0x1a));
        g.drawRect (b.expanded (1.0f), 1.0f);
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x88), 0.0f, b.getY(),
                                                 juce::Colours::white.withAlpha ((juce::uint8) 0x11), 0.0f,
                                                 b.getBottom(), false));
        g.fillPath (p);
        juce::DropShadow (juce::Colours::white.withAlpha ((juce::uint8) 0x33), 5, {}).drawForPath (g, p);
    }
};

} // namespace taiv
