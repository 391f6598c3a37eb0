/*
 * Builds small networks from value trees and checks what becomes of modulation connections while
 * the trees load and change. The fixture installs a static factory initialiser before a test
 * constructs its network, so that the node types used in the trees can be created. ValueTree
 * handles share their data, so a test keeps the handles it passed in, edits the network through
 * them and reads back what the network wrote.
 */
#include "tests/dsp_network/model/NetworkTestDoubles.h"

#include <gtest/gtest.h>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
juce::ValueTree connection (const juce::String& node, const juce::String& parameter)
{
    juce::ValueTree c (ids::Connection);
    c.setProperty (ids::NodeId, node, nullptr);
    c.setProperty (ids::ParameterId, parameter, nullptr);
    return c;
}

/** A modulation node that counts its rebuilds. */
struct CountingMod : public InterpretedModNode
{
    using InterpretedModNode::InterpretedModNode;
    // Counts first, then runs the base version so that the connections keep working. The count is
    // only useful as a difference from a baseline, since loading a network may rebuild too.
    void rebuildModulationConnections() override
    {
        ++numRebuilds;
        InterpretedModNode::rebuildModulationConnections();
    }

    int numRebuilds = 0;
};

struct Cables : public ::testing::Test
{
    Cables()
    {
        // Item names are registered without the factory prefix: "core.mod" in a node tree is item
        // "mod" of the factory whose id is "core".
        DspNetwork::setFactoryInitialiser ([] (NodeFactory& f)
        {
            if (f.getId() == juce::Identifier ("container"))
                f.registerMonoItem ("chain", [] (DspNetwork* n, juce::ValueTree t) -> NodeBase* { return new TestContainer (n, t, false); });

            if (f.getId() == juce::Identifier ("core"))
            {
                f.registerMonoItem ("gain", InterpretedNode::createNode<GainObject>);
                f.registerMonoItem ("mod", [] (DspNetwork* n, juce::ValueTree t) -> NodeBase*
                {
                    auto* node = new CountingMod (n, t);
                    node->getOpaqueNode().create<ModObject>();
                    node->createParametersFromDescriptions();
                    return node;
                });
            }
        });
    }

    // The initialiser is static, so without this it would stay in place after the fixture is gone.
    ~Cables() override { DspNetwork::setFactoryInitialiser (nullptr); }

    taiv::MainController mc;
};

/** A network whose modulation node drives the "Gain" of a gain node. */
struct ModToGain
{
    // The default member initialisers run before this body, in declaration order. That is why mod
    // and gain stand before t, which takes them. The connection goes into mod before the network
    // is constructed, so the network finds it while loading.
    explicit ModToGain (taiv::MainController& mc)
    {
        mod.getOrCreateChildWithName (ids::ModulationTargets, nullptr).addChild (c, -1, nullptr);
        net = new DspNetwork (&mc, t, false);
    }

    // The tests unpack this struct with structured bindings, which go by declaration order. Moving
    // a field silently changes what each name means there.
    juce::ValueTree mod = makeNode ("mod", "core.mod");
    juce::ValueTree gain = makeNode ("gain", "core.gain");
    juce::ValueTree c = connection ("gain", "Gain");
    juce::ValueTree t = makeNetwork ("n", { mod, gain });
    DspNetwork::Ptr net;
};
} // namespace

// mod stands before gain in the tree, so its target has no node yet when mod is created. The
// connection must be resolved by the end of the constructor, with no initialiser left pending.
TEST_F (Cables, LateTargetResolvedByPendingInitialisersAndMarkedAutomated)
{
    auto mod = makeNode ("mod", "core.mod");
    auto c = connection ("gain", "Gain");
    c.setProperty (ids::MinValue, 0.0, nullptr);
    c.setProperty ("Enabled", true, nullptr);
    mod.getOrCreateChildWithName (ids::ModulationTargets, nullptr).addChild (c, -1, nullptr);
    auto gain = makeNode ("gain", "core.gain");

    DspNetwork::Ptr net = new DspNetwork (&mc, makeNetwork ("n", { mod, gain }), false);
    auto* manager = dynamic_cast<ConnectionSourceManager*> (net->findNodeById ("mod"));
    ASSERT_EQ (manager->getNumConnections(), 1);
    EXPECT_TRUE (manager->getConnection (0)->isResolved());
    EXPECT_EQ (net->getNumPendingInitialisers(), 0);

    auto gainParam = gain.getChildWithName (ids::Parameters).getChild (0);
    EXPECT_TRUE ((bool) gainParam[ids::Automated]);
    EXPECT_FALSE (c.hasProperty (ids::MinValue));
    EXPECT_FALSE (c.hasProperty ("Enabled"));
}

// Removing mod takes its whole subtree along, so c would keep its parent if nothing else happened.
// An invalid parent thus shows that the connection itself was taken out, whichever end was
// removed.
TEST_F (Cables, RemovingTargetOrSourceRemovesTheConnection)
{
    for (auto removeSource : { false, true })
    {
        ModToGain p (mc);
        auto& [mod, gain, c, t, net] = p;

        auto gainParam = gain.getChildWithName (ids::Parameters).getChild (0);
        auto nodes = t.getChild (0).getChildWithName (ids::Nodes);
        nodes.removeChild (removeSource ? mod : gain, nullptr);

        EXPECT_FALSE (c.getParent().isValid()) << removeSource;
        EXPECT_FALSE ((bool) gainParam[ids::Automated]) << removeSource;
    }
}

TEST_F (Cables, MovingANodeKeepsItsConnections)
{
    ModToGain p (mc);
    auto& [mod, gain, c, t, net] = p;

    auto* g = net->findNodeById ("gain");
    auto nodes = t.getChild (0).getChildWithName (ids::Nodes);
    // A move is a removal followed by an insertion, and a plain removal drops the connection. The
    // flag must be up before removeChild and stay up until addChild is done. Here gain goes from
    // index 1 to index 0.
    g->setMoveFlags (true);
    nodes.removeChild (gain, nullptr);
    nodes.addChild (gain, 0, nullptr);
    g->setMoveFlags (false);

    EXPECT_TRUE (c.getParent().isValid());
}

TEST_F (Cables, TargetRangeChangeRebuildsOnceAndBypassConnectionsMarkNothing)
{
    auto mod = makeNode ("mod", "core.mod");
    auto targets = mod.getOrCreateChildWithName (ids::ModulationTargets, nullptr);
    targets.addChild (connection ("gain", "Gain"), -1, nullptr);
    auto bypass = connection ("gain2", "Bypassed");
    targets.addChild (bypass, -1, nullptr);

    auto t = makeNetwork ("n", { mod, makeNode ("gain", "core.gain"), makeNode ("gain2", "core.gain") });
    DspNetwork::Ptr net = new DspNetwork (&mc, t, false);
    auto* m = dynamic_cast<CountingMod*> (net->findNodeById ("mod"));
    auto before = m->numRebuilds;

    net->findNodeById ("gain")->getParameterFromIndex (0)->data.setProperty (ids::MaxValue, 2.0, nullptr);
    EXPECT_EQ (m->numRebuilds, before + 1);

    auto gain2Param = net->findNodeById ("gain2")->getParameterFromIndex (0)->data;
    // The property must be absent, not merely false: the connection to "Bypassed" is resolved but
    // writes no mark on the parameter.
    EXPECT_FALSE (gain2Param.hasProperty (ids::Automated));
    EXPECT_TRUE (m->getConnection (1)->isResolved());

    // Adding a connection through the manager marks the target and rebuilds.
    auto* p = net->findNodeById ("gain2")->getParameterFromIndex (0);
    m->addTarget (*p);
    EXPECT_TRUE ((bool) p->data[ids::Automated]);
    EXPECT_EQ (m->getNumConnections(), 3);
    EXPECT_EQ (m->numRebuilds, before + 2);
}
