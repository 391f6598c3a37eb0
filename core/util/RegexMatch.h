#pragma once

#include <juce_core/juce_core.h>

namespace taiv
{

/** Whether any part of the text matches the ECMAScript pattern; false for a malformed
    pattern and for texts longer than maxRegexTextLength, whose search could exhaust
    the stack of the recursive matcher. Any thread but the audio thread. */
bool regexMatches (juce::StringRef pattern, const juce::String& text);

inline constexpr int maxRegexTextLength = 4096;

} // namespace taiv
