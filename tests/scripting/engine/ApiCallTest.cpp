/*
 * Checks how script code reaches native objects: binding a call by name and argument count,
 * reading constants, turning thrown texts into errors with a position, and treating pure calls as
 * constants. TestApi registers its methods in its constructor, and ApiFixture adds one instance to
 * a fresh engine for each test that uses it. The last two tests use ApiClass directly, without an
 * engine, to pin down how its function and constant tables fill and how they are searched.
 */
#include "tests/scripting/ScriptHarness.h"

namespace taiv::test
{
namespace
{

/** A native object with methods of every argument count. */
struct TestApi : public ApiClass
{
    // The argument is the room for constants. Three places are made here and two are filled; with
    // 0, as in Many below, a stored constant is not kept.
    TestApi() : ApiClass (3)
    {
        storeConstant ("LIMIT", 64);
        // A method has this name too. Read without parentheses, Test.both has to give the
        // constant.
        storeConstant ("both", "the constant");

        addFunction ("zero", [] (ApiClass*) -> juce::var { return 0; });
        addFunction ("both", [] (ApiClass*) -> juce::var { return "the method"; });
        // Throws a plain string without any position; the call node has to add where it happened.
        addFunction ("fail", [] (ApiClass*, const juce::var& text) -> juce::var { throw text.toString(); });
        addFunction ("add", [] (ApiClass*, const juce::var& a, const juce::var& b) -> juce::var { return (int) a + (int) b; });
        addFunction ("sum5", [] (ApiClass*, const juce::var& a, const juce::var& b, const juce::var& c,
                                 const juce::var& d, const juce::var& e) -> juce::var
                     { return (int) a + (int) b + (int) c + (int) d + (int) e; });
        // The function captures nothing and gets its object as an ApiClass, so it has to cast back
        // to reach the counter.
        addFunction ("count", [] (ApiClass* api) -> juce::var { return ++static_cast<TestApi*> (api)->calls; });
        // Purity is declared by name. zero is left out although its result never changes, which
        // the test of constant calls relies on.
        pureFunctions.add ("add");
    }

    juce::Identifier getObjectName() const override { return "Test"; }

    int calls = 0;
};

struct ApiFixture : public ::testing::Test
{
    ApiFixture() { h.engine->addApiObject (api.get()); }

    // Declared before the harness, so it exists when the constructor's body adds it and goes only
    // after the engine.
    juce::ReferenceCountedObjectPtr<TestApi> api { new TestApi() };
    ScriptHarness h;
};

TEST_F (ApiFixture, CallsAndConstants)
{
    EXPECT_TRUE (sameValue (h.eval ("Test.zero()"), 0));
    EXPECT_TRUE (sameValue (h.eval ("Test.add(2, 3)"), 5));
    EXPECT_TRUE (sameValue (h.eval ("Test.sum5(1, 2, 3, 4, 5)"), 15));
    EXPECT_TRUE (sameValue (h.eval ("Test.LIMIT"), 64));
    EXPECT_TRUE (sameValue (h.eval ("Test.both"), "the constant"));

    ASSERT_TRUE (h.compile ("return Test.count();").wasOk());
    // count is not listed as pure, so compiling must not call it. Each of the two runs below then
    // adds one.
    EXPECT_EQ (api->calls, 0);
    h.engine->runCallbackByIndex (1, nullptr);
    h.engine->runCallbackByIndex (1, nullptr);
    EXPECT_EQ (api->calls, 2);
}

TEST_F (ApiFixture, BindingFailures)
{
    struct Case { const char* body; const char* message; };

    // Too many arguments report only the expected number, while four arguments for five report
    // both numbers.
    const Case cases[] = {
        { "Test.missing();", "Function / constant not found: Test.missing" },
        { "Test.zero(1);", "Too many arguments in API call Test.zero(). Expected: 0" },
        { "Test.sum5(1, 2, 3, 4);", "Call to Test.sum5(): argument number mismatch : 4 (Expected : 5)" },
        { "Test.add(1, 2, 3);", "Too many arguments in API call Test.add(). Expected: 2" },
    };

    for (auto& c : cases)
        EXPECT_EQ (h.errorOf (c.body), c.message) << c.body;
}

TEST_F (ApiFixture, ThrownTextsBecomeLocatedErrors)
{
    // The call node stands at its opening parenthesis.
    EXPECT_EQ (h.errorOf ("\nTest.fail(\"bad input\");"), "test() - Line 3, column 10: bad input ");

    // Characters outside ASCII count as one column each.
    EXPECT_EQ (h.errorOf (juce::String::fromUTF8 ("var s = \"\xc3\xa4\xc3\xa4\"; Test.fail(\"x\");")), "test() - Line 2, column 41: x ");

    RO::Error located;

    try
    {
        RO::Parser p ("Test.fail(\"plain\")", {}, h.data());
        auto e = p.readExpression();
        RO::ExecutionScope scope (nullptr, &h.root(), &h.root());
        e->evaluate (scope);
    }
    catch (const RO::Error& e)
    {
        located = e;
    }

    EXPECT_EQ (located.message, "plain");
    EXPECT_EQ (located.lineNumber, 1);
    // The index counts from 0, so 9 is the parenthesis after the nine characters of Test.fail.
    EXPECT_EQ (located.charIndex, 9);
}

TEST_F (ApiFixture, PureCallsWithConstantArgumentsAreConstant)
{
    RO::Parser constant ("Test.add(1, 2)", {}, h.data());
    EXPECT_TRUE (constant.readExpression()->isCompileTimeConstant());

    RO::Parser variable ("Test.add(1, x)", {}, h.data());
    EXPECT_FALSE (variable.readExpression()->isCompileTimeConstant());

    RO::Parser impure ("Test.zero()", {}, h.data());
    EXPECT_FALSE (impure.readExpression()->isCompileTimeConstant());

    RO::Parser apiConstant ("Test.LIMIT", {}, h.data());
    EXPECT_TRUE (apiConstant.readExpression()->isCompileTimeConstant());
}

TEST (ApiClassTables, SlotsFillInOrderAndLowerSlotsWin)
{
    struct Many : public ApiClass
    {
        Many() : ApiClass (0) {}
        juce::Identifier getObjectName() const override { return "Many"; }
    };

    Many m;

    // The table for one argument has 60 slots, 0 to 59. f60 finds no room and is left out, and
    // looking it up sets the slot to -1.
    for (int i = 0; i < 61; ++i)
        m.addFunction (juce::Identifier ("f" + juce::String (i)), [] (ApiClass*, const juce::var& v) -> juce::var { return v; });

    int slot = 0, numArgs = 0;
    EXPECT_TRUE (m.findFunction ("f59", slot, numArgs));
    EXPECT_EQ (slot, 59);
    EXPECT_EQ (numArgs, 1);
    EXPECT_FALSE (m.findFunction ("f60", slot, numArgs));
    EXPECT_EQ (slot, -1);

    // Registered at slot 0 of the two-argument table, slot 60 is full for one.
    m.addFunction ("twice", [] (ApiClass*, const juce::var&, const juce::var&) -> juce::var { return 2; });
    EXPECT_TRUE (m.findFunction ("twice", slot, numArgs));
    EXPECT_EQ (slot, 0);
    EXPECT_EQ (numArgs, 2);

    juce::var args[] = { 7 };
    EXPECT_TRUE (sameValue (m.callFunction (3, args, 1), 7));
    // None of these three has a function behind it: there is no table for six arguments, slot 60
    // is one past the end, and slot 5 for two arguments is empty. The answer is a void value. As
    // args holds one value, the count must be refused before the values are read.
    EXPECT_TRUE (m.callFunction (3, args, 6).isVoid());
    EXPECT_TRUE (m.callFunction (60, args, 1).isVoid());
    EXPECT_TRUE (m.callFunction (5, args, 2).isVoid());

    m.storeConstant ("X", 1);
    EXPECT_EQ (m.getNumChildElements(), 0);
    EXPECT_TRUE (m.getConstantValue (0).isVoid());
}

TEST (ApiClassTables, LowerSlotBeatsLowerArgumentCount)
{
    struct Mixed : public ApiClass
    {
        Mixed() : ApiClass (3)
        {
            // Takes slots 0 to 4 for one argument, which pushes the first Name up to slot 5.
            for (auto* n : { "a", "b", "c", "d", "e" })
                addFunction (juce::Identifier (n), [] (ApiClass*, const juce::var&) -> juce::var { return 1; });

            addFunction ("Name", [] (ApiClass*, const juce::var&) -> juce::var { return 1; }); // slot 5, one argument
            addFunction ("x", [] (ApiClass*, const juce::var&, const juce::var&) -> juce::var { return 2; });
            addFunction ("Name", [] (ApiClass*, const juce::var&, const juce::var&) -> juce::var { return 2; }); // slot 1, two

            storeConstant ("K", 5);
            storeConstant ("L", 6);
        }

        juce::Identifier getObjectName() const override { return "Mixed"; }
    };

    Mixed m;
    int slot = 0, numArgs = 0;
    // The search compares slots before argument counts: slot 1 with two arguments is met before
    // slot 5 with one.
    ASSERT_TRUE (m.findFunction ("Name", slot, numArgs));
    EXPECT_EQ (slot, 1);
    EXPECT_EQ (numArgs, 2);

    EXPECT_EQ (m.getConstantIndex ("L"), 1);
    EXPECT_EQ (m.getConstantIndex ("M"), -1);
    EXPECT_TRUE (m.getConstantValue (-1).isVoid());
    EXPECT_TRUE (m.getConstantValue (3).isVoid());
    // Counts the places made by the constructor, not the two constants stored.
    EXPECT_EQ (m.getNumChildElements(), 3);

    juce::Array<juce::Identifier> names;
    m.getAllFunctionNames (names);
    ASSERT_FALSE (names.isEmpty());
    // The names do not come in the order they were added, which would put a first.
    EXPECT_EQ (names.getFirst().toString(), "Name");
}

} // namespace
} // namespace taiv::test
