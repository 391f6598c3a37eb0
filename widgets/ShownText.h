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

/** The part of a text that a component is given to draw. Any thread. */
inline juce::String shownText (const juce::String& text)
{
    return text.substring (0, maxShownCharacters);
}

} // namespace taiv
