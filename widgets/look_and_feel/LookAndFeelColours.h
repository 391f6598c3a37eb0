#pragma once

#include "core/ids/ComponentColourIds.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace taiv
{

/** Colour lookups shared by the engine's look-and-feels, and the setting of
    component colours that a wrapper's first pass does by the hundred. */
struct LookAndFeelColours
{
    /** The component property that holds a colour id's value, the one
        juce::Component::setColour writes. Made once per id: JUCE makes it anew
        on every set and look-up, a search of its shared string pool under a lock. */
    static const juce::Identifier& propertyId (int colourId);

    /** juce::Component::setColour, through propertyId: the same property, and
        the component's colourChanged() only when the value changed. */
    static void set (juce::Component& c, int colourId, juce::Colour colour);

    /** The component's own colour for an id, if it has one. */
    static std::optional<juce::Colour> findOwn (const juce::Component& c, int colourId);

    /** The component's own colour for an id, else its look-and-feel's, else black:
        never asks JUCE for an id nobody set (which would assert). */
    static juce::Colour find (const juce::Component& c, int colourId)
    {
        if (const auto own = findOwn (c, colourId))
            return *own;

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
