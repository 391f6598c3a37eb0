#include "tests/scripting/ScriptHarness.h"
#include "tests/support/CountingAllocator.h"

namespace taiv::test
{
namespace
{

/** Compiles and runs a script in an engine of its own, then destroys it. */
void runInOwnEngine (const juce::String& script)
{
    ScriptHarness h;
    ASSERT_TRUE (h.compile ("return 0;", script).wasOk()) << script;
    auto result = juce::Result::ok();
    h.engine->runCallbackByIndex (1, &result);
    ASSERT_TRUE (result.wasOk()) << script;
}

// Every block a script's engine takes is given back when it goes, the
// objects and arrays the script left in cycles included.
TEST (CycleCollector, AnEngineFreesTheCyclesItsScriptMade)
{
    const char* scripts[] = {
        "var o = {};\no.x = o;",
        "String.f = String;",
        "Array.a = [Array];",
        "var a = [];\na.push(a);",
        "var a = [1];\nvar b = [a];\na.push(b);",
        "var o = {};\no.a = [o];",
        "var x = {a: {b: {}}};\nx.a.b.c = x;",
        "var f = function() { return 1; };\nf.self = f;",
        "var f = function() { return 1; };\nvar o = {f: f};\nf.o = o;",
        "const var c = {};\nc.c = c;",
        "reg r = {};\nr.r = r;",
        "namespace N { const var k = {}; }\nN.k.k = N.k;",
        "var o = {};\ninline function g() { return o; }\no.g = g;\ng();",
        // Through a call in a function's code: only clearing the function frees the inline function.
        "var o = {};\ninline function g() { return o; }\no.f = function() { return g(); };\no.f();",
    };

    for (auto* script : scripts)
    {
        // Names and other process-wide tables fill on the first run.
        runInOwnEngine (script);

        ScopedAllocationCounter counter;
        runInOwnEngine (script);
        EXPECT_EQ (counter.getNumAllocations(), counter.getNumDeallocations()) << script;
    }
}

// What another owner still refers to keeps what it holds: the collector
// clears only objects nothing outside the engine can reach.
TEST (CycleCollector, ObjectsHeldElsewhereKeepTheirValues)
{
    juce::DynamicObject::Ptr globals (new juce::DynamicObject());
    juce::var kept;

    {
        ScriptHarness h;
        h.engine->attachGlobals (globals.get());
        ASSERT_TRUE (h.compile ("return 0;",
                                "Globals.shared = {};\nGlobals.shared.self = Globals.shared;\n"
                                "var mine = {shared: Globals.shared};\nmine.self = mine;\n"
                                "var kept = [1];\nkept.push(kept);\nkept.push(mine);").wasOk());
        kept = h.root().getProperty ("kept");
    }

    const auto shared = globals->getProperty ("shared");
    ASSERT_TRUE (shared.isObject());
    EXPECT_EQ (shared.getProperty ("self", {}).getObject(), shared.getObject());

    // Held by the host: the array, and the object it reaches, stay whole.
    ASSERT_EQ (kept.size(), 3);
    EXPECT_EQ (kept[1].getArray(), kept.getArray());
    EXPECT_EQ (kept[2].getProperty ("self", {}).getObject(), kept[2].getObject());
    EXPECT_EQ (kept[2].getProperty ("shared", {}).getObject(), shared.getObject());

    // Nothing else is left to refer to them: the test breaks its own cycles.
    kept[2].getDynamicObject()->clear();
    kept.getArray()->clear();
    shared.getDynamicObject()->clear();
}

} // namespace
} // namespace taiv::test
