#include "core/util/JsonParser.h"
#include "core/util/Utf8.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NestedTrees.h"

#include <gtest/gtest.h>

#include <chrono>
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

/** Seconds a call takes, the least of a few runs. */
double secondsOf (const std::function<void()>& call, int runs = 3)
{
    double least = 1.0e9;

    for (int i = 0; i < runs; ++i)
    {
        const auto t0 = std::chrono::steady_clock::now();
        call();
        least = juce::jmin (least, std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count());
    }

    return least;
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

// JUCE places each property after comparing its name with every name of its
// object, and pools each new name among all names held: a text may hold so
// many names in one object, and so many different ones in all, each bound
// told with its figure. Names repeated in many objects are no new names.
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

// The comparisons JUCE makes placing the names of all the text's objects are
// bounded, as many as one object of the most names makes: many objects of
// that many names, each no new name, are refused after one pass.
TEST (JsonParser, TheComparisonsOfNamesOverAllObjectsAreBounded)
{
    json::ParseOptions options;
    options.maxNamesInAnObject = 300;
    options.maxNameComparisons = 300 * 299 / 2;
    const juce::String refused ("The JSON text holds more names in its objects than 44850 comparisons place (an object of n names takes n (n - 1) / 2)");

    struct Case { juce::String text; juce::String error; };
    const Case cases[] = {
        { objectText (300, "~workA"), {} },
        { "[" + objectText (212, "~workB") + ", " + objectText (212, "~workB") + "]", {} },
        { "[" + objectText (213, "~workC") + ", " + objectText (213, "~workC") + "]", refused },
        { "{\"a\": " + objectText (300, "~workD") + ", \"b\": 1}", refused },
        // A name given again is compared again.
        { "[" + objectText (150, "~workE", 62) + ", " + objectText (150, "~workE", 62) + "]", {} },
        { "[" + objectText (150, "~workF", 63) + ", " + objectText (150, "~workF", 63) + "]", refused },
    };

    for (const auto& c : cases)
    {
        juce::var result ("untouched");
        const auto r = json::parse (c.text, result, options);
        EXPECT_EQ (r.getErrorMessage(), c.error) << c.text.substring (0, 60);
        EXPECT_EQ (result.isVoid(), c.error.isNotEmpty()) << c.text.substring (0, 60);
    }

    // The default is what one object of 10,000 names takes.
    juce::var result;
    const auto one = objectText (10000, "~workG");
    EXPECT_TRUE (json::parse ("[" + one + "]", result).wasOk());
    EXPECT_EQ (json::parse ("[" + one + ", {\"~workG0\": 1, \"~workG1\": 2}]", result).getErrorMessage(),
               "The JSON text holds more names in its objects than 49995000 comparisons place (an object of n names takes n (n - 1) / 2)");

    // So a text of eight such objects (about 1 MB) takes no longer than one
    // object does, where JUCE takes eight times as long.
    juce::String eight ("[");

    for (int i = 0; i < 8; ++i)
        eight << (i > 0 ? ", " : "") << one;

    eight << "]";
    const auto oneSeconds = secondsOf ([&] { json::parse ("[" + one + "]", result); });
    const auto eightSeconds = secondsOf ([&] { json::parse (eight, result); });
    EXPECT_LT (eightSeconds, 2.0 * oneSeconds) << oneSeconds << " s for one object";
}

// Texts read in turn, each of 10,000 names no earlier one had and sorted
// before theirs, whose values are let go: each takes about as long as the
// first, where JUCE's pool of identifiers kept every earlier name for 30
// seconds and moved them all aside for each new one.
TEST (JsonParser, TextsOfNewNamesReadInTurnTakeAboutTheSameTime)
{
    // JUCE's own collection, due now, waits its 30 seconds again.
    juce::StringPool::getGlobalPool().garbageCollect();
    juce::Array<double> seconds;

    for (int i = 0; i < 8; ++i)
    {
        const auto text = objectText (10000, "~inTurn" + juce::String (8 - i) + "_");
        const auto t0 = std::chrono::steady_clock::now();
        juce::var result;
        ASSERT_TRUE (json::parse (text, result).wasOk());
        seconds.add (std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count());
    }

    const auto first = juce::jmin (seconds[0], seconds[1]);
    const auto last = juce::jmin (seconds[6], seconds[7]);
    EXPECT_LT (last, 2.0 * first) << "first " << first << " s, last " << last << " s";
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

    taiv::test::letGoLevelByLevel (std::move (deep));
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
