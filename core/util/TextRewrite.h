#pragma once

#include <juce_core/juce_core.h>

/** Rewrites of a whole text in one pass. juce::String::replace looks for each
    match from the text's start and copies the whole text for each one, so a
    text of many matches (a file with Windows line ends, say) costs the square
    of its length. Any thread but the audio thread. */
namespace taiv::textRewrite
{

/** The text with every occurrence of `what` replaced by `with`, found left to
    right without overlaps as juce::String::replace finds them; the text as it
    is when `what` is empty. */
juce::String replaceAll (const juce::String& text, juce::StringRef what, juce::StringRef with);

/** The text with each Windows line end ("\r\n") as a line feed; a lone "\r"
    stays. */
juce::String withLineFeeds (const juce::String& text);

} // namespace taiv::textRewrite
