// The product's face, each figure against a baseline of the same run:
// - opening the editor until its scripts have painted and a first complete
//   paint, against an empty editor of the same size (target: at most 3x); an
//   instance's first opening, which decodes the images, is shown apart;
// - one full repaint of the face in the software renderer (target: under 4 ms);
// - one tick of the gain-reduction meter (the timer's script task, the panel's
//   paint job, the flush and the replay of the drawn bar) against the same bar
//   drawn natively (target: under 0.6 ms, 5 % of the meter's 12 ms period);
// - the process's CPU time the editor adds while it stays open on silence
//   with the meter's timer running, as a share of one core (target: under 1 %);
// - the audio thread's realtime factor with the editor open against closed.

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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>
#include <vector>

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

    // This thread is the message thread for the benchmark's whole run.
    const juce::ScopedJuceInitialiser_GUI runtime;
    juce::TemporaryFile presetRoot;
    std::unique_ptr<taiv::FrontendProcessor> processor;
};

/** The baseline: a plug-in editor of the face's size that only fills itself. */
struct EmptyEditor : public juce::AudioProcessorEditor
{
    explicit EmptyEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) { setSize (813, 306); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1c1e22)); }
};

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

double medianOf (std::vector<double> values)
{
    const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
    std::nth_element (values.begin(), middle, values.end());
    return *middle;
}

/** Opens the product's editor until its scripts have painted and it is painted
    once; the seconds exclude closing it. */
double openFace (Product& product)
{
    const auto start = Clock::now();
    std::unique_ptr<juce::AudioProcessorEditor> editor (product.processor->createEditor());
    product.settle();
    benchmark::DoNotOptimize (editor->createComponentSnapshot (editor->getLocalBounds()));
    const auto seconds = secondsSince (start);
    editor.reset();
    product.settle();
    return seconds;
}

void BM_EditorOpening (benchmark::State& state)
{
    Product product;
    double faceSeconds = 0.0, emptySeconds = 0.0;

    // An instance's first opening also decodes the face's images, once; the
    // opening a user repeats is measured apart from it.
    const auto firstSeconds = openFace (product);

    // Another instance's first opening while this one lives, as a user
    // clicking through the tracks of a session meets it.
    double otherFirstSeconds = 0.0;
    {
        Product other;
        otherFirstSeconds = openFace (other);
    }

    std::vector<double> faces, empties;

    for (auto _ : state)
    {
        faces.push_back (openFace (product));
        faceSeconds += faces.back();

        const auto start = Clock::now();
        EmptyEditor editor (*product.processor);
        benchmark::DoNotOptimize (editor.createComponentSnapshot (editor.getLocalBounds()));
        empties.push_back (secondsSince (start));
        emptySeconds += empties.back();
    }

    const auto n = (double) state.iterations();
    state.counters["first_open_ms"] = firstSeconds * 1000.0;
    state.counters["other_instance_first_open_ms"] = otherFirstSeconds * 1000.0;
    state.counters["open_ms"] = faceSeconds / n * 1000.0;
    state.counters["empty_ms"] = emptySeconds / n * 1000.0;
    state.counters["ratio"] = emptySeconds > 0.0 ? faceSeconds / emptySeconds : 0.0;
    // A few slow fills of the baseline (a busy machine, fresh pages) pull its
    // mean up more than the face's: the medians compare typical openings.
    state.counters["median_ratio"] = medianOf (faces) / medianOf (empties);
    state.counters["target_ratio"] = 3.0;
}
BENCHMARK (BM_EditorOpening)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_FaceRepaint (benchmark::State& state)
{
    Product product;
    std::unique_ptr<juce::AudioProcessorEditor> editor (product.processor->createEditor());
    product.settle();
    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, false);
    }

    state.counters["target_ms"] = 4.0;
    editor.reset();
    product.settle();
}
BENCHMARK (BM_FaceRepaint)->Unit (benchmark::kMillisecond)->UseRealTime();

/** CPU time of the whole process: the message thread, the script threads and
    whatever else the open editor wakes (no audio runs here). */
double processCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

/** Half a second of an idle message loop: delivers what is posted, fires due
    timers, then rests until the next millisecond as an event loop would.
    Returns the process's CPU seconds over that time. */
double idleLoopCpuSeconds (double& wallSeconds, double& events)
{
    const auto cpuStart = processCpuSeconds();
    const auto start = Clock::now();

    while (secondsSince (start) < 0.5)
    {
        while (secondsSince (start) < 0.5 && juce::dispatchNextMessageOnSystemQueue (true))
            ++events;

        juce::Timer::callPendingTimersSynchronously();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    wallSeconds += secondsSince (start);
    return processCpuSeconds() - cpuStart;
}

void BM_IdleEditor (benchmark::State& state)
{
    Product product;
    double openCpu = 0.0, closedCpu = 0.0, openWall = 0.0, closedWall = 0.0, openEvents = 0.0, closedEvents = 0.0;

    for (auto _ : state)
    {
        closedCpu += idleLoopCpuSeconds (closedWall, closedEvents);

        std::unique_ptr<juce::AudioProcessorEditor> editor (product.processor->createEditor());
        product.settle();
        openCpu += idleLoopCpuSeconds (openWall, openEvents);
        editor.reset();
        product.settle();
    }

    // What the open editor adds to the same loop with it closed.
    const auto open = openWall > 0.0 ? openCpu / openWall * 100.0 : 0.0;
    const auto closed = closedWall > 0.0 ? closedCpu / closedWall * 100.0 : 0.0;
    state.counters["open_percent"] = open;
    state.counters["closed_percent"] = closed;
    state.counters["editor_percent"] = open - closed;
    state.counters["open_events_per_s"] = openWall > 0.0 ? openEvents / openWall : 0.0;
    state.counters["closed_events_per_s"] = closedWall > 0.0 ? closedEvents / closedWall : 0.0;
    state.counters["target_percent"] = 1.0;
}
BENCHMARK (BM_IdleEditor)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (4);

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

/** Renders blocks of 64 samples of a pumping tone on a thread of its own
    while this thread runs the idle message loop (and with it the meter) for
    half a second; returns seconds of audio per second of the audio thread's
    CPU. */
double audioRealtimeFactor (Product& product)
{
    constexpr int blockSize = 64;
    constexpr double rate = 44100.0;
    std::atomic<bool> done { false };
    double audioSeconds = 0.0, cpuSeconds = 0.0;

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto cpuStart = threadCpuSeconds();
        juce::int64 position = 0;

        while (! done.load())
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto t = (double) (position + i) / rate;
                const auto level = std::fmod (t, 0.5) < 0.25 ? 0.8 : 0.1;
                const auto v = (float) (level * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t));
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }

            product.processor->processBlock (buffer, midi);
            position += blockSize;
        }

        cpuSeconds = threadCpuSeconds() - cpuStart;
        audioSeconds = (double) position / rate;
    });

    double wall = 0.0, events = 0.0;
    idleLoopCpuSeconds (wall, events);
    done = true;
    audio.join();
    return cpuSeconds > 0.0 ? audioSeconds / cpuSeconds : 0.0;
}

/** The audio thread's realtime factor with the editor open (its meter
    following the signal) against the same with it closed; the target is no
    difference beyond run-to-run noise. */
void BM_AudioWithEditor (benchmark::State& state)
{
    Product product;
    double closed = 0.0, open = 0.0;

    for (auto _ : state)
    {
        closed += audioRealtimeFactor (product);

        std::unique_ptr<juce::AudioProcessorEditor> editor (product.processor->createEditor());
        product.settle();
        open += audioRealtimeFactor (product);
        editor.reset();
        product.settle();
    }

    state.counters["closed_realtime_factor"] = closed / (double) state.iterations();
    state.counters["open_realtime_factor"] = open / (double) state.iterations();
    state.counters["ratio"] = closed > 0.0 ? open / closed : 0.0;
    state.counters["target_ratio"] = 1.0;
}
BENCHMARK (BM_AudioWithEditor)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (4);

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
