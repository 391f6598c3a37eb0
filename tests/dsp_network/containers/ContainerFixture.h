/*
 * Builds networks of real containers around nodes that record how they are called. The tree
 * helpers describe nodes, build() wraps them in a saved state and restores it through the holder,
 * and run() sends a buffer through the result. Probes note their calls in their own fields and, in
 * order across nodes, in one common log. The log pointer and the factory initialiser are static,
 * so one fixture at a time may be alive, and the initialiser has to be set before a network is
 * restored.
 */
#pragma once

#include "dsp_network/containers/ContainerNodes.h"
#include "tests/dsp_network/model/NetworkTestDoubles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scriptnode::test
{

/** What the probes did, in order ("P1:64x2" block, "F1:2" frame, "E1@100" event). */
struct ProbeLog
{
    // Returns a reference to the pointer itself, so the fixture can assign to it to start or stop
    // logging.
    static std::vector<std::string>*& get()
    {
        static std::vector<std::string>* log = nullptr;
        return log;
    }

    // Without a log the entry is dropped, so probes also work where nobody listens.
    static void add (const std::string& s)
    {
        if (auto* l = get())
            l->push_back (s);
    }
};

/** y = x * Mul + Add on blocks and frames; logs its calls while a log is set and
    keeps the last frame it saw. */
struct ProbeObject
{
    // lastSpecs keeps just the latest specs while the counter keeps growing, so a test can tell a
    // repeated prepare with equal specs from none.
    void prepare (PrepareSpecs ps) { lastSpecs = ps; ++numPrepares; }
    void reset() { ++numResets; }

    // Works in place. With mul 2 and add 1 a sample of 3 becomes 7, so the order of two probes in
    // series can be read from the output.
    void process (ProcessBlockData& d)
    {
        ProbeLog::add ("P" + std::to_string (tag) + ":" + std::to_string (d.numSamples) + "x" + std::to_string (d.numChannels));
        lastBlockEvents = d.numEvents;

        for (int c = 0; c < d.numChannels; ++c)
            for (int i = 0; i < d.numSamples; ++i)
                d.channels[c][i] = d.channels[c][i] * mul + add;
    }

    // lastFrame gets the input before it is scaled. It has two slots, so numChannels must not
    // exceed 2.
    void processFrame (float* f, int numChannels)
    {
        ProbeLog::add ("F" + std::to_string (tag) + ":" + std::to_string (numChannels));

        for (int c = 0; c < numChannels; ++c)
        {
            lastFrame[c] = f[c];
            f[c] = f[c] * mul + add;
        }
    }

    void handleEvent (taiv::TaivEvent& e)
    {
        ProbeLog::add ("E" + std::to_string (tag) + "@" + std::to_string (e.getTimestamp()));
    }

    // The callbacks capture nothing and get the object back as a void pointer, which must be the
    // ProbeObject passed as this. The defaults of 1 and 0 let the signal through unchanged.
    void createParameters (juce::Array<ParameterSpec>& list)
    {
        ParameterSpec m (0, "Mul", 0.0f, 10.0f, 1.0f);
        m.setCallback (this, [] (void* o, double v) { static_cast<ProbeObject*> (o)->mul = (float) v; });
        list.add (m);
        ParameterSpec a (1, "Add", -10.0f, 10.0f, 0.0f);
        a.setCallback (this, [] (void* o, double v) { static_cast<ProbeObject*> (o)->add = (float) v; });
        list.add (a);
    }

    // Tells probes apart in the log; those left at 0 all write entries such as "P0:64x2".
    int tag = 0;
    float mul = 1.0f, add = 0.0f;
    float lastFrame[2] = {};
    int numPrepares = 0, numResets = 0, lastBlockEvents = 0;
    PrepareSpecs lastSpecs;
};

/** The real containers plus the probe, gain and picky test nodes. */
struct ScopedContainerTestFactories
{
    ScopedContainerTestFactories()
    {
        // The initialiser picks by factory id, so families other than "core" and "math" keep their
        // built-in items alone.
        DspNetwork::setFactoryInitialiser ([] (NodeFactory& f)
        {
            if (f.getId() == juce::Identifier ("core"))
            {
                f.registerMonoItem ("gain", InterpretedNode::createNode<GainObject>);
                f.registerMonoItem ("probe", InterpretedNode::createNode<ProbeObject>);
            }
            else if (f.getId() == juce::Identifier ("math"))
            {
                f.registerMonoItem ("picky", InterpretedNode::createNode<PickyObject>);
            }
        });
    }

    // The initialiser is static, so it is cleared here to keep the test nodes out of networks made
    // later.
    ~ScopedContainerTestFactories() { DspNetwork::setFactoryInitialiser (nullptr); }
};

// Writes both parameters into the tree with the ranges that ProbeObject::createParameters
// declares, 0 to 10 and -10 to 10; a change to one place needs the same in the other.
inline juce::ValueTree probe (const juce::String& id, float mul = 1.0f, float add = 0.0f)
{
    auto n = makeNode (id, "core.probe");
    auto params = n.getOrCreateChildWithName (ids::Parameters, nullptr);

    const struct
    {
        const char* name;
        float value, min, max;
    } list[] = { { "Mul", mul, 0.0f, 10.0f }, { "Add", add, -10.0f, 10.0f } };

    for (auto& e : list)
    {
        juce::ValueTree p (ids::Parameter);
        p.setProperty (ids::ID, e.name, nullptr);
        p.setProperty (ids::MinValue, e.min, nullptr);
        p.setProperty (ids::MaxValue, e.max, nullptr);
        p.setProperty (ids::Value, e.value, nullptr);
        params.addChild (p, -1, nullptr);
    }

    return n;
}

/** One "Connection" element of a connection list. */
inline juce::ValueTree connection (const juce::String& nodeId, const juce::String& parameterId)
{
    juce::ValueTree c (ids::Connection);
    c.setProperty (ids::NodeId, nodeId, nullptr);
    c.setProperty (ids::ParameterId, parameterId, nullptr);
    return c;
}

inline juce::ValueTree container (const juce::String& id, const juce::String& type,
                                  const juce::Array<juce::ValueTree>& children = {})
{
    auto c = makeNode (id, "container." + type);
    // Created even without children, so an empty container also has a node list that a test can
    // add to.
    c.getOrCreateChildWithName (ids::Nodes, nullptr);

    for (auto& ch : children)
        addChild (c, ch);

    return c;
}

struct ContainerTest : public ::testing::Test
{
    // Declared first, so the initialiser is in place before the holder exists and is cleared only
    // after the holder is gone. mc likewise precedes the holder, which takes its address.
    ScopedContainerTestFactories factories;
    taiv::MainController mc;
    TestHolder holder { &mc };
    std::vector<std::string> log;

    ContainerTest() { ProbeLog::get() = &log; }
    // Runs before the members are destroyed. The log goes before the holder does, so the pointer
    // must be null by then.
    ~ContainerTest() override { ProbeLog::get() = nullptr; }

    /** A network owned by the holder, with a chain root holding the children. */
    DspNetwork* build (const juce::Array<juce::ValueTree>& children, int numChannels = 2,
                       double blockSize = 0, double sampleRate = 44100.0)
    {
        juce::ValueTree state ("Processor");
        juce::ValueTree list ("Networks");
        list.addChild (makeNetwork ("n", children), -1, nullptr);
        state.addChild (list, -1, nullptr);
        holder.restoreNetworks (state);

        auto* net = holder.getActiveNetwork();
        net->setNumChannels (numChannels);

        // With the default block size of 0 the network stays unprepared by this method, for tests
        // that call prepareToPlay themselves. The channel count is set first so that a prepare
        // sees it.
        if (blockSize > 0)
            net->prepareToPlay (sampleRate, blockSize);

        return net;
    }

    // A tag of 0 leaves the probe's present tag alone, so a later lookup without a tag does not
    // undo an earlier one.
    ProbeObject* probeOf (DspNetwork* net, const juce::String& id, int tag = 0)
    {
        auto* p = getObject<ProbeObject> (net->findNodeById (id));

        if (p != nullptr && tag != 0)
            p->tag = tag;

        return p;
    }

    // Gives null for a node of another type as well, so a test asserts on the result before using
    // it.
    template <typename T> T* nodeAs (DspNetwork* net, const juce::String& id)
    {
        return dynamic_cast<T*> (net->findNodeById (id));
    }

    /** Fills channel c with c + 1 + i / 100 and processes it. */
    static juce::AudioBuffer<float> makeBuffer (int numChannels, int numSamples)
    {
        // Values differ by channel and position: channel 1, sample 50 holds 2 + 0.5 = 2.5, so
        // swapped channels or shifted samples show up.
        juce::AudioBuffer<float> b (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (c, i, (float) (c + 1) + (float) i / 100.0f);

        return b;
    }

    static void run (DspNetwork* net, juce::AudioBuffer<float>& b, taiv::TaivEvent* events = nullptr, int numEvents = 0)
    {
        // The block points at the buffer's own channels, so the output replaces the input in b.
        ProcessBlockData d { const_cast<float**> (b.getArrayOfWritePointers()), events, b.getNumSamples(), numEvents, b.getNumChannels() };
        net->process (d);
    }

    juce::var call (taiv::ApiClass& o, const char* name, std::initializer_list<juce::var> list = {})
    {
        juce::Array<juce::var> args;

        for (auto& a : list)
            args.add (a);

        int slot = -1, numArgs = -1;
        // EXPECT, since gtest's ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE (o.findFunction (name, slot, numArgs)) << name;
        return o.callFunction (slot, args.getRawDataPointer(), args.size());
    }
};

} // namespace scriptnode::test
