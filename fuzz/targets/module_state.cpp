// A module's state copied as text (a clipboard, a script's restoreState): the
// bytes are the gzipped tree inside the base-64 text, restored into a chain.
#include "fuzz/FinishInput.h"

#include "controller/MainController.h"
#include "modules/ModuleTreeQueries.h"
#include "modules/ModulatorSynthChain.h"
#include "modules/effects/DelayEffect.h"
#include "modules/modulators/LfoModulator.h"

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
}

TAIV_FUZZ_TARGET ("module_state", run, writeSeeds)
} // namespace fuzz_module_state
