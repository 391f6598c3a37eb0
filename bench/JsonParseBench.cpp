// JSON texts of many names, read through the engine's JSON reader, which
// bounds the names of one text (10,000 in an object, 10,000 different ones):
// - "json_object_names/N": one object of N properties, each of a name new to
//   the process ("us_per_name" = microseconds per property); 10,000 is read,
//   100,000 refused after one pass;
// - "json_interleaved_names": a text of 10,000 names read beside another
//   text's 10,000 held, the names of the two interleaved in sorted order,
//   which JUCE's pool of identifiers moves aside for each new one;
// - "json_object_names_juce/N": one object through juce::JSON::parse alone;
// - "json_texts_in_turn/held": eight texts read one after the other, each of
//   10,000 names no earlier one had, among theirs in sorted order, their values let
//   go (0) or held (1); "first_ms" and "last_ms" are the first and the last
//   text's times. Let go, the last takes what the first does; held, each new
//   name moves every pooled one aside, which JUCE's pool does and the reader
//   keeps (about 0.05 s to 1.2 s in Release).
// The names are dropped from JUCE's pool of identifiers between runs, so that
// each run makes them anew.

#include "core/util/JsonParser.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
juce::String objectOfNames (int numNames, int step = 1, int first = 0)
{
    juce::MemoryOutputStream out;
    out << "{";

    // Names out of their sorted order, as a text's names come.
    for (int i = 0; i < numNames; ++i)
        out << (i > 0 ? ", " : "") << "\"bench_name_" << juce::String (first + step * (int) (((juce::int64) i * 7919) % numNames)).paddedLeft ('0', 7) << "\": " << i;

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

void json_interleaved_names (benchmark::State& state)
{
    const auto held = objectOfNames (10000, 2, 0);
    const auto text = objectOfNames (10000, 2, 1);
    double total = 0.0;
    int64_t runs = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        juce::var heldResult, result;
        taiv::json::parse (held, heldResult);
        state.ResumeTiming();

        const auto t0 = std::chrono::steady_clock::now();
        taiv::json::parse (text, result);
        total += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        ++runs;

        state.PauseTiming();
        heldResult = juce::var();
        result = juce::var();
        juce::StringPool::getGlobalPool().garbageCollect();
        state.ResumeTiming();
    }

    state.counters["ms_per_text"] = runs > 0 ? 1.0e3 * total / (double) runs : 0.0;
}

void json_texts_in_turn (benchmark::State& state)
{
    const auto hold = state.range (0) != 0;
    double first = 0.0, last = 0.0;
    int64_t runs = 0;

    for (auto _ : state)
    {
        juce::Array<juce::var> held;

        for (int i = 0; i < 8; ++i)
        {
            state.PauseTiming();
            const auto text = objectOfNames (10000, 8, 7 - i);
            state.ResumeTiming();

            juce::var result;
            const auto t0 = std::chrono::steady_clock::now();
            taiv::json::parse (text, result);
            const auto ms = 1.0e3 * std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();

            if (i == 0)
                first += ms;
            else if (i == 7)
                last += ms;

            if (hold)
                held.add (result);
        }

        ++runs;
        state.PauseTiming();
        held.clear();
        juce::StringPool::getGlobalPool().garbageCollect();
        state.ResumeTiming();
    }

    state.counters["first_ms"] = runs > 0 ? first / (double) runs : 0.0;
    state.counters["last_ms"] = runs > 0 ? last / (double) runs : 0.0;
}

void json_object_names_juce (benchmark::State& state)
{
    parseObjectOfNames (state, [] (const juce::String& text, juce::var& result) { juce::JSON::parse (text, result); });
}
} // namespace

BENCHMARK (json_object_names)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (json_interleaved_names)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (json_object_names_juce)->Arg (10000)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (json_texts_in_turn)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (1);
