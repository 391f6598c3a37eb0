// The code editor's view of a script of 20,000 lines, 60 rows high, scrolled to its
// middle, coloured by the script tokeniser:
// - "code_editor_view_repaint": the whole view painted into an image, in milliseconds
//   (target: under 4 ms);
// - "code_editor_view_keystroke": a letter typed (and taken back with backspace on the
//   next run) at the caret, with the relayout, the view refresh and the repaint of the
//   changed row, in milliseconds (target: under 1 ms).

#include "bench/CodeEditorScript.h"
#include "widgets/code_editor/TextEditor.h"
#include "widgets/markdown/JavascriptTokeniser.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr int viewScriptLines = 20000;
constexpr int viewRowsShown = 60;

/** An editor over the script, sized to show 60 rows, with the caret in the middle line. */
struct ScriptView
{
    ScriptView()
    {
        code.replaceAllContent (taiv::bench::makeCodeEditorScript (viewScriptLines));
        editor = std::make_unique<mcl::TextEditor> (code);
        editor->setTokeniser (&tokeniser);

        auto& doc = editor->getTextDocument();
        const auto rowHeight = doc.rowPositions[1] - doc.rowPositions[0];
        editor->setSize (900, juce::roundToInt (rowHeight * (float) viewRowsShown) + mcl::TextEditor::scrollBarThickness);

        doc.selections.add (mcl::Selection (viewScriptLines / 2 + 2, 12));
        editor->scrollToCaret();
        image = juce::Image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    }

    void paint (juce::Rectangle<int> area)
    {
        juce::Graphics g (image);
        g.reduceClipRegion (area);
        editor->paintEntireComponent (g, true);
    }

    const juce::ScopedJuceInitialiser_GUI runtime;
    taiv::JavascriptTokeniser tokeniser;
    juce::CodeDocument code;
    std::unique_ptr<mcl::TextEditor> editor;
    juce::Image image;
};

void code_editor_view_repaint (benchmark::State& state)
{
    ScriptView view;
    const auto lines = view.editor->getVisibleLineRange();

    for (auto _ : state)
        view.paint (view.image.getBounds());

    state.counters["lines_shown"] = (double) lines.getLength();
}

void code_editor_view_keystroke (benchmark::State& state)
{
    ScriptView view;
    auto& editor = *view.editor;
    auto& doc = editor.getTextDocument();
    bool typed = false;

    for (auto _ : state)
    {
        editor.keyPressed (typed ? juce::KeyPress (juce::KeyPress::backspaceKey) : juce::KeyPress ('x', {}, 'x'));
        typed = ! typed;

        const auto line = doc.selections.getLast().head.x;
        const auto row = juce::Rectangle<float> (0.0f, doc.getRowTop (line), 1.0f, doc.getRowTop (line + 1) - doc.getRowTop (line))
                             .transformedBy (editor.viewTransform);
        view.paint (row.withX (0.0f).withWidth ((float) editor.getWidth()).getSmallestIntegerContainer());
    }
}

} // namespace

BENCHMARK (code_editor_view_repaint)->Unit (benchmark::kMillisecond);
BENCHMARK (code_editor_view_keystroke)->Unit (benchmark::kMillisecond);
