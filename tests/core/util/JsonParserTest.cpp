#include "core/util/JsonParser.h"
#include "core/util/Utf8.h"
#include "tests/support/JuceAssertionTrap.h"

#include <gtest/gtest.h>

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

// The work of a parse grows with the text: JUCE's parser compares each new
// name with every name of its object before it (n² / 2 comparisons for an
// object of n names), and each name is made an identifier once.
TEST (JsonParser, WorkGrowsWithTheTextNotWithTheSquareOfItsNames)
{
    // Names that sort after all others: JUCE's pool of identifiers moves each
    // name that sorts after a new one (bench/JsonParseBench.cpp shows it).
    const std::pair<int, const char*> sizes[] = { { 1000, "~growsA" }, { 10000, "~growsB" }, { 100000, "~growsC" } };

    for (const auto& [n, prefix] : sizes)
    {
        for (const int repeats : { 0, n / 2 })
        {
            json::ParseWork work;
            json::ParseOptions options;
            options.work = &work;
            const auto object = parsed (objectText (n, prefix, repeats), options);

            ASSERT_NE (object.getDynamicObject(), nullptr);
            EXPECT_EQ (object.getDynamicObject()->getProperties().size(), n);
            EXPECT_LE (work.nameComparisons, (juce::int64) 2 * (n + repeats)) << n << " names, " << repeats << " again";
            EXPECT_EQ (work.namesMade, n);
            EXPECT_EQ ((int) object[juce::Identifier (prefix + juce::String (n - 1))], repeats > 0 ? -1 : n - 1);
        }
    }

    // Many objects of the same names: each name is made once, each property
    // placed after as few comparisons as its object has names before it.
    juce::MemoryOutputStream many;
    many << "[";

    for (int i = 0; i < 20000; ++i)
        many << (i > 0 ? "," : "") << R"({"x": 1, "y": 2, "z": {"x": 3}})";

    many << "]";
    json::ParseWork work;
    json::ParseOptions options;
    options.work = &work;
    const auto array = parsed (many.toString(), options);
    ASSERT_EQ (array.size(), 20000);
    EXPECT_EQ ((int) array[19999]["z"]["x"], 3);
    EXPECT_EQ (work.namesMade, 3);
    EXPECT_EQ (work.nameComparisons, (juce::int64) 20000 * 3);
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

TEST (JsonParser, RefusesWhatJuceCannotTake)
{
    struct Case { juce::String text; int maxDepth; const char* error; };
    const Case cases[] = {
        { "[1234567890123456789]", 1000, "The JSON text holds a number with too many digits" },
        { "[123456789012345678]", 1000, nullptr },
        { "[1.1234567890123456789]", 1000, "The JSON text holds a number with too many digits" },
        { "[1e1234567890]", 1000, "The JSON text holds a number with too many digits" },
        { "[1e-123456789]", 1000, nullptr },
        { "[-x]", 1000, "The JSON text holds a sign without a number" },
        { "[- [1]]", 1000, "The JSON text holds a sign without a number" },
        { "[-", 1000, "The JSON text holds a sign without a number" },
        { "[- 12]", 1000, nullptr },
        { "[[[]]]", 3, nullptr },
        { "[[[[]]]]", 3, "The JSON text is nested deeper than 3 levels" },
        { R"({"a": {"b": [{}]}})", 3, "The JSON text is nested deeper than 3 levels" },
    };

    for (const auto& c : cases)
    {
        json::ParseOptions options;
        options.maxDepth = c.maxDepth;
        juce::var result;
        const auto r = json::parse (c.text, result, options);
        EXPECT_EQ (r.getErrorMessage(), juce::String (c.error != nullptr ? c.error : "")) << c.text;
    }

    EXPECT_EQ ((double) parsed ("[- 12]")[0], -12.0);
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
