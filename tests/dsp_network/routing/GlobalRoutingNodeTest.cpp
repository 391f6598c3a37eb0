/*
 * Checks how global send, receive and cable nodes pass audio blocks and values through named slots
 * that networks on one controller share. The signal tests prepare the sending network before the
 * receiving one, run a block through the sender and then read the receiver's buffer, since a
 * receive adds what the sender wrote last. The cable tests catch what a node puts out in capturing
 * targets. The controller's manager lists the slots in use, which shows when a slot appears and
 * when its last user has left.
 */
#include "tests/dsp_network/routing/RoutingTestSupport.h"

namespace scriptnode::test
{

namespace
{
juce::ValueTree sendTree (const juce::String& id, const juce::String& slot)
{
    return routingNodeTree ("routing.global_send", id, { { "Connection", slot } });
}

juce::ValueTree receiveTree (const juce::String& id, const juce::String& slot)
{
    return routingNodeTree ("routing.global_receive", id, { { "Connection", slot } });
}

// Gives null for a node that does not derive from GlobalRoutingNodeBase. The tests dereference the
// result without a check, so pass only ids of global send or receive nodes.
routing::GlobalRoutingNodeBase* routingNode (RoutingNetwork& n, const juce::String& id)
{
    return dynamic_cast<routing::GlobalRoutingNodeBase*> (n.node (id));
}

/** A sending network and a receiving one on one controller. */
struct SendReceive
{
    // With the default arguments both nodes name the same slot. The members are built in
    // declaration order, so the sender is on the slot before the receiver joins it.
    SendReceive (const juce::String& sendSlot = "bus", const juce::String& receiveSlot = "bus")
        : sender (mc, "tx", routingChainTree ("root", { sendTree ("send", sendSlot) })),
          receiver (mc, "rx", routingChainTree ("root", { receiveTree ("receive", receiveSlot) }))
    {
    }

    // Has to stay above the networks: both take it in their constructors, so it must be built
    // first and destroyed last.
    taiv::MainController mc;
    RoutingNetwork sender, receiver;
};
} // namespace

TEST (GlobalRoutingNodes, DescriptionBoundsAndParameter)
{
    SendReceive s;

    for (auto* n : { s.sender.node ("send"), s.receiver.node ("receive") })
    {
        ASSERT_NE (n, nullptr);
        EXPECT_EQ (n->getNodeDescription(), "Send the signal anywhere in TAIV!");
        // The point passed in becomes the top left corner, while the size stays at 256 by 250 for
        // both nodes.
        EXPECT_EQ (n->getBoundsInGraph ({ 10, 20 }), juce::Rectangle<int> (10, 20, 256, 250));
        ASSERT_EQ (n->getNumParameters(), 1);
        auto d = n->getParameterDescriptions()[0];
        EXPECT_EQ (d.getId(), "Value");
        EXPECT_EQ (d.defaultValue, 1.0f);
        EXPECT_EQ (d.start, 0.0f);
        EXPECT_EQ (d.end, 1.0f);
    }

    EXPECT_TRUE (NodeFlagRegistry::hasFlag ("global_send", "UncompileableNode"));
    EXPECT_TRUE (NodeFlagRegistry::hasFlag ("global_receive", "UncompileableNode"));
    // The target id joins the network id and the node id with a dot, here "tx" and "send", and
    // adds the suffix.
    EXPECT_EQ (routingNode (s.sender, "send")->getTargetId(), "tx.send (Node)");
    // An opaque ARGB colour does not fit a signed 32-bit integer, so both sides are widened to 64
    // bits before they are compared. The slot's colour is in the node's tree without any prepare.
    EXPECT_EQ ((juce::int64) s.sender.node ("send")->getValueTree()[NetworkTreeIds::NodeColour],
               (juce::int64) Manager::getSlotColour ("bus").getARGB());
}

TEST (GlobalRoutingNodes, ReceiveAddsTheSendersLastBlockScaledByBothGains)
{
    struct Case
    {
        double sendGain, receiveGain;
        // Product of the two gains, as the send scales the signal once and the receive scales it
        // again.
        float factor;
    };

    for (auto c : { Case { 1.0, 1.0, 1.0f }, Case { 0.5, 0.5, 0.25f } })
    {
        // Fresh networks in each round, so no gain or stored block is carried over from the case
        // before.
        SendReceive s;
        s.sender.prepare (44100, 512, 2);
        s.receiver.prepare (44100, 512, 2);
        s.sender.node ("send")->getParameterFromName ("Value")->setValueSync (c.sendGain);
        s.receiver.node ("receive")->getParameterFromName ("Value")->setValueSync (c.receiveGain);

        // An empty text means that the node has no connection error. Both sides must report this
        // before the samples below mean anything.
        EXPECT_EQ (routingNode (s.sender, "send")->getLastResult(), "");
        EXPECT_EQ (routingNode (s.receiver, "receive")->getLastResult(), "");

        // The ramp holds 1000 times the channel number, counted from one, plus the sample index:
        // 1005 at channel 0, index 5, and 2511 at channel 1, index 511. A swapped channel or a
        // shifted index therefore changes the result.
        auto in = rampBuffer (2, 512);
        s.sender.process (in);
        EXPECT_FLOAT_EQ (in.getSample (0, 5), 1005.0f); // passes on unchanged

        // Starts at 1 rather than 0 to tell adding from overwriting. With both gains at 0.5,
        // sample 5 of the first channel becomes 1 + 1005 * 0.25 = 252.25.
        auto out = constantBuffer (2, 512, 1.0f);
        s.receiver.process (out);
        EXPECT_FLOAT_EQ (out.getSample (0, 5), 1.0f + 1005.0f * c.factor);
        EXPECT_FLOAT_EQ (out.getSample (1, 511), 1.0f + 2511.0f * c.factor);
    }
}

TEST (GlobalRoutingNodes, ConnectionResultsAndMismatches)
{
    {
        taiv::MainController mc;
        // No send uses this slot, so the receive stays unconnected even though it is prepared.
        RoutingNetwork rx (mc, "rx", routingChainTree ("root", { receiveTree ("receive", "nobody") }));
        rx.prepare (44100, 512, 2);
        EXPECT_EQ (routingNode (rx, "receive")->getLastResult(), "Unconnected");
    }

    {
        SendReceive s;
        s.sender.prepare (44100, 512, 2);
        s.receiver.prepare (48000, 512, 2);
        // The message takes the sender's rate first and the receiver's rate second.
        EXPECT_EQ (routingNode (s.receiver, "receive")->getLastResult(),
                   Error::getMessage ({ Error::SampleRateMismatch, 44100, 48000 }));

        auto in = constantBuffer (2, 512, 1.0f);
        s.sender.process (in);
        // Silent at the start, so a magnitude of exactly zero proves that the mismatched receive
        // added nothing.
        auto out = constantBuffer (2, 512, 0.0f);
        s.receiver.process (out);
        EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);

        // A later prepare that makes the formats equal starts the reception.
        s.receiver.prepare (44100, 512, 2);
        EXPECT_EQ (routingNode (s.receiver, "receive")->getLastResult(), "");
    }

    {
        // A second live sender is refused and writes nothing.
        taiv::MainController mc;
        // This network is built and prepared before the other sender, which makes s1 the owner of
        // the slot.
        RoutingNetwork a (mc, "a", routingChainTree ("root", { sendTree ("s1", "bus") }));
        RoutingNetwork b (mc, "b", routingChainTree ("root", { sendTree ("s2", "bus") }));
        RoutingNetwork rx (mc, "rx", routingChainTree ("root", { receiveTree ("r", "bus") }));
        a.prepare (44100, 64, 1);
        b.prepare (44100, 64, 1);
        rx.prepare (44100, 64, 1);
        EXPECT_EQ (routingNode (b, "s2")->getLastResult(), "Slot already has a send node");

        auto one = constantBuffer (1, 64, 1.0f);
        a.process (one);
        // A value unlike the first sender's: if the refused sender wrote as well, the receive
        // would not read exactly 1.
        auto nine = constantBuffer (1, 64, 9.0f);
        b.process (nine);
        auto out = constantBuffer (1, 64, 0.0f);
        rx.process (out);
        EXPECT_FLOAT_EQ (out.getSample (0, 10), 1.0f);

        // The first sender leaves its slot: the second may take it.
        a.node ("s1")->setNodeProperty ("Connection", "elsewhere");
        // The refused sender is prepared again once the slot is free, and its result is read only
        // after that.
        b.prepare (44100, 64, 1);
        EXPECT_EQ (routingNode (b, "s2")->getLastResult(), "");
    }
}

TEST (GlobalRoutingNodes, FrameProcessingIsRefusedWithError4)
{
    taiv::MainController mc;
    RoutingNetwork rx (mc, "rx", routingChainTree ("root", { receiveTree ("r", "bus") }, "container.frame2_block"));
    rx.prepare (44100, 512, 2);

    // The refusal is recorded in the network's error list under the node itself, and preparing is
    // enough to raise it: no block is processed here.
    auto e = rx.network().getErrorList().getError (rx.node ("r"));
    EXPECT_EQ (e.kind, (int) Error::FrameProcessingNotSupported);
}

TEST (GlobalRoutingNodes, ReceiveInFixedBlocksReadsTheSendersBlockInPieces)
{
    // As a fixed-block container of 128 prepares and runs its child.
    taiv::MainController mc;
    RoutingNetwork tx (mc, "tx", routingChainTree ("root", { sendTree ("s", "bus") }));
    RoutingNetwork rx (mc, "rx", routingChainTree ("root", { receiveTree ("r", "bus") }));
    tx.prepare (44100, 512, 1);

    auto* r = rx.node ("r");
    // Prepares the node directly instead of through its network, with 128 samples against the
    // sender's 512. A smaller receive block is no mismatch, and four pieces use up one sender
    // block.
    r->prepare ({ 44100, 128, 1, rx.network().getPolyHandler() });
    ASSERT_EQ (routingNode (rx, "r")->getLastResult(), "");

    auto in = rampBuffer (1, 512);
    tx.process (in);

    std::vector<int> indices;

    for (int piece = 0; piece < 4; ++piece)
    {
        auto out = constantBuffer (1, 128, 0.0f);
        auto d = blockOf (out);
        r->process (d);
        // The read index moves on by the piece length and wraps at the sender's block size: 128,
        // 256, 384, then 512 becomes 0, ready for the next sender block.
        indices.push_back (dynamic_cast<routing::GlobalReceiveNode<1>*> (r)->getReadIndex());

        // The first and last sample of a piece pin down its offset: piece 2 must run from 1256 to
        // 1383.
        for (int i : { 0, 127 })
            EXPECT_FLOAT_EQ (out.getSample (0, i), 1000.0f + (float) (piece * 128 + i));
    }

    EXPECT_EQ (indices, (std::vector<int> { 128, 256, 384, 0 }));
}

TEST (GlobalRoutingNodes, LeavingASlotDropsItWhenUnused)
{
    SendReceive s ("bus", "bus");
    // Nothing is prepared in this test, as the nodes join their slot when they are constructed.
    auto manager = Manager::acquireForController (&s.mc);
    EXPECT_EQ (manager->getSlotIds (SlotType::Signal).joinIntoString (","), "bus");

    s.receiver.node ("receive")->setNodeProperty ("Connection", "");
    EXPECT_EQ (routingNode (s.receiver, "receive")->getLastResult(), "Unconnected");
    EXPECT_EQ (manager->getSlotIds (SlotType::Signal).joinIntoString (","), "bus"); // the sender is still on it

    s.sender.node ("send")->setNodeProperty ("Connection", "");
    EXPECT_EQ (manager->getSlotIds (SlotType::Signal).size(), 0);
}

TEST (GlobalRoutingNodes, BypassedSendLeavesTheLastBlock)
{
    SendReceive s;
    s.sender.prepare (44100, 64, 1);
    s.receiver.prepare (44100, 64, 1);

    auto first = constantBuffer (1, 64, 0.5f);
    s.sender.process (first);
    // From here on the send must not write. Reading 0.9 at the end would mean that it still did,
    // and reading 0 that the bypass cleared the slot.
    s.sender.node ("send")->setBypassed (true);
    auto second = constantBuffer (1, 64, 0.9f);
    s.sender.process (second);

    auto out = constantBuffer (1, 64, 0.0f);
    s.receiver.process (out);
    EXPECT_FLOAT_EQ (out.getSample (0, 3), 0.5f);
}

TEST (GlobalCableNode, ValuesReachTheOtherNodesOutputOnly)
{
    taiv::MainController mc;
    auto tree = [] (const juce::String& id) { return routingNodeTree ("routing.global_cable", id, { { "Connection", "gain" } }); };
    RoutingNetwork a (mc, "a", routingChainTree ("root", { tree ("A") }));
    RoutingNetwork b (mc, "b", routingChainTree ("root", { tree ("B") }));
    a.prepare (44100, 64, 2);
    b.prepare (44100, 64, 2);

    auto* nodeA = dynamic_cast<routing::GlobalCableNode*> (a.node ("A"));
    auto* nodeB = dynamic_cast<routing::GlobalCableNode*> (b.node ("B"));
    ASSERT_NE (nodeA, nullptr);
    ASSERT_NE (nodeB, nullptr);

    EXPECT_EQ (nodeA->getBoundsInGraph ({}), juce::Rectangle<int> (0, 0, 256, 234));
    EXPECT_EQ (nodeA->getParameterDescriptions()[0].defaultValue, 1.0f);
    EXPECT_TRUE (NodeFlagRegistry::hasFlag ("global_cable", "UncompileableNode"));

    juce::ReferenceCountedObjectPtr<CapturingTarget> outA (new CapturingTarget()), outB (new CapturingTarget());
    nodeA->getModulationTargetHolder()->setParameter (nullptr, outA.get());
    nodeB->getModulationTargetHolder()->setParameter (nullptr, outB.get());
    // Drops whatever arrived while the targets were being attached, so the checks below see only
    // what the new value causes.
    outA->values.clear();
    outB->values.clear();

    a.node ("A")->getParameterFromName ("Value")->setValueSync (0.3);
    // Lets the network take its waiting changes before the targets are read.
    applyWaitingChanges (a.network());
    ASSERT_FALSE (outB->values.empty());
    EXPECT_NEAR (outB->last(), 0.3, 1e-6);
    // The node that sends a value does not get it back at its own output, which keeps a cable from
    // feeding itself.
    EXPECT_TRUE (outA->values.empty());

    // Above 1: kept as given, sent as 1.
    a.node ("A")->getParameterFromName ("Value")->setValueSync (1.5);
    applyWaitingChanges (a.network());
    EXPECT_EQ (nodeA->getLastValue(), 1.5f);
    EXPECT_EQ (outB->last(), 1.0);
}

TEST (GlobalCableNode, ConnectingSeedsAnEmptyCableAndLeavingDropsIt)
{
    taiv::MainController mc;
    RoutingNetwork a (mc, "a", routingChainTree ("root", { routingNodeTree ("routing.global_cable", "A") }));
    auto* node = dynamic_cast<routing::GlobalCableNode*> (a.node ("A"));
    auto manager = Manager::acquireForController (&mc);

    juce::ReferenceCountedObjectPtr<CapturingTarget> out (new CapturingTarget());
    a.prepare (44100, 64, 2);
    node->getModulationTargetHolder()->setParameter (nullptr, out.get());
    // Set while the node has no connection. The node has to remember it, because it becomes the
    // first value of the cable below.
    node->setValue (0.4);
    out->values.clear();

    node->getValueTree().getChildWithName (NetworkTreeIds::Properties); // bound at construction
    // The cable is new and holds no value, so it takes the node's 0.4. Here the node's own output
    // does receive the value, exactly once, unlike when a connected node sends.
    a.node ("A")->setNodeProperty ("Connection", "c1");
    ASSERT_EQ (out->values.size(), 1u);
    EXPECT_NEAR (out->last(), 0.4, 1e-6);
    EXPECT_EQ (manager->getSlotIds (SlotType::Cable).joinIntoString (","), "c1");


    // Created only after the cable exists, so the single message it collects comes from the
    // removal.
    SlotListLog log (*manager);
    a.node ("A")->setNodeProperty ("Connection", "");
    EXPECT_EQ (manager->getSlotIds (SlotType::Cable).size(), 0);
    EXPECT_EQ (log.messages.joinIntoString ("|"), "0:");
}

TEST (GlobalCableNode, DestroyingTheLastNodeDropsItsCable)
{
    taiv::MainController mc;
    auto manager = Manager::acquireForController (&mc);

    {
        // The inner scope destroys the network, and with it the node, while the manager lives on
        // and can still be asked for its slots.
        RoutingNetwork a (mc, "a", routingChainTree ("root", { routingNodeTree ("routing.global_cable", "A", { { "Connection", "x" } }) }));
        EXPECT_EQ (manager->getSlotIds (SlotType::Cable).joinIntoString (","), "x");
    }

    EXPECT_EQ (manager->getSlotIds (SlotType::Cable).size(), 0);
}

} // namespace scriptnode::test
