#include "core/util/JsonParser.h"
#include "core/util/Utf8.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/LinearWork.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>
#include <functional>

namespace json = taiv::json;

namespace
{
juce::var parsed (const juce::String& text, const json::ParseOptions& options = {})
{
    juce::var result;
    const auto r = json::parse (text, result, options);
    EXPECT_TRUE (r.wasOk()) << text.substring (0, 80) << ": " << r.getErrorMessage();
    return result;
}

juce::String namesOf (const juce::var& object)
{
    juce::StringArray names;

    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            names.add (p.name.toString());

    return names.joinIntoString (" ");
}

/** An object of numNames properties named prefix0, prefix1 ..., the last
    `repeats` of them given again at the end with the value -1. */
juce::String objectText (int numNames, const juce::String& prefix, int repeats = 0)
{
    juce::MemoryOutputStream out;
    out << "{";

    for (int i = 0; i < numNames; ++i)
        out << (i > 0 ? ", " : "") << "\"" << prefix << i << "\": " << i;

    for (int i = numNames - repeats; i < numNames; ++i)
        out << ", \"" << prefix << i << "\": -1";

    out << "}";
    return out.toString();
}

/** Whether JUCE's pool of identifiers holds the name: the pool hands back
    the very text it is given only where it had none of that name. */
bool isPooled (const juce::String& name)
{
    const juce::String ownText (name.toRawUTF8());
    return juce::StringPool::getGlobalPool().getPooledString (ownText).getCharPointer() != ownText.getCharPointer();
}
} // namespace

// Every text JUCE's parser takes without harm is read to the same value, or
// fails with the same message.
TEST (JsonParser, ReadsWhatJuceReadsAsJuceReadsIt)
{
    const char* texts[] = {
        "", "   ", "{}", "[]", "[ 1234 ]", "[ 12345678901234 ]", "[ 1.123e3 ]", "[-1234]", "[-12345678901234]",
        "[-1.123e3]", "[2147483647, 2147483648, -2147483648, -2147483649]", "[0.5, .5e1]",
        R"({"a": 1, "b": [true, false, null], "c": {"d": "e"}})",
        R"({"b": 1, "a": 2, "b": 3})",
        R"(["x\ty\n\"q\" \\ \/ \u0041\u00e9\u20ac", 'single "quoted"', "\q"])",
        "[1,]", R"({"a": 1,})", "{} trailing text", "[1] 2",
        "[1 2]", "[,]", R"({"a" 1})", R"({a: 1})", R"({"a": 1 "b": 2})", "[1.5x]", "[1x]", "[tru]", "[nul]",
        "{", "[", R"({"a": )", R"(["abc)", R"(["\u12g4"])", "5", "\"text\"", "x",
        "[\n  1,\n  oops\n]", "[1e5, 1E-5, 1.5e+3, 12e0]",
    };

    for (const auto* text : texts)
    {
        juce::var expected, actual;
        const auto expectedResult = juce::JSON::parse (text, expected);
        const auto actualResult = json::parse (text, actual);

        EXPECT_EQ (actualResult.getErrorMessage(), expectedResult.getErrorMessage()) << text;

        if (expectedResult.wasOk())
        {
            EXPECT_EQ (juce::JSON::toString (actual, true, 15), juce::JSON::toString (expected, true, 15)) << text;
        }
        else
        {
            EXPECT_TRUE (actual.isVoid()) << text;
        }
    }
}

// A name given twice keeps its first place and takes its last value, in a
// small object and in one large enough to find its names through a table.
TEST (JsonParser, ANameGivenAgainKeepsItsPlaceAndTakesTheLastValue)
{
    const auto small = parsed (R"({"b": 1, "a": 2, "b": {"x": 3}, "c": 4, "a": 5})");
    EXPECT_EQ (namesOf (small), "b a c");
    EXPECT_EQ ((int) small["b"]["x"], 3);
    EXPECT_EQ ((int) small["a"], 5);

    const auto text = objectText (40, "k", 10);
    juce::var expected, actual;
    ASSERT_TRUE (juce::JSON::parse (text, expected).wasOk());
    ASSERT_TRUE (json::parse (text, actual).wasOk());
    EXPECT_EQ (namesOf (actual), namesOf (expected));
    EXPECT_EQ (juce::JSON::toString (actual, true), juce::JSON::toString (expected, true));
    EXPECT_EQ ((int) actual["k35"], -1);
    EXPECT_EQ ((int) actual["k5"], 5);
}

// A name given again whose first value is an object, or an array holding one,
// replaces that value: JUCE's set lets it go; nothing of it is filled later
// (this reader once filled the released object, which another took over).
TEST (JsonParser, ANameGivenAgainAfterAnObjectReplacesItWhole)
{
    const char* texts[] = {
        R"({"a": {}, "a": 2})",
        R"({"a": [{"x": 1}], "a": {"y": 2}, "b": [{}], "b": 3})",
        R"([{"a": {"b": {}}, "a": {"b": 1}}, {"a": {}}])",
    };

    for (const auto* text : texts)
    {
        juce::var expected;
        ASSERT_TRUE (juce::JSON::parse (text, expected).wasOk()) << text;
        EXPECT_EQ (juce::JSON::toString (parsed (text), true, 15), juce::JSON::toString (expected, true, 15)) << text;
    }

    // More names than a small object's, the first of them given again last.
    auto many = objectText (40, "m", 0).dropLastCharacters (1);

    for (int i = 0; i < 40; i += 3)
        many << ", \"m" << i << "\": {\"again\": " << i << "}";

    many << ", \"m0\": 7}";
    juce::var expected;
    ASSERT_TRUE (juce::JSON::parse (many, expected).wasOk());
    const auto object = parsed (many);
    EXPECT_EQ (juce::JSON::toString (object, true, 15), juce::JSON::toString (expected, true, 15));
    EXPECT_EQ ((int) object["m0"], 7);
    EXPECT_EQ ((int) object["m3"]["again"], 3);
}

// A text may hold so many names in one object, and so many different ones
// in all (JUCE pools each new name among all names held), each bound told
// with its figure. Names repeated in many objects are no new names.
TEST (JsonParser, TheNamesOfATextAreBoundedAndTheBoundIsTold)
{
    json::ParseOptions options;
    options.maxNamesInAnObject = 300;
    options.maxDifferentNames = 500;

    EXPECT_EQ (parsed (objectText (300, "~boundA"), options).getDynamicObject()->getProperties().size(), 300);

    struct Case { juce::String text; const char* error; };
    const Case cases[] = {
        { objectText (301, "~boundB"), "The JSON text holds more than 300 names in one object" },
        { objectText (200, "~boundC", 101), "The JSON text holds more than 300 names in one object" },
        { "[" + objectText (250, "~boundD") + ", " + objectText (250, "~boundE") + "]", nullptr },
        { "[" + objectText (250, "~boundF") + ", " + objectText (251, "~boundG") + "]",
          "The JSON text holds more than 500 different names" },
        { "{\"a\": " + objectText (300, "~boundH") + ", \"b\": " + objectText (300, "~boundH") + "}", nullptr },
    };

    for (const auto& c : cases)
    {
        juce::var result ("untouched");
        const auto r = json::parse (c.text, result, options);
        EXPECT_EQ (r.getErrorMessage(), juce::String (c.error != nullptr ? c.error : "")) << c.text.substring (0, 60);
        EXPECT_EQ (result.isVoid(), c.error != nullptr) << c.text.substring (0, 60);
    }

    // Many objects of the same few names read whatever their number.
    juce::MemoryOutputStream many;
    many << "[";

    for (int i = 0; i < 20000; ++i)
        many << (i > 0 ? "," : "") << R"({"x": 1, "y": 2, "z": {"x": 3}})";

    many << "]";
    const auto array = parsed (many.toString());
    ASSERT_EQ (array.size(), 20000);
    EXPECT_EQ ((int) array[19999]["z"]["x"], 3);

    // The defaults.
    juce::var result;
    EXPECT_TRUE (json::parse (objectText (10000, "~boundI"), result).wasOk());
    EXPECT_EQ (json::parse (objectText (10001, "~boundJ"), result).getErrorMessage(),
               "The JSON text holds more than 10000 names in one object");
}

/** A JSON table: an array of `records` objects of the same `fields` names. */
juce::String tableText (int records, int fields)
{
    juce::MemoryOutputStream out;
    out << "[";

    for (int r = 0; r < records; ++r)
    {
        out << (r > 0 ? ",\n" : "") << "{";

        for (int f = 0; f < fields; ++f)
            out << (f > 0 ? ", " : "") << "\"field" << f << "\": " << (r * fields + f) % 1000;

        out << "}";
    }

    out << "]";
    return out.toString();
}

// JUCE's reader placed each property after comparing its name with every
// one its object held, so the comparisons of all a text's objects were
// bounded, as many as one object of 10,000 names makes: a table of 1,200
// records of 300 names (3.6 MB) or of 10,200 records of 100 names (16 MB)
// was refused, and so was its writing. A name costs the same however many
// its object holds: tables up to the text bound read, write, and read back.
TEST (JsonParser, ATableOfRecordsReadsAndWritesUpToTheTextBound)
{
    const struct { int records, fields; } tables[] = { { 1200, 300 }, { 10200, 100 } };

    for (const auto& t : tables)
    {
        const auto text = tableText (t.records, t.fields);
        juce::var table;
        ASSERT_TRUE (json::parse (text, table).wasOk()) << t.records << " records: " << json::parse (text, table).getErrorMessage();
        ASSERT_EQ (table.size(), t.records);
        EXPECT_EQ (table[t.records - 1].getDynamicObject()->getProperties().size(), t.fields);
        EXPECT_EQ ((int) table[t.records - 1][juce::Identifier ("field" + juce::String (t.fields - 1))], (t.records * t.fields - 1) % 1000);

        juce::String written;
        ASSERT_TRUE (json::write (table, written, true, 15).wasOk()) << t.records << " records";
        EXPECT_TRUE (written.endsWith ("\"field" + juce::String (t.fields - 1) + "\": " + juce::String ((t.records * t.fields - 1) % 1000) + "}]"));
        juce::var back;
        ASSERT_TRUE (json::parse (written, back).wasOk()) << t.records << " records";
        EXPECT_EQ (back.size(), t.records);
        EXPECT_EQ ((int) back[t.records - 1][juce::Identifier ("field" + juce::String (t.fields - 1))], (t.records * t.fields - 1) % 1000);
    }
}

// Ten and eighty objects of 10,000 names each read, the work of each name
// the same however many its object holds: an object of 10,000 names takes
// about eight times what one of 1,250 does, where JUCE's comparisons took
// up to 64 times. The comparisons ask nothing of the heap; only the thread's
// CPU time sees them. The names are pooled before, so that the pool's moves
// of new names do not count.
TEST (JsonParser, ObjectsOfManyNamesReadInWorkInLineWithTheirText)
{
    juce::var pooled;
    ASSERT_TRUE (json::parse (objectText (10000, "~many"), pooled).wasOk());

    for (const int objects : { 10, 80 })
    {
        juce::String text ("[");

        for (int i = 0; i < objects; ++i)
            text << (i > 0 ? ", " : "") << objectText (10000, "~many");

        juce::var result;
        ASSERT_TRUE (json::parse (text + "]", result).wasOk()) << objects << " objects";
        EXPECT_EQ (result.size(), objects);
        EXPECT_EQ ((int) result[objects - 1]["~many9999"], 9999);
    }

    const auto ratio = taiv::test::cpuTimeRatioForEightTimesTheInput ([] (int scale) -> std::function<void()>
    {
        return [text = "[" + objectText (1250 * scale, "~many") + "]", scale]
        {
            juce::var result;
            EXPECT_TRUE (json::parse (text, result).wasOk());
            EXPECT_EQ (result[0].getDynamicObject()->getProperties().size(), 1250 * scale);
        };
    });

    EXPECT_LT (ratio, taiv::test::linearCpuTimeBound);
}

// A hostile text of objects of 5,000 names, the last of them given again
// 5,000 times (as many names as an object may hold), costs what one giving
// the first again does: JUCE compared each repeat with every name before it.
// Each repeat keeps its name's first place and gives it the value given last.
TEST (JsonParser, ANameGivenAgainCostsTheSameWhereverItStands)
{
    const auto objectRepeating = [] (const juce::String& name)
    {
        juce::MemoryOutputStream out;
        out << "[";

        for (int object = 0; object < 10; ++object)
        {
            out << (object > 0 ? ", " : "") << objectText (5000, "~again").dropLastCharacters (1);

            for (int i = 0; i < 5000; ++i)
                out << ", \"" << name << "\": " << i;

            out << "}";
        }

        out << "]";
        return out.toString();
    };

    const auto first = objectRepeating ("~again0"), last = objectRepeating ("~again4999");
    juce::var held;
    ASSERT_TRUE (json::parse (last, held).wasOk());
    const auto& properties = held[9].getDynamicObject()->getProperties();
    EXPECT_EQ (properties.size(), 5000);
    EXPECT_EQ (properties.getName (4999).toString(), "~again4999");
    EXPECT_EQ ((int) properties["~again4999"], 4999);

    auto leastOf = [] (const juce::String& text)
    {
        auto least = 1.0e9;

        for (int run = 0; run < 3; ++run)
        {
            juce::var result;
            const auto start = taiv::test::threadCpuSeconds();
            EXPECT_TRUE (json::parse (text, result).wasOk());
            least = juce::jmin (least, taiv::test::threadCpuSeconds() - start);
        }

        return least;
    };

    double leastFirst = 1.0e9, leastLast = 1.0e9;

    for (int turn = 0; turn < 2; ++turn)
    {
        leastFirst = juce::jmin (leastFirst, leastOf (first));
        leastLast = juce::jmin (leastLast, leastOf (last));
    }

    EXPECT_LT (leastLast, 2.0 * leastFirst) << leastFirst << " s repeating the first name, " << leastLast << " s the last";
}

// Texts read in turn, each of 10,000 names no earlier one had and sorted
// before theirs, whose values are let go: JUCE's pool of identifiers moves
// every name it holds aside for each new one, and it kept every earlier
// text's names for 30 seconds, so each text took longer than the last. Once
// a text is read the pool holds its own names and none of the earlier ones,
// so each costs what the first did.
TEST (JsonParser, TextsOfNewNamesReadInTurnFindTheEarlierNamesGoneFromThePool)
{
    // JUCE's own collection, due now, waits its 30 seconds again.
    juce::StringPool::getGlobalPool().garbageCollect();
    const int texts = 4, names = 10000;
    const auto prefix = [] (int text) { return "~inTurn" + juce::String (texts - text) + "_"; };

    for (int i = 0; i < texts; ++i)
    {
        juce::var result;
        ASSERT_TRUE (json::parse (objectText (names, prefix (i)), result).wasOk());
    }

    int earlierPooled = 0, lastPooled = 0;

    for (int n = 0; n < names; n += 100)
    {
        for (int i = 0; i < texts - 1; ++i)
            earlierPooled += isPooled (prefix (i) + juce::String (n)) ? 1 : 0;

        lastPooled += isPooled (prefix (texts - 1) + juce::String (n)) ? 1 : 0;
    }

    EXPECT_EQ (earlierPooled, 0) << "of " << (texts - 1) * names / 100 << " names of the earlier texts looked for";
    EXPECT_EQ (lastPooled, names / 100) << "the last text's names, which no collection has run past";
}

// A property named by an empty text has no identifier: JUCE asserts on making
// one as soon as it has read the name, whatever follows it.
TEST (JsonParser, APropertyWithoutANameIsRefusedBeforeItIsMade)
{
    const char* texts[] = {
        R"({"": 1})", R"({"" })", R"({"", "a": 1})", R"({"")", R"({"a": {"" 1}})", R"([{"b": 2}, {""}])",
        R"({"Type": "Note", "" : "x"})",
    };

    for (const auto* text : texts)
    {
        taiv::test::JuceAssertionTrap assertions;
        juce::var result ("untouched");
        EXPECT_EQ (taiv::utf8::parseJson (text, result).getErrorMessage(), "The JSON text holds a property without a name") << text;
        EXPECT_TRUE (result.isVoid()) << text;

        const auto fired = assertions.takeFired();
        EXPECT_TRUE (fired.isEmpty()) << text << ": " << fired.joinIntoString (", ");
    }

    // Empty texts as values and names of blanks are read as before.
    EXPECT_EQ (namesOf (parsed (R"({"a": "", " ": [""], "b": "\"\":"})")), "a   b");
}

// Numbers JUCE sums without harm read as JUCE reads them, however many
// digits they have; one whose digits overflow JUCE's sums is refused.
TEST (JsonParser, RefusesWhatJuceCannotTake)
{
    const juce::String tooLarge ("The JSON text holds a number too large to read");
    struct Case { juce::String text; int maxDepth; juce::String error; };
    const Case cases[] = {
        { "[9223372036854775807]", 1000, {} },
        { "[-9223372036854775807]", 1000, {} },
        { "[00000000000000000000000001]", 1000, {} },
        { "[3.14159265358979323846]", 1000, {} },
        { "[1.1234567890123456789e5]", 1000, {} },
        { "[1e0000000001]", 1000, {} },
        { "[1e-123456789]", 1000, {} },
        { "[1e2147483647]", 1000, {} },
        { "[9223372036854775808]", 1000, tooLarge },
        { "[12345678901234567890.5]", 1000, tooLarge },
        { "[1e2147483648]", 1000, tooLarge },
        { "[1e-12345678901]", 1000, tooLarge },
        { "[1234567890123456789.0e-2147483647]", 1000, {} },
        { "[12345678901234567890123.0e-2147483647]", 1000, tooLarge },
        { "[1234567890123456789.0e2147483647]", 1000, tooLarge },
        { "[-9223372036854775809]", 1000, tooLarge },
        { "[-9223372036854775808.5]", 1000, tooLarge },
        { "[-9223372036854775808e0]", 1000, tooLarge },
        { R"(["1e99999999999", "9223372036854775808"])", 1000, {} },
        { "[1] [9223372036854775808]", 1000, {} },
        { "[-x]", 1000, "The JSON text holds a sign without a number" },
        { "[- [1]]", 1000, "The JSON text holds a sign without a number" },
        { "[-", 1000, "The JSON text holds a sign without a number" },
        { "[- 12]", 1000, {} },
        { "[[[]]]", 3, {} },
        { "[[[[]]]]", 3, "The JSON text is nested deeper than 3 levels" },
        { R"({"a": {"b": [{}]}})", 3, "The JSON text is nested deeper than 3 levels" },
    };

    for (const auto& c : cases)
    {
        json::ParseOptions options;
        options.maxDepth = c.maxDepth;
        juce::var result;
        const auto r = json::parse (c.text, result, options);
        EXPECT_EQ (r.getErrorMessage(), c.error) << c.text;

        if (r.wasOk())
        {
            juce::var expected;
            ASSERT_TRUE (juce::JSON::parse (c.text, expected).wasOk()) << c.text;
            EXPECT_EQ (juce::JSON::toString (result, true, 15), juce::JSON::toString (expected, true, 15)) << c.text;
        }
    }

    EXPECT_EQ ((double) parsed ("[- 12]")[0], -12.0);
    EXPECT_EQ ((juce::int64) parsed ("[9223372036854775807]")[0], std::numeric_limits<juce::int64>::max());
    EXPECT_EQ ((double) parsed ("[1e0000000001]")[0], 10.0);
    EXPECT_NEAR ((double) parsed ("[3.14159265358979323846]")[0], 3.14159265358979, 1e-14);
    EXPECT_EQ ((double) parsed ("[1234567890123456789.0e-2147483647]")[0], 0.0);
}

// int64's least number reads as JUCE's sum of it ends, once negated: that
// number, wherever it stands; JUCE cannot be asked (its sum overflows).
TEST (JsonParser, ReadsTheLeastInt64)
{
    constexpr auto least = std::numeric_limits<juce::int64>::min();
    const auto values = parsed (R"([-9223372036854775808, - 9223372036854775808,
        {"a": -9223372036854775808}, "\ud800", [-9223372036854775808], -9223372036854775807])");

    ASSERT_EQ (values.size(), 6);
    EXPECT_TRUE (values[0].isInt64());
    EXPECT_EQ ((juce::int64) values[0], least);
    EXPECT_EQ ((juce::int64) values[1], least);
    EXPECT_EQ ((juce::int64) values[2]["a"], least);
    EXPECT_EQ (values[3].toString(), juce::String (juce::CharPointer_UTF8 ("\xef\xbf\xbd"))) << "a lone half stays no number";
    EXPECT_EQ ((juce::int64) values[4][0], least);
    EXPECT_EQ ((juce::int64) values[5], least + 1);

    json::ParseOptions anyValue;
    anyValue.anyValue = true;
    EXPECT_EQ ((juce::int64) parsed ("-9223372036854775808", anyValue), least);

    // Written by JUCE and read back.
    const auto text = juce::JSON::toString (juce::Array<juce::var> { least }, true);
    EXPECT_EQ ((juce::int64) parsed (text)[0], least) << text;

    // Followed by what ends no number, it fails as JUCE fails there.
    juce::var result;
    EXPECT_EQ (json::parse ("[-9223372036854775808x]", result).getErrorMessage(), "1:22: error: Syntax error in number");
}

// An escaped pair of surrogates is the one character it stands for; a lone
// half is no character (JUCE writes either half as a character of its own,
// which is no UTF-8).
TEST (JsonParser, EscapedSurrogatesBecomeCharacters)
{
    const auto texts = parsed (R"(["\ud83c\udfb5", "a\ud800b", "\udc00", "\ud800\u0041"])");
    ASSERT_EQ (texts.size(), 4);
    EXPECT_EQ (texts[0].toString(), juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb5")));
    EXPECT_EQ (texts[1].toString(), juce::String (juce::CharPointer_UTF8 ("a\xef\xbf\xbd" "b")));
    EXPECT_EQ (texts[2].toString(), juce::String (juce::CharPointer_UTF8 ("\xef\xbf\xbd")));
    EXPECT_EQ (texts[3].toString(), juce::String (juce::CharPointer_UTF8 ("\xef\xbf\xbd" "A")));

    for (int i = 0; i < texts.size(); ++i)
    {
        const auto* raw = texts[i].toString().toRawUTF8();
        EXPECT_TRUE (taiv::utf8::isValid (raw, std::strlen (raw))) << i;
    }
}

// A syntax error after an escaped surrogate is placed where JUCE places it
// in the text as given, on its line and on later ones.
TEST (JsonParser, ASyntaxErrorAfterAnEscapedSurrogateIsPlacedAsJucePlacesIt)
{
    const char* texts[] = {
        R"({"\ud83d\ude00" 1})",
        R"({"\ud83d\ude00\ud800": 1, "\udc00" 2})",
        "[\"\\ud83d\\ude00\",\n  \"\\ud800\", x]",
        "[\"\\ud83d\\ude00\",\n  oops]",
        R"(["\ud83d\ude00\u12g4"])",
        R"(["\ud800\u0041", "\ud83d)",
        R"({"\ud83d\ude00": [1 2]})",
        R"(["a\ud83d\ude00b" x]  )",
    };

    for (const auto* text : texts)
    {
        juce::var expected, actual;
        const auto juceResult = juce::JSON::parse (text, expected);
        ASSERT_TRUE (juceResult.failed()) << text;
        EXPECT_EQ (json::parse (text, actual).getErrorMessage(), juceResult.getErrorMessage()) << text;
        EXPECT_TRUE (actual.isVoid()) << text;
    }
}

// A text of one value, as stored values use it; an empty text is void.
TEST (JsonParser, ReadsAnyValueWhenAsked)
{
    json::ParseOptions options;
    options.anyValue = true;

    EXPECT_EQ ((int) parsed ("5", options), 5);
    EXPECT_EQ ((double) parsed (" -2.5e1 ", options), -25.0);
    EXPECT_EQ (parsed ("\"text\"", options).toString(), "text");
    EXPECT_TRUE ((bool) parsed ("true", options));
    EXPECT_TRUE (parsed ("null", options).isVoid());
    EXPECT_TRUE (parsed ("", options).isVoid());
    EXPECT_EQ ((int) parsed ("[1, 2]", options)[1], 2);
    EXPECT_EQ ((int) parsed (R"({"a": 3})", options)["a"], 3);

    juce::var result;
    EXPECT_TRUE (json::parse ("abc", result, options).failed());
    EXPECT_TRUE (json::parse ("5", result).failed()) << "only objects and arrays unless asked";
}

// A value is written as JUCE writes it only when the reader takes the text
// back with the same options; otherwise the reader's reason is told, or that
// JSON has no text for what the value holds, before JUCE asserts on it.
TEST (JsonParser, WritesOnlyWhatItReadsBack)
{
    auto objectOf = [] (int numNames)
    {
        auto* o = new juce::DynamicObject();

        for (int i = 0; i < numNames; ++i)
            o->setProperty ("~written" + juce::String (i), i);

        return juce::var (o);
    };

    auto nested = [] (int levels)
    {
        juce::var v (1);

        for (int i = 0; i < levels; ++i)
            v = juce::Array<juce::var> { v };

        return v;
    };

    struct Opaque : public juce::ReferenceCountedObject {};

    // As a script's function: JUCE writes its source, which is no JSON.
    struct Function : public juce::DynamicObject, public json::HasNoJsonText
    {
        void writeAsJSON (juce::OutputStream& out, int, bool, int) override { out << "function () { return 1; }"; }
    };

    auto withValue = [] (const juce::var& value)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("a", 1);
        o->setProperty ("b", juce::Array<juce::var> { 2, value });
        return juce::var (o);
    };

    const juce::String noText ("The value holds what JSON has no text for (undefined, a function or an object of the engine)");
    json::ParseOptions shallow;
    shallow.maxDepth = 64;

    struct Case { juce::var value; json::ParseOptions options; juce::String error; };
    const Case cases[] = {
        { objectOf (10000), {}, {} },
        { objectOf (10001), {}, "The JSON text holds more than 10000 names in one object" },
        { nested (64), shallow, {} },
        { nested (65), shallow, "The JSON text is nested deeper than 64 levels" },
        { withValue (std::numeric_limits<juce::int64>::min()), {}, {} },
        { withValue (juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb5 \"x\"\n"))), {}, {} },
        { withValue (juce::var::undefined()), {}, noText },
        { withValue (juce::var (juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs&) { return juce::var(); }))), {}, noText },
        { withValue (juce::var (new Opaque())), {}, noText },
        { withValue (juce::var (new Function())), {}, noText },
        { withValue (juce::var (juce::MemoryBlock (4, true))), {}, noText },
        { juce::var ("a text"), {}, {} },
        { juce::var(), {}, {} },
    };

    for (const auto& c : cases)
    {
        taiv::test::JuceAssertionTrap assertions;
        juce::String text ("untouched");
        const auto r = json::write (c.value, text, false, 15, c.options);
        EXPECT_EQ (r.getErrorMessage(), c.error);

        if (r.wasOk())
        {
            EXPECT_EQ (text, juce::JSON::toString (c.value, false, 15));
            juce::var back;
            auto options = c.options;
            options.anyValue = true;
            ASSERT_TRUE (json::parse (text, back, options).wasOk()) << text.substring (0, 80);
            EXPECT_EQ (juce::JSON::toString (back, true, 15), juce::JSON::toString (c.value, true, 15));
        }
        else
        {
            EXPECT_TRUE (text.isEmpty());
        }

        const auto fired = assertions.takeFired();
        EXPECT_TRUE (fired.isEmpty()) << c.error << ": " << fired.joinIntoString (", ");
    }
}

// Every double is written as the shortest text that reads back as it. JUCE's
// 15 or 16 digits read the largest double back as infinity (then null), every
// subnormal as 0 and about two in five doubles one unit in the last place off.
TEST (JsonParser, ADoubleIsWrittenAsTheShortestTextThatReadsBackAsIt)
{
    const auto bitsOf = [] (double d)
    {
        juce::uint64 bits;
        std::memcpy (&bits, &d, sizeof (bits));
        return bits;
    };

    const auto writtenAndReadBack = [] (double d, juce::String& text)
    {
        juce::var back;
        text = {};
        EXPECT_TRUE (json::write (juce::Array<juce::var> { d }, text, true, 15).wasOk());
        EXPECT_TRUE (json::parse (text, back).wasOk()) << text;
        text = text.substring (1, text.length() - 1);
        return back.isArray() && back[0].isDouble() ? (double) back[0] : std::numeric_limits<double>::quiet_NaN();
    };

    const struct { double value; const char* text; } cases[] = {
        { std::numeric_limits<double>::max(), "1.7976931348623157e308" },
        { -std::numeric_limits<double>::max(), "-1.7976931348623157e308" },
        { std::numeric_limits<double>::min(), "2.2250738585072014e-308" },
        { std::numeric_limits<double>::denorm_min(), "0.0000000000000005e-308" },
        { 1.5e-310, "0.015e-308" },
        { -11.0 / 47.0, "-0.23404255319148937" },
        { 0.1, "0.1" },
        { 0.3, "0.3" },
        { 100.0, "100.0" },
        { -0.0, "-0.0" },
        { 1.0e21, "1e21" },
        { 1.0e-7, "1e-7" },
        { 0.0012345678901234567, "1.2345678901234567e-3" },
        { 1.2345678901234568e21, "1.2345678901234568e21" },
        { 123456789012345680.0, "123456789012345680.0" },
    };

    for (const auto& c : cases)
    {
        juce::String text;
        const auto back = writtenAndReadBack (c.value, text);
        EXPECT_EQ (text, juce::String (c.text));
        EXPECT_EQ (bitsOf (back), bitsOf (c.value)) << text;
    }

    // Doubles of any bits, subnormals among them: each comes back as itself,
    // in no more digits than the shortest decimal that does.
    std::mt19937_64 random (177);
    int wrong = 0, longer = 0;

    for (int i = 0; i < 100000; ++i)
    {
        auto bits = random();

        if (i % 4 == 0)
            bits &= 0x800fffffffffffffull;

        double d;
        std::memcpy (&d, &bits, sizeof (d));

        if (! std::isfinite (d))
            continue;

        juce::String text;
        wrong += bitsOf (writtenAndReadBack (d, text)) != bitsOf (d) ? 1 : 0;

        // The digits that count, without zeros before or after them.
        const auto significant = [] (const juce::String& number)
        {
            return number.upToFirstOccurrenceOf ("e", false, false).retainCharacters ("0123456789")
                         .trimCharactersAtStart ("0").trimCharactersAtEnd ("0");
        };

        char shortest[64];
        const auto end = std::to_chars (shortest, shortest + sizeof (shortest), d, std::chars_format::scientific).ptr;
        longer += significant (text) != significant (juce::String (shortest, (size_t) (end - shortest))) ? 1 : 0;
    }

    EXPECT_EQ (wrong, 0);
    EXPECT_EQ (longer, 0);
}

// A value that holds itself, or one nested past the bound, is refused before
// anything is written: JUCE's writer went round the value, or down its
// levels, until the stack ran out, and the bound was checked on its text. A
// value that holds another twice without holding itself is written.
TEST (JsonParser, AValueThatHoldsItselfOrNestsPastTheBoundIsRefusedBeforeWriting)
{
    const juce::String holdsItself ("The JSON text of a value that holds itself has no end");

    auto objectHolding = [] (const juce::String& name, const juce::var& v)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty (name, v);
        return juce::var (o);
    };

    // Arrays and objects in turn.
    auto nested = [&] (int levels)
    {
        juce::var v (1);

        for (int i = 0; i < levels; ++i)
            v = i % 2 == 0 ? juce::var (juce::Array<juce::var> { v }) : objectHolding ("in", v);

        return v;
    };

    // Each value that holds itself is made whole, then let go of its loop.
    std::vector<std::function<void()>> loops;

    auto selfObject = [&]
    {
        auto* o = new juce::DynamicObject();
        juce::var v (o);
        o->setProperty ("a", 1);
        o->setProperty ("self", v);
        loops.push_back ([o] { o->removeProperty ("self"); });
        return v;
    };

    auto selfArray = [&]
    {
        juce::var v (juce::Array<juce::var> { 1, 2 });
        v.getArray()->add (v);
        loops.push_back ([a = v.getArray()] { a->removeLast(); });
        return v;
    };

    auto deepLoop = [&]
    {
        auto* o = new juce::DynamicObject();
        juce::var v (o);
        o->setProperty ("list", juce::Array<juce::var> { 1, objectHolding ("back", v) });
        loops.push_back ([o] { o->removeProperty ("list"); });
        return v;
    };

    const auto shared = objectHolding ("x", 1);
    const juce::var twice (juce::Array<juce::var> { shared, objectHolding ("again", shared), shared });

    json::ParseOptions shallow;
    shallow.maxDepth = 64;

    auto deep = nested (30000);

    struct Case { const char* what; juce::var value; json::ParseOptions options; juce::String error; };
    Case cases[] = {
        { "an object holding itself", selfObject(), {}, holdsItself },
        { "an array holding itself", selfArray(), {}, holdsItself },
        { "an object holding itself two levels down", deepLoop(), {}, holdsItself },
        { "an object holding itself beside undefined",
          juce::var (juce::Array<juce::var> { juce::var::undefined(), selfObject() }), {}, holdsItself },
        { "30,000 levels", deep, {}, "The JSON text is nested deeper than 1000 levels" },
        { "65 levels, 64 allowed", nested (65), shallow, "The JSON text is nested deeper than 64 levels" },
        { "64 levels, 64 allowed", nested (64), shallow, {} },
        { "an object held twice", twice, {}, {} },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (json::checkBeforeWriting (c.value, c.options.maxDepth).getErrorMessage(), c.error) << c.what;

        juce::String text ("untouched");
        EXPECT_EQ (json::write (c.value, text, false, 15, c.options).getErrorMessage(), c.error) << c.what;
        EXPECT_EQ (text.isEmpty(), c.error.isNotEmpty()) << c.what;
    }

    for (auto& letGo : loops)
        letGo();

    for (auto& c : cases)
        c.value = juce::var();
}

// A file's text that fails is reported with the file's path and the reason,
// a bound's figure among them.
TEST (JsonParser, AFileThatFailsIsReportedWithItsPathAndTheReason)
{
    const juce::File file ("/tmp/taiv_names.json");
    juce::var result;
    juce::Result r = juce::Result::ok();
    juce::StringArray logged;

    {
        taiv::test::LogCapture log;
        r = taiv::utf8::parseJsonOfFile (file, objectText (10001, "~reported"), result);
        logged = log.lines;
    }

    const juce::String expected ("\"/tmp/taiv_names.json\": The JSON text holds more than 10000 names in one object");
    EXPECT_EQ (r.getErrorMessage(), expected);
    EXPECT_TRUE (result.isVoid());
    EXPECT_EQ (logged, juce::StringArray (expected));
}
