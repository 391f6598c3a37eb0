#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdlib>

namespace taiv::host
{

/** A number from the command line or a table: its value clamped into
    [low, high], the fallback when the text is no finite number. The host
    links no engine code, so it reads numbers here: strtod takes any text,
    where JUCE's reader overflows on a long exponent. */
inline double numberArg (const juce::String& text, double fallback, double low, double high)
{
    const auto d = std::strtod (text.toRawUTF8(), nullptr);
    return std::isfinite (d) ? juce::jlimit (low, high, d) : fallback;
}

} // namespace taiv::host
