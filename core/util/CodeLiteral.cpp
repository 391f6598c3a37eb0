/*
 * Turns a typed constant into the text that generated code uses for it. The double, float and int
 * overloads pack their value into a type code and a 64-bit payload and hand both to the first
 * toCodeLiteral, which picks the spelling by code. Float and double payloads then meet in
 * floatingText. Nothing is kept between calls.
 */
#include "core/util/CodeLiteral.h"

#include "core/util/NumberText.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace snex
{

namespace
{
juce::String floatingText (double v, bool isFloat)
{
    double whole = 0.0;
    const bool isWhole = std::isfinite (v) && std::modf (v, &whole) == 0.0;
    juce::String s;

    if (isWhole)
    {
        // Whole numbers beyond the 64-bit range still print every digit.
        char digits[400];
        // The largest double has 309 digits before the point, so sign and terminator fit as well.
        std::snprintf (digits, sizeof (digits), "%.0f", whole);
        s = juce::String (digits) + ".0";
    }
    else
    {
        s = taiv::numberText::toText (v, 0);
    }

    // An exponent's zeros are digits of the exponent, not trailing decimals.
    if (s.containsChar ('.') && ! s.containsAnyOf ("eE"))
        while (s.endsWithChar ('0'))
            s = s.dropLastCharacters (1);

    // 100.0f goes from "100.0" to "100." and ends as "100.f".
    return isFloat ? s + "f" : s;
}
} // namespace

juce::String toCodeLiteral (juce::uint8 typeCode, juce::uint64 payload)
{
    switch ((LiteralType) typeCode)
    {
        case LiteralType::Float:
        {
            float f;
            const auto bits = (juce::uint32) payload;
            std::memcpy (&f, &bits, sizeof (f));
            return floatingText ((double) f, true);
        }
        case LiteralType::Double:
        {
            double d;
            std::memcpy (&d, &payload, sizeof (d));
            return floatingText (d, false);
        }
        case LiteralType::Block:   return "block()";
        case LiteralType::Pointer: return "0x" + juce::String::toHexString ((juce::int64) payload).toUpperCase();
        // Integer and unlisted codes read the low 32 bits as signed: 0xFFFFFFFF gives -1.
        default:                   return juce::String ((int) (juce::int32) (juce::uint32) payload);
    }
}

juce::String toCodeLiteral (double value)
{
    juce::uint64 bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return toCodeLiteral ((juce::uint8) LiteralType::Double, bits);
}

juce::String toCodeLiteral (float value)
{
    juce::uint32 bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return toCodeLiteral ((juce::uint8) LiteralType::Float, (juce::uint64) bits);
}

juce::String toCodeLiteral (int value)
{
    // Going through uint32 keeps a negative value's sign out of the upper half of the payload.
    return toCodeLiteral ((juce::uint8) LiteralType::Integer, (juce::uint64) (juce::uint32) value);
}

} // namespace snex
