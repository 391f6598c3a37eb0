/*
 * Tests how MacroModulationSource turns the output of its eight macro chains into macro slot
 * values of the root chain. A modulator in chain i is rendered, the value at the start of the
 * block is compared with the previous one, and only a change is passed to slot i, which then
 * writes the attributes connected to it. A counting generator at the far end shows both the value
 * that arrives and how many writes it took.
 */
#include "modules/ModulatorSynthChain.h"
#include "modules/ModulatorSynthChainFactoryType.h"
#include "modules/modulators/LfoModulator.h"
#include "modules/modulators/MacroModulationSource.h"
#include "modules/modulators/VoiceStartModulators.h"
#include "tests/modules/synth_chain/SynthChainTestHelpers.h"
#include "tests/modules/support/GeneratorTestDoubles.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;

namespace
{
/** Counts how often the slot's connected attribute is written. */
struct SlotCounter : public TestGenerator
{
    using TestGenerator::TestGenerator;

    void setInternalAttribute (int index, float value) override
    {
        // Counts before forwarding, so the base class still stores the value as usual. The start
        // value -1 of lastValue lies outside the connected range 0..1 and thus means that nothing
        // was written yet.
        ++numSets;
        lastValue = value;
        TestGenerator::setInternalAttribute (index, value);
    }

    int numSets = 0;
    float lastValue = -1.0f;
};

struct MacroSourceTest : public ::testing::Test
{
    void SetUp() override
    {
        root = std::make_unique<ModulatorSynthChain> (&mc, "Master Chain", 8);
        // The controller has to know the root, and the learn state its macro owner, before the
        // children are added and rendered. Preparing comes last so that it reaches both
        // generators.
        mc.root = root.get();
        root->setActiveInTree (true);
        mc.getMacroLearnState().macroOwner = root.get();

        source = new MacroModulationSource (&mc, "Source", 8);
        root->getHandler()->add (source, nullptr);

        counter = new SlotCounter (&mc, "Counter");
        root->getHandler()->add (counter, nullptr);
        root->prepareToPlay (44100.0, 512);
    }

    void TearDown() override
    {
        // The controller's plain pointer is cleared before the root is destroyed, so nothing
        // reached through the controller during teardown can follow it to a dead object.
        mc.root = nullptr;
        root.reset();
        pumpMessages();
    }

    RootController mc;
    std::unique_ptr<ModulatorSynthChain> root;
    MacroModulationSource* source = nullptr;
    SlotCounter* counter = nullptr;
};
} // namespace

TEST_F (MacroSourceTest, IdentityAndChains)
{
    EXPECT_EQ (source->getType().toString(), "MacroModulationSource");
    EXPECT_EQ (source->getName(), "Macro Modulation Source");
    EXPECT_EQ (source->getNumChildProcessors(), 12);
    EXPECT_EQ (source->getNumInternalChains(), 12);

    for (int i = 0; i < 8; ++i)
    {
        // The first four children are the chains of an ordinary synth, so macro i sits at child
        // index 4 + i, and 4 + 8 = 12 is the first index without a child.
        auto* c = dynamic_cast<ModulatorChain*> (source->getChildProcessor (4 + i));
        ASSERT_NE (c, nullptr);
        EXPECT_EQ (c->getId(), "Macro " + juce::String (i + 1));
        EXPECT_EQ (c, source->getMacroChain (i));
    }

    EXPECT_EQ (source->getChildProcessor (12), nullptr);
    EXPECT_TRUE (source->isInternalChainDisabled (ModulatorSynth::GainModulation));
    EXPECT_EQ (source->getNumActiveVoices(), 0);

    ModulatorSynthChainFactoryType factory (8, root.get());
    // The index 10 is the position of this type in the factory's list, so inserting a type before
    // it changes what is created. The test owns the result.
    std::unique_ptr<Processor> made (factory.createProcessor (10, "X"));
    EXPECT_NE (dynamic_cast<MacroModulationSource*> (made.get()), nullptr);
}

TEST_F (MacroSourceTest, AnLfoInMacroThreeDrivesSlotTwoOncePerChange)
{
    auto* lfo = new LfoModulator (&mc, "LFO", 1, Modulation::GainMode);
    lfo->setAttribute (LfoModulator::FadeIn, 0.0f, juce::dontSendNotification);
    lfo->setAttribute (LfoModulator::SmoothingTime, 0.0f, juce::dontSendNotification);
    lfo->setAttribute (LfoModulator::WaveFormType, (float) LfoModulator::Saw, juce::dontSendNotification);
    lfo->setAttribute (LfoModulator::Frequency, 44100.0f / 512.0f, juce::dontSendNotification);
    source->getMacroChain (2)->getHandler()->add (lfo, nullptr);
    source->prepareToPlay (44100.0, 512);
    // A prepared time-variant modulator ramps its intensity in over 50 ms; let it settle first.
    for (int i = 0; i < 6; ++i)
        source->renderMonophonicModulation (0, 512);

    ASSERT_TRUE (root->addControlledParameter (2, "Counter", 0, "p", { 0.0, 1.0 }));
    root->setMacroControl (2, 0.0f, juce::dontSendNotification);
    source->renderMonophonicModulation (0, 512);
    // The note-off and note-on restart the saw at phase 0. The count is reset after them, since
    // connecting and the earlier block may already have written.
    lfo->handleEvent (TaivEvent (TaivEvent::Type::NoteOff, 1, 60, 100));
    lfo->handleEvent (TaivEvent (TaivEvent::Type::NoteOn, 1, 60, 100));
    counter->numSets = 0;

    // The saw at sample 0 is 0: unchanged from the initial 0, no write.
    source->renderMonophonicModulation (0, 64);
    EXPECT_EQ (counter->numSets, 0);

    // The saw has advanced by the 64 samples of the previous block, so this one starts at 64 / 512
    // = 0.125. The slot holds that on its scale of 0..127 as 15.875, and the connected attribute
    // receives 0.125 in its range 0..1.
    source->renderMonophonicModulation (64, 64);
    EXPECT_EQ (counter->numSets, 1);
    EXPECT_NEAR (root->getMacroControlData (2)->value, 127.0f * 64.0f / 512.0f, 0.01f);
    EXPECT_NEAR (counter->lastValue, 64.0f / 512.0f, 1.0e-4f);
    EXPECT_NEAR (source->getLastMacroValue (2), 64.0f / 512.0f, 1.0e-6f);

    // Other slots stay untouched.
    EXPECT_EQ (root->getMacroControlData (0)->value, 0.0f);

    // A still value writes once: a slow square holds 1 for seconds.
    lfo->setAttribute (LfoModulator::WaveFormType, (float) LfoModulator::Square, juce::dontSendNotification);
    lfo->setAttribute (LfoModulator::Frequency, 0.1f, juce::dontSendNotification);
    // Key 60 is still held, so legato may let the phase run on. It stands at 128 of 512, which is
    // in the high half of the square either way.
    lfo->handleEvent (TaivEvent (TaivEvent::Type::NoteOn, 1, 62, 100));
    source->renderMonophonicModulation (0, 64);
    // The baseline is taken after the first square block, because the step from the saw's value to
    // 1 is a real change and is written.
    const auto writes = counter->numSets;
    source->renderMonophonicModulation (64, 64);
    source->renderMonophonicModulation (128, 64);
    EXPECT_EQ (counter->numSets, writes);

    ScopedAllocationCounter allocations;

    // 20 blocks are 10240 samples or about 0.23 s, far shorter than the high half of a 0.1 Hz
    // square, so the value cannot change here.
    for (int i = 0; i < 20; ++i)
        source->renderMonophonicModulation (0, 512);

    EXPECT_EQ (counter->numSets, writes);

    EXPECT_EQ (allocations.getNumHeapCalls(), 0u);
}

TEST_F (MacroSourceTest, EmptyChainsNeverTouchTheSlots)
{
    ASSERT_TRUE (root->addControlledParameter (0, "Counter", 0, "p", { 0.0, 1.0 }));
    // Sets the slot by hand, which itself writes to the counter; the baseline is therefore read
    // afterwards. An empty chain must leave the 50 alone instead of pushing a neutral value over
    // it.
    root->setMacroControl (0, 50.0f, juce::dontSendNotification);
    const auto writes = counter->numSets;

    for (int i = 0; i < 4; ++i)
        source->renderMonophonicModulation (0, 128);

    EXPECT_EQ (counter->numSets, writes);
    EXPECT_EQ (root->getMacroControlData (0)->value, 50.0f);
}

TEST_F (MacroSourceTest, AVelocityMovesTheSlotAfterANoteOn)
{
    auto* chain = source->getMacroChain (0);
    chain->getHandler()->add (new VelocityModulator (&mc, "Velocity", 8, Modulation::GainMode), nullptr);

    const auto e = TaivEvent (TaivEvent::Type::NoteOn, 1, 60, 127);
    // A voice-start modulator gets its value from the note event, so the chain must see the note
    // before the voice starts, and the voice must start before the block is rendered. Velocity 127
    // gives 127 / 127 = 1, which is 127 on the slot's scale.
    chain->handleEvent (e);
    source->preStartVoice (0, e);
    source->renderMonophonicModulation (0, 64);
    EXPECT_EQ (root->getMacroControlData (0)->value, 127.0f);
}
