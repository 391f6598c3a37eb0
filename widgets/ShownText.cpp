#include "widgets/ShownText.h"

#include <algorithm>
#include <cstring>

namespace taiv
{

TextLines::TextLines (const juce::String& text, bool breakAtReturn, BlankTest isBlank)
{
    auto found = std::make_shared<Lines>();
    found->text = text;

    // The places are kept in the text the lines share, which a copy of a
    // juce::String is.
    const auto* const start = found->text.toRawUTF8();
    const auto* const end = start + found->text.getNumBytesAsUTF8();

    // Line breaks are single bytes in UTF-8 and never inside another character.
    for (auto* line = start; line <= end;)
    {
        const auto* lineEnd = breakAtReturn ? std::find_if (line, end, [] (char c) { return c == '\n' || c == '\r'; })
                                            : static_cast<const char*> (std::memchr (line, '\n', (size_t) (end - line)));

        if (lineEnd == nullptr)
            lineEnd = end;

        if (isBlank == nullptr || ! isBlank (line, lineEnd))
            found->ranges.emplace_back ((size_t) (line - start), (size_t) (lineEnd - start));

        line = lineEnd + 1;
    }

    lines = std::move (found);
}

TextLines::TextLines (const juce::StringArray& items)
{
    auto found = std::make_shared<Lines>();
    juce::MemoryOutputStream text;

    for (const auto& item : items)
    {
        const auto begin = text.getDataSize();
        text << item;
        found->ranges.emplace_back (begin, text.getDataSize());
    }

    found->text = text.toUTF8();
    lines = std::move (found);
}

juce::String TextLines::getLine (int i) const
{
    if (! juce::isPositiveAndBelow (i, size()))
        return {};

    const auto* const start = lines->text.toRawUTF8();
    const auto [begin, end] = lines->ranges[(size_t) i];
    return juce::String (juce::CharPointer_UTF8 (start + begin), juce::CharPointer_UTF8 (start + end));
}

juce::String TextLines::getShownLine (int i) const
{
    if (! juce::isPositiveAndBelow (i, size()))
        return {};

    const auto* const start = lines->text.toRawUTF8();
    const auto [begin, end] = lines->ranges[(size_t) i];
    const auto* const lineEnd = start + end;
    juce::CharPointer_UTF8 cut (start + begin);

    for (int n = 0; n < maxShownLineCharacters && cut.getAddress() < lineEnd; ++n)
        ++cut;

    return juce::String (juce::CharPointer_UTF8 (start + begin), cut);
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
    for (juce::CharPointer_UTF8 c (line); c.getAddress() < lineEnd; ++c)
        if (! c.isWhitespace())
            return false;

    return true;
}

} // namespace taiv
