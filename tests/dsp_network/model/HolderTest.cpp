/*
 * Checks how a holder keeps its networks: finding or creating them by id, saving and restoring
 * them through a state tree, loading embedded ones by reference and handing on a voice resetter.
 * Two further tests look at a network itself, at its tempo syncer and at the order in which it
 * releases its nodes. The fixture gives each test its own controller and holder.
 */
#include "controller/SampleManager.h"
#include "tests/dsp_network/model/NetworkTestDoubles.h"

#include <gtest/gtest.h>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
struct Holders : public ::testing::Test
{
    // The order of these members matters: the holder takes the controller's address, and
    // destruction runs backwards, so the holder and its networks go before the controller and the
    // factories.
    ScopedTestFactories factories;
    taiv::MainController mc;
    TestHolder holder { &mc };

    // Builds the layout that the holder reads and writes: a Processor tree with one Networks
    // child, which has one child per network.
    static juce::ValueTree stateWith (const juce::Array<juce::ValueTree>& networks)
    {
        juce::ValueTree state ("Processor");
        juce::ValueTree list ("Networks");

        for (auto& n : networks)
            list.addChild (n, -1, nullptr);

        state.addChild (list, -1, nullptr);
        return state;
    }
};

// A stub with no behaviour, since the test compares just its address.
struct Resetter : public snex::Types::VoiceResetter
{
    void onVoiceReset (bool, int) override {}
    int getNumActiveVoices() const override { return 0; }
};
} // namespace

TEST_F (Holders, FindOrCreateMakesActiveAndNeverDuplicates)
{
    EXPECT_TRUE (holder.getNetworkIds().isEmpty());

    auto* a = holder.findOrCreateNetwork ("a");
    EXPECT_EQ (holder.findOrCreateNetwork ("a"), a);
    EXPECT_EQ (holder.getActiveNetwork(), a);

    auto* b = holder.findOrCreateNetwork ("b");
    EXPECT_EQ (holder.getActiveNetwork(), b);
    // Finding an existing network activates it as well: the active one goes from b back to a,
    // while the id list stays a, b.
    EXPECT_EQ (holder.findOrCreateNetwork ("a"), a);
    EXPECT_EQ (holder.getActiveNetwork(), a);
    EXPECT_EQ (holder.getNetworkIds(), juce::StringArray ({ "a", "b" }));

    // A network made from nothing but an id gets a tree with a root chain, and that chain carries
    // the network's id.
    auto tree = a->getValueTree();
    EXPECT_EQ (tree.getType().toString(), "Network");
    EXPECT_EQ (tree.getChild (0)[ids::FactoryPath].toString(), "container.chain");
    EXPECT_EQ (tree.getChild (0)[ids::ID].toString(), "a");
    EXPECT_NE (a->getRootNode(), nullptr);
    EXPECT_EQ (a->getParentHolder(), &holder);
    EXPECT_TRUE (a->isForwardingControlsToParameters());

    // Null is a valid argument and leaves the holder without an active network.
    holder.setActiveNetwork (nullptr);
    EXPECT_EQ (holder.getActiveNetwork(), nullptr);
}

TEST_F (Holders, SaveAndRestore)
{
    // With no networks to save, the state doesn't even get an empty Networks child.
    juce::ValueTree empty ("Processor");
    holder.saveNetworks (empty);
    EXPECT_FALSE (empty.getChildWithName ("Networks").isValid());

    // A state without a Networks child leaves the holder's networks alone, so "a" survives this
    // restore.
    holder.findOrCreateNetwork ("a");
    holder.restoreNetworks (empty);
    EXPECT_EQ (holder.getNetworkIds(), juce::StringArray ({ "a" }));

    // A state that has the list replaces what was there: "a" is gone, and the last entry, "y",
    // becomes the active network.
    holder.restoreNetworks (stateWith ({ makeNetwork ("x", { makeNode ("gain", "core.gain") }), makeNetwork ("y") }));
    EXPECT_EQ (holder.getNetworkIds(), juce::StringArray ({ "x", "y" }));
    EXPECT_EQ (holder.getActiveNetwork()->getId(), "y");
    EXPECT_NE (holder.getNetwork (0)->findNodeById ("gain"), nullptr);

    juce::ValueTree saved ("Processor");
    holder.saveNetworks (saved);
    auto list = saved.getChildWithName ("Networks");
    ASSERT_EQ (list.getNumChildren(), 2);
    // The content is equal, but it is another tree. ValueTree's == and != compare the shared data
    // object, not the content, so the next check shows that the saved state is a copy that later
    // edits of the network can't change.
    EXPECT_TRUE (list.getChild (0).isEquivalentTo (holder.getNetwork (0)->getValueTree()));
    EXPECT_NE (list.getChild (0), holder.getNetwork (0)->getValueTree());
}

TEST_F (Holders, ChildlessEntryLoadsTheEmbeddedNetwork)
{
    juce::ValueTree embedded ("Networks");
    embedded.addChild (makeNetwork ("comp", { makeNode ("gain", "core.gain") }), -1, nullptr);
    mc.getSampleManager().getProjectHandler().setNetworks (embedded);

    // An entry with an ID and no children is a reference, looked up in the project's embedded
    // networks.
    juce::ValueTree ref (ids::Network);
    ref.setProperty (ids::ID, "comp", nullptr);
    juce::ValueTree missing (ids::Network);
    missing.setProperty (ids::ID, "nowhere", nullptr);

    holder.restoreNetworks (stateWith ({ ref, missing }));
    ASSERT_EQ (holder.getNumNetworks(), 2);
    EXPECT_NE (holder.getNetwork (0)->findNodeById ("gain"), nullptr);
    // An id found nowhere still takes its place in the list, as a network without a root node, so
    // the indices match the saved entries.
    EXPECT_EQ (holder.getNetwork (1)->getRootNode(), nullptr);

    // The embedded tree is copied, never shared.
    EXPECT_NE (holder.getNetwork (0)->getValueTree(), embedded.getChild (0));
}

TEST_F (Holders, VoiceResetterGoesToPolyphonicNetworksOnly)
{
    Resetter r;
    holder.setVoiceResetter (&r); // a monophonic holder keeps none

    auto* mono = holder.findOrCreateNetwork ("m");
    EXPECT_EQ (mono->getPolyHandler()->getVoiceResetter(), nullptr);

    holder.poly = true;
    // The resetter offered while the holder was monophonic was not stored, so a network made after
    // the switch has none either.
    auto* early = holder.findOrCreateNetwork ("e");
    EXPECT_EQ (early->getPolyHandler()->getVoiceResetter(), nullptr);

    // The active polyphonic network gets it at once, later ones when made.
    holder.setVoiceResetter (&r);
    EXPECT_EQ (early->getPolyHandler()->getVoiceResetter(), &r);

    auto* poly = holder.findOrCreateNetwork ("p");
    EXPECT_TRUE (poly->isPolyphonic());
    EXPECT_EQ (poly->getPolyHandler()->getVoiceResetter(), &r);
}

TEST_F (Holders, NetworkRegistersItsTempoSyncerForItsLifetime)
{
    auto* n = holder.findOrCreateNetwork ("a");
    EXPECT_EQ (n->getTempoSyncer().getTempo(), 120.0);
    EXPECT_EQ (n->getPolyHandler()->getTempoSyncer(), &n->getTempoSyncer());

    double seen = 0.0;
    // Registering calls the item at once with the current tempo, so the value is 120 before any
    // change is sent.
    EXPECT_TRUE (n->getTempoSyncer().registerItem (&seen, [] (void* o, double bpm) { *static_cast<double*> (o) = bpm; }));
    EXPECT_EQ (seen, 120.0);
    n->getTempoSyncer().tempoChanged (90.0);
    EXPECT_EQ (seen, 90.0);
    // The syncer holds the address of a local variable that ends before the network does, so the
    // item has to be removed here.
    n->getTempoSyncer().deregisterItem (&seen);
    EXPECT_EQ (n->getTempoSyncer().getNumRegisteredItems(), 0);
}

TEST_F (Holders, TeardownReleasesNodesLastFirst)
{
    // Static, so that the lambdas without captures and the local Node class can reach it. It
    // outlives the test body and is cleared in case the test runs again.
    static juce::StringArray order;
    order.clear();

    struct Tracked : public GainObject
    {
    };

    DspNetwork::setFactoryInitialiser ([] (NodeFactory& f)
    {
        if (f.getId() == juce::Identifier ("container"))
            f.registerMonoItem ("chain", [] (DspNetwork* n, juce::ValueTree t) -> NodeBase* { return new TestContainer (n, t, false); });

        if (f.getId() == juce::Identifier ("core"))
            f.registerMonoItem ("gain", [] (DspNetwork* n, juce::ValueTree t) -> NodeBase*
            {
                struct Node : public InterpretedNode
                {
                    using InterpretedNode::InterpretedNode;
                    // The id can still be read here, because the base class is destroyed after
                    // this body.
                    ~Node() override { order.add (getId()); }
                };

                auto* node = new Node (n, t);
                node->getOpaqueNode().create<GainObject>();
                node->createParametersFromDescriptions();
                return node;
            });
    });

    {
        // This pointer is the owner, so the network is torn down at the end of the block. Nodes a
        // and b come from the tree, and c is created afterwards without being added to a
        // container.
        DspNetwork::Ptr net = new DspNetwork (&mc, makeNetwork ("n", { makeNode ("a", "core.gain"), makeNode ("b", "core.gain") }), false);
        net->create ("core.gain", "c");
    }

    // The root chain is a TestContainer, which doesn't log, so just the gain nodes show up, newest
    // first.
    EXPECT_EQ (order, juce::StringArray ({ "c", "b", "a" }));
}
