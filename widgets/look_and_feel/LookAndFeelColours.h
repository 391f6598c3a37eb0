#pragma once

#include "core/ids/ComponentColourIds.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** Colour lookups shared by the engine's look-and-feels. */
struct LookAndFeelColours
{
    /** The component's own colour for an id, else its look-and-feel's, else black:
        never asks JUCE for an id nobody set (which would assert). */
    static juce::Colour find (const juce::Component& c, int colourId)
    {
        if (c.isColourSpecified (colourId))
            return c.findColour (colourId);

        auto& laf = c.getLookAndFeel();
        return laf.isColourSpecified (colourId) ? laf.findColour (colourId) : juce::Colours::black;
    }

    /** The colour with its alpha multiplied, rounded and capped at 255. */
    static juce::Colour scaleAlpha (juce::Colour c, float factor)
    {
        return c.withAlpha (alphaByte ((float) c.getAlpha() / 255.0f * factor));
    }

    /** A fraction turned into an alpha byte: round (f × 255), limited to 0 … 255. */
    static juce::uint8 alphaByte (float fraction)
    {
        return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (fraction * 255.0f));
    }
};

} // namespace taiv
