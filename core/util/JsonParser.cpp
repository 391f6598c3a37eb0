#include "core/util/JsonParser.h"

#include "core/util/Utf8.h"

#include <climits>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace taiv::json
{

namespace
{
/** One pass over a text, token by token as JUCE's parser reads it, up to the
    end of its first value. It refuses what JUCE would take with harm, and
    leaves every syntax error to JUCE: where the text stops being one JUCE
    reads, JUCE stops too, at or before that place. Escaped surrogates are
    written out as the characters they stand for. */
class TextCheck
{
public:
    using Ptr = juce::String::CharPointerType;

    TextCheck (const juce::String& t, const ParseOptions& o) : text (t), p (t.getCharPointer()), copiedUpTo (p), options (o) {}

    /** Empty when JUCE may read the text; else why not. */
    juce::String run()
    {
        skipWhitespace();

        if (! options.anyValue && *p != '{' && *p != '[')
            return {};

        if (const auto refusal = checkValue())
            return *refusal;

        return {};
    }

    /** The text JUCE should read: the text itself unless a surrogate was written out. */
    juce::String textToRead()
    {
        if (rewritten == nullptr)
            return text;

        rewritten->write (copiedUpTo.getAddress(), std::strlen (copiedUpTo.getAddress()));
        return rewritten->toUTF8();
    }

private:
    struct Container
    {
        bool isObject;
        bool expectingName;
        int names;
    };

    using Refusal = std::optional<juce::String>;

    /** Why JUCE cannot take the text, or nothing (it may, or it fails first). */
    Refusal checkValue()
    {
        std::vector<Container> open;

        for (;;)
        {
            skipWhitespace();
            const auto c = *p;

            if (c == 0)
                return {};

            auto* top = open.empty() ? nullptr : &open.back();

            if (top != nullptr && top->expectingName && c != '}')
            {
                // Anything but a quoted name is JUCE's syntax error.
                if (c != '"')
                    return {};

                ++p;
                const auto* start = p.getAddress();

                if (! skipString ('"'))
                    return {};

                const std::string_view name (start, (size_t) (p.getAddress() - 1 - start));

                if (name.empty())
                    return juce::String ("The JSON text holds a property without a name");

                top->expectingName = false;

                if (++top->names > options.maxNamesInAnObject)
                    return "The JSON text holds more than " + juce::String (options.maxNamesInAnObject) + " names in one object";

                if (names.insert (name).second && (int) names.size() > options.maxDifferentNames)
                    return "The JSON text holds more than " + juce::String (options.maxDifferentNames) + " different names";

                continue;
            }

            ++p;

            if (c == '{' || c == '[')
            {
                if ((int) open.size() >= options.maxDepth)
                    return "The JSON text is nested deeper than " + juce::String (options.maxDepth) + " levels";

                open.push_back ({ c == '{', c == '{', 0 });
                continue;
            }

            if (c == '}' || c == ']')
            {
                if (open.empty())
                    return {};

                open.pop_back();

                if (open.empty())
                    return {};

                continue;
            }

            if (c == ',')
            {
                if (top != nullptr && top->isObject)
                    top->expectingName = true;

                continue;
            }

            if (c == '"' || c == '\'')
            {
                if (! skipString (c))
                    return {};
            }
            else if (c == '-' || (c >= '0' && c <= '9'))
            {
                if (c == '-')
                {
                    // JUCE takes whatever follows the sign as its first digit
                    // ('[' counts 43), and the end of the text too, stepping over it.
                    skipWhitespace();

                    if (! (*p >= '0' && *p <= '9'))
                        return juce::String ("The JSON text holds a sign without a number");
                }
                else
                {
                    --p;
                }

                if (const auto refusal = checkNumber())
                    return refusal;
            }

            // A value at the top ends the text JUCE reads.
            if (open.empty())
                return {};
        }
    }

    /** Steps over a number from its first digit, as JUCE sums it: its digits
        in a 64-bit integer, and once a point or an exponent follows, its
        exponent in a 32-bit one (leading zeros skipped), to which the
        integer digits beyond 18 are added. */
    Refusal checkNumber()
    {
        const juce::String tooLarge ("The JSON text holds a number too large to read");
        const auto start = p;
        juce::int64 integer = 0;

        for (; isDigit (*p); ++p)
        {
            const auto digit = (int) (*p - '0');

            if (integer > (std::numeric_limits<juce::int64>::max() - digit) / 10)
                return tooLarge;

            integer = integer * 10 + digit;
        }

        if (*p != '.' && *p != 'e' && *p != 'E')
            return {};

        p = start;
        constexpr int maxSignificantDigits = 18;
        int significant = 0;
        juce::int64 extraExponent = 0;
        bool point = false;

        for (;; ++p)
        {
            if (isDigit (*p))
            {
                if (significant >= maxSignificantDigits)
                    extraExponent += point ? 0 : 1;
                else if (point || significant > 0 || *p != '0')
                    ++significant;
            }
            else if (! point && *p == '.')
            {
                point = true;
            }
            else
            {
                break;
            }
        }

        if (*p != 'e' && *p != 'E')
            return {};

        ++p;

        if (*p == '-' || *p == '+')
            ++p;

        juce::int64 exponent = 0;

        for (; isDigit (*p); ++p)
        {
            exponent = exponent * 10 + (int) (*p - '0');

            if (exponent > INT_MAX)
                return tooLarge;
        }

        if (exponent + extraExponent > INT_MAX)
            return tooLarge;

        return {};
    }

    static bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

    /** Steps over a text after its opening quote; false where JUCE fails in it. */
    bool skipString (juce::juce_wchar quote)
    {
        for (;;)
        {
            const auto c = *p;

            if (c == 0)
                return false;

            if (c == quote)
            {
                ++p;
                return true;
            }

            if (c != '\\')
            {
                ++p;
                continue;
            }

            const auto escape = p;
            ++p;

            if (*p == 0)
                return false;

            if (*p != 'u')
            {
                ++p;
                continue;
            }

            ++p;
            const auto code = readHex4();

            if (! code.has_value() || *code == 0)
                return false;

            if (*code >= 0xd800 && *code <= 0xdfff)
                writeOutSurrogate (escape, *code);
        }
    }

    /** Four hex digits after "\u"; nothing where one is not (JUCE fails there). */
    std::optional<juce::juce_wchar> readHex4()
    {
        juce::juce_wchar code = 0;

        for (int i = 0; i < 4; ++i, ++p)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue (*p);

            if (digit < 0)
                return std::nullopt;

            code = (code << 4) + (juce::juce_wchar) digit;
        }

        return code;
    }

    /** After "\uXXXX" holding a surrogate: a high half with an escaped low
        half after it is the character they make, any other half U+FFFD. */
    void writeOutSurrogate (Ptr escape, juce::juce_wchar code)
    {
        auto character = (juce::juce_wchar) 0xfffd;

        if (code <= 0xdbff && p[0] == '\\' && p[1] == 'u')
        {
            const auto afterHigh = p;
            p += 2;
            const auto low = readHex4();

            if (low.has_value() && *low >= 0xdc00 && *low <= 0xdfff)
                character = 0x10000 + ((code - 0xd800) << 10) + (*low - 0xdc00);
            else
                p = afterHigh;
        }

        if (rewritten == nullptr)
            rewritten = std::make_unique<juce::MemoryOutputStream>();

        rewritten->write (copiedUpTo.getAddress(), (size_t) (escape.getAddress() - copiedUpTo.getAddress()));
        rewritten->appendUTF8Char (character);
        copiedUpTo = p;
    }

    void skipWhitespace() noexcept { p = p.findEndOfWhitespace(); }

    const juce::String& text;
    Ptr p, copiedUpTo;
    const ParseOptions& options;
    std::unordered_set<std::string_view> names;
    std::unique_ptr<juce::MemoryOutputStream> rewritten;
};

bool isOnlyWhitespace (const juce::String& text)
{
    return text.getCharPointer().findEndOfWhitespace().isEmpty();
}
} // namespace

juce::Result parse (const juce::String& text, juce::var& result, const ParseOptions& options)
{
    result = juce::var();

    // A text made from unchecked bytes (a download, a file) may end inside a
    // sequence: stepping over it would read past the terminator.
    const auto* raw = text.toRawUTF8();

    if (! utf8::isValid (raw, std::strlen (raw)))
        return juce::Result::fail ("The JSON text is not valid UTF-8");

    TextCheck check (text, options);

    if (const auto refusal = check.run(); refusal.isNotEmpty())
        return juce::Result::fail (refusal);

    const auto toRead = check.textToRead();
    const auto first = *toRead.getCharPointer().findEndOfWhitespace();

    if (! options.anyValue || first == '{' || first == '[')
    {
        juce::var parsed;
        const auto r = juce::JSON::parse (toRead, parsed);

        if (r.wasOk())
            result = parsed;

        return r;
    }

    if (isOnlyWhitespace (toRead))
        return juce::Result::ok();

    // JUCE's reader of one value gives void for an error and for null alike.
    result = juce::JSON::fromString (toRead);

    if (result.isVoid() && ! toRead.trimStart().startsWith ("null"))
        return juce::Result::fail ("The JSON text is no value");

    return juce::Result::ok();
}

} // namespace taiv::json
