#pragma once

#include <juce_core/juce_core.h>

/** JUCE's base-64 form ("<byte count>.<characters>") read without trusting the
    count: JUCE sizes its block from it before it looks at the characters, so a
    forged count asks for any amount of memory. */
namespace taiv::base64
{

/** The byte count the text claims, or -1 when it has none or it is not a plain
    decimal number. */
juce::int64 getClaimedSize (const juce::String& text);

/** Decodes the text when its claimed size is at most maxBytes and no more than
    its characters can carry; false (and `result` untouched) otherwise. */
bool decode (const juce::String& text, juce::MemoryBlock& result, size_t maxBytes);

} // namespace taiv::base64
