#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** The popup of a debugger entry for a script value: a read-only 500 x 500
    JSON view named "Show Array: " or "Show Object: " followed by the entry's
    name, for objects and arrays (not buffers); null for anything else. */
std::unique_ptr<juce::Component> createDebugValuePopup (const juce::String& entryName, const juce::var& value);

} // namespace taiv
