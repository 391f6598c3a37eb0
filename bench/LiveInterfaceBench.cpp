// Building a script's live interface, painting it once and dropping it, for
// components of sizes up to the engine's limits: a slider pack of 65,536
// sliders (one and two packs), a combo box of 131,072 items and one of 2,048
// items of 4,096 characters. The work follows what the components show, not
// what they hold: every figure stays within a few times the 16-slider pack's
// (counter "vs_small", target: under 10).
//
// BM_EachKindOfComponent builds 224 components of each kind and gives what
// each kind costs the interface in the cost of as many knobs (counter
// "vs_knobs", target: under 12).

#include "modules/MidiProcessorChain.h"
#include "modules/ModulatorSynthChain.h"
#include "plugin/EmbeddedProject.h"
#include "plugin/FrontendProcessor.h"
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
using Clock = std::chrono::steady_clock;

/** The product with one more interface script of the benchmark's own. */
struct ScriptedInterface
{
    explicit ScriptedInterface (const juce::String& code)
    {
        static const juce::File presets = juce::File::createTempFile ("taiv-live-interface-bench");
        product = taiv::createFrontendProcessor (taiv::EmbeddedProject {}, presets);

        auto* chain = product->getRootContainer()->getMidiProcessorChain();
        script = new taiv::JavascriptMidiProcessor (product.get(), "Interface");
        chain->getHandler()->add (script, nullptr);
        script->getSnippet (taiv::JavascriptMidiProcessor::onInit)->replaceContentWithoutUndo (code);
        script->compileScript ([this] (const taiv::JavascriptProcessor::SnippetResult& r) { error = r.r.getErrorMessage(); });
        settle();
    }

    static void settle()
    {
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
    }

    /** Milliseconds to build and paint the live interface, and to drop it. */
    std::pair<double, double> showOnce() const
    {
        const auto start = Clock::now();
        auto live = std::make_unique<taiv::ScriptContentComponent> (script);
        live->setSize (600, 400);
        juce::Image image (juce::Image::ARGB, 600, 400, true);
        {
            juce::Graphics g (image);
            live->paintEntireComponent (g, false);
        }
        settle();
        const auto built = Clock::now();
        live = nullptr;
        settle();
        const auto dropped = Clock::now();

        return { std::chrono::duration<double, std::milli> (built - start).count(),
                 std::chrono::duration<double, std::milli> (dropped - built).count() };
    }

    const juce::ScopedJuceInitialiser_GUI runtime;
    std::unique_ptr<taiv::FrontendProcessor> product;
    taiv::JavascriptMidiProcessor* script = nullptr;
    juce::String error;
};

juce::String packs (int numPacks, int numSliders)
{
    juce::String code;

    for (int i = 0; i < numPacks; ++i)
        code << "Content.addSliderPack(\"Pack" << i << "\", 0, " << i * 100 << ").set(\"sliderAmount\", " << numSliders << ");\n";

    return code;
}

juce::String comboBox (int numItems, int itemLength)
{
    return "var item = \"\";\n"
           "for (i = 0; i < " + juce::String (itemLength) + "; i++) item += \"x\";\n"
           "var items = [];\n"
           "for (i = 0; i < " + juce::String (numItems) + "; i++) items.push(item);\n"
           "Content.addComboBox(\"Box\", 0, 0).set(\"items\", items.join(\"\\n\"));\n";
}

/** Times the interface of the code against the one of the small code. */
void runAgainst (benchmark::State& state, const juce::String& code, const juce::String& smallCode)
{
    double small = 0.0;

    {
        ScriptedInterface smallInterface (smallCode);

        for (int i = 0; i < 3; ++i)
        {
            const auto [build, drop] = smallInterface.showOnce();
            small += (build + drop) / 3.0;
        }
    }

    ScriptedInterface interface (code);

    if (interface.error.isNotEmpty())
    {
        state.SkipWithError (interface.error.toRawUTF8());
        return;
    }

    double build = 0.0, drop = 0.0;
    int runs = 0;

    for (auto _ : state)
    {
        const auto [b, d] = interface.showOnce();
        build += b;
        drop += d;
        ++runs;
    }

    state.counters["build_ms"] = build / runs;
    state.counters["drop_ms"] = drop / runs;
    state.counters["small_ms"] = small;
    state.counters["vs_small"] = (build + drop) / runs / juce::jmax (small, 1.0e-3);
}

void BM_LiveSliderPacks (benchmark::State& state)
{
    runAgainst (state, packs ((int) state.range (0), (int) state.range (1)), packs (1, 16));
}

void BM_LiveComboBox (benchmark::State& state)
{
    runAgainst (state, comboBox ((int) state.range (0), (int) state.range (1)), comboBox (16, 8));
}

constexpr int numOfEachKind = 224;

juce::String manyOf (const char* adder)
{
    return "for (i = 0; i < " + juce::String (numOfEachKind) + "; i++) Content." + adder
           + "(\"c\" + i, (i % 16) * 30, (i / 16) * 20);\n";
}

void BM_EachKindOfComponent (benchmark::State& state)
{
    static const char* adders[] = { "addKnob",  "addButton", "addLabel",       "addComboBox",    "addTable",  "addImage",
                                    "addViewport", "addPanel", "addAudioWaveform", "addSliderPack", "addFloatingTile" };
    const auto* adder = adders[state.range (0)];
    state.SetLabel (adder);

    auto timeOf = [] (const ScriptedInterface& i)
    {
        double total = 0.0;

        for (int run = 0; run < 3; ++run)
        {
            const auto [build, drop] = i.showOnce();
            total += build + drop;
        }

        return total / 3.0;
    };

    double knobs = 0.0;

    {
        ScriptedInterface knobInterface (manyOf ("addKnob"));
        knobs = timeOf (knobInterface);
    }

    ScriptedInterface interface (manyOf (adder));
    double ms = 0.0;
    int runs = 0;

    for (auto _ : state)
    {
        const auto [build, drop] = interface.showOnce();
        ms += build + drop;
        ++runs;
    }

    state.counters["ms"] = ms / runs;
    state.counters["knobs_ms"] = knobs;
    state.counters["vs_knobs"] = ms / runs / juce::jmax (knobs, 1.0e-3);
}

BENCHMARK (BM_LiveSliderPacks)->Args ({ 1, 65536 })->Args ({ 2, 65536 })->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
BENCHMARK (BM_LiveComboBox)->Args ({ 131072, 8 })->Args ({ 2048, 4096 })->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
BENCHMARK (BM_EachKindOfComponent)->DenseRange (0, 10)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

// A slider pack a million pixels wide with 65,536 bars of 15 pixels, at the
// top of the interface (arg 0) and in a viewport of 600 x 300 (arg 1): only the
// bars that show are components, so it costs what the small pack costs.
juce::String widePack (bool inViewport)
{
    juce::String code;

    if (inViewport)
        code << "const v = Content.addViewport(\"V\", 0, 0);\nv.set(\"width\", 600);\nv.set(\"height\", 300);\n";

    code << "const p = Content.addSliderPack(\"Wide\", 0, 0);\n"
            "p.set(\"width\", 1000000);\np.set(\"sliderAmount\", 65536);\n";

    if (inViewport)
        code << "p.set(\"parentComponent\", \"V\");\n";

    return code;
}

void BM_LiveWideSliderPack (benchmark::State& state)
{
    state.SetLabel (state.range (0) != 0 ? "in_viewport" : "top_level");
    runAgainst (state, widePack (state.range (0) != 0), packs (1, 16));
}

BENCHMARK (BM_LiveWideSliderPack)->DenseRange (0, 1)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
} // namespace
