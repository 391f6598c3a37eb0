#pragma once

#include "core/util/CheckedNumber.h"

#include <juce_core/juce_core.h>

namespace taiv::builtins
{

/** Argument n of a native call, void when the call has fewer. */
inline juce::var arg (const juce::var::NativeFunctionArgs& a, int n)
{
    return n < a.numArguments ? a.arguments[n] : juce::var();
}

inline int argInt (const juce::var::NativeFunctionArgs& a, int n) { return checkedInt (arg (a, n), 0); }
inline juce::String argText (const juce::var::NativeFunctionArgs& a, int n) { return numberText::toText (arg (a, n)); }

} // namespace taiv::builtins
