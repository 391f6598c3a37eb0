/*
 * Runs small scripts through a ParserHarness and checks how the engine behaves at its limits:
 * array indexes, argument counts, parse nesting and call depth. Each test builds its own harness,
 * and may reuse it after a failed run, so an error must not spoil the next script. Refusals are
 * matched on message text, so rewording an engine error breaks these tests.
 */
#include "tests/scripting/ScriptHarness.h"
#include "scripting/engine/CallDepthGuard.h"

namespace taiv::test
{

TEST (Guards, FarArrayIndexIsRefused)
{
    ParserHarness h;
    auto r = h.run ("function test() { local a = []; a[1e9] = 1; return a.length; }");
    ASSERT_TRUE (r.failed);
    EXPECT_TRUE (r.error.contains ("Array index 1000000000 is out of range (at most 4194304)")) << r.error;

    // A small gap is still allowed: writing index 3 of an empty array grows it to length 4.
    r = h.run ("function test() { local a = []; a[3] = 1; return a.length; }");
    EXPECT_TRUE (sameScriptValue (r.value, 4));
}

TEST (Guards, NonFiniteIndexesSaturate)
{
    ParserHarness h;
    const char* scripts[] = {
        "function test() { local a = [1, 2]; return a[0.0 / 0.0 * 1.0]; }",
        "function test() { local a = [1, 2]; return a[1e300]; }",
        "function test() { local a = [1, 2]; return a[-1e300]; }",
        "function test() { local a = [1, 2]; a[-1e300] = 5; return a.length; }",
    };

    auto r = h.run (scripts[0]);
    // Only the absence of an error is required for the NaN index; the value read is left
    // unchecked.
    EXPECT_FALSE (r.failed) << r.error;
    r = h.run (scripts[1]);
    EXPECT_FALSE (r.failed) << r.error;
    EXPECT_TRUE (r.value.isVoid());
    r = h.run (scripts[2]);
    EXPECT_TRUE (r.value.isVoid());
    r = h.run (scripts[3]);
    // The write at a huge negative index is dropped, so the length stays 2.
    EXPECT_TRUE (sameScriptValue (r.value, 2));
}

TEST (Guards, MoreArgumentsThanTheFixedSlotsAreDropped)
{
    juce::StringArray twenty;

    for (int i = 1; i <= 20; ++i)
        twenty.add (juce::String (i));

    const auto args = twenty.joinIntoString (", ");
    ParserHarness h;

    // Arguments 1 to 20 are passed but only a = 1 and b = 2 are bound, giving 3.
    auto r = h.run ("function f(a, b) { return a + b; }\nfunction test() { return f(" + args + "); }");
    ASSERT_FALSE (r.failed) << r.error;
    EXPECT_TRUE (sameScriptValue (r.value, 3));

    // Same check for an inline function called through a const var: 1 * 2 = 2.
    r = h.run ("inline function g(a, b) { return a * b; }\nconst var v = g;\nfunction test() { return v(" + args + "); }");
    ASSERT_FALSE (r.failed) << r.error;
    EXPECT_TRUE (sameScriptValue (r.value, 2));
}

TEST (Guards, DeepNestingIsAParseError)
{
    ParserHarness h;
    juce::String deep;

    for (int i = 0; i < 5000; ++i)
        deep << "(";

    // The parentheses are never closed, so the depth limit has to trigger before the parser
    // reaches the missing ")".
    auto r = h.run ("var x = " + deep + "1;");
    ASSERT_TRUE (r.failed);
    EXPECT_TRUE (r.error.startsWith ("Script nested too deeply")) << r.error;

    juce::String blocks;

    for (int i = 0; i < 5000; ++i)
        blocks << "{";

    r = h.run (blocks);
    EXPECT_TRUE (r.error.startsWith ("Script nested too deeply")) << r.error;
}

} // namespace taiv::test

namespace taiv::test
{

TEST (Guards, EndlessRecursionOfScriptFunctionsIsAScriptError)
{
    ParserHarness h;
    const char* scripts[] = {
        "function f(n) { return f(n + 1); }\nfunction test() { return f(0); }",
        "var g = function(n) { return [g(n)]; };\nfunction test() { return g(0); }",
    };

    for (auto* script : scripts)
    {
        auto r = h.run (script);
        ASSERT_TRUE (r.failed) << script;
        EXPECT_TRUE (r.error.contains ("Stack overflow: calls nested too deeply")) << r.error;
        // The depth must unwind to 0 on the error path too, not just on normal returns.
        EXPECT_EQ (ScriptCallDepthGuard::getCurrentDepth(), 0);
    }

    // Recursion within the limits still works.
    auto r = h.run ("function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }\nfunction test() { return fib(15); }");
    ASSERT_FALSE (r.failed) << r.error;
    // fib(15) makes 1973 calls but nests only 15 deep, so the limit must count depth, not total
    // calls.
    EXPECT_TRUE (sameScriptValue (r.value, 610));
}

} // namespace taiv::test
