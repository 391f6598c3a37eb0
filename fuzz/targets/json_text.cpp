// JSON texts from outside (presets' data, data files, tile layouts, sample
// map texts, server answers), read by the engine's JSON reader. Whatever it
// reads, JUCE's parser reads to the same value, and whatever it refuses as a
// syntax error JUCE refuses with the same message, at the same place; what
// it refuses for another reason is one of its own refusals, which JUCE
// cannot take without harm or without a work that grows with the square of
// the text. Whatever it reads, the engine's writer writes, and the text
// written reads back to the same value. JUCE's objects, built from a table of
// their names, are the objects built a name at a time by JUCE's own search
// of the names an object holds.
#include "fuzz/FuzzTarget.h"

#include "core/util/JsonParser.h"
#include "core/util/Utf8.h"

#include <cmath>
#include <cstdlib>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_json_text
{
/** JUCE's sum of int64's least number overflows: JUCE reads the text with
    the number above it in its place, and each value's text is compared so. */
juce::String withoutTheLeastInt64 (const juce::String& text)
{
    return text.replace ("9223372036854775808", "9223372036854775807");
}

/** Whether a value read back from its written text is the value written:
    the same in all but the last digits of a double, which JUCE's text of it
    may lose (it counts the zeros after a point as significant digits), and
    a double that is no finite number reads back as null, as JUCE writes it. */
bool readsBackAs (const juce::var& written, const juce::var& back)
{
    if (written.isDouble())
    {
        const auto a = (double) written;

        if (! std::isfinite (a))
            return back.isVoid();

        if (! back.isDouble())
            return false;

        const auto b = (double) back;
        return std::abs (a - b) <= 1.0e-9 * juce::jmax (1.0, std::abs (a));
    }

    if (auto* items = written.getArray())
    {
        auto* others = back.getArray();

        if (others == nullptr || others->size() != items->size())
            return false;

        for (int i = 0; i < items->size(); ++i)
            if (! readsBackAs (items->getReference (i), others->getReference (i)))
                return false;

        return true;
    }

    if (auto* object = written.getDynamicObject())
    {
        auto* other = back.getDynamicObject();

        if (other == nullptr || other->getProperties().size() != object->getProperties().size())
            return false;

        for (int i = 0; i < object->getProperties().size(); ++i)
            if (object->getProperties().getName (i) != other->getProperties().getName (i)
                || ! readsBackAs (*object->getProperties().getVarPointerAt (i), *other->getProperties().getVarPointerAt (i)))
                return false;

        return true;
    }

    return written.isVoid() ? back.isVoid() : written.equalsWithSameType (back);
}

/** The value of a JSON text JUCE has read, its objects built by a name at a
    time through DynamicObject::setProperty, which looks for each name among
    those its object holds (JUCE's reader finds them in a table), and each
    number, text and word as JUCE's reader reads it alone in an array. The
    text is one JUCE read without an error. */
class ObjectsBuiltOneNameAtATime
{
public:
    explicit ObjectsBuiltOneNameAtATime (const juce::String& t) : p (t.getCharPointer()) {}

    juce::var read()
    {
        skipWhitespace();
        return *p == 0 ? juce::var() : readValue();
    }

private:
    juce::var readValue()
    {
        skipWhitespace();
        const auto c = *p;

        if (c == '{')
        {
            ++p;
            juce::DynamicObject::Ptr object (new juce::DynamicObject());

            for (;;)
            {
                skipWhitespace();

                if (*p == 0)
                    break;

                if (*p == '}')
                {
                    ++p;
                    break;
                }

                const auto name = scalar (skipToken()).toString();
                skipWhitespace();
                ++p; // ':'
                auto value = readValue();
                object->setProperty (name, value);
                skipWhitespace();

                if (*p == ',')
                    ++p;
            }

            return juce::var (object.get());
        }

        if (c == '[')
        {
            ++p;
            juce::Array<juce::var> items;

            for (;;)
            {
                skipWhitespace();

                if (*p == 0)
                    break;

                if (*p == ']')
                {
                    ++p;
                    break;
                }

                items.add (readValue());
                skipWhitespace();

                if (*p == ',')
                    ++p;
            }

            return items;
        }

        return scalar (skipToken());
    }

    /** The text of one number, text or word, stepped over. */
    juce::String skipToken()
    {
        const auto start = p;

        if (*p == '"' || *p == '\'')
        {
            const auto quote = *p;

            for (++p; *p != quote && *p != 0; ++p)
                if (*p == '\\' && p[1] != 0)
                    ++p;

            ++p;
        }
        else
        {
            // A sign may stand apart from its digits.
            if (*p == '-')
            {
                ++p;
                skipWhitespace();
            }

            while (*p != 0 && *p != ',' && *p != ']' && *p != '}' && ! juce::CharacterFunctions::isWhitespace (*p))
                ++p;
        }

        return juce::String (start, p);
    }

    static juce::var scalar (const juce::String& token)
    {
        juce::var item;

        if (juce::JSON::parse ("[" + token + "]", item).failed() || item.size() != 1)
            std::abort();

        return item[0];
    }

    void skipWhitespace() { p = p.findEndOfWhitespace(); }

    juce::String::CharPointerType p;
};

int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();

    juce::String text;

    if (! taiv::utf8::toString (data, size, text))
        return 0;

    for (const bool anyValue : { false, true })
    {
        taiv::json::ParseOptions options;
        options.anyValue = anyValue;
        juce::var ours;
        const auto r = taiv::json::parse (text, ours, options);

        if (r.failed() && ! ours.isVoid())
            std::abort();

        const auto message = r.getErrorMessage();
        const auto isSyntaxError = message.contains (": error: ");

        if (r.failed() && ! isSyntaxError
            && ! message.startsWith ("The JSON text holds ") && ! message.startsWith ("The JSON text is ")
            && message != "The JSON text is no value")
            std::abort();

        // What is read is written, and read back to the same value.
        if (r.wasOk())
        {
            juce::String written;
            juce::var back;
            auto backOptions = options;
            backOptions.anyValue = true;

            if (taiv::json::write (ours, written, false, 15, options).failed()
                || taiv::json::parse (written, back, backOptions).failed() || ! readsBackAs (ours, back))
                std::abort();
        }

        if (anyValue)
            continue;

        if (r.wasOk() || isSyntaxError)
        {
            juce::var theirs;
            const auto juceResult = juce::JSON::parse (withoutTheLeastInt64 (text), theirs);

            if (juceResult.getErrorMessage() != r.getErrorMessage())
                std::abort();

            // JUCE's objects, whose names it finds in a table, are the ones
            // built a name at a time, each name given again in its first
            // place with its last value.
            if (juceResult.wasOk()
                && juce::JSON::toString (ObjectsBuiltOneNameAtATime (withoutTheLeastInt64 (text)).read(), true, 15)
                       != juce::JSON::toString (theirs, true, 15))
                std::abort();

            // Escaped surrogates read alike: a pair as its character, a
            // lone half as U+FFFD (JUCE's fixed copy).
            if (r.wasOk()
                && juce::JSON::toString (theirs, true, 15) != withoutTheLeastInt64 (juce::JSON::toString (ours, true, 15)))
                std::abort();
        }
    }

    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    auto seed = [&sink] (const char* name, const juce::String& text)
    {
        sink (name, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    };

    seed ("object", R"({"Type": "Note", "Content": [1, 2.5e3, -7, "text", true, null], "Data": {"a": {"b": []}}})");
    seed ("repeated_names", R"({"b": 1, "a": 2, "b": 3, "c": {"a": 1, "a": 2}})");
    seed ("escapes", R"(["\t\n\"\\\/\u00e9\ud83c\udfb5", 'single'])");
    seed ("errors", "[1, 2\n  x]");
    seed ("empty_name", R"({"a": {"" 1}})");

    juce::String many ("{");

    for (int i = 0; i < 40; ++i)
        many << (i > 0 ? ", " : "") << "\"name" << (i * 7) % 40 << "\": " << i;

    seed ("many_names", many + ", \"name3\": -1}");
    seed ("least_int64", "[-9223372036854775808, {\"a\": - 9223372036854775808}, 1234567890123456789.0e-2147483647]");
    seed ("names_given_again", R"({"a": {"x": 1, "x": [2]}, "b": 'q', "a": {"y": {"y": 1, "y": {}}}, "b": "q", "c": [{"d": 1, "d": 1.5e3}]})");
    seed ("words_and_signs", R"([true, false, null, - 12, -0.5e-3, {"t": true, "t": false, "n": null}, "\"]\\", 'x"}'])");

    juce::String table ("[");

    for (int r = 0; r < 30; ++r)
    {
        table << (r > 0 ? ", " : "") << "{";

        for (int f = 0; f < 12; ++f)
            table << (f > 0 ? ", " : "") << "\"f" << (f * 5) % 12 << "\": " << r * f;

        table << "}";
    }

    seed ("table", table + "]");
    seed ("surrogate_error", "{\"\\ud83d\\ude00\\ud800\": 1,\n \"\\udc00\" 2}");
}

TAIV_FUZZ_TARGET ("json_text", run, writeSeeds)
} // namespace fuzz_json_text
