#pragma once

#include <juce_core/juce_core.h>

namespace taiv
{

/** The mouse reporting of panels and image components. For now it holds only
    the callback levels that the script components offer; the component itself
    comes with the interface wrappers. */
class MouseCallbackComponent
{
public:
    /** How much of the mouse a component reports, in the order of the names. */
    enum class CallbackLevel
    {
        NoCallbacks = 0,
        PopupMenuOnly,
        ClicksOnly,
        ClicksAndEnter,
        Drag,
        AllCallbacks
    };

    /** "No Callbacks", "Context Menu", "Clicks Only", "Clicks & Hover",
        "Clicks, Hover & Dragging", "All Callbacks"; any thread. */
    static juce::StringArray getCallbackLevels()
    {
        return { "No Callbacks", "Context Menu", "Clicks Only", "Clicks & Hover", "Clicks, Hover & Dragging",
                 "All Callbacks" };
    }
};

} // namespace taiv
