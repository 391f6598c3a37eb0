#pragma once

#include <juce_graphics/juce_graphics.h>

namespace taiv
{

/** A faint bevel over a header strip: a top-to-bottom gradient with a light top row
    and a dark bottom row. Leaves the graphics colour at the bottom row's. */
void drawBevelledStrip (juce::Graphics& g, juce::Rectangle<int> area);

} // namespace taiv
