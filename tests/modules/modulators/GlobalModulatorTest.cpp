/*
 * Checks how a modulator's output is shared through a GlobalModulatorContainer. A source in the
 * container's chain produces a value when a note starts or a block is rendered, the container
 * keeps it, and a global modulator elsewhere reads it through a connection text made of container
 * id, colon and modulator id. The tests therefore start the note or render the container before
 * they read. A reader with no source, or whose container is gone, gives the neutral 1.0.
 */
#include "modules/ModulatorSynthChain.h"
#include "modules/ModulatorSynthChainFactoryType.h"
#include "modules/modulators/GlobalModulatorContainer.h"
#include "modules/modulators/GlobalModulators.h"
#include "modules/modulators/LfoModulator.h"
#include "modules/modulators/VoiceStartModulators.h"
#include "tests/modules/support/GeneratorTestDoubles.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"

#include "tests/modules/modulators/ModulatorTestEvents.h"

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;

namespace
{
/** A root chain holding a container "GC" whose chain has a "Velocity" and a
    plain "LFO" (gain mode in the container: mode 3). */
struct GlobalTest : public ::testing::Test
{
    void SetUp() override
    {
        // The root is registered with mc before the container is added, and prepared last, when
        // the sources are already in the tree.
        root = std::make_unique<ModulatorSynthChain> (&mc, "Master Chain", 8);
        mc.root = root.get();
        root->setActiveInTree (true);
        container = addContainer ("GC");
        root->prepareToPlay (44100.0, 512);
    }

    void TearDown() override
    {
        // mc holds a plain pointer to the root, so it is cleared before the chain is destroyed.
        mc.root = nullptr;
        root.reset();
        pumpMessages();
    }

    // Repoints velocity and lfo to the sources of the new container, while the member container
    // changes only if the caller assigns the result. A test that still needs the earlier sources
    // must save their pointers first. The handlers own the objects created here.
    GlobalModulatorContainer* addContainer (const juce::String& id)
    {
        auto* c = new GlobalModulatorContainer (&mc, id, 8);
        root->getHandler()->add (c, nullptr);

        velocity = new VelocityModulator (&mc, "Velocity", 8, Modulation::GlobalMode);
        c->getGlobalChain()->getHandler()->add (velocity, nullptr);

        lfo = new LfoModulator (&mc, "LFO", 1, Modulation::GlobalMode);
        lfo->setAttribute (LfoModulator::FadeIn, 0.0f, juce::dontSendNotification);
        lfo->setAttribute (LfoModulator::SmoothingTime, 0.0f, juce::dontSendNotification);
        lfo->setAttribute (LfoModulator::WaveFormType, (float) LfoModulator::Saw, juce::dontSendNotification);
        // 44100 / 512 is about 86.13 Hz, one cycle in 512 samples. A block of that size starts and
        // ends at the same phase, and with fade and smoothing off, sample n of the saw is n / 512.
        lfo->setAttribute (LfoModulator::Frequency, 44100.0f / 512.0f, juce::dontSendNotification);
        c->getGlobalChain()->getHandler()->add (lfo, nullptr);
        return c;
    }

    // The container's chain sees the event first, then the voice starts; after both calls
    // getStoredVoiceValue has the value for this note number.
    void startNote (int note, int vel, int voice = 0)
    {
        const auto e = noteOn (note, vel);
        container->getGlobalChain()->handleEvent (e);
        container->preStartVoice (voice, e);
    }

    RootController mc;
    std::unique_ptr<ModulatorSynthChain> root;
    GlobalModulatorContainer* container = nullptr;
    VelocityModulator* velocity = nullptr;
    LfoModulator* lfo = nullptr;
};
} // namespace

TEST_F (GlobalTest, ContainerIdentityChainAndCatalogue)
{
    EXPECT_EQ (container->getType().toString(), "GlobalModulatorContainer");
    EXPECT_EQ (container->getName(), "Global Modulator Container");

    auto* chain = container->getGlobalChain();
    EXPECT_EQ (chain->getId(), "Global Modulators");
    EXPECT_EQ (chain->getMode(), Modulation::GlobalMode);
    EXPECT_EQ (chain->getColour(), juce::Colour (0xff88a3a8));
    EXPECT_EQ (chain->getModulatorHandler().tableValueConverter (0.3f), "Not assigned");
    EXPECT_EQ (velocity->getMode(), Modulation::GlobalMode);

    auto* constrainer = chain->getFactoryType()->getConstrainer();
    ASSERT_NE (constrainer, nullptr);

    for (auto* refused : { "GlobalTimeVariantModulator", "GlobalVoiceStartModulator", "GlobalStaticTimeVariantModulator" })
        EXPECT_FALSE (constrainer->allowType (refused)) << refused;

    for (auto* allowed : { "LFO", "Velocity", "AHDSR" })
        EXPECT_TRUE (constrainer->allowType (allowed)) << allowed;

    EXPECT_EQ (container->getNumActiveVoices(), 0);

    ModulatorSynthChainFactoryType factory (8, root.get());
    std::unique_ptr<Processor> made (factory.createProcessor (3, "X"));
    EXPECT_NE (dynamic_cast<GlobalModulatorContainer*> (made.get()), nullptr);
}

TEST_F (GlobalTest, StoredVoiceValuesPerNote)
{
    VelocityModulator stranger (&mc, "Stranger", 8, Modulation::GainMode);
    // A modulator the container does not hold reads as the neutral 1.0, unlike a known source that
    // has not played yet.
    EXPECT_EQ (container->getStoredVoiceValue (&stranger, 60), 1.0f);

    // A record starts with zeros.
    EXPECT_EQ (container->getStoredVoiceValue (velocity, 60), 0.0f);

    startNote (60, 127);
    EXPECT_EQ (container->getStoredVoiceValue (velocity, 60), 1.0f);
    // Voice 1 plays the same note with velocity 0 and replaces the 1.0 left by voice 0: records
    // are kept per note number, not per voice.
    startNote (60, 0, 1);
    EXPECT_EQ (container->getStoredVoiceValue (velocity, 60), 0.0f);
    // Note 128 is outside 0 to 127 and gives 1.0; note 61 is valid but was not started, so its
    // record is still 0.
    EXPECT_EQ (container->getStoredVoiceValue (velocity, 128), 1.0f);
    EXPECT_EQ (container->getStoredVoiceValue (velocity, 61), 0.0f);

    EXPECT_EQ (container->getBlockValuesFor (velocity, 0), nullptr);
    EXPECT_NE (container->getBlockValuesFor (lfo, 0), nullptr);
}

TEST_F (GlobalTest, GlobalVoiceStartReadsTheStoredValue)
{
    GlobalVoiceStartModulator g (&mc, "g", 8, Modulation::GainMode);
    EXPECT_EQ (g.calculateVoiceStartValue (noteOn (60, 100)), 1.0f);

    EXPECT_TRUE (g.connectToGlobalModulator ("GC:Velocity"));
    // Connected, but note 60 has not been started, so the initial 0 of the record comes back.
    EXPECT_EQ (g.calculateVoiceStartValue (noteOn (60, 100)), 0.0f);

    startNote (60, 64);
    // The event passed in only selects the note: its velocity 100 plays no part, and 64 / 127
    // comes from startNote.
    EXPECT_NEAR (g.calculateVoiceStartValue (noteOn (60, 100)), 64.0f / 127.0f, 1.0e-6f);

    g.setAttribute (GlobalModulator::Inverted, 1.0f, juce::dontSendNotification);
    EXPECT_NEAR (g.calculateVoiceStartValue (noteOn (60, 100)), 1.0f - 64.0f / 127.0f, 1.0e-6f);

    // No colon: the container is found, no source; the result is neutral.
    GlobalVoiceStartModulator noColon (&mc, "n", 8, Modulation::GainMode);
    EXPECT_FALSE (noColon.connectToGlobalModulator ("GC"));
    EXPECT_EQ (noColon.getConnectedContainer(), container);
    EXPECT_EQ (noColon.calculateVoiceStartValue (noteOn (60, 100)), 1.0f);

    EXPECT_TRUE (noColon.connectToGlobalModulator (""));
    EXPECT_EQ (GlobalModulator::buildConnectionText (container, velocity), "GC:Velocity");
    EXPECT_EQ (GlobalModulator::buildConnectionText (nullptr, velocity), "");
}

TEST_F (GlobalTest, UseTableRulesPerKind)
{
    GlobalVoiceStartModulator vs (&mc, "a", 8, Modulation::GainMode);
    GlobalStaticTimeVariantModulator st (&mc, "b", 8, Modulation::GainMode);
    GlobalTimeVariantModulator tv (&mc, "c", 1, Modulation::GainMode);

    // The casts give the list one element type. UseTable is index 0 and Inverted index 1 here, the
    // reverse of ControlModulator.
    for (auto* g : { (Processor*) &vs, (Processor*) &st, (Processor*) &tv })
    {
        EXPECT_EQ (g->getAttributeId (0).toString(), "UseTable");
        EXPECT_EQ (g->getAttributeId (1).toString(), "Inverted");
        EXPECT_EQ (g->getAttribute (2), -1.0f);
        // 0.3 separates the kinds: the voice-start and time-variant ones take it as on and report
        // 1.0, the static one takes it as off and reports 0.
        g->setAttribute (0, 0.3f, juce::dontSendNotification);
    }

    EXPECT_EQ (vs.getAttribute (0), 1.0f);
    EXPECT_EQ (tv.getAttribute (0), 1.0f);
    EXPECT_EQ (st.getAttribute (0), 0.0f);
}

TEST_F (GlobalTest, TimeVariantReadsTheContainerBlock)
{
    GlobalTimeVariantModulator g (&mc, "g", 1, Modulation::GainMode);
    g.prepareToPlay (44100.0, 512);
    std::array<float, 512> out {};
    g.setOutputBuffer (out.data(), 512);

    g.calculateBlock (0, 64);
    EXPECT_EQ (out[10], 1.0f);

    ASSERT_TRUE (g.connectToGlobalModulator ("GC:LFO"));
    // The six blocks rendered next are 3072 samples, about 69.7 ms, so the 50 ms ramp (2205
    // samples) is over before any value is compared.
    lfo->handleEvent (noteOn (60, 100));

    // A prepared time-variant modulator ramps its intensity in over 50 ms; whole cycles keep the phase.
    for (int i = 0; i < 6; ++i)
        container->renderMonophonicModulation (0, 512);

    // A saw of one table unit per sample; mode 3 without bipolar: 1 - i + i * v with intensity 1.
    g.calculateBlock (0, 512);
    EXPECT_NEAR (out[0], 0.0f, 1.0e-6f);
    EXPECT_NEAR (out[256], 0.5f, 1.0e-6f);

    g.setAttribute (GlobalModulator::Inverted, 1.0f, juce::dontSendNotification);
    // The container is not rendered again, so g reads the same block. Sample 256 is 0.5 with or
    // without inversion; sample 100 shows the difference, 0.805 instead of 0.195.
    g.calculateBlock (0, 512);
    EXPECT_NEAR (out[256], 0.5f, 1.0e-6f);
    EXPECT_NEAR (out[100], 1.0f - 100.0f / 512.0f, 1.0e-6f);

    // The table path does not invert.
    g.setAttribute (GlobalModulator::UseTable, 1.0f, juce::dontSendNotification);
    g.calculateBlock (0, 512);
    // Inverted is still on, yet about 0.195 is expected; the tolerance leaves room for the steps
    // of the table.
    EXPECT_NEAR (out[100], 100.0f / 512.0f, 0.003f);

    // The static kind takes the value at the segment start.
    GlobalStaticTimeVariantModulator st (&mc, "st", 8, Modulation::GainMode);
    ASSERT_TRUE (st.connectToGlobalModulator ("GC:LFO"));
    // Renders samples 100 to 149 only, so the segment starts at 100 and the static kind must
    // return the value there.
    container->renderMonophonicModulation (100, 50);
    EXPECT_NEAR (st.calculateVoiceStartValue (noteOn (60, 1)), container->getBlockValuesFor (lfo, 100)[0], 1.0e-6f);

    // A bypassed source reads 1.0 everywhere.
    lfo->setBypassed (true, juce::dontSendNotification);
    // Only 16 samples are rendered, yet sample 400 must read 1.0 as well: the bypass applies
    // beyond the rendered segment. Table and inversion are switched off because either could
    // change that 1.0.
    container->renderMonophonicModulation (0, 16);
    g.setAttribute (GlobalModulator::UseTable, 0.0f, juce::dontSendNotification);
    g.setAttribute (GlobalModulator::Inverted, 0.0f, juce::dontSendNotification);
    g.calculateBlock (0, 512);
    EXPECT_EQ (out[400], 1.0f);

    lfo->setBypassed (false, juce::dontSendNotification);
    ScopedAllocationCounter counter;

    for (int i = 0; i < 20; ++i)
    {
        container->renderMonophonicModulation (0, 512);
        g.calculateBlock (0, 512);
        st.calculateVoiceStartValue (noteOn (60, 1));
    }

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}

TEST_F (GlobalTest, ConnectionRestoredBeforeItsContainerConnectsInTheReconnectionPass)
{
    GlobalVoiceStartModulator g (&mc, "g", 8, Modulation::GainMode);
    auto state = g.exportAsValueTree();
    EXPECT_EQ (state["Connection"].toString(), "");

    state.setProperty ("Connection", "Later:Velocity", nullptr);
    g.restoreFromValueTree (state);
    // No container named Later exists yet, so the text is kept as pending instead of being
    // dropped.
    EXPECT_EQ (g.getPendingConnection(), "Later:Velocity");
    EXPECT_EQ (g.getSourceModulator(), nullptr);

    auto* later = addContainer ("Later");
    auto* laterVelocity = velocity;

    // The pass walks the tree; a module outside it is tried at its preparation.
    g.prepareToPlay (44100.0, 512);
    EXPECT_EQ (g.getPendingConnection(), "");
    EXPECT_EQ (g.getConnectedContainer(), later);
    EXPECT_EQ (g.getSourceModulator(), laterVelocity);
    EXPECT_EQ (g.exportAsValueTree()["Connection"].toString(), "Later:Velocity");

    // A tree member is connected by the pass after the tree restore.
    auto* member = new GlobalTimeVariantModulator (&mc, "member", 1, Modulation::GainMode);
    // The handler owns member from here on. Being in the tree, it can be reached by the pass,
    // which g on the stack can't.
    root->getGainChain()->getHandler()->add (member, nullptr);
    auto ms = member->exportAsValueTree();
    ms.setProperty ("Connection", "Latest:LFO", nullptr);
    member->restoreFromValueTree (ms);
    EXPECT_EQ (member->getPendingConnection(), "Latest:LFO");

    addContainer ("Latest");
    GlobalModulator::reconnectPendingConnections (root.get());
    EXPECT_EQ (member->getPendingConnection(), "");
    // addContainer has repointed lfo, so this compares with the source in Latest, not the one in
    // GC.
    EXPECT_EQ (member->getSourceModulator(), lfo);

    // An empty text keeps the link and leaves nothing pending.
    ms.setProperty ("Connection", "", nullptr);
    member->restoreFromValueTree (ms);
    EXPECT_EQ (member->getSourceModulator(), lfo);
    EXPECT_EQ (member->getPendingConnection(), "");
}

TEST_F (GlobalTest, DeletedContainerGivesNeutralValuesAndSavesNoConnection)
{
    GlobalVoiceStartModulator g (&mc, "g", 8, Modulation::GainMode);
    ASSERT_TRUE (g.connectToGlobalModulator ("GC:Velocity"));
    startNote (60, 127);
    EXPECT_EQ (g.calculateVoiceStartValue (noteOn (60, 1)), 1.0f);
    // Leaves 0 as the last stored value, so the 1.0 expected after the removal can't be an old
    // record.
    startNote (60, 0);
    EXPECT_EQ (g.calculateVoiceStartValue (noteOn (60, 1)), 0.0f);

    root->getHandler()->remove (container);
    // The pointer must not be used after the removal; velocity and lfo belonged to the same
    // container and are off limits below too.
    container = nullptr;
    pumpMessages();

    EXPECT_EQ (g.calculateVoiceStartValue (noteOn (60, 1)), 1.0f);
    EXPECT_EQ (g.exportAsValueTree()["Connection"].toString(), "");
}
