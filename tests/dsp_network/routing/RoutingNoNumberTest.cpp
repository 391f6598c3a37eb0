/*
 * Hands NaN and infinities to the feedback, gains and cable values of the routing nodes and checks
 * that the last finite value stays in force. Each round stores a known finite value, sends the bad
 * one and then reads the stored value, the audio or the captured output. Values go in through
 * direct calls and through node parameters.
 */
#include "tests/dsp_network/routing/RoutingTestSupport.h"

#include <cmath>
#include <limits>

namespace scriptnode::test
{

namespace
{
/** What a script's 0/0 or a broken modulation hands a routing node: each one
    leaves the limit or gain at its last finite value, never NaN. */
std::vector<double> noNumbers()
{
    // Volatile keeps the compiler from working out 0/0 in advance, so the division really runs.
    // Its NaN may have other bits than the library's quiet NaN.
    volatile double zero = 0.0;
    return { std::numeric_limits<double>::quiet_NaN(), zero / zero, std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity() };
}

juce::ValueTree globalNode (const char* path, const juce::String& id)
{
    return routingNodeTree (path, id, { { "Connection", "bus" } });
}
} // namespace

TEST (RoutingNoNumber, LocalReceiveFeedbackKeepsItsLastValue)
{
    NodeHarness h ("routing.receive");
    auto* r = h.object<routing::receive<cable::dynamic>>();
    ASSERT_NE (r, nullptr);

    for (auto bad : noNumbers())
    {
        // Sets a good value again before each bad one, so one round cannot hide the failure of
        // another. It also differs from the default of 0, so a fall back to the default would be
        // noticed.
        r->setFeedback (0.5);
        r->setFeedback (bad);
        EXPECT_EQ (r->feedback, 0.5f) << bad;

        // Through the parameter as a script or a modulation would send it.
        h.node()->getParameterFromName ("Feedback")->setValueAsync (bad);
        EXPECT_EQ (r->feedback, 0.5f) << bad;
    }
}

TEST (RoutingNoNumber, GlobalSendAndReceiveGainsKeepTheirLastValue)
{
    for (auto bad : noNumbers())
    {
        // Everything is rebuilt for each bad value, as a gain or a stored block spoilt by one
        // would affect the next.
        taiv::MainController mc;
        RoutingNetwork sender (mc, "tx", routingChainTree ("root", { globalNode ("routing.global_send", "send") }));
        RoutingNetwork receiver (mc, "rx", routingChainTree ("root", { globalNode ("routing.global_receive", "receive") }));
        sender.prepare (44100, 64, 2);
        receiver.prepare (44100, 64, 2);

        auto* sendGain = sender.node ("send")->getParameterFromName ("Value");
        auto* receiveGain = receiver.node ("receive")->getParameterFromName ("Value");
        sendGain->setValueSync (0.5);
        receiveGain->setValueSync (0.5);

        // The last number the gains got: each network takes its changes at its next entry.
        applyWaitingChanges (sender.network());
        applyWaitingChanges (receiver.network());
        // The bad value takes both the asynchronous and the synchronous way into the parameter,
        // and neither may change the gain.
        sendGain->setValueAsync (bad);
        receiveGain->setValueAsync (bad);
        sendGain->setValueSync (bad);
        receiveGain->setValueSync (bad);

        auto in = constantBuffer (2, 64, 1.0f);
        sender.process (in);
        auto out = constantBuffer (2, 64, 0.0f);
        receiver.process (out);

        // Both gains must still be 0.5, so 1 * 0.5 * 0.5 = 0.25 everywhere. One gain back at its
        // default of 1 would give 0.5, and a NaN would fail at the first sample.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
                ASSERT_FLOAT_EQ (out.getSample (c, i), 0.25f) << bad << " at " << c << ":" << i;
    }
}

TEST (RoutingNoNumber, CableKeepsItsLastValueAndSendsNothing)
{
    for (auto bad : noNumbers())
    {
        taiv::MainController mc;
        auto manager = Manager::acquireForController (&mc);
        auto* c = dynamic_cast<Manager::Cable*> (manager->findOrCreateSlot (SlotType::Cable, "gain").get());
        ASSERT_NE (c, nullptr);

        RecordingCableTarget target;
        c->registerTarget (&target);
        c->sendValue (0.25, nullptr);
        // Counted after the good value was sent, since registering may already have called the
        // target.
        const auto numSent = target.values.size();

        c->sendValue (bad, nullptr);
        EXPECT_EQ (c->getValue(), 0.25) << bad;
        EXPECT_EQ (target.values.size(), numSent) << bad;

        // The silent setter needs the same guard, because a bad value stored here would be seen by
        // later readers of the cable.
        c->setValueWithoutSending (bad);
        EXPECT_EQ (c->getValue(), 0.25) << bad;
        // The target is a local of this round and the cable knows it by address, so it has to
        // leave before it is destroyed.
        c->unregisterTarget (&target);
    }
}

TEST (RoutingNoNumber, CableNodesPassOnlyFiniteValues)
{
    for (auto bad : noNumbers())
    {
        taiv::MainController mc;
        RoutingNetwork a (mc, "a", routingChainTree ("root", { routingNodeTree ("routing.global_cable", "A", { { "Connection", "gain" } }) }));
        RoutingNetwork b (mc, "b", routingChainTree ("root", { routingNodeTree ("routing.global_cable", "B", { { "Connection", "gain" } }) }));
        a.prepare (44100, 64, 2);
        b.prepare (44100, 64, 2);

        auto* nodeA = dynamic_cast<routing::GlobalCableNode*> (a.node ("A"));
        auto* nodeB = dynamic_cast<routing::GlobalCableNode*> (b.node ("B"));
        ASSERT_NE (nodeA, nullptr);
        ASSERT_NE (nodeB, nullptr);

        juce::ReferenceCountedObjectPtr<CapturingTarget> outB (new CapturingTarget());
        nodeB->getModulationTargetHolder()->setParameter (nullptr, outB.get());

        auto* value = a.node ("A")->getParameterFromName ("Value");
        value->setValueSync (0.3);
        applyWaitingChanges (a.network());
        // Forgets the 0.3 that has just arrived, so any value found later must come from the bad
        // input.
        outB->values.clear();

        value->setValueAsync (bad);
        value->setValueSync (bad);
        EXPECT_TRUE (outB->values.empty()) << bad;
        EXPECT_FLOAT_EQ (nodeA->getLastValue(), 0.3f) << bad;
    }
}

} // namespace scriptnode::test
