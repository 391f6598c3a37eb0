// Building a live interface of 600 x 400 (the content component made, the
// panel's paint routine run and published, the whole face painted once) for
// scripts whose components reach far beyond the screen: an 8,192-pixel panel
// with a blur, one with a shadow and a blend layer, a small panel's shadow
// onto an 8,000-pixel target, a paint routine's drawText of a million
// characters, and a list of 300 rows of 30 pixels in a viewport, scrolled to
// its end. Target: every one under a second (build_ms, and under_1s = 1).

#include "modules/MidiProcessorChain.h"
#include "modules/ModulatorSynthChain.h"
#include "plugin/EmbeddedProject.h"
#include "plugin/FrontendProcessor.h"
#include "scripting/api/ScriptPanel.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "ui/interface/ScriptContentComponent.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace juce
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{

struct Case
{
    const char* name;
    const char* script;
};

const Case cases[] = {
    { "blurred_8192_panel", R"(
const p = Content.addPanel("P", 0, 0);
p.set("width", 8192); p.set("height", 8192);
p.setPaintRoutine(function(g)
{
    g.beginLayer(false);
    g.setColour(0xFF3080C0);
    g.fillEllipse([100, 100, 7000, 7000]);
    g.gaussianBlur(50);
    g.endLayer();
});
)" },
    { "shadow_and_blend_8192_panel", R"(
const p = Content.addPanel("P", 0, 0);
p.set("width", 8192); p.set("height", 8192);
p.setPaintRoutine(function(g)
{
    g.setColour(0xFF3080C0);
    g.fillRoundedRectangle([100, 100, 7000, 7000], 40);
    g.addDropShadowFromAlpha(0xFF000000, 40);
    g.beginBlendLayer("Multiply", 0.8);
    g.setColour(0xFFC08030);
    g.fillRect([0, 0, 8192, 8192]);
    g.endLayer();
});
)" },
    { "small_panel_shadow_onto_8000_target", R"(
const p = Content.addPanel("P", 0, 0);
p.set("width", 300); p.set("height", 200);
const path = Content.createPath();
path.startNewSubPath(0, 0); path.lineTo(1, 0); path.lineTo(1, 1); path.lineTo(0, 1); path.closeSubPath();
p.setPaintRoutine(function(g)
{
    g.drawDropShadowFromPath(path, [0, 0, 8000, 8000], 0xFF000000, 100, [0, 0]);
});
)" },
    { "draw_text_of_a_million_characters", R"(
var text = "The quick brown fox jumps over the lazy dog. ";
while (text.length < 1000000) text = text + text;
Globals.text = text;
const p = Content.addPanel("P", 0, 0);
p.set("width", 400); p.set("height", 40);
p.setPaintRoutine(function(g)
{
    g.setColour(0xFFFFFFFF);
    g.drawText(Globals.text, [0, 0, 400, 40]);
});
)" },
    { "list_of_300_rows_scrolled_to_the_end", R"(
const v = Content.addViewport("V", 0, 0);
v.set("width", 300); v.set("height", 400);
v.set("viewPositionY", 1.0);
const p = Content.addPanel("P", 0, 0);
p.set("width", 280); p.set("height", 9000);
p.set("parentComponent", "V");
p.setPaintRoutine(function(g)
{
    for (i = 0; i < 300; i++)
    {
        g.setColour(i % 2 ? 0xFF202020 : 0xFF303030);
        g.fillRect([0, i * 30, 280, 30]);
        g.setColour(0xFFDDDDDD);
        g.drawAlignedText("Row " + i, [10, i * 30, 260, 30], "left");
    }

    g.addDropShadowFromAlpha(0xFF000000, 4);
});
)" },
};

/** The product with an interface script whose onInit made the components. */
struct Face
{
    explicit Face (const char* script)
    {
        static const juce::File presets = juce::File::createTempFile ("taiv-bounds-bench");
        product = taiv::createFrontendProcessor (taiv::EmbeddedProject {}, presets);

        auto* chain = product->getRootContainer()->getMidiProcessorChain();
        processor = new taiv::JavascriptMidiProcessor (product.get(), "Interface");
        chain->getHandler()->add (processor, nullptr);
        processor->getSnippet (taiv::JavascriptMidiProcessor::onInit)
            ->replaceContentWithoutUndo (juce::String ("Content.makeFrontInterface(600, 400);\n") + script);
        processor->compileScript ([] (const taiv::JavascriptProcessor::SnippetResult&) {});

        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
    }

    /** Makes the interface, waits for the panel's first published drawing and
        paints the whole face: what a host's editor opening does for it. */
    bool build()
    {
        auto* content = processor->getScriptingContent();
        auto* panel = dynamic_cast<taiv::ScriptingApi::Content::ScriptPanel*> (content->getComponentWithName ("P"));

        if (panel == nullptr)
            return false;

        // The drawing of the run before is dropped, so this build waits for its own.
        panel->getDrawActionHandler().flush (juce::dontSendNotification);

        taiv::ScriptContentComponent face (processor);
        face.setSize (600, 400);

        for (int i = 0; i < 10000; ++i)
        {
            content->getUpdateDispatcher().timerCallback();
            product->getGlobalUIUpdater()->timerCallback();

            while (juce::dispatchNextMessageOnSystemQueue (true)) {}

            if (taiv::DrawActions::Handler::Iterator (&panel->getDrawActionHandler()).getNumActions() > 0)
                break;

            juce::Thread::sleep (1);
        }

        if (taiv::DrawActions::Handler::Iterator (&panel->getDrawActionHandler()).getNumActions() == 0)
            return false;

        juce::Image image (juce::Image::ARGB, 600, 400, true);
        juce::Graphics g (image);
        face.paintEntireComponent (g, false);
        return true;
    }

    std::unique_ptr<taiv::FrontendProcessor> product;
    taiv::JavascriptMidiProcessor* processor = nullptr;
};

void BM_BuildOversizedInterface (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI runtime;
    const auto& c = cases[state.range (0)];
    state.SetLabel (c.name);
    Face face (c.script);
    double slowest = 0.0;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();

        if (! face.build())
        {
            state.SkipWithError ("the panel published no drawing");
            return;
        }

        slowest = juce::jmax (slowest, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }

    state.counters["build_ms"] = slowest * 1000.0;
    state.counters["under_1s"] = slowest < 1.0 ? 1.0 : 0.0;
}

BENCHMARK (BM_BuildOversizedInterface)->DenseRange (0, (int) std::size (cases) - 1)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

} // namespace
