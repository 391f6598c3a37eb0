#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv::platform
{

/** Lets the window that shows the component take the input focus, as a click
    on it does, so that JUCE counts the process as the one in front: JUCE
    closes a popup menu unseen at its first tick while it counts the process
    as in the background, which on Linux it learns from the window system's
    focus notes, and an embedded window does not always get them. When the
    window holds the focus already and JUCE missed the note, JUCE is handed
    the note again. Nothing happens while JUCE counts the process in front
    already, or when the component is on no window. Returns whether JUCE
    counts it in front now. Message thread. */
bool letWindowTakeFocus (juce::Component& shown);

} // namespace taiv::platform
