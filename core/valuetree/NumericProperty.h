#pragma once

#include "core/util/NumberText.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cmath>
#include <limits>

namespace taiv
{

/** Whole numbers read from stored trees. A restored value can be any number a
    file or host put there; JUCE's own cast of a double beyond the int range is
    undefined, so every restore that wants an int reads it through here. A NaN
    or a non-number gives the fallback; anything else is clamped into range. */
inline int toClampedInt (const juce::var& v, int fallback,
                         int minValue = std::numeric_limits<int>::min(),
                         int maxValue = std::numeric_limits<int>::max())
{
    if (v.isInt())
        return juce::jlimit (minValue, maxValue, (int) v);

    if (v.isBool())
        return juce::jlimit (minValue, maxValue, (bool) v ? 1 : 0);

    double d = 0.0;

    if (v.isInt64())
        d = (double) (juce::int64) v;
    else if (v.isDouble())
        d = (double) v;
    else if (v.isString())
    {
        const auto text = v.toString().trim();

        if (text.isEmpty())
            return fallback;

        d = numberText::readDouble (text);
    }
    else
        return fallback;

    if (std::isnan (d))
        return fallback;

    return (int) juce::jlimit ((double) minValue, (double) maxValue, std::trunc (d));
}

/** As toClampedInt, for 64-bit values (sizes, offsets and hash codes of
    stored tables); a whole-number text keeps all its digits. */
inline juce::int64 toClampedInt64 (const juce::var& v, juce::int64 fallback)
{
    if (v.isInt() || v.isInt64() || v.isBool())
        return (juce::int64) v;

    double d = 0.0;

    if (v.isDouble())
        d = (double) v;
    else if (v.isString())
    {
        const auto text = v.toString().trim();

        if (text.isEmpty())
            return fallback;

        if (text.containsOnly ("+-0123456789"))
            return numberText::readInt64 (text);

        d = numberText::readDouble (text);
    }
    else
        return fallback;

    if (std::isnan (d))
        return fallback;

    // The largest double below 2^63: the int64 range has no exact double top.
    constexpr double top = 9223372036854774784.0;
    return (juce::int64) juce::jlimit (-top, top, std::trunc (d));
}

/** A stored number as a double, the fallback for anything that is not a
    finite number (JUCE's own conversion of a text overflows on a long one). */
inline double toFiniteDouble (const juce::var& v, double fallback)
{
    double d = fallback;

    if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
        d = (double) v;
    else if (v.isString())
        d = numberText::readDouble (v.toString());

    return std::isfinite (d) ? d : fallback;
}

inline int readIntProperty (const juce::ValueTree& v, const juce::Identifier& id, int fallback,
                            int minValue = std::numeric_limits<int>::min(),
                            int maxValue = std::numeric_limits<int>::max())
{
    if (auto* p = v.getPropertyPointer (id))
        return toClampedInt (*p, fallback, minValue, maxValue);

    return fallback;
}

} // namespace taiv
