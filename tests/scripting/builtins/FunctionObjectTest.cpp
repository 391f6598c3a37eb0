/*
 * Evaluates function calls through syntax nodes assembled by hand, covering argument passing, the
 * this-object, method lookup, array callbacks and errors. Values are wrapped as literal nodes,
 * joined into a plain or member call, and evaluated in a scope built on the harness's root. Script
 * functions come from makeFunction, which parses their text against that same root. Failures
 * surface as RO::Error, whose message errorOf hands back as text. The last test looks at the
 * function object itself: its texts, its copy and its debug children.
 */
#include "tests/scripting/builtins/BuiltinsHarness.h"

namespace taiv::test
{
namespace
{

using SL = RO::SourceLocation;

/** Builds call nodes by hand, as the parser will. */
struct CallFixture : public ::testing::Test
{
    // Wrapping a finished value lets a test use its own objects and functions as operands without
    // naming them in a script.
    RO::ExpPtr literal (const juce::var& v) { return std::make_unique<RO::LiteralValue> (location, v); }

    std::unique_ptr<RO::FunctionCall> call (RO::ExpPtr callee, std::initializer_list<juce::var> args)
    {
        auto c = std::make_unique<RO::FunctionCall> (location, callee);

        for (auto& a : args)
            c->arguments.push_back (literal (a));

        return c;
    }

    // The callee is a dot expression rather than a value, so the call can look the name up on the
    // target and use the target as `this`.
    std::unique_ptr<RO::FunctionCall> memberCall (const juce::var& target, const char* name, std::initializer_list<juce::var> args)
    {
        auto parent = literal (target);
        RO::ExpPtr dot = std::make_unique<RO::DotOperator> (location, parent, juce::Identifier (name));
        return call (std::move (dot), args);
    }

    juce::var evaluate (const RO::FunctionCall& c)
    {
        // A new scope per evaluation, without a parent, so no local state passes from one call to
        // the next.
        RO::ExecutionScope scope (nullptr, &h.root(), &h.root());
        return c.evaluate (scope);
    }

    // Returns a fixed text when nothing is thrown, so that a comparison with an expected message
    // fails visibly. Exceptions of other types pass through.
    juce::String errorOf (const RO::FunctionCall& c)
    {
        try { evaluate (c); }
        catch (const RO::Error& e) { return e.message; }
        return "no error";
    }

    ScriptHarness h;
    SL location { "f()", {} };
};

TEST_F (CallFixture, ParametersThisAndExtraArguments)
{
    // Two arguments for three parameters leave c undefined, and a call without a target sees the
    // root as `this`.
    auto f = makeFunction (h, "(a, b, c) { return [a, b, c, this]; }");
    auto r = evaluate (*call (literal (f), { 1, 2 }));
    ASSERT_EQ (r.size(), 4);
    EXPECT_TRUE (sameValue (r[1], 2));
    EXPECT_TRUE (r[2].isUndefined());
    EXPECT_EQ (r[3].getObject(), &h.root());

    auto first = makeFunction (h, "(a) { return a; }");
    // Arguments beyond the declared parameters are ignored.
    EXPECT_TRUE (sameValue (evaluate (*call (literal (first), { 7, 8, 9, 10 })), 7));

    // Called as a member, `this` is the value it was called on.
    auto o = juce::var (new juce::DynamicObject());
    o.getDynamicObject()->setProperty ("self", makeFunction (h, "() { return this; }"));
    EXPECT_EQ (evaluate (*memberCall (o, "self", {})).getObject(), o.getObject());
}

TEST_F (CallFixture, SeventeenArgumentsPassSixteen)
{
    // p is the sixteenth parameter and q the seventeenth. The arguments count from 0, so p
    // receives 15, and q stays undefined because the seventeenth argument, 16, is dropped.
    auto count = makeFunction (h, "(a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q) { return [p, q]; }");
    auto c = call (literal (count), {});

    for (int i = 0; i < 17; ++i)
        c->arguments.push_back (literal (i));

    auto r = evaluate (*c);
    EXPECT_TRUE (sameValue (r[0], 15));
    EXPECT_TRUE (r[1].isUndefined());
}

TEST_F (CallFixture, MethodLookupThroughPrototypesAndClasses)
{
    // A text or an array has no properties of its own here, so the method comes from the class for
    // its type. The end index of substring is exclusive.
    EXPECT_EQ (evaluate (*memberCall ("hello", "substring", { 1, 3 })).toString(), "el");
    EXPECT_TRUE (sameValue (evaluate (*memberCall (makeArray ({ 1, 2 }), "indexOf", { 2 })), 1));

    auto proto = juce::var (new juce::DynamicObject());
    proto.getDynamicObject()->setProperty ("greet", makeFunction (h, "() { return \"hi\"; }"));
    auto o = juce::var (new juce::DynamicObject());
    o.getDynamicObject()->setProperty ("prototype", proto);
    EXPECT_EQ (evaluate (*memberCall (o, "greet", {})).toString(), "hi");

    // A prototype chain that comes back ends the walk.
    proto.getDynamicObject()->setProperty ("prototype", o);
    EXPECT_EQ (errorOf (*memberCall (o, "missing", {})), "Unknown function 'missing'");
    // Breaks the loop between the two objects so that they can be freed.
    proto.getDynamicObject()->removeProperty ("prototype");

    // Neither o nor its prototype defines dump, so finding it shows that lookup goes on to a
    // built-in class after the chain.
    EXPECT_TRUE (evaluate (*memberCall (o, "dump", {})).isUndefined());
    EXPECT_EQ (errorOf (*memberCall (o, "nothing", {})), "Unknown function 'nothing'");
    EXPECT_EQ (errorOf (*call (literal (5), {})), "This expression is not a function!");
}

// Chains of prototypes that come back, to the start or to an object further
// on: each object of the chain is looked in before the walk ends, so a
// method on the last one before the chain comes back is found, and a name
// none of them has ends in the unknown function's error.
TEST_F (CallFixture, APrototypeChainThatComesBackIsLookedThroughToItsEnd)
{
    struct Chain
    {
        const char* name;
        int length;   // objects after the start
        int backTo;   // where the last one's prototype leads: 0 the start, k the k-th after it
    };

    const Chain chains[] = {
        { "the start its own prototype", 0, 0 },
        { "one back to the start", 1, 0 },
        { "one its own prototype", 1, 1 },
        { "two back to the first", 2, 1 },
        { "three back to the start", 3, 0 },
        { "five back to the second", 5, 2 },
        { "seven back to the seventh", 7, 7 },
    };

    for (const auto& c : chains)
    {
        SCOPED_TRACE (c.name);
        juce::Array<juce::var> objects;

        // One more object than the length, because the start is not counted.
        for (int i = 0; i <= c.length; ++i)
            objects.add (juce::var (new juce::DynamicObject()));

        // Indexing returns a copy of the var, but the copy refers to the same object, so the
        // property reaches the chain.
        for (int i = 0; i < c.length; ++i)
            objects[i].getDynamicObject()->setProperty ("prototype", objects[i + 1]);

        // Closes the loop. With length 5 and backTo 2 the walk goes 0, 1, 2, 3, 4, 5 and then back
        // to 2.
        objects.getLast().getDynamicObject()->setProperty ("prototype", objects[c.backTo]);
        // Placed on the last object alone, so the walk has to pass all the others before it finds
        // the method.
        objects.getLast().getDynamicObject()->setProperty ("last", makeFunction (h, "() { return \"found\"; }"));

        EXPECT_EQ (evaluate (*memberCall (objects[0], "last", {})).toString(), "found");
        EXPECT_EQ (errorOf (*memberCall (objects[0], "missing", {})), "Unknown function 'missing'");

        // The objects hold each other in a loop.
        for (auto& o : objects)
            o.getDynamicObject()->clear();
    }
}

TEST_F (CallFixture, ArrayCallbackMethods)
{
    auto index = makeFunction (h, "(element, index) { return index; }");
    // The void element is skipped and does not use up an index: the callback sees 0 for the 1 and
    // 1 for the 3, although the 3 stands at position 2.
    auto r = evaluate (*memberCall (makeArray ({ 1, juce::var(), 3 }), "map", { index }));
    EXPECT_EQ (juce::JSON::toString (r, true), "[0, 1]");

    auto big = makeFunction (h, "(x) { return x > 1; }");
    EXPECT_TRUE (sameValue (evaluate (*memberCall (makeArray ({ 1, 2, 3 }), "find", { big })), 2));
    EXPECT_TRUE (sameValue (evaluate (*memberCall (makeArray ({ 1, 2, 3 }), "some", { big })), true));
    EXPECT_EQ (juce::JSON::toString (evaluate (*memberCall (makeArray ({ 1, 2, 3 }), "filter", { big })), true), "[2, 3]");

    // With no elements the callback has nothing to decide: find gives void, some gives false and
    // map an empty array.
    auto empty = makeArray ({});
    EXPECT_TRUE (evaluate (*memberCall (empty, "find", { big })).isVoid());
    EXPECT_TRUE (sameValue (evaluate (*memberCall (empty, "some", { big })), false));
    EXPECT_EQ (evaluate (*memberCall (empty, "map", { big })).size(), 0);

    EXPECT_EQ (errorOf (*memberCall (makeArray ({ 1 }), "map", { 5 })), "not a function");

    // The callback gets the element, its index and the array itself; a fourth parameter stays
    // undefined.
    auto four = makeFunction (h, "(a, b, c, d) { return [a, b, c.length, d]; }");
    auto v = evaluate (*memberCall (makeArray ({ 7 }), "map", { four }))[0];
    EXPECT_TRUE (sameValue (v[0], 7));
    EXPECT_TRUE (sameValue (v[1], 0));
    EXPECT_TRUE (sameValue (v[2], 1));
    EXPECT_TRUE (v[3].isUndefined());

    // A native method as callback gets no arguments, only argument 1 as its this-object.
    juce::var captured;
    // Returning the argument count makes the mapped array show what the callback was given: a zero
    // for both elements.
    juce::var nativeFn (juce::var::NativeFunction ([&captured] (const juce::var::NativeFunctionArgs& a)
    {
        captured = a.thisObject;
        return juce::var (a.numArguments);
    }));
    auto n = evaluate (*memberCall (makeArray ({ 1, 2 }), "map", { nativeFn, "thisValue" }));
    EXPECT_EQ (juce::JSON::toString (n, true), "[0, 0]");
    EXPECT_EQ (captured.toString(), "thisValue");
}

TEST_F (CallFixture, ArrayChangedByItsCallbackIsReadSafely)
{
    // The lambda's copy of the var shares the array, so the first callback empties the very array
    // being mapped and releases its storage. Three results still come back, so the loop must not
    // rely on a pointer into the old elements or on the current size.
    auto arr = makeArray ({ 1, 2, 3 });
    juce::var clearing (juce::var::NativeFunction ([arr] (const juce::var::NativeFunctionArgs&) mutable
    {
        arr.getArray()->clear();
        arr.getArray()->minimiseStorageOverheads();
        return juce::var (1);
    }));

    auto r = evaluate (*memberCall (arr, "map", { clearing }));
    EXPECT_EQ (r.size(), 3);
}

TEST_F (CallFixture, NativeErrorsBecomeLocatedScriptErrors)
{
    // Native code throws a plain juce::String without a position. The call node turns it into an
    // RO::Error with the same message and its own line.
    juce::var failing (juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs&) -> juce::var { throw juce::String ("broken"); }));

    try
    {
        evaluate (*call (literal (failing), {}));
        // Reached when nothing was thrown, which would otherwise pass unnoticed.
        FAIL();
    }
    catch (const RO::Error& e)
    {
        EXPECT_EQ (e.message, "broken");
        EXPECT_EQ (e.lineNumber, 1);
    }
}

TEST_F (CallFixture, FunctionObjectTextsAndCopies)
{
    auto f = makeFunction (h, "(a, b) { return a * b; }");
    auto* fo = dynamic_cast<RO::FunctionObject*> (f.getObject());
    // Set by hand, because makeFunction fills in the source text but not the signature.
    fo->signatureText = "(a, b)";

    EXPECT_EQ (fo->getDebugName(), "(a, b)");
    EXPECT_EQ (fo->getDebugDataType(), "function");
    EXPECT_EQ (fo->getObjectName().toString(), "Function");
    EXPECT_EQ (fo->getNumChildElements(), 0);

    juce::MemoryOutputStream out;
    fo->writeAsJSON (out, 0, true, 15);
    // The word function followed by the stored source text, which already starts with the
    // parameter list.
    EXPECT_EQ (out.toString(), "function (a, b) { return a * b; }");

    auto copy = f.clone();
    ASSERT_NE (copy.getObject(), f.getObject());
    auto* co = dynamic_cast<RO::FunctionObject*> (copy.getObject());
    ASSERT_NE (co, nullptr);
    // The copy has a body of its own, and the next check shows that it can be called: 6 times 7 is
    // 42.
    EXPECT_NE (co->body.get(), fo->body.get());
    EXPECT_TRUE (sameValue (evaluate (*call (literal (copy), { 6, 7 })), (juce::int64) 42));

    // Debug scope children read through a weak reference.
    fo->debugScope = new juce::DynamicObject();
    fo->debugScope->setProperty ("this", 0);
    fo->debugScope->setProperty ("x", 3);
    // Two properties but one child, since `this` is left out of the list.
    ASSERT_EQ (fo->getNumChildElements(), 1);
    auto child = fo->getChildElement (0);
    ASSERT_NE (child, nullptr);
    EXPECT_EQ (child->getTextForName(), "%PARENT%.x");
    EXPECT_EQ (child->getTextForValue(), "3");
    EXPECT_EQ (child->getType(), 7);
    EXPECT_EQ (fo->getChildElement (1), nullptr);

    // Drops the last reference to the function, so fo must not be used after this. The child
    // outlives it and then shows the text of an empty var.
    f = juce::var();
    EXPECT_EQ (child->getTextForValue(), juce::var().toString());
}

} // namespace
} // namespace taiv::test
