/*
 * Tests the queries that walk a network's tree, together with the canvas helpers that collect node
 * boxes and find the place for the creation popup. The first two tests work on the value trees
 * alone, while the last two call show() after build() because they need real boxes.
 */
#include "dsp_network/GraphQueries.h"
#include "tests/ui/network_canvas/CanvasFixture.h"

using namespace scriptnode;
using namespace scriptnode::test;

TEST_F (CanvasFixture, OnlyNodesInTheTreeCount)
{
    build ({ gain ("a"), container ("inner", "chain", { makeNode ("m", "core.mod") }) });

    // The root counts as part of its own tree and nested nodes are reached too: root, a, inner and
    // m make 4. Of these, m alone is a modulation source.
    EXPECT_EQ (getNodesInRootTree (*network).size(), 4);
    EXPECT_EQ (getNodesInRootTree<ModulationSourceNode> (*network).size(), 1);

    // A removed node stays with the network but leaves the tree.
    auto nodes = network->getRootNode()->getValueTree().getChildWithName (ids::Nodes);
    // Index 0 is a, the first node given to build(). The null undo manager makes this a plain
    // removal with no undo step.
    nodes.removeChild (0, nullptr);
    EXPECT_NE (node ("a"), nullptr);

    const auto list = getNodesInRootTree (*network);
    EXPECT_EQ (list.size(), 3);
    EXPECT_FALSE (list.contains (node ("a")));
    EXPECT_TRUE (list.contains (network->getRootNode()));
}

TEST_F (CanvasFixture, TheCommonParentIsAStrictAncestorOfTheSecondTree)
{
    build ({ gain ("a"), container ("inner", "chain", { gain ("x") }) });
    auto a = node ("a")->getValueTree();
    auto inner = node ("inner")->getValueTree();
    auto x = node ("x")->getValueTree();

    EXPECT_EQ (findCommonParent (a, inner), a.getParent());        // siblings: their "Nodes"
    EXPECT_EQ (findCommonParent (inner, x), inner);                // a tree and its descendant
    EXPECT_EQ (findCommonParent (a, a), a.getParent());            // equal trees: the parent
    // An invalid tree or two trees without a shared ancestor give an invalid result, so a caller
    // has to test isValid() before using it.
    EXPECT_FALSE (findCommonParent ({}, a).isValid());
    EXPECT_FALSE (findCommonParent (a, juce::ValueTree ("Loose")).isValid());
}

TEST_F (CanvasFixture, HiddenBoxesAndEverythingBelowThemAreNotCollected)
{
    build ({ gain ("a"), container ("inner", "chain", { gain ("x") }) });
    auto& g = show();

    juce::Array<NodeComponent*> list;
    DspNetworkGraph::fillChildComponentList (list, &g);
    ASSERT_EQ (list.size(), 4);
    EXPECT_EQ (list[0], g.getRootComponent());
    EXPECT_EQ (list[2], box ("inner"));
    EXPECT_EQ (list[3]->getNode(), node ("x"));  // a container comes before its children

    // Only inner is hidden. The box of x keeps its own visible flag but drops out with its
    // container, which leaves the root and a.
    box ("inner")->setVisible (false);
    list.clear();
    DspNetworkGraph::fillChildComponentList (list, &g);
    EXPECT_EQ (list.size(), 2);
}

TEST_F (CanvasFixture, TheCreationPopupIsAnchoredAtTheInsertMarker)
{
    build ({ gain ("a"), gain ("b") });
    auto& g = show();
    auto* root = dynamic_cast<SerialNodeComponent*> (g.getRootComponent());
    auto* rootContainer = dynamic_cast<NodeContainer*> (network->getRootNode());

    const auto area = DspNetworkGraph::Actions::getInsertArea (g, rootContainer, 1);
    // The marker is in the root box's coordinates and may be fractional, so it is rounded and then
    // mapped into the canvas. Index 1 is the gap between a and b.
    EXPECT_EQ (area, g.getLocalArea (root, root->getInsertMarker (1).toNearestInt()));
    EXPECT_TRUE (DspNetworkGraph::Actions::getInsertArea (g, nullptr, 0).isEmpty());
}
