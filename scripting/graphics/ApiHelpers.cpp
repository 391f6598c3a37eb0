/*
 * Turns loosely typed script values into the JUCE types that drawing code takes. Geometry numbers
 * go through checked conversions bounded by maxCoordinate, and the float helpers build on one
 * another: drawingFloat clamps, sanitiseFloat also flushes tiny values, and fontHeight narrows the
 * range again. The array and name readers fall back to a usable default and write to result only
 * on failure, so a Result passed in keeps its earlier state on success.
 */
#include "scripting/graphics/ApiHelpers.h"

#include "core/util/CheckedNumber.h"

#include <cstring>

namespace taiv
{
namespace ApiHelpers
{

float sanitiseFloat (const juce::var& value)
{
    const auto f = drawingFloat (value);

    // Exponent bits all zero (zero, denormal) or all one (infinite, NaN).
    juce::uint32 bits;
    std::memcpy (&bits, &f, sizeof (bits));
    // The mask keeps the eight exponent bits of a 32-bit float. 1.0f is 0x3f800000, so its field
    // is neither extreme and the value passes; 1.0e-40f is a denormal with an empty field and
    // becomes 0, as does -0.0f, which loses its sign.
    const auto exponent = bits & 0x7f800000u;
    return exponent == 0 || exponent == 0x7f800000u ? 0.0f : f;
}

float fontHeight (const juce::var& value)
{
    // The lower limit matters for negative input, which sanitiseFloat lets through: -12 becomes 0,
    // and 5000 becomes 1000.
    return juce::jlimit (0.0f, maxFontHeight, sanitiseFloat (value));
}

float drawingFloat (const juce::var& value)
{
    return checkedFloat (value, 0.0f, -maxCoordinate, maxCoordinate);
}

int drawingInt (const juce::var& value)
{
    return checkedInt (value, 0, -(int) maxCoordinate, (int) maxCoordinate);
}

juce::uint32 colourValueFromVar (const juce::var& value)
{
    // Going through int64 keeps the low 32 bits of either integer type, so -1 gives 0xffffffff. A
    // floating-point number matches neither this test nor the string test and ends as 0.
    if (value.isInt() || value.isInt64())
        return (juce::uint32) (juce::int64) value;

    if (value.isString())
    {
        const auto text = value.toString();

        // JUCE's hexadecimal reader keeps the low 64 bits of any length; its
        // decimal one overflows on a long text.
        if (text.startsWith ("0x"))
            return (juce::uint32) text.substring (2).getHexValue64();

        return (juce::uint32) numberText::readInt64 (text);
    }

    return 0;
}

juce::Rectangle<float> rectangleFromArray (const juce::var& value, juce::Result* result)
{
    if (auto* a = value.getArray())
    {
        // The length must match exactly, so a longer array is refused rather than cut short. The
        // test also has to come before the unchecked element reads.
        if (a->size() == 4)
            return { sanitiseFloat (a->getUnchecked (0)), sanitiseFloat (a->getUnchecked (1)),
                     sanitiseFloat (a->getUnchecked (2)), sanitiseFloat (a->getUnchecked (3)) };

        if (result != nullptr)
            *result = juce::Result::fail ("Rectangle array needs 4 elements");

        return {};
    }

    if (result != nullptr)
        *result = juce::Result::fail ("Rectangle data is not an array");

    return {};
}

juce::Rectangle<int> intRectangleFromArray (const juce::var& value, juce::Result* result)
{
    if (auto* a = value.getArray())
    {
        if (a->size() == 4)
            return { drawingInt (a->getUnchecked (0)), drawingInt (a->getUnchecked (1)),
                     drawingInt (a->getUnchecked (2)), drawingInt (a->getUnchecked (3)) };

        if (result != nullptr)
            *result = juce::Result::fail ("Rectangle array needs 4 elements");

        return {};
    }

    if (result != nullptr)
        *result = juce::Result::fail ("Rectangle data is not an array");

    return {};
}

juce::Point<float> pointFromArray (const juce::var& value, juce::Result* result)
{
    if (auto* a = value.getArray())
    {
        if (a->size() == 2)
            return { sanitiseFloat (a->getUnchecked (0)), sanitiseFloat (a->getUnchecked (1)) };

        if (result != nullptr)
            *result = juce::Result::fail ("Point array needs 2 elements");

        return {};
    }

    if (result != nullptr)
        *result = juce::Result::fail ("Point is not an array");

    return {};
}

juce::Justification justificationFromName (const juce::String& name, juce::Result* result)
{
    struct Entry
    {
        const char* name;
        int flags;
    };

    // Flags are sums of JUCE's justification bits: 4 centres horizontally and 32 vertically, so
    // "centred" is 36, while "centredTop" is 4 + 8 = 12.
    static constexpr Entry table[] = { { "left", 1 },         { "right", 2 },          { "top", 8 },
                                       { "bottom", 16 },      { "centred", 36 },       { "centredTop", 12 },
                                       { "centredBottom", 20 }, { "topLeft", 9 },      { "topRight", 10 },
                                       { "bottomLeft", 17 },  { "bottomRight", 18 } };

    for (const auto& e : table)
        if (name == e.name)
            return juce::Justification (e.flags);

    if (result != nullptr)
        *result = juce::Result::fail ("Justification not found: " + name);

    return juce::Justification::centred;
}

juce::PathStrokeType createPathStrokeType (const juce::var& strokeData)
{
    if (auto* o = strokeData.getDynamicObject())
    {
        const auto styleName = [o] (const char* key) { return numberText::toText (o->getProperty (key)); };
        // The position in each name list is the code tested below, so the order of the names must
        // match those tests. A name that is not in the list gives -1 and takes the fallback
        // branch.
        const auto endCap = juce::StringArray { "butt", "square", "rounded" }.indexOf (styleName ("EndCapStyle"));
        const auto joint = juce::StringArray { "mitered", "curved", "beveled" }.indexOf (styleName ("JointStyle"));

        // An unknown name is drawn as curved joints and rounded ends; it is
        // mapped here rather than cast into the enums as an out-of-range value.
        const auto jointStyle = joint == 0 ? juce::PathStrokeType::mitered
                                           : (joint == 2 ? juce::PathStrokeType::beveled : juce::PathStrokeType::curved);
        const auto endCapStyle = endCap == 0 ? juce::PathStrokeType::butt
                                             : (endCap == 1 ? juce::PathStrokeType::square : juce::PathStrokeType::rounded);

        return juce::PathStrokeType (sanitiseFloat (o->getProperty ("Thickness")), jointStyle, endCapStyle);
    }

    return juce::PathStrokeType (sanitiseFloat (strokeData), juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
}

} // namespace ApiHelpers
} // namespace taiv
