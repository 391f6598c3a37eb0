#pragma once

#include <juce_core/juce_core.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

/** The text JSON writers write for a double: the shortest digits that JUCE's
    reader (CharacterFunctions::readDoubleValue, behind juce::JSON) reads
    back as the same double, without an exponent from 1e-6 to below 1e18 as
    JavaScript writes them (to 1e21 there; JUCE's reader sums a whole part in
    an int64). JUCE's own writer keeps 15 or 16 digits, which reads the
    largest double back as infinity, every subnormal as 0 and many doubles
    one unit in the last place off. Header-only, for JUCE's fixed JSON writer
    (cmake/TaivJuceFixes.cmake); any thread but the audio thread. */
namespace taiv::shortestDouble
{

namespace detail
{
inline bool readsBackAs (const char* text, double value)
{
    auto p = juce::CharPointer_UTF8 (text);
    const auto read = juce::CharacterFunctions::readDoubleValue (p);
    return std::memcmp (&read, &value, sizeof (double)) == 0 && p.isEmpty();
}

/** The shortest digits of the value (no sign) and their decimal exponent. */
inline void digitsOf (double value, char* digits, int& numDigits, int& exponent)
{
    char text[40];
    const auto end = std::to_chars (text, text + sizeof (text), std::abs (value), std::chars_format::scientific).ptr;
    *end = 0;
    numDigits = 0;
    const char* p = text;

    for (; *p != 'e'; ++p)
        if (*p != '.')
            digits[numDigits++] = *p;

    digits[numDigits] = 0;
    exponent = std::atoi (p + 1);
}
} // namespace detail

/** The text of a finite double; "null" for an infinity or a NaN, which JSON
    has no number for, as JUCE writes them. A whole number keeps its ".0",
    or JUCE's reader would take it back as an integer. */
inline juce::String text (double value)
{
    if (! std::isfinite (value))
        return "null";

    char digitText[24];
    int numDigits = 0, exponent = 0;
    detail::digitsOf (value, digitText, numDigits, exponent);
    const std::string sign (std::signbit (value) ? "-" : ""), digits (digitText);

    // JUCE's reader counts zeros after the point among its 18 digits and
    // makes 0 of an exponent below -308: a subnormal is written with that
    // exponent and its digits shifted behind the point.
    if (exponent < -308)
        return sign + "0." + std::string ((size_t) (-309 - exponent), '0') + digits + "e-308";

    const auto scientific = sign + digits.substr (0, 1) + (numDigits > 1 ? "." + digits.substr (1) : std::string())
                          + "e" + std::to_string (exponent);
    std::string fixed;

    // The fixed form with a whole part of at most 18 digits, and only where
    // it reads back: JUCE's reader keeps 18 digits, zeros after the point among them.
    if (exponent >= 0 && exponent < 18)
    {
        const auto wholeDigits = (size_t) exponent + 1;
        auto whole = digits.substr (0, wholeDigits);
        whole.append (wholeDigits - whole.size(), '0');
        fixed = sign + whole + "." + (digits.size() > wholeDigits ? digits.substr (wholeDigits) : std::string ("0"));
    }
    else if (exponent < 0 && exponent >= -6)
    {
        fixed = sign + "0." + std::string ((size_t) (-exponent - 1), '0') + digits;
    }

    if (! fixed.empty() && detail::readsBackAs (fixed.c_str(), value))
        return fixed;

    return scientific;
}

} // namespace taiv::shortestDouble
