// What the engine costs around the product's own work, each against an empty
// JUCE processor compiled into this same binary with the same options:
// - creating, preparing and deleting an instance of the built-in project;
// - one render call at 1- and 64-sample blocks with no events, of the
//   built-in project and of an empty project (the engine's own road: the
//   chunking, the kill state, the transport and the root chain, no effect).
// The counters "engine_us" give the difference per instance or per call.
// Both run in-process: a host's VST3 wrapper and bundle loading, which cost
// every plug-in alike, are not part of the figures.

#include "plugin/EmbeddedProject.h"
#include "plugin/FrontendProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace juce
{
    // Defined by JUCE's message loop on each platform, not declared in a header.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
constexpr double engineSampleRate = 48000.0;
constexpr int preparedBlockSize = 512;


// Instances post messages to the message thread; deliver them between runs
// so that the queue does not grow over thousands of instances.
void deliverPostedMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}

const juce::File& presetFolder()
{
    static const juce::File folder = juce::File::createTempFile ("taiv-bench-presets");
    return folder;
}

/** The peer: a stereo processor that does nothing at all. */
class EmptyProcessor final : public juce::AudioProcessor
{
public:
    EmptyProcessor()
        : AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                           .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return "Empty"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

struct EngineKind
{
    static std::unique_ptr<juce::AudioProcessor> create()
    {
        return taiv::createFrontendProcessor (taiv::EmbeddedProject::getBuiltIn(), presetFolder());
    }
};

/** The engine with nothing to run: every project block left out. */
struct EmptyProjectKind
{
    static std::unique_ptr<juce::AudioProcessor> create()
    {
        return taiv::createFrontendProcessor (taiv::EmbeddedProject {}, presetFolder());
    }
};

struct EmptyKind
{
    static std::unique_ptr<juce::AudioProcessor> create() { return std::make_unique<EmptyProcessor>(); }
};

void prepare (juce::AudioProcessor& p, int blockSize)
{
    p.setPlayConfigDetails (2, 2, engineSampleRate, blockSize);
    p.prepareToPlay (engineSampleRate, blockSize);
}

// Seconds per instance of creation + preparation + deletion.
template <typename Kind>
double timeStartUp (int numRuns)
{
    const auto start = std::chrono::steady_clock::now();

    for (int i = 0; i < numRuns; ++i)
    {
        auto p = Kind::create();
        prepare (*p, preparedBlockSize);
        p->releaseResources();
        p.reset();
        deliverPostedMessages();
    }

    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() / numRuns;
}

// Seconds per render call of blockSize samples; the call goes through the
// base class, as a host's wrapper calls it.
double timeRenderCalls (juce::AudioProcessor& p, int blockSize, int numCalls)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    buffer.setSample (0, 0, 0.25f); // real samples, not a block marked clear
    juce::MidiBuffer midi;
    auto* processor = &p;
    benchmark::DoNotOptimize (processor);

    const auto start = std::chrono::steady_clock::now();

    for (int i = 0; i < numCalls; ++i)
    {
        processor->processBlock (buffer, midi);
        benchmark::ClobberMemory();
    }

    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() / numCalls;
}

/** Best of several alternating rounds of both kinds, so that a busy machine
    hits both alike and skews the difference less. */
template <typename Measure>
std::pair<double, double> bestOfRounds (int numRounds, Measure&& measure)
{
    double engine = std::numeric_limits<double>::max(), empty = engine;

    for (int r = 0; r < numRounds; ++r)
    {
        engine = std::min (engine, measure (true));
        empty = std::min (empty, measure (false));
    }

    return { engine, empty };
}

void reportPair (benchmark::State& state, double engineSeconds, double emptySeconds)
{
    state.counters["engine_us"] = (engineSeconds - emptySeconds) * 1.0e6;
    state.counters["taiv_us"] = engineSeconds * 1.0e6;
    state.counters["empty_us"] = emptySeconds * 1.0e6;
    state.counters["ratio"] = emptySeconds > 0.0 ? engineSeconds / emptySeconds : 0.0;
}
} // namespace

//==============================================================================
static void InstanceStartUp (benchmark::State& state)
{
    // The calling thread is JUCE's message thread while the benchmark runs.
    const juce::ScopedJuceInitialiser_GUI runtime;
    timeStartUp<EngineKind> (1); // the factory presets are written once, by the first instance

    for (auto _ : state)
    {
        const auto [engine, empty] = bestOfRounds (5, [] (bool isEngine)
        {
            return isEngine ? timeStartUp<EngineKind> (4) : timeStartUp<EmptyKind> (4);
        });

        reportPair (state, engine, empty);
    }
}
BENCHMARK (InstanceStartUp)->Iterations (1)->Unit (benchmark::kMillisecond);

template <typename Kind>
void renderCall (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI runtime;
    const auto blockSize = (int) state.range (0);

    auto engine = Kind::create();
    auto empty = EmptyKind::create();
    prepare (*engine, preparedBlockSize);
    prepare (*empty, preparedBlockSize);

    // Past the fade-in, so that every measured call takes the steady path.
    timeRenderCalls (*engine, blockSize, 20000);

    for (auto _ : state)
    {
        // Many short rounds: a round that another process interrupts loses
        // against the others instead of raising the figure.
        const auto [e, m] = bestOfRounds (300, [&] (bool isEngine)
        {
            return timeRenderCalls (isEngine ? *engine : *empty, blockSize, 500);
        });

        reportPair (state, e, m);
    }

    engine->releaseResources();
    engine.reset();
    empty.reset();
    deliverPostedMessages();
}

static void RenderCall (benchmark::State& state) { renderCall<EngineKind> (state); }
BENCHMARK (RenderCall)->Arg (1)->Arg (64)->Iterations (1)->Unit (benchmark::kMillisecond);

static void RenderCallEmptyProject (benchmark::State& state) { renderCall<EmptyProjectKind> (state); }
BENCHMARK (RenderCallEmptyProject)->Arg (1)->Arg (64)->Iterations (1)->Unit (benchmark::kMillisecond);
