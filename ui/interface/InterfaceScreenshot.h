#pragma once

#include "scripting/api/ScriptingApiContent.h"

namespace taiv
{

/** What the content component does for screenshots and guides, kept apart so
    it is tested without a window. Message thread. */
namespace InterfaceScreenshot
{

/** The product, over the component and its ancestors, of the mean absolute
    horizontal and vertical scale of each transform. */
float getApproximateScale (const juce::Component& c);

/** The scale a screenshot of the area is made at: the component's, lowered
    so that the picture stays within the largest image made to draw a
    component (an interface larger than any screen gives a smaller picture,
    not one of gigabytes). */
float getSnapshotScale (float scale, juce::Rectangle<int> area);

/** Paints the area of the component (whole pixels, clipped to its bounds) at
    its scale with shaders showing their captures, and writes it as PNG in
    place of the file. */
juce::Result write (juce::Component& c, const juce::File& target, juce::Rectangle<float> area);

/** Lines fill their one-pixel area; rectangles are outlined. */
void drawVisualGuides (juce::Graphics& g, const juce::Array<ScriptingApi::Content::VisualGuide>& guides);

} // namespace InterfaceScreenshot
} // namespace taiv
