/*
 * Checks how a modulation source turns its connection list into the callback its target holder
 * calls. Every test starts with buildWith, which makes the network and looks up the node "mod".
 * Connections made before the first prepare stay a plain list without a target; after it, a change
 * of the list or of a target's range replaces the target at once. A value then travels from the
 * holder through that target to the "Gain" parameters, first by calling the holder directly and in
 * the last test from network->process.
 */
#include "tests/dsp_network/connections/ConnectionTestDoubles.h"
#include "tests/support/CountingAllocator.h"

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
struct ModulationSources : public ConnectionFixture
{
    DspNetwork* network = nullptr;
    InterpretedModNode* mod = nullptr;

    void buildWith (const juce::Array<juce::ValueTree>& children)
    {
        network = build (children);
        // The lookup needs a node with the id "mod" in the tree, directly or inside a container. A
        // failed assertion here only leaves this helper, not the test that called it.
        mod = dynamic_cast<InterpretedModNode*> (network->findNodeById ("mod"));
        ASSERT_NE (mod, nullptr);
    }

    void prepare()
    {
        network->setNumChannels (2);
        network->prepareToPlay (44100.0, 64);
    }

    parameter::dynamic_base_holder* holder() { return mod->getModulationTargetHolder(); }
    Parameter* gain (const juce::String& id) { return network->findNodeById (id)->getParameterFromName ("Gain"); }
};
} // namespace

TEST_F (ModulationSources, NothingIsBuiltBeforeTheFirstPrepare)
{
    buildWith ({ makeNode ("mod", "core.mod"), makeNode ("a", "core.gain"), makeNode ("b", "core.gain") });
    mod->addConnectionTo (*gain ("a"), 0);
    mod->addConnectionTo (*gain ("b"), 0);

    EXPECT_FALSE (mod->isPrepared());
    EXPECT_EQ (holder()->getTarget(), nullptr);

    prepare();
    EXPECT_TRUE (mod->isPrepared());
    ASSERT_NE (holder()->getTarget(), nullptr);
    EXPECT_EQ (holder()->getTargetNode(), network->findNodeById ("a")) << "the node of the first connection";

    // One call reaches both connections, although getTargetNode names just the first.
    holder()->call (0.25);
    EXPECT_DOUBLE_EQ (gain ("a")->getValue(), 0.25);
    EXPECT_DOUBLE_EQ (gain ("b")->getValue(), 0.25);
}

TEST_F (ModulationSources, ListChangesAndPreparesRebuild)
{
    buildWith ({ makeNode ("mod", "core.mod"), makeNode ("a", "core.gain"), makeNode ("b", "core.gain") });
    prepare();
    EXPECT_EQ (holder()->getTarget(), nullptr);

    mod->addConnectionTo (*gain ("b"), 0);
    EXPECT_EQ (holder()->getTarget(), gain ("b")->getDynamicParameter().get()) << "one plain target is its own callback";
    EXPECT_EQ (holder()->getTargetNode(), network->findNodeById ("b"));

    // A range change of the target rebuilds: now the value is scaled.
    gain ("b")->data.setProperty (ids::MaxValue, 2.0, nullptr);
    EXPECT_NE (holder()->getTarget(), gain ("b")->getDynamicParameter().get());
    // The range now ends at 2, so 0.5 arrives as 0.5 * 2 = 1.0.
    holder()->call (0.5);
    EXPECT_DOUBLE_EQ (gain ("b")->getValue(), 1.0);

    // The old target is kept for its address alone and is not used after the rebuild.
    auto* before = holder()->getTarget();
    prepare();
    EXPECT_NE (holder()->getTarget(), before) << "every prepare builds a new chain";

    auto list = mod->getConnectionTree();
    list.removeAllChildren (nullptr);
    EXPECT_EQ (holder()->getTarget(), nullptr);
    EXPECT_EQ (holder()->getTargetNode(), nullptr);
}

TEST_F (ModulationSources, ASwitchTargetsNodeConnectsItsOutputs)
{
    auto node = makeNode ("mod", "core.mod");
    juce::ValueTree outputs (ids::SwitchTargets);
    juce::ValueTree output (ids::SwitchTarget);
    output.addChild (juce::ValueTree (ids::Connections), -1, nullptr);
    outputs.addChild (output, -1, nullptr);
    node.addChild (outputs, -1, nullptr);
    buildWith ({ node, makeNode ("a", "core.gain") });

    // Fetched again from the node's own tree, so the checks below look at the data the node works
    // with.
    output = mod->getValueTree().getChildWithName (ids::SwitchTargets).getChild (0);
    auto v = mod->addConnectionTo (*gain ("a"), 0);
    // The connection goes into the list of output 0, and the node's main list stays empty.
    EXPECT_EQ (mod->getConnectionTree().getNumChildren(), 0);
    EXPECT_EQ (output.getChildWithName (ids::Connections).getNumChildren(), 1);
    EXPECT_TRUE (dynamic_cast<ConnectionBase*> (v.getObject())->isConnected());
    EXPECT_EQ (dynamic_cast<ConnectionBase*> (v.getObject())->getConnectionType(), (int) ConnectionBase::OutputConnection);

    // There is one output, so index 3 has no list to go to. The call still returns a connection
    // object, which reports that it is not connected.
    auto missing = mod->addConnectionTo (*gain ("a"), 3);
    EXPECT_FALSE (dynamic_cast<ConnectionBase*> (missing.getObject())->isConnected());
}

TEST_F (ModulationSources, PerSampleModulationInsideAFrameNeverTouchesTheHeap)
{
    // "container.frame" stands in for the two-channel frame container.
    auto frame = makeNode ("frame", "container.frame");
    addChild (frame, makeNode ("mod", "core.mod"));
    addChild (frame, makeNode ("gain", "core.gain"));
    buildWith ({ frame });

    // A range other than 0..1 puts a scaled chain between output and multiplier.
    gain ("gain")->data.setProperty (ids::MaxValue, 2.0, nullptr);
    mod->addConnectionTo (*gain ("gain"), 0);
    prepare();

    auto* object = static_cast<ModObject*> (mod->getObjectPtr());
    object->sendNext = true;
    object->nextValue = 0.25;

    juce::AudioBuffer<float> b (2, 64);
    scriptnode::ProcessBlockData d;
    d.channels = const_cast<float**> (b.getArrayOfWritePointers());
    d.numChannels = 2;
    d.numSamples = 64;

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), 1.0f, 64);

    network->process (d);

    // Counting starts after one full block, so work done once in the first block is left out.
    taiv::test::ScopedAllocationCounter counter;

    for (int i = 0; i < 16; ++i)
        network->process (d);

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
    // One block before the counter and 16 inside it, each of 64 frames: 17 * 64 = 1088.
    EXPECT_EQ (object->numFrames, 17 * 64);
    // The 0.25 sent by the source is scaled into 0..2, which gives 0.5.
    EXPECT_DOUBLE_EQ (gain ("gain")->getValue(), 0.5);
    EXPECT_LT (b.getSample (0, 63), 1.0f);
}
