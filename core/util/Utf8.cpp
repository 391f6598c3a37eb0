#include "core/util/Utf8.h"

#include "core/platform/Platform.h"
#include "core/util/JsonParser.h"
#include "core/util/NumberText.h"
#include "core/util/Utf8Sequence.h"

#include <cstring>
#include <functional>

namespace taiv::utf8
{

bool isValid (const void* data, size_t numBytes) noexcept
{
    const auto* s = static_cast<const uint8_t*> (data);
    size_t i = 0;

    while (i < numBytes)
    {
        // Runs of ASCII, most of any text, are checked eight bytes at a time.
        while (numBytes - i >= 8)
        {
            uint64_t word;
            std::memcpy (&word, s + i, sizeof (word));

            if ((word & 0x8080808080808080ull) != 0)
                break;

            i += 8;
        }

        if (i >= numBytes)
            break;

        const auto length = sequenceLength (s + i, numBytes - i);

        if (length == 0)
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

juce::String readEntireStreamAsText (juce::InputStream& input)
{
    juce::MemoryOutputStream bytes;
    bytes << input;
    return textOfData (bytes.getData(), bytes.getDataSize());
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

juce::Result parseXmlFile (const juce::File& file, juce::int64 maxBytes, std::unique_ptr<juce::XmlElement>& result)
{
    result.reset();
    juce::MemoryBlock bytes;
    juce::String text;

    if (const auto r = platform::readRegularFile (file, maxBytes, bytes); r.failed())
        return r;

    // After a byte-order mark as JUCE's file parser reads it: UTF-16 of
    // either order, or UTF-8 without its mark (which JUCE's text parser,
    // given the mark, finds no document in).
    const auto* data = static_cast<const uint8_t*> (bytes.getData());
    const auto size = bytes.getSize();
    const bool bigEndian = size >= 2 && juce::CharPointer_UTF16::isByteOrderMarkBigEndian (data);

    if (bigEndian || (size >= 2 && juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (data)))
        result = parseXml (replacement::textOfUtf16 (data + 2, size / 2 - 1, bigEndian));
    else if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (data) ? toString (data + 3, size - 3, text)
                                                                         : toString (data, size, text))
        result = parseXml (text);

    return juce::Result::ok();
}

std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file, juce::int64 maxBytes)
{
    std::unique_ptr<juce::XmlElement> xml;
    parseXmlFile (file, maxBytes, xml);
    return xml;
}

namespace
{
/** Follows JUCE's XML parser step by step, without building anything, to find
    the texts it cannot take: it never returns from an instruction followed by
    text inside an element (it rolls back to the instruction and stops there
    again), steps past the end of the text on a hex character reference cut at
    the end, recurses once per nested element, and expands entities of a
    document type. Scanning for markup instead of walking as the parser walks
    is fooled: a section marker inside an attribute value, or an unknown
    entity's name (which JUCE parses as elements), hides what the parser sees. */
class JuceParserWalk
{
public:
    static bool isSafe (const juce::String& text)
    {
        try
        {
            JuceParserWalk (text.getCharPointer(), 0).walkDocument();
            return true;
        }
        catch (const Unsafe&)
        {
            return false;
        }
    }

private:
    using Ptr = juce::String::CharPointerType;
    struct Unsafe {};

    // Far deeper than any file this engine writes, far below what overflows the stack.
    static constexpr int maxDepth = 1000;

    JuceParserWalk (Ptr start, int depthSoFar) noexcept : input (start), depth (depthSoFar) {}

    // The parser's table: below 160 only ASCII letters and digits, above that the library's.
    static bool isIdentifierChar (juce::juce_wchar c) noexcept
    {
        if (c < 160)
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                   || c == '_' || c == '-' || c == ':' || c == '.';

        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
    }

    static Ptr findEndOfToken (Ptr p) noexcept
    {
        while (isIdentifierChar (*p))
            ++p;

        return p;
    }

    juce::juce_wchar readNextChar() noexcept
    {
        const auto c = input.getAndAdvance();

        if (c == 0)
        {
            outOfData = true;
            --input;
        }

        return c;
    }

    void walkDocument()
    {
        if (input.isEmpty())
            return;

        skipNextWhiteSpace();

        if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<?xml"), 5) == 0)
        {
            const auto headerEnd = juce::CharacterFunctions::find (input, juce::CharPointer_ASCII ("?>"));

            if (headerEnd.isEmpty())
                return;

            input = headerEnd + 2;
            skipNextWhiteSpace();
        }

        if (juce::CharacterFunctions::compareUpTo (input, juce::CharPointer_ASCII ("<!DOCTYPE"), 9) == 0)
            throw Unsafe {};

        readNextElement (true);
    }

    /** Whitespace, comments and instructions, as the parser skips them. */
    void skipNextWhiteSpace()
    {
        for (;;)
        {
            input.incrementToEndOfWhitespace();

            if (input.isEmpty())
            {
                outOfData = true;
                return;
            }

            if (*input != '<')
                return;

            const bool comment = input[1] == '!' && input[2] == '-' && input[3] == '-';

            if (! comment && input[1] != '?')
                return;

            input += comment ? 4 : 2;
            const auto close = comment ? input.indexOf (juce::CharPointer_ASCII ("-->"))
                                       : input.indexOf (juce::CharPointer_ASCII ("?>"));

            if (close < 0)
            {
                outOfData = true;
                return;
            }

            input += close + (comment ? 3 : 2);
        }
    }

    /** The entity's text as the parser makes it; only its length and first
        character matter here. */
    juce::String readEntity()
    {
        ++input;

        for (auto name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            const auto length = (int) std::strlen (name);

            if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), length) == 0)
            {
                input += length;
                return name[0] == 'l' ? "<" : "&";
            }
        }

        if (*input != '#')
        {
            const auto semicolon = input.indexOf ((juce::juce_wchar) ';');

            if (semicolon < 0)
            {
                outOfData = true;
                return "&";
            }

            // Without a document type an unknown entity stands for its own name.
            juce::String name (input, (size_t) semicolon);
            input += semicolon + 1;
            return name;
        }

        ++input;
        juce::int64 code = 0;

        if (*input == 'x' || *input == 'X')
        {
            ++input;
            int numChars = 0;

            while (input[0] != ';')
            {
                const auto digit = juce::CharacterFunctions::getHexDigitValue (input[0]);

                if (digit < 0 || ++numChars > 8)
                {
                    // The parser steps over the character that stopped it: past the end if it is the end.
                    if (input[0] == 0)
                        throw Unsafe {};

                    break;
                }

                code = (code << 4) | digit;
                ++input;
            }

            ++input;
        }
        else if (input[0] >= '0' && input[0] <= '9')
        {
            for (int numChars = 0;;)
            {
                const auto c = input[0];

                if (c == 0)
                    return {};

                if (c == ';' || ++numChars > 12)
                    break;

                code = code * 10 + ((int) c - '0');
                ++input;
            }

            ++input;
        }
        else
        {
            return "&";
        }

        // The parser writes whatever number it read as a character.
        if (code <= 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            throw Unsafe {};

        return "#";
    }

    void readQuotedString()
    {
        const auto quote = readNextChar();

        while (! outOfData)
        {
            const auto c = readNextChar();

            if (c == quote)
                return;

            --input;

            if (c == '&')
            {
                readEntity();
                continue;
            }

            for (;;)
            {
                const auto character = *input;

                if (character == quote)
                {
                    ++input;
                    return;
                }

                if (character == '&')
                    break;

                if (character == 0)
                {
                    outOfData = true;
                    break;
                }

                ++input;
            }
        }
    }

    /** Whether the parser makes an element here. */
    bool readNextElement (bool alsoParseSubElements)
    {
        skipNextWhiteSpace();

        if (outOfData || *input != '<')
            return false;

        ++input;
        auto endOfToken = findEndOfToken (input);

        if (endOfToken == input)
        {
            skipNextWhiteSpace();
            endOfToken = findEndOfToken (input);

            if (endOfToken == input)
                return false;
        }

        input = endOfToken;

        for (;;)
        {
            skipNextWhiteSpace();
            const auto c = *input;

            if (c == '/' && input[1] == '>')
            {
                input += 2;
                break;
            }

            if (c == '>')
            {
                ++input;

                if (alsoParseSubElements)
                    readChildElements();

                break;
            }

            if (! isIdentifierChar (c))
                break;

            input = findEndOfToken (input);
            skipNextWhiteSpace();

            if (readNextChar() != '=')
                break;

            skipNextWhiteSpace();

            if (*input != '"' && *input != '\'')
                break;

            readQuotedString();
        }

        return true;
    }

    void readChildElements()
    {
        if (++depth > maxDepth)
            throw Unsafe {};

        for (;;)
        {
            const auto preWhitespaceInput = input;
            skipNextWhiteSpace();

            if (outOfData)
                break;

            if (*input != '<')
            {
                input = preWhitespaceInput;

                if (! readCharacterBlock())
                    break;

                // Nothing read: the parser would come back here for ever.
                if (input == preWhitespaceInput)
                    throw Unsafe {};

                continue;
            }

            if (input[1] == '/')
            {
                const auto closeTag = input.indexOf ((juce::juce_wchar) '>');

                if (closeTag >= 0)
                    input += closeTag + 1;

                break;
            }

            if (input[1] == '!' && juce::CharacterFunctions::compareUpTo (input + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
            {
                input += 9;

                for (;; ++input)
                {
                    if (*input == 0)
                    {
                        outOfData = true;
                        break;
                    }

                    if (*input == ']' && input[1] == ']' && input[2] == '>')
                    {
                        input += 3;
                        break;
                    }
                }
            }
            else if (! readNextElement (true))
            {
                break;
            }
        }

        --depth;
    }

    /** Text up to the next markup; false where the parser leaves the element. */
    bool readCharacterBlock()
    {
        for (;;)
        {
            const auto c = *input;

            if (c == '<')
            {
                if (! (input[1] == '!' && input[2] == '-' && input[3] == '-'))
                    return true;

                input += 4;
                const auto closeComment = input.indexOf (juce::CharPointer_ASCII ("-->"));

                if (closeComment < 0)
                {
                    outOfData = true;
                    return false;
                }

                input += closeComment + 3;
            }
            else if (c == 0)
            {
                outOfData = true;
                return false;
            }
            else if (c == '&')
            {
                const auto entity = readEntity();

                // Markup as an entity's text is parsed as elements, from a text of its own.
                if (entity.startsWithChar ('<') && entity[1] != 0)
                {
                    JuceParserWalk inner (entity.getCharPointer(), depth);

                    while (inner.readNextElement (true))
                    {
                    }
                }
            }
            else
            {
                for (;; ++input)
                {
                    const auto next = *input;

                    if (next == '\r' && input[1] == '\n')
                        continue;

                    if (next == '<' || next == '&')
                        break;

                    if (next == 0)
                    {
                        outOfData = true;
                        return false;
                    }
                }
            }
        }
    }

    Ptr input;
    bool outOfData = false;
    int depth;
};
} // namespace

juce::Result parseXml (const juce::String& text, std::unique_ptr<juce::XmlElement>& result)
{
    result = nullptr;

    // A text made of unchecked bytes: JUCE's parser copies its pieces into
    // the document's texts as they are, and steps over a sequence cut at the end.
    const auto* raw = text.toRawUTF8();

    if (! isValid (raw, std::strlen (raw)))
        return juce::Result::fail ("The XML text is not valid UTF-8");

    if (! JuceParserWalk::isSafe (text))
        return juce::Result::fail ("The XML text holds what JUCE's parser cannot take (elements nested deeper than 1000, "
                                   "a document type, an instruction before text, a character reference cut or to no character)");

    auto xml = juce::parseXML (text);

    if (xml == nullptr)
        return juce::Result::fail ("The text is no XML document");

    // Attributes become the values of trees, which convert them to numbers freely.
    std::function<juce::String (const juce::XmlElement&)> unsafeAttribute = [&] (const juce::XmlElement& e) -> juce::String
    {
        for (int i = 0; i < e.getNumAttributes(); ++i)
            if (! numberText::juceReadsSafely (e.getAttributeValue (i)))
                return "The XML attribute " + e.getAttributeName (i) + " of " + e.getTagName().quoted() + " holds the text "
                       + e.getAttributeValue (i).substring (0, 40).quoted() + ", a number JUCE's readers fault on";

        for (auto* child : e.getChildIterator())
            if (const auto why = unsafeAttribute (*child); why.isNotEmpty())
                return why;

        return {};
    };

    if (const auto why = unsafeAttribute (*xml); why.isNotEmpty())
        return juce::Result::fail (why);

    result = std::move (xml);
    return juce::Result::ok();
}

std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text)
{
    std::unique_ptr<juce::XmlElement> xml;
    parseXml (text, xml);
    return xml;
}

juce::Result checkXmlReadsBack (const juce::String& text)
{
    std::unique_ptr<juce::XmlElement> xml;
    return parseXml (text, xml);
}

juce::Result checkXmlReadsBack (const juce::XmlElement& xml, const juce::XmlElement::TextFormat& format)
{
    return checkXmlReadsBack (xml.toString (format));
}

juce::Result parseJson (const juce::String& text, juce::var& result, int maxDepth)
{
    json::ParseOptions options;
    options.maxDepth = maxDepth;
    return json::parse (text, result, options);
}

juce::Result parseJsonOfFile (const juce::File& file, const juce::String& text, juce::var& result, int maxDepth)
{
    auto r = parseJson (text, result, maxDepth);

    if (r.failed())
    {
        r = juce::Result::fail (file.getFullPathName().quoted() + ": " + r.getErrorMessage());
        juce::Logger::writeToLog (r.getErrorMessage());
    }

    return r;
}

juce::Result writeJsonOfFile (const juce::File& file, const juce::var& value, juce::String& text, bool allOnOneLine,
                              int maximumDecimalPlaces, int maxDepth, juce::int64 maxBytes)
{
    json::ParseOptions options;
    options.maxDepth = maxDepth;
    auto r = json::write (value, text, allOnOneLine, maximumDecimalPlaces, options);

    if (r.wasOk())
    {
        // JUCE's line ends are its only "\r": a text's own is escaped.
        auto bytes = (juce::int64) text.getNumBytesAsUTF8();

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            bytes -= *p == '\r' ? 1 : 0;

        if (bytes > maxBytes)
        {
            text = {};
            r = juce::Result::fail ("The JSON text would take more than " + juce::String (maxBytes) + " bytes");
        }
    }

    if (r.failed())
        r = juce::Result::fail (file.getFullPathName().quoted() + ": " + r.getErrorMessage());

    return r;
}

juce::var parseJson (const juce::String& text)
{
    juce::var result;
    return parseJson (text, result).wasOk() ? result : juce::var();
}

} // namespace taiv::utf8
