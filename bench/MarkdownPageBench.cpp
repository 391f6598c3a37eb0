// A documentation page of 2,000 lines (headlines, paragraphs with bold, code
// and links, lists, a table and code blocks):
// - "markdown_page_vs_textlayout": parse and lay out at 600 px with the
//   markdown engine against laying the same text out once with a plain
//   juce::TextLayout ("ratio" = engine time / TextLayout time);
// - "markdown_page_layout": one fresh parse and layout, in milliseconds;
// - "markdown_page_cached_layout": the page shown again through a layout cache
//   that already holds it, against a fresh layout ("ratio" = cached / fresh).

#include "widgets/markdown/MarkdownParser.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
using MarkdownClock = std::chrono::steady_clock;

juce::String makeMarkdownPage()
{
    juce::String page ("---\nkeywords: Benchmark\nsummary: A long page\n---\n");

    // A section takes 22 lines with its blank ones, so 91 sections and the 4 header lines give 91
    // * 22 + 4 = 2,006 lines.
    for (int i = 0; i < 91; ++i)
    {
        page << "## Section " << i << "\n\n";
        // Ends in a single line break, so the next line continues this paragraph; the double break
        // after that one closes it.
        page << "Some **bold** text with `code`, a [link](/page#part) and more words that wrap across the width of the page.\n";
        page << "A second line joins the same paragraph with *italic* words in it.\n\n";
        page << "- first item\n- second item with [a link](/other)\n- third item\n\n";
        page << "1. one\n2. two\n\n";
        page << "| A | B |\n|---|---|\n| cell | cell |\n| cell | cell |\n\n";
        page << "```javascript\nvar x = " << i << ";\nConsole.print(x);\n```\n\n";
    }

    return page;
}

double markdownSeconds (MarkdownClock::duration d) { return std::chrono::duration<double> (d).count(); }

void markdown_page_vs_textlayout (benchmark::State& state)
{
    const auto page = makeMarkdownPage();
    double engineTime = 0.0, layoutTime = 0.0;

    for (auto _ : state)
    {
        // The span takes in construction, parsing and the height query, so the layout is counted
        // whichever of these calls does it.
        auto t0 = MarkdownClock::now();
        taiv::MarkdownRenderer r ({});
        r.setMarkdownText (page);
        benchmark::DoNotOptimize (r.getHeightForWidth (600.0f));
        auto t1 = MarkdownClock::now();

        // The baseline lays out the raw text, markup characters included, in a single font at the
        // same 600 px width.
        juce::AttributedString s;
        s.append (page, juce::Font (18.0f), juce::Colours::white);
        juce::TextLayout layout;
        layout.createLayout (s, 600.0f);
        benchmark::DoNotOptimize (layout.getHeight());
        // The renderer and the plain layout live until the end of the pass, so freeing them falls
        // into neither span.
        auto t2 = MarkdownClock::now();

        engineTime += markdownSeconds (t1 - t0);
        layoutTime += markdownSeconds (t2 - t1);
    }

    state.counters["lines"] = (double) juce::StringArray::fromLines (page).size();
    // A ratio of sums needs no run count: 30 ms against 20 ms gives 1.5 however many passes made
    // them up.
    state.counters["ratio"] = engineTime / layoutTime;
}

void markdown_page_layout (benchmark::State& state)
{
    const auto page = makeMarkdownPage();
    double total = 0.0;
    int64_t runs = 0;

    // The renderer is new in each pass and is given no cache, so no pass can reuse the layout of
    // an earlier one.
    for (auto _ : state)
    {
        auto t0 = MarkdownClock::now();
        taiv::MarkdownRenderer r ({});
        r.setMarkdownText (page);
        benchmark::DoNotOptimize (r.getHeightForWidth (600.0f));
        total += markdownSeconds (MarkdownClock::now() - t0);
        ++runs;
    }

    // 0.024 s over 3 runs gives 8 ms; without a run the counter is 0 instead of a division by
    // zero.
    state.counters["ms"] = runs > 0 ? 1000.0 * total / (double) runs : 0.0;
}
void markdown_page_cached_layout (benchmark::State& state)
{
    const auto page = makeMarkdownPage();
    // Outlives every renderer that is given it, since it is declared ahead of them all.
    taiv::MarkdownRenderer::LayoutCache cache;

    {
        // Fills the cache before timing starts, with the same page and width as the loop uses.
        // Without this the first timed pass would have to make the layout itself and would raise
        // the cached time.
        taiv::MarkdownRenderer first ({}, cache);
        first.setMarkdownText (page);
        benchmark::DoNotOptimize (first.getHeightForWidth (600.0f));
    }

    double cachedTime = 0.0, freshTime = 0.0;

    for (auto _ : state)
    {
        auto t0 = MarkdownClock::now();
        taiv::MarkdownRenderer again ({}, cache);
        again.setMarkdownText (page);
        benchmark::DoNotOptimize (again.getHeightForWidth (600.0f));
        auto t1 = MarkdownClock::now();

        // Timed in the same pass as the cached one, so a change in the machine's speed during the
        // run touches both sums.
        taiv::MarkdownRenderer fresh ({});
        fresh.setMarkdownText (page);
        benchmark::DoNotOptimize (fresh.getHeightForWidth (600.0f));
        auto t2 = MarkdownClock::now();

        cachedTime += markdownSeconds (t1 - t0);
        freshTime += markdownSeconds (t2 - t1);
    }

    state.counters["layouts"] = (double) cache.getNumLayouts();
    // Below 1 the cache pays off: 2 ms cached against 40 ms fresh gives 0.05.
    state.counters["ratio"] = cachedTime / freshTime;
}
} // namespace

// No iteration count is fixed here, so the library picks it; the unit applies to its own time
// columns, not to the counters.
BENCHMARK (markdown_page_vs_textlayout)->Unit (benchmark::kMillisecond);
BENCHMARK (markdown_page_layout)->Unit (benchmark::kMillisecond);
BENCHMARK (markdown_page_cached_layout)->Unit (benchmark::kMillisecond);
