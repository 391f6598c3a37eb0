/*
 * Runs the modulation bridge nodes inside a real module tree, so that they find their source
 * through the module that owns the network. The fixture builds a root chain with a generator and a
 * global modulator container, and a derived fixture adds a scriptnode synthesiser with two extra
 * chains. A test builds a one-node network for an owner, prepares it, then connects a recording
 * target, and finally compares the value sent with the source's value at the expected position.
 * That order is fixed, because preparing rebuilds the node's output and would drop a target
 * connected earlier. The source buffers are ramps or a saw, so a value tells which position was
 * read.
 */
#include "core/ids/NetworkTreeIds.h"
#include "dsp_network/core/ModulationBridgeNodes.h"
#include "modules/ModulatorSynthChain.h"
#include "modules/modulators/GlobalModulatorContainer.h"
#include "modules/modulators/LfoModulator.h"
#include "modules/modulators/VoiceStartModulators.h"
#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/modules/synth/TestGenerator.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** A network holder that names a module of the tree as its owner, as a
    script module inside that module would. */
struct OwnedHolder : public HarnessHolder
{
    OwnedHolder (taiv::MainController* c, taiv::Processor* o) : HarnessHolder (c), owner (o) {}
    taiv::Processor* getNetworkOwner() override { return owner; }
    // A plain pointer into the module tree. The holder does not own the module and has to go
    // before the tree does.
    taiv::Processor* owner;
};

/** A scriptnode synthesiser as the module tree shows it to the network: a
    generator of type "ScriptSynth" whose chains 2 and 3 are "Extra1" and
    "Extra2". */
struct ScriptSynthStandIn : public taiv::ModulatorSynth
{
    ScriptSynthStandIn (taiv::MainController* c, const juce::String& id)
        : ModulatorSynth (c, id, 4)
    {
        // The base class already fills chains 0 and 1, so these two land at 2 and 3. They have to
        // be added before the chains are finalised.
        modChains.addChainInfo ({ this, "Extra1", 0, taiv::ModulationChainList::GainMode });
        modChains.addChainInfo ({ this, "Extra2", 0, taiv::ModulationChainList::GainMode });
        finaliseModulationChains();

        for (int i = 0; i < 4; ++i)
            addVoice (new taiv::test::TestVoice (this));

        addSound (new taiv::test::TestSound());
    }

    juce::Identifier getType() const override { return "ScriptSynth"; }
    juce::String getDescription() const override { return "a scriptnode synthesiser for tests"; }

    /** Gives chain 2 or 3 a voice buffer of a ramp that starts at base. */
    void fillExtra (int chain, float base)
    {
        auto& c = modChains[chain];

        // A step of 0.001 per sample makes the position readable from the value: with a base of
        // 0.5, a result of 0.7 was read at 200. The block size comes from the prepare call, so the
        // synthesiser must be prepared first.
        for (int i = 0; i < c.blockSize; ++i)
            c.voiceValues[i] = base + i / 1000.0f;

        // The bridge reads the voice buffer through this pointer. While it is null, the chain's
        // constant value is used instead.
        c.currentVoiceData = c.voiceValues;
    }
};

/** A root chain with a test generator and a global modulator container whose
    chain holds "Velocity" (voice start) and "LFO" (time variant); one bridge
    node in a network owned by a module of the caller's choice. */
struct BridgeTree : public ::testing::Test
{
    void SetUp() override
    {
        root = std::make_unique<taiv::ModulatorSynthChain> (&mc, "Master Chain", 8);
        mc.root = root.get();
        root->setActiveInTree (true);

        // The handlers take ownership of the modules added here. The raw pointers in the fixture
        // are for access only and end with the tree.
        generator = new taiv::test::TestGenerator (&mc, "Generator");
        root->getHandler()->add (generator, nullptr);

        container = new taiv::GlobalModulatorContainer (&mc, "GC", 8);
        root->getHandler()->add (container, nullptr);
        velocity = new taiv::VelocityModulator (&mc, "Velocity", 8, taiv::Modulation::GlobalMode);
        container->getGlobalChain()->getHandler()->add (velocity, nullptr);
        lfo = new taiv::LfoModulator (&mc, "LFO", 1, taiv::Modulation::GlobalMode);
        lfo->setAttribute (taiv::LfoModulator::FadeIn, 0.0f, juce::dontSendNotification);
        lfo->setAttribute (taiv::LfoModulator::SmoothingTime, 0.0f, juce::dontSendNotification);
        lfo->setAttribute (taiv::LfoModulator::WaveFormType, (float) taiv::LfoModulator::Saw, juce::dontSendNotification);
        // One saw cycle lasts exactly 512 samples, the block size. With fade-in and smoothing at
        // zero the values climb or fall through the block from its start, so different positions
        // give different values.
        lfo->setAttribute (taiv::LfoModulator::Frequency, 44100.0f / 512.0f, juce::dontSendNotification);
        container->getGlobalChain()->getHandler()->add (lfo, nullptr);

        // Preparing comes after the modules are added, so that the call on the root reaches them
        // too.
        root->prepareToPlay (44100.0, 512);
    }

    void TearDown() override
    {
        // The network goes first because its node refers to modules of the tree. The controller's
        // root pointer is cleared before the chain it points to is deleted, and the message loop
        // then runs whatever the teardown has posted.
        holder.reset();
        mc.root = nullptr;
        root.reset();
        taiv::test::pumpMessages();
    }

    void build (const juce::String& path, taiv::Processor* owner)
    {
        holder = std::make_unique<OwnedHolder> (&mc, owner);
        namespace ids = NetworkTreeIds;
        juce::ValueTree node (ids::Node);
        node.setProperty (ids::ID, "bridge", nullptr);
        node.setProperty (ids::FactoryPath, path, nullptr);
        juce::ValueTree net (ids::Network);
        net.setProperty (ids::ID, "tree", nullptr);
        net.addChild (node, -1, nullptr);
        // The network tree has the bridge as its one node, so getRootNode() returns the bridge
        // itself. Calling build again replaces the holder and the network of the call before.
        restoreSingleNetwork (*holder, net);
        network().setNumChannels (2);
    }

    DspNetwork& network() { return *holder->getActiveNetwork(); }
    NodeBase* node() { return network().getRootNode(); }

    void prepare (double rate, int blockSize) { network().prepareToPlay (rate, (double) blockSize); }

    /** Sends the bridge's output to a recording target (after prepare, which
        rebuilds the output from the node's connections). */
    CapturingTarget* capture()
    {
        // The member keeps the target alive, so the returned pointer is valid until the next
        // capture() or the end of the fixture.
        target = new CapturingTarget();

        if (auto* m = dynamic_cast<ModulationSourceNode*> (node()))
            if (auto* h = m->getModulationTargetHolder())
                h->setParameter (nullptr, target);

        return static_cast<CapturingTarget*> (target.get());
    }

    void processBlock (int numSamples)
    {
        // This buffer is allocated on each call, which is why the allocation test builds its own
        // block and calls the network directly.
        juce::AudioBuffer<float> b (2, numSamples);
        b.clear();
        ProcessBlockData d { const_cast<float**> (b.getArrayOfWritePointers()), nullptr, numSamples, 0, 2 };
        network().process (d);
    }

    taiv::test::RootController mc;
    std::unique_ptr<taiv::ModulatorSynthChain> root;
    taiv::test::TestGenerator* generator = nullptr;
    taiv::GlobalModulatorContainer* container = nullptr;
    taiv::VelocityModulator* velocity = nullptr;
    taiv::LfoModulator* lfo = nullptr;
    std::unique_ptr<OwnedHolder> holder;
    parameter::dynamic_base::Ptr target;
};
} // namespace

//==============================================================================
TEST_F (BridgeTree, PitchModInTheRootChainIsRefusedAndSendsItsConstantValue)
{
    build ("core.pitch_mod", root.get());
    prepare (44100.0, 512);
    auto* t = capture();
    EXPECT_EQ (network().getErrorList().getCustomMessage(), "the pitch_mod node cannot be used in a container");

    node()->reset();
    processBlock (512);
    EXPECT_EQ (t->last(), 1.0);
}

TEST_F (BridgeTree, PitchModReadsTheGeneratorsPitchValues)
{
    build ("core.pitch_mod", generator);
    prepare (44100.0, 512);
    auto* t = capture();
    EXPECT_TRUE (network().getErrorList().isEmpty());

    // A voice without pitch modulation: the chain's constant factor.
    node()->reset();
    // A whole block of 512 brings the read position back to 0, so the next two reads land on 128
    // and 128 + 100 = 228.
    processBlock (512);
    EXPECT_EQ (t->last(), 1.0);

    // The generator's voice reads its pitch from the scratch values.
    auto* scratch = generator->getPitchScratchBuffer();
    ASSERT_NE (scratch, nullptr);

    for (int i = 0; i < 512; ++i)
        scratch[i] = 1.0f + i / 512.0f;

    generator->setPitchScratchBufferUsed (true);
    // The ramp runs from 1 to just below 2, so position 128 reads 1.25 and position 228 reads
    // 1.4453125.
    processBlock (128);
    EXPECT_FLOAT_EQ ((float) t->last(), 1.0f + 128 / 512.0f);
    processBlock (100);
    EXPECT_FLOAT_EQ ((float) t->last(), 1.0f + 228 / 512.0f);

    // A reset reads the constant value again.
    node()->reset();
    EXPECT_EQ (t->last(), 1.0);
    generator->setPitchScratchBufferUsed (false);
}

TEST_F (BridgeTree, PitchModAtTwiceTheGeneratorsRate)
{
    build ("core.pitch_mod", generator);
    prepare (88200.0, 512);
    auto* obj = dynamic_cast<WrapperNode*> (node());
    ASSERT_NE (obj, nullptr);
    auto* bridge = static_cast<core::pitch_mod*> (obj->getObjectPtr());
    // The generator runs at 44.1 kHz in blocks of 512, so one node sample is half a source
    // position. The wrap length stays in source positions: 512 of them last 1024 node samples.
    EXPECT_EQ (bridge->getPositionStep(), 0.5);
    EXPECT_EQ (bridge->getWrapLength(), 512.0);
}

TEST_F (BridgeTree, GlobalModFollowsATimeVariantModulator)
{
    build ("core.global_mod", generator);
    prepare (44100.0, 512);
    auto* t = capture();
    EXPECT_TRUE (network().getErrorList().isEmpty());

    // Index 1 is the LFO, the second modulator added to the global chain. The parameter change is
    // queued, so it has to be applied before the bridge is asked for its modulator.
    network().getRootNode()->getParameterFromName ("Index")->setValueSync (1.0);
    applyWaitingChanges (network());
    auto* bridge = static_cast<core::global_mod*> (dynamic_cast<WrapperNode*> (node())->getObjectPtr());
    EXPECT_EQ (bridge->getModulator(), lfo);

    container->renderMonophonicModulation (0, 512);
    const float* values = container->getBlockValuesFor (lfo, 0);
    ASSERT_NE (values, nullptr);

    // The read position starts at 0 and advances 128 samples per block, so the value at a block's
    // end is the one at 128, 256 and then 384.
    for (int end : { 128, 256, 384 })
    {
        processBlock (128);
        EXPECT_FLOAT_EQ ((float) t->last(), values[end]);
    }

    // "Index" past the chain keeps the modulator.
    network().getRootNode()->getParameterFromName ("Index")->setValueSync (5.0);
    EXPECT_EQ (bridge->getModulator(), lfo);

    // The same value twice goes out once.
    const auto before = t->values.size();
    // A full block of 512 leads from position 384 back to 384. Both calls therefore read the same
    // value, and at most one of them may send it.
    processBlock (512);
    processBlock (512);
    EXPECT_LE (t->values.size(), before + 1);
}

TEST_F (BridgeTree, GlobalModReadsAVoiceStartModulatorByKeyPlusTranspose)
{
    build ("core.global_mod", generator);
    prepare (44100.0, 512);
    auto* t = capture();
    auto* bridge = static_cast<core::global_mod*> (dynamic_cast<WrapperNode*> (node())->getObjectPtr());
    EXPECT_EQ (bridge->getModulator(), velocity);

    // Both notes start on voice 0, yet both values can be read afterwards, because the container
    // stores them by key and not by voice.
    for (auto [note, vel] : { std::pair<int, int> { 60, 100 }, { 72, 20 } })
    {
        taiv::TaivEvent e (taiv::TaivEvent::Type::NoteOn, 1, (uint8_t) note, (uint8_t) vel);
        container->getGlobalChain()->handleEvent (e);
        container->preStartVoice (0, e);
    }

    const float at60 = container->getStoredVoiceValue (velocity, 60);
    const float at72 = container->getStoredVoiceValue (velocity, 72);
    // With equal values the test could not tell which key was read.
    ASSERT_NE (at60, at72);

    taiv::TaivEvent on (taiv::TaivEvent::Type::NoteOn, 1, 60, 100);
    // The bridge looks up the note plus its transpose amount: 60 + 12 reads the value of key 72.
    // Further down, 60 + 100 = 160 lies outside the key range.
    on.setTransposeAmount (12);
    node()->handleEvent (on);
    processBlock (64);
    EXPECT_FLOAT_EQ ((float) t->last(), at72);

    on.setTransposeAmount (0);
    node()->handleEvent (on);
    processBlock (64);
    EXPECT_FLOAT_EQ ((float) t->last(), at60);

    // A key outside 0 ... 127 reads 1.
    on.setTransposeAmount (100);
    node()->handleEvent (on);
    processBlock (64);
    EXPECT_EQ (t->last(), 1.0);
}

TEST_F (BridgeTree, ExtraModInAGeneratorIsNoScriptnodeSynthesiser)
{
    build ("core.extra_mod", generator);
    prepare (44100.0, 512);
    EXPECT_EQ (network().getErrorList().getCustomMessage(), "the extra_mod node must only be used in a scriptnode synthesiser");
}

TEST_F (BridgeTree, GlobalModIndexChangesWhileProcessing)
{
    build ("core.global_mod", generator);
    prepare (44100.0, 512);
    auto* t = capture();
    // Room for many values is reserved before the thread starts, so that recording them does not
    // have to grow the vector early in the run.
    t->values.reserve (100000);
    container->renderMonophonicModulation (0, 512);

    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        while (! stop.load())
            processBlock (64);
    });

    auto* bridge = static_cast<core::global_mod*> (dynamic_cast<WrapperNode*> (node())->getObjectPtr());

    // Index 2 lies past the two modulators and keeps the one chosen before. The last round is i =
    // 1999, and 1999 % 3 = 1, so the loop ends on the LFO.
    for (int i = 0; i < 2000; ++i)
        bridge->setIndex ((double) (i % 3));

    stop = true;
    // Joining first means that the check below and the teardown run without the audio thread still
    // using the network.
    audio.join();
    EXPECT_EQ (bridge->getModulator(), lfo);
}

//==============================================================================
namespace
{
struct ExtraModTree : public BridgeTree
{
    void SetUp() override
    {
        BridgeTree::SetUp();
        synth = new ScriptSynthStandIn (&mc, "ScriptSynth1");
        root->getHandler()->add (synth, nullptr);
        // The base fixture has already prepared the root, so a synthesiser added afterwards has to
        // be prepared separately. Without this its chains would have no block size for fillExtra.
        synth->prepareToPlay (44100.0, 512);
    }

    // The cast is unchecked and only holds after build() was called with "core.extra_mod".
    core::extra_mod& bridge() { return *static_cast<core::extra_mod*> (dynamic_cast<WrapperNode*> (node())->getObjectPtr()); }

    ScriptSynthStandIn* synth = nullptr;
};
} // namespace

TEST_F (ExtraModTree, ReadsTheChainTheIndexPicks)
{
    build ("core.extra_mod", synth);
    prepare (44100.0, 512);
    auto* t = capture();
    EXPECT_TRUE (network().getErrorList().isEmpty());
    EXPECT_TRUE (bridge().hasSource());
    EXPECT_EQ (bridge().getChainIndex(), 2);

    synth->fillExtra (2, 0.1f);
    synth->fillExtra (3, 0.5f);

    struct Case { double index; int chain; float base; };

    // The read position runs on over the blocks: 100, 200, 300, 400.
    int position = 0;

    for (auto c : { Case { 1.0, 3, 0.5f }, Case { 0.4, 2, 0.1f }, Case { 0.6, 3, 0.5f }, Case { 7.0, 3, 0.5f } })
    {
        SCOPED_TRACE (c.index);
        node()->getParameterFromName ("Index")->setValueSync (c.index);
        applyWaitingChanges (network());
        EXPECT_EQ (bridge().getChainIndex(), c.chain);
        // The reset sends a value of its own but does not move the read position, so the expected
        // position keeps adding up: the second case reads chain 2 at 200 and expects 0.1 + 0.2 =
        // 0.3.
        node()->reset();
        processBlock (100);
        position += 100;
        EXPECT_FLOAT_EQ ((float) t->last(), c.base + (float) position / 1000.0f);
    }

    // Without a voice buffer the chain's constant value goes out.
    synth->getModulationChains()[3].currentVoiceData = nullptr;
    synth->getModulationChains()[3].constantValue = 0.25f;
    processBlock (64);
    EXPECT_EQ (t->last(), 0.25);
}

TEST_F (ExtraModTree, FollowsTheSynthesisersBlockAtTwiceItsRate)
{
    build ("core.extra_mod", synth);
    prepare (88200.0, 512);
    auto* t = capture();
    EXPECT_EQ (bridge().getPositionStep(), 0.5);
    EXPECT_EQ (bridge().getWrapLength(), 512.0);

    synth->fillExtra (2, 0.0f);
    node()->reset();

    // Two node samples make one source position. Blocks of 128, 128 and 256 samples advance by 64,
    // 64 and 128, which gives 64, 128 and 256.
    for (int expected : { 64, 128, 256 })
    {
        processBlock (expected == 256 ? 256 : 128);
        EXPECT_FLOAT_EQ ((float) t->last(), expected / 1000.0f);
    }

    // The whole block in one go wraps to the synthesiser's block start.
    processBlock (1024 - 512);
    EXPECT_FLOAT_EQ ((float) t->last(), 0.0f);
}

TEST_F (ExtraModTree, ProcessingAllocatesNothing)
{
    build ("core.extra_mod", synth);
    prepare (44100.0, 512);
    // Eight rounds with one block and one reset send at most sixteen values, so the recording
    // target stays within the reserved room and adds no allocation to the count.
    capture()->values.reserve (64);
    synth->fillExtra (2, 0.1f);
    node()->reset();
    processBlock (16);

    juce::AudioBuffer<float> b (2, 128);
    b.clear();
    ProcessBlockData d { const_cast<float**> (b.getArrayOfWritePointers()), nullptr, 128, 0, 2 };

    taiv::test::ScopedAllocationCounter counter;

    for (int i = 0; i < 8; ++i)
    {
        network().process (d);
        node()->reset();
    }

    EXPECT_EQ (counter.getNumAllocations(), 0);
}

TEST_F (ExtraModTree, OtherOwnersAndADeletedSynthesiserSendZero)
{
    // A script effect's network (owner not a generator) and the root chain.
    for (auto* owner : { (taiv::Processor*) container, (taiv::Processor*) root.get() })
    {
        build ("core.extra_mod", owner);
        prepare (44100.0, 512);
        auto* t = capture();
        EXPECT_EQ (network().getErrorList().getCustomMessage(), "the extra_mod node must only be used in a scriptnode synthesiser");
        EXPECT_FALSE (bridge().hasSource());
        node()->reset();
        processBlock (64);
        EXPECT_EQ (t->last(), 0.0);

        // Still refused at the next prepare.
        prepare (44100.0, 512);
        EXPECT_EQ (network().getErrorList().getCustomMessage(), "the extra_mod node must only be used in a scriptnode synthesiser");
    }

    build ("core.extra_mod", synth);
    prepare (44100.0, 512);
    auto* t = capture();
    synth->fillExtra (2, 0.3f);
    node()->reset();
    processBlock (64);
    // A value other than zero here proves that the bridge was reading the chain, so the zero at
    // the end comes from the removal.
    EXPECT_NE (t->last(), 0.0);

    root->getHandler()->remove (synth);
    // Removing the synthesiser from the chain deletes it, so the fixture's pointer is cleared
    // along with it.
    synth = nullptr;
    EXPECT_FALSE (bridge().hasSource());
    node()->reset();
    EXPECT_EQ (t->last(), 0.0);
}

TEST_F (ExtraModTree, AResetReadsWhereTheLastStartedVoiceBegins)
{
    build ("core.extra_mod", synth);
    prepare (44100.0, 512);
    auto* t = capture();
    synth->fillExtra (2, 0.0f);

    // The offset of the note-on in the block, the block's end reading the
    // chain's constant value instead of past the buffer.
    struct Case { int timestamp; float expected; };

    // The ramp starts at 0, so an offset of 40 reads 0.04 and 511, the last position in the block,
    // reads 0.511. Offsets of 512 and above lie behind the buffer and give the constant 0.75.
    for (auto c : { Case { 40, 0.04f }, Case { 0, 0.0f }, Case { 511, 0.511f }, Case { 512, 0.75f }, Case { 9000, 0.75f } })
    {
        SCOPED_TRACE (c.timestamp);
        taiv::TaivEvent on (taiv::TaivEvent::Type::NoteOn, 1, 60, 100);
        on.setTimestamp (c.timestamp);
        synth->preStartVoice (1, on);
        // The reset takes its offset from the start event of the current voice, so the voice is
        // started and given the event before the node is reset.
        synth->getCurrentVoice()->setStartEvent (on);
        synth->getModulationChains()[2].constantValue = 0.75f;
        node()->reset();
        EXPECT_FLOAT_EQ ((float) t->last(), c.expected);
    }
}
