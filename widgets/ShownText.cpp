#include "widgets/ShownText.h"

#include <algorithm>
#include <cstring>

namespace taiv
{

juce::StringArray firstLinesOf (const juce::String& text, int maxLines, int maxLineCharacters, bool breakAtReturn,
                                bool (*isBlank) (const char* line, const char* lineEnd))
{
    const auto* const start = text.toRawUTF8();
    const auto* const end = start + text.getNumBytesAsUTF8();
    juce::StringArray lines;

    // Line breaks are single bytes in UTF-8 and never inside another character.
    for (auto* line = start; lines.size() < maxLines && line <= end;)
    {
        const auto* lineEnd = breakAtReturn ? std::find_if (line, end, [] (char c) { return c == '\n' || c == '\r'; })
                                            : static_cast<const char*> (std::memchr (line, '\n', (size_t) (end - line)));

        if (lineEnd == nullptr)
            lineEnd = end;

        if (! isBlank (line, lineEnd))
        {
            juce::CharPointer_UTF8 cut (line);

            for (int n = 0; n < maxLineCharacters && cut.getAddress() < lineEnd; ++n)
                ++cut;

            lines.add (juce::String (juce::CharPointer_UTF8 (line), cut));
        }

        line = lineEnd + 1;
    }

    return lines;
}

bool isWhitespaceOnly (const char* line, const char* lineEnd)
{
    for (juce::CharPointer_UTF8 c (line); c.getAddress() < lineEnd; ++c)
        if (! c.isWhitespace())
            return false;

    return true;
}

} // namespace taiv
