#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The X input focus moved on JUCE's own connection to the display, and the
    notes of it (the focus events) read by JUCE at once or lost. */
namespace taiv::test::focus_notes
{

/** Gives the input focus to the window that shows the component, or to no
    window for nullptr. With noted, JUCE reads the focus events now; without,
    they are taken off the connection before JUCE sees them, as an embedded
    window misses them. False without a display or a window. Message thread. */
bool moveFocus (juce::Component* shown, bool noted);

} // namespace taiv::test::focus_notes
