// A 16-item popup menu (background and items, 200 x 24 each) drawn through a
// script look-and-feel whose functions fill, outline and write text, against
// the engine's own GlobalTaivLookAndFeel drawing the same menu. Target: the
// whole scripted menu under 2 ms; the counters give both times and the ratio.

#include "modules/MidiProcessorChain.h"
#include "modules/ModulatorSynthChain.h"
#include "plugin/EmbeddedProject.h"
#include "plugin/FrontendProcessor.h"
#include "scripting/look_and_feel/ScriptedLookAndFeel.h"
#include "scripting/processors/JavascriptMidiProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace juce
{
    // JUCE defines this function in its events module but in no public header, so it is declared
    // here for the constructor below to call.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using SLAF = taiv::ScriptingObjects::ScriptedLookAndFeel;

constexpr int menuWidth = 200, itemHeight = 24, numItems = 16;

// The script leaves its look-and-feel in Globals under "laf", the name by which ScriptedMenu
// fetches it. Both must change together.
const char* menuScript = R"(
const var laf = Content.createLocalLookAndFeel();
Globals.laf = laf;

laf.registerFunction("drawPopupMenuBackground", function(g, obj)
{
    g.fillAll(0xff202020);
    g.setColour(0xff505050);
    g.drawRect([0, 0, obj.width, obj.height], 1);
});

laf.registerFunction("drawPopupMenuItem", function(g, obj)
{
    var a = obj.area;

    if (obj.isHighlighted)
    {
        g.setColour(0x30ffffff);
        g.fillRoundedRectangle([a[0] + 2, a[1] + 1, a[2] - 4, a[3] - 2], 3);
    }

    g.setColour(obj.isActive ? 0xffdddddd : 0xff777777);
    g.setFont("Default", 14);
    g.drawAlignedText(obj.text, [a[0] + 24, a[1], a[2] - 30, a[3]], "left");

    if (obj.isTicked)
        g.fillEllipse([a[0] + 8, a[1] + a[3] / 2 - 3, 6, 6]);
});
)";

// Draws the background, 200 x 384, and then the 16 rows from the top down. Row 3 (y = 72) is
// highlighted and row 5 (y = 120) is ticked, so each conditional branch of the script's item
// function runs once per menu.
void drawMenu (juce::LookAndFeel& laf, juce::Graphics& g)
{
    laf.drawPopupMenuBackground (g, menuWidth, itemHeight * numItems);

    for (int i = 0; i < numItems; ++i)
        laf.drawPopupMenuItem (g, { 0, i * itemHeight, menuWidth, itemHeight }, false, true, i == 3, i == 5, false,
                               "Menu item " + juce::String (i), {}, nullptr, nullptr);
}

/** The product with an interface script that registered the menu functions. */
struct ScriptedMenu
{
    ScriptedMenu()
    {
        // Static, so that repeated calls of the benchmark share one path for the whole process.
        static const juce::File presets = juce::File::createTempFile ("taiv-laf-bench");
        product = taiv::createFrontendProcessor (taiv::EmbeddedProject {}, presets);

        auto* chain = product->getRootContainer()->getMidiProcessorChain();
        auto* script = new taiv::JavascriptMidiProcessor (product.get(), "Interface");
        chain->getHandler()->add (script, nullptr);
        script->getSnippet (taiv::JavascriptMidiProcessor::onInit)->replaceContentWithoutUndo (menuScript);
        script->compileScript ([] (const taiv::JavascriptProcessor::SnippetResult&) {});

        // Runs the message queue until it is empty, so that anything the compilation posted to
        // this thread is done before the result is read.
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}

        object = product->getGlobalVariableObject()->getProperty ("laf");

        // If the script failed, the property is no look-and-feel, the cast gives null and laf
        // stays empty; the benchmark checks for that.
        if (auto* o = dynamic_cast<SLAF*> (object.getObject()))
            laf = std::make_unique<SLAF::LocalLaf> (*o);
    }

    std::unique_ptr<taiv::FrontendProcessor> product;
    // Holds a reference to the script object that laf is built from. Members go in reverse order,
    // so laf ends first, then this reference, then the product.
    juce::var object;
    std::unique_ptr<SLAF::LocalLaf> laf;
};

// Mean seconds for one menu. The first drawing is outside the clock, and numRuns must be above 0
// because the total is divided by it.
double timeMenu (juce::LookAndFeel& laf, int numRuns)
{
    juce::Image img (juce::Image::ARGB, menuWidth, itemHeight * numItems, true);
    juce::Graphics g (img);
    drawMenu (laf, g); // warm caches and glyphs

    const auto start = std::chrono::steady_clock::now();

    for (int i = 0; i < numRuns; ++i)
        drawMenu (laf, g);

    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() / numRuns;
}

void BM_ScriptedPopupMenu (benchmark::State& state)
{
    // Must come before the menu, so that JUCE is still running when the product is destroyed.
    const juce::ScopedJuceInitialiser_GUI runtime;
    ScriptedMenu menu;

    // Without this check a script that did not compile would end in a null pointer here, or in a
    // time for a menu the script did not draw.
    if (menu.laf == nullptr || ! menu.laf->hasScriptFunction ("drawPopupMenuItem"))
    {
        state.SkipWithError ("the script made no look-and-feel");
        return;
    }

    juce::Image img (juce::Image::ARGB, menuWidth, itemHeight * numItems, true);
    juce::Graphics g (img);

    for (auto _ : state)
        drawMenu (*menu.laf, g);

    // The summary: one whole menu, and how it compares with the engine's drawing.
    taiv::GlobalTaivLookAndFeel engine;
    // Both sides go through timeMenu with the same 100 runs, after the benchmark's own loop, so
    // the ratio does not depend on that loop's iteration count.
    const auto scripted = timeMenu (*menu.laf, 100);
    const auto plain = timeMenu (engine, 100);
    state.counters["menu_ms"] = scripted * 1000.0;
    state.counters["engine_ms"] = plain * 1000.0;
    state.counters["ratio"] = scripted / plain;
    // The times are in seconds: 0.0019 gives 1, while exactly 0.002 gives 0.
    state.counters["under_2ms"] = scripted < 0.002 ? 1.0 : 0.0;
}

void BM_EnginePopupMenu (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI runtime;
    taiv::GlobalTaivLookAndFeel laf;
    juce::Image img (juce::Image::ARGB, menuWidth, itemHeight * numItems, true);
    juce::Graphics g (img);

    for (auto _ : state)
        drawMenu (laf, g);
}

BENCHMARK (BM_ScriptedPopupMenu)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EnginePopupMenu)->Unit (benchmark::kMicrosecond);
} // namespace
