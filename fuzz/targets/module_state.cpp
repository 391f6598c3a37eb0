// A module's state copied as text (a clipboard, a script's restoreState): the
// bytes are the gzipped tree inside the base-64 text, restored into a chain.
#include "fuzz/FinishInput.h"

#include "controller/MainController.h"
#include "dsp_network/hosts/HardcodedNetworkEffects.h"
#include "modules/ModuleTreeQueries.h"
#include "modules/ModulatorSynthChain.h"
#include "modules/effects/AnalyserEffect.h"
#include "modules/effects/CurveEq.h"
#include "modules/effects/DelayEffect.h"
#include "modules/modulators/LfoModulator.h"
#include "scripting/processors/HardcodedScriptProcessor.h"
#include "scripting/processors/JavascriptPolyphonicEffect.h"
#include "scripting/processors/JavascriptSynthesiser.h"
#include "scripting/processors/JavascriptModulators.h"
#include "dsp_network/hosts/ScriptnodeVoiceKiller.h"
#include "sampler/ModulatorSampler.h"

// Named after the target: the replay program compiles all targets together.
namespace fuzz_module_state
{
struct Tree
{
    taiv::MainController mc;
    taiv::ModulatorSynthChain chain { &mc, "Master Chain", 64 };
};

Tree& getTree()
{
    static auto* tree = []
    {
        taiv::fuzz::initialiseJuce();
        taiv::HardcodedMasterFX::registerModuleCreators();
        taiv::HardcodedScriptProcessor::registerModuleCreators();
        taiv::JavascriptPolyphonicEffect::registerModuleCreator();
        taiv::JavascriptSynthesiser::registerModuleCreator();
        taiv::JavascriptVoiceStartModulator::registerModuleCreator();
        taiv::JavascriptTimeVariantModulator::registerModuleCreator();
        taiv::JavascriptEnvelopeModulator::registerModuleCreator();
        taiv::ScriptnodeVoiceKiller::registerModuleCreator();
        taiv::ModulatorSampler::registerModuleCreator();
        auto* t = new Tree();
        taiv::fuzz::getShutdownCalls().push_back ([t] { delete t; });
        return t;
    }();

    return *tree;
}

int run (const uint8_t* data, size_t size)
{
    auto& t = getTree();
    const auto text = juce::MemoryBlock (data, size).toBase64Encoding();
    taiv::ModuleTreeQueries::restoreStateFromBase64 (&t.chain, text, false);
    taiv::fuzz::finishInput (t.mc);
    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    auto& t = getTree();
    auto emit = [&] (const char* name)
    {
        juce::MemoryBlock packed;
        packed.fromBase64Encoding (taiv::ModuleTreeQueries::exportStateAsBase64 (&t.chain, false, false));
        sink (name, packed);
    };

    emit ("plain_chain");

    t.chain.setAttribute (taiv::ModulatorSynth::Gain, 0.5f, juce::dontSendNotification);
    t.chain.setAttribute (taiv::ModulatorSynth::VoiceLimit, 16.0f, juce::dontSendNotification);
    t.chain.getHandler()->add (new taiv::ModulatorSynthChain (&t.mc, "Inner", 64), nullptr);
    emit ("chain_with_child");

    // Numbers far outside every range, as a script or host may set them: the
    // restore converts each one to an int.
    auto* delay = new taiv::DelayEffect (&t.mc, "Delay");
    t.chain.getEffectChain().getHandler()->add (delay, nullptr);
    delay->setAttribute (taiv::DelayEffect::TempoSync, 0.0f, juce::dontSendNotification);
    delay->setAttribute (taiv::DelayEffect::DelayTimeLeft, 1.0e30f, juce::dontSendNotification);

    auto* lfo = new taiv::LfoModulator (&t.mc, "LFO", 1, taiv::Modulation::GainMode);
    t.chain.getGainChain()->getHandler()->add (lfo, nullptr);

    for (auto index : { taiv::LfoModulator::Frequency, taiv::LfoModulator::WaveFormType, taiv::LfoModulator::NumSteps })
        lfo->setAttribute (index, -1.0e30f, juce::dontSendNotification);

    emit ("chain_with_outside_numbers");

    // An analyser showing the spectrum; its buffer size comes back through the size rule.
    auto* analyser = new taiv::AnalyserEffect (&t.mc, "Analyser");
    t.chain.getEffectChain().getHandler()->add (analyser, nullptr);
    analyser->setAttribute (taiv::AnalyserEffect::PreviewType, 4.0f, juce::dontSendNotification);
    analyser->setAttribute (taiv::AnalyserEffect::BufferSize, 16384.0f, juce::dontSendNotification);
    emit ("chain_with_analyser");

    // The equaliser with bands, and both network hosts: without compiled
    // networks they keep what they restore as it was.
    auto* eq = new taiv::CurveEq (&t.mc, "EQ");
    t.chain.getEffectChain().getHandler()->add (eq, nullptr);
    eq->addFilterBand (1000.0, 6.0);
    eq->addFilterBand (80.0, -3.0);
    eq->enableSpectrumAnalyser (true);
    t.chain.getEffectChain().getHandler()->add (new taiv::HardcodedMasterFX (&t.mc, "Master Host"), nullptr);

    auto* inner = new taiv::ModulatorSynthChain (&t.mc, "Voices", 64);
    t.chain.getHandler()->add (inner, nullptr);
    inner->getEffectChain().getHandler()->add (new taiv::HardcodedPolyphonicFX (&t.mc, "Poly Host", 64), nullptr);
    emit ("chain_with_eq_and_network_hosts");

    // A sampler with two mic positions, round-robin groups and an embedded
    // map whose sample files do not exist.
    auto* sampler = new taiv::ModulatorSampler (&t.mc, "Sampler", 8);
    t.chain.getHandler()->add (sampler, nullptr);
    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", "Fuzz/Map", nullptr).setProperty ("MicPositions", "Close;Room;", nullptr).setProperty ("RRGroupAmount", 2, nullptr);

    for (int g = 1; g <= 2; ++g)
    {
        juce::ValueTree s ("sample");
        s.setProperty ("Root", 60, nullptr).setProperty ("LoKey", 0, nullptr).setProperty ("HiKey", 127, nullptr).setProperty ("RRGroup", g, nullptr);

        for (auto* mic : { "close", "room" })
            s.appendChild (juce::ValueTree ("file").setProperty ("FileName", "{PROJECT_FOLDER}" + juce::String (mic) + juce::String (g) + ".wav", nullptr), nullptr);

        map.appendChild (s, nullptr);
    }

    sampler->getSampleMap()->loadFromValueTree (map);
    sampler->setAttribute (taiv::ModulatorSampler::RRGroupAmount, 2.0f, juce::dontSendNotification);
    sampler->setAttribute (taiv::ModulatorSampler::SamplerRepeatMode, 1.0f, juce::dontSendNotification);
    emit ("chain_with_sampler");
}

TAIV_FUZZ_TARGET ("module_state", run, writeSeeds)
} // namespace fuzz_module_state
