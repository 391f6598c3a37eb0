#include "tests/scripting/ScriptHarness.h"
#include "scripting/engine/FunctionObject.h"

namespace taiv::test
{
namespace
{

/** The function that the top-level variable `f` holds after a compile. */
const RO::FunctionObject* functionNamedF (ScriptHarness& h, const juce::String& parametersAndBody)
{
    const auto r = h.compile ("return 0;", "var f = function " + parametersAndBody + ";");
    EXPECT_TRUE (r.wasOk()) << parametersAndBody << ": " << r.getErrorMessage();
    return RO::FunctionObject::fromVar (h.root().getProperty ("f"));
}

// A body is self-contained only when nothing it runs can write a value the
// caller holds: calls and writes to names that may live outside the call's
// own scope object rule it out.
TEST (SelfContainedCode, BodiesAreExaminedForWhatTheyRunAndWrite)
{
    struct Case { const char* function; bool selfContained; bool namesThis; };

    const Case cases[] = {
        { "(a, b) { return a + b; }", true, false },
        { "(a) { return a < 0 ? -a : a * 2 - 1; }", true, false },
        { "() { return isDefined (this); }", true, true },
        { "(a) { a = a + 1; a += 2; a++; return a; }", true, false },
        { "(a) { var t = a; t = t * 2; var u = t, w = u; w = 1; return t + w; }", true, false },
        { "(n) { var i = 0; var t = 0; while (i < n) { t += i; i++; } return t; }", true, false },
        { "(o) { return o.x + o[1] + [o, 2].length; }", true, false },
        { "(a) { if (a > 1) { return 1; } else { return 2; } }", true, false },
        { "(a) { t = 1; var t = 2; return t; }", false, false },            // written before it is declared
        { "(a) { if (a) { var t = 1; } t = 2; return t; }", false, false }, // declared only on one branch
        { "(n) { var t = 0; for (var i = 0; i < n; i++) t += i; return t; }", false, false }, // the loop name is not the call's own
        { "(a) { g = a; }", false, false },
        { "(a) { return g (a); }", false, false },
        { "(a) { return typeof a; }", false, false },
        { "(a) { return Math.abs (a); }", false, false },
        { "(o) { o.x = 1; }", false, false },
        { "(o) { o[0] = 1; }", false, false },
        { "(o) { for (x in o) {} }", false, false },
        { "(a, a) { return a; }", false, false },
    };

    for (const auto& c : cases)
    {
        ScriptHarness h;
        auto* f = functionNamedF (h, c.function);
        ASSERT_NE (f, nullptr) << c.function;

        const auto traits = f->getBodyTraits();
        EXPECT_EQ (traits.selfContained, c.selfContained) << c.function;

        if (c.selfContained)
        {
            EXPECT_EQ (traits.namesThis, c.namesThis) << c.function;
        }
    }
}

// Calls that borrow their function and this-value give what a call holding
// its own references gives, also where the borrowed value is the only thing
// keeping the function alive or an argument replaces the callee.
TEST (SelfContainedCode, BorrowingCallsGiveTheUsualResults)
{
    struct Case { const char* name; const char* topLevel; const char* body; double expected; };

    const Case cases[] = {
        { "variable in a loop", "var add = function (a, b) { return a + b; };",
          "var s = 0; for (var i = 0; i < 100; i++) { s = add (s, i); } return s;", 4950.0 },
        { "missing and extra arguments", "var two = function (a, b) { return isDefined (b) ? a + b : a * 10; };",
          "return two (1) + two (1, 2, 3);", 13.0 },
        { "this of a plain call is the caller's scope", "var hasThis = function () { return isDefined (this) ? 1 : 0; };",
          "return hasThis() + hasThis();", 2.0 },
        { "this of a member call", "var o = { x: 5 }; o.get = function (k) { return this.x * k; };",
          "return o.get (2) + o.get (3);", 25.0 },
        { "receiver only held by the call",
          "var o = { x: 7 }; o.get = function () { return this.x; }; var take = function () { var keep = o; o = 0; return keep; };",
          "var a = o.get(); return a + take().get();", 14.0 },
        { "own variables do not outlive the call", "var f = function (a) { if (a == 1) { var t = 5; } return isDefined (t) ? t : 0; };",
          "return f (1) * 10 + f (2);", 50.0 },
        { "argument replaces the callee", "var g = function (n) { return n * 2; };",
          "return g (g = 3);", 6.0 },
        { "callee writes the caller's variable", "var h = function (n) { h = 0; return n + 1; };",
          "return h (4);", 5.0 },
        { "nested calls", "var sq = function (a) { return a * a; };",
          "return sq (sq (3)) + sq (2);", 85.0 },
    };

    for (const auto& c : cases)
    {
        ScriptHarness h;

        // Twice: the first run makes the function's spare scope object, the second borrows.
        for (int run = 0; run < 2; ++run)
        {
            auto o = h.run (c.body, c.topLevel);
            ASSERT_FALSE (o.failed) << c.name << ": " << o.error;
            EXPECT_EQ ((double) o.value, c.expected) << c.name << ", run " << run;
        }
    }
}

// The values a call passes in go when the call ends, as they would with a
// scope object dropped after every call.
TEST (SelfContainedCode, ArgumentsAreReleasedAfterTheCall)
{
    ScriptHarness h;
    ASSERT_TRUE (h.compile ("return first (held) + first (held);", "var first = function (o) { return o.x; };").wasOk());

    juce::DynamicObject::Ptr held (new juce::DynamicObject());
    held->setProperty ("x", 3);
    h.root().setProperty ("held", held.get());
    const auto countBefore = held->getReferenceCount();

    auto result = juce::Result::ok();
    const auto value = h.engine->runCallbackByIndex (1, &result);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ ((int) value, 6);
    EXPECT_EQ (held->getReferenceCount(), countBefore);
}

/** Replaces the operand `b` of a function body by a write to an outer variable. */
struct WriteInsteadOfB : public RO::OptimizationPass
{
    juce::String getPassName() const override { return "Write instead of b"; }

    RO::Statement* optimiseStatement (RO::Statement*, RO::Statement* s) override
    {
        if (auto* n = dynamic_cast<RO::UnqualifiedName*> (s); n != nullptr && n->name == juce::Identifier ("b"))
        {
            RO::ExpPtr target (new RO::UnqualifiedName (n->location, "outer", false));
            RO::ExpPtr value (new RO::LiteralValue (n->location, 1));
            return new RO::Assignment (n->location, target, value);
        }

        return s;
    }
};

// What a call learnt about a body holds only until a pass changes the tree.
TEST (SelfContainedCode, ChangedTreesAreExaminedAgain)
{
    ScriptHarness h;
    auto* f = functionNamedF (h, "(a, b) { return a + b; }");
    ASSERT_NE (f, nullptr);
    ASSERT_TRUE (f->getBodyTraits().selfContained);

    WriteInsteadOfB pass;
    ASSERT_EQ (pass.executePass (f->body.get()).numReplaced, 1);
    EXPECT_FALSE (f->getBodyTraits().selfContained);
}

} // namespace
} // namespace taiv::test
