#include "tests/scripting/ScriptHarness.h"
#include "scripting/VariantBuffer.h"

namespace taiv::test
{
namespace
{

juce::var i64 (juce::int64 v) { return juce::var (v); }

TEST (Loops, ClassicLoops)
{
    struct Case { const char* body; juce::var expected; };

    const Case cases[] = {
        { "var s = 0; for (i = 0; i < 4; i++) s += i; return s;", i64 (6) },
        { "var s = 0; for (i = 0; i < 4; i++) { if (i == 1) continue; s += i; } return s;", i64 (5) },
        { "var s = 0; for (i = 0; ; i++) { if (i == 3) break; s += 1; } return s;", i64 (3) },
        { "var n = 0; while (n < 5) n++; return n;", i64 (5) },
        { "var n = 10; do { n++; } while (n < 5); return n;", i64 (11) },
        { "var n = 0; var passes = 0; do { passes++; n++; if (n < 3) continue; } while (0); return passes;", i64 (3) },
        { "for (i = 0; i < 10; i++) { if (i == 4) return i; } return -1;", i64 (4) },
    };

    for (auto& c : cases)
    {
        ScriptHarness h;
        auto o = h.run (c.body);
        ASSERT_FALSE (o.failed) << c.body << ": " << o.error;
        EXPECT_TRUE (sameValue (o.value, c.expected)) << c.body;
    }
}

// A counting loop's condition and step are run in place on the counter's
// stored value; every case here must give what the nodes give.
TEST (Loops, CountingLoopsGiveWhatTheirNodesGive)
{
    const SnippetCase cases[] = {
        { "var s = 0; for (var i = 0; i < 20; i++) { s = s + i * 2 - 1; } return s;", "", i64 (360) },
        { "var s = 0; for (var i = 3; i >= 0; i--) s += i; return s;", "", i64 (6) },
        { "var s = 0; for (var i = 0.5; i < 3; ++i) s += i; return s;", "", 4.5 },
        { "var k = 2; var n = 0; for (var i = 0; i < 7; i += k) n++; return [n, i];", "", juce::Array<juce::var> { i64 (4), i64 (8) } },
        { "var n = 0; for (var i = 10; i != 4; i -= 3 * 2) n++; return [n, i];", "", juce::Array<juce::var> { i64 (1), i64 (4) } },
        { "var n = 0; for (var i = 0; i <= 4; i = i + 2) n++; return n;", "", i64 (3) },
        // The limit and the counter change in the body.
        { "var lim = 3; var n = 0; for (var i = 0; i < lim; i++) { if (i == 0) lim = 5; n++; } return n;", "", i64 (5) },
        { "var n = 0; for (var i = 0; i < 10; i++) { if (i == 2) i = 8; n++; } return [n, i];", "", juce::Array<juce::var> { i64 (4), i64 (10) } },
        // The body defines names after the counter, so the stored values move.
        { "var n = 0; for (var i = 0; i < 3; i++) { var a1 = i; var a2 = i; var a3 = i; var a4 = i; var a5 = i; var a6 = i; var a7 = i; var a8 = i; n += a8; } return [n, i];",
          "", juce::Array<juce::var> { i64 (3), i64 (3) } },
        // A counter that stops being a number goes through the nodes.
        { "var t = \"\"; for (var i = 0; i < 3; i++) { t += i; if (i == 1) i = \"x\"; } return [t, i];", "",
          juce::Array<juce::var> { "01", "x1" } },
        // The step counts one name, the condition tests another.
        { "var n = 0; var j = 0; for (var i = 0; j < 3; i++) { j += 2; n++; } return [n, i];", "", juce::Array<juce::var> { i64 (2), i64 (2) } },
        // The limit is defined only after the first loop: it reads as undefined there.
        { "var n = 0; for (var i = 0; i < lim; i++) n++; var lim = 3; for (var j = 0; j < lim; j++) n++; return n;", "", i64 (3) },
        // A counter of the same name outside: the loop's assignment finds and uses it.
        { "var c = g(); return [c, i];", "var i = 100; var g = function () { var c = 0; for (var i = 0; i < 3; i++) c++; return c; };",
          juce::Array<juce::var> { i64 (3), i64 (3) } },
        // The counter and the limit in a function's own scope; calls in the
        // body make scopes of their own, with counters of the same name.
        { "return sum (4) + sum (3);", "var sum = function (n) { var c = 0; var j = 0; for (j = 0; j < n; j++) c += j; return c; };", i64 (9) },
        { "return r (3);", "var r = function (n) { var c = 1; var j = 0; for (j = 0; j < n; j++) c += r (j); return c; };", i64 (8) },
        // Functions made in the loop read the counter when they run.
        { "var fs = []; for (var i = 0; i < 3; i++) fs.push (function () { return i; }); return [fs[0](), fs[2]()];", "",
          juce::Array<juce::var> { i64 (3), i64 (3) } },
        // Counters and limits of the other kinds of names.
        { "for (r = 0; r < 4; r++) {} return r;", "reg r = 0;", i64 (4) },
        { "var n = 0; for (var i = 0; i < LIMIT; i++) n++; return n;", "const var LIMIT = 4;", i64 (4) },
        { "return f (5);", "inline function f (n) { local c = 0; for (i = 0; i < n; i++) c += i; return c; }", i64 (10) },
        // A do loop tests after the step.
        { "var n = 0; var i = 0; do { n++; i++; } while (i < 3); return n;", "", i64 (3) },
        { "var n = 0; for (var i = 0; i < 5; i++) { if (i % 2 == 0) continue; n++; } return n;", "", i64 (2) },
    };

    expectSnippetValues (cases);
}

TEST (Loops, CountingLoopFailuresKeepTheirPlace)
{
    ScriptHarness h;
    EXPECT_EQ (h.errorOf ("for (var i = 0; i < 2; k++) {}"),
               "test() - Line 2, column 42: Unqualified assignments are not supported anymore. "
               "Use `var` or `const var` or `reg` for definitions ");

    // A comparison the numbers cannot answer still reaches its operator.
    auto o = h.run ("var n = 0; for (var i = 0; i < \"3\"; i++) n++; return n;");
    ASSERT_FALSE (o.failed) << o.error;
    auto viaNodes = h.run ("var n = 0; var i = 0; while (true) { if (! (i < \"3\")) break; n++; i++; } return n;");
    ASSERT_FALSE (viaNodes.failed) << viaNodes.error;
    EXPECT_TRUE (sameValue (o.value, viaNodes.value));
}

TEST (Loops, ForInOverArraysObjectsAndBuffers)
{
    ScriptHarness h;
    auto* buffer = new juce::VariantBuffer (3);
    h.root().setProperty ("b", juce::var (buffer));

    auto o = h.run ("var a = [1, 2, 3]; var passes = 0; var sum = 0;"
                    "for (x in a) { a[a.length] = 0; sum += x; passes++; }"
                    "var keys = \"\"; var obj = {p: 1, q: 2};"
                    "for (k in obj) { keys += k; k = 7; }"
                    "for (s in b) { s = 0.5; }"
                    "var none = 0; for (e in []) none++; for (e in {}) none++;"
                    "for (x in a) { x = x * 10; }"
                    "return [sum, passes, keys, obj.p, obj.q, b[2], none, a[0], a[2]];");
    ASSERT_FALSE (o.failed) << o.error;

    const juce::var expected[] = { i64 (6), i64 (3), "pq", i64 (7), i64 (7), 0.5, i64 (0), i64 (10), i64 (30) };

    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE (sameValue (o.value[i], expected[i])) << i;
}

// A write to the name of a for-in loop over an object replaces the value at
// the position: every key stays, in its place.
TEST (Loops, ForInOverAnObjectReplacesValuesInPlace)
{
    ScriptHarness h;
    auto o = h.run ("var obj = {b: 1, a: 2, c: 3}; var n = 0;"
                    "for (k in obj) { k = k + n; n++; }"
                    "return obj;");
    ASSERT_FALSE (o.failed) << o.error;
    auto* obj = o.value.getDynamicObject();
    ASSERT_NE (obj, nullptr);

    const auto& properties = obj->getProperties();
    const char* const expected[][2] = { { "b", "b0" }, { "a", "a1" }, { "c", "c2" } };
    ASSERT_EQ (properties.size(), 3);

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (properties.getName (i).toString(), expected[i][0]) << i;
        EXPECT_EQ (properties.getValueAt (i).toString(), expected[i][1]) << i;
    }
}

TEST (Loops, ForInFailures)
{
    ScriptHarness h;
    EXPECT_TRUE (h.errorOf ("for (x in 5) {}").endsWith ("no iterable type "));
    EXPECT_TRUE (h.errorOf ("for (x in \"abc\") {}").endsWith ("no iterable type "));
}

TEST (Loops, RemovingElementsDuringForInFails)
{
    struct Shrinker : public ApiClass
    {
        Shrinker() : ApiClass (0)
        {
            addFunction ("pop", [] (ApiClass*, const juce::var& a) -> juce::var { a.getArray()->removeLast(); return {}; });
        }

        juce::Identifier getObjectName() const override { return "Arr"; }
    };

    ScriptHarness h;
    juce::ReferenceCountedObjectPtr<Shrinker> api (new Shrinker());
    h.engine->addApiObject (api.get());

    auto error = h.errorOf ("var a = [1, 2, 3]; for (x in a) { Arr.pop(a); var y = x; }");
    EXPECT_TRUE (error.endsWith ("Loop iterator index invalid. Do not change the array in a for...in loop ")) << error;
}

TEST (Loops, LoopVariableNameIsRestored)
{
    ScriptHarness h;
    auto o = h.run ("var x = 5; var s = 0; for (x in [1, 2]) s += x; return [x, s];");
    ASSERT_FALSE (o.failed) << o.error;
    EXPECT_TRUE (sameValue (o.value[0], i64 (5)));
    EXPECT_TRUE (sameValue (o.value[1], i64 (3)));

    EXPECT_EQ (h.errorOf ("for (var x in [1]) {}"), "Found ')' when expecting ';'");
    EXPECT_EQ (h.errorOf ("for (; i < 3; i++) {}"), "Found ';' when expecting an expression");
}

} // namespace
} // namespace taiv::test
