/*
 * Tests the slots through which nodes exchange signal blocks and single values under one manager
 * per controller. A sender's setSource fixes a signal slot's format, addTarget checks receivers
 * against it, push stores a scaled block and pull reads it back from an index the caller carries
 * from call to call. A cable instead holds one value and hands it to its registered targets. The
 * manager finds or creates slots by type and id and removes idle ones on request.
 */
#include "modules/ProcessorChangeHandler.h"
#include "tests/dsp_network/routing/RoutingTestSupport.h"

namespace scriptnode::test
{

namespace
{
/** A controller, its manager and two plain nodes to stand as senders and receivers. */
struct ManagerFixture : public ::testing::Test
{
    ManagerFixture()
        : net (mc, "net", routingChainTree ("root", { routingNodeTree ("routing.ms_encode", "a"),
                                                      routingNodeTree ("routing.ms_encode", "b") })),
          manager (Manager::acquireForController (&mc))
    {
    }

    // The cast fits because the slot is asked for with the Signal type. The same id gives the same
    // slot again, so a test may call this repeatedly.
    Manager::Signal::Ptr signal (const juce::String& id)
    {
        return dynamic_cast<Manager::Signal*> (manager->findOrCreateSlot (SlotType::Signal, id).get());
    }

    Manager::Cable::Ptr cable (const juce::String& id)
    {
        return dynamic_cast<Manager::Cable*> (manager->findOrCreateSlot (SlotType::Cable, id).get());
    }

    static PrepareSpecs specs (double rate, int block, int channels) { return { rate, block, channels, nullptr }; }

    // Declared first, so it is built before and destroyed after the net and the manager, which are
    // made from it.
    taiv::MainController mc;
    RoutingNetwork net;
    Manager::Ptr manager;
};
} // namespace

TEST_F (ManagerFixture, OneManagerPerControllerAndSeparateNameSpaces)
{
    EXPECT_EQ (Manager::acquireForController (&mc).get(), manager.get());
    EXPECT_EQ (mc.getGlobalRoutingManager(), manager.get());

    // Storing it announced a rebuild of the module list (delivered on the message thread).
    EXPECT_EQ (mc.getProcessorChangeHandler().getPendingType(), taiv::ProcessorChangeHandler::EventType::RebuildModuleList);

    taiv::MainController other;
    EXPECT_NE (Manager::acquireForController (&other).get(), manager.get());

    SlotListLog log (*manager);
    auto s1 = signal ("A");
    auto s2 = signal ("A");
    auto c = cable ("A");

    EXPECT_EQ (s1.get(), s2.get());
    EXPECT_NE ((void*) s1.get(), (void*) c.get());
    // Three look-ups leave two messages, because the second signal A finds its slot already there.
    // The cable of the same id is a slot of its own and is announced separately.
    EXPECT_EQ (log.messages.joinIntoString ("|"), "1:A|0:A");
}

TEST_F (ManagerFixture, RemovingIdleSlotsAnnouncesOnlyWhenOneWent)
{
    auto keep = signal ("keep");
    // A target is enough to keep a slot, even though no sender has been set.
    keep->addTarget (net.node ("a"), specs (44100, 512, 2));
    // The returned pointer is dropped at once; the slot stays with the manager until the removal
    // below.
    signal ("idle");

    SlotListLog log (*manager);
    manager->removeUnconnectedSlots (SlotType::Signal);
    // The message names the signal slot that is left, not the one that went.
    EXPECT_EQ (log.messages.joinIntoString ("|"), "1:keep");

    manager->removeUnconnectedSlots (SlotType::Signal);
    manager->removeUnconnectedSlots (SlotType::Cable);
    EXPECT_EQ (log.messages.size(), 1);
}

TEST_F (ManagerFixture, SignalFormatChecksInOrder)
{
    auto s = signal ("bus");
    auto* sender = net.node ("a");
    auto* receiver = net.node ("b");

    EXPECT_EQ (s->addTarget (receiver, specs (44100, 512, 2)), "Unconnected");
    EXPECT_EQ (s->setSource (sender, specs (44100, 512, 2)), "");

    struct Case
    {
        PrepareSpecs receiver;
        Error expected;
    };

    // The first rows break more than one rule to show which is reported: 1024 over 512 wins over
    // the wrong channel count, and 1 channel against 2 wins over the wrong rate. A block of 256 is
    // smaller than the sender's 512 and passes, so the third row gets as far as the rate.
    const Case cases[] = {
        { specs (44100, 1024, 1), { Error::BlockSizeMismatch, 512, 1024 } },  // block size first
        { specs (48000, 512, 1), { Error::ChannelCountMismatch, 2, 1 } },     // then channels
        { specs (48000, 256, 2), { Error::SampleRateMismatch, 44100, 48000 } }, // then rate
        { specs (44100, 128, 2), {} },
        { specs (44100, 512, 2), {} },
    };

    // Kind 0 means no error and is expected as an empty string, which is how addTarget reports
    // success.
    for (auto& c : cases)
        EXPECT_EQ (s->addTarget (receiver, c.receiver), c.expected.kind == 0 ? juce::String() : Error::getMessage (c.expected));

    // The same receiver was added six times and counts once.
    EXPECT_EQ (s->getNumTargets(), 1);
    EXPECT_TRUE (Error::getMessage ({ Error::BlockSizeMismatch, 512, 1024 }).contains ("Blocksize mismatch"));
}

TEST_F (ManagerFixture, SecondSenderIsRefusedUntilTheFirstLeaves)
{
    auto s = signal ("bus");
    EXPECT_EQ (s->setSource (net.node ("a"), specs (44100, 512, 2)), "");
    // The node that already sends may call again, which changes the block size from 512 to 256.
    // The refused second node must leave that 256 as it is.
    EXPECT_EQ (s->setSource (net.node ("a"), specs (44100, 256, 2)), "");
    EXPECT_EQ (s->getSourceSpecs().blockSize, 256);
    EXPECT_EQ (s->setSource (net.node ("b"), specs (44100, 512, 2)), "Slot already has a send node");
    EXPECT_EQ (s->getSourceSpecs().blockSize, 256);

    // Leaving frees the slot: it is idle and takes another sender.
    EXPECT_EQ (s->setSource (nullptr, {}), "");
    EXPECT_FALSE (s->hasLiveSource());
    EXPECT_TRUE (s->cleanup());
    EXPECT_EQ (s->setSource (net.node ("b"), specs (44100, 512, 2)), "");
}

TEST_F (ManagerFixture, PushScalesAndKeepsThePeak)
{
    auto s = signal ("bus");
    s->setSource (net.node ("a"), specs (44100, 2, 1));

    juce::AudioBuffer<float> in (1, 2);
    in.setSample (0, 0, -1.0f);
    in.setSample (0, 1, 0.25f);
    s->push (blockOf (in), 0.5f);

    juce::AudioBuffer<float> out (1, 2);
    out.clear();
    auto d = blockOf (out);
    EXPECT_EQ (s->pull (d, 0, 1.0f), 0);
    EXPECT_FLOAT_EQ (out.getSample (0, 0), -0.5f);
    EXPECT_FLOAT_EQ (out.getSample (0, 1), 0.125f);
    // The peak is taken after the gain and by sign: of -0.5 and 0.125 it is 0.125, not 0.5.
    EXPECT_FLOAT_EQ (s->getPeak (0), 0.125f);
}

TEST_F (ManagerFixture, PullReadsTheStoredBlockInPiecesAndWraps)
{
    auto s = signal ("bus");
    s->setSource (net.node ("a"), specs (44100, 512, 2));
    // Sample i of channel c holds (c + 1) * 1000 + i, so a value read back tells which channel and
    // position it came from.
    auto in = rampBuffer (2, 512);
    s->push (blockOf (in), 1.0f);

    juce::AudioBuffer<float> out (2, 128);
    std::vector<int> indices;
    int index = 0;

    for (int i = 0; i < 4; ++i)
    {
        out.clear();
        auto d = blockOf (out);
        const int start = index;
        index = s->pull (d, index, 1.0f);
        indices.push_back (index);
        EXPECT_FLOAT_EQ (out.getSample (1, 0), 2000.0f + (float) start);
    }

    // Each pull returns where the next one starts; the fourth reaches 512, the end of the stored
    // block, and gives 0.
    EXPECT_EQ (indices, (std::vector<int> { 128, 256, 384, 0 }));

    // A full block always starts at 0, whatever index it is given.
    juce::AudioBuffer<float> full (2, 512);
    full.clear();
    auto fd = blockOf (full);
    EXPECT_EQ (s->pull (fd, 300, 1.0f), 0);
    EXPECT_FLOAT_EQ (full.getSample (0, 0), 1000.0f);

    // A read that would pass the stored block goes on from its start; indices wrap.
    juce::AudioBuffer<float> part (2, 200);
    part.clear();
    auto pd = blockOf (part);
    // From 400 there are 112 samples left, so outputs 0 to 111 end with stored sample 511 and
    // output 112 is stored sample 0. The next index is 400 + 200 - 512 = 88.
    EXPECT_EQ (s->pull (pd, 400, 1.0f), 88);
    EXPECT_FLOAT_EQ (part.getSample (0, 111), 1511.0f);
    EXPECT_FLOAT_EQ (part.getSample (0, 112), 1000.0f);
    part.clear();
    // 522 wraps to 10 before the read, which then ends at 210.
    EXPECT_EQ (s->pull (pd, 512 + 10, 1.0f), 210);
    EXPECT_FLOAT_EQ (part.getSample (0, 0), 1010.0f);
}

TEST_F (ManagerFixture, AnyChannelCountUpToSixteenIsLaidOut)
{
    for (int channels : { 1, 3, 7, 9, 12, 16 })
    {
        // An id for each channel count gives a new slot, so no format from an earlier round is
        // left in it.
        auto s = signal ("bus" + juce::String (channels));
        ASSERT_EQ (s->setSource (net.node ("a"), specs (44100, 64, channels)), "") << channels;

        auto in = rampBuffer (channels, 64);
        s->push (blockOf (in), 1.0f);

        juce::AudioBuffer<float> out (channels, 64);
        out.clear();
        auto d = blockOf (out);
        s->pull (d, 0, 1.0f);

        // The last sample of each channel shows that the channels neither overlap nor fall short:
        // with 16 channels the last one ends in 16063.
        for (int c = 0; c < channels; ++c)
            EXPECT_FLOAT_EQ (out.getSample (c, 63), (float) ((c + 1) * 1000 + 63)) << channels;
    }

    auto wide = signal ("wide");
    // The message carries the limit first and the requested count second. A refused sender is not
    // kept, so the slot has no live source.
    EXPECT_EQ (wide->setSource (net.node ("a"), specs (44100, 64, 17)),
               Error::getMessage ({ Error::ChannelCountMismatch, 16, 17 }));
    EXPECT_FALSE (wide->hasLiveSource());
}

TEST_F (ManagerFixture, PushNeverWritesPastTheSlotsFormat)
{
    auto s = signal ("bus");
    s->setSource (net.node ("a"), specs (44100, 64, 1));

    auto in = rampBuffer (4, 512); // more channels and samples than the slot holds
    s->push (blockOf (in), 1.0f);

    juce::AudioBuffer<float> out (1, 64);
    out.clear();
    auto d = blockOf (out);
    s->pull (d, 0, 1.0f);
    // The value is sample 63 of the pushed channel 0: the slot keeps the part that fits its one
    // channel of 64 samples and drops the rest.
    EXPECT_FLOAT_EQ (out.getSample (0, 63), 1063.0f);
}

TEST_F (ManagerFixture, CableLimitsKeepsAndDeliversToOthers)
{
    auto c = cable ("gain");
    RecordingCableTarget a, b;
    c->registerTarget (&a);
    c->registerTarget (&b);
    c->registerTarget (&a); // once, but sent the value again

    EXPECT_EQ (c->getNumTargets(), 2);
    // Registering sends the current value, 0.0, at once, so the repeated call for a shows as a
    // second entry although the target count stays at two.
    EXPECT_EQ (a.values, (std::vector<double> { 0.0, 0.0 }));

    const std::pair<double, double> cases[] = { { 1.7, 1.0 }, { -3.0, 0.0 }, { 0.25, 0.25 } };

    for (auto& [in, out] : cases)
    {
        // Values are limited to 0 to 1 before they are stored and sent. Naming a as the sender
        // leaves it out of the delivery, so only b hears of them.
        c->sendValue (in, &a);
        EXPECT_EQ (c->getValue(), out);
        EXPECT_EQ (b.values.back(), out);
    }

    EXPECT_EQ (a.values.size(), 2u); // never its own values

    // With no sender named, a gets the value too.
    c->sendValue (0.5, nullptr);
    EXPECT_EQ (a.values.back(), 0.5);

    // The cable was given the addresses of two locals, so both are taken off before they go out of
    // scope. One remaining target is enough to make cleanup return false.
    c->unregisterTarget (&a);
    EXPECT_EQ (c->getNumTargets(), 1);
    EXPECT_FALSE (c->cleanup());
    c->unregisterTarget (&b);
    EXPECT_TRUE (c->cleanup());
}

TEST_F (ManagerFixture, SlotColourFromTheIdsHash)
{
    for (auto id : { "A", "bus", "", "gain" })
    {
        // The hash is read as a whole ARGB value, then saturation, alpha and brightness are fixed,
        // so slots differ mainly in hue and the hash's top byte cannot make one transparent.
        const auto expected = juce::Colour ((juce::uint32) juce::String (id).hashCode()).withSaturation (0.6f).withAlpha ((juce::uint8) 255).withBrightness (0.7f);
        const auto c = Manager::getSlotColour (id);
        EXPECT_EQ (c.getARGB(), expected.getARGB());
        EXPECT_EQ (c.getAlpha(), 255);
        // Needs a tolerance because the colour stores 8 bits per channel, which rounds the
        // brightness.
        EXPECT_NEAR (c.getBrightness(), 0.7f, 0.01f);
    }

    // The JUCE string hash: h = 31 h + code point.
    EXPECT_EQ (juce::String ("AB").hashCode(), 65 * 31 + 66);
}

} // namespace scriptnode::test
