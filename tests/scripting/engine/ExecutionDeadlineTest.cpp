/*
 * Runs scripts that would never end and checks that the engine stops them with one fixed error.
 * Each test sets maximumExecutionTime, in seconds, on a fresh harness, starts the work and looks
 * for ExecutionDeadline::timeoutMessage in the failure. Three ways in are covered: running a
 * compiled body, compiling a snippet, and a native call to a script function. The limit must be
 * set before the call that it is to bound.
 */
#include "tests/scripting/ScriptHarness.h"
#include "tests/support/LinearWork.h"

namespace taiv::test
{
namespace
{

TEST (ExecutionDeadline, EndlessScriptsEndWithOneFixedErrorAtTheirLimit)
{
    struct Case
    {
        const char* name;
        const char* body;
        const char* topLevel;
    };

    const Case cases[] = {
        { "while loop", "while (true) {}", "" },
        { "for loop", "for (var i = 0; ; i++) {}", "" },
        { "do loop", "do {} while (true);", "" },
        { "for-in pass", "var n = 0; for (x in big) { while (true) { n++; } }", "const var big = [1, 2, 3];" },
        { "endless recursion of calls that return", "var n = 0; while (true) { n = f(n); }", "function f(x) { return x + 1; }" },
        { "inline function loop", "spin();", "inline function spin() { while (true) {} }" },
    };

    for (const auto& c : cases)
    {
        // A new engine per case, so names such as n and whatever a stopped script leaves behind
        // cannot affect the next case.
        ScriptHarness h;
        h.engine->maximumExecutionTime = 0.02;

        // The thread's own time: what a busy machine gives others is not the loop's.
        const auto start = threadCpuSeconds();
        const auto o = h.run (c.body, c.topLevel);
        const auto spent = threadCpuSeconds() - start;

        EXPECT_TRUE (o.failed) << c.name;
        EXPECT_TRUE (o.error.contains (ExecutionDeadline::timeoutMessage)) << c.name << ": " << o.error;
        // A hundred times the 0.02 s limit: this shows that the loop was stopped, not how exactly.
        EXPECT_LT (spent, 2.0) << c.name;
    }
}

TEST (ExecutionDeadline, ACompileHasItsLimitTooAndTheEngineWorksAfterwards)
{
    ScriptHarness h;
    h.engine->maximumExecutionTime = 0.02;

    const auto r = h.engine->executeSnippet ("while (true) {}", true, "onInit");
    EXPECT_TRUE (r.getErrorMessage().contains (ExecutionDeadline::timeoutMessage));

    // Raised so that the plain evaluation below, on the same engine, is not itself cut off on a
    // slow machine.
    h.engine->maximumExecutionTime = 1.0;
    EXPECT_EQ ((int) h.eval ("1 + 2"), 3);
}

TEST (ExecutionDeadline, ExtendingTheTimeoutLetsTheRunningCallGoOn)
{
    // A limit well above a loaded machine's scheduling gaps, so the extension
    // always runs before the limit could pass.
    ScriptHarness h;
    h.engine->maximumExecutionTime = 0.15;

    // The API object extends the call that runs and tells the time.
    struct Extender : public ConstScriptingObject
    {
        explicit Extender (TaivJavascriptEngine& e) : ConstScriptingObject (0), engine (e)
        {
            addFunction ("extendTimeOut", [] (ApiClass* o, const juce::var& ms) -> juce::var
            {
                static_cast<Extender*> (o)->engine.extendTimeout ((int) ms);
                return {};
            });
            addFunction ("now", [] (ApiClass*) -> juce::var { return juce::Time::getMillisecondCounterHiRes(); });
        }

        juce::Identifier getObjectName() const override { return "Extender"; }
        TaivJavascriptEngine& engine;
    };

    juce::ReferenceCountedObjectPtr<Extender> api (new Extender (*h.engine));
    h.engine->addApiObject (api.get());

    // Spins for 400 ms, which lies between the 150 ms limit and the 5000 ms extension, so the
    // extension alone decides whether it finishes.
    const juce::String spin = "var t = Extender.now(); while (Extender.now() - t < 400) {} return 1;";

    const auto extended = h.run ("Extender.extendTimeOut(5000); " + spin);
    EXPECT_FALSE (extended.failed) << extended.error;

    // Same engine, no extension this time: the time granted to the previous call must not carry
    // over.
    const auto stopped = h.run (spin);
    EXPECT_TRUE (stopped.failed);
    EXPECT_TRUE (stopped.error.contains (ExecutionDeadline::timeoutMessage));
}

TEST (ExecutionDeadline, NativeCallsIntoScriptFunctionsStartTheirOwnLimitOnlyAtTheOutermostCall)
{
    ScriptHarness h;
    h.engine->maximumExecutionTime = 0.02;
    // The body returns at once, so compiling stays within the limit and spin is defined but not
    // yet run.
    ASSERT_TRUE (h.compile ("return 0;", "function spin() { while (true) {} }").wasOk());

    auto f = h.root().getProperty ("spin");
    ASSERT_TRUE (f.isObject());

    auto result = juce::Result::ok();
    // No script is running here, so this call is the outermost one and must start a limit itself.
    // The failure comes back through result.
    h.engine->invokeFunctionObject (f, juce::var::NativeFunctionArgs (juce::var(), nullptr, 0), &result);
    EXPECT_TRUE (result.getErrorMessage().contains (ExecutionDeadline::timeoutMessage)) << result.getErrorMessage();
    // The stopped call must also end its deadline, or later work would run against an old limit.
    EXPECT_FALSE (h.root().deadline.isRunning());
}

} // namespace
} // namespace taiv::test
