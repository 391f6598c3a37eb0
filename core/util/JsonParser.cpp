#include "core/util/JsonParser.h"

#include "core/util/Utf8.h"

#include <climits>
#include <cstring>
#include <functional>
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

    /** The text JUCE should read: the text itself unless something was written out. */
    juce::String textToRead()
    {
        if (rewritten == nullptr)
            return text;

        rewritten->write (copiedUpTo.getAddress(), std::strlen (copiedUpTo.getAddress()));
        return rewritten->toUTF8();
    }

    /** Different names the text holds. */
    size_t getNumDifferentNames() const noexcept { return names.size(); }

    /** JUCE's syntax error in the text it read ("3:7: error: ...") placed
        where JUCE places it in the text as given: on the error's line, every
        piece written out before it held more characters there. */
    juce::String placeInGivenText (const juce::String& message) const
    {
        const auto firstColon = message.indexOfChar (':');
        const auto secondColon = message.indexOfChar (firstColon + 1, ':');

        if (rewrites.empty() || firstColon <= 0 || secondColon <= firstColon)
            return message;

        const auto line = message.substring (0, firstColon).getIntValue();
        const auto column = message.substring (firstColon + 1, secondColon).getIntValue();
        int givenLine = 1, givenColumn = 1, removedOnLine = 0, added = 0;
        auto at = text.getCharPointer();

        for (const auto& r : rewrites)
        {
            for (; at.getAddress() < r.start && ! at.isEmpty(); ++at)
            {
                ++givenColumn;

                if (*at == '\n')
                {
                    givenColumn = 1;
                    ++givenLine;
                    removedOnLine = 0;
                }
            }

            if (givenLine > line)
                break;

            if (givenLine == line && givenColumn - removedOnLine < column)
                added += r.removed;

            removedOnLine += r.removed;
        }

        return juce::String (line) + ":" + juce::String (column + added) + message.substring (secondColon);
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

                if (const auto refusal = checkNumber (c == '-'))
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
    Refusal checkNumber (bool negative)
    {
        const juce::String tooLarge ("The JSON text holds a number too large to read");
        constexpr auto largest = (juce::uint64) std::numeric_limits<juce::int64>::max();
        const auto start = p;
        juce::uint64 integer = 0;

        for (; isDigit (*p); ++p)
        {
            const auto digit = (juce::uint64) (*p - '0');

            if (integer > (largest + 1 - digit) / 10)
                return tooLarge;

            integer = integer * 10 + digit;
        }

        const auto leastInt64 = integer == largest + 1;

        if (leastInt64 && ! negative)
            return tooLarge;

        if (*p != '.' && *p != 'e' && *p != 'E')
            return {};

        if (leastInt64)
            return tooLarge;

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

        const auto negativeExponent = *p == '-';

        if (*p == '-' || *p == '+')
            ++p;

        juce::int64 exponent = 0;

        for (; isDigit (*p); ++p)
        {
            exponent = exponent * 10 + (int) (*p - '0');

            if (exponent > INT_MAX)
                return tooLarge;
        }

        // The integer digits beyond 18 pull a negative exponent towards 0.
        if (extraExponent > INT_MAX || (! negativeExponent && exponent + extraExponent > INT_MAX))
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

        juce::MemoryOutputStream out;
        out.appendUTF8Char (character);
        out.writeByte (0);
        writeOut (escape, static_cast<const char*> (out.getData()), 1);
    }

    void skipWhitespace() noexcept { p = p.findEndOfWhitespace(); }

    /** Writes `replacement` for the given text from `start` to where the check stands. */
    void writeOut (Ptr start, const char* replacement, int replacementChars)
    {
        if (rewritten == nullptr)
            rewritten = std::make_unique<juce::MemoryOutputStream>();

        rewritten->write (copiedUpTo.getAddress(), (size_t) (start.getAddress() - copiedUpTo.getAddress()));
        *rewritten << replacement;
        rewrites.push_back ({ start.getAddress(), (int) start.lengthUpTo (p) - replacementChars });
        copiedUpTo = p;
    }

    struct Rewrite
    {
        const char* start;
        int removed; ///< characters of the given text beyond those written in their place
    };

    const juce::String& text;
    Ptr p, copiedUpTo;
    const ParseOptions& options;
    std::unordered_set<std::string_view> names;
    std::unique_ptr<juce::MemoryOutputStream> rewritten;
    std::vector<Rewrite> rewrites;
};

bool isOnlyWhitespace (const juce::String& text)
{
    return text.getCharPointer().findEndOfWhitespace().isEmpty();
}

/** A text this many new names long costs more in the identifier pool than one
    walk over it. */
constexpr size_t namesWorthACollection = 1000;

/** Whether JUCE's writer gives JSON for the value: it writes undefined as
    "undefined", a function or a binary block as its description, and an
    object other than a DynamicObject as nothing. Nesting beyond the levels
    given is left to the reader, which refuses it. */
bool hasJsonText (const juce::var& v, int levelsLeft)
{
    if (levelsLeft <= 0)
        return true;

    if (v.isUndefined() || v.isMethod() || v.isBinaryData())
        return false;

    if (auto* items = v.getArray())
    {
        for (const auto& item : *items)
            if (! hasJsonText (item, levelsLeft - 1))
                return false;

        return true;
    }

    if (v.isObject())
    {
        auto* object = v.getDynamicObject();

        if (object == nullptr || dynamic_cast<const HasNoJsonText*> (object) != nullptr)
            return false;

        for (const auto& property : object->getProperties())
            if (! hasJsonText (property.value, levelsLeft - 1))
                return false;
    }

    return true;
}

/** Whether JUCE may read the text: well-formed UTF-8 within the check's bounds. */
juce::Result checkText (const juce::String& text, TextCheck& check)
{
    // A text made from unchecked bytes (a download, a file) may end inside a
    // sequence: stepping over it would read past the terminator.
    const auto* raw = text.toRawUTF8();

    if (! utf8::isValid (raw, std::strlen (raw)))
        return juce::Result::fail ("The JSON text is not valid UTF-8");

    if (const auto refusal = check.run(); refusal.isNotEmpty())
        return juce::Result::fail (refusal);

    return juce::Result::ok();
}

} // namespace

juce::Result checkBeforeWriting (const juce::var& value, int maxDepth)
{
    // The containers from the value down to the one looked at, each with the
    // index of its next item: a walk of its own, as deep as the value is.
    struct Level
    {
        const juce::var* value;
        const void* container;
        int next;
    };

    std::vector<Level> path;
    std::unordered_set<const void*> onPath;

    const auto containerOf = [] (const juce::var& v) -> const void*
    {
        if (auto* items = v.getArray())
            return items;

        return v.getDynamicObject();
    };

    const auto itemOf = [] (const Level& level, int index) -> const juce::var*
    {
        if (auto* items = level.value->getArray())
            return index < items->size() ? &items->getReference (index) : nullptr;

        const auto& properties = level.value->getDynamicObject()->getProperties();
        return properties.getVarPointerAt (index);
    };

    const auto enter = [&] (const juce::var& v)
    {
        const auto* container = containerOf (v);

        if (container == nullptr)
            return juce::Result::ok();

        if (onPath.count (container) != 0)
            return juce::Result::fail ("The JSON text of a value that holds itself has no end");

        if ((int) path.size() >= maxDepth)
            return juce::Result::fail ("The JSON text is nested deeper than " + juce::String (maxDepth) + " levels");

        onPath.insert (container);
        path.push_back ({ &v, container, 0 });
        return juce::Result::ok();
    };

    if (const auto r = enter (value); r.failed())
        return r;

    while (! path.empty())
    {
        const auto level = path.back();
        const auto* item = itemOf (level, level.next);

        if (item == nullptr)
        {
            onPath.erase (level.container);
            path.pop_back();
            continue;
        }

        ++path.back().next;

        if (const auto r = enter (*item); r.failed())
            return r;
    }

    return juce::Result::ok();
}

juce::Result parse (const juce::String& text, juce::var& result, const ParseOptions& options)
{
    result = juce::var();

    TextCheck check (text, options);

    if (const auto r = checkText (text, check); r.failed())
        return r;

    // Each new name moves every pooled one aside: those no value holds any
    // more (JUCE drops them only every 30 seconds) go first.
    if (check.getNumDifferentNames() >= namesWorthACollection)
        juce::StringPool::getGlobalPool().garbageCollect();

    const auto toRead = check.textToRead();
    const auto first = *toRead.getCharPointer().findEndOfWhitespace();

    if (! options.anyValue || first == '{' || first == '[')
    {
        juce::var parsed;
        const auto r = juce::JSON::parse (toRead, parsed);

        if (r.failed())
            return juce::Result::fail (check.placeInGivenText (r.getErrorMessage()));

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

juce::Result write (const juce::var& value, juce::String& text, bool allOnOneLine, int maximumDecimalPlaces,
                    const ParseOptions& options)
{
    text = {};

    if (const auto r = checkBeforeWriting (value, options.maxDepth); r.failed())
        return r;

    const auto noText = juce::Result::fail ("The value holds what JSON has no text for (undefined, a function or an object of the engine)");

    // JUCE asserts on some of what it has no text for; a script's function
    // writes its source.
    if (! hasJsonText (value, options.maxDepth + 1))
        return noText;

    auto written = juce::JSON::toString (value, allOnOneLine, maximumDecimalPlaces);
    auto readOptions = options;
    readOptions.anyValue = true;

    // JUCE writes what has JSON text in its own syntax: the check alone tells
    // whether parse() takes it back, in one pass over the text.
    TextCheck check (written, readOptions);

    if (const auto r = checkText (written, check); r.failed())
        return r;

    text = std::move (written);
    return juce::Result::ok();
}

} // namespace taiv::json
