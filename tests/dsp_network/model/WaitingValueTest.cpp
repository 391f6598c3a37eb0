// The object told when one of its values starts to wait for the audio thread:
// never after its node is gone, on whatever road the value came, and the
// waiting value it reads is the one the setter will get.
#include "core/ids/NetworkTreeIds.h"
#include "dsp_network/InterpretedNode.h"
#include "tests/dsp_network/support/NodeHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{


/** One parameter "P0" whose object is told when a value waits: it notes the
    callback and reads the waiting value back, as a display would. A call or
    a telling after the object died is counted by its address alone. */
struct WaitingProbe
{
    static const char* getDescription() { return "tells when its value waits"; }

    ~WaitingProbe() { lastDestroyed.store (this); }

    void prepare (PrepareSpecs) {}
    void reset() {}
    void handleEvent (taiv::TaivEvent&) {}
    void process (ProcessBlockData&) {}
    void processFrame (float*, int) {}

    void createParameters (juce::Array<ParameterSpec>& list)
    {
        ParameterSpec p (0, "P0", 0.0f, 1000.0f, 0.0f);
        p.setCallback (this, [] (void* o, double v) { static_cast<WaitingProbe*> (o)->set (v); });
        p.setWaitingCallback ([] (void* o, const parameter::dynamic_base& waiting)
        {
            static_cast<WaitingProbe*> (o)->told (waiting);
        });
        list.add (p);
    }

    void set (double v)
    {
        if (this == lastDestroyed.load())
        {
            ++callsAfterDeath;
            return;
        }

        value.store (v);
    }

    void told (const parameter::dynamic_base& waiting)
    {
        if (this == lastDestroyed.load())
        {
            ++toldAfterDeath;
            return;
        }

        ++numTold;
        lastWaiting.store (waiting.getWaitingValue().value_or (-1.0));
    }

    std::atomic<double> value { 0.0 }, lastWaiting { -1.0 };
    std::atomic<int> numTold { 0 };

    static inline std::atomic<void*> lastDestroyed { nullptr };
    static inline std::atomic<int> callsAfterDeath { 0 }, toldAfterDeath { 0 };
};

/** Adds "core.waiting_probe" to the networks made while it lives. */
struct ScopedProbeNode
{
    ScopedProbeNode()
    {
        forgetTheDead();

        DspNetwork::setFactoryInitialiser ([] (NodeFactory& f)
        {
            if (f.getId() == juce::Identifier ("core"))
                f.registerMonoItem ("waiting_probe", InterpretedNode::createNode<WaitingProbe>);
        });
    }

    ~ScopedProbeNode() { DspNetwork::setFactoryInitialiser (nullptr); }

    /** Before a new probe is made: it may take the address of the last one. */
    static void forgetTheDead()
    {
        WaitingProbe::lastDestroyed.store (nullptr);
        WaitingProbe::callsAfterDeath.store (0);
        WaitingProbe::toldAfterDeath.store (0);
    }
};

/** A chain holding the probe, with a macro "M" (0 .. 1000) cabled to its P0. */
juce::ValueTree makeChainWithMacro()
{
    auto chain = NodeHarness::makeNodeTree ("container.chain", "chain");
    chain.getOrCreateChildWithName (NetworkTreeIds::Nodes, nullptr)
        .addChild (NodeHarness::makeNodeTree ("core.waiting_probe", "probe"), -1, nullptr);

    juce::ValueTree macro (NetworkTreeIds::Parameter);
    macro.setProperty (NetworkTreeIds::ID, "M", nullptr);
    macro.setProperty (NetworkTreeIds::MinValue, 0.0, nullptr);
    macro.setProperty (NetworkTreeIds::MaxValue, 1000.0, nullptr);
    macro.setProperty (NetworkTreeIds::Value, 0.0, nullptr);

    juce::ValueTree connection (NetworkTreeIds::Connection);
    connection.setProperty (NetworkTreeIds::NodeId, "probe", nullptr);
    connection.setProperty (NetworkTreeIds::ParameterId, "P0", nullptr);
    macro.getOrCreateChildWithName (NetworkTreeIds::Connections, nullptr).addChild (connection, -1, nullptr);
    chain.getOrCreateChildWithName (NetworkTreeIds::Parameters, nullptr).addChild (macro, -1, nullptr);
    return chain;
}

void renderProbeBlock (NodeHarness& h)
{
    juce::AudioBuffer<float> b (2, 64);
    b.clear();
    h.process (b);
}
} // namespace

// Through the macro's cable, from another thread: the probe is told with the
// value the setter will get, once per hand-over, and the block gives it.
TEST (WaitingValue, TheObjectIsToldTheValueItsSetterWillGet)
{
    ScopedProbeNode scope;
    NodeHarness h (makeChainWithMacro());
    h.prepare (44100.0, 64, 2);
    renderProbeBlock (h);

    auto* probeNode = h.network().findNodeById ("probe");
    ASSERT_NE (probeNode, nullptr);
    auto* probe = static_cast<WaitingProbe*> (dynamic_cast<WrapperNode*> (probeNode)->getObjectPtr());
    auto* macro = h.network().findNodeById ("chain")->getParameterFromName ("M");
    ASSERT_NE (macro, nullptr);

    const int toldBefore = probe->numTold.load();
    std::thread other ([macro] { macro->setValueAsync (250.0); });
    other.join();

    EXPECT_EQ (probe->numTold.load(), toldBefore + 1);
    EXPECT_EQ (probe->lastWaiting.load(), 250.0);
    EXPECT_NE (probe->value.load(), 250.0) << "no block came yet";

    renderProbeBlock (h);
    EXPECT_EQ (probe->value.load(), 250.0);
}

// The macro is turned from another thread without pause while the editor
// takes the probe out of the graph and deletes it: its cable goes with it, and
// neither the probe's setter nor its waiting display is reached once it died,
// by the turns that were under way or by the next block.
TEST (WaitingValue, ADeletedNodeIsNeverToldWhileItsMacroIsTurned)
{
    ScopedProbeNode scope;

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (round);
        ScopedProbeNode::forgetTheDead();
        NodeHarness h (makeChainWithMacro());
        h.prepare (44100.0, 64, 2);
        renderProbeBlock (h);

        auto* macro = h.network().findNodeById ("chain")->getParameterFromName ("M");
        ASSERT_NE (macro, nullptr);
        juce::WeakReference<NodeBase> probeNode (h.network().findNodeById ("probe"));
        ASSERT_NE (probeNode.get(), nullptr);

        std::atomic<bool> stop { false };
        std::atomic<int> turns { 0 };

        std::thread turner ([&]
        {
            for (int i = 0; ! stop.load(); ++i)
            {
                macro->setValueAsync ((double) (i % 1000));
                turns.fetch_add (1);
            }
        });

        while (turns.load() < 50)
            std::this_thread::yield();

        auto nodes = h.network().findNodeById ("chain")->getValueTree().getChildWithName (NetworkTreeIds::Nodes);
        nodes.removeChild (nodes.getChildWithProperty (NetworkTreeIds::ID, "probe"), nullptr);
        h.network().deleteIfUnused ("probe");
        EXPECT_EQ (probeNode.get(), nullptr) << "the probe is deleted";

        const int after = turns.load();

        while (turns.load() < after + 50)
            std::this_thread::yield();

        stop.store (true);
        turner.join();
        renderProbeBlock (h);

        EXPECT_EQ (WaitingProbe::toldAfterDeath.load(), 0);
        EXPECT_EQ (WaitingProbe::callsAfterDeath.load(), 0);
    }
}
