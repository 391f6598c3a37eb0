#pragma once

#include <juce_graphics/juce_graphics.h>

namespace taiv
{
namespace ApiHelpers
{

/** The largest coordinate, size or thickness a script number becomes: JUCE's
    rasteriser keeps coordinates in 24.8 fixed point, so larger values (and a
    display scale on top) overflow its edge tables. */
constexpr float maxCoordinate = 1.0e6f;

/** The largest font height a script or a look-and-feel function sets. */
constexpr float maxFontHeight = 1000.0f;

/** The largest extra kerning factor (a fraction of the font height). */
constexpr float maxKerning = 100.0f;

/** The largest drop shadow radius: JUCE blurs an image's shadow in time
    proportional to it. */
constexpr int maxShadowRadius = 1000;

/** A script number for drawing taken as float: clamped to +-maxCoordinate,
    0 when it is not a finite number. */
float drawingFloat (const juce::var& value);

/** As drawingFloat, truncated to an int. */
int drawingInt (const juce::var& value);

/** Script numbers for drawing: the value as drawingFloat, with zero and
    denormals also read as 0. */
float sanitiseFloat (const juce::var& value);

/** A font height from a script: sanitised and limited to [0, maxFontHeight]. */
float fontHeight (const juce::var& value);

/** An ARGB colour: integers give their low 32 bits, texts starting with "0x"
    are hexadecimal and other texts decimal; anything else is 0. */
juce::uint32 colourValueFromVar (const juce::var& value);

/** [x, y, width, height], each sanitised; the empty rectangle and a failure
    text in result (when given) for anything else. */
juce::Rectangle<float> rectangleFromArray (const juce::var& value, juce::Result* result = nullptr);

/** [x, y, width, height] with each element as drawingInt. */
juce::Rectangle<int> intRectangleFromArray (const juce::var& value, juce::Result* result = nullptr);

/** [x, y], each sanitised; (0, 0) otherwise. */
juce::Point<float> pointFromArray (const juce::var& value, juce::Result* result = nullptr);

/** "left", "centredTop", ... (case-sensitive); centred otherwise. */
juce::Justification justificationFromName (const juce::String& name, juce::Result* result = nullptr);

/** A number is a thickness with mitered joints and butt ends; an object names
    "Thickness", "JointStyle" and "EndCapStyle", an unknown style giving curved
    joints and rounded ends. */
juce::PathStrokeType createPathStrokeType (const juce::var& strokeData);

/** Replaces path by imported data: a base-64 text or an array of bytes in the
    path byte stream, or a copy of another script path object. Anything else,
    or the target's own object, leaves the path as it is. Defined with the
    path object. */
void loadPathFromData (juce::Path& path, const juce::var& data);

} // namespace ApiHelpers
} // namespace taiv
