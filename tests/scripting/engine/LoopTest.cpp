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
