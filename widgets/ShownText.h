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

/** No list offers more items than this (a combo box's popup, a panel's menu,
    a viewport's list): JUCE's popup menu makes a component of every item it
    holds and measures every text, and a list of many thousands is not one a
    user picks from. */
inline constexpr int maxShownItems = 4096;

/** An item of a list shows on one line: no more of its text reaches the list.
    This many characters of the default 13-pixel font span some 6,000 pixels,
    more than any popup opens to. */
inline constexpr int maxShownLineCharacters = 1024;

/** The lines of a list's text (a combo box's items, a menu's entries), in
    order: the first maxLines that isBlank does not drop, each cut to its first
    maxLineCharacters characters. A line ends at a line feed, and with
    breakAtReturn at a carriage return too. The text is read no further than
    the last line taken, so a live list's share of a long text costs what the
    share holds. Any thread. */
juce::StringArray firstLinesOf (const juce::String& text, int maxLines, int maxLineCharacters, bool breakAtReturn,
                                bool (*isBlank) (const char* line, const char* lineEnd));

/** A line of nothing but what juce::String::trim() removes. */
bool isWhitespaceOnly (const char* line, const char* lineEnd);

/** The part of a text that a component is given to draw. Any thread. */
inline juce::String shownText (const juce::String& text)
{
    return text.substring (0, maxShownCharacters);
}

} // namespace taiv
