/*
 * Checks how native code reaches script functions through the engine. The tests go through
 * invokeFunctionObject by way of callWith, or straight to callInlineFunction, and look at both the
 * returned value and the Result. A call that gives no value returns void, so the Result is what
 * tells a refusal or failure from a call with nothing to run.
 */
#include "tests/scripting/builtins/BuiltinsHarness.h"

namespace taiv::test
{
namespace
{

// The array holds the arguments for the length of the call, since NativeFunctionArgs keeps just a
// pointer to them and a count.
juce::var callWith (ScriptHarness& h, const juce::var& f, std::initializer_list<juce::var> args, juce::Result* r, const juce::var& thisObject = {})
{
    juce::Array<juce::var> a (args);
    return h.engine->invokeFunctionObject (f, juce::var::NativeFunctionArgs (thisObject, a.begin(), a.size()), r);
}

TEST (NativeCalls, InvokeFunctionObject)
{
    ScriptHarness h;
    auto f = makeFunction (h, "(a, b) { return a + b + this; }");
    // Starting from a failure makes the later wasOk() prove that the call wrote the Result.
    auto r = juce::Result::fail ("unset");

    // The native this object is the number 10 here, so the sum is 1 + 2 + 10 = 13.
    EXPECT_TRUE (sameValue (callWith (h, f, { 1, 2 }, &r, 10), (juce::int64) 13));
    EXPECT_TRUE (r.wasOk());

    // Names the function does not define resolve at the root.
    h.root().setProperty ("offset", 100);
    auto g = makeFunction (h, "(a) { return a + offset; }");
    EXPECT_TRUE (sameValue (callWith (h, g, { 1 }, &r), (juce::int64) 101));
}

TEST (NativeCalls, NoFunctionGivesVoidAndOk)
{
    ScriptHarness h;
    auto r = juce::Result::fail ("unset");
    EXPECT_TRUE (callWith (h, 5, {}, &r).isVoid());
    EXPECT_TRUE (r.wasOk());
    EXPECT_TRUE (callWith (h, 5, {}, nullptr).isVoid());
}

TEST (NativeCalls, FailuresBecomeResults)
{
    ScriptHarness h;
    auto r = juce::Result::ok();

    auto failing = makeFunction (h, "(a) { return a / 2; }");

    EXPECT_TRUE (callWith (h, failing, { makeArray ({ 1 }) }, &r).isVoid());
    EXPECT_TRUE (r.failed());
    EXPECT_TRUE (r.getErrorMessage().contains ("is not allowed on the Array type")) << r.getErrorMessage();
    EXPECT_TRUE (r.getErrorMessage().contains ("Line 1")) << r.getErrorMessage();

    // The body throws so that a call of it could not go unnoticed.
    juce::var thrower (juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs&) -> juce::var { throw juce::String ("native failure"); }));
    r = juce::Result::ok();
    EXPECT_TRUE (callWith (h, thrower, {}, &r).isVoid());
    EXPECT_TRUE (r.wasOk()) << "a native method is no script function";
}

TEST (NativeCalls, CallInlineFunctionRefusesOtherValues)
{
    ScriptHarness h;
    auto r = juce::Result::ok();
    juce::var args[2];

    EXPECT_TRUE (h.engine->callInlineFunction (5, args, &r, -1).isVoid());
    EXPECT_EQ (r.getErrorMessage(), "No valid function");

    r = juce::Result::ok();
    // The count of 0 fits the empty parameter list, so the refusal is about the kind of function:
    // this one is not inline.
    EXPECT_TRUE (h.engine->callInlineFunction (makeFunction (h, "() {}"), args, &r, 0).isVoid());
    EXPECT_EQ (r.getErrorMessage(), "No valid function");
}

TEST (NativeCalls, FunctionOutlivesItsLastOtherHolder)
{
    ScriptHarness h;
    h.root().setProperty ("holder", makeFunction (h, "() { holder = 0; return 7; }"));
    auto r = juce::Result::ok();
    // The caller hands in the only holder, which the function itself clears.
    auto& slot = *h.root().getProperties().getVarPointer ("holder");
    // The slot is a reference into the root's own storage, so the assignment in the body
    // overwrites the very var that was handed in. The call needs its own hold on the function to
    // get as far as returning 7.
    EXPECT_TRUE (sameValue (callWith (h, slot, {}, &r), (juce::int64) 7));
    EXPECT_TRUE (sameValue (h.root().getProperty ("holder"), (juce::int64) 0));
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
}

} // namespace
} // namespace taiv::test
