#pragma once

#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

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

/** Makes the JSON view of a value for a debugger entry. The view lives in the
    interface layer, which registers its maker when it starts. */
using ValuePopupFactory = std::unique_ptr<juce::Component> (*) (const juce::String& entryName, const juce::var& value);

/** Any thread; null unregisters. */
void setValuePopupFactory (ValuePopupFactory f) noexcept;
ValuePopupFactory getValuePopupFactory() noexcept;

/** The registered maker's view; null without a maker or for a value without a JSON view. */
std::unique_ptr<juce::Component> createValuePopup (const juce::String& entryName, const juce::var& value);

} // namespace taiv
