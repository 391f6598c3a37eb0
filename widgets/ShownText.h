#pragma once

#include <juce_core/juce_core.h>

namespace taiv
{

/** No component shows more of a text than this many characters: a text from
    outside (a script's property, a cell of a script's table) reaches what a
    component draws only through shownText. JUCE lays out every character it
    is given, shown or not, and fitting a million-character button text takes
    seconds. */
inline constexpr int maxShownCharacters = 4096;

/** No list offers more items than this (a combo box's popup): JUCE's popup
    menu makes a component of every item it holds and measures every text, and
    a list of many thousands is not one a user picks from. */
inline constexpr int maxShownItems = 4096;

/** An item of a list shows on one line: no more of its text reaches the list.
    This many characters of the default 13-pixel font span some 6,000 pixels,
    more than any popup opens to. */
inline constexpr int maxShownLineCharacters = 1024;

/** The part of a text that a component is given to draw. Any thread. */
inline juce::String shownText (const juce::String& text)
{
    return text.substring (0, maxShownCharacters);
}

} // namespace taiv
