// The network editor's canvas: building the node boxes of a network and
// painting them with their cables, against building the network itself (the
// nodes from the same tree), so the ratio stays meaningful on a loaded
// machine. Two networks: the product's compressor "MAINCOMP" from the project
// (32 nodes) and a made-up one of 300 gain nodes in 30 chains of ten. The
// canvas needs no display: it is painted into an image.

#include "controller/MainController.h"
#include "core/ids/NetworkTreeIds.h"
#include "dsp_network/DspNetwork.h"
#include "ui/network_editor/DspNetworkGraph.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace scriptnode;
namespace ids = NetworkTreeIds;

struct Holder : public DspNetwork::Holder
{
    explicit Holder (taiv::MainController* c) : controller (c) {}
    taiv::MainController* getNetworkController() override { return controller; }
    taiv::MainController* controller;
};

juce::ValueTree makeNode (const juce::String& id, const juce::String& path)
{
    juce::ValueTree n (ids::Node);
    n.setProperty (ids::ID, id, nullptr);
    n.setProperty (ids::FactoryPath, path, nullptr);
    return n;
}

juce::ValueTree productTree()
{
    return juce::ValueTree::fromXml (juce::File (TAIV_BENCH_PROJECT_DIR).getChildFile ("DspNetworks/MAINCOMP.xml").loadFileAsString());
}

juce::ValueTree largeTree()
{
    juce::ValueTree net (ids::Network);
    net.setProperty (ids::ID, "large", nullptr);
    auto root = makeNode ("large", "container.chain");
    auto rootNodes = root.getOrCreateChildWithName (ids::Nodes, nullptr);

    for (int c = 0; c < 30; ++c)
    {
        auto chain = makeNode ("chain" + juce::String (c), "container.chain");
        auto nodes = chain.getOrCreateChildWithName (ids::Nodes, nullptr);

        for (int i = 0; i < 10; ++i)
            nodes.addChild (makeNode ("gain" + juce::String (c * 10 + i), "core.gain"), -1, nullptr);

        rootNodes.addChild (chain, -1, nullptr);
    }

    net.addChild (root, -1, nullptr);
    return net;
}

/** A network built from the tree under its own holder. */
struct Network
{
    explicit Network (const juce::ValueTree& tree)
    {
        juce::ValueTree state ("Processor");
        state.getOrCreateChildWithName ("Networks", nullptr).addChild (tree.createCopy(), -1, nullptr);
        holder.restoreNetworks (state);

        if (auto* n = holder.getActiveNetwork())
        {
            n->setNumChannels (2);
            n->prepareToPlay (48000.0, 512);
        }
    }

    DspNetwork* get() { return holder.getActiveNetwork(); }

    taiv::MainController mc;
    Holder holder { &mc };
};

void buildNetwork (benchmark::State& state, const juce::ValueTree& tree)
{
    for (auto _ : state)
    {
        Network n (tree);
        benchmark::DoNotOptimize (n.get());
    }
}

void buildAndPaintCanvas (benchmark::State& state, const juce::ValueTree& tree)
{
    Network n (tree);

    if (n.get() == nullptr)
    {
        state.SkipWithError ("the network was not built");
        return;
    }

    for (auto _ : state)
    {
        DspNetworkGraph graph (n.get());
        graph.setVisible (true);
        graph.getMousePosition = [] { return juce::Point<int> (-1, -1); };
        auto image = graph.createComponentSnapshot (graph.getLocalBounds(), true, 1.0f);
        benchmark::DoNotOptimize (image.getWidth());
    }
}

void ProductNetworkBuild (benchmark::State& s) { const juce::ScopedJuceInitialiser_GUI r; buildNetwork (s, productTree()); }
void ProductCanvasBuildAndPaint (benchmark::State& s) { const juce::ScopedJuceInitialiser_GUI r; buildAndPaintCanvas (s, productTree()); }
void LargeNetworkBuild (benchmark::State& s) { const juce::ScopedJuceInitialiser_GUI r; buildNetwork (s, largeTree()); }
void LargeCanvasBuildAndPaint (benchmark::State& s) { const juce::ScopedJuceInitialiser_GUI r; buildAndPaintCanvas (s, largeTree()); }
} // namespace

BENCHMARK (ProductNetworkBuild)->Unit (benchmark::kMillisecond);
BENCHMARK (ProductCanvasBuildAndPaint)->Unit (benchmark::kMillisecond);
BENCHMARK (LargeNetworkBuild)->Unit (benchmark::kMillisecond);
BENCHMARK (LargeCanvasBuildAndPaint)->Unit (benchmark::kMillisecond);
