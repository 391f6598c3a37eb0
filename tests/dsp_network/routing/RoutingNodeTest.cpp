/*
 * Checks the routing factory's items and the nodes that work on a network's own channels or on a
 * value for the host: mid/side coding, the channel matrix and the public modulation output. A
 * harness builds one node from its factory path, and the tests prepare it before they run blocks,
 * frames or parameter changes through it. Inputs are small enough for the expected output to be
 * worked out by hand.
 */
#include "tests/dsp_network/routing/RoutingTestSupport.h"

namespace scriptnode::test
{

TEST (RoutingFactory, ItemsInOrder)
{
    NodeHarness h ("routing.ms_encode");
    EXPECT_EQ (h.factoryItemIds ("routing", false),
               "matrix,send,receive,ms_encode,ms_decode,public_mod,global_send,global_receive,global_cable");
    // With the flag set, the list shrinks to the global receive, the node whose 256-voice form the
    // next test asks for.
    EXPECT_EQ (h.factoryItemIds ("routing", true), "global_receive");
    EXPECT_TRUE (NodeFlagRegistry::hasFlag ("public_mod", "IsPublicMod"));
}

TEST (RoutingFactory, PolyphonicNetworkTakesThe256VoiceReceive)
{
    // The second argument makes the network polyphonic. The same path then yields another class,
    // as the voice count is a template argument of the node.
    NodeHarness poly ("routing.global_receive", true);
    EXPECT_NE (dynamic_cast<routing::GlobalReceiveNode<256>*> (poly.node()), nullptr);
    NodeHarness mono ("routing.global_receive", false);
    EXPECT_NE (dynamic_cast<routing::GlobalReceiveNode<1>*> (mono.node()), nullptr);
}

TEST (MidSide, EncodeDecodeTable)
{
    struct Case
    {
        float l, r, m, s;
    };

    // Mid is half the sum and side half the difference: 0.5 and 0.25 give 0.375 and 0.125.
    // Decoding needs no factor, as 0.375 + 0.125 = 0.5 and 0.375 - 0.125 = 0.25.
    const Case cases[] = { { 1, 1, 1, 0 }, { 1, -1, 0, 1 }, { 0.5f, 0.25f, 0.375f, 0.125f } };

    NodeHarness enc ("routing.ms_encode"), dec ("routing.ms_decode");
    enc.prepare (44100, 1, 2);
    dec.prepare (44100, 1, 2);

    for (auto& c : cases)
    {
        juce::AudioBuffer<float> b (2, 1);
        b.setSample (0, 0, c.l);
        b.setSample (1, 0, c.r);
        enc.process (b);
        EXPECT_FLOAT_EQ (b.getSample (0, 0), c.m);
        EXPECT_FLOAT_EQ (b.getSample (1, 0), c.s);

        dec.process (b);
        EXPECT_FLOAT_EQ (b.getSample (0, 0), c.l);
        EXPECT_FLOAT_EQ (b.getSample (1, 0), c.r);

        // The frame path is checked apart from the block path, with the case's original values.
        // Both nodes work in place, so the decoder gets what the encoder left.
        float frame[2] = { c.l, c.r };
        FrameData f { frame, 2 };
        enc.node()->processFrame (f);
        EXPECT_FLOAT_EQ (frame[0], c.m);
        dec.node()->processFrame (f);
        EXPECT_FLOAT_EQ (frame[1], c.r);
    }
}

TEST (MidSide, OtherChannelCountsPassUnchanged)
{
    for (auto path : { "routing.ms_encode", "routing.ms_decode" })
        for (int channels : { 1, 4 })
        {
            NodeHarness h (path);
            h.prepare (44100, 16, channels);
            auto b = rampBuffer (channels, 16);
            // A deep copy that keeps the input, as processing overwrites the buffer.
            auto copy = b;
            h.process (b);

            for (int c = 0; c < channels; ++c)
                EXPECT_EQ (b.getSample (c, 9), copy.getSample (c, 9)) << path << channels;
        }
}

TEST (Matrix, FreshIsIdentityAndConnectionsSum)
{
    NodeHarness h ("routing.matrix");
    h.prepare (44100, 8, 2);
    auto* m = h.object<routing::dynamic_matrix>();
    ASSERT_NE (m, nullptr);
    EXPECT_EQ (h.node()->getNodeDescription(), "A dynamic routing matrix for any arbitrary channel routing");

    auto b = rampBuffer (2, 8);
    h.process (b);
    EXPECT_EQ (b.getSample (0, 3), 1003.0f);
    EXPECT_EQ (b.getSample (1, 3), 2003.0f);

    // A channel has one main target, so this replaces 0 to 0. The left output falls silent and the
    // right one sums both inputs: 1003 + 2003 = 3006.
    m->getMatrix().addConnection (0, 1);
    b = rampBuffer (2, 8);
    h.process (b);
    EXPECT_EQ (b.getSample (0, 3), 0.0f);
    EXPECT_EQ (b.getSample (1, 3), 3006.0f);

    // Identity plus a send of 0 to 1: (L, L + R).
    m->getMatrix().addConnection (0, 0);
    // A send comes on top of the main target instead of replacing it, so the left channel is heard
    // on both outputs.
    m->getMatrix().addSendConnection (0, 1);
    b = rampBuffer (2, 8);
    h.process (b);
    EXPECT_EQ (b.getSample (0, 3), 1003.0f);
    EXPECT_EQ (b.getSample (1, 3), 3006.0f);

    float frame[2] = { 1.0f, 2.0f };
    FrameData f { frame, 2 };
    h.node()->processFrame (f);
    EXPECT_EQ (frame[0], 1.0f);
    EXPECT_EQ (frame[1], 3.0f);
}

TEST (Matrix, FourChannelsPassUnchanged)
{
    NodeHarness h ("routing.matrix");
    h.prepare (44100, 8, 4);
    // Four channels go through as they are, so channel 3 at index 5 keeps its 4005.
    auto b = rampBuffer (4, 8);
    h.process (b);
    EXPECT_EQ (b.getSample (3, 5), 4005.0f);
}

TEST (Matrix, EmbeddedDataRoundTrips)
{
    NodeHarness h ("routing.matrix");
    h.prepare (44100, 8, 2);
    auto* m = h.object<routing::dynamic_matrix>();

    // A fresh node has already stored its identity routing as text, before any connection is
    // changed.
    const auto saved = h.node()->getNodeProperty ("EmbeddedData").toString();
    ASSERT_TRUE (saved.isNotEmpty());
    EXPECT_EQ (routing::dynamic_matrix::decodeMatrixState (saved)["Channel1"], juce::var (1));

    // The text is the GZIP-compressed tree stream in the memory-block text form.
    juce::MemoryBlock mb;
    ASSERT_TRUE (mb.fromBase64Encoding (saved));
    EXPECT_EQ ((juce::uint8) mb[0], 0x78); // zlib header of the compressed stream

    // Each change of the matrix writes the property anew, with no separate save step.
    m->getMatrix().addConnection (1, 0);
    EXPECT_EQ (m->getChannelRouting (1), 0);
    EXPECT_NE (h.node()->getNodeProperty ("EmbeddedData").toString(), saved);

    // The other direction: setting the property restores the routing. The text must stay the same
    // afterwards, so that loading does not alter the stored state.
    h.node()->setNodeProperty ("EmbeddedData", saved);
    EXPECT_EQ (m->getChannelRouting (0), 0);
    EXPECT_EQ (m->getChannelRouting (1), 1);
    EXPECT_EQ (h.node()->getNodeProperty ("EmbeddedData").toString(), saved);

    // Text that does not decode restores from an empty tree: the matrix keeps its routing.
    // Neither do forged byte counts (which JUCE's decoder would allocate).
    for (auto* text : { "12.garbage", "-5.", "4294967295.AAAA", "99999999999999999999.A" })
    {
        EXPECT_FALSE (routing::dynamic_matrix::decodeMatrixState (text).isValid()) << text;
        h.node()->setNodeProperty ("EmbeddedData", text);
        EXPECT_EQ (m->getChannelRouting (1), 1) << text;
    }
}

TEST (PublicMod, WritesTheHostSlotOnlyOnChange)
{
    NodeHarness h ("routing.public_mod");
    auto d = h.node()->getParameterDescriptions()[0];
    EXPECT_EQ (d.getId(), "Value");
    EXPECT_EQ (d.defaultValue, 0.0f);

    // No host: values are dropped.
    h.prepare (44100, 64, 2);
    h.setParameter ("Value", 0.3);

    snex::Types::DllBoundaryTempoSyncer::ModValue slot;
    // The slot is handed over before the second prepare, so the node can find it there.
    h.network().getTempoSyncer().setPublicModValue (&slot);
    h.prepare (44100, 64, 2);

    h.setParameter ("Value", 0.7);
    EXPECT_FLOAT_EQ (slot.value.load(), 0.7f);
    EXPECT_EQ (slot.changed.load(), 1);

    // Cleared by hand, as a host would after reading. Sending 0.7 again must leave it at 0,
    // because the value has not changed.
    slot.changed = 0;
    h.setParameter ("Value", 0.7);
    EXPECT_EQ (slot.changed.load(), 0);
}

} // namespace scriptnode::test
