#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <utility>
#include <vector>

namespace taiv
{

/** No component shows more of a text than this many characters: a text from
    outside (a script's property, a cell of a script's table) reaches what a
    component draws only through shownText. JUCE lays out every character it
    is given, shown or not, and fitting a million-character button text takes
    seconds. */
inline constexpr int maxShownCharacters = 4096;

/** No popup shows more items at once than this (a combo box's popup, a
    panel's menu): JUCE's popup menu makes a component of every item it holds
    and measures every text, so a longer list is offered this many items a
    page, each page leading to the one before and after it. */
inline constexpr int maxShownItems = 4096;

/** An item of a list shows on one line: no more of its text reaches what
    draws it. This many characters of the default 13-pixel font span some
    6,000 pixels, more than any popup opens to. */
inline constexpr int maxShownLineCharacters = 1024;

/** The lines of a list's text (a combo box's items, a menu's entries), kept
    as places in the one text and found as far as they are asked for: a live
    list holds every line of a text of any length, reads the text only up to
    the lines it shows (the count reads it whole), and makes the text of a
    line only when it is shown or picked. Copies share the lines and what has
    been found of them, so one thread at a time uses them (a live list's: the
    message thread). */
class TextLines
{
public:
    /** Whether the bytes of a line count as no line. */
    using BlankTest = bool (*) (const char* line, const char* lineEnd);

    TextLines() = default;

    /** A line ends at a line feed, and with breakAtReturn at a carriage return
        too; the lines isBlank finds blank (when given) are left out. */
    TextLines (const juce::String& text, bool breakAtReturn, BlankTest isBlank);

    /** Each item of the list is one line, as it is. */
    TextLines (const juce::StringArray& items);

    int size() const;
    bool isEmpty() const { return ! hasLine (0); }

    /** Whether there is a line i, read no further than to it. */
    bool hasLine (int i) const;

    /** Line i whole; empty outside 0 ... size() - 1. */
    juce::String getLine (int i) const;

    /** Line i as a row of a list shows it: its first maxShownLineCharacters
        characters. */
    juce::String getShownLine (int i) const;

    /** Every line whole, in order. */
    juce::StringArray toArray() const;

private:
    struct Lines
    {
        /** Reads on until line i is found or the text ends. */
        void findUpTo (size_t i);

        juce::String text;
        size_t numBytes = 0; // of text: juce::String counts them afresh each time
        bool breakAtReturn = false;
        BlankTest isBlank = nullptr;
        std::vector<std::pair<size_t, size_t>> ranges; // the bytes of each line found in text
        size_t unread = 0;                              // where the next line starts
        bool complete = false;
    };

    /** The bytes of line i, or null when there is none. */
    const std::pair<size_t, size_t>* find (int i) const;

    std::shared_ptr<Lines> lines;
};

/** A line of nothing but what juce::String::trim() removes. */
bool isWhitespaceOnly (const char* line, const char* lineEnd);

/** The part of a text that a component is given to draw. Any thread. */
inline juce::String shownText (const juce::String& text)
{
    return text.substring (0, maxShownCharacters);
}

} // namespace taiv
