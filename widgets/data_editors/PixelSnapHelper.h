#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** Draws outlines whose corners fall on physical pixels at any scale: each
    corner goes to the top-level component, is rounded to the pixel grid there
    and comes back. Made by the caller for one paint. */
struct PixelSnapHelper
{
    /** Without mapToTopLevel the corners are snapped in c's own coordinates:
        for drawing on another component at the same scale. */
    PixelSnapHelper (juce::Graphics& g, juce::Component& c, bool mapToTopLevel = true);

    void drawRect (juce::Rectangle<float> r) const;

    /** The product of the mean absolute scale of c's and its parents' transforms. */
    static float getApproximateScale (const juce::Component& c);

    juce::Graphics& g;
    juce::Component& component;
    juce::Component* topLevel;
    float pixelSize = 1.0f;
    float lineThickness = 1.0f;
};

} // namespace taiv
