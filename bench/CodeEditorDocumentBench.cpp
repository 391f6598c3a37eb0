// The code editor's document on a script of 20,000 lines:
// - "code_editor_layout": every line laid out and the row table built, unwrapped
//   and wrapped at 80 columns, in milliseconds per layout;
// - "code_editor_relayout_one_line": a letter typed into line 10,000 and the row
//   table rebuilt, so that only that line is laid out again (target: under 1 ms),
//   unwrapped and wrapped;
// - "code_editor_caret_by_row": the caret moved one visual row down, line after
//   line through the whole script, in microseconds per step ("steps" per run).

#include "bench/CodeEditorScript.h"
#include "widgets/code_editor/TextDocument.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr int scriptLines = 20000;

/** The script in a document, laid out unwrapped (-1) or wrapped at a number of columns. */
struct ScriptDocument
{
    explicit ScriptDocument (int wrapColumns)
    {
        code.replaceAllContent (taiv::bench::makeCodeEditorScript (scriptLines));
        doc = std::make_unique<mcl::TextDocument> (code);
        doc->lines.wrapWidth = wrapColumns < 0 ? -1 : juce::roundToInt ((float) wrapColumns * doc->getCharacterBox().getWidth());
        layOut();
    }

    void layOut()
    {
        doc->lines.markAllForLayout();
        doc->invalidateBounds();
        doc->updateRowPositions();
    }

    const juce::ScopedJuceInitialiser_GUI runtime;
    juce::CodeDocument code;
    std::unique_ptr<mcl::TextDocument> doc;
};

void code_editor_layout (benchmark::State& state)
{
    ScriptDocument script ((int) state.range (0));

    for (auto _ : state)
    {
        script.layOut();
        benchmark::DoNotOptimize (script.doc->getDocumentBounds());
    }

    state.counters["lines"] = (double) script.doc->lines.size();
}

void code_editor_relayout_one_line (benchmark::State& state)
{
    ScriptDocument script ((int) state.range (0));
    auto& doc = *script.doc;
    const juce::CodeDocument::Position where (script.code, scriptLines / 2 + 2, 10);
    bool typed = false;

    for (auto _ : state)
    {
        // A letter typed, then taken away again: the same line changes each time.
        mcl::Transaction t;
        t.selection = mcl::Selection (where.getLineNumber(), where.getIndexInLine() + (typed ? 1 : 0));
        t.content = typed ? juce::String::charToString (127) : juce::String ("x");
        doc.apply (t);
        typed = ! typed;
        doc.updateRowPositions();
        benchmark::DoNotOptimize (doc.getDocumentBounds());
    }

    state.counters["target_ms"] = 1.0;
}

void code_editor_caret_by_row (benchmark::State& state)
{
    ScriptDocument script ((int) state.range (0));
    auto& doc = *script.doc;
    int steps = 0;

    for (auto _ : state)
    {
        juce::Point<int> p (0, 12);
        steps = 0;

        while (p.x < doc.getNumLines() - 1 && steps < 100000)
        {
            doc.navigate (p, mcl::TextDocument::Target::character, mcl::TextDocument::Direction::nextRow);
            ++steps;
        }

        benchmark::DoNotOptimize (p);
    }

    state.counters["steps"] = (double) steps;
    state.counters["us_per_step"] = benchmark::Counter ((double) steps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (code_editor_layout)->Arg (-1)->Arg (80)->Unit (benchmark::kMillisecond);
BENCHMARK (code_editor_relayout_one_line)->Arg (-1)->Arg (80)->Unit (benchmark::kMicrosecond);
BENCHMARK (code_editor_caret_by_row)->Arg (-1)->Arg (80)->Unit (benchmark::kMillisecond)->Iterations (2);
