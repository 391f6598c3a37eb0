/*
 * Checks the built-in String methods by calling them directly through callBuiltin, with the text
 * as the this object and the arguments as a list. Odd input gets the most attention: missing
 * arguments, indices outside the text, empty texts and numbers that are not finite. Where a method
 * refuses its input, the tests also look at side effects, such as the reports a script would hear
 * and the assertions JUCE would raise. The number tests reach into Array and evaluated scripts
 * too, since these write numbers as text as well.
 */
#include "tests/scripting/builtins/BuiltinsHarness.h"
#include "scripting/api/ScriptErrorReport.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/LinearWork.h"

#include <functional>

namespace taiv::test
{
namespace
{

// One call of a String method: the text is the this object, and a shorter argument list stands for
// arguments the script left out.
struct StringCase
{
    const char* text;
    const char* method;
    juce::Array<juce::var> args;
    juce::var expected;
};

TEST (StringClass, MethodTable)
{
    ScriptHarness h;
    // The character is built from its code, so the test does not depend on how the source file is
    // encoded.
    const juce::String ae = juce::String::charToString ((juce::juce_wchar) 0xe4);

    // Some rows are easy to get wrong. A substring without an end is empty, not the rest of the
    // text. An empty search text is found at 0 by indexOf but gives -1 from lastIndexOf. Replacing
    // a with aa in aaa gives six letters, so inserted text is not searched again. The index 1.9 is
    // cut to 1, which is the e with code 101. The code 0xd800 is half of a surrogate pair and no
    // character, so it gives an empty text. A space starts a new word for capitalize, a tab does
    // not.
    const StringCase cases[] = {
        { "hello", "substring", { 1, 3 }, "el" },
        { "hello", "substring", { 1 }, "" },
        { "hello", "substring", { -2, 2 }, "he" },
        { "hello", "substring", { 3, 100 }, "lo" },
        { "hello", "indexOf", { "" }, 0 },
        { "hello", "indexOf", { "z" }, -1 },
        { "hello", "indexOf", { "l" }, 2 },
        { "hello", "lastIndexOf", { "" }, -1 },
        { "hello", "lastIndexOf", { "l" }, 3 },
        { "hello", "contains", { "" }, true },
        { "hello", "contains", { "ell" }, true },
        { "hello", "charAt", { -1 }, "" },
        { "hello", "charAt", { 5 }, "" },
        { "hello", "charAt", { 1 }, "e" },
        { "hello", "charCodeAt", { 5 }, 0 },
        { "hello", "charCodeAt", { 1.9 }, 101 },
        { "hello", "charCodeAt", { -1 }, 0 },
        { "hello", "charCodeAt", { 1000 }, 0 },
        { "", "fromCharCode", { 228 }, ae },
        { "", "fromCharCode", { 0 }, "" },
        { "", "fromCharCode", { -5 }, "" },
        { "", "fromCharCode", { 0xd800 }, "" },
        { "aaa", "replace", { "a", "aa" }, "aaaaaa" },
        { "Aa", "replace", { "a", "b" }, "Ab" },
        { "abc", "replace", { "", "x" }, "abc" },
        { "abc", "replace", { "b" }, "ac" },
        { "MiXed", "toLowerCase", {}, "mixed" },
        { "MiXed", "toUpperCase", {}, "MIXED" },
        { "hello  big world", "capitalize", {}, "Hello  Big World" },
        { "one\ttwo", "capitalize", {}, "One\ttwo" },
        { "  pad  ", "trim", {}, "pad" },
        { "abc", "concat", { 1, true, "d" }, "abc11d" },
        { "abc", "concat", {}, "abc" },
    };

    for (auto& c : cases)
        EXPECT_TRUE (sameValue (callBuiltin (h, "String", c.method, c.text, c.args), c.expected)) << c.text << "." << c.method;

    // The letter takes two bytes in UTF-8, yet index 0 gives its full code 228: positions and
    // codes count characters, not bytes.
    auto code = callBuiltin (h, "String", "charCodeAt", ae, { 0 });
    EXPECT_TRUE (sameValue (code, 228));
    EXPECT_EQ (strlen (ae.toRawUTF8()), 2u);
}

// A text of many matches: JUCE's replace looked for each from the text's
// start and copied the whole text for each, so eight times the text took 64
// times the bytes.
TEST (StringClass, ReplaceTakesWorkInLineWithTheText)
{
    ScriptHarness h;

    const auto ratio = allocationRatioForEightTimesTheInput ([&] (int scale) -> std::function<void()>
    {
        // The input is built once and captured by value, so running the returned function does not
        // build it again. The harness is captured by reference and outlives the measurement.
        return [&h, text = juce::String::repeatedString ("a line\r\n", 500 * scale), scale]
        {
            const auto replaced = callBuiltin (h, "String", "replace", text, { "\r\n", "\n" }).toString();
            // Each line of eight characters loses one, so 500 lines at scale 1 leave 3500
            // characters.
            EXPECT_EQ (replaced.length(), 7 * 500 * scale);
        };
    });

    // Work that grows with the text gives a ratio near 8 here.
    EXPECT_LT (ratio, linearWorkBound);
}

TEST (StringClass, Split)
{
    ScriptHarness h;

    // The empty parts are kept, both between two commas and after the last one, which makes five
    // parts.
    auto parts = callBuiltin (h, "String", "split", "a,b,,c,", { "," });
    ASSERT_TRUE (parts.isArray());
    EXPECT_EQ (juce::JSON::toString (parts, true), R"(["a", "b", "", "c", ""])");

    // The separator is not matched as a whole: the text does not contain ";x" but is still split
    // at the semicolon. An empty separator splits into single characters.
    EXPECT_EQ (juce::JSON::toString (callBuiltin (h, "String", "split", "a;b", { ";x" }), true), R"(["a", "b"])");
    EXPECT_EQ (juce::JSON::toString (callBuiltin (h, "String", "split", "ab", { "" }), true), R"(["a", "b"])");
    // An empty text gives void and not an empty array, so a script cannot rely on getting an array
    // back.
    EXPECT_TRUE (callBuiltin (h, "String", "split", "", { "," }).isVoid());
}

// A text parseAsJSON refuses gives nothing, and the script hears why.
TEST (StringClass, ParseAsJSONSaysWhyItRefusesAText)
{
    ScriptHarness h;
    ScriptingApi::ScopedSoftReportRecorder reports;

    juce::String many ("{");

    // The names run from n0 to n10000, which is one more than the limit allows.
    for (int i = 0; i < 10001; ++i)
        many << (i > 0 ? ", " : "") << "\"n" << i << "\": " << i;

    many << "}";

    struct Case { juce::String text; juce::String report; };
    // The exponent 2147483648 is one above the largest int, and the lone brace ends the text
    // inside an object.
    const Case cases[] = {
        { many, "parseAsJSON: The JSON text holds more than 10000 names in one object" },
        { "[1e2147483648]", "parseAsJSON: The JSON text holds a number too large to read" },
        { "{", "parseAsJSON: 1:2: error: Unexpected EOF in object declaration" },
    };

    for (const auto& c : cases)
    {
        // The recorder lives for the whole test, so it is emptied to leave just the reports of
        // this text.
        reports.clear();
        EXPECT_TRUE (callBuiltin (h, "String", "parseAsJSON", c.text).isVoid()) << c.report;
        EXPECT_EQ (reports.getReports().joinIntoString ("\n"), c.report);
    }
}

TEST (StringClass, ParseAsJSON)
{
    ScriptHarness h;
    auto v = callBuiltin (h, "String", "parseAsJSON", R"({"a": 1})");
    ASSERT_NE (v.getDynamicObject(), nullptr);
    EXPECT_TRUE (sameValue (v["a"], 1));
    EXPECT_TRUE (callBuiltin (h, "String", "parseAsJSON", "{").isVoid());

    // An empty member name is refused before JUCE's reader would assert on
    // it, whatever follows the name (a sample map a script hands its sampler).
    for (const auto* text : { R"({"a": {"" : 1}})", R"([{"FileName": "a.wav", "" }])", R"([{"", "Root": 60}])",
                              R"({"a": [{"" 1}]})" })
    {
        // A void result alone would not show whether the reader asserted on its way to it, so the
        // trap collects assertions for each text separately.
        taiv::test::JuceAssertionTrap assertions;
        EXPECT_TRUE (callBuiltin (h, "String", "parseAsJSON", text).isVoid()) << text;
        const auto fired = assertions.takeFired();
        EXPECT_TRUE (fired.isEmpty()) << text << ": " << fired.joinIntoString (", ");
    }

    // An empty text as a value is fine, unlike an empty name, and the escaped quote must not end
    // the text early. The check for empty names has to let both through.
    auto quoted = callBuiltin (h, "String", "parseAsJSON", R"({"a": "", "b": "x\"y"})");
    ASSERT_NE (quoted.getDynamicObject(), nullptr);
    EXPECT_EQ (quoted["a"].toString(), "");
}

TEST (StringClass, EncryptionRoundTrips)
{
    ScriptHarness h;
    const juce::String texts[] = { "", "secret", "exactly8", juce::String::fromUTF8 ("gr\xc3\xbc\xc3\x9f dich") };
    const juce::String keys[] = { "", "k", "a long key with spaces", juce::String::fromUTF8 ("\xc3\xa4\xc3\xb6"),
                                  juce::String::repeatedString ("x", 100) };

    for (auto& t : texts)
    {
        for (auto& k : keys)
        {
            auto encrypted = callBuiltin (h, "String", "encrypt", t, { k }).toString();
            const auto plainSize = (int) t.getNumBytesAsUTF8() + 1;
            // The plain size counts the terminating zero and goes up to the next multiple of 8,
            // even when it already is one. The six letters of secret make 7 bytes and give 8;
            // exactly8 makes 9 and gives 16. The encrypted text starts with this size and a dot.
            const auto expectedSize = (plainSize / 8 + 1) * 8;
            EXPECT_TRUE (encrypted.startsWith (juce::String (expectedSize) + ".")) << encrypted;
            EXPECT_EQ (callBuiltin (h, "String", "decrypt", encrypted, { k }).toString(), t) << t << " / " << k;
        }
    }

    // Texts that are no base-64 block give an empty text; a forged count
    // (JUCE would ask for 2^64 bytes) is refused before anything is sized.
    for (auto bad : { "nodot", "-8.AAAA", "4000000000.AAAA", "1000.AAAA" })
        EXPECT_EQ (callBuiltin (h, "String", "decrypt", bad, { "k" }).toString(), "") << bad;

    // A wrong key gives some text and nothing worse.
    auto encrypted = callBuiltin (h, "String", "encrypt", "secret message", { "right" });
    EXPECT_NE (callBuiltin (h, "String", "decrypt", encrypted, { "wrong" }).toString(), "secret message");
}

TEST (StringClass, NonFiniteNumbersBecomeTheirOwnWords)
{
    // JUCE's number text casts a NaN to int: every place the interpreter
    // writes a script's number goes through the project's number text.
    ScriptHarness h;
    const juce::var nan (std::numeric_limits<double>::quiet_NaN());

    // The words are simply appended: a, nan and inf make ananinf.
    EXPECT_EQ (callBuiltin (h, "String", "concat", "a", { nan, std::numeric_limits<double>::infinity() }).toString(), "ananinf");
    EXPECT_EQ (callBuiltin (h, "String", "substring", nan, { 0, 2 }).toString(), "na");
    EXPECT_EQ (callBuiltin (h, "Array", "join", makeArray ({ nan, 1 }), { "," }).toString(), "nan,1");
    EXPECT_EQ (callBuiltin (h, "String", "indexOf", "a nan", { nan }), juce::var (2));

    // The sort works on the array itself, and the join below reads the same list to see the new
    // order. The NaN takes its place by its word, between a and o.
    const auto list = makeArray ({ "o", nan, "a" });
    callBuiltin (h, "Array", "sortNatural", list);
    EXPECT_EQ (callBuiltin (h, "Array", "join", list, { "," }).toString(), "a,nan,o");

    // A number used as a property name goes through the same text, so the entry is found again
    // under "nan".
    EXPECT_EQ (h.eval ("(function() { var o = {}; o[Math.sqrt(-1)] = 3; return o[\"nan\"]; })()"), juce::var (3));
    EXPECT_EQ (h.eval ("[Math.sqrt(-1), 2].join(\"-\")").toString(), "nan-2");

    // A NaN equals no element; an infinity only an infinity, never the text "inf".
    EXPECT_EQ (callBuiltin (h, "Array", "indexOf", makeArray ({ "two", nan, 3.0 }), { nan }), juce::var (-1));
    EXPECT_EQ (callBuiltin (h, "Array", "indexOf", makeArray ({ "inf", std::numeric_limits<double>::infinity() }),
                            { std::numeric_limits<double>::infinity() }),
               juce::var (1));
    // This index is far beyond the range of an int and has to count as past the end of the text,
    // not wrap round to a valid position.
    EXPECT_EQ (callBuiltin (h, "String", "charAt", "abc", { 1.0e300 }).toString(), "");

    // JUCE's JSON reader sums the digits of a number in an int64 without a check.
    EXPECT_TRUE (callBuiltin (h, "String", "parseAsJSON", "{\"a\": 123456789012345678901234567890}").isVoid());
    // A number that fits is still read, so the refusal above is about the size of the number
    // alone.
    EXPECT_EQ (callBuiltin (h, "String", "parseAsJSON", "{\"a\": 12}")["a"], juce::var (12));
}

} // namespace
} // namespace taiv::test
