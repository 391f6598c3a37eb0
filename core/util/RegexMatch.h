#pragma once

#include <juce_core/juce_core.h>

namespace taiv
{

/** The library's matcher recurses per character of the text and its compiler
    per term of the pattern, so longer inputs could exhaust the stack: they are
    refused instead of searched. */
inline constexpr int maxRegexTextLength = 4096;
inline constexpr int maxRegexPatternLength = 1024;

/** Whether any part of the text matches the ECMAScript pattern; false for a malformed
    pattern and for a text or pattern beyond the lengths above. Any thread but the
    audio thread. */
bool regexMatches (juce::StringRef pattern, const juce::String& text);

/** The outcome of one search: the first match and its groups (an empty text for a
    group that took no part), or why the pattern could not be searched for. */
struct RegexSearch
{
    juce::String error;       // empty when the search ran
    juce::StringArray groups; // the whole match first; empty when nothing matched

    bool ran() const noexcept { return error.isEmpty(); }
    bool found() const noexcept { return ! groups.isEmpty(); }
};

/** Searches the text for the first match of the ECMAScript pattern. A malformed
    pattern gives the library's reason; a text or pattern beyond the lengths above
    says which is too long. Any thread but the audio thread. */
RegexSearch regexSearch (const juce::String& pattern, const juce::String& text);

} // namespace taiv
