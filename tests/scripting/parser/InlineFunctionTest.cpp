/*
 * Checks inline functions: how they are called, what state a call leaves behind and which uses are
 * errors. Scripts go through `h.run`, which also gives the value of `test`, or through
 * `h.compile`, after which a test starts `test` itself as callback 1. `findInline` fetches the
 * function object so that its parameters, locals and last result can be read directly. Those
 * values live in the function object and are shared by its calls, which is why several tests
 * inspect it after a call has ended.
 */
#include "tests/scripting/ScriptHarness.h"
#include "scripting/engine/CallDepthGuard.h"

#include "tests/support/CountingAllocator.h"

namespace taiv::test
{

// Returns the first object of that name in list order, or nullptr when there is none; entries of
// another type are skipped. The raw pointer takes no reference, so the namespace must keep the
// object while it is used.
static RO::InlineFunction::Object* findInline (RO::JavascriptNamespace& ns, const char* name)
{
    for (auto* o : ns.inlineFunctions)
        if (auto* f = dynamic_cast<RO::InlineFunction::Object*> (o); f != nullptr && f->name == juce::Identifier (name))
            return f;

    return nullptr;
}

TEST (InlineFunctions, CallsWithParametersLocalsAndReturnValues)
{
    ParserHarness h;
    // The comma after b is accepted and does not reach signatureText. isDefined gives 0 for the
    // result of noReturn, so the sum is 5 * 10 + 0 = 50.
    auto r = h.run ("inline function add(a, b,) { local s = a + b; return s; }\n"
                    "inline function noReturn(a) { local t = a; }\n"
                    "function test() { return add(2, 3) * 10 + isDefined(noReturn(1)); }");
    ASSERT_FALSE (r.failed) << r.error;
    EXPECT_TRUE (sameScriptValue (r.value, 50));

    auto* add = findInline (h.data(), "add");
    ASSERT_NE (add, nullptr);
    EXPECT_TRUE (sameScriptValue (add->lastReturnValue, 5));
    EXPECT_EQ (add->signatureText, "add(a, b)");
    EXPECT_TRUE (add->locals["s"].isVoid()) << "locals are void after each call";
    EXPECT_EQ (add->currentCall, nullptr);
}

TEST (InlineFunctions, InlineFunctionCallsAnotherDefinedFurtherDown)
{
    ParserHarness h;
    // first calls second before its definition is read, which works because the pre-parse has
    // already registered both: 4 * 2 + 1 = 9.
    auto r = h.run ("inline function first(x) { return second(x) + 1; }\n"
                    "inline function second(x) { return x * 2; }\n"
                    "function test() { return first(4); }");
    ASSERT_FALSE (r.failed) << r.error;
    EXPECT_TRUE (sameScriptValue (r.value, 9));
}

TEST (InlineFunctions, NamedWithoutParenthesesItIsAValue)
{
    ParserHarness h;
    auto r = h.run ("inline function f(a) { return a; }\nconst var g = f;\nfunction test() { return g; }");
    ASSERT_FALSE (r.failed) << r.error;
    EXPECT_EQ (dynamic_cast<RO::InlineFunction::Object*> (r.value.getObject()), findInline (h.data(), "f"));
}

TEST (InlineFunctions, CallWithValuesFillsMissingParametersWithUndefined)
{
    ParserHarness h;
    auto r = h.run ("inline function f(a, b) { return isDefined(b) ? a + b : a; }");
    ASSERT_FALSE (r.failed) << r.error;

    auto* f = findInline (h.data(), "f");
    RO::ExecutionScope scope (nullptr, &h.root(), &h.root());
    // One value for two parameters: b is undefined and f returns a, which is 7. A call written in
    // a script with the wrong count is an error instead, as the error table shows.
    juce::var one[] = { 7 };
    EXPECT_TRUE (sameScriptValue (f->callWithValues (scope, one, 1), 7));

    juce::var three[] = { 1, 2, 3 };
    EXPECT_TRUE (sameScriptValue (f->callWithValues (scope, three, 3), 3)) << "extra values are dropped";
    EXPECT_TRUE (f->ownCall->argumentValues[0].isUndefined());
}

TEST (InlineFunctions, ParameterOutsideACallFails)
{
    ParserHarness h;
    auto r = h.run ("inline function f(a) { return a; }");
    ASSERT_FALSE (r.failed) << r.error;

    auto* f = findInline (h.data(), "f");
    auto* block = dynamic_cast<RO::BlockStatement*> (f->body.get());
    ASSERT_NE (block, nullptr);
    auto* ret = dynamic_cast<RO::ReturnStatement*> (block->statements[0]);
    ASSERT_NE (ret, nullptr);

    RO::ExecutionScope scope (nullptr, &h.root(), &h.root());

    try
    {
        // No call is active, so the parameter has no values to read and evaluate has to throw;
        // FAIL is reached only if it returns.
        ret->returnValue->evaluate (scope);
        FAIL() << "no error";
    }
    catch (const RO::Error& e)
    {
        EXPECT_EQ (e.message, "Accessing parameter reference outside the function call");
    }
}

TEST (InlineFunctions, NestedCallOfItselfClearsTheOuterLocals)
{
    ParserHarness h;
    // Locals belong to the function object, not to one call: f(1) sets l to 1, the nested f(0)
    // sets it to 0 and voids it on leaving, so the outer return reads void.
    auto r = h.run ("inline function f(n) { local l = n; if (n > 0) f(n - 1); return l; }\n"
                    "function test() { return f(1); }");
    ASSERT_FALSE (r.failed) << r.error;
    EXPECT_TRUE (r.value.isVoid());
}

struct InlineErrorCase
{
    const char* name;
    const char* script;
    const char* message;
    int line, column;
};

// Lines and columns count from 1. Column 30 in the nested case is the inner `function` keyword,
// not the `inline` before it; a wrong argument count is reported at the closing parenthesis,
// column 22.
static const InlineErrorCase inlineErrors[] = {
    { "argument count", "inline function f(a, b) {}\nfunction test() { f(1); }", "Inline function call f: parameter amount mismatch: 1 (Expected: 2)", 2, 22 },
    { "nested inline function", "inline function f() { inline function g() {} }", "No nested inline functions allowed.", 1, 30 },
    { "parameter in nested function", "inline function f(value) { var g = function() { return value; }; }",
      "Can't reference inline function parameters in nested function body", 1, 56 },
    { "local in nested function", "inline function f() { local l = 1; var g = function() { return l; }; }",
      "Can't reference local variables in nested function body", 1, 64 },
    { "not pre-parsed", "", "Error at inline function parsing", 1, 21 },
};

TEST (InlineFunctions, Errors)
{
    ParserHarness h;

    for (auto& c : inlineErrors)
    {
        // The cases all name their function f, so what an earlier case registered has to go first.
        h.reset();
        // The last case compiles without the pre-parse, so nothing is registered.
        auto r = juce::String (c.script).isEmpty() ? h.compile ("inline function f() {}", false) : h.compile (c.script);
        ASSERT_TRUE (r.failed) << c.name;
        EXPECT_EQ (r.error, juce::String (c.message)) << c.name;
        EXPECT_EQ (r.line, c.line) << c.name;
        EXPECT_EQ (r.column, c.column) << c.name;
    }
}

TEST (InlineFunctions, TwoOfTheSameNameReadBothBodiesIntoTheFirst)
{
    ParserHarness h;
    // Both definitions find the first object by name and the later body replaces the earlier one,
    // so f() gives 2. The second object stays in the list with a null body.
    auto r = h.run ("inline function f() { return 1; }\ninline function f() { return 2; }\nfunction test() { return f(); }");
    ASSERT_FALSE (r.failed) << r.error;
    EXPECT_TRUE (sameScriptValue (r.value, 2));
    ASSERT_EQ (h.data().inlineFunctions.size(), 2);
    EXPECT_EQ (static_cast<RO::InlineFunction::Object*> (h.data().inlineFunctions[1].get())->body, nullptr);
}

TEST (InlineFunctions, DocumentationAndDebugScope)
{
    ParserHarness h;
    auto r = h.run ("/** Adds */\ninline function add(a, b) { local s = a + b; return s; }");
    ASSERT_FALSE (r.failed) << r.error;

    auto* f = findInline (h.data(), "add");
    EXPECT_EQ (f->getDescriptionText(), "Description: Adds\nParameters: a, b");

    const auto description = RO::InlineFunction::createDescription (f->commentText, f->parameterNames);
    EXPECT_EQ (description.getText(), "Description: Adds\nParameters: a, b");
    // The six parts are heading, text, heading, a, the comma and b. The first line takes 18
    // characters with its newline and `Parameters: ` another 12, so a stands at 30 and the comma
    // part covers 31 to 33.
    ASSERT_EQ (description.getNumAttributes(), 6);
    EXPECT_EQ (description.getAttribute (3).font.getTypefaceName(), "Menlo");
    EXPECT_EQ (description.getAttribute (3).colour, juce::Colour (0xff00008b));
    EXPECT_EQ (description.getAttribute (1).colour, juce::Colour (0xff333333));
    EXPECT_EQ (description.getAttribute (4).range, juce::Range<int> (31, 33)); // ", "
    EXPECT_EQ (f->getLocation().charNumber, 19); // the "function" after "inline"

    auto scope = f->createDebugScope();
    ASSERT_NE (scope.getDynamicObject(), nullptr);
    EXPECT_TRUE (scope["args"].getDynamicObject()->hasProperty ("a"));
    EXPECT_TRUE (scope["locals"].getDynamicObject()->hasProperty ("s"));
}

TEST (InlineFunctions, DirectCallAllocatesNothing)
{
    ParserHarness h;
    auto r = h.compile ("inline function mix(a, b) { local m = a * 0.5 + b * 0.5; return m; }\n"
                        "reg out = 0.0;\n"
                        "function test() { out = mix(out, 1.0); return out; }");
    ASSERT_FALSE (r.failed) << r.error;

    h.engine->runCallbackByIndex (1, nullptr); // first run settles every slot

    // Counting starts after the first run, which is allowed to allocate. From then on arguments,
    // the local and the register reuse their slots, and juce::var holds a double within itself.
    const ScopedAllocationCounter counting;
    h.engine->runCallbackByIndex (1, nullptr);
    EXPECT_EQ (counting.getNumHeapCalls(), 0u);
}

TEST (InlineFunctions, EndlessRecursionIsAScriptError)
{
    ParserHarness h;
    auto r = h.compile ("inline function f(n) { return f(n + 1); }\nfunction test() { return f(0); }");
    ASSERT_FALSE (r.failed) << r.error;

    auto result = juce::Result::ok();
    h.engine->runCallbackByIndex (1, &result);
    ASSERT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("Stack overflow: calls nested too deeply")) << result.getErrorMessage();
    // The error unwinds through all the nested calls and each must give its level back; a depth
    // left above 0 would shorten the room for later calls.
    EXPECT_EQ (ScriptCallDepthGuard::getCurrentDepth(), 0);
}

} // namespace taiv::test
