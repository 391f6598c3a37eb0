/*
 * Checks how scripts find, read and write names, members and subscripts, and what happens when a
 * target is missing, out of range or fixed. Values are placed in the engine from C++ as root
 * properties, registers, constants, namespaces or callback slots, then a snippet runs and both its
 * result and the state left behind are compared. Such values are set before the snippet that uses
 * them is compiled, and a reset of the harness drops them, so they have to be set again. Expected
 * values keep 32-bit and 64-bit integers apart.
 */
#include "tests/scripting/ScriptHarness.h"
#include "scripting/VariantBuffer.h"

namespace taiv::test
{
namespace
{

juce::var refInt64 (juce::int64 v) { return juce::var (v); }

TEST (References, UnqualifiedNames)
{
    ScriptHarness h;
    EXPECT_TRUE (sameValue (h.eval ("neverDefined"), juce::var::undefined()));

    // The body follows "function test() {" on the second line, so it starts at column 18. The name
    // takes columns 18 to 29, and column 31 is the "=", where the error is reported.
    EXPECT_EQ (h.errorOf ("neverDefined = 1;"),
               "test() - Line 2, column 31: Unqualified assignments are not supported anymore. "
               "Use `var` or `const var` or `reg` for definitions ");

    // A top-level `var` becomes a property of the root, so the assignment inside `test` finds an
    // existing name and changes it there.
    auto o = h.run ("x = x + 1; return x;", "var x = 1;");
    ASSERT_FALSE (o.failed) << o.error;
    EXPECT_TRUE (sameValue (o.value, refInt64 (2)));
    EXPECT_TRUE (sameValue (h.root().getProperty ("x"), refInt64 (2)));
}

TEST (References, CallbackParametersAndLocalsAreResetAfterEveryRun)
{
    ScriptHarness h;
    // The harness has already added callbacks 0 and 1, so this one gets index 2, which the runs
    // below use.
    h.engine->addCallback ("onControl", 2, 11.6);
    auto* cb = h.data().findCallback ("onControl");
    // The local must be known to the callback, because the body assigns `scratch` without `var`
    // and an unknown name would be refused.
    cb->locals.set ("scratch", juce::var());

    ASSERT_TRUE (h.engine->executeSnippet ("function onControl(component, value) { scratch = value * 2; return scratch + component; }",
                                           false, "onControl").wasOk());
    EXPECT_TRUE (cb->defined);
    EXPECT_EQ (cb->parameterNames[0].toString(), "component");
    EXPECT_EQ (cb->parameterNames[1].toString(), "value");

    // Arguments are written straight into the slots before a run: 20 * 2 + 1 gives 41.
    cb->parameterValues[0] = 1;
    cb->parameterValues[1] = 20;
    // Starts as a failure so that the check for success proves the run has written the result.
    auto r = juce::Result::fail ("untouched");
    EXPECT_TRUE (sameValue (h.engine->runCallbackByIndex (2, &r), refInt64 (41)));
    EXPECT_TRUE (r.wasOk());

    EXPECT_TRUE (cb->parameterValues[0].isVoid());
    EXPECT_TRUE (cb->parameterValues[1].isVoid());
    EXPECT_TRUE (cb->locals["scratch"].isVoid());

    // A failing run resets them as well.
    ASSERT_TRUE (h.engine->executeSnippet ("function onControl(a, b) { scratch = 1; scratch = b * {}; }", false, "onControl").wasOk());
    // 2.5 * {} fails after `scratch` has been set to 1, so there is a value left over that the
    // reset has to remove.
    cb->parameterValues[1] = 2.5;
    EXPECT_TRUE (h.engine->runCallbackByIndex (2, &r).isVoid());
    EXPECT_TRUE (r.failed());
    EXPECT_TRUE (cb->parameterValues[1].isVoid());
    EXPECT_TRUE (cb->locals["scratch"].isVoid());
}

TEST (References, CallbackDefinitionNeedsItsParameterCount)
{
    ScriptHarness h;
    h.engine->addCallback ("onControl", 2, 11.6);

    // The callback was added with two parameters, so after the first name the parser insists on a
    // comma.
    auto r = h.engine->executeSnippet ("function onControl(a) {}", false, "onControl");
    EXPECT_EQ (r.getErrorMessage(), "Found ')' when expecting ','");

    auto empty = h.engine->executeSnippet ("function onInit() {}", true, "onInit");
    EXPECT_TRUE (empty.wasOk());
    // An empty body compiles but leaves the callback marked as not defined.
    EXPECT_FALSE (h.data().findCallback ("onInit")->defined);

    auto tooMany = h.engine->executeSnippet ("function onInit(a) {}", true, "onInit");
    EXPECT_EQ (tooMany.getErrorMessage(), "Found identifier when expecting ')'");
}

TEST (References, GlobalsFollowTheCurrentGlobalsObject)
{
    ScriptHarness h;
    juce::DynamicObject::Ptr first (new juce::DynamicObject());
    first->setProperty ("g", 1);
    h.engine->attachGlobals (first.get());
    EXPECT_TRUE (sameValue (h.root().getProperty ("Globals"), juce::var (first.get())));

    // Compiled while `first` is attached, but run only after the switch.
    ASSERT_TRUE (h.compile ("g = g + 1; return g;").wasOk());

    juce::DynamicObject::Ptr second (new juce::DynamicObject());
    second->setProperty ("g", 10);
    h.engine->attachGlobals (second.get());

    // 10 + 1 gives 11 and `first` keeps its 1: the name is looked up in the globals object
    // attached at the time of the run, not the one seen by the compiler.
    EXPECT_TRUE (sameValue (h.engine->runCallbackByIndex (1, nullptr), refInt64 (11)));
    EXPECT_TRUE (sameValue (first->getProperty ("g"), 1));
}

TEST (References, RegistersConstantsAndNamespaces)
{
    ScriptHarness h;
    h.data().registers.addRegister ("r", 3);
    h.data().constObjects.set ("C", 4);

    RO::JavascriptNamespace::Ptr ns (new RO::JavascriptNamespace ("N"));
    // The same name as the constant outside, so the results show which holder each spelling
    // reaches: `C` and `root.C` give 4, `N.C` gives 40.
    ns->constObjects.set ("C", 40);
    h.data().namespaces.add (ns);

    auto o = h.run ("r = r + 1; return [r, C, N.C, root.C];");
    ASSERT_FALSE (o.failed) << o.error;
    EXPECT_TRUE (sameValue (o.value[0], refInt64 (4)));
    // Constants keep the 32-bit kind they were given from C++, while the register turned 64-bit
    // through the script's addition.
    EXPECT_TRUE (sameValue (o.value[1], 4));
    EXPECT_TRUE (sameValue (o.value[2], 40));
    EXPECT_TRUE (sameValue (o.value[3], 4));
    EXPECT_TRUE (sameValue (*h.data().registers.getSlot (0), refInt64 (4)));

    // Refused even though the new value equals the old one.
    EXPECT_TRUE (h.errorOf ("C = 4;").endsWith ("Can't assign to this expression! "));

    // An object held by a constant can still change; only the binding is fixed.
    h.reset();
    h.data().constObjects.set ("O", new juce::DynamicObject());
    auto member = h.run ("O.x = 5; return O.x;");
    EXPECT_TRUE (sameValue (member.value, refInt64 (5)));
}

// Calls of a function held in a constant borrow it; calls of one held in a
// variable keep their own reference, since the call may replace the variable.
TEST (References, FunctionsCalledThroughConstantsAndVariables)
{
    ScriptHarness h;

    struct Case { const char* name; const char* topLevel; const char* body; double expected; };

    // The sum of 0 to 99 is 4950. In the last case the function overwrites the variable that holds
    // it before its loop starts; 50 rounds of adding 2 still give 100, so the running call must
    // keep the function alive by itself.
    const Case cases[] = {
        { "constant in a loop", "const var add = function (a, b) { return a + b; };",
          "var s = 0; for (var i = 0; i < 100; i++) { s = add (s, i); } return s;", 4950.0 },
        { "constant, recursive", "const var fib = function (n) { return n < 2 ? n : fib (n - 1) + fib (n - 2); };",
          "return fib (12);", 144.0 },
        { "constant, missing arguments", "const var second = function (a, b) { return isDefined (b) ? 1 : 2; };",
          "return second (1);", 2.0 },
        { "constant, this is the caller's scope", "const var hasThis = function () { return isDefined (this); };",
          "return hasThis() ? 1 : 0;", 1.0 },
        { "variable replaced by its own call", "var g = function (n) { g = 0; var t = 0; for (var i = 0; i < 50; i++) { t = t + n; } return t; };",
          "return g (2);", 100.0 },
    };

    for (const auto& c : cases)
    {
        auto o = h.run (c.body, c.topLevel);
        ASSERT_FALSE (o.failed) << c.name << ": " << o.error;
        // Compared as doubles, so the integer width does not matter here.
        EXPECT_EQ ((double) o.value, c.expected) << c.name;
    }
}

TEST (References, ArraysGrowAndIgnoreNegativeIndexes)
{
    ScriptHarness h;
    // Writing index 5 of an empty array grows it to six elements, while the write to -1 is
    // dropped.
    auto o = h.run ("var a = []; a[5] = 1; a[-1] = 2; return [a, a[-1], a[6], a.length];");
    ASSERT_FALSE (o.failed) << o.error;

    auto* a = o.value[0].getArray();
    ASSERT_NE (a, nullptr);
    ASSERT_EQ (a->size(), 6);

    // The gap is filled with undefined, whereas reads outside the array give void; the two are
    // checked separately.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE (a->getReference (i).isUndefined()) << i;

    EXPECT_TRUE (sameValue (a->getReference (5), refInt64 (1)));
    EXPECT_TRUE (o.value[1].isVoid());
    EXPECT_TRUE (o.value[2].isVoid());
    EXPECT_TRUE (sameValue (o.value[3], 6));
}

TEST (References, ObjectsAndMembers)
{
    ScriptHarness h;
    // A repeated member keeps its last value, so `y` is 3, and a trailing comma is accepted in
    // objects and arrays. An empty key reads as undefined, but a missing member, `length` on a
    // plain object included, reads as void.
    auto o = h.run ("var o = {\"x\": 1, y: 2, y: 3,}; o[\"x\"] = 7; o.z = 9;"
                    "return [o.x, o.y, o[\"z\"], o[\"\"], o.missing, o.length, \"abc\".length, [1, 2,].length];");
    ASSERT_FALSE (o.failed) << o.error;

    EXPECT_TRUE (sameValue (o.value[0], refInt64 (7)));
    EXPECT_TRUE (sameValue (o.value[1], refInt64 (3)));
    EXPECT_TRUE (sameValue (o.value[2], refInt64 (9)));
    EXPECT_TRUE (o.value[3].isUndefined());
    EXPECT_TRUE (o.value[4].isVoid());
    EXPECT_TRUE (o.value[5].isVoid());
    EXPECT_TRUE (sameValue (o.value[6], 3));
    EXPECT_TRUE (sameValue (o.value[7], 2));
}

TEST (References, SubscriptsOfTextsAndNumbers)
{
    ScriptHarness h;
    // Reading a subscript of a text or number is harmless and gives undefined; only storing
    // through one, or through a member, is an error.
    EXPECT_TRUE (h.eval ("\"abc\"[0]").isUndefined());
    EXPECT_TRUE (h.eval ("(5)[0]").isUndefined());
    EXPECT_TRUE (h.errorOf ("var s = \"abc\"; s[0] = 1;").endsWith ("Cannot assign to this expression! "));
    EXPECT_TRUE (h.errorOf ("var n = 1; n.x = 1;").endsWith ("Cannot assign to this expression! "));
}

TEST (References, BufferSamples)
{
    ScriptHarness h;
    auto* buffer = new juce::VariantBuffer (512);
    // The root property keeps the buffer alive, and the raw pointer lets the test look at the
    // stored samples.
    h.root().setProperty ("b", juce::var (buffer));
    h.data().constObjects.set ("INF", std::numeric_limits<double>::infinity());

    // Infinity is stored as 0, and so is 1.0e-40, which lies below the smallest normal float
    // (about 1.2e-38). The write of 0.25 after them shows that ordinary samples still arrive.
    auto o = h.run ("b[1] = 0.5; b[2] = INF; b[3] = 1.0e-40; b[4] = 0.25; return [b[1], b.length];");
    ASSERT_FALSE (o.failed) << o.error;
    EXPECT_TRUE (sameValue (o.value[0], 0.5));
    EXPECT_TRUE (sameValue (o.value[1], 512));
    EXPECT_EQ (buffer->getReadPointer()[2], 0.0f);
    EXPECT_EQ (buffer->getReadPointer()[3], 0.0f);
    EXPECT_EQ (buffer->getReadPointer()[4], 0.25f);

    juce::String expected;

    // Index 512 is one past the last sample. The buffer's own exception text is caught here so
    // that the script error can be compared with it without spelling it out; the two must match
    // exactly, with no position added.
    try
    {
        (*buffer)[512];
    }
    catch (const juce::String& s)
    {
        expected = s;
    }

    EXPECT_EQ (h.errorOf ("return b[512];"), expected);
}

TEST (References, HostileSubscriptsAndSamplesAreDefined)
{
    ScriptHarness h;
    auto* buffer = new juce::VariantBuffer (4);
    h.root().setProperty ("b", juce::var (buffer));

    // A NaN index is index 0; indexes beyond the int range saturate.
    auto o = h.run ("var a = [1, 2, 3]; return [a[Math.sqrt(-1)], a[1e300], a[-1e300], a[2147483648]];");
    ASSERT_FALSE (o.failed) << o.error;
    EXPECT_TRUE (sameValue (o.value[0], refInt64 (1)));

    // The saturated indexes lie far outside the three elements, so they read as void like other
    // indexes out of range.
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE (o.value[i].isVoid()) << i;

    // Values beyond the float range and NaN are no samples.
    o = h.run ("b[0] = 1e300; b[1] = -1e300; b[2] = Math.sqrt(-1); b[Math.sqrt(-1)] = 0.5; b[3] = 0.25; return 0;");
    ASSERT_FALSE (o.failed) << o.error;
    // The first write left 0 here; 0.5 comes from the later write through the NaN index, which
    // lands on index 0.
    EXPECT_EQ (buffer->getReadPointer()[0], 0.5f);
    EXPECT_EQ (buffer->getReadPointer()[1], 0.0f);
    EXPECT_EQ (buffer->getReadPointer()[2], 0.0f);
    EXPECT_EQ (buffer->getReadPointer()[3], 0.25f);
}

/** An indexed object with the members "a" (0) and "b" (1). */
struct TwoSlots : public ConstScriptingObject,
                  public AssignableObject
{
    TwoSlots() : ConstScriptingObject (1) { storeConstant ("B", 1); }

    juce::Identifier getObjectName() const override { return "TwoSlots"; }

    void assign (int index, const juce::var& v) override { values.set (index, v); }
    // Counts through a mutable member because the interface makes this method const.
    juce::var getAssignedValue (int index) const override { ++reads; return values[index]; }

    // Turns a key into a slot: "a" is 0, "b" is 1, other texts give -1, which the engine reports
    // as a property not found. Keys that are not text are taken as the index itself.
    int resolveIndex (const juce::var& key) const override
    {
        ++resolves;
        if (key.isString())
            return key.toString() == "a" ? 0 : key.toString() == "b" ? 1 : -1;
        return (int) key;
    }

    juce::Array<juce::var> values { 10, 20 };
    mutable int resolves = 0;
    mutable int reads = 0;
};

TEST (References, IndexedObjectsResolveLiteralKeysOnce)
{
    ScriptHarness h;
    // The counted pointer keeps the object alive across the harness reset and gives access to its
    // counters.
    juce::ReferenceCountedObjectPtr<TwoSlots> slots (new TwoSlots());
    h.data().constObjects.set ("S", juce::var (slots.get()));

    ASSERT_TRUE (h.compile ("S[\"b\"] = S[\"b\"] + 1; var i = 0; return [S[\"b\"], S[i], S[S.B], S.B, S.nothing];").wasOk());

    // Runs the same compiled code twice. The object keeps its values, so slot 1 goes from 20 to 21
    // and then to 22, while the number of resolved keys must not grow in the second run.
    for (int run = 0; run < 2; ++run)
    {
        auto v = h.engine->runCallbackByIndex (1, nullptr);
        EXPECT_TRUE (sameValue (v[0], refInt64 (21 + run)));
        EXPECT_TRUE (sameValue (v[1], 10));
        EXPECT_TRUE (sameValue (v[2], refInt64 (21 + run)));
        EXPECT_TRUE (sameValue (v[3], 1));
        EXPECT_TRUE (v[4].isUndefined());
    }

    // Two subscripts with the literal "b" resolve once each, the third caches
    // through the constant; the variable index resolves nothing.
    EXPECT_EQ (slots->resolves, 3);

    // An unknown literal key is an error, unlike the unknown member `S.nothing`, which reads as
    // undefined.
    EXPECT_TRUE (h.errorOf ("return S[\"c\"];").endsWith ("Property c not found "));

    h.reset();
    h.data().constObjects.set ("S", juce::var (slots.get()));
    // A constant, but holding a plain object. It shows that being a constant is not enough for a
    // dotted key: the parent must be a constant scripting object like `S`.
    h.data().constObjects.set ("D", new juce::DynamicObject());
    EXPECT_TRUE (h.errorOf ("var o = {k: 0}; return S[o.k];")
                     .endsWith ("[]-access using dot operator only valid with const objects as parent "));
    EXPECT_TRUE (h.errorOf ("return S[D.k];")
                     .endsWith ("[]-access using dot operator only valid with const objects as parent "));
}

} // namespace
} // namespace taiv::test

namespace taiv::test
{
namespace
{

TEST (References, EmptyPropertyNamesAreErrorsNotIdentifiers)
{
    ScriptHarness h;

    // Reading through an empty key gives undefined; storing through one is refused.
    EXPECT_TRUE (sameValue (h.eval ("{ a: 1 }[\"\"]"), juce::var::undefined()));
    // Only the start and end are compared, which leaves the exact column open.
    const auto error = h.errorOf ("var o = {}; o[\"\"] = 5;");
    EXPECT_TRUE (error.startsWith ("test() - Line 2, column ")) << error;
    EXPECT_TRUE (error.endsWith (": Cannot assign to a property with an empty name ")) << error;

    // The same rule when the key is a variable whose value is empty, and the run stops there
    // instead of returning `o.a`.
    auto o = h.run ("var o = { a: 1 }; var k = \"\"; o[k] = 2; return o.a;");
    EXPECT_TRUE (o.failed);
    EXPECT_TRUE (o.error.contains ("Cannot assign to a property with an empty name")) << o.error;

    // An object literal cannot name a member with the empty text.
    auto r = h.compile ("return { \"\": 1 };");
    // Here the compile itself fails, so the body never runs.
    EXPECT_TRUE (r.failed());
    EXPECT_EQ (r.getErrorMessage(), "An object member needs a name");

    // A quoted name in a literal is an ordinary member that the dot form can reach.
    EXPECT_TRUE (sameValue (h.eval ("{ \"b\": 3 }.b"), refInt64 (3)));
}

TEST (References, SubscriptOperandIsTakenBeforeTheIndexRuns)
{
    // The index replaces the array that the operand named: reads and writes
    // still go to the array the operand gave.
    ScriptHarness h;
    // Calling `swap` gives index 0 and, as a side effect, puts a new array into `data`.
    const juce::String topLevel = "var data = [1, 2, 3];\nfunction swap() { data = [7, 8, 9]; return 0; }\n";

    // `first` is 1 from the old array; had the operand been read after the index, it would be 7.
    // The later data[0] already sees the new array.
    auto o = h.run ("var first = data[swap()]; return [first, data[0]];", topLevel);
    ASSERT_FALSE (o.failed) << o.error;
    EXPECT_EQ ((int) o.value[0], 1);
    EXPECT_EQ ((int) o.value[1], 7);

    // The first snippet replaced `data`, so the write test starts again from a new engine.
    h.reset();
    // `old` holds on to the first array, which makes the write visible: 5 lands in old[0], and the
    // new array keeps its 7.
    o = h.run ("var old = data; data[swap()] = 5; return [old[0], data[0]];", topLevel);
    ASSERT_FALSE (o.failed) << o.error;
    EXPECT_EQ ((int) o.value[0], 5);
    EXPECT_EQ ((int) o.value[1], 7);

    // A plain index reads and writes the array in place.
    o = h.run ("var a = [1, 2, 3]; var i = 1; a[i] = a[i] * 10; var o = { x: a[i] }; o.x = o.x + 1; return [a[i], a[i + 5], o.x];");
    ASSERT_FALSE (o.failed) << o.error;
    // 2 * 10 gives 20, the copy in `o.x` grows to 21 without touching the array, and index 6 reads
    // as void.
    EXPECT_TRUE (sameValue (o.value[0], refInt64 (20)));
    EXPECT_TRUE (o.value[1].isVoid());
    EXPECT_TRUE (sameValue (o.value[2], refInt64 (21)));
}

TEST (References, NamesFoundInDifferentScopesKeepTheirOwnValues)
{
    // One name node meets its value at different positions in different
    // scopes; every read must still find the innermost one.
    ScriptHarness h;
    // `get` has no `v` of its own, so it finds that of its caller: the parameter in `wrap` and
    // `wrapLater`, the root variable when `test` calls it. The extra variable and parameters put
    // `v` at a different position in each holder, so a position remembered from one scope would be
    // wrong in the next.
    const juce::String topLevel = "var before = 0; var v = 1;\n"
                                  "function get() { return v; }\n"
                                  "function wrap(v) { return get(); }\n"
                                  "function wrapLater(a, b, v) { return get(); }\n";

    auto o = h.run ("var r = [];"
                    "for (var i = 0; i < 3; i++) { r.push (get()); r.push (wrap (10 + i)); r.push (wrapLater (0, 0, 20 + i)); }"
                    "return r;", topLevel);
    ASSERT_FALSE (o.failed) << o.error;
    ASSERT_TRUE (o.value.isArray());
    // Three results for each round; for i = 1 they are 1 from the root, 10 + 1 from `wrap` and 20
    // + 1 from `wrapLater`.
    const int expected[] = { 1, 10, 20, 1, 11, 21, 1, 12, 22 };
    ASSERT_EQ (o.value.size(), (int) std::size (expected));

    for (int i = 0; i < (int) std::size (expected); ++i)
        EXPECT_EQ ((int) o.value[i], expected[i]) << i;

    // Writes reach the innermost holder too.
    o = h.run ("function set(v) { v = 5; return v; } return [set (1), v];", "var v = 1;");
    ASSERT_FALSE (o.failed) << o.error;
    // The assignment changes the parameter, so `set` returns 5 while the root variable of the same
    // name keeps its 1.
    EXPECT_EQ ((int) o.value[0], 5);
    EXPECT_EQ ((int) o.value[1], 1);
}

} // namespace
} // namespace taiv::test
