#include "core/util/Utf8.h"

#include <cstring>
#include <string_view>

namespace taiv::utf8
{

bool isValid (const void* data, size_t numBytes) noexcept
{
    const auto* s = static_cast<const uint8_t*> (data);
    size_t i = 0;

    while (i < numBytes)
    {
        const auto c = s[i];

        if (c < 0x80)
        {
            ++i;
            continue;
        }

        size_t length;
        uint8_t low = 0x80, high = 0xbf;   // the range of the second byte

        if (c >= 0xc2 && c <= 0xdf)      length = 2;
        else if (c == 0xe0)              { length = 3; low = 0xa0; }
        else if (c == 0xed)              { length = 3; high = 0x9f; }
        else if (c >= 0xe1 && c <= 0xef) length = 3;
        else if (c == 0xf0)              { length = 4; low = 0x90; }
        else if (c == 0xf4)              { length = 4; high = 0x8f; }
        else if (c >= 0xf1 && c <= 0xf3) length = 4;
        else                             return false;

        if (length > numBytes - i || s[i + 1] < low || s[i + 1] > high)
            return false;

        for (size_t k = 2; k < length; ++k)
            if ((s[i + k] & 0xc0) != 0x80)
                return false;

        i += length;
    }

    return true;
}

bool toString (const void* data, size_t numBytes, juce::String& result)
{
    if (! isValid (data, numBytes) || numBytes > (size_t) std::numeric_limits<int>::max())
        return false;

    result = juce::String::fromUTF8 (static_cast<const char*> (data), (int) numBytes);
    return true;
}

bool readString (juce::InputStream& input, juce::String& result, size_t maxBytes)
{
    juce::MemoryOutputStream bytes;

    for (;;)
    {
        char c;

        if (input.read (&c, 1) != 1)
            return false;

        if (c == 0)
            break;

        if (bytes.getDataSize() >= maxBytes)
            return false;

        bytes.writeByte (c);
    }

    return toString (bytes.getData(), bytes.getDataSize(), result);
}

std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file, juce::int64 maxBytes)
{
    if (! file.existsAsFile() || file.getSize() > maxBytes)
        return nullptr;

    juce::MemoryBlock bytes;
    juce::String text;

    if (! file.loadFileAsData (bytes) || ! toString (bytes.getData(), bytes.getSize(), text))
        return nullptr;

    return parseXml (text);
}

namespace
{
bool startsAt (std::string_view s, size_t i, std::string_view prefix) noexcept
{
    return s.compare (i, prefix.size(), prefix) == 0;
}

/** Comments and character data are skipped: what they hold is text. */
bool holdsMarkupJuceCannotParse (std::string_view s) noexcept
{
    bool rootHasBegun = false;

    for (size_t i = s.find ('<'); i != std::string_view::npos; i = s.find ('<', i + 1))
    {
        if (startsAt (s, i, "<!--") || startsAt (s, i, "<![CDATA["))
        {
            const auto end = s.find (startsAt (s, i, "<!--") ? "-->" : "]]>", i + 4);

            if (end == std::string_view::npos)
                return false; // the parser refuses the unterminated section itself

            i = end;
        }
        else if (startsAt (s, i, "<!DOCTYPE"))
        {
            return true;
        }
        else if (startsAt (s, i, "<?"))
        {
            if (rootHasBegun)
                return true;
        }
        else if (! startsAt (s, i, "<!"))
        {
            rootHasBegun = true;
        }
    }

    return false;
}
} // namespace

std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();

    if (holdsMarkupJuceCannotParse (std::string_view (utf8, std::strlen (utf8))))
        return nullptr;

    return juce::parseXML (text);
}

} // namespace taiv::utf8
