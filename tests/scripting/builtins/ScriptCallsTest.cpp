/*
 * Runs scripts through the harness to pin down what calls do: their values, their errors, and how
 * a function's scope object is reused. Top-level code defines functions and variables on the root,
 * and a body then runs as a callback, either through run and errorOf or through compile followed
 * by runCallbackByIndex. Several tests run one compiled callback repeatedly, because scope reuse
 * and stored method resolution show up from the second run on. State left on the root carries over
 * between such runs, and some tests use that to switch the path a later run takes.
 */
#include "tests/scripting/builtins/BuiltinsHarness.h"
#include "tests/support/CountingAllocator.h"

#include <atomic>
#include <thread>
#include <vector>

namespace taiv::test
{
namespace
{

/** Whole scripts that use function values and the built-in classes. */
TEST (ScriptCalls, ValuesOfScripts)
{
    // Each row holds a body, its top-level code and the expected value. In the nested clone case
    // a[1][0] stays 2 while the copy gets 9, so 2 * 10 + 9 = 29 proves that inner arrays are
    // copied too; a shared inner array would give 99. The eval row with a function gives undefined
    // because eval works with the root as its this, which a call inside a function does not have.
    const SnippetCase cases[] = {
        { "return \"hello\".substring(1, 3);", "", "el" },
        { "return \"a,b\".split(\",\").length;", "", 2 },
        { "var a = [3, 1, 2]; a.sort(); return a.join(\"\");", "", "123" },
        { "var a = [1, 2, 3]; return a.map(function(x) { return x * 2; }).join(\",\");", "", "2,4,6" },
        { "return [1, 2, 3, 4].filter(function(x) { return x % 2 == 0; }).length;", "", 2 },
        { "return [1, 2, 3].find(function(x) { return x > 1; });", "", (juce::int64) 2 },
        { "return [1, 2, 3].some(function(x) { return x > 5; });", "", false },
        { "return f(2, 3);", "var f = function(a, b) { return a * b; };", (juce::int64) 6 },
        { "return f(2);", "var f = function(a, b) { return typeof(b); };", "undefined" },
        { "return typeof f;", "var f = function() {};", "function" },
        { "return typeof [1];", "", "object" },
        { "return typeof \"a\";", "", "string" },
        { "return eval(\"1 + 2\");", "", (juce::int64) 3 },
        { "return f();", "var f = function() { return eval(\"1 + 2\"); };", juce::var::undefined() },
        { "return o.get();", "var o = { v: 4, get: function() { return this.v; } };", (juce::int64) 4 },
        { "return Math.max(2, 3);", "", 3 },
        { "return parseInt(\"0x1F\");", "", (juce::int64) 31 },
        { "return JSON.stringify([1]) == trace([1]);", "", true },
        { "return \"x\".clone();", "", "x" },
        { "var a = [1, [2, 3]]; var c = a.clone(); c[1][0] = 9; return a[1][0] * 10 + c[1][0];", "", (juce::int64) 29 },
        { "var c = [{v: 1}].clone(); return c[0].v;", "", (juce::int64) 1 },
        { "return [].clone().length;", "", 0 },
        { "var counter = 0; [5, 6].map(function(x) { counter = counter + 1; return x; }); return counter;", "", (juce::int64) 2 },
        { "return Integer.parseFloat(\"2.5\");", "", 2.5 },
    };

    expectSnippetValues (cases);
}

TEST (ScriptCalls, ErrorsOfCalls)
{
    struct Case
    {
        const char* body;
        const char* message;
    };

    const Case cases[] = {
        { "var o = {}; return o.nothing();", "Unknown function 'nothing'" },
        { "var x = 5; return x();", "This expression is not a function!" },
        { "return [1].map(5);", "not a function" },
        { "var a = [[1], [2]]; a.sort(); return 0;", "Can't compare arrays or objects" },
    };

    for (auto& c : cases)
    {
        // A new harness for each case keeps the variables of one script out of the next, as
        // several of them use the same names.
        ScriptHarness h;
        EXPECT_TRUE (h.errorOf (c.body).contains (c.message)) << c.body << ": " << h.errorOf (c.body);
    }
}

TEST (ScriptCalls, ExecAtTheTopLevelOnly)
{
    ScriptHarness h;
    auto o = h.run ("return typeof(fromExec);", "exec(\"var fromExec = 5;\");");
    ASSERT_FALSE (o.failed) << o.error;
    EXPECT_EQ (o.value.toString(), "number");

    // The second half needs its own harness, so that nothing defined by the first exec is around.
    // Inside f the exec defines nothing, yet the script does not fail: the name is merely
    // undefined afterwards.
    ScriptHarness inFunction;
    o = inFunction.run ("return typeof(other);", "var f = function() { exec(\"var other = 5;\"); }; f();");
    ASSERT_FALSE (o.failed) << o.error;
    EXPECT_EQ (o.value.toString(), "undefined");
}

TEST (ScriptCalls, NativeCodeCallsScriptFunctions)
{
    ScriptHarness h;
    // The inline function is stored in the variable gv so that native code can fetch it from the
    // root like any other property.
    ASSERT_TRUE (h.compile ("return 0;", "var f = function(a) { return a + 1; };"
                                         "inline function g(a, b) { return a * b; }"
                                         "var gv = g;").wasOk());

    auto r = juce::Result::ok();
    juce::var args[] = { 4, 5 };
    auto f = h.root().getProperty ("f");
    // The count of 1 hides the second value from f, which gives 4 + 1 = 5.
    EXPECT_TRUE (sameValue (h.engine->invokeFunctionObject (f, juce::var::NativeFunctionArgs ({}, args, 1), &r), (juce::int64) 5));
    EXPECT_TRUE (r.wasOk());

    auto g = h.root().getProperty ("gv");
    EXPECT_TRUE (sameValue (h.engine->callInlineFunction (g, args, &r, 2), (juce::int64) 20));
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();

    // The array ends after two values, so the count has to be compared with the two parameters of
    // g before a third value is read.
    EXPECT_TRUE (h.engine->callInlineFunction (g, args, &r, 3).isVoid());
    EXPECT_EQ (r.getErrorMessage(), "Argument amount mismatch.");

    // With -1 the caller states no count, and both values still reach g: 4 * 5 = 20.
    EXPECT_TRUE (sameValue (h.engine->callInlineFunction (g, args, &r, -1), (juce::int64) 20));
    EXPECT_TRUE (sameValue (h.engine->invokeFunctionObject (g, juce::var::NativeFunctionArgs ({}, args, 2), &r), (juce::int64) 20));
}

TEST (ScriptCalls, FailingInlineFunctionReportsItsName)
{
    ScriptHarness h;
    ASSERT_TRUE (h.compile ("return 0;", "inline function bad(a) { return a / 2; } var bv = bad;").wasOk());

    auto r = juce::Result::ok();
    juce::var args[] = { makeArray ({ 1 }) };
    // The one argument matches the parameter list, so the call gets as far as the division. Its
    // error comes back through the Result with void as the value and does not reach the caller as
    // an exception.
    EXPECT_TRUE (h.engine->callInlineFunction (h.root().getProperty ("bv"), args, &r, 1).isVoid());
    EXPECT_TRUE (r.failed());
    EXPECT_TRUE (r.getErrorMessage().contains ("is not allowed on the Array type")) << r.getErrorMessage();
}

TEST (ScriptCalls, CallbacksRunWithoutHeapCalls)
{
    struct Case { const char* body; const char* topLevel; juce::var expected; };

    const Case cases[] = {
        { "return 1 + 2;", "", juce::var ((juce::int64) 3) },
        // Calls of a script function reuse its scope object.
        { "var s = 0; for (var i = 0; i < 10; i++) { s = add (s, i); } return s;",
          "function add(a, b) { return a + b; }", juce::var ((juce::int64) 45) },
    };

    for (auto& c : cases)
    {
        ScriptHarness h;
        ASSERT_TRUE (h.compile (c.body, c.topLevel).wasOk()) << c.body;
        // This first run comes before the counter exists, so allocations made once, such as
        // creating the scope object that later calls reuse, are not counted. It also proves that
        // the body gives the right value: the loop adds 0 to 9, which is 45.
        EXPECT_TRUE (sameValue (h.engine->runCallbackByIndex (1, nullptr), c.expected)) << c.body;

        ScopedAllocationCounter counter;

        // All 100 runs together must make no heap call, so even an allocation made only now and
        // then would show up.
        for (int i = 0; i < 100; ++i)
            h.engine->runCallbackByIndex (1, nullptr);

        EXPECT_EQ (counter.getNumHeapCalls(), 0u) << c.body;
    }
}

} // namespace
} // namespace taiv::test

namespace taiv::test
{
namespace
{

/** A script object with one method of two arguments. */
struct Adder : public ConstScriptingObject
{
    Adder() : ConstScriptingObject (0)
    {
        // The two var parameters of the lambda make this a method of two arguments, the number the
        // mismatch error reports as expected. The casts make the sum an int.
        addFunction ("add", [] (ApiClass*, const juce::var& a, const juce::var& b) -> juce::var { return (int) a + (int) b; });
    }

    juce::Identifier getObjectName() const override { return "Adder"; }
};

TEST (ScriptCalls, MethodsOfScriptObjectsInConstantsResolveOnce)
{
    ScriptHarness h;
    // The object is registered before the compile, so the name adder is already a constant when
    // the body is read. The var shares ownership of the reference-counted Adder, so nothing here
    // deletes it.
    h.data().constObjects.set ("adder", juce::var (new Adder()));

    ASSERT_TRUE (h.compile ("return adder.add(2, 3);").wasOk());
    EXPECT_TRUE (sameValue (h.engine->runCallbackByIndex (1, nullptr), 5));

    // A missing method fails on the first run; the stored resolution then gives void.
    ASSERT_TRUE (h.compile ("return adder.missing();").wasOk());
    auto r = juce::Result::ok();
    h.engine->runCallbackByIndex (1, &r);
    EXPECT_TRUE (r.getErrorMessage().contains ("function not found")) << r.getErrorMessage();
    // The Result still holds the failure of the first run at this point, so the wasOk() below
    // shows that a run overwrites it on success too.
    EXPECT_TRUE (h.engine->runCallbackByIndex (1, &r).isVoid());
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();

    ASSERT_TRUE (h.compile ("return adder.add(2);").wasOk());
    // The method exists this time, but the call passes one argument where add takes two.
    h.engine->runCallbackByIndex (1, &r);
    EXPECT_TRUE (r.getErrorMessage().contains ("argument amount mismatch: 1, Expected: 2")) << r.getErrorMessage();
}

TEST (ScriptCalls, MethodsOfScriptObjectsInVariablesAreLookedUpEveryTime)
{
    ScriptHarness h;
    // A root property can be given another value at any time, so a method found on it once cannot
    // be kept for later runs as it can for a constant.
    h.root().setProperty ("held", juce::var (new Adder()));

    auto o = h.run ("return held.add(4, 5);");
    ASSERT_FALSE (o.failed) << o.error;
    EXPECT_TRUE (sameValue (o.value, 9));
    EXPECT_TRUE (h.errorOf ("return held.nothing();").contains ("function not found"));
}

} // namespace
} // namespace taiv::test

namespace taiv::test
{
namespace
{

TEST (ScriptCalls, EveryCallStartsWithAFreshScope)
{
    ScriptHarness h;

    struct Case { const char* topLevel; const char* body; juce::var expected; };

    // A scope that kept old values would show in the numbers. In the first case the second and
    // third call would read the leftover x and give 1,5,5. In the second, f(1, 2) and f(4, 5)
    // count as 1 and the other two as 0, so 1000 + 10 = 1010, where stale arguments would give
    // 1111. With a repeated parameter name the last argument wins: 2 + 4 = 6.
    const Case cases[] = {
        // A variable of one call is gone in the next: the read walks to the caller again.
        { "var x = 1; function f() { var r = x; var x = 5; return r; }", "return [f(), f(), f()].join(\",\");", "1,1,1" },
        // Missing arguments are undefined also after a call that passed them.
        { "function f(a, b) { return isDefined (b) ? 1 : 0; }", "return f(1, 2) * 1000 + f(3) * 100 + f(4, 5) * 10 + f();", juce::var ((juce::int64) 1010) },
        // Recursion makes a scope per level.
        { "function fact(n) { return n <= 1 ? 1 : n * fact (n - 1); }", "return fact (10);", juce::var ((juce::int64) 3628800) },
        { "function sum(n) { var here = n; var below = n > 0 ? sum (n - 1) : 0; return here + below; }", "return sum (20);", juce::var ((juce::int64) 210) },
        // Repeated parameter names still bind as before.
        { "function f(a, a) { return a; }", "return f(1, 2) + f(3, 4);", juce::var ((juce::int64) 6) },
    };

    for (auto& c : cases)
    {
        // Three of the cases define a function f on the same harness, so it is reset before each
        // one.
        h.reset();
        auto o = h.run (c.body, c.topLevel);
        ASSERT_FALSE (o.failed) << c.topLevel << ": " << o.error;
        EXPECT_TRUE (sameValue (o.value, c.expected)) << c.topLevel;
    }
}

TEST (ScriptCalls, AScopeThatIsStillReferredToIsNotReused)
{
    // g gets the scope object of f as its "this" and keeps it.
    ScriptHarness h;
    auto o = h.run ("f (1); f (2); return kept;",
                    "var kept = 0;\n"
                    "function g() { kept = this; }\n"
                    "function f(a) { var inner = a * 10; if (a == 1) g(); return a; }\n");
    ASSERT_FALSE (o.failed) << o.error;

    auto* kept = o.value.getDynamicObject();
    // If f(2) had been given the same scope object, kept would now read 2 for a and 20 for inner.
    ASSERT_NE (kept, nullptr);
    EXPECT_EQ ((int) kept->getProperty ("a"), 1);
    EXPECT_EQ ((int) kept->getProperty ("inner"), 10);
    // The kept scope shows the parameters and variables of f, but this must not turn up among its
    // properties.
    EXPECT_FALSE (kept->hasProperty ("this"));
}

TEST (ScriptCalls, ArgumentsOfScriptFunctionsAreEvaluatedInOrderAndAlways)
{
    ScriptHarness h;
    const juce::String topLevel = "var n = 0;\n"
                                  "function bump() { n++; return n; }\n"
                                  "function first(a) { return a; }\n"
                                  "function pair(a, b) { return a * 10 + b; }\n";

    // Extra arguments run too; arguments may call the function being called.
    auto o = h.run ("var r = [first (bump(), bump(), bump()), n, first (first (5)), pair (first (1), pair (0, 2))]; return r;", topLevel);
    ASSERT_FALSE (o.failed) << o.error;
    ASSERT_TRUE (o.value.isArray());
    // The function takes the first value, 1, and ignores the rest, but bump ran three times, so n
    // is 3 when the next element is read. In the last element the inner pair gives 0 * 10 + 2 = 2
    // and the outer one 1 * 10 + 2 = 12.
    EXPECT_EQ ((int) o.value[0], 1);
    EXPECT_EQ ((int) o.value[1], 3);
    EXPECT_EQ ((int) o.value[2], 5);
    EXPECT_EQ ((int) o.value[3], 12);

    // A failing argument ends the call, and the function still works afterwards.
    h.reset();
    // Setting n before the failure steers the two runs: it stays 1 on the root, so the second run
    // skips the failing branch and gives 3 * 10 + 4 = 34. The error comes in the second argument,
    // when the first has already been evaluated.
    ASSERT_TRUE (h.compile ("if (n == 0) { n = 1; return pair (1, [] * {}); } return pair (3, 4);", topLevel).wasOk());
    auto r = juce::Result::ok();
    EXPECT_TRUE (h.engine->runCallbackByIndex (1, &r).isVoid());
    EXPECT_TRUE (r.failed());
    EXPECT_TRUE (sameValue (h.engine->runCallbackByIndex (1, &r), juce::var ((juce::int64) 34)));
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
}

TEST (ScriptCalls, OneFunctionRunsOnSeveralThreadsAtOnce)
{
    // Each thread must get its own scope object for every call of `outer`
    // and `inner`, also while another thread holds the function's spare one.
    // (A loop variable of a for statement lives in the root, so the loops
    // here keep theirs in the function.)
    ScriptHarness h;
    // The loop in inner adds 1 twenty times and outer takes 20 off again, so outer gives back its
    // own argument. Any value that slips in from another thread's scope changes the result.
    ASSERT_TRUE (h.compile ("return 0;",
                            "function inner(a, b) { var t = a; var i = 0; while (i < b) { t = t + 1; i++; } return t; }\n"
                            "function outer(x) { var r = inner (x, 20); return r - 20; }\n").wasOk());

    const auto outer = h.root().getProperty ("outer");
    ASSERT_NE (RO::FunctionObject::fromVar (outer), nullptr);

    auto callOuter = [&] (int x, juce::Result& r)
    {
        // The argument is a local of each call, so threads calling this lambda at the same time
        // share no argument storage.
        const juce::var argument (x);
        return h.engine->invokeFunctionObject (outer, juce::var::NativeFunctionArgs (juce::var(), &argument, 1), &r);
    };

    // Resolves the call nodes before the threads start.
    auto r = juce::Result::ok();
    EXPECT_EQ ((int) callOuter (7, r), 7);
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();

    constexpr int numThreads = 4, numCalls = 300;
    std::atomic<int> numWrong { 0 };
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
    {
        // The thread number is captured by value, because the loop goes on changing t while the
        // thread runs.
        threads.emplace_back ([&, t]
        {
            for (int i = 0; i < numCalls; ++i)
            {
                auto result = juce::Result::ok();
                // The ranges of the threads do not overlap: thread 0 uses 0 to 299 and thread 3
                // uses 300000 to 300299. A result mixed up between threads therefore cannot be
                // right by chance.
                const int x = t * 100000 + i;

                if ((int) callOuter (x, result) != x || result.failed())
                    ++numWrong;
            }
        });
    }

    // The threads use locals of this test by reference, and destroying a std::thread that is still
    // joinable ends the program, so all are joined before anything is checked.
    for (auto& t : threads)
        t.join();

    EXPECT_EQ (numWrong.load(), 0);
}

TEST (ScriptCalls, AFailureDeepInARecursionLeavesTheFunctionWorking)
{
    // The failing level and every level above it give their scope objects back.
    ScriptHarness h;
    const juce::String topLevel = "var failAt = 3;\n"
                                  "function down(n) { var mine = n; if (n == failAt) { return [] * {}; } return n <= 0 ? 0 : mine + down (n - 1); }\n";

    // The calls go through 5 and 4 and fail at 3, with three levels open.
    ASSERT_TRUE (h.compile ("return down (5);", topLevel).wasOk());
    auto r = juce::Result::ok();
    EXPECT_TRUE (h.engine->runCallbackByIndex (1, &r).isVoid());
    EXPECT_TRUE (r.failed());

    // The function is not compiled again, so the next run uses the same function object that the
    // failure went through. No level reaches -1, as the recursion ends at 0, and the result is 5 +
    // 4 + 3 + 2 + 1 = 15.
    h.root().setProperty ("failAt", -1);
    EXPECT_TRUE (sameValue (h.engine->runCallbackByIndex (1, &r), juce::var ((juce::int64) 15)));
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
    // A second good run shows that the scopes are in order after a normal return as well.
    EXPECT_TRUE (sameValue (h.engine->runCallbackByIndex (1, &r), juce::var ((juce::int64) 15)));
}

} // namespace
} // namespace taiv::test
