#include "tests/scripting/builtins/BuiltinsHarness.h"
#include "scripting/api/ScriptErrorReport.h"

namespace taiv::test
{
namespace
{

TEST (IntegerClass, ParseIntTable)
{
    ScriptHarness h;

    const std::pair<juce::var, juce::var> cases[] = {
        { 7.9, 7 },
        { -7.9, -7 },
        { 1e300, std::numeric_limits<int>::max() },
        { "42abc", (juce::int64) 42 },
        { "-42", (juce::int64) -42 },
        { "  15 ", (juce::int64) 15 },
        { "0x1F", (juce::int64) 31 },
        { "0xff", (juce::int64) 255 },
        { "0x", (juce::int64) 0 },
        { "0X1F", (juce::int64) 1 },
        { "010", (juce::int64) 8 },
        { "09", (juce::int64) 0 },
        { "0.5", (juce::int64) 5 },
        { "abc", (juce::int64) 0 },
        { juce::var(), (juce::int64) 0 },
        { 12, (juce::int64) 12 },
        { "99999999999999999999999", std::numeric_limits<juce::int64>::max() },
    };

    for (auto& c : cases)
    {
        EXPECT_TRUE (sameValue (callBuiltin (h, "Integer", "parseInt", {}, { c.first }), c.second)) << c.first.toString();
        EXPECT_TRUE (sameValue (callBuiltin (h, "", "parseInt", {}, { c.first }), c.second)) << c.first.toString();
    }
}

TEST (IntegerClass, ParseFloatTable)
{
    ScriptHarness h;

    const std::pair<juce::var, double> cases[] = {
        { "2.5e3abc", 2500.0 }, { "abc", 0.0 }, { 3, 3.0 }, { true, 1.0 }, { "  -1.25 ", -1.25 }, { juce::var(), 0.0 },
        // Exponents too long for an int: beyond the double range either way.
        { "1e99999999999", std::numeric_limits<double>::infinity() }, { "-1e99999999999", -std::numeric_limits<double>::infinity() },
        { "1e-99999999999", 0.0 },
    };

    for (auto& c : cases)
        EXPECT_TRUE (sameValue (callBuiltin (h, "Integer", "parseFloat", {}, { c.first }), c.second)) << c.first.toString();
}

TEST (JSONClass, StringifyMatchesJuceAndTraceGivesTheSame)
{
    ScriptHarness h;
    auto o = h.eval ("{a: 1, b: [1, 2], c: \"text\", d: 0.1}");

    const auto expected = juce::JSON::toString (o, false, 15);
    const auto written = callBuiltin (h, "JSON", "stringify", {}, { o }).toString();
    EXPECT_EQ (written, expected);
    EXPECT_TRUE (written.containsChar ('\n'));
    EXPECT_EQ (callBuiltin (h, "", "trace", {}, { o }).toString(), expected);
    EXPECT_EQ (callBuiltin (h, "JSON", "stringify", {}).toString(), "null");
}

// JSON.stringify makes no text String.parseAsJSON would refuse: an object of
// 10,001 properties gives undefined and the script hears why, where the text
// was made and read back as nothing; undefined is written as JUCE writes it,
// as before.
TEST (JSONClass, StringifyMakesNoTextTheEngineWouldNotReadBack)
{
    ScriptHarness h;
    ScriptingApi::ScopedSoftReportRecorder reports;
    const auto objectOf = [&h] (int numNames)
    {
        return h.eval ("(function() { var o = {}; for (var i = 0; i < " + juce::String (numNames) + "; i++) o[\"n\" + i] = i; return o; })()");
    };

    const auto held = objectOf (10000);
    const auto text = callBuiltin (h, "JSON", "stringify", {}, { held });
    EXPECT_EQ (text.toString(), juce::JSON::toString (held, false, 15));
    EXPECT_EQ ((int) callBuiltin (h, "String", "parseAsJSON", text)["n9999"], 9999);
    EXPECT_TRUE (reports.getReports().isEmpty()) << reports.getReports().joinIntoString ("\n");

    EXPECT_TRUE (callBuiltin (h, "JSON", "stringify", {}, { objectOf (10001) }).isUndefined());
    EXPECT_EQ (reports.getReports(), juce::StringArray ("JSON.stringify: The JSON text holds more than 10000 names in one object, "
                                                        "which the engine would not read back"));

    reports.clear();
    EXPECT_EQ (callBuiltin (h, "JSON", "stringify", {}, { juce::var::undefined() }).toString(), "undefined");
    EXPECT_TRUE (reports.getReports().isEmpty()) << reports.getReports().joinIntoString ("\n");
}

// JSON.stringify makes no text of a value holding a function, which JUCE
// writes as the function's source and no reader takes back: it gives
// undefined and the script hears why, where it gave that text. trace, whose
// text a person reads, writes such a value as JUCE does.
TEST (JSONClass, StringifyRefusesAValueHoldingAFunctionWhichTraceWrites)
{
    ScriptHarness h;
    ScriptingApi::ScopedSoftReportRecorder reports;

    // JUCE asserts on writing a method of the engine, which trace leaves to it.
    struct Case { const char* what; const char* body; const char* topLevel; bool traced; };
    const Case cases[] = {
        { "a script function", "return function() { return 1; };", "", true },
        { "an object holding one", "return { a: 1, f: function() { return 1; } };", "", true },
        { "one deep in an array", "return [1, { list: [2, function(x) { return x; }] }];", "", true },
        { "an inline function", "return { f: g };", "inline function g(a) { return a; }", true },
        { "a method of the engine", "return { m: Integer.parseInt };", "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto o = h.run (c.body, c.topLevel);
        ASSERT_FALSE (o.failed) << o.error;

        reports.clear();
        EXPECT_TRUE (callBuiltin (h, "JSON", "stringify", {}, { o.value }).isUndefined());
        EXPECT_EQ (reports.getReports(),
                   juce::StringArray ("JSON.stringify: The value holds a function, whose text the engine would not read back"));

        if (! c.traced)
            continue;

        reports.clear();
        EXPECT_EQ (callBuiltin (h, "", "trace", {}, { o.value }).toString(), juce::JSON::toString (o.value, false, 15));
        EXPECT_TRUE (reports.getReports().isEmpty()) << reports.getReports().joinIntoString ("\n");
    }
}

// A table of 1,200 records of the same 300 names (3.6 MB) is written by
// JSON.stringify and trace as JUCE writes it, and read back: its writing was
// refused (undefined, and a script error) as more comparisons of names than
// one object of 10,000 names takes, which the reader no longer makes.
TEST (JSONClass, ATableOfRecordsIsStringifiedAndTraced)
{
    ScriptHarness h;
    ScriptingApi::ScopedSoftReportRecorder reports;
    juce::Array<juce::var> records;

    for (int r = 0; r < 1200; ++r)
    {
        auto* record = new juce::DynamicObject();

        for (int f = 0; f < 300; ++f)
            record->setProperty ("field" + juce::String (f), r + f);

        records.add (juce::var (record));
    }

    const juce::var table (records);
    const auto expected = juce::JSON::toString (table, false, 15);
    const auto text = callBuiltin (h, "JSON", "stringify", {}, { table });
    EXPECT_EQ (text.toString(), expected);
    EXPECT_EQ (callBuiltin (h, "", "trace", {}, { table }).toString(), expected);
    EXPECT_EQ ((int) callBuiltin (h, "String", "parseAsJSON", text)[1199]["field299"], 1498);
    EXPECT_TRUE (reports.getReports().isEmpty()) << reports.getReports().joinIntoString ("\n");
}

TEST (ObjectClass, DumpAndClone)
{
    ScriptHarness h;
    auto o = h.eval ("{list: [1, 2]}");

    EXPECT_TRUE (callBuiltin (h, "Object", "dump", o).isUndefined());

    auto copy = callBuiltin (h, "Object", "clone", o);
    ASSERT_NE (copy.getDynamicObject(), o.getDynamicObject());
    copy["list"].getArray()->add (3);
    EXPECT_EQ (o["list"].size(), 2);
    EXPECT_EQ (copy["list"].size(), 3);

    // An object that cannot copy itself gives void instead of reaching JUCE's assertion.
    struct Plain : public juce::ReferenceCountedObject {};
    EXPECT_TRUE (callBuiltin (h, "Object", "clone", juce::var (new Plain())).isVoid());
}

TEST (GlobalFunctions, TypeofCharToIntEval)
{
    ScriptHarness h;

    const std::pair<juce::var, const char*> types[] = {
        { juce::var(), "void" }, { juce::var::undefined(), "undefined" }, { true, "number" }, { 1.5, "number" },
        { (juce::int64) 3, "number" }, { makeArray ({ 1, 2 }), "object" }, { "a", "string" },
        { juce::var (new juce::DynamicObject()), "object" }, { makeFunction (h, "(a) { return a; }"), "function" },
        { h.root().getProperty ("parseInt"), "function" },
    };

    for (auto& t : types)
        EXPECT_EQ (callBuiltin (h, "", "typeof", {}, { t.first }).toString(), t.second);

    EXPECT_EQ (callBuiltin (h, "", "typeof", {}).toString(), "void");

    EXPECT_TRUE (sameValue (callBuiltin (h, "", "charToInt", {}, { "A" }), 65));
    EXPECT_TRUE (sameValue (callBuiltin (h, "", "charToInt", {}, { juce::String::fromUTF8 ("\xc3\xa4x") }), 228));
    EXPECT_TRUE (sameValue (callBuiltin (h, "", "charToInt", {}, { "" }), 0));
    EXPECT_TRUE (sameValue (callBuiltin (h, "", "charToInt", {}), 0));

    EXPECT_TRUE (sameValue (callBuiltin (h, "", "eval", juce::var (&h.root()), { "1 + 2" }), (juce::int64) 3));
    EXPECT_TRUE (callBuiltin (h, "", "eval", juce::var (new juce::DynamicObject()), { "1 + 2" }).isUndefined());
}

TEST (GlobalFunctions, ExecDefinesOnTheRootOnly)
{
    ScriptHarness h;
    EXPECT_TRUE (callBuiltin (h, "", "exec", juce::var (&h.root()), { "var fromExec = 5;" }).isUndefined());
    EXPECT_TRUE (sameValue (h.root().getProperty ("fromExec"), (juce::int64) 5));

    EXPECT_TRUE (callBuiltin (h, "", "exec", juce::var (new juce::DynamicObject()), { "var other = 5;" }).isUndefined());
    EXPECT_FALSE (h.root().hasProperty ("other"));

    EXPECT_THROW (callBuiltin (h, "", "exec", juce::var (&h.root()), { "var = ;" }), RO::Error);
}

TEST (GlobalFunctions, StoredInOrderBeforeTheClasses)
{
    ScriptHarness h;
    const char* expected[] = { "exec", "eval", "trace", "charToInt", "parseInt", "parseFloat", "typeof",
                               "Object", "Array", "String", "JSON", "Integer" };
    auto& props = h.root().getProperties();
    ASSERT_GE (props.size(), 12);

    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (props.getName (i).toString(), expected[i]);

    EXPECT_EQ (h.data().getApiIndex ("Math"), 0);
}

} // namespace
} // namespace taiv::test
