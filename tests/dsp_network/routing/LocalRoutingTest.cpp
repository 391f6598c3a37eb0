/*
 * Checks the send and receive nodes that pass a signal inside one network through a cable owned by
 * the send. A receive adds the block held by its source cable, scaled by its feedback, and the
 * order of the two nodes decides whether that is the previous block or the current one. The send
 * stores its receives as ids in its Connection property, and the network's pending initialisers
 * turn this text back into links. Some tests use bare cable and receive objects to reach
 * mismatched formats, uneven blocks and access from two threads.
 */
#include "tests/dsp_network/routing/RoutingTestSupport.h"

namespace scriptnode::test
{

namespace
{
using Receive = routing::receive<cable::dynamic>;
using Send = routing::send<cable::dynamic>;

// The connection text is a list of receive ids separated by semicolons. Left empty, the send
// starts without a receive.
juce::ValueTree localSend (const juce::String& id, const juce::String& connection = {})
{
    return routingNodeTree ("routing.send", id, { { "Connection", connection } });
}

juce::ValueTree localReceive (const juce::String& id) { return routingNodeTree ("routing.receive", id); }

juce::String connectionOf (RoutingNetwork& n, const juce::String& sendId)
{
    return n.node (sendId)->getNodeProperty ("Connection").toString();
}
} // namespace

TEST (LocalRouting, FeedbackParameterIsClamped)
{
    NodeHarness h ("routing.receive");
    auto* r = h.object<Receive>();
    ASSERT_NE (r, nullptr);

    auto d = h.node()->getParameterDescriptions()[0];
    EXPECT_EQ (d.getId(), "Feedback");
    EXPECT_EQ (d.defaultValue, 0.0f);
    EXPECT_EQ (h.node()->getNodeDescription(), "A signal target for a send node with adjustable feedback");
    EXPECT_TRUE (NodeFlagRegistry::hasFlag ("receive", "IsRoutingNode"));

    // One value below, one inside and one above the range of 0 to 1: -1 gives 0, 0.5 stays and 3
    // gives 1.
    for (auto [in, out] : { std::pair { -1.0, 0.0f }, { 0.5, 0.5f }, { 3.0, 1.0f } })
    {
        r->setFeedback (in);
        EXPECT_EQ (r->feedback, out);
    }
}

TEST (LocalRouting, ReceiveBeforeSendDelaysOneBlockAfterItAddsTheSameBlock)
{
    taiv::MainController mc;

    {
        // Loop: the receive hears what the send wrote one block before.
        auto r = localReceive ("r");
        RoutingNetwork n (mc, "loop", routingChainTree ("root", { r, localSend ("s", "r") }));
        // Restores the link stored in the tree. Until this has run, the connection is only text
        // and the receive may still be unconnected.
        n.network().runPendingInitialisers();
        n.prepare (44100, 64, 1);
        n.node ("r")->getParameterFromName ("Feedback")->setValueSync (1.0);
        ASSERT_TRUE (n.object<Receive> ("r")->isConnected());

        auto b1 = constantBuffer (1, 64, 1.0f);
        n.process (b1);
        EXPECT_FLOAT_EQ (b1.getSample (0, 10), 1.0f); // silence after prepare

        // The block stored in the round before is added at full feedback: 2 + 1 * 1.0 = 3.
        auto b2 = constantBuffer (1, 64, 2.0f);
        n.process (b2);
        EXPECT_FLOAT_EQ (b2.getSample (0, 10), 3.0f);
    }

    {
        RoutingNetwork n (mc, "side", routingChainTree ("root", { localSend ("s", "r"), localReceive ("r") }));
        n.network().runPendingInitialisers();
        n.prepare (44100, 64, 2);
        n.node ("r")->getParameterFromName ("Feedback")->setValueSync (0.5);

        // The send now runs first, so the receive finds the current block in the cable: 2007 + 0.5
        // * 2007 = 3010.5 at channel 1, index 7.
        auto b = rampBuffer (2, 64);
        n.process (b);
        EXPECT_FLOAT_EQ (b.getSample (1, 7), 2007.0f * 1.5f);
    }
}

TEST (LocalRouting, ConnectionTextKeepsSortedIdsAndAppendsTheNewOne)
{
    taiv::MainController mc;
    RoutingNetwork n (mc, "net", routingChainTree ("root", { localSend ("s"), localReceive ("a"), localReceive ("b"), localReceive ("c") }));
    auto& cable = n.object<Send> ("s")->cable;

    struct Step
    {
        const char* receive;
        bool add;
        const char* expected;
    };

    // The ids already present are sorted, and a new one goes to the end. Adding a to "b" gives
    // "b;a"; adding c then sorts these to "a;b" and appends c. Removing b a second time changes
    // nothing.
    const Step steps[] = { { "b", true, "b" }, { "a", true, "b;a" }, { "c", true, "a;b;c" },
                           { "b", false, "a;c" }, { "b", false, "a;c" } };

    for (auto& s : steps)
    {
        cable.connect (*n.object<Receive> (s.receive), s.add);
        EXPECT_EQ (connectionOf (n, "s"), s.expected) << s.receive;
    }

    EXPECT_TRUE (n.object<Receive> ("a")->isConnected());
    EXPECT_FALSE (n.object<Receive> ("b")->isConnected());
    EXPECT_EQ (n.object<Receive> ("a")->getColour(), cable.colour);
    // A receive that was disconnected reports 0 in place of a cable's colour.
    EXPECT_EQ (n.object<Receive> ("b")->getColour(), 0u);
}

TEST (LocalRouting, StoredListRestoresItsReceivesOnly)
{
    taiv::MainController mc;
    // Empty, blank and repeated entries in the stored text are passed over, so this list stands
    // for just r1 and r2.
    RoutingNetwork n (mc, "net", routingChainTree ("root", { localSend ("s", "r1;;  ;r1;r2"), localReceive ("r1"),
                                                             localReceive ("r2"), localReceive ("r3") }));
    n.network().runPendingInitialisers();

    auto* c = &n.object<Send> ("s")->cable;
    // Compares the source itself, since being connected alone would not show that it is this
    // send's cable.
    EXPECT_EQ (n.object<Receive> ("r1")->source, c);
    EXPECT_EQ (n.object<Receive> ("r2")->source, c);
    EXPECT_FALSE (n.object<Receive> ("r3")->isConnected());
}

TEST (LocalRouting, RestoreWaitsForItsReceive)
{
    taiv::MainController mc;
    RoutingNetwork n (mc, "net", routingChainTree ("root", { localSend ("s", "late") }));
    n.network().runPendingInitialisers();
    // The named receive does not exist yet, so the restore stays in the queue instead of being
    // given up.
    const int pending = n.network().getNumPendingInitialisers();
    EXPECT_GE (pending, 1);

    n.network().createAndAdd ("routing.receive", "late", juce::var (n.network().getRootNode()));
    n.network().runPendingInitialisers();
    auto* r = n.object<Receive> ("late");
    ASSERT_NE (r, nullptr);
    EXPECT_TRUE (r->isConnected());
    // Compared with the earlier count and not with zero, as other initialisers may be waiting too.
    EXPECT_LT (n.network().getNumPendingInitialisers(), pending);
}

TEST (LocalRouting, MismatchedSpecsAreAnErrorOnTheSend)
{
    taiv::MainController mc;
    RoutingNetwork n (mc, "net", routingChainTree ("root", { localSend ("s", "r"), localReceive ("r") }));
    n.network().runPendingInitialisers();
    n.prepare (44100, 512, 2);
    EXPECT_TRUE (n.network().getErrorList().isEmpty());

    // The receive runs with one channel (as inside a channel split would).
    n.object<Receive> ("r")->prepare ({ 44100, 512, 1, nullptr });
    // The formats are compared in a pending initialiser, so the error list is read only after
    // these have run. The same holds for the two prepares below.
    n.network().runPendingInitialisers();
    // The error belongs to the send, with its own value first and the receive's second.
    EXPECT_EQ (n.network().getErrorList().getError (n.node ("s")), (Error { Error::ChannelCountMismatch, 2, 1 }));

    n.object<Receive> ("r")->prepare ({ 88200, 512, 2, nullptr });
    n.network().runPendingInitialisers();
    EXPECT_EQ (n.network().getErrorList().getError (n.node ("s")), (Error { Error::SampleRateMismatch, 44100, 88200 }));

    n.object<Receive> ("r")->prepare ({ 44100, 512, 2, nullptr });
    n.network().runPendingInitialisers();
    EXPECT_TRUE (n.network().getErrorList().isEmpty());
}

TEST (LocalRouting, ReceiveFallsBackWhenItsSendsCableGoes)
{
    // Declared outside the scope of the cable, so that it outlives it.
    Receive r;
    r.setFeedback (1.0);
    r.prepare ({ 44100, 64, 2, nullptr });

    {
        auto c = std::make_unique<cable::dynamic>();
        c->prepare ({ 44100, 64, 1, nullptr }); // fewer channels than the receive
        c->connect (r, true);
        EXPECT_TRUE (r.isConnected());

        auto in = constantBuffer (1, 64, 0.5f);
        auto d = blockOf (in);
        c->write (d);

        auto out = constantBuffer (2, 64, 0.0f);
        auto od = blockOf (out);
        r.process (od);
        EXPECT_FLOAT_EQ (out.getSample (0, 3), 0.5f);
        EXPECT_FLOAT_EQ (out.getSample (1, 3), 0.0f); // never a view the cable does not have
    }

    EXPECT_FALSE (r.isConnected());
    // The destroyed cable has put the receive back on its own cable, so the source never points at
    // freed memory.
    EXPECT_EQ (r.source.load(), &r.ownCable);

    // Feedback is still 1, so an unchanged 0.25 shows that the receive's own cable is silent.
    auto out = constantBuffer (2, 64, 0.25f);
    auto od = blockOf (out);
    r.process (od);
    EXPECT_FLOAT_EQ (out.getSample (0, 3), 0.25f);
}

TEST (LocalRouting, FeedbackAndSourceChangeWhileOtherThreadsReadThem)
{
    Receive r;
    r.prepare ({ 44100, 64, 1, nullptr });
    cable::dynamic c;
    c.prepare ({ 44100, 64, 1, nullptr });
    c.connect (r, true);

    std::atomic<bool> stop { false };
    std::atomic<int> numRounds { 0 };

    // The audio thread reads the feedback and the source every block.
    std::thread audio ([&]
    {
        auto out = constantBuffer (1, 64, 0.0f);
        auto od = blockOf (out);

        while (! stop.load())
        {
            // Runs both the block and the frame path, as each one reads the feedback and the
            // source.
            r.process (od);
            float frame[1] = { 0.0f };
            r.processFrame (frame, 1);
            numRounds.fetch_add (1);
        }
    });

    // Waits until the thread has finished a round, so that the changes below overlap with its
    // reads.
    while (numRounds.load() == 0)
        std::this_thread::yield();

    // Ends at i = 1999, and 1999 % 4 = 3 leaves the feedback at 0.75.
    for (int i = 0; i < 2000; ++i)
        r.setFeedback ((i % 4) * 0.25);

    stop = true;
    audio.join();
    EXPECT_EQ (r.feedback.load(), 0.75f);

    // An editor asks for the connection while it changes.
    stop = false;
    numRounds = 0;

    std::thread editor ([&]
    {
        while (! stop.load())
        {
            juce::ignoreUnused (r.getColour());
            juce::ignoreUnused (r.isConnected());
            numRounds.fetch_add (1);
        }
    });

    while (numRounds.load() == 0)
        std::this_thread::yield();

    // Even rounds disconnect and odd ones connect. The last one, 499, is odd, so the receive ends
    // up connected.
    for (int i = 0; i < 500; ++i)
        c.connect (r, i % 2 == 1);

    stop = true;
    editor.join();
    EXPECT_TRUE (r.isConnected());
}

TEST (LocalRouting, UnevenBlocksStayInsideTheViews)
{
    cable::dynamic c;
    c.prepare ({ 44100, 64, 1, nullptr });
    Receive r;
    r.setFeedback (1.0);
    c.connect (r, true);

    auto ramp = rampBuffer (1, 100);

    // Sizes chosen against the 64 prepared samples: the second 40 crosses the end, 100 is longer
    // than the whole cable, and 7 is a short rest.
    for (int n : { 40, 40, 100, 7 })
    {
        juce::AudioBuffer<float> part (1, n);
        part.copyFrom (0, 0, ramp, 0, 0, n);
        auto d = blockOf (part);
        c.write (d);
        auto out = constantBuffer (1, n, 0.0f);
        auto od = blockOf (out);
        r.process (od);
        // Both positions index the 64 samples of the cable, so even a value of 64, left by a
        // missed wrap, would be out of range.
        EXPECT_LT (c.writePosition, 64);
        EXPECT_LT (c.readPosition, 64);
    }
}

} // namespace scriptnode::test
