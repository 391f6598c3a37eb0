#pragma once

#include <cmath>
#include <limits>

namespace taiv
{

/** A number that came from outside (a script's setAttribute, a host, a stored
    value) as an int in [minValue, maxValue]. Casting a NaN, an infinity or a
    value beyond int is undefined, so a non-finite value gives the fallback and
    the rest is clamped before the cast, which truncates toward zero as a plain
    cast would. Any thread; never allocates. */
template <typename Float>
inline int checkedInt (Float value, int fallback,
                       int minValue = std::numeric_limits<int>::min(),
                       int maxValue = std::numeric_limits<int>::max()) noexcept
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
template <typename Float>
inline int checkedRoundToInt (Float value, int fallback,
                              int minValue = std::numeric_limits<int>::min(),
                              int maxValue = std::numeric_limits<int>::max()) noexcept
{
    const auto v = (double) value;
    return checkedInt (std::isfinite (v) ? std::round (v) : v, fallback, minValue, maxValue);
}

} // namespace taiv
