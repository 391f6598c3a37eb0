/*
 * Runs the canvas on networks made of real node types: a compressor network loaded from the
 * project's files, and a small one with routing nodes. The fixtures restore a network through a
 * holder, prepare it for stereo at 48 kHz with blocks of 512 samples and then build a canvas over
 * it. The tests compare the canvas with the model in size, box count and nesting, and check
 * painting, key commands with undo and the editors inside the boxes.
 */
#include "controller/MainController.h"
#include "tests/dsp_network/model/NetworkTestDoubles.h"
#include "tests/support/MessageLoop.h"
#include "tests/ui/network_canvas/CanvasFixture.h"
#include "ui/network_editor/ContainerComponent.h"
#include "ui/network_editor/DefaultParameterNodeComponent.h"
#include "ui/network_editor/DspNetworkGraph.h"
#include "ui/network_editor/ModulationSourceBaseComponent.h"
#include "ui/network_editor/routing/GlobalRoutingEditors.h"

#include <gtest/gtest.h>

#include <map>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** The product's compressor network "MAINCOMP" from the project, built with
    the real node types. */
struct ProductCanvas : public ::testing::Test
{
    ProductCanvas()
    {
        const auto file = juce::File (TAIV_PROJECT_DIR).getChildFile ("DspNetworks/MAINCOMP.xml");
        auto tree = juce::ValueTree::fromXml (file.loadFileAsString());

        // restoreNetworks() takes a processor state, so the loaded tree is wrapped in a "Networks"
        // child, as the routing test below does with its own network.
        juce::ValueTree state ("Processor");
        state.getOrCreateChildWithName ("Networks", nullptr).addChild (tree, -1, nullptr);
        holder.restoreNetworks (state);
        network = holder.getActiveNetwork();

        // A fixture constructor can't use the fatal ASSERT macros, so a failed load leaves the
        // pointer null here and the tests assert on it first.
        if (network != nullptr)
        {
            network->setNumChannels (2);
            network->prepareToPlay (48000.0, 512);
            // The undo test depends on this: folding and deleting have to be recorded to be taken
            // back.
            network->setEnableUndoManager (true);
        }
    }

    ~ProductCanvas() override
    {
        // The canvas is dropped before the holder and its network, which it displays, and the pump
        // then handles messages still queued.
        graph = nullptr;
        taiv::test::pumpMessages();
    }

    // The holder is given the address of mc, so mc has to be declared before it and is destroyed
    // after it.
    taiv::MainController mc;
    TestHolder holder { &mc };
    DspNetwork* network = nullptr;
    std::unique_ptr<DspNetworkGraph> graph;
};
} // namespace

TEST_F (ProductCanvas, EveryNodeGetsABoxInsideTheCanvas)
{
    ASSERT_NE (network, nullptr);
    ASSERT_TRUE (network->getErrorList().isEmpty());
    graph = std::make_unique<DspNetworkGraph> (network);
    graph->setVisible (true);
    // A fixed position outside the canvas keeps the real mouse pointer from influencing the
    // result.
    graph->getMousePosition = [] { return juce::Point<int> (-1, -1); };
    taiv::test::pumpMessages();

    const auto b = network->getRootNode()->getBoundsInGraph ({ 10, 10 });
    // The root box starts at (10, 10) and the same margin follows on the far side, so a root 300
    // px wide would need a canvas of 320 px.
    EXPECT_EQ (graph->getWidth(), b.getWidth() + 20);
    EXPECT_EQ (graph->getHeight(), b.getHeight() + 20);

    juce::Array<NodeComponent*> boxes;
    DspNetworkGraph::fillChildComponentList (boxes, graph.get());
    EXPECT_EQ (boxes.size(), network->getNodeList().size());

    // Every box lies inside its container's box.
    for (auto* c : boxes)
        if (auto* p = c->getParentComponent())
        {
            // getBounds() is relative to the parent, so it can be compared with the parent's local
            // bounds directly. For the root box the parent is the canvas itself.
            EXPECT_TRUE (p->getLocalBounds().contains (c->getBounds())) << c->getName();
        }

    auto img = graph->createComponentSnapshot (graph->getLocalBounds(), true, 1.0f);
    // (2, 2) lies in the 10 px margin around the root, where just the background is painted.
    EXPECT_EQ (img.getPixelAt (2, 2), juce::Colour (0xff1d1d1d));

    // The root is drawn in its node colour.
    EXPECT_EQ (img.getPixelAt (10, 40), juce::Colour ((juce::uint32) 4284066738u));
}

TEST_F (ProductCanvas, FoldingAndDeletingGoThroughUndo)
{
    ASSERT_NE (network, nullptr);
    graph = std::make_unique<DspNetworkGraph> (network);
    graph->setVisible (true);
    // Delayed callbacks are dropped, so no late call can change the canvas between the checks.
    graph->callAfterDelay = [] (int, std::function<void()>) {};
    taiv::test::pumpMessages();

    const auto before = network->getValueTree().createXml()->toString();
    const auto height = graph->getHeight();
    auto* um = network->getUndoManager();
    // Folding and deleting get a transaction each, which is why two undo() calls are needed and
    // sufficient at the end.
    um->beginNewTransaction();

    // Fold everything but the input gain: the canvas shrinks.
    network->selectOnly (network->findNodeById ("input_gain"));
    EXPECT_TRUE (graph->keyPressed (juce::KeyPress (juce::KeyPress::F11Key)));
    taiv::test::pumpMessages();
    EXPECT_LT (graph->getHeight(), height);

    um->beginNewTransaction();
    EXPECT_TRUE (graph->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    taiv::test::pumpMessages();
    // A deleted node may still be found by its id while it is outside the tree. Both that case and
    // a null result count as deleted, and the null test comes first to protect the second call.
    EXPECT_EQ (network->findNodeById ("input_gain") != nullptr
                   && network->isInsideNetworkTree (network->findNodeById ("input_gain")),
               false);

    um->beginNewTransaction();
    // The first undo brings input_gain back, the second unfolds the other nodes.
    EXPECT_TRUE (um->undo());
    EXPECT_TRUE (um->undo());
    taiv::test::pumpMessages();
    // Comparing the whole XML also catches a property that undo leaves behind, which the canvas
    // height alone would not show.
    EXPECT_EQ (network->getValueTree().createXml()->toString(), before);
    EXPECT_EQ (graph->getHeight(), height);
}

namespace
{
/** A network of the real routing nodes, shown in a canvas. */
struct RoutingCanvas : public ::testing::Test
{
    ~RoutingCanvas() override
    {
        graph = nullptr;
        taiv::test::pumpMessages();
    }

    taiv::MainController mc;
    TestHolder holder { &mc };
    std::unique_ptr<DspNetworkGraph> graph;
};

} // namespace

TEST_F (RoutingCanvas, RoutingNodesShowTheirEditorsAndACableGetsADragHandle)
{
    juce::ValueTree state ("Processor");
    state.getOrCreateChildWithName ("Networks", nullptr)
        .addChild (makeNetwork ("n", { makeNode ("cable", "routing.global_cable"), makeNode ("tx", "routing.send"),
                                       makeNode ("rx", "routing.receive"), makeNode ("plain", "core.gain") }),
                   -1, nullptr);
    holder.restoreNetworks (state);
    auto* network = holder.getActiveNetwork();
    ASSERT_NE (network, nullptr);
    network->setNumChannels (2);
    network->prepareToPlay (48000.0, 512);

    graph = std::make_unique<DspNetworkGraph> (network);
    graph->setVisible (true);
    graph->getMousePosition = [] { return juce::Point<int> (-1, -1); };
    taiv::test::pumpMessages();

    juce::Array<NodeComponent*> boxes;
    DspNetworkGraph::fillChildComponentList (boxes, graph.get());
    std::map<juce::String, NodeComponent*> byId;

    for (auto* b : boxes)
        if (auto* n = b->getNode())
            byId[n->getId()] = b;

    for (auto id : { "cable", "tx", "rx" })
    {
        // count() comes before the lookup because operator[] would insert a null entry for a
        // missing id.
        ASSERT_TRUE (byId.count (id)) << id;
        auto* box = dynamic_cast<DefaultParameterNodeComponent*> (byId[id]);
        ASSERT_NE (box, nullptr) << id;
        EXPECT_NE (box->extraComponent, nullptr) << id;
        // The EXPECT above doesn't end the test, so a missing editor is read as height 0 and fails
        // here instead of being dereferenced.
        EXPECT_GT (box->extraComponent != nullptr ? box->extraComponent->getHeight() : 0, 0) << id;
    }

    auto* plain = dynamic_cast<DefaultParameterNodeComponent*> (byId["plain"]);
    ASSERT_NE (plain, nullptr);
    // The counterpart to the loop: an ordinary gain node gets the same kind of box but no extra
    // editor.
    EXPECT_EQ (plain->extraComponent, nullptr);

    auto* cableEditor = findBelow<routing::GlobalCableNode::Editor> (*byId["cable"]);
    ASSERT_NE (cableEditor, nullptr);
    // The cable's editor contains a modulation source component, and the area to start a drag from
    // must not be empty once the box is laid out.
    EXPECT_NE (findBelow<ModulationSourceBaseComponent> (*cableEditor), nullptr);
    EXPECT_FALSE (cableEditor->getDragHandleArea().isEmpty());
}
