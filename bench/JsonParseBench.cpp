// JSON objects of many names, read through the engine's JSON reader:
// - "json_object_names/N": one object of N properties, each of a name new to
//   the process ("us_per_name" = microseconds per property: the same for
//   10,000 and 100,000 names when the cost grows with the text, ten times
//   more for the larger object when it grows with the square of the names);
// - "json_object_names_juce/N": the same text through juce::JSON::parse.
// The names are dropped from JUCE's pool of identifiers between runs, so that
// each run makes them anew.

#include "core/util/JsonParser.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
juce::String objectOfNames (int numNames)
{
    juce::MemoryOutputStream out;
    out << "{";

    // Names out of their sorted order, as a text's names come.
    for (int i = 0; i < numNames; ++i)
        out << (i > 0 ? ", " : "") << "\"bench_name_" << (int) (((juce::int64) i * 7919) % numNames) << "\": " << i;

    out << "}";
    return out.toString();
}

template <typename Parse>
void parseObjectOfNames (benchmark::State& state, Parse&& parse)
{
    const auto numNames = (int) state.range (0);
    const auto text = objectOfNames (numNames);
    double total = 0.0;
    int64_t runs = 0;

    for (auto _ : state)
    {
        juce::var result;
        const auto t0 = std::chrono::steady_clock::now();
        parse (text, result);
        total += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        ++runs;

        state.PauseTiming();
        result = juce::var();
        juce::StringPool::getGlobalPool().garbageCollect();
        state.ResumeTiming();
    }

    state.counters["us_per_name"] = runs > 0 ? 1.0e6 * total / (double) runs / numNames : 0.0;
}

void json_object_names (benchmark::State& state)
{
    parseObjectOfNames (state, [] (const juce::String& text, juce::var& result) { taiv::json::parse (text, result); });
}

void json_object_names_juce (benchmark::State& state)
{
    parseObjectOfNames (state, [] (const juce::String& text, juce::var& result) { juce::JSON::parse (text, result); });
}
} // namespace

BENCHMARK (json_object_names)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (json_object_names_juce)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond)->Iterations (1);
