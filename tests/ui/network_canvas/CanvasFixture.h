/*
 * Sets up what the canvas tests share: a scriptnode network built from value trees and a canvas
 * that shows it off screen. A test calls build() first, which restores the trees into a holder and
 * prepares the active network, and then show(), which creates the canvas for that network. Mouse
 * position, button state and delayed calls are routed into fixture fields, so a test steers them
 * by plain assignment. Changes to the trees reach the canvas through messages, which a test pumps
 * before it looks at the boxes again.
 */
#pragma once

#include "dsp_network/NodeEditorRegistry.h"
#include "dsp_network/containers/ContainerNodes.h"
#include "tests/dsp_network/model/NetworkTestDoubles.h"
#include "tests/support/MessageLoop.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"
#include "ui/floating_tiles/ZoomableViewport.h"
#include "ui/network_editor/ContainerComponent.h"
#include "ui/network_editor/DspNetworkGraph.h"
#include "ui/network_editor/ModulationSourceBaseComponent.h"

#include <gtest/gtest.h>

namespace scriptnode::test
{

/** The real containers, "core.gain" and the modulation source "core.mod",
    whose editor is a bare drag handle. */
struct ScopedCanvasFactories
{
    ScopedCanvasFactories()
    {
        NodeEditorRegistry::add (typeid (ModObject), [] (void*, taiv::PooledUIUpdater* u) -> juce::Component*
        {
            auto* c = new ModulationSourceBaseComponent (u);
            c->setSize (256, 28);
            return c;
        });

        DspNetwork::setFactoryInitialiser ([] (NodeFactory& f)
        {
            // Factories with another id pass through unchanged, so the two test nodes exist as
            // "core.gain" and "core.mod".
            if (f.getId() == juce::Identifier ("core"))
            {
                f.registerMonoItem ("gain", InterpretedNode::createNode<GainObject>);
                f.registerMonoItem ("mod", InterpretedModNode::createNode<ModObject>);
            }
        });
    }

    ~ScopedCanvasFactories()
    {
        DspNetwork::setFactoryInitialiser (nullptr);
        NodeEditorRegistry::remove (typeid (ModObject));
    }
};

inline juce::ValueTree container (const juce::String& id, const juce::String& type, const juce::Array<juce::ValueTree>& children = {})
{
    auto c = makeNode (id, "container." + type);
    // The "Nodes" list is created even without children, so an empty container has one too.
    c.getOrCreateChildWithName (ids::Nodes, nullptr);

    for (auto& ch : children)
        addChild (c, ch);

    return c;
}

inline juce::ValueTree gain (const juce::String& id) { return makeNode (id, "core.gain"); }

inline juce::ValueTree modTarget (const juce::String& nodeId, const juce::String& parameterId)
{
    juce::ValueTree c (ids::Connection);
    c.setProperty (ids::NodeId, nodeId, nullptr);
    c.setProperty (ids::ParameterId, parameterId, nullptr);
    return c;
}

using taiv::test::findBelow;

/** A network "n" (chain root) with undo on, shown in a canvas off screen. */
struct CanvasFixture : public ::testing::Test
{
    ~CanvasFixture() override
    {
        // Dropped here and not left to the member destructors, so that the pump runs after the
        // canvas is gone but while the network and its holder still exist.
        graph = nullptr;
        taiv::test::pumpMessages();
    }

    // Each call replaces the network pointer. A test that builds again after show() drops the
    // canvas first, because that still refers to the earlier network.
    DspNetwork* build (const juce::Array<juce::ValueTree>& children, int numChannels = 2)
    {
        juce::ValueTree state ("Processor");
        state.getOrCreateChildWithName ("Networks", nullptr).addChild (makeNetwork ("n", children), -1, nullptr);
        holder.restoreNetworks (state);
        network = holder.getActiveNetwork();
        network->setNumChannels (numChannels);
        network->prepareToPlay (44100.0, 512);
        network->setEnableUndoManager (true);
        return network;
    }

    DspNetworkGraph& show()
    {
        graph = std::make_unique<DspNetworkGraph> (network);
        graph->setVisible (true);
        // The lambdas read the fields at call time, so setting mouse or buttonDown after show()
        // affects the next paint.
        graph->getMousePosition = [this] { return mouse; };
        graph->isAnyMouseButtonDown = [this] { return buttonDown; };
        // Delayed calls are collected with their delay in milliseconds and do not run by
        // themselves.
        graph->callAfterDelay = [this] (int ms, std::function<void()> f) { delayed.push_back ({ ms, std::move (f) }); };
        taiv::test::pumpMessages();
        return *graph;
    }

    NodeBase* node (const juce::String& id) const { return network->findNodeById (id); }

    /** The showing box of that node in the canvas. */
    NodeComponent* box (const juce::String& id) const
    {
        // Needs show() first. The pointer belongs to the canvas and goes stale with a rebuild, so
        // fetch it again afterwards.
        juce::Array<NodeComponent*> list;
        DspNetworkGraph::fillChildComponentList (list, graph.get());

        for (auto* c : list)
            if (c->getNode() == node (id))
                return c;

        return nullptr;
    }

    juce::Image paint() const
    {
        return graph->createComponentSnapshot (graph->getLocalBounds(), true, 1.0f);
    }

    juce::MouseEvent mouseEvent (juce::Component* c, juce::Point<float> pos, juce::Point<float> down,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1) const
    {
        // Both positions are relative to c. Position (31, 5) with a press at (5, 5) makes a drag
        // of 26 px.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 1.0f, 0, 0, 0, 0, c, c,
                                 juce::Time(), down, juce::Time(), clicks, pos != down);
    }

    /** The value trees' node ids below the root, in order. */
    juce::StringArray rootChildIds() const
    {
        juce::StringArray list;

        for (auto c : network->getRootNode()->getValueTree().getChildWithName (ids::Nodes))
            list.add (c[ids::ID].toString());

        return list;
    }

    // Declared first and so destroyed last, after the holder.
    ScopedCanvasFactories factories;
    taiv::MainController mc;
    TestHolder holder { &mc };
    DspNetwork* network = nullptr;
    std::unique_ptr<DspNetworkGraph> graph;
    // Outside the canvas, so nothing is hovered at the start.
    juce::Point<int> mouse { -100, -100 };
    bool buttonDown = false;
    std::vector<std::pair<int, std::function<void()>>> delayed;
};

} // namespace scriptnode::test
