#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>

namespace taiv::builtins
{

/** Argument n of a native call, void when the call has fewer. */
inline juce::var arg (const juce::var::NativeFunctionArgs& a, int n)
{
    return n < a.numArguments ? a.arguments[n] : juce::var();
}

/** A value as int: doubles are truncated towards zero and saturate, NaN gives 0. */
inline int toIntSaturating (const juce::var& v)
{
    if (v.isDouble())
    {
        const double d = v;

        if (std::isnan (d))
            return 0;

        if (d >= 2147483647.0)
            return std::numeric_limits<int>::max();

        if (d <= -2147483648.0)
            return std::numeric_limits<int>::min();

        return (int) d;
    }

    return (int) v;
}

inline int argInt (const juce::var::NativeFunctionArgs& a, int n) { return toIntSaturating (arg (a, n)); }
inline juce::String argText (const juce::var::NativeFunctionArgs& a, int n) { return arg (a, n).toString(); }

} // namespace taiv::builtins
