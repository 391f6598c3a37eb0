// One ratio: 16 voices of the script synthesiser rendered through a polyphonic
// network of four gain nodes, beside the same network run for each of the 16
// voices directly ("ratio_to_direct": what the generator, its voice block,
// gain chain and mixing cost on top of the network; the target is 1.15).

#include "controller/MainController.h"
#include "modules/ModulatorChain.h"
#include "scripting/processors/JavascriptSynthesiser.h"
#include "dsp_network/hosts/ScriptnodeVoiceKiller.h"
#include "tests/dsp_network/model/NetworkTestDoubles.h"
#include "tests/modules/support/GeneratorTestDoubles.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
using namespace taiv;

// Frames per block, used both for prepareToPlay and for the size of the buffers, so every block
// rendered here is as long as the one prepared for.
constexpr int synthBenchBlock = 512;
constexpr int synthBenchVoices = 16;
// Carries the reference's result from PolyNetworkPerVoiceDirectly to ScriptSynthSixteenVoices. It
// stays 0.0 if the reference has not run, for instance when a filter leaves it out, and then no
// ratio is reported.
double directVoicesSecondsPerBlock = 0.0;

/** A script synthesiser as the root with a voice killer and the four-node network active. */
struct SynthBenchRig
{
    SynthBenchRig()
    {
        synth = std::make_unique<JavascriptSynthesiser> (&mc, "Script Synth", 64);
        mc.root = synth.get();
        synth->getGainChain()->getHandler()->add (new ScriptnodeVoiceKiller (&mc, "Killer", 64), nullptr);

        juce::Array<juce::ValueTree> nodes;

        for (int i = 0; i < 4; ++i)
            nodes.add (scriptnode::test::makeNode ("gain" + juce::String (i), "core.gain"));

        juce::ValueTree state ("Processor");
        // restoreNetworks is given a "Processor" tree with a "Networks" child that holds the
        // network; the id "poly" must match the one asked for below.
        state.getOrCreateChildWithName ("Networks", nullptr).addChild (scriptnode::test::makeNetwork ("poly", nodes), -1, nullptr);
        synth->restoreNetworks (state);
        network = synth->findOrCreateNetwork ("poly");
        synth->prepareToPlay (44100.0, synthBenchBlock);
    }

    // The synthesiser is destroyed while the controller it was built with still exists, and the
    // controller's pointer to it is cleared before the controller goes in turn.
    ~SynthBenchRig()
    {
        synth = nullptr;
        mc.root = nullptr;
    }

    // Declared first, so JUCE is initialised before the other members are built and shut down
    // after they are gone.
    const juce::ScopedJuceInitialiser_GUI runtime;
    scriptnode::test::ScopedTestFactories factories;
    taiv::test::RootController mc;
    std::unique_ptr<JavascriptSynthesiser> synth;
    scriptnode::DspNetwork* network = nullptr;
};

double synthBenchSeconds (std::chrono::steady_clock::time_point start, benchmark::State& state)
{
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    return state.iterations() > 0 ? seconds / (double) state.iterations() : 0.0;
}

void PolyNetworkPerVoiceDirectly (benchmark::State& state)
{
    SynthBenchRig rig;
    auto* n = rig.network;
    auto* root = n->getRootNode();
    auto& handler = *n->getTopNetwork()->getPolyHandler();
    juce::AudioBuffer<float> voice (2, synthBenchBlock);
    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        for (int v = 0; v < synthBenchVoices; ++v)
        {
            voice.clear();
            scriptnode::ProcessBlockData d;
            d.channels = const_cast<float**> (voice.getArrayOfWritePointers());
            d.numChannels = 2;
            d.numSamples = synthBenchBlock;
            // The voice index is set around each process call, so the polyphonic nodes run as
            // voice v, and goes back to -1, no voice, afterwards.
            handler.setVoiceIndex (v);
            root->process (d);
            handler.setVoiceIndex (-1);
        }

        benchmark::DoNotOptimize (voice.getReadPointer (0));
    }

    // The library may call this function several times with growing iteration counts; each call
    // overwrites the value, so the last one stays.
    directVoicesSecondsPerBlock = synthBenchSeconds (start, state);
}

void ScriptSynthSixteenVoices (benchmark::State& state)
{
    SynthBenchRig rig;
    juce::AudioBuffer<float> out (2, synthBenchBlock);
    TaivEventBuffer notes;

    for (int v = 0; v < synthBenchVoices; ++v)
    {
        TaivEvent e (TaivEvent::Type::NoteOn, 1, 40 + v, 100);
        e.setEventId ((uint16_t) (v + 1));
        notes.addEvent (e);
    }

    out.clear();
    // The 16 note-ons, notes 40 to 55 with event ids 1 to 16, are rendered in one block before the
    // clock starts. The timed blocks get no events, so they measure voices that already run.
    rig.synth->renderNextBlockWithModulators (out, notes);
    const TaivEventBuffer none;
    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        out.clear();
        rig.synth->renderNextBlockWithModulators (out, none);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }

    const auto perBlock = synthBenchSeconds (start, state);
    // Read after the timed blocks: a count below 16 means the ratio compares less work than the
    // reference did.
    state.counters["voices"] = rig.synth->getNumActiveVoices();

    if (directVoicesSecondsPerBlock > 0.0)
        state.counters["ratio_to_direct"] = perBlock / directVoicesSecondsPerBlock;
}
} // namespace

// The reference first, so the run after it can report its ratio.
BENCHMARK (PolyNetworkPerVoiceDirectly);
BENCHMARK (ScriptSynthSixteenVoices);
