// A "User Presets" tree of 2,000 presets (20 banks x 10 categories x 10
// presets, every other one tagged "Warm"):
// - "preset_listing_vs_find_child_files": one listing of the preset column
//   with a search text and a tag filter against one plain recursive
//   juce::File::findChildFiles of the same root ("ratio" = listing time /
//   findChildFiles time);
// - "preset_listing": one such listing, in milliseconds.

#include "controller/PresetBrowserFiles.h"
#include "tests/support/PrivateTempFolder.h"
#include "ui/preset_browser/PresetBrowserColumn.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
using ListingClock = std::chrono::steady_clock;

// The folder member is initialised before the constructor body runs, so the files are written into
// an existing temporary root, and its path stays valid as long as this object lives.
struct PresetTree
{
    PresetTree()
    {
        for (int b = 0; b < 20; ++b)
            for (int c = 0; c < 10; ++c)
                for (int p = 0; p < 10; ++p)
                {
                    auto f = folder.get().getChildFile ("Bank" + juce::String (b) + "/Cat" + juce::String (c) + "/Preset "
                                                        + juce::String (p) + ".preset");
                    // The parent must exist before the file can be written. The call repeats for
                    // all ten presets of a category, and an existing directory is no error.
                    f.getParentDirectory().createDirectory();
                    // Even numbers get "Warm;Pad", so presets 0, 2, 4, 6 and 8 of each category
                    // match the tag filter: 1,000 of the 2,000 files.
                    f.replaceWithText (juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset Version=\"1.0.0\"")
                                       + ((p % 2) == 0 ? " Tags=\"Warm;Pad\"" : " Tags=\"Dark\"") + "/>\n");
                }

        // The tag cache is shared, so it is pointed at this root first and rebuilt after the last
        // file is on disk; an earlier rebuild would miss tags.
        auto cache = taiv::PresetBrowserFiles::TagCache::getShared();
        cache->setRootFolder (folder.get());
        cache->rebuild (true);
    }

    taiv::test::PrivateTempFolder folder { "taiv_bench_presets" };
};

PresetTree& getTree()
{
    // Built on the first call and kept until exit, so both benchmarks and their repeated runs
    // share one tree, and writing the files stays outside the timed loops.
    static PresetTree tree;
    return tree;
}

double listingSeconds (ListingClock::duration d) { return std::chrono::duration<double> (d).count(); }

struct ListingColumn
{
    ListingColumn() : column (nullptr, nullptr, 2, getTree().folder.get(), nullptr)
    {
        auto& model = column.getModel();
        // Ignoring case, this text occurs in "Bank1" and in "Bank10" to "Bank19", 11 of the 20
        // bank names.
        model.searchText = "bank1";
        model.applyTagSelection ({ "Warm" });
    }

    // Declared before the column so that JUCE's message manager exists when the component is built
    // and outlives it on destruction.
    juce::ScopedJuceInitialiser_GUI gui;
    taiv::PresetBrowserColumn column;
};

void preset_listing_vs_find_child_files (benchmark::State& state)
{
    ListingColumn l;
    const auto root = getTree().folder.get();
    double listingTime = 0.0, findTime = 0.0;

    for (auto _ : state)
    {
        // Both jobs are timed in the same iteration, with t1 ending one and starting the other, so
        // a change in machine load affects both sums alike.
        auto t0 = ListingClock::now();
        l.column.getModel().rebuild();
        benchmark::DoNotOptimize (l.column.getModel().entries.size());
        auto t1 = ListingClock::now();
        benchmark::DoNotOptimize (root.findChildFiles (juce::File::findFiles, true, "*").size());
        auto t2 = ListingClock::now();

        listingTime += listingSeconds (t1 - t0);
        findTime += listingSeconds (t2 - t1);
    }

    state.counters["rows"] = (double) l.column.getModel().entries.size();
    state.counters["ratio"] = listingTime / findTime;
}

void preset_listing (benchmark::State& state)
{
    ListingColumn l;
    double total = 0.0;
    int64_t runs = 0;

    for (auto _ : state)
    {
        auto t0 = ListingClock::now();
        l.column.getModel().rebuild();
        benchmark::DoNotOptimize (l.column.getModel().entries.size());
        total += listingSeconds (ListingClock::now() - t0);
        ++runs;
    }

    state.counters["ms"] = runs > 0 ? 1000.0 * total / (double) runs : 0.0;
}
} // namespace

BENCHMARK (preset_listing_vs_find_child_files)->Unit (benchmark::kMillisecond);
BENCHMARK (preset_listing)->Unit (benchmark::kMillisecond);
