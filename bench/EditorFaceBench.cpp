// The product's face: opening the editor until its scripts have painted, and
// one tick of the gain-reduction meter (the timer's script task, the panel's
// paint job, the flush and the replay of the drawn bar) against the same bar
// drawn natively. Target: a tick under 0.6 ms, 5 % of the meter's 12 ms
// period; the counters give both times and the ratio.

#include "modules/ModuleTreeQueries.h"
#include "modules/ModulatorSynthChain.h"
#include "plugin/EditorSnapshot.h"
#include "plugin/EmbeddedProject.h"
#include "plugin/FrontendProcessor.h"
#include "plugin/FrontendProcessorEditor.h"
#include "scripting/engine/RootObject.h"
#include "scripting/engine/TaivJavascriptEngine.h"
#include "scripting/objects/TimerObject.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "ui/FrontendPanels.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace juce
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using Clock = std::chrono::steady_clock;

struct Product
{
    Product()
    {
        presetRoot.getFile().createDirectory();
        processor = taiv::createFrontendProcessor (taiv::EmbeddedProject::getBuiltIn(),
                                                   presetRoot.getFile().getChildFile ("User Presets"));
        processor->prepareToPlay (44100.0, 512);
    }

    ~Product()
    {
        processor.reset();
        presetRoot.getFile().deleteRecursively();
    }

    /** Delivers messages until the script thread had nothing to do three times in a row. */
    void settle()
    {
        for (int calm = 0; calm < 3;)
        {
            while (juce::dispatchNextMessageOnSystemQueue (true)) {}

            calm = taiv::EditorSnapshot::isInterfaceSettled (*processor) ? calm + 1 : 0;
        }
    }

    juce::TemporaryFile presetRoot;
    std::unique_ptr<taiv::FrontendProcessor> processor;
};

void BM_EditorOpening (benchmark::State& state)
{
    Product product;

    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (product.processor->createEditor());
        product.settle();
        benchmark::DoNotOptimize (editor.get());
        editor.reset();
        product.settle();
    }
}
BENCHMARK (BM_EditorOpening)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_MeterTick (benchmark::State& state)
{
    Product product;
    auto* ui = taiv::JavascriptMidiProcessor::findFrontInterfaceProcessor (product.processor->getRootContainer());
    auto* engine = ui != nullptr ? ui->getScriptEngine() : nullptr;
    auto* timer = engine != nullptr ? dynamic_cast<taiv::ScriptingObjects::TimerObject*> (
                      engine->getRootObject()->specialData.constObjects["meterTimer"].getObject()) : nullptr;

    auto* compFx = taiv::ModuleTreeQueries::getFirstProcessorWithId (product.processor->getRootContainer(), "CompFX");
    constexpr int meterIndex = 6;

    if (timer == nullptr || compFx == nullptr)
    {
        state.SkipWithError ("the interface has no meter timer or the effect is missing");
        return;
    }

    std::unique_ptr<taiv::FrontendProcessorEditor> editor (
        dynamic_cast<taiv::FrontendProcessorEditor*> (product.processor->createEditor()));
    product.settle();

    auto* content = dynamic_cast<taiv::InterfaceContentPanel*> (editor->getRootTile().getCurrentFloatingPanel())->getContentComponent();
    auto* meter = content->getWrapperFor ("Meter")->getComponent();
    juce::Image image (juce::Image::ARGB, meter->getWidth(), meter->getHeight(), true);


    double scriptedSeconds = 0.0, nativeSeconds = 0.0;
    bool high = false;

    for (auto _ : state)
    {
        // A new reading each tick, so every tick repaints.
        high = ! high;
        compFx->setAttribute (meterIndex, high ? 0.6f : 0.3f, juce::dontSendNotification);

        const auto start = Clock::now();
        timer->timerCallback();
        product.settle();
        {
            juce::Graphics g (image);
            meter->paintEntireComponent (g, false);
        }
        scriptedSeconds += std::chrono::duration<double> (Clock::now() - start).count();

        // The same bar drawn by the host's own code.
        const auto nativeStart = Clock::now();
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colour (0xff141518));
            g.setColour (juce::Colour (0xffe8a33d));
            g.fillRect (4, 0, image.getWidth() - 8, (int) (image.getHeight() * (high ? 0.33f : 0.13f)));
        }
        nativeSeconds += std::chrono::duration<double> (Clock::now() - nativeStart).count();
    }

    const auto n = (double) state.iterations();
    state.counters["tick_ms"] = scriptedSeconds / n * 1000.0;
    state.counters["native_ms"] = nativeSeconds / n * 1000.0;
    state.counters["ratio"] = nativeSeconds > 0.0 ? scriptedSeconds / nativeSeconds : 0.0;
    state.counters["target_ms"] = 0.6;

    editor.reset();
    product.settle();
}
BENCHMARK (BM_MeterTick)->Unit (benchmark::kMillisecond)->UseRealTime();

} // namespace
