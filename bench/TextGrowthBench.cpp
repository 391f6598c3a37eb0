// Texts built a piece at a time, whose room grows in steps proportional to
// them and whose end each addition finds where it last was:
// - "text_of_characters/N": a text of N characters added one at a time
//   ("ns_per_character");
// - "xml_preset_of_quotes/MB": a user preset file of that many megabytes
//   whose knob holds a JSON text full of quotes, one XML attribute of
//   entities that JUCE's reader adds to its text one at a time, read through
//   the engine's preset reader ("ms_per_mb"). Where each addition copied
//   the text and walked it from its start, 4 MB took 82 s in Release.

#include "controller/UserPresetFileFormat.h"
#include "tests/support/QuotedPreset.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
void text_of_characters (benchmark::State& state)
{
    const auto n = (int) state.range (0);
    double total = 0.0;
    int64_t runs = 0;

    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        juce::String s;

        for (int i = 0; i < n; ++i)
            s += 'x';

        benchmark::DoNotOptimize (s.getCharPointer().getAddress());
        total += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        ++runs;
    }

    state.counters["ns_per_character"] = runs > 0 ? 1.0e9 * total / (double) runs / n : 0.0;
}

void xml_preset_of_quotes (benchmark::State& state)
{
    const auto megabytes = (size_t) state.range (0);
    const auto file = juce::File::createTempFile (".preset");
    file.replaceWithText (taiv::test::presetOfQuotes (megabytes * 1024 * 1024 - 1024));
    double total = 0.0;
    int64_t runs = 0;

    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        const auto tree = taiv::UserPresetFiles::readPresetFile (file);
        total += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        ++runs;

        if (! tree.isValid())
            state.SkipWithError ("the preset was not read");
    }

    file.deleteFile();
    state.counters["ms_per_mb"] = runs > 0 ? 1.0e3 * total / (double) runs / (double) megabytes : 0.0;
}
} // namespace

BENCHMARK (text_of_characters)->Arg (100000)->Arg (800000)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (xml_preset_of_quotes)->Arg (1)->Arg (4)->Arg (16)->Unit (benchmark::kMillisecond)->Iterations (3);
