#pragma once

#include <juce_graphics/juce_graphics.h>

namespace taiv
{
namespace ImageEffects
{

/** The 25 blend mode names, "Normal" at 0 to "Phoenix" at 24. The index is the
    mode number that applyBlend takes; built once, on first use. */
const juce::StringArray& getBlendModeNames();

/** Index of a blend mode name, matched exactly (case-sensitive); -1 when unknown. */
int getBlendModeIndex (const juce::String& name);

/** Blends source onto destination in place, both images aligned at their top-left
    corners, over the area they share. The mode mixes the unpremultiplied colours
    per channel; the result is then composited with the source's own alpha times
    alpha (limited to 0..1). A mode outside 0..24 does nothing. Whichever thread
    owns both images; never throws. */
void applyBlend (juce::Image& destination, const juce::Image& source, int mode, float alpha);

} // namespace ImageEffects
} // namespace taiv
