#include "core/util/JsonParser.h"

#include "core/util/Utf8.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace taiv::json
{

namespace
{
using NamedValue = juce::NamedValueSet::NamedValue;

// JUCE's set takes a property only through set(), which compares its name
// with every name before it. The set is its one array of name-value pairs
// (held to that here), which an object is filled into in one pass.
static_assert (std::is_standard_layout_v<juce::NamedValueSet>
                   && sizeof (juce::NamedValueSet) == sizeof (juce::Array<NamedValue>),
               "juce::NamedValueSet is no longer one array of its pairs");

juce::Array<NamedValue>& pairsOf (juce::NamedValueSet& set) noexcept
{
    // A standard-layout object and its first member share their address.
    return *reinterpret_cast<juce::Array<NamedValue>*> (&set);
}

/** Objects with fewer properties find a name's place by comparing it with
    each name before it; larger ones through a table of their names. */
constexpr size_t maxScannedProperties = 16;

// JUCE's parser adds up a number's digits in a 64-bit integer and an
// exponent's in a 32-bit one without a check.
constexpr int maxDigitRun = 18;
constexpr int maxExponentDigits = 9;

/** Reads one text as JUCE's JSON parser reads it, step by step, with objects
    whose properties wait, as indices of their names, until the whole text is
    read and every name has been made an identifier. */
class JsonTextReader
{
public:
    using Ptr = juce::String::CharPointerType;

    JsonTextReader (Ptr text, const ParseOptions& o) : start (text), current (text), options (o) {}

    juce::var readDocument()
    {
        skipWhitespace();
        juce::var result;

        if (options.anyValue)
        {
            if (! isEOF())
                result = readAny();
        }
        else if (matchIf ('{'))
        {
            result = readObject();
        }
        else if (matchIf ('['))
        {
            result = readArray();
        }
        else if (! isEOF())
        {
            throwAt ("Expected '{' or '['", current);
        }

        fillObjects();
        return result;
    }

    struct Failure
    {
        juce::String message;
    };

private:
    struct PendingObject
    {
        juce::DynamicObject* object;
        std::vector<std::pair<int, juce::var>> properties;
    };

    [[noreturn]] void throwAt (const juce::String& message, Ptr location)
    {
        int line = 1, column = 1;

        for (auto i = start; i < location && ! i.isEmpty(); ++i)
        {
            ++column;

            if (*i == '\n')
            {
                column = 1;
                ++line;
            }
        }

        throw Failure { juce::String (line) + ":" + juce::String (column) + ": error: " + message };
    }

    [[noreturn]] static void refuse (const juce::String& message) { throw Failure { message }; }

    void skipWhitespace() noexcept { current = current.findEndOfWhitespace(); }
    juce::juce_wchar peekChar() const noexcept { return *current; }
    bool isEOF() const noexcept { return peekChar() == 0; }

    /** The next character; the end is never stepped over. */
    juce::juce_wchar readChar() noexcept
    {
        const auto c = *current;

        if (c != 0)
            ++current;

        return c;
    }

    bool matchIf (char c) noexcept
    {
        if (peekChar() != (juce::juce_wchar) c)
            return false;

        ++current;
        return true;
    }

    bool matchString (const char* t) noexcept
    {
        while (*t != 0)
            if (! matchIf (*t++))
                return false;

        return true;
    }

    void enter()
    {
        if (++depth > options.maxDepth)
            refuse ("The JSON text is nested deeper than " + juce::String (options.maxDepth) + " levels");
    }

    static void appendUtf8 (std::string& s, juce::juce_wchar c)
    {
        char bytes[4];
        const auto n = juce::CharPointer_UTF8::getBytesRequiredFor (c);
        juce::CharPointer_UTF8 p (bytes);
        p.write (c);
        s.append (bytes, n);
    }

    int readHexDigits (Ptr errorLocation)
    {
        int value = 0;

        for (int i = 0; i < 4; ++i)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue (readChar());

            if (digit < 0)
                throwAt ("Syntax error in unicode escape sequence", errorLocation);

            value = (value << 4) + digit;
        }

        return value;
    }

    /** The text up to the closing quote, as UTF-8. JUCE writes each half of
        an escaped surrogate pair as a character of its own, which is no
        UTF-8; here a pair is the one character it stands for and a lone half
        the replacement character. */
    std::string readString (juce::juce_wchar quote)
    {
        std::string text;

        for (;;)
        {
            auto c = readChar();

            if (c == quote)
                break;

            if (c == '\\')
            {
                const auto errorLocation = current;
                c = readChar();

                switch (c)
                {
                    case 'a': c = '\a'; break;
                    case 'b': c = '\b'; break;
                    case 'f': c = '\f'; break;
                    case 'n': c = '\n'; break;
                    case 'r': c = '\r'; break;
                    case 't': c = '\t'; break;

                    case 'u':
                    {
                        c = (juce::juce_wchar) readHexDigits (errorLocation);

                        if (c >= 0xd800 && c <= 0xdbff && current[0] == '\\' && current[1] == 'u')
                        {
                            const auto afterFirst = current;
                            current += 2;
                            const auto low = (juce::juce_wchar) readHexDigits (afterFirst + 1);

                            if (low >= 0xdc00 && low <= 0xdfff)
                                c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                            else
                                current = afterFirst;
                        }

                        if (c >= 0xd800 && c <= 0xdfff)
                            c = 0xfffd;

                        break;
                    }

                    default: break; // the character itself, as a quote, a slash or a backslash
                }
            }

            if (c == 0)
                throwAt ("Unexpected EOF in string constant", current);

            if (c < 0x80)
                text += (char) c;
            else
                appendUtf8 (text, c);
        }

        return text;
    }

    juce::var readAny()
    {
        skipWhitespace();
        const auto originalLocation = current;

        switch (readChar())
        {
            case '{': return readObject();
            case '[': return readArray();
            case '"': return stringOf (readString ('"'));
            case '\'': return stringOf (readString ('\''));

            case '-':
                skipWhitespace();

                // JUCE takes whatever follows a sign for a digit.
                if (! (*current >= '0' && *current <= '9'))
                    refuse ("The JSON text holds a sign without a number");

                return readNumber (true);

            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9':
                current = originalLocation;
                return readNumber (false);

            case 't':
                if (matchString ("rue"))
                    return true;

                break;

            case 'f':
                if (matchString ("alse"))
                    return false;

                break;

            case 'n':
                if (matchString ("ull"))
                    return {};

                break;

            default:
                break;
        }

        throwAt ("Syntax error", originalLocation);
    }

    static juce::var stringOf (const std::string& text)
    {
        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }

    static void checkDigitRun (Ptr& p, int maxRun)
    {
        for (int run = 0; p.isDigit(); ++p)
            if (++run > maxRun)
                refuse ("The JSON text holds a number with too many digits");
    }

    /** JUCE reads a number with a point or an exponent again from its start,
        with its double reader: the runs of digits that reader adds up are
        checked first. */
    static void checkDecimalNumber (Ptr p)
    {
        checkDigitRun (p, maxDigitRun);

        if (*p == '.')
            checkDigitRun (++p, maxDigitRun);

        if (*p == 'e' || *p == 'E')
        {
            ++p;

            if (*p == '+' || *p == '-')
                ++p;

            checkDigitRun (p, maxExponentDigits);
        }
    }

    juce::var readNumber (bool isNegative)
    {
        const auto originalPos = current;
        auto intValue = (juce::int64) (readChar() - '0');
        int digits = 1;

        for (;;)
        {
            const auto lastPos = current;
            const auto c = readChar();
            const auto digit = (int) c - '0';

            if (juce::isPositiveAndBelow (digit, 10))
            {
                if (++digits > maxDigitRun)
                    refuse ("The JSON text holds a number with too many digits");

                intValue = intValue * 10 + digit;
                continue;
            }

            if (c == 'e' || c == 'E' || c == '.')
            {
                current = originalPos;
                checkDecimalNumber (current);
                const auto asDouble = juce::CharacterFunctions::readDoubleValue (current);
                return isNegative ? -asDouble : asDouble;
            }

            if (juce::CharacterFunctions::isWhitespace (c) || c == ',' || c == '}' || c == ']' || c == 0)
            {
                current = lastPos;
                break;
            }

            throwAt ("Syntax error in number", lastPos);
        }

        const auto correctedValue = isNegative ? -intValue : intValue;
        return (intValue >> 31) != 0 ? juce::var (correctedValue) : juce::var ((int) correctedValue);
    }

    /** The index of a name in the table of names, added when it is new. */
    int indexOfName (std::string&& name)
    {
        const auto [it, isNew] = nameIndices.emplace (std::move (name), (int) names.size());

        if (isNew)
            names.push_back (&it->first);

        return it->second;
    }

    /** A name given again keeps its first place and takes the new value, as
        JUCE's set does. */
    void place (std::vector<std::pair<int, juce::var>>& properties, std::unordered_map<int, size_t>& places,
                int name, juce::var&& value)
    {
        auto& work = *workCount;

        if (places.empty())
        {
            for (auto& p : properties)
            {
                ++work.nameComparisons;

                if (p.first == name)
                {
                    p.second = std::move (value);
                    return;
                }
            }

            properties.emplace_back (name, std::move (value));

            if (properties.size() == maxScannedProperties)
                for (size_t i = 0; i < properties.size(); ++i)
                    places.emplace (properties[i].first, i);

            return;
        }

        ++work.nameComparisons;
        const auto [it, isNew] = places.emplace (name, properties.size());

        if (isNew)
            properties.emplace_back (name, std::move (value));
        else
            properties[it->second].second = std::move (value);
    }

    juce::var readObject()
    {
        enter();
        auto* object = new juce::DynamicObject();
        juce::var result (object);
        std::vector<std::pair<int, juce::var>> properties;
        std::unordered_map<int, size_t> places;
        const auto startOfObjectDecl = current;

        for (;;)
        {
            skipWhitespace();
            auto errorLocation = current;
            const auto c = readChar();

            if (c == '}')
                break;

            if (c == 0)
                throwAt ("Unexpected EOF in object declaration", startOfObjectDecl);

            if (c != '"')
                throwAt ("Expected a property name in double-quotes", errorLocation);

            auto name = readString ('"');

            // JUCE asserts on an identifier of an empty text before it looks further.
            if (name.empty())
                refuse ("The JSON text holds a property without a name");

            const auto nameIndex = indexOfName (std::move (name));
            skipWhitespace();
            errorLocation = current;

            if (readChar() != ':')
                throwAt ("Expected ':'", errorLocation);

            place (properties, places, nameIndex, readAny());
            skipWhitespace();

            if (matchIf (','))
                continue;

            if (matchIf ('}'))
                break;

            throwAt ("Expected ',' or '}'", current);
        }

        pending.push_back ({ object, std::move (properties) });
        --depth;
        return result;
    }

    juce::var readArray()
    {
        enter();
        juce::var result (juce::Array<juce::var>{});
        auto* elements = result.getArray();
        const auto startOfArrayDecl = current;

        for (;;)
        {
            skipWhitespace();

            if (matchIf (']'))
                break;

            if (isEOF())
                throwAt ("Unexpected EOF in array declaration", startOfArrayDecl);

            elements->add (readAny());
            skipWhitespace();

            if (matchIf (','))
                continue;

            if (matchIf (']'))
                break;

            throwAt ("Expected ',' or ']'", current);
        }

        --depth;
        return result;
    }

    /** Makes every name an identifier, in sorted order, so that each lands
        at the end of the pool's run of names beside it and moves none of the
        names this text brought before it; then gives every object its
        properties. UTF-8 byte order is the order of code points, the pool's. */
    void fillObjects()
    {
        std::vector<int> order (names.size());
        std::iota (order.begin(), order.end(), 0);
        std::sort (order.begin(), order.end(), [this] (int a, int b) { return *names[(size_t) a] < *names[(size_t) b]; });

        std::vector<juce::Identifier> identifiers (names.size());

        for (const auto i : order)
        {
            const auto& name = *names[(size_t) i];
            identifiers[(size_t) i] = juce::Identifier (juce::String::fromUTF8 (name.data(), (int) name.size()));
        }

        workCount->namesMade += (juce::int64) names.size();

        for (auto& p : pending)
        {
            auto& pairs = pairsOf (p.object->getProperties());
            pairs.ensureStorageAllocated ((int) p.properties.size());

            for (auto& [name, value] : p.properties)
                pairs.add (NamedValue (identifiers[(size_t) name], std::move (value)));
        }
    }

    const Ptr start;
    Ptr current;
    const ParseOptions& options;
    ParseWork ownWork;
    ParseWork* const workCount = options.work != nullptr ? options.work : &ownWork;
    int depth = 0;

    std::unordered_map<std::string, int> nameIndices;
    std::vector<const std::string*> names;
    std::vector<PendingObject> pending;
};
} // namespace

juce::Result parse (const juce::String& text, juce::var& result, const ParseOptions& options)
{
    // A text made from unchecked bytes (a download, a file) may end inside a
    // sequence: stepping over it would read past the terminator.
    const auto* raw = text.toRawUTF8();

    if (! utf8::isValid (raw, std::strlen (raw)))
    {
        result = juce::var();
        return juce::Result::fail ("The JSON text is not valid UTF-8");
    }

    try
    {
        result = JsonTextReader (text.getCharPointer(), options).readDocument();
    }
    catch (const JsonTextReader::Failure& f)
    {
        result = juce::var();
        return juce::Result::fail (f.message);
    }

    return juce::Result::ok();
}

} // namespace taiv::json
