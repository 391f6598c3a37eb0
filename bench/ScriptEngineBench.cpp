// The script interpreter against JUCE's own juce::JavascriptEngine on scripts
// that mean the same in both languages: a tight arithmetic loop, function
// calls, array and object access, string building, and the overhead of
// dispatching a trivial callback (with its heap calls counted as the tests
// count them, at malloc or through a sanitizer's hooks). The summary
// prints the speed ratio per script.

#include "scripting/engine/TaivJavascriptEngine.h"
#include "tests/support/CountingAllocator.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <limits>

//==============================================================================
namespace
{

struct Script
{
    const char* name;
    const char* topLevel;
    const char* body;
};

// Written in the common subset of both languages.
const Script scripts[] = {
    { "Loop", "",
      "var s = 0; for (var i = 0; i < 20000; i++) { s = s + i * 2 - 1; } return s;" },
    { "Calls", "var add = function (a, b) { return a + b; };",
      "var s = 0; for (var i = 0; i < 5000; i++) { s = add (s, i); } return s;" },
    { "ArrayObject", "var data = [];",
      "var o = { x: 0 }; for (var i = 0; i < 2000; i++) { data[i] = i; } "
      "for (var j = 0; j < 2000; j++) { o.x = o.x + data[j]; } return o.x;" },
    { "Strings", "",
      "var t = \"\"; for (var i = 0; i < 2000; i++) { t = t + \"ab\"; } return t.length;" },
    { "TrivialCallback", "", "return 1;" },
};

struct NoOwner : public taiv::JavascriptEngineOwner
{
    juce::String getEmbeddedScriptContent (const juce::String&) const override { return {}; }
};

/** Our engine with the script compiled into the callback "test" (index 1). */
struct TaivRunner
{
    explicit TaivRunner (const Script& s) : engine (&owner)
    {
        engine.addCallback ("onInit", 0, 0.0);
        engine.addCallback ("test", 0, 0.0);
        auto r = engine.executeSnippet (juce::String (s.topLevel) + "\nfunction test() {" + s.body + "}", true, "onInit");

        if (r.failed())
            std::fprintf (stderr, "%s does not compile: %s\n", s.name, r.getErrorMessage().toRawUTF8());
    }

    juce::var run() { return engine.runCallbackByIndex (1, nullptr); }

    NoOwner owner;
    taiv::TaivJavascriptEngine engine;
};

/** JUCE's engine with the script as the function test(). */
struct JuceRunner
{
    explicit JuceRunner (const Script& s)
    {
        engine.maximumExecutionTime = juce::RelativeTime::hours (1);
        auto r = engine.execute (juce::String (s.topLevel) + "\nfunction test() {" + s.body + "}");

        if (r.failed())
            std::fprintf (stderr, "%s does not compile in JUCE: %s\n", s.name, r.getErrorMessage().toRawUTF8());
    }

    juce::var run() { return engine.callFunction ("test", juce::var::NativeFunctionArgs ({}, nullptr, 0)); }

    juce::JavascriptEngine engine;
};

template <typename Runner>
void runScript (benchmark::State& state)
{
    const auto& s = scripts[state.range (0)];
    Runner runner (s);
    state.SetLabel (s.name);

    for (auto _ : state)
        benchmark::DoNotOptimize (runner.run());
}

BENCHMARK_TEMPLATE (runScript, TaivRunner)->Name ("TaivScript")->DenseRange (0, 4)->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (runScript, JuceRunner)->Name ("JuceScript")->DenseRange (0, 4)->Unit (benchmark::kMicrosecond);

/** Seconds per run of both engines on one script. The engines take turns in
    short batches and each keeps its fastest batch, so load from other
    processes on the machine hits both alike and skews the ratio less. */
struct Timing
{
    double taiv = 0.0, juce = 0.0;
    bool sameResult = false;
};

template <typename Runner>
double secondsPerBatch (Runner& runner, int numRuns)
{
    const auto start = std::chrono::steady_clock::now();

    for (int i = 0; i < numRuns; ++i)
        benchmark::DoNotOptimize (runner.run());

    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() / numRuns;
}

Timing timeBoth (const Script& s, int numRunsPerBatch, int numBatches)
{
    TaivRunner taiv (s);
    JuceRunner juceRunner (s);

    // Both engines must compute the same thing.
    const auto taivResult = taiv.run();
    const auto juceResult = juceRunner.run();

    Timing t;
    t.sameResult = taivResult.toString() == juceResult.toString();
    t.taiv = t.juce = std::numeric_limits<double>::max();

    for (int b = 0; b < numBatches; ++b)
    {
        t.taiv = std::min (t.taiv, secondsPerBatch (taiv, numRunsPerBatch));
        t.juce = std::min (t.juce, secondsPerBatch (juceRunner, numRunsPerBatch));
    }

    return t;
}

void ScriptEngineSummary (benchmark::State& state)
{
    for (auto _ : state)
    {
        std::printf ("\nscript             taiv (us)   JUCE (us)   JUCE time / taiv time\n");

        for (auto& s : scripts)
        {
            const bool trivial = juce::String (s.name) == "TrivialCallback";
            const auto t = timeBoth (s, trivial ? 2000 : 2, trivial ? 100 : 150);
            std::printf ("%-18s %10.3f  %10.3f  %8.2fx%s\n", s.name, t.taiv * 1.0e6, t.juce * 1.0e6, t.juce / t.taiv,
                         t.sameResult ? "" : "  (results differ!)");
        }

        // Heap calls per run of a trivial callback, after a first run.
        TaivRunner taiv (scripts[4]);
        JuceRunner juceRunner (scripts[4]);
        taiv.run();
        juceRunner.run();

        size_t taivCalls = 0, juceCalls = 0;

        {
            const taiv::test::ScopedAllocationCounter counter;

            for (int i = 0; i < 1000; ++i)
                taiv.run();

            taivCalls = counter.getNumHeapCalls();
        }

        {
            const taiv::test::ScopedAllocationCounter counter;

            for (int i = 0; i < 1000; ++i)
                juceRunner.run();

            juceCalls = counter.getNumHeapCalls();
        }

        std::printf ("heap calls per trivial callback run: taiv %.2f, JUCE %.2f\n\n",
                     (double) taivCalls / 1000.0, (double) juceCalls / 1000.0);
    }
}

BENCHMARK (ScriptEngineSummary)->Iterations (1)->Unit (benchmark::kMillisecond);

} // namespace
