#pragma once

#include <juce_graphics/juce_graphics.h>

/** The curves the effect nodes' editors draw from their parameter values. Any
    units: the visualiser maps each path's bounds onto its area, so only the
    shape counts; a point (i, 1 - v) puts larger values higher. The editor
    classes (on the network editor's visualiser) only call these. */
namespace scriptnode::fx::EditorPaths
{

/** One sine period in 100 points: entry 25 is 1, entry 75 is -1. */
const float* getSineTable() noexcept;

/** The shift in points of the phase curve: 0 at 20 Hz, 24 at 500 Hz, 49 at 20 kHz. */
int getPhaseShift (double frequency) noexcept;

/** The reference sine and the same sine shifted by the frequency's phase. */
void createPhaseDelayPaths (double frequency, juce::Path& main, juce::Path& reference);

/** A staircase over an input span of 0.99 at the depth (drawn as depth / 2.5). */
juce::Path createBitcrushPath (double bitDepth, double mode);

/** The sine with each captured point held for Counter / 10 points. */
juce::Path createSampleAndHoldPath (double counter);

/** Eight nested rectangles: Damping crowds them to the centre, Width and Size
    set their horizontal and vertical extent. */
juce::Path createReverbPath (double damping, double width, double size);

} // namespace scriptnode::fx::EditorPaths
