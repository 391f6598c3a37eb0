/*
 * Networks built on one shared controller exchange signal and cable values through slots they name
 * by the same id, and these tests run that exchange under audio conditions. The first test renders
 * on the calling thread with a heap counter active, so everything that may allocate has to be set
 * up before the counter exists. The other two keep one thread rendering while further threads
 * rewire connections, then join them and check the state the last change left. In both, the
 * changing threads are joined before the rendering thread is told to stop, so rendering spans the
 * whole run of changes.
 */
#include "tests/dsp_network/routing/RoutingTestSupport.h"
#include "tests/support/CountingAllocator.h"

#include <atomic>
#include <thread>

namespace scriptnode::test
{

TEST (RoutingRealtime, AudioPathsNeverTouchTheHeap)
{
    taiv::MainController mc;
    // Both cable nodes name the connection "c", which is how a value set on "A" in one network
    // reaches "B" in the other.
    auto cableTree = [] (const juce::String& id) { return routingNodeTree ("routing.global_cable", id, { { "Connection", "c" } }); };
    RoutingNetwork tx (mc, "tx", routingChainTree ("root", { routingNodeTree ("routing.global_send", "s", { { "Connection", "bus" } }), cableTree ("A") }));
    RoutingNetwork rx (mc, "rx", routingChainTree ("root", { routingNodeTree ("routing.global_receive", "r", { { "Connection", "bus" } }), cableTree ("B") }));
    RoutingNetwork local (mc, "local", routingChainTree ("root", { routingNodeTree ("routing.receive", "lr"),
                                                                    routingNodeTree ("routing.send", "ls", { { "Connection", "lr" } }),
                                                                    routingNodeTree ("routing.matrix", "m"),
                                                                    routingNodeTree ("routing.ms_encode", "e") }));
    // Runs pending work now, so that it can't fall into the counted loop.
    local.network().runPendingInitialisers();

    tx.prepare (44100, 256, 2);
    rx.prepare (44100, 256, 2);
    local.prepare (44100, 256, 2);
    local.node ("lr")->getParameterFromName ("Feedback")->setValueSync (0.5);
    ASSERT_TRUE (local.object<routing::receive<cable::dynamic>> ("lr")->isConnected());

    // The target reserves 4096 entries when it is made, far more than the 50 cable values set
    // below, so recording them adds no heap calls to the count.
    juce::ReferenceCountedObjectPtr<CapturingTarget> out (new CapturingTarget());
    auto* cableB = dynamic_cast<routing::GlobalCableNode*> (rx.node ("B"));
    // The target is set after rx.prepare because preparing rebuilds a modulation output from the
    // node's connections and would discard it.
    cableB->getModulationTargetHolder()->setParameter (nullptr, out.get());
    auto* cableA = dynamic_cast<routing::GlobalCableNode*> (tx.node ("A"));

    auto a = constantBuffer (2, 256, 0.5f);
    auto b = constantBuffer (2, 256, 0.0f);
    auto c = rampBuffer (2, 256);
    auto slot = dynamic_cast<routing::GlobalRoutingNodeBase*> (tx.node ("s"))->getCurrentSlot();
    juce::AudioBuffer<float> piece (2, 64);

    // Counting starts here. Buffers, casts and slot lookups that are added to this test belong
    // above this line.
    taiv::test::ScopedAllocationCounter counter;

    for (int i = 0; i < 50; ++i)
    {
        // The sender renders ahead of the receiver, so the receive finds a block already in the
        // slot on the first pass.
        tx.process (a);
        rx.process (b);
        local.process (c);
        cableA->setValue ((double) i / 50.0);

        auto d = blockOf (piece);
        // The second argument climbs from 0 to 3136 in steps of 64, so from the fifth pass on (4 *
        // 64 = 256) it is no longer below the prepared block size. The pull has to stay off the
        // heap there too.
        slot->pull (d, i * 64, 1.0f);
        slot->push (d, 1.0f);
    }

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
    // Shows that the cable path really ran; a count of zero would mean little if no value had
    // arrived.
    EXPECT_FALSE (out->values.empty());
}

/** Slot and cable changes on two non-audio threads while a stand-in audio
    thread pushes, pulls and sends. Run it under the thread sanitizer. */
TEST (RoutingRealtime, ConnectionChangesWhileAudioRuns)
{
    taiv::MainController mc;
    auto manager = Manager::acquireForController (&mc);
    RoutingNetwork tx (mc, "tx", routingChainTree ("root", { routingNodeTree ("routing.global_send", "s", { { "Connection", "bus" } }) }));
    RoutingNetwork rx (mc, "rx", routingChainTree ("root", { routingNodeTree ("routing.global_receive", "r", { { "Connection", "bus" } }) }));
    RoutingNetwork cables (mc, "cables", routingChainTree ("root", { routingNodeTree ("routing.global_cable", "A", { { "Connection", "c" } }) }));
    tx.prepare (44100, 128, 2);
    rx.prepare (44100, 128, 2);
    cables.prepare (44100, 128, 2);

    // The Ptr keeps the cable object alive for the audio thread even while the script thread has
    // moved the node to "d" and removes unconnected cable slots.
    Manager::Cable::Ptr sharedCable (dynamic_cast<Manager::Cable*> (manager->findOrCreateSlot (SlotType::Cable, "c").get()));
    auto* cableNode = dynamic_cast<routing::GlobalCableNode*> (cables.node ("A"));
    std::atomic<bool> running { true };
    std::atomic<int> audioBlocks { 0 };

    std::thread audio ([&]
    {
        auto in = constantBuffer (2, 128, 0.5f);
        auto out = constantBuffer (2, 128, 0.0f);

        // Goes on until stop is requested and 200 blocks are done, so a quick finish of the other
        // threads still leaves enough blocks for the check at the end.
        while (running.load() || audioBlocks.load() < 200)
        {
            tx.process (in);
            rx.process (out);
            cableNode->setValue ((audioBlocks.load() % 10) / 10.0);
            sharedCable->sendValue (0.5, nullptr);
            ++audioBlocks;
        }
    });

    // The "message thread": moves the receive between slots and makes signal slots.
    std::thread message ([&]
    {
        for (int i = 0; i < 200; ++i)
        {
            rx.node ("r")->setNodeProperty ("Connection", i % 2 == 0 ? "other" : "bus");
            manager->findOrCreateSlot (SlotType::Signal, "m" + juce::String (i % 5));
            manager->removeUnconnectedSlots (SlotType::Signal);
        }
    });

    // The "script thread": moves the cable node and registers targets.
    std::thread script ([&]
    {
        RecordingCableTarget target;
        // While the target is registered, the audio thread's sends can append to it, so room is
        // made up front to keep the vector from growing on that thread.
        target.values.reserve (100000);

        for (int i = 0; i < 200; ++i)
        {
            cables.node ("A")->setNodeProperty ("Connection", i % 2 == 0 ? "d" : "c");
            sharedCable->registerTarget (&target);
            // Unregistering in the same pass ensures that the cable is not left with a target that
            // dies with this thread's stack.
            sharedCable->unregisterTarget (&target);
            manager->findOrCreateSlot (SlotType::Cable, "s" + juce::String (i % 5));
            manager->removeUnconnectedSlots (SlotType::Cable);
        }
    });

    message.join();
    script.join();
    running = false;
    audio.join();

    EXPECT_GE (audioBlocks.load(), 200);
    // The last pass (i = 199, odd) already chose "bus". With the threads gone, preparing again
    // with the sender's rate, block size and channel count gives a fresh result to read.
    rx.node ("r")->setNodeProperty ("Connection", "bus");
    rx.prepare (44100, 128, 2);
    EXPECT_EQ (dynamic_cast<routing::GlobalRoutingNodeBase*> (rx.node ("r"))->getLastResult(), "");
}

/** A local receive attached to and detached from its send on another thread
    while the network processes: processing sees the old or the new cable,
    never a half change (the attach runs in the network's write scope). */
TEST (RoutingRealtime, LocalConnectionsChangeWhileAudioRuns)
{
    taiv::MainController mc;
    RoutingNetwork local (mc, "local", routingChainTree ("root", { routingNodeTree ("routing.receive", "r"),
                                                                    routingNodeTree ("routing.send", "s", { { "Connection", "" } }) }));
    local.prepare (44100, 128, 2);
    local.node ("r")->getParameterFromName ("Feedback")->setValueSync (0.5);

    auto* send = local.object<routing::send<cable::dynamic>> ("s");
    auto* receive = local.object<routing::receive<cable::dynamic>> ("r");
    std::atomic<bool> running { true };
    std::atomic<int> audioBlocks { 0 };

    std::thread audio ([&]
    {
        auto block = constantBuffer (2, 128, 0.25f);

        while (running.load() || audioBlocks.load() < 200)
        {
            local.process (block);
            ++audioBlocks;
        }
    });

    std::thread message ([&]
    {
        // Even passes attach and odd passes detach, so the final pass, i = 199, leaves the receive
        // unconnected, as checked below.
        for (int i = 0; i < 200; ++i)
            send->cable.connect (*receive, i % 2 == 0);
    });

    message.join();
    running = false;
    audio.join();

    EXPECT_FALSE (receive->isConnected());
    EXPECT_EQ (local.node ("s")->getNodeProperty ("Connection").toString(), "");
}

} // namespace scriptnode::test
