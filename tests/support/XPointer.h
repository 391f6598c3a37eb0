#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

/** The pointer of the X display moved and clicked as a user's hand would
    (through the server's test extension), and the top-level windows it
    shows: a plug-in's view and its menus are windows of the plug-in's own,
    which the host cannot reach through its components. */
namespace taiv::test::xpointer
{

/** What a host application does before it opens a window (JUCE does it only
    for its own applications): Xlib made safe for threads, since a plug-in
    draws from a thread of its own until its view is embedded, and X errors
    left non-fatal, since without a window manager some of the atoms that
    windows ask about do not exist. Call it before anything opens the display. */
bool prepareXlibAsAHostDoes();

/** Whether the display and its test extension can be used. */
bool isAvailable();

/** The screen areas of the mapped windows directly below the root window. */
juce::Array<juce::Rectangle<int>> getTopLevelWindows();

/** The screen area of a top-level window that was not there before. */
std::optional<juce::Rectangle<int>> findNewWindow (const juce::Array<juce::Rectangle<int>>& before);

/** What the server shows in a window's area, read on the test's own
    connection: a read on a window owner's connection is a round trip that
    takes the owner's pending events off it. */
juce::Image snapshot (void* window);

void moveTo (juce::Point<int> screenPosition);

/** Moves there, then presses and releases the left button. */
void click (juce::Point<int> screenPosition);

/** Presses and releases the left button where the pointer rests: the server
    tells no window of the pointer entering it. */
void clickWhereThePointerIs();

/** A window of the test's own connection, as a host's window that a
    plug-in's view is embedded into: mapped at the area, directly below the
    root window. */
void* createHostWindow (juce::Rectangle<int> area);
void destroyHostWindow (void* window);

/** Moves a host's window as the host or its window manager does: a view
    embedded in it that the pointer rests on hears of neither the move nor the
    pointer, as the view keeps its place in its parent. */
void moveHostWindow (void* window, juce::Point<int> topLeft);

/** Where the server has the window's top left on the screen. */
juce::Point<int> getScreenPosition (void* window);

} // namespace taiv::test::xpointer
