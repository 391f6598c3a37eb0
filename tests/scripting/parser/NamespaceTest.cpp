/*
 * Checks how names are placed in and found through script namespaces, by the pre-parse that
 * registers them and the main parse that fills them in. Whole scripts run through the harness;
 * where the state between the passes matters, a test drives `RO::Parser` by hand with `prescan`,
 * `readStatement` and, for a global, `execute`. Constants, registers and inline functions are held
 * per namespace, with root for the outermost code. The last tests read these lists as debug
 * entries and let an optimisation pass walk the functions.
 */
#include "tests/scripting/ScriptHarness.h"
#include "script_objects/DebugInformation.h"

namespace taiv::test
{

TEST (Namespaces, MembersResolveInTheirNamespaceFirst)
{
    ParserHarness h;
    const juce::String script =
        "const var x = 1;\n"
        "namespace A\n"
        "{\n"
        "    const var x = 2;\n"
        "    reg r = 10;\n"
        "    inline function get() { return x + A.x + root.x; }\n"
        "}\n"
        "function test() { return A.get() * 100 + x * 10 + A.r; }";

    auto r = h.run (script);
    ASSERT_FALSE (r.failed) << r.error;
    // Inside A a plain x is A's own, so get() gives 2 + 2 + 1 = 5. Outside, x is root's 1, and the
    // sum is 500 + 10 + 10.
    EXPECT_TRUE (sameScriptValue (r.value, 5 * 100 + 10 + 10));
}

TEST (Namespaces, UseBeforeDefinitionThroughThePreParse)
{
    ParserHarness h;
    // test names N and K before either is defined. The pre-parse has registered them, and their
    // values are set before test runs: 4 * 2 + 1 = 9.
    auto r = h.run ("function test() { return N.twice(K) + N.c; }\n"
                    "namespace N { const var c = 1; inline function twice(v) { return v * 2; } }\n"
                    "const var K = 4;");
    ASSERT_FALSE (r.failed) << r.error;
    EXPECT_TRUE (sameScriptValue (r.value, 9));
}

TEST (Namespaces, ThirtyTwoRegistersPerNamespace)
{
    juce::String ok, tooMany;

    for (int i = 0; i < 32; ++i)
        ok << "reg r" << i << " = " << i << ";\n";

    ParserHarness h;
    // Root is full with r0 to r31, yet B can take one more since the limit counts per namespace:
    // 31 + 100 = 131.
    auto r = h.run (ok + "namespace B { reg r0 = 100; }\nfunction test() { return r31 + B.r0; }");
    ASSERT_FALSE (r.failed) << r.error;
    EXPECT_TRUE (sameScriptValue (r.value, 131));

    r = h.run (ok + "reg r32;");
    ASSERT_TRUE (r.failed);
    EXPECT_EQ (r.error, "root.r32: error at definition");
    EXPECT_EQ (r.line, 33);
    EXPECT_EQ (r.column, 5);

    r = h.run ("namespace C { reg a; reg a; }");
    EXPECT_EQ (r.error, "C.a: error at definition");
}

struct NamespaceErrorCase
{
    const char* name;
    const char* script;
    const char* message;
    int line, column;
};

// The duplicate A is reported at its name, column 11 after `namespace `. An unbalanced brace is
// noticed at the end of the text, one past its last character: the 20 characters of the open
// namespace give column 21.
static const NamespaceErrorCase namespaceErrors[] = {
    { "nested", "namespace A {\n namespace B {} }", "Nesting of namespaces is not allowed", 2, 2 },
    { "duplicate", "namespace A {}\nnamespace A {}", "Duplicate namespace A", 2, 11 },
    { "root is taken", "namespace root {}", "Duplicate namespace root", 1, 11 },
    { "open at end", "namespace A { var x;", "Parsing error (open namespace)", 1, 21 },
    { "too many closing braces", "}\nnamespace A { }", "Parsing error (open namespace)", 2, 16 },
    { "const below top level", "function test() { const var k = 1; }", "const var declaration must be on global level", 1, 29 },
    { "const inside inline function", "inline function f() { const var k = 1; }", "const var declaration must be on global level", 1, 33 },
    { "const without name", "const var ;", "Expected identifier for const var declaration", 1, 11 },
    { "const twice", "const var k = 1;\nconst var k = 2;", "Duplicate const var declaration.", 2, 11 },
    { "register without name", "reg ;", "Found ';' when expecting identifier", 1, 5 },
    { "inline function without name", "inline function (a) {}", "Found '(' when expecting identifier", 1, 17 },
    { "namespace without name", "namespace { }", "Found '{' when expecting identifier", 1, 11 },
    { "include inside namespace", "namespace A { include(\"x.js\"); }", "Including files inside namespaces is not supported", 1, 22 },
};

TEST (Namespaces, PreParseAndNamespaceErrors)
{
    ParserHarness h;

    for (auto& c : namespaceErrors)
    {
        // There is no reset between the cases, though several scripts declare A or k again, so
        // each run must begin without the names of the one before.
        auto r = h.run (c.script);
        ASSERT_TRUE (r.failed) << c.name;
        EXPECT_EQ (r.error, juce::String (c.message)) << c.name;
        EXPECT_EQ (r.line, c.line) << c.name;
        EXPECT_EQ (r.column, c.column) << c.name;
    }
}

TEST (Namespaces, SameConstantInTwoNamespacesAndConstInsideNamespaceBlocks)
{
    ParserHarness h;
    // The if block opens no scope for a const: j belongs to A and is reached as A.j, giving 1 + 2
    // + 3 = 6. A const in a function body is an error instead.
    auto r = h.run ("const var k = 1;\nnamespace A { const var k = 2; if (1) { const var j = 3; } }\n"
                    "function test() { return k + A.k + A.j; }");
    ASSERT_FALSE (r.failed) << r.error;
    EXPECT_TRUE (sameScriptValue (r.value, 6));
}

TEST (Namespaces, GlobalKeepsItsValueUntilTheStatementRuns)
{
    ParserHarness h;
    juce::DynamicObject::Ptr globals (new juce::DynamicObject());
    globals->setProperty ("g", 1);
    h.engine->attachGlobals (globals.get());

    RO::Parser p ("global g = 5;", {}, h.data());
    auto s = p.readStatement();
    // Reading the statement keeps the 1 that g already has; the 5 arrives when it executes. A
    // global without an initialiser, such as fresh below, is created as undefined by the reading
    // alone.
    EXPECT_TRUE (sameScriptValue (globals->getProperty ("g"), 1));

    RO::ExecutionScope scope (nullptr, &h.root(), &h.root());
    s->execute (scope, nullptr);
    EXPECT_TRUE (sameScriptValue (globals->getProperty ("g"), 5));

    RO::Parser q ("global fresh;", {}, h.data());
    q.readStatement();
    EXPECT_TRUE (globals->getProperty ("fresh").isUndefined());
}

TEST (Namespaces, ConstantsHoldTheirStateMarkers)
{
    ParserHarness h;
    RO::Parser p ("const var a = 1; namespace N { const var b = 2; }", {}, h.data());
    // prescan records each constant, in N too, with the marker undeclared. Reading the statement
    // turns a into uninitialised; it is not executed here, so a never gets its 1.
    p.prescan ("const var a = 1; namespace N { const var b = 2; }", {});

    EXPECT_EQ (h.data().constObjects["a"].toString(), "undeclared");
    ASSERT_NE (h.data().findNamespace ("N"), nullptr);
    EXPECT_EQ (h.data().findNamespace ("N")->constObjects["b"].toString(), "undeclared");

    p.readStatement();
    EXPECT_EQ (h.data().constObjects["a"].toString(), "uninitialised");
}

TEST (Namespaces, ExternBlocksAreSkippedByThePreParse)
{
    ParserHarness h;
    RO::Parser p ({}, {}, h.data());
    // The inner pair of braces checks that skipping follows the nesting: stopping at the first
    // closing brace would leave one over before seen.
    p.prescan ("extern \"C\" { const var hidden = 1; { } }\nconst var seen = 2;", {});

    EXPECT_FALSE (h.data().constObjects.contains ("hidden"));
    EXPECT_TRUE (h.data().constObjects.contains ("seen"));

    // The main parse has no statement for them.
    auto r = h.run ("extern \"C\" { }");
    EXPECT_EQ (r.error, "Found 'extern' when expecting a statement");
}

TEST (Namespaces, IllegalAndUnknownNamespaceInTheMainParse)
{
    ParserHarness h;
    // Without the pre-parse Q was never registered, so the main parse has no namespace to fill.
    auto r = h.compile ("namespace Q { }", false);
    EXPECT_EQ (r.error, "Error at parsing namespace");

    r = h.run ("namespace Synth { }");
    EXPECT_EQ (r.error, "Illegal namespace ID");
}

TEST (Namespaces, DebugChildrenAreRegistersThenInlineFunctionsThenConstants)
{
    ParserHarness h;
    auto r = h.compile ("namespace E { }\n"
                    "namespace N { reg a = 1; reg b = 2; inline function f() { return 1; } const var x = 1; const var y = 2; const var z = 3; }\n"
                    "function test() { N.b = 20; return 0; }");
    ASSERT_FALSE (r.failed) << r.error;

    auto* e = h.data().findNamespace ("E");
    EXPECT_EQ (e->getNumChildElements(), 0);
    EXPECT_EQ (e->getChildElement (0), nullptr);

    RO::JavascriptNamespace::Ptr n (h.data().findNamespace ("N"));
    ASSERT_EQ (n->getNumChildElements(), 6);
    EXPECT_EQ (n->getChildElement (0)->getTextForName(), "N.a");
    EXPECT_EQ (n->getChildElement (1)->getTextForName(), "N.b");
    EXPECT_EQ (n->getChildElement (2)->getTextForName(), "N.f()");
    EXPECT_EQ (n->getChildElement (3)->getTextForName(), "N.x");
    EXPECT_EQ (n->getChildElement (5)->getTextForName(), "N.z");
    EXPECT_EQ (n->getChildElement (6), nullptr);

    // The entry reads the register anew on each call: 2 from the initialiser, then 20 once test
    // has run.
    auto registerEntry = n->getChildElement (1);
    EXPECT_TRUE (sameScriptValue (static_cast<DebugInformation*> (registerEntry.get())->getValue(), 2));
    h.engine->runCallbackByIndex (1, nullptr);
    EXPECT_TRUE (sameScriptValue (static_cast<DebugInformation*> (registerEntry.get())->getValue(), 20));

    // This reference must go before the reset, or it would keep N alive and the entry could still
    // read its value. The entry itself lives on and then answers void.
    n = nullptr;
    h.reset(); // the namespace goes with its engine
    EXPECT_TRUE (static_cast<DebugInformation*> (registerEntry.get())->getValue().isVoid());
}

/** Replaces every literal 1 by a literal 2. */
struct OneToTwoPass : public RO::OptimizationPass
{
    juce::String getPassName() const override { return "OneToTwo"; }

    RO::Statement* optimiseStatement (RO::Statement*, RO::Statement* statement) override
    {
        // The type test comes before the cast because (int) would turn 1.5 into 1 as well. The new
        // literal 2 no longer matches, so walking the tree again changes nothing.
        if (auto* l = dynamic_cast<RO::LiteralValue*> (statement); l != nullptr && (l->value.isInt() || l->value.isInt64()) && (int) l->value == 1)
            return new RO::LiteralValue (l->location, 2);

        return statement;
    }
};

TEST (Namespaces, OptimisationPassesWalkInlineFunctionsOfEveryNamespaceAndCallbacks)
{
    ParserHarness h;
    // The pass must be in the list before compile, which applies it. The three 1s stand in f, N.g
    // and test, giving 2 * 100 + 2 * 10 + 2 = 222 and a count of 3; 100 and 10 do not match.
    h.data().optimizations.add (new OneToTwoPass());

    auto r = h.compile ("inline function f() { return 1; }\nnamespace N { inline function g() { return 1; } }\n"
                        "function test() { return f() * 100 + N.g() * 10 + 1; }");
    ASSERT_FALSE (r.failed) << r.error;
    EXPECT_TRUE (sameScriptValue (h.engine->runCallbackByIndex (1, nullptr), 222));
    EXPECT_EQ (h.owner.getOptimisationReport().upToFirstOccurrenceOf ("\n", false, false), "OneToTwo: 3");
}

} // namespace taiv::test
