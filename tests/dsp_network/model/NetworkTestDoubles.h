#pragma once

#include "controller/MainController.h"
#include "core/ids/NetworkTreeIds.h"
#include "core/threads/KillStateHandler.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/InterpretedNode.h"
#include "dsp_network/Parameter.h"
#include "tests/dsp_network/support/NetworkEntries.h"

#include <atomic>
#include <cmath>

namespace scriptnode::test
{

namespace ids = NetworkTreeIds;

/** A gain-like library node: one parameter "Gain" (0..1, default 1) applied to
    blocks and frames; counts its calls. Its setter may run on any thread while
    blocks run, as a real node's may. */
struct GainObject
{
    static const char* getDescription() { return "test gain"; }

    void prepare (PrepareSpecs ps) { ++numPrepares; lastSpecs = ps; }
    void reset() { ++numResets; }

    void process (ProcessBlockData& d)
    {
        ++numBlocks;

        for (int c = 0; c < d.numChannels; ++c)
            juce::FloatVectorOperations::multiply (d.channels[c], gain.load (std::memory_order_relaxed), d.numSamples);
    }

    void processFrame (float* f, int numChannels)
    {
        const auto g = gain.load (std::memory_order_relaxed);

        for (int c = 0; c < numChannels; ++c)
            f[c] *= g;
    }

    void createParameters (juce::Array<ParameterSpec>& list)
    {
        ParameterSpec p (0, "Gain", 0.0f, 1.0f, 1.0f);
        p.setCallback (this, [] (void* o, double v) { static_cast<GainObject*> (o)->gain.store ((float) v, std::memory_order_relaxed); });
        list.add (p);
    }

    std::atomic<float> gain { 1.0f };
    int numPrepares = 0, numResets = 0, numBlocks = 0;
    PrepareSpecs lastSpecs;
};

/** A node with a modulation output: after each block, frame, reset or event it
    reports `nextValue` when `sendNext` is set. Two parameters, given out of order. */
struct ModObject
{
    void prepare (PrepareSpecs) {}
    void reset() { ++numResets; }
    void process (ProcessBlockData&) { ++numBlocks; }
    void processFrame (float*, int) { ++numFrames; }
    void handleEvent (taiv::TaivEvent&) { ++numEvents; }

    int handleModulation (double& v)
    {
        if (! sendNext)
            return 0;

        v = nextValue;
        return 1;
    }

    static bool isNormalisedModulation() { return true; }

    void createParameters (juce::Array<ParameterSpec>& list)
    {
        list.add (ParameterSpec (1, "Release", 0.0f, 100.0f, 50.0f));
        list.add (ParameterSpec (0, "Attack", 0.0f, 100.0f, 10.0f));
    }

    bool sendNext = false;
    double nextValue = 0.0;
    int numResets = 0, numBlocks = 0, numFrames = 0, numEvents = 0;
};

/** Objects of a chosen size, to see where the opaque node keeps them. */
template <int Size> struct SizedObject
{
    void prepare (PrepareSpecs) {}
    void reset() {}
    void process (ProcessBlockData&) {}
    void processFrame (float*, int) {}
    void createParameters (juce::Array<ParameterSpec>&) {}

    unsigned char payload[Size];
};

/** Throws a block-size error from prepare while the block size is above the limit. */
struct PickyObject
{
    void prepare (PrepareSpecs ps)
    {
        if (ps.blockSize > limit)
            Error::throwError (Error::InvalidBlockSize, limit, ps.blockSize);
    }

    void reset() {}
    void process (ProcessBlockData&) {}
    void processFrame (float*, int) {}
    void createParameters (juce::Array<ParameterSpec>&) {}

    static inline int limit = 512;
};

/** Throws a text from prepare while `fail` is set. */
struct TextThrowingObject
{
    void prepare (PrepareSpecs) { if (fail) throw juce::String ("broken"); }
    void reset() {}
    void process (ProcessBlockData&) {}
    void processFrame (float*, int) {}
    void createParameters (juce::Array<ParameterSpec>&) {}

    static inline bool fail = false;
};

/** A stand-in container for tests: its children are the nodes of its "Nodes"
    list, processed in order per block, or per sample when `perFrame` is set. */
class TestContainer : public NodeBase
{
public:
    TestContainer (DspNetwork* n, juce::ValueTree t, bool processPerFrame)
        : NodeBase (n, t), perFrame (processPerFrame)
    {
        auto nodesTree = t.getOrCreateChildWithName (ids::Nodes, nullptr);

        for (auto c : nodesTree)
            if (auto* child = n->getNodeForTree (c))
            {
                children.add (child);
                child->setParentNode (this);
            }
    }

    void prepare (PrepareSpecs ps) override
    {
        NodeBase::prepare (ps);

        if (perFrame)
            ps.blockSize = 1;

        for (auto* c : children)
        {
            try
            {
                c->prepare (ps);
            }
            catch (Error& e)
            {
                getRootNetwork()->getErrorList().reportError (c, e);
            }
        }
    }

    void process (ProcessBlockData& d) override
    {
        if (isBypassed())
            return;

        if (! perFrame)
        {
            for (auto* c : children)
                c->process (d);

            return;
        }

        if (d.numChannels == 2)
        {
            auto* l = d.channels[0];
            auto* r = d.channels[1];

            for (int i = 0; i < d.numSamples; ++i)
            {
                float frame[2] = { l[i], r[i] };

                for (auto* c : children)
                    c->processStereoFrame (frame);

                l[i] = frame[0];
                r[i] = frame[1];
            }
        }
    }

    void processFrame (FrameData& f) override
    {
        for (auto* c : children)
            c->processFrame (f);
    }

    void reset() override
    {
        for (auto* c : children)
            c->reset();
    }

    void handleEvent (taiv::TaivEvent& e) override
    {
        for (auto* c : children)
            c->handleEvent (e);
    }

    NodeBase::List children;
    bool perFrame;
};

/** Adds the test node types to the families while it lives: "container.frame"
    (a minimal per-sample stand-in; "container.chain" is the real chain), "core.gain",
    "core.mod", "core.cable_free" (mod node without holder), "math.picky",
    "math.text", "math.small128", "math.big129"; a polyphonic "core.gain" too. */
struct ScopedTestFactories
{
    ScopedTestFactories()
    {
        DspNetwork::setFactoryInitialiser ([] (NodeFactory& f)
        {
            if (f.getId() == juce::Identifier ("container"))
            {
                f.registerMonoItem ("frame", [] (DspNetwork* n, juce::ValueTree t) -> NodeBase* { return new TestContainer (n, t, true); });
            }
            else if (f.getId() == juce::Identifier ("core"))
            {
                f.registerMonoItem ("gain", InterpretedNode::createNode<GainObject>);
                f.registerPolyItem ("gain", InterpretedNode::createNode<GainObject, true>);
                f.registerMonoItem ("mod", InterpretedModNode::createNode<ModObject>);
            }
            else if (f.getId() == juce::Identifier ("math"))
            {
                f.registerMonoItem ("picky", InterpretedNode::createNode<PickyObject>);
                f.registerMonoItem ("text", InterpretedNode::createNode<TextThrowingObject>);
                f.registerMonoItem ("small128", InterpretedNode::createNode<SizedObject<128>>);
                f.registerMonoItem ("big129", InterpretedNode::createNode<SizedObject<129>>);
            }
        });
    }

    ~ScopedTestFactories() { DspNetwork::setFactoryInitialiser (nullptr); }
};

/** A product library with compiled gain nodes under the given network ids. */
struct TestProjectLibrary : public DspNetwork::ProjectLibrary
{
    juce::StringArray ids { "frozen" };
    int numInits = 0, numDeInits = 0, numNotifications = 0;
    Error failWith;
    Error current;

    int getNumNodes() const override { return ids.size(); }
    juce::String getNodeId (int index) const override { return ids[index]; }

    bool initOpaqueNode (OpaqueNode& node, int, bool) override
    {
        node.create<GainObject>();
        ++numInits;
        return true;
    }

    void deInitOpaqueNode (OpaqueNode& node) override
    {
        ++numDeInits;
        node.destroyObject();
    }

    void prepareNotification() override
    {
        ++numNotifications;
        current = failWith;
    }

    Error getError() const override { return current; }
    void clearError() override { current = {}; }
};

/** A module stand-in that owns networks through the holder mix-in. */
struct TestHolder : public DspNetwork::Holder
{
    explicit TestHolder (taiv::MainController* c) : mc (c) {}
    taiv::MainController* getNetworkController() override { return mc; }
    bool isPolyphonic() const override { return poly; }

    taiv::MainController* mc;
    bool poly = false;
};

inline juce::ValueTree makeNode (const juce::String& id, const juce::String& path)
{
    juce::ValueTree n (ids::Node);
    n.setProperty (ids::ID, id, nullptr);
    n.setProperty (ids::FactoryPath, path, nullptr);
    return n;
}

inline juce::ValueTree addChild (juce::ValueTree parent, juce::ValueTree child)
{
    parent.getOrCreateChildWithName (ids::Nodes, nullptr).addChild (child, -1, nullptr);
    return child;
}

/** A "Network" tree with a chain root holding the given children. */
inline juce::ValueTree makeNetwork (const juce::String& id, const juce::Array<juce::ValueTree>& children = {},
                                    const juce::String& rootPath = "container.chain")
{
    juce::ValueTree net (ids::Network);
    net.setProperty (ids::ID, id, nullptr);
    auto root = makeNode (id, rootPath);
    net.addChild (root, -1, nullptr);

    for (auto& c : children)
        addChild (root, c);

    return net;
}

template <typename T> T* getObject (NodeBase* n)
{
    if (auto* w = dynamic_cast<WrapperNode*> (n))
        return static_cast<T*> (w->getObjectPtr());

    return nullptr;
}

} // namespace scriptnode::test
