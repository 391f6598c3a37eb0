#pragma once

#include <juce_core/juce_core.h>

namespace taiv
{

/** A copy of a script value that JSON can show: buffers become their debug
    text, debuggable objects their name and value, objects and arrays are
    copied member by member. Cycles and very deep values end as their one-line
    text at the depth limit. Message thread. */
juce::var prepareForDisplay (const juce::var& value);

/** Whether a value gets a JSON view: an object or an array that is no buffer. */
bool hasJsonView (const juce::var& value);

static constexpr int maxDisplayDepth = 64;

} // namespace taiv
