#pragma once

#include <juce_graphics/juce_graphics.h>

namespace taiv
{
namespace ApiHelpers
{

/** Script numbers for drawing: the value as float, with zero, denormals,
    infinities and NaN all read as 0. */
float sanitiseFloat (const juce::var& value);

/** An ARGB colour: integers give their low 32 bits, texts starting with "0x"
    are hexadecimal and other texts decimal; anything else is 0. */
juce::uint32 colourValueFromVar (const juce::var& value);

/** [x, y, width, height], each sanitised; the empty rectangle and a failure
    text in result (when given) for anything else. */
juce::Rectangle<float> rectangleFromArray (const juce::var& value, juce::Result* result = nullptr);

/** [x, y, width, height] with the integer conversion of each element. */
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
