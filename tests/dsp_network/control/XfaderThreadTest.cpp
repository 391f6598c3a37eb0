#include "dsp_network/control/Xfader.h"
#include "tests/dsp_network/model/NetworkTestDoubles.h"

#include <gtest/gtest.h>

#include <thread>

using namespace scriptnode;
using namespace scriptnode::test;

// Run under ThreadSanitizer too: the crossfader's "Value" arrives on an audio
// thread while the message thread changes its number of outputs, so outputs are
// replaced while values pass through them to a connected target.
TEST (XfaderThreadTest, ValueOnTheAudioThreadWhileTheOutputCountChanges)
{
    namespace ids = NetworkTreeIds;

    DspNetwork::setFactoryInitialiser ([] (NodeFactory& f)
    {
        if (f.getId() == juce::Identifier ("container"))
            f.registerMonoItem ("chain", [] (DspNetwork* n, juce::ValueTree t) -> NodeBase* { return new TestContainer (n, t, false); });
    });

    // Output 0 of "source" drives "Value" of "sink", whose own sends only store.
    auto source = makeNode ("source", "control.xfader");
    juce::ValueTree targets (ids::SwitchTargets);
    juce::ValueTree first (ids::SwitchTarget);
    juce::ValueTree connections (ids::Connections);
    juce::ValueTree c (ids::Connection);
    c.setProperty (ids::NodeId, "sink", nullptr);
    c.setProperty (ids::ParameterId, "Value", nullptr);
    connections.addChild (c, -1, nullptr);
    first.addChild (connections, -1, nullptr);
    targets.addChild (first, -1, nullptr);
    source.addChild (targets, -1, nullptr);

    taiv::MainController mc;
    DspNetwork::Ptr net = new DspNetwork (&mc, makeNetwork ("n", { source, makeNode ("sink", "control.xfader") }), false);
    DspNetwork::setFactoryInitialiser (nullptr);

    auto* sourceNode = net->findNodeById ("source");
    auto* x = getObject<control::xfader> (sourceNode);
    auto* sink = getObject<control::xfader> (net->findNodeById ("sink"));
    ASSERT_NE (x, nullptr);
    ASSERT_NE (sink, nullptr);
    ASSERT_NE (x->p.getOutputHolder (0)->getTarget(), nullptr);

    auto value = sourceNode->getParameterFromName ("Value")->getDynamicParameter();
    std::atomic<bool> stop { false };
    std::atomic<int> numSends { 0 };

    std::thread audio ([&]
    {
        double v = 0.0;

        while (! stop.load())
        {
            value->call (v);
            v = v >= 1.0 ? 0.0 : v + 0.125;
            numSends.fetch_add (1);
        }
    });

    while (numSends.load() == 0)
        std::this_thread::yield();

    for (int i = 0; i < 100; ++i)
        sourceNode->setNodeProperty (ids::NumParameters, 1 + (i % 6));

    stop = true;
    audio.join();

    EXPECT_EQ (x->p.getNumOutputs(), 4);
    ASSERT_NE (x->p.getOutputHolder (0)->getTarget(), nullptr);

    // After the storm the connection still carries the values: Linear, n = 4.
    value->call (0.0);
    EXPECT_FLOAT_EQ (sink->displayValue.load(), 1.0f);
}
