#pragma once

#include "core/util/NumberText.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>
#include <optional>

/** The one way a number from outside (a script argument, a host parameter, a
    stored or parsed value) becomes an int or a bounded float. Casting a NaN,
    an infinity or a value beyond the target's range is undefined, and a NaN
    passes jlimit untouched, so every such number goes through here: a value
    that is not a finite number gives the caller's fallback (or, through the
    optional forms, lets the caller report an error), the rest is clamped into
    the caller's range; ints truncate toward zero unless the caller rounds.
    Any thread; never allocates. */
namespace taiv
{

namespace checked_detail
{
constexpr int intLowest = std::numeric_limits<int>::min();
constexpr int intHighest = std::numeric_limits<int>::max();

/** A var as a double the way a number reads from it: ints, 64-bit ints, bools
    and doubles as they are, a text through the project's own reader (JUCE's
    overflows on a long one); NaN for anything else and for an empty text. */
inline double numberOf (const juce::var& v) noexcept
{
    if (v.isInt())
        return (double) (int) v;

    if (v.isBool())
        return (bool) v ? 1.0 : 0.0;

    if (v.isInt64())
        return (double) (juce::int64) v;

    if (v.isDouble())
        return (double) v;

    if (v.isString())
    {
        const auto text = v.toString().trim();
        return text.isEmpty() ? std::numeric_limits<double>::quiet_NaN() : numberText::readDouble (text);
    }

    return std::numeric_limits<double>::quiet_NaN();
}
} // namespace checked_detail

/** A number as an int in [minValue, maxValue], truncated toward zero; the
    fallback when it is not finite. */
template <typename Number>
inline int checkedInt (Number value, int fallback,
                       int minValue = checked_detail::intLowest,
                       int maxValue = checked_detail::intHighest) noexcept
{
    const auto v = (double) value;

    if (! std::isfinite (v))
        return fallback;

    if (v <= (double) minValue)
        return minValue;

    if (v >= (double) maxValue)
        return maxValue;

    return (int) v;
}

/** As checkedInt, rounding to the nearest whole number instead of truncating. */
template <typename Number>
inline int checkedRoundToInt (Number value, int fallback,
                              int minValue = checked_detail::intLowest,
                              int maxValue = checked_detail::intHighest) noexcept
{
    const auto v = (double) value;
    return checkedInt (std::isfinite (v) ? std::round (v) : v, fallback, minValue, maxValue);
}

/** A var as an int: numbers and numeric texts clamped and truncated, a bool
    as 0 or 1; the fallback for NaN, infinities, an empty text and anything
    that is not a number. */
inline int checkedInt (const juce::var& v, int fallback,
                       int minValue = checked_detail::intLowest,
                       int maxValue = checked_detail::intHighest) noexcept
{
    if (v.isInt())
        return juce::jlimit (minValue, maxValue, (int) v);

    return checkedInt (checked_detail::numberOf (v), fallback, minValue, maxValue);
}

inline int checkedRoundToInt (const juce::var& v, int fallback,
                              int minValue = checked_detail::intLowest,
                              int maxValue = checked_detail::intHighest) noexcept
{
    if (v.isInt())
        return juce::jlimit (minValue, maxValue, (int) v);

    return checkedRoundToInt (checked_detail::numberOf (v), fallback, minValue, maxValue);
}

/** The int a var holds, or nothing when it is not a finite number: for a
    caller that reports a bad argument instead of taking a default. */
inline std::optional<int> optionalInt (const juce::var& v,
                                       int minValue = checked_detail::intLowest,
                                       int maxValue = checked_detail::intHighest) noexcept
{
    if (v.isInt())
        return juce::jlimit (minValue, maxValue, (int) v);

    const auto d = checked_detail::numberOf (v);

    if (! std::isfinite (d))
        return std::nullopt;

    return checkedInt (d, 0, minValue, maxValue);
}

/** A var as a 64-bit int (sizes, offsets and hash codes); a whole-number text
    keeps all its digits. The fallback when it is not a finite number. */
inline juce::int64 checkedInt64 (const juce::var& v, juce::int64 fallback) noexcept
{
    if (v.isInt() || v.isInt64() || v.isBool())
        return (juce::int64) v;

    if (v.isString())
    {
        const auto text = v.toString().trim();

        if (text.isNotEmpty() && text.containsOnly ("+-0123456789"))
            return numberText::readInt64 (text);
    }

    const auto d = checked_detail::numberOf (v);

    if (! std::isfinite (d))
        return fallback;

    // The largest double below 2^63: the int64 range has no exact double top.
    constexpr double top = 9223372036854774784.0;
    return (juce::int64) juce::jlimit (-top, top, std::trunc (d));
}

/** A number clamped into [minValue, maxValue]; the fallback when it is not
    finite. For gains, limits, times and coordinates, where a NaN that passed
    would poison everything after it. */
template <typename Float, typename Number>
inline Float checkedFloat (Number value, Float fallback, Float minValue, Float maxValue) noexcept
{
    static_assert (std::is_floating_point_v<Float>);
    const auto v = (double) value;

    if (! std::isfinite (v))
        return fallback;

    return (Float) juce::jlimit ((double) minValue, (double) maxValue, v);
}

/** A var as a finite double, the fallback for anything else. */
inline double checkedDouble (const juce::var& v, double fallback) noexcept
{
    const auto d = checked_detail::numberOf (v);
    return std::isfinite (d) ? d : fallback;
}

/** A var as a double in [minValue, maxValue]; the fallback when not finite. */
inline double checkedDouble (const juce::var& v, double fallback, double minValue, double maxValue) noexcept
{
    return checkedFloat<double> (checked_detail::numberOf (v), fallback, minValue, maxValue);
}

/** A var as a float in [minValue, maxValue]; the fallback when not finite. */
inline float checkedFloat (const juce::var& v, float fallback,
                           float minValue = -std::numeric_limits<float>::max(),
                           float maxValue = std::numeric_limits<float>::max()) noexcept
{
    return checkedFloat<float> (checked_detail::numberOf (v), fallback, minValue, maxValue);
}

/** Whether a var holds a number (or numeric text) that is finite. */
inline bool isFiniteNumber (const juce::var& v) noexcept
{
    return std::isfinite (checked_detail::numberOf (v));
}

} // namespace taiv
