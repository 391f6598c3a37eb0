/*
 * Cuts one shared UTF-8 text into lines held as byte ranges, and copies a line out only when it is
 * asked for. A list built from text scans forward on demand, while one built from an array has its
 * ranges from the start. Single-line access goes through find, which extends the scan as far as
 * needed and yields null outside the list; size runs it to the end. A default-constructed list has
 * no shared state and reads as empty.
 */
#include "widgets/ShownText.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace taiv
{

TextLines::TextLines (const juce::String& text, bool breakAtReturn, BlankTest isBlank)
    : lines (std::make_shared<Lines>())
{
    lines->text = text;
    lines->numBytes = text.getNumBytesAsUTF8();
    lines->breakAtReturn = breakAtReturn;
    lines->isBlank = isBlank;
}

TextLines::TextLines (const juce::StringArray& items)
    : lines (std::make_shared<Lines>())
{
    juce::MemoryOutputStream text;

    for (const auto& item : items)
    {
        // Items are joined without separators, so "ab" and "c" become the ranges 0 to 2 and 2 to 3
        // of "abc".
        const auto begin = text.getDataSize();
        text << item;
        lines->ranges.emplace_back (begin, text.getDataSize());
    }

    lines->text = text.toUTF8();
    lines->numBytes = text.getDataSize();
    // Keeps findUpTo from scanning the joined text, so an item containing a line break stays one
    // line.
    lines->complete = true;
}

void TextLines::Lines::findUpTo (size_t i)
{
    // The places are kept in the text the lines share, which a copy of a
    // juce::String is.
    const auto* const start = text.toRawUTF8();
    const auto* const end = start + numBytes;

    // Line breaks are single bytes in UTF-8 and never inside another character.
    while (! complete && ranges.size() <= i)
    {
        const auto* const line = start + unread;
        const auto* lineEnd = breakAtReturn ? std::find_if (line, end, [] (char c) { return c == '\n' || c == '\r'; })
                                            : static_cast<const char*> (std::memchr (line, '\n', (size_t) (end - line)));

        if (lineEnd == nullptr)
            lineEnd = end;

        if (isBlank == nullptr || ! isBlank (line, lineEnd))
            ranges.emplace_back ((size_t) (line - start), (size_t) (lineEnd - start));

        // A text ending in a break has one more, empty line, unless isBlank drops it: an "a" and a
        // line feed give 0 to 1, then 2 to 2.
        complete = lineEnd == end;
        unread = (size_t) (lineEnd - start) + 1;
    }
}

const std::pair<size_t, size_t>* TextLines::find (int i) const
{
    if (lines == nullptr || i < 0)
        return nullptr;

    lines->findUpTo ((size_t) i);
    // Points into the vector, so a later scan that adds lines can invalidate it.
    return (size_t) i < lines->ranges.size() ? &lines->ranges[(size_t) i] : nullptr;
}

int TextLines::size() const
{
    if (lines == nullptr)
        return 0;

    lines->findUpTo (std::numeric_limits<size_t>::max());
    return (int) lines->ranges.size();
}

bool TextLines::hasLine (int i) const
{
    return find (i) != nullptr;
}

juce::String TextLines::getLine (int i) const
{
    const auto* range = find (i);

    if (range == nullptr)
        return {};

    const auto* const start = lines->text.toRawUTF8();
    return juce::String (juce::CharPointer_UTF8 (start + range->first), juce::CharPointer_UTF8 (start + range->second));
}

juce::String TextLines::getShownLine (int i) const
{
    const auto* range = find (i);

    if (range == nullptr)
        return {};

    const auto* const start = lines->text.toRawUTF8();
    const auto* const lineEnd = start + range->second;
    juce::CharPointer_UTF8 cut (start + range->first);

    // Steps by whole characters, not bytes, so the cut never splits a multi-byte one.
    for (int n = 0; n < maxShownLineCharacters && cut.getAddress() < lineEnd; ++n)
        ++cut;

    return juce::String (juce::CharPointer_UTF8 (start + range->first), cut);
}

juce::StringArray TextLines::toArray() const
{
    juce::StringArray all;
    all.ensureStorageAllocated (size());

    for (int i = 0; i < size(); ++i)
        all.add (getLine (i));

    return all;
}

bool isWhitespaceOnly (const char* line, const char* lineEnd)
{
    // An empty line never enters the loop and counts as blank.
    for (juce::CharPointer_UTF8 c (line); c.getAddress() < lineEnd; ++c)
        if (! c.isWhitespace())
            return false;

    return true;
}

} // namespace taiv
