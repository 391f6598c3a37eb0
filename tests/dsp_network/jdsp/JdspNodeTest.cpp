/*
 * Feeds the same signal to a jdsp node in a NodeHarness and to the bare JUCE processor set up by
 * hand, then compares the two outputs sample by sample. The helpers form that path: testSignal
 * makes the input, processNode and processBare cut a copy into blocks, and expectSame compares
 * them. In the panner, compressor and chorus comparisons both sides get their parameters before
 * prepare, so they start from the same state. Further tests cover voices, modulation output, delay
 * sizes, heap calls and parameters changed from a second thread.
 */
#include "dsp_network/dynamics/DynamicsNodes.h"
#include "dsp_network/jdsp/JdspNodes.h"
#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** A stereo test signal: two sines of different rates. */
juce::AudioBuffer<float> testSignal (int numChannels, int numSamples, float level = 0.8f)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);

    // Channel c advances by 0.013 + 0.007 * c radians per sample, so channel 0 runs at 0.013 and
    // channel 1 at 0.020. As the channels differ, a swap or a wrongly shared state shows up as a
    // mismatch.
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, level * std::sin ((float) i * (0.013f + 0.007f * (float) c)));

    return b;
}

/** Runs a bare JUCE processor over a copy, in blocks of `blockSize`. */
template <typename P> juce::AudioBuffer<float> processBare (P& p, juce::AudioBuffer<float> b, int blockSize)
{
    // The buffer comes in by value, so the caller's signal stays intact for the other side of the
    // comparison. The processor comes in by reference and carries its state from block to block.
    for (int start = 0; start < b.getNumSamples(); start += blockSize)
    {
        // The last block shrinks to what is left: 1000 samples in blocks of 256 would end with one
        // of 232.
        juce::dsp::AudioBlock<float> block (b.getArrayOfWritePointers(), (size_t) b.getNumChannels(), (size_t) start,
                                            (size_t) juce::jmin (blockSize, b.getNumSamples() - start));
        juce::dsp::ProcessContextReplacing<float> ctx (block);
        p.process (ctx);
    }

    return b;
}

/** Runs the node in blocks of `blockSize`. */
juce::AudioBuffer<float> processNode (NodeHarness& h, juce::AudioBuffer<float> b, int blockSize)
{
    for (int start = 0; start < b.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, b.getNumSamples() - start);
        // This buffer refers to the memory of b from sample start on and copies nothing, so what
        // the node writes lands in the result.
        juce::AudioBuffer<float> part (b.getArrayOfWritePointers(), b.getNumChannels(), start, n);
        h.process (part);
    }

    return b;
}

// Compares value by value; a tolerance of 0 demands equal samples. b needs at least as many
// samples as a, because the length of a drives the loop. An ASSERT leaves this helper at the first
// mismatch but lets the calling test go on.
void expectSame (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, const juce::String& what, float tolerance = 0.0f)
{
    ASSERT_EQ (a.getNumChannels(), b.getNumChannels());

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_NEAR (a.getSample (c, i), b.getSample (c, i), tolerance) << what << " channel " << c << " sample " << i;
}

// Sends a value through the node's dynamic parameter instead of the harness's setParameter. The
// voice tests call it while a ScopedVoice is alive, so that the change goes to that voice. An
// unknown name fails here and returns before the pointer is used.
void callParameter (NodeHarness& h, const juce::String& name, double v)
{
    auto* p = h.parameter (name);
    ASSERT_NE (p, nullptr);
    callInsideABlock (h.network(), *p->getDynamicParameter(), v);
}
} // namespace

// The flag given to factoryItemIds picks the list of polyphonic forms, which holds two of the five
// nodes. The compressor is in that list although its polyphonic form reports an error when
// prepared.
TEST (JdspFactory, ListsFormsAndTheRefusingCompressor)
{
    NodeHarness h ("jdsp.jpanner");
    EXPECT_EQ (h.factoryItemIds ("jdsp", false), "jchorus,jlinkwitzriley,jdelay,jcompressor,jpanner");
    EXPECT_EQ (h.factoryItemIds ("jdsp", true), "jcompressor,jpanner");
    EXPECT_TRUE (NodeFlagRegistry::hasFlag ("jpanner", "IsPolyphonic"));

    // poly is what the harness asks for and expectPoly what the node turns out to be. The chorus
    // and the delay are asked for as polyphonic and still come up monophonic.
    struct Case { const char* path; bool poly; bool expectPoly; int numParameters; };
    const Case cases[] = { { "jdsp.jchorus", true, false, 5 },    { "jdsp.jdelay", true, false, 2 }, { "jdsp.jpanner", true, true, 2 },
                           { "jdsp.jpanner", false, false, 2 },   { "jdsp.jcompressor", false, false, 4 } };

    for (auto& c : cases)
    {
        NodeHarness n (c.path, c.poly);
        ASSERT_NE (n.node(), nullptr) << c.path;
        EXPECT_EQ (n.node()->isPolyphonic(), c.expectPoly) << c.path;
        EXPECT_EQ (n.node()->getNumParameters(), c.numParameters) << c.path;
        EXPECT_EQ (n.node()->getNodeDescription(), "") << c.path;
    }

    // The polyphonic compressor: its parameters, and the error at every prepare.
    NodeHarness p ("jdsp.jcompressor", true);
    EXPECT_TRUE (p.node()->isPolyphonic());
    EXPECT_EQ (p.node()->getNodeDescription(), "(not available in a poly network)");
    EXPECT_NE (p.parameter ("Treshold"), nullptr);

    // Two rates give two prepares of the same node, and the message has to stand after each. The
    // block keeps its value of 1.0, so a refused node passes audio through.
    for (double rate : { 44100.0, 48000.0 })
    {
        p.prepare (rate, 64, 2);
        EXPECT_TRUE (p.network().getErrorList().getErrorText (p.node()).contains ("Can't use this node in a polyphonic network")) << rate;
        auto b = constantBuffer (2, 64, 1.0f);
        p.process (b);
        EXPECT_EQ (b.getSample (0, 63), 1.0f);
    }
}

// The rule's parameter value is cast straight to juce::dsp::PannerRule, so the order of the names
// must match the order of that enum. The default of 1 is "Balanced".
TEST (JPanner, MatchesTheBarePannerForEveryRule)
{
    const char* names[] = { "Linear", "Balanced", "Sine3dB", "Sine4.5dB", "Sine6dB", "Sqrt3dB", "Sqrt4p5dB" };
    auto specs = NodeHarness ("jdsp.jpanner").node()->getParameterDescriptions();
    ASSERT_EQ (specs[1].valueNames.size(), 7);
    EXPECT_EQ (specs[1].defaultValue, 1.0f);

    for (int rule = 0; rule < 7; ++rule)
    {
        EXPECT_EQ (specs[1].valueNames[rule], names[rule]);

        // Pan 5.0 lies outside the range on purpose and has to sound like 1.0.
        for (double pan : { -1.0, -0.3, 0.0, 0.6, 5.0 })
        {
            NodeHarness h ("jdsp.jpanner");
            h.setParameter ("Rule", rule);
            h.setParameter ("Pan", pan);
            // Preparing after the parameters are set makes both panners start at their target
            // gains. A ramp left running on one side would break the exact comparison.
            h.prepare (44100.0, 512, 2);

            juce::dsp::Panner<float> bare;
            bare.setRule ((juce::dsp::PannerRule) rule);
            // JUCE's panner accepts -1 to 1 and asserts otherwise, so the value is limited here by
            // hand, as the node is expected to do itself.
            bare.setPan ((float) juce::jlimit (-1.0, 1.0, pan));
            bare.prepare ({ 44100.0, 512, 2 });

            auto signal = testSignal (2, 1024);
            expectSame (processNode (h, signal, 512), processBare (bare, signal, 512), juce::String (names[rule]) + " " + juce::String (pan));
        }
    }

    // Pan 5 is fully right; pan 0 balanced is unity.
    {
        NodeHarness h ("jdsp.jpanner");
        h.prepare (44100.0, 64, 2);
        auto b = constantBuffer (2, 64, 1.0f);
        h.process (b);
        EXPECT_EQ (b.getSample (0, 10), 1.0f);
        EXPECT_EQ (b.getSample (1, 10), 1.0f);

        h.setParameter ("Pan", 5.0);
        // The reset jumps to the new pan. Without it the left channel would still be ramping down
        // at sample 10 and could not be exactly 0.
        h.node()->reset();
        b = constantBuffer (2, 64, 1.0f);
        h.process (b);
        EXPECT_EQ (b.getSample (0, 10), 0.0f);
        EXPECT_EQ (b.getSample (1, 10), 1.0f);
    }

    // A change ramps over 2205 samples at 44.1 kHz.
    {
        NodeHarness h ("jdsp.jpanner");
        // 44100 Hz times 0.05 s is 2205 samples, so this block holds the whole ramp. Index 2203 is
        // the last sample before the target and must still be above 0; the next block starts at
        // exactly 0.
        h.prepare (44100.0, 2205, 2);
        h.setParameter ("Pan", 1.0);
        auto b = constantBuffer (2, 2205, 1.0f);
        h.process (b);
        EXPECT_GT (b.getSample (0, 2203), 0.0f);
        b = constantBuffer (2, 4, 1.0f);
        h.process (b);
        EXPECT_EQ (b.getSample (0, 0), 0.0f);
    }

    // One and three channels pass unchanged, and so do mono frames.
    for (int channels : { 1, 3 })
    {
        NodeHarness h ("jdsp.jpanner");
        // Fully right would silence the left channel if the panner ran, so unchanged output proves
        // that these layouts bypass it.
        h.setParameter ("Pan", 1.0);
        h.prepare (44100.0, 64, channels);
        auto signal = testSignal (channels, 64);
        auto b = signal;
        h.process (b);
        expectSame (b, signal, "channels " + juce::String (channels));
    }

    NodeHarness h ("jdsp.jpanner");
    h.setParameter ("Pan", 1.0);
    h.prepare (44100.0, 1, 1);
    float frame = 0.7f;
    FrameData f { &frame, 1 };
    h.node()->processFrame (f);
    EXPECT_EQ (frame, 0.7f);
}

// Each of the 256 voices has its own pan. The test moves them together first, then one at a time,
// and listens to the result through rightOnly.
TEST (JPanner, VoicesOfThePolyphonicForm)
{
    NodeHarness h ("jdsp.jpanner", true);
    auto& p = *h.object<jdsp::jpanner<256>>();

    // Before any prepare a parameter reaches all 256 voices.
    h.setParameter ("Pan", 1.0);

    // The first, a middle and the last voice stand for the whole range. A nonzero changed marks a
    // setting that still waits to be applied.
    for (int v : { 0, 128, 255 })
        EXPECT_NE (p.getSettings (v).changed.load(), 0u) << v;

    h.prepare (44100.0, 64, 2);

    // Renders one block as the given voice and looks at its last left sample, which is 0 when the
    // pan is fully right. Voice -1 means rendering outside any voice.
    auto rightOnly = [&h] (int voice)
    {
        NodeHarness::ScopedVoice v (h, voice);
        auto b = constantBuffer (2, 64, 1.0f);
        h.process (b);
        return b.getSample (0, 63) == 0.0f;
    };

    for (int v : { -1, 3, 255 })
        EXPECT_TRUE (rightOnly (v)) << v;

    // Inside voice 3 "Pan" reaches voice 3 only; outside a voice, voice 0 renders.
    {
        NodeHarness::ScopedVoice v (h, 3);
        callParameter (h, "Pan", -1.0);
    }

    {
        // The reset also runs inside voice 3, so that voice drops its ramp and goes to the new pan
        // at once.
        NodeHarness::ScopedVoice v (h, 3);
        h.node()->reset();
    }

    EXPECT_FALSE (rightOnly (3));
    EXPECT_TRUE (rightOnly (4));
    EXPECT_TRUE (rightOnly (-1));

    {
        // Voice 0 is changed last: rendering outside a voice was still fully right before this and
        // must follow now.
        NodeHarness::ScopedVoice v (h, 0);
        callParameter (h, "Pan", -1.0);
        h.node()->reset();
    }

    EXPECT_FALSE (rightOnly (-1));
}

// Compares the compressor with JUCE's over several settings, then checks the gain it reports. The
// modulation value is 1 minus that gain, so it grows with the amount of compression.
TEST (JCompressor, MatchesTheBareCompressorAndReportsItsGain)
{
    struct Case { double threshold, ratio, attack, release; };
    // The first case has ratio 1 and leaves the signal as it is. The third is the hard end, with
    // ratio 32 and zero attack and release.
    const Case cases[] = { { 0.0, 1.0, 1.0, 100.0 }, { -12.0, 4.0, 1.0, 100.0 }, { -30.0, 32.0, 0.0, 0.0 }, { -6.0, 2.5, 50.0, 300.0 } };

    for (auto& c : cases)
    {
        NodeHarness h ("jdsp.jcompressor");
        h.setParameter ("Treshold", c.threshold);
        h.setParameter ("Ratio", c.ratio);
        h.setParameter ("Attack", c.attack);
        h.setParameter ("Release", c.release);
        h.prepare (48000.0, 256, 2);

        juce::dsp::Compressor<float> bare;
        bare.setThreshold ((float) c.threshold);
        bare.setRatio ((float) c.ratio);
        bare.setAttack ((float) c.attack);
        bare.setRelease ((float) c.release);
        bare.prepare ({ 48000.0, 256, 2 });

        auto signal = testSignal (2, 2048, 1.0f);
        expectSame (processNode (h, signal, 256), processBare (bare, signal, 256), "threshold " + juce::String (c.threshold), 1e-6f);
    }

    // Full scale at -12 dB and ratio 4 settles at 0.3548134; the modulation is the rest.
    NodeHarness h ("jdsp.jcompressor");
    // The input lies 12 dB above the threshold and ratio 4 keeps a quarter of that, so the gain is
    // 3 - 12 = -9 dB, or 10^(-9/20) = 0.3548134. The modulation is then 1 - 0.3548134 = 0.6451866.
    h.setParameter ("Treshold", -12.0);
    h.setParameter ("Ratio", 4.0);
    h.prepare (44100.0, 512, 1);
    juce::ReferenceCountedObjectPtr<CapturingTarget> t (new CapturingTarget());
    h.connectModulationOutput (t.get());

    // Ten blocks of 512 are 5120 samples, about 116 ms, which gives the envelope time to settle
    // before the gain is read.
    for (int i = 0; i < 10; ++i)
    {
        auto b = constantBuffer (1, 512, 1.0f);
        h.process (b);
    }

    auto* c = h.object<jdsp::jcompressor>();
    EXPECT_NEAR (c->getProcessor (0).getLastGain(), 0.3548134f, 1e-6f);
    EXPECT_NEAR (t->last(), 0.6451866, 1e-6);

    // Ratio 1 is the identity with a modulation of 0.
    NodeHarness unity ("jdsp.jcompressor");
    // No parameter is set here, so this also pins the defaults: they must leave the signal bit for
    // bit alone.
    unity.prepare (44100.0, 64, 1);
    juce::ReferenceCountedObjectPtr<CapturingTarget> u (new CapturingTarget());
    unity.connectModulationOutput (u.get());
    auto signal = testSignal (1, 64);
    auto b = signal;
    unity.process (b);
    expectSame (b, signal, "ratio 1");
    EXPECT_EQ (u->last(), 0.0);
}

// No audio is processed here: a single handleModulation call has to write as many samples to the
// ring buffer as the prepared block size, here 16.
TEST (JCompressor, FramePollsWriteABlockIntoTheDisplay)
{
    NodeHarness h ("jdsp.jcompressor");
    auto* c = h.object<jdsp::jcompressor>();
    taiv::SimpleRingBuffer::Ptr rb (new taiv::SimpleRingBuffer());
    c->attachExternalData (rb.get(), 0);
    EXPECT_EQ (rb->getRequestedClassIndex(), 1000);
    h.prepare (44100.0, 16, 1);

    double v = 0.0;
    // The count is taken as a difference, so samples that were in the buffer before the poll don't
    // matter.
    const int before = rb->getNumAvailable();
    EXPECT_EQ (c->handleModulation (v), 1);
    EXPECT_EQ (rb->getNumAvailable() - before, 16);
    // rb is declared after h and so is released first. Detaching it here keeps the node from
    // holding a buffer that is gone while the harness shuts down.
    c->attachExternalData (nullptr, -1);
}

// The usable size follows "Limit" while the allocated size stays that of the longest limit. This
// is why "Limit" can change later without touching the heap.
TEST (JDelay, LimitsDelaysAndClearsWithoutAllocating)
{
    NodeHarness h ("jdsp.jdelay");
    auto& d = *h.object<jdsp::jdelay>();
    EXPECT_EQ (d.getBufferSize(), 1025);

    // The size is the limit in samples plus one, but at least 4, and the delay can't exceed the
    // size minus one. At 48 kHz a limit of 10 ms gives 480 + 1 = 481, so 20 ms (960 samples) is
    // cut to 480. Limit 0 gives size 4, so 5 ms is cut to 3 samples.
    struct Case { double limit, delay; int bufferSize; float samples; };
    const Case cases[] = { { 1000.0, 10.0, 48001, 480.0f }, { 1000.0, 10.01, 48001, 480.48f }, { 10.0, 20.0, 481, 480.0f },
                           { 0.0, 5.0, 4, 3.0f }, { 1000.0, 0.0, 48001, 0.0f } };

    for (auto& c : cases)
    {
        NodeHarness n ("jdsp.jdelay");
        auto& nd = *n.object<jdsp::jdelay>();
        n.setParameter ("Limit", c.limit); // before the first prepare: waits for it
        n.prepare (48000.0, 256, 2);
        // The allocation is 48001 in each case, also where the limit is 10 ms or 0.
        EXPECT_EQ (nd.getAllocatedSize(), 48001);
        n.setParameter ("DelayTime", c.delay);
        EXPECT_EQ (nd.getBufferSize(), c.bufferSize) << c.limit;
        EXPECT_NEAR (nd.getDelayInSamples(), c.samples, 1e-3f) << c.limit << " " << c.delay;

        // JUCE's delay line takes the longest delay and adds one sample itself, hence the minus
        // one. The 480.48 case reads between two samples, so the interpolation is compared as
        // well.
        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> bare (c.bufferSize - 1);
        bare.prepare ({ 48000.0, 256, 2 });
        bare.setDelay (c.samples);
        auto signal = testSignal (2, 2048);
        expectSame (processNode (n, signal, 256), processBare (bare, signal, 256), "delay " + juce::String (c.delay), 1e-4f);
    }

    // A prepare at another rate sizes by the last "Limit" and "DelayTime" at that rate.
    {
        NodeHarness n ("jdsp.jdelay");
        auto& nd = *n.object<jdsp::jdelay>();
        // At 44.1 kHz, 10 ms are 441 samples, so the size is 442. At 48 kHz the same limit gives
        // 481, and 5 ms become 240 samples: the node has to remember milliseconds, not samples.
        n.prepare (44100.0, 64, 1);
        n.setParameter ("Limit", 10.0);
        n.setParameter ("DelayTime", 5.0);
        EXPECT_EQ (nd.getBufferSize(), 442);
        nd.prepare ({ 48000.0, 64, 1, nullptr });
        EXPECT_EQ (nd.getBufferSize(), 481);
        EXPECT_FLOAT_EQ (nd.getDelayInSamples(), 240.0f);
    }

    // "Limit" on any thread allocates nothing and clears the line at the next block.
    h.prepare (48000.0, 64, 1);
    // One millisecond is 48 samples, so after the loud block the line still holds 48 samples of
    // 1.0. Without the clearing they would come out at the start of the silent block.
    h.setParameter ("DelayTime", 1.0);
    auto loud = constantBuffer (1, 64, 1.0f);
    h.process (loud);

    {
        // The parameter is looked up before the counter starts, so that the count covers just the
        // two calls. Both come before the next block, which then has to deal with two pending
        // changes at once.
        auto limit = h.parameter ("Limit")->getDynamicParameter();
        taiv::test::ScopedAllocationCounter counter;
        limit->call (500.0);
        limit->call (20.0);
        EXPECT_EQ (counter.getNumHeapCalls(), 0u);
    }

    auto silent = constantBuffer (1, 64, 0.0f);
    h.process (silent);
    EXPECT_EQ (silent.getMagnitude (0, 64), 0.0f);

    // Channels past those prepared pass unchanged.
    auto three = testSignal (3, 64);
    auto copy = three;
    h.process (three);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (three.getSample (2, i), copy.getSample (2, i));
}

// bareCentre and bareRate hold what the node should pass on after limiting. A centre delay of 0
// becomes 1 ms, and 100 becomes the largest float below 100, as JUCE's chorus wants values under
// that bound.
TEST (JChorus, MatchesTheBareChorusInsideItsLimits)
{
    struct Case { double centre, depth, feedback, rate, mix; float bareCentre, bareRate; };
    const float belowHundred = std::nextafter (100.0f, 0.0f);
    const Case cases[] = { { 7.0, 0.25, 0.0, 1.0, 0.5, 7.0f, 1.0f },
                           { 0.0, 1.0, -1.0, 100.0, 1.0, 1.0f, belowHundred },
                           { 100.0, 0.5, 1.0, 10.0, 0.3, belowHundred, 10.0f } };

    for (auto& c : cases)
    {
        NodeHarness h ("jdsp.jchorus");
        h.setParameter ("CentreDelay", c.centre);
        h.setParameter ("Depth", c.depth);
        h.setParameter ("Feedback", c.feedback);
        h.setParameter ("Rate", c.rate);
        h.setParameter ("Mix", c.mix);
        h.prepare (44100.0, 128, 2);

        juce::dsp::Chorus<float> bare;
        bare.setCentreDelay (c.bareCentre);
        bare.setDepth ((float) c.depth);
        bare.setFeedback ((float) c.feedback);
        bare.setRate (c.bareRate);
        bare.setMix ((float) c.mix);
        bare.prepare ({ 44100.0, 128, 2 });

        // Blocks longer than the prepared size run in pieces of it.
        auto signal = testSignal (2, 1024);
        // The node gets 512 samples at a time although it was prepared for 128, and must match a
        // chorus fed with four blocks of 128.
        expectSame (processNode (h, signal, 512), processBare (bare, signal, 128), "centre " + juce::String (c.centre), 1e-6f);
    }

    // The parameters' extremes and values past them stay inside what the
    // chorus accepts: no assertion (JUCE prints them to stderr in this build).
    {
        // This is the control: a bare chorus at rate 100 has to print an assertion. Otherwise the
        // check further down would pass even in a build that prints none.
        testing::internal::CaptureStderr();
        juce::dsp::Chorus<float> bare;
        bare.setRate (100.0f);
        EXPECT_TRUE (juce::String (testing::internal::GetCapturedStderr()).contains ("Assertion")) << "the check sees assertions";

        NodeHarness h ("jdsp.jchorus");
        // GoogleTest allows one capture of stderr at a time; the first one ended when its text was
        // read above.
        testing::internal::CaptureStderr();

        for (auto [id, v] : { std::pair { "CentreDelay", 100.0 }, { "Rate", 100.0 }, { "Feedback", -3.0 }, { "Depth", 2.0 }, { "Mix", 1.5 } })
            callParameter (h, id, v);

        h.prepare (44100.0, 64, 2);
        auto b = testSignal (2, 64);
        h.process (b);
        EXPECT_FALSE (juce::String (testing::internal::GetCapturedStderr()).contains ("Assertion"));
    }

    auto specs = NodeHarness ("jdsp.jchorus").node()->getParameterDescriptions();
    const char* ids[] = { "CentreDelay", "Depth", "Feedback", "Rate", "Mix" };
    const float defaults[] = { 7.0f, 0.25f, 0.0f, 1.0f, 0.5f };

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (specs[i].getId(), ids[i]);
        EXPECT_EQ (specs[i].defaultValue, defaults[i]);
    }

    // A JUCE skew of 0.30103 puts the middle of the control a tenth of the way through the range,
    // since 0.1 to the power 0.30103 is 0.5.
    EXPECT_NEAR (specs[3].skew, 0.30103f, 1e-5f);
    EXPECT_EQ (specs[2].start, -1.0f);
}

// Drives parameters, block, frame and reset in the form a running network would, for both the
// monophonic and the polyphonic request.
TEST (JdspRealtime, NoAudioPathAllocates)
{
    for (auto path : { "jdsp.jchorus", "jdsp.jdelay", "jdsp.jcompressor", "jdsp.jpanner" })
    {
        for (bool poly : { false, true })
        {
            NodeHarness h (path, poly);
            h.prepare (44100.0, 64, 2);
            auto specs = h.node()->getParameterDescriptions();
            auto b = testSignal (2, 64);
            float frame[2] = { 0.3f, -0.2f };

            auto run = [&]
            {
                for (int round = 0; round < 4; ++round)
                {
                    // The polyphonic rounds use voices 0, 50, 100 and 150; the others run outside
                    // a voice. The parameters step through 0, 25, 50 and 75 percent of their
                    // ranges.
                    NodeHarness::ScopedVoice v (h, poly ? round * 50 : -1);

                    for (auto& s : specs)
                        s.callbackFunction (s.callbackObject, s.start + (s.end - s.start) * 0.25 * round);

                    h.process (b);
                    FrameData f { frame, 2 };
                    h.node()->processFrame (f);
                    h.node()->reset();
                }
            };

            // The first run is not counted and takes any work done once on first use. The counter
            // then sees a repeat of the same calls.
            run();
            taiv::test::ScopedAllocationCounter counter;
            run();
            EXPECT_EQ (counter.getNumHeapCalls(), 0u) << path << " poly " << poly;
        }
    }
}

// One thread changes parameters while this one renders and resets. Besides what the sanitizer
// reports, the last block must be free of NaN and infinity.
TEST (JdspRealtime, SettersAndResetsWhileProcessing)
{
    // Run under the thread sanitizer: setters publish, the audio thread applies.
    for (auto path : { "jdsp.jchorus", "jdsp.jdelay", "jdsp.jcompressor", "jdsp.jpanner" })
    {
        NodeHarness h (path, juce::String (path) == "jdsp.jpanner");
        h.prepare (44100.0, 64, 2);
        const auto specs = h.node()->getParameterDescriptions();
        std::atomic<bool> done { false };

        std::thread setter ([&]
        {
            // (i * 3) % 11 goes 0, 3, 6, 9, 1, 4 and so on through all eleven steps, so
            // neighbouring values are far apart and both ends of each range are reached.
            for (int i = 0; i < 300; ++i)
                for (auto& s : specs)
                    s.callbackFunction (s.callbackObject, s.start + (s.end - s.start) * (double) ((i * 3) % 11) / 10.0);

            done = true;
        });

        // A fresh block every round: feeding a delay or chorus its own output
        // for as long as the setter runs would grow without bound.
        const auto source = testSignal (2, 64);
        juce::AudioBuffer<float> b (2, 64);
        int rounds = 0;

        // Rendering lasts until the setter is done and for at least 50 rounds, so there is enough
        // processing even if the setter finishes early.
        while (! done.load() || rounds < 50)
        {
            NodeHarness::ScopedVoice v (h, rounds % 4);
            // The second argument lets the copy reuse the memory b already has.
            b.makeCopyOf (source, true);
            h.process (b);

            if (++rounds % 8 == 0)
                h.node()->reset();
        }

        // The thread uses locals of this loop body by reference, so it must be joined before they
        // go. The join also comes before the ASSERT below, which may return: destroying a thread
        // that is still joinable ends the program.
        setter.join();

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 64; ++i)
                ASSERT_TRUE (std::isfinite (b.getSample (c, i))) << path;
    }
}
