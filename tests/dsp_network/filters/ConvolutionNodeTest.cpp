/*
 * Runs a convolution filter node inside a one-node test network and checks its parameters, output
 * level, gate fades, filter rebuilds, worker threads and heap use. Each test builds its own
 * harness, so no state passes from one to the next. Audio goes through the node in place: a test
 * fills a buffer, processes it, then compares the same buffer with what it expects. Rebuilds
 * caused by parameter changes after prepare are posted, so the message queue must be pumped before
 * they are counted.
 */
#include "data/MultiChannelAudioBuffer.h"
#include "dsp_network/filters/ConvolutionNode.h"
#include "tests/dsp_network/model/NetworkTestDoubles.h"
#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** filters.convolution in a harness network, with helpers for its audio file. */
struct ConvolutionHarness : public NodeHarness
{
    ConvolutionHarness() : NodeHarness ("filters.convolution") {}

    filters::convolution& conv() { return *object<filters::convolution>(); }
    taiv::MultiChannelAudioBuffer& file() { return *embeddedData<taiv::MultiChannelAudioBuffer>(); }

    void loadImpulse (const std::vector<float>& h, double rate = 44100.0)
    {
        juce::AudioBuffer<float> b (1, (int) h.size());
        b.copyFrom (0, 0, h.data(), (int) h.size());
        file().loadBuffer (b, rate);
    }

    // Overwrites b with the node's output. It needs at least two channels and a positive
    // blockSize, since a size of 0 would never advance the loop. The last block may be shorter:
    // 1000 samples at 512 run as 512 and 488.
    void processInBlocks (juce::AudioBuffer<float>& b, int blockSize)
    {
        for (int start = 0; start < b.getNumSamples(); start += blockSize)
        {
            const auto n = juce::jmin (blockSize, b.getNumSamples() - start);
            // The pointers are moved to the block's start, so the node writes straight into the
            // caller's buffer.
            float* ch[2] = { b.getWritePointer (0, start), b.getWritePointer (1, start) };
            ProcessBlockData d { ch, nullptr, n, 0, 2 };
            network().process (d);
        }
    }
};

// True only when the left and the right convolver both run their thread; one stopped thread is
// enough for false.
bool threadsRunning (filters::convolution& c)
{
    bool both = false;
    c.inspectConvolvers ([&both] (const taiv::MultithreadedConvolver& l, const taiv::MultithreadedConvolver& r)
                         { both = l.isThreadRunning() && r.isThreadRunning(); });
    return both;
}
} // namespace

TEST (ConvolutionNode, MonophonicOnlyWithItsFiveParameters)
{
    ConvolutionHarness h;
    ASSERT_NE (h.node(), nullptr);
    EXPECT_EQ (h.node()->getNodeDescription(), "A convolution reverb node");
    EXPECT_FALSE (h.node()->isPolyphonic());
    // The flag selects which of the two node lists is asked; convolution may appear in only one of
    // them.
    EXPECT_TRUE (h.factoryItemIds ("filters", false).contains ("convolution"));
    EXPECT_FALSE (h.factoryItemIds ("filters", true).contains ("convolution"));
    EXPECT_NE (h.slot(), nullptr);

    struct Case
    {
        const char* id;
        float start, end, interval, skew, defaultValue;
        juce::StringArray names;
    };

    // The rows stand in parameter index order, because the loop below pairs row i with description
    // i.
    const Case cases[] = {
        { "Gate", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, { "Off", "On" } },
        { "Predelay", 0.0f, 1000.0f, 1.0f, 1.0f, 0.0f, {} },
        { "Damping", -100.0f, 0.0f, 0.1f, 5.4223f, 0.0f, {} },
        { "HiCut", 20.0f, 20000.0f, 1.0f, 0.2299f, 20000.0f, {} },
        { "Multithread", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, { "Off", "On" } },
    };

    const auto d = h.node()->getParameterDescriptions();
    // Must end the test on a mismatch, as the loop reads five descriptions by index.
    ASSERT_EQ (d.size(), 5);

    for (int i = 0; i < 5; ++i)
    {
        const auto& p = d.getReference (i);
        const auto& c = cases[i];
        EXPECT_EQ (p.index, i);
        EXPECT_EQ (p.getId(), c.id);
        EXPECT_FLOAT_EQ (p.start, c.start) << c.id;
        EXPECT_FLOAT_EQ (p.end, c.end) << c.id;
        EXPECT_FLOAT_EQ (p.interval, c.interval) << c.id;
        // The skews in the table are rounded to four decimals, hence the wider tolerance.
        EXPECT_NEAR (p.skew, c.skew, 1.0e-3f) << c.id;
        EXPECT_FLOAT_EQ (p.defaultValue, c.defaultValue) << c.id;
        EXPECT_EQ (p.valueNames, c.names) << c.id;
    }
}

TEST (ConvolutionNode, FrameProcessingIsRefused)
{
    taiv::MainController mc;
    auto frame = makeNode ("f", "container.frame2_block");
    addChild (frame, makeNode ("conv", "filters.convolution"));
    DspNetwork::Ptr net = new DspNetwork (&mc, makeNetwork ("n", { frame }), false);
    net->setNumChannels (2);
    net->prepareToPlay (44100.0, 64.0);

    auto* node = net->findNodeById ("conv");
    ASSERT_NE (node, nullptr);
    EXPECT_EQ (net->getErrorList().getError (node).kind, (int) Error::FrameProcessingNotSupported);
    EXPECT_TRUE (net->getErrorList().getErrorText (node).contains ("Can't be used in frame processing context"))
        << net->getErrorList().getErrorText (node);

    // The counterpart: the same node outside a frame container prepares without an error, so the
    // refusal above comes from the context.
    ConvolutionHarness blocks;
    blocks.prepare (44100.0, 64, 2);
    EXPECT_TRUE (blocks.network().getErrorList().getErrorText (blocks.node()).isEmpty());
}

TEST (ConvolutionNode, UnitImpulseGivesHalfTheInputAndNoImpulseSilence)
{
    ConvolutionHarness h;
    h.prepare (44100.0, 512, 2);

    const auto in = taiv::test::noiseBuffer (2, 2048, 1);
    auto out = in;
    h.processInBlocks (out, 512);
    // The buffer held noise before the call, so an exact zero also proves that the dry input does
    // not pass through.
    EXPECT_EQ (out.getMagnitude (0, 2048), 0.0f) << "no impulse: silence";

    h.loadImpulse ({ 1.0f });
    out = in;
    h.processInBlocks (out, 512);

    // Convolving with a single 1 returns the input, so the 0.5 is the node's own gain: 0.8 in
    // gives 0.4 out. Comparing equal indices also rules out any added delay.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2048; ++i)
            ASSERT_NEAR (out.getSample (c, i), 0.5f * in.getSample (c, i), 1.0e-5f) << c << " " << i;

    // A mono file gives both sides the same response.
    h.loadImpulse ({ 0.5f, 0.25f, -0.125f });
    auto same = taiv::test::noiseBuffer (2, 512, 2);
    // Both channels get the same input, so any difference in the output could only come from the
    // node.
    same.copyFrom (1, 0, same, 0, 0, 512);
    h.processInBlocks (same, 512);

    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (same.getSample (0, i), same.getSample (1, i)) << i;
}

TEST (ConvolutionNode, GateFadesOutToSilenceAndBackInFromACleanState)
{
    ConvolutionHarness h;
    h.prepare (44100.0, 512, 2);
    h.loadImpulse ({ 1.0f });
    h.setParameter ("Predelay", 10.0);

    auto b = taiv::test::noiseBuffer (2, 512 * 8, 3);
    h.processInBlocks (b, 512);

    h.setParameter ("Gate", 0.0);
    // Six blocks are 3072 samples, enough for the whole fade of 2646 (60 ms at 44.1 kHz); five
    // would give only 2560.
    b = taiv::test::noiseBuffer (2, 512 * 6, 4);
    h.processInBlocks (b, 512);
    EXPECT_GT (b.getMagnitude (0, 0, 512), 0.0f) << "fading out";

    // 2646 samples of fade, counted in whole blocks: silence from the sixth block on.
    b = taiv::test::noiseBuffer (2, 512 * 4, 5);
    h.processInBlocks (b, 512);
    EXPECT_EQ (b.getMagnitude (0, 512 * 4), 0.0f);

    // A value between the two named states counts as on.
    h.setParameter ("Gate", 0.5);
    EXPECT_TRUE (h.conv().isProcessingEnabled());

    // With a constant input the output traces the gain curve itself, and noise left over from
    // before the gate closed would show up as a deviation.
    auto ones = constantBuffer (2, 1024, 1.0f);
    h.processInBlocks (ones, 512);

    // The first block's input rises across it; the wet fades in without predelay.
    for (int i = 0; i < 1024; ++i)
    {
        // The fade gain enters squared. At i = 256 the input is 0.5 and g about 0.0968, giving
        // about 0.00234; at i = 512 the input is 1 and the result about 0.0187.
        const auto g = (float) i / 2646.0f;
        const auto input = i < 512 ? (float) i / 512.0f : 1.0f;
        ASSERT_NEAR (ones.getSample (0, i), 0.5f * input * g * g, 1.0e-5f) << i;
    }
}

TEST (ConvolutionNode, DampingAndHiCutBeforePrepareGiveOneRebuildAtIt)
{
    ConvolutionHarness h;
    h.loadImpulse ({ 1.0f, 0.5f, 0.25f });
    h.setParameter ("Damping", -6.0);
    h.setParameter ("HiCut", 1000.0);
    taiv::test::pumpMessages();
    EXPECT_EQ (h.conv().getNumRebuilds(), 0);

    h.prepare (44100.0, 256, 2);
    // Taken as the baseline because prepare may rebuild more than once; the later checks count
    // from here.
    const auto afterPrepare = h.conv().getNumRebuilds();
    EXPECT_GE (afterPrepare, 1);
    // -6 dB is 10^(-6/20) = 10^-0.3, a gain of about 0.501.
    EXPECT_NEAR (h.conv().getDampingGain(), std::pow (10.0f, -0.3f), 1.0e-6f);
    taiv::test::pumpMessages();
    EXPECT_EQ (h.conv().getNumRebuilds(), afterPrepare);

    // The same value twice: one posted rebuild; -100 dB stores 0.
    h.setParameter ("Damping", -100.0);
    h.setParameter ("Damping", -100.0);
    h.setParameter ("HiCut", 2000.0);
    // Read before the messages are pumped: the gain is stored by the setter at once, and only the
    // rebuild waits.
    EXPECT_EQ (h.conv().getDampingGain(), 0.0f);
    taiv::test::pumpMessages();
    EXPECT_EQ (h.conv().getNumRebuilds(), afterPrepare + 1);

    // Setting the value it already has must not post another rebuild, even after the earlier one
    // was delivered.
    h.setParameter ("Damping", -100.0);
    taiv::test::pumpMessages();
    EXPECT_EQ (h.conv().getNumRebuilds(), afterPrepare + 1);
}

TEST (ConvolutionNode, SampleMapAndSfzReferencesLoadNothing)
{
    ConvolutionHarness h;
    h.prepare (44100.0, 256, 2);

    for (auto* ref : { "{XYZ::SampleMap}Reverbs", "{XYZ::SFZ}hall.sfz" })
    {
        h.file().setFromString (ref);
        EXPECT_EQ (h.file().getXYZProvider(), nullptr) << ref;
        EXPECT_TRUE (h.file().getXYZItems().isEmpty()) << ref;
    }

    // Noise goes in and silence must come out, the same result as with no impulse loaded.
    auto b = taiv::test::noiseBuffer (2, 512, 6);
    h.processInBlocks (b, 256);
    EXPECT_EQ (b.getMagnitude (0, 512), 0.0f);
}

TEST (ConvolutionNode, MultithreadStartsAndStopsBothThreadsOutsideOfflineRendering)
{
    ConvolutionHarness h;
    h.prepare (44100.0, 256, 2);
    h.loadImpulse (std::vector<float> (30000, 0.01f));

    h.setParameter ("Multithread", 1.0);
    EXPECT_TRUE (threadsRunning (h.conv()));

    h.setParameter ("Multithread", 0.0);
    EXPECT_FALSE (threadsRunning (h.conv()));

    h.conv().nonRealtimeModeChanged (true);
    // While rendering offline the setting is accepted but starts no thread.
    h.setParameter ("Multithread", 1.0);
    EXPECT_FALSE (threadsRunning (h.conv()));

    // Going back to realtime starts the threads without setting the parameter again, so the node
    // has to remember the request made offline.
    h.conv().nonRealtimeModeChanged (false);
    EXPECT_TRUE (threadsRunning (h.conv()));
}

TEST (ConvolutionNode, ProcessingNeverTouchesTheHeap)
{
    ConvolutionHarness h;
    h.prepare (44100.0, 256, 2);
    h.loadImpulse (std::vector<float> (30000, 0.01f));
    h.setParameter ("Predelay", 5.0);

    auto b = taiv::test::noiseBuffer (2, 256, 7);

    for (bool threaded : { false, true })
    {
        // Switched before the counter exists, so that starting or stopping the threads is not
        // counted.
        h.setParameter ("Multithread", threaded ? 1.0 : 0.0);

        taiv::test::ScopedAllocationCounter counter;

        // The gate closes at block 50 and opens at block 100. Those 50 blocks are 12800 samples,
        // far more than the 2646-sample fade, so the count covers the open, fading, closed and
        // reopening states.
        for (int i = 0; i < 200; ++i)
        {
            // The setters themselves: the parameter's tree update is not the audio road.
            if (i == 50)
                h.conv().setGate (0.0);

            if (i == 100)
                h.conv().setGate (1.0);

            h.process (b);
        }

        EXPECT_EQ (counter.getNumHeapCalls(), 0u) << threaded;
    }
}
