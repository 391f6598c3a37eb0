/*
 * Runs the fx nodes through a NodeHarness and compares the result with values worked out by hand,
 * with a second instance of the same filter stage, or with a plain juce::Reverb. Most nodes are
 * tried in mono and polyphonic form, and as whole blocks and single frames, which have to agree.
 * Processing works in place, so a test that needs the input afterwards copies it first. Several
 * tests also reach past the harness to the node object and read its voices array. The last two
 * tests cover the audio thread: no heap calls while processing, and parameter changes from a
 * second thread.
 */
#include "dsp_network/fx/FxNodes.h"
#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** One channel per row of values. */
juce::AudioBuffer<float> bufferOf (const std::vector<std::vector<float>>& rows)
{
    // The first row sets the length of every channel, so there has to be at least one row, and no
    // later row may be longer than the first, or setSample would write past the end of its
    // channel.
    juce::AudioBuffer<float> b ((int) rows.size(), (int) rows[0].size());

    for (int c = 0; c < (int) rows.size(); ++c)
        for (int i = 0; i < (int) rows[(size_t) c].size(); ++i)
            b.setSample (c, i, rows[(size_t) c][(size_t) i]);

    return b;
}

// ramp (3, 10.0f) gives 10, 11, 12. Small whole numbers are exact in float, so held or delayed
// samples can be compared with EXPECT_EQ, and a value tells which input sample it came from.
std::vector<float> ramp (int n, float start = 1.0f)
{
    std::vector<float> v;

    for (int i = 0; i < n; ++i)
        v.push_back (start + (float) i);

    return v;
}

/** Runs b through the harness as a block or frame by frame. */
void run (NodeHarness& h, juce::AudioBuffer<float>& b, bool frames)
{
    if (frames)
        h.processFrames (b);
    else
        h.process (b);
}
} // namespace

TEST (FxFactory, RegistersEveryNodeInBothLists)
{
    NodeHarness h ("fx.bitcrush");
    // Comparing the joined string fixes the order as well as the set, so moving a registration
    // fails here just as a missing node does.
    EXPECT_EQ (h.factoryItemIds ("fx", false), "reverb,sampleandhold,bitcrush,haas,phase_delay");
    EXPECT_EQ (h.factoryItemIds ("fx", true), "reverb,sampleandhold,bitcrush,haas,phase_delay");

    struct Case { const char* path; const char* description; int numParameters; };
    const Case cases[] = {
        { "fx.phase_delay", "A phase delay for comb filtering", 1 },
        { "fx.haas", "A Haas effect (simulate stereo position using delay)", 1 },
        { "fx.bitcrush", "A bitcrusher effect node", 2 },
        { "fx.sampleandhold", "A sample and hold effect node", 1 },
        { "fx.reverb", "The default JUCE reverb implementation", 3 },
    };

    for (auto& c : cases)
    {
        NodeHarness mono (c.path);
        ASSERT_NE (mono.node(), nullptr) << c.path;
        EXPECT_EQ (mono.node()->getNodeDescription(), c.description);
        EXPECT_EQ (mono.node()->getParameterDescriptions().size(), c.numParameters) << c.path;
        EXPECT_FALSE (mono.node()->isPolyphonic()) << c.path;

        NodeHarness poly (c.path, true);
        EXPECT_TRUE (poly.node()->isPolyphonic()) << c.path;
        EXPECT_EQ (poly.node()->getParameterDescriptions().size(), c.numParameters) << c.path;
    }

    // The flags are filed under the bare node id, without the "fx." prefix used in the paths
    // above.
    EXPECT_TRUE (NodeFlagRegistry::hasFlag ("haas", polyphonic_base::getFlagId()));
    EXPECT_TRUE (NodeFlagRegistry::hasFlag ("phase_delay", polyphonic_base::getFlagId()));
}

TEST (FxFactory, PolyFormsAddressTheirVoices)
{
    NodeHarness h ("fx.bitcrush", true);
    auto* b = h.object<fx::bitcrush<256>>();
    ASSERT_NE (b, nullptr);

    // Before the first prepare there is no handler: every voice.
    h.setParameter ("BitDepth", 8.0);
    // The last of the 256 voices stands for the whole array: a write to the first voice alone
    // would not show up here.
    EXPECT_EQ (b->voices[255].depth.load(), 8.0f);

    h.prepare (44100.0, 16, 2);
    {
        NodeHarness::ScopedVoice v (h, 7);
        // Called on the object and not through the parameter, because a parameter value is sent to
        // all voices and would hide whether the current voice is respected. Voices 6 and 0 must
        // keep the 8 from before.
        b->setBitDepth (5.0);
    }
    EXPECT_EQ (b->voices[7].depth.load(), 5.0f);
    EXPECT_EQ (b->voices[6].depth.load(), 8.0f);
    EXPECT_EQ (b->voices[0].depth.load(), 8.0f);

    {
        NodeHarness::ScopedAllVoices all (&h.voices());
        b->setBitDepth (12.0);
    }
    for (int i : { 0, 7, 255 })
        EXPECT_EQ (b->voices[i].depth.load(), 12.0f) << i;
}

TEST (PhaseDelay, CoefficientsAndChannelStages)
{
    NodeHarness h ("fx.phase_delay");
    auto* pd = h.object<fx::phase_delay<1>>();
    auto specs = h.node()->getParameterDescriptions();
    EXPECT_FLOAT_EQ (specs[0].skew, 0.22990455846863825f);
    EXPECT_EQ (specs[0].defaultValue, 400.0f);

    // A zero coefficient delays by one sample.
    pd->voices[0].stages[0].a = 0.0f;
    pd->voices[0].stages[1].a = 0.0f;
    auto b = bufferOf ({ { 1, 2, 3, 4 } });
    // Built by hand with 4 samples and 1 channel, and given straight to the object, since the
    // harness has not been prepared yet.
    ProcessBlockData d { const_cast<float**> (b.getArrayOfWritePointers()), nullptr, 4, 0, 1 };
    pd->process (d);
    // The input 1, 2, 3, 4 comes out as 0, 1, 2, 3: the first output is the empty state and the
    // last is the third input.
    EXPECT_EQ (b.getSample (0, 0), 0.0f);
    EXPECT_EQ (b.getSample (0, 3), 3.0f);

    h.prepare (44100.0, 64, 2);
    h.setParameter ("Frequency", 400.0);
    // The frequency counts relative to half the sample rate: 400 / 22050 = 0.01814, and (1 -
    // 0.01814) / (1 + 0.01814) = 0.9644, the number checked below for the second stage.
    const float bb = (float) (400.0 / 22050.0);
    EXPECT_FLOAT_EQ (pd->voices[0].stages[0].a.load(), (1.0f - bb) / (1.0f + bb));
    EXPECT_NEAR (pd->voices[0].stages[1].a.load(), 0.9644, 1.0e-4);

    // Channels 1..3 share the second stage: its state carries over.
    for (bool frames : { false, true })
    {
        // The reference stages below start empty, so the node has to as well; without the reset
        // the second round would begin with the filter state of the first.
        h.network().reset();
        fx::phase_delay<1>::Stage first, second;
        const float a = pd->voices[0].stages[0].a.load();
        auto four = bufferOf ({ ramp (8), ramp (8, 2.0f), ramp (8, -1.0f), ramp (8, 0.5f) });
        // Despite its name this holds the untouched input, which the reference stages turn into
        // the expected output sample by sample. Its first two rows equal the stereo buffer used
        // for frames.
        auto expected = four;

        if (frames)
        {
            // Frames carry two channels at most: compare the first two.
            auto two = bufferOf ({ ramp (8), ramp (8, 2.0f) });
            h.processFrames (two);

            for (int i = 0; i < 8; ++i)
            {
                EXPECT_FLOAT_EQ (two.getSample (0, i), first.process (expected.getSample (0, i), a));
                EXPECT_FLOAT_EQ (two.getSample (1, i), second.process (expected.getSample (1, i), a));
            }
            continue;
        }

        h.process (four);

        // Channels have to be the outer loop, as the second stage runs through channel 1, then 2,
        // then 3: sample 0 of channel 2 is computed with the state left by sample 7 of channel 1.
        // Swapping the loops would give other values.
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < 8; ++i)
                EXPECT_FLOAT_EQ (four.getSample (c, i), (c == 0 ? first : second).process (expected.getSample (c, i), a)) << c << " " << i;
    }
}

TEST (Haas, PositionDelaysOneChannel)
{
    struct Case { double rate, position; int left, right; };
    // Position 1 stands for 20 ms: 0.02 * 44100 = 882 samples, and half of that at 48 kHz is 480.
    // A positive position delays the left channel, a negative one the right. At 192 kHz the
    // product would be 3840, which is cut to 2047.
    const Case cases[] = {
        { 48000.0, 0.5, 480, 0 },
        { 48000.0, -0.5, 0, 480 },
        { 44100.0, 1.0, 882, 0 },
        { 44100.0, -1.0, 0, 882 },
        { 44100.0, 0.0, 0, 0 },
        { 192000.0, 1.0, 2047, 0 },
    };

    for (bool poly : { false, true })
    for (bool frames : { false, true })
        for (auto& c : cases)
        {
            NodeHarness h ("fx.haas", poly);
            // Set before prepare, so the delay in samples must be worked out once the real rate is
            // known. The end of this test covers the other order.
            h.setParameter ("Position", c.position);
            h.prepare (c.rate, 4096, 2);

            juce::AudioBuffer<float> b (2, 4096);
            // The ramp starts at 1 and is negated on the right, so no input sample is 0. A zero in
            // the output therefore means that the signal has not arrived yet.
            for (int i = 0; i < 4096; ++i)
                b.setSample (0, i, (float) (i + 1)), b.setSample (1, i, (float) -(i + 1));

            run (h, b, frames);

            auto delayOf = [&] (int ch)
            {
                // The first sample that is not zero must be the first input sample, of magnitude
                // 1. If the output starts with a later one, its beginning was lost and the result
                // is -1; silence gives -2. No expected delay is negative, so both fail the
                // comparison.
                for (int i = 0; i < 4096; ++i)
                    if (b.getSample (ch, i) != 0.0f)
                        return (int) std::abs (b.getSample (ch, i)) == 1 ? i : -1;

                return -2;
            };

            EXPECT_EQ (delayOf (0), c.left) << c.rate << " " << c.position << " " << frames << poly;
            EXPECT_EQ (delayOf (1), c.right) << c.rate << " " << c.position << " " << frames;
        }

    // A change after prepare acts at once, without a crossfade.
    NodeHarness h ("fx.haas");
    h.prepare (48000.0, 64, 2);
    h.setParameter ("Position", 0.5);
    auto b = constantBuffer (2, 600, 1.0f);
    h.process (b);
    EXPECT_EQ (b.getSample (0, 0), 0.0f);
    EXPECT_EQ (b.getSample (0, 479), 0.0f);
    // With a constant input of 1, a fade between the old and the new delay would leave something
    // other than 0 before this sample, or less than 1 at it.
    EXPECT_EQ (b.getSample (0, 480), 1.0f);
    EXPECT_EQ (b.getSample (1, 0), 1.0f);
}

TEST (Haas, VoicesKeepTheirOwnDelays)
{
    NodeHarness h ("fx.haas", true);
    h.prepare (48000.0, 1024, 2);
    {
        // Parameter values arrive for all voices: call the node as a voice would.
        NodeHarness::ScopedVoice v (h, 7);
        h.object<fx::haas<256>>()->setPosition (0.5);
    }

    auto delayOfLeft = [&] (int voice)
    {
        // The scope makes this voice the current one for the whole block, so the block runs
        // through that voice's delay line and position only. Silence on the left gives -1.
        NodeHarness::ScopedVoice v (h, voice);
        auto b = constantBuffer (2, 1024, 1.0f);
        h.process (b);

        for (int i = 0; i < 1024; ++i)
            if (b.getSample (0, i) != 0.0f)
                return i;

        return -1;
    };

    // Voice 7 is delayed by half of 20 ms at 48 kHz, 480 samples. Voice 3 was not moved, so its
    // signal starts at once, even though it runs after voice 7 has filled its own line.
    EXPECT_EQ (delayOfLeft (7), 480);
    EXPECT_EQ (delayOfLeft (3), 0);
}

TEST (Haas, MonoBlocksAndFramesPassUnchanged)
{
    NodeHarness h ("fx.haas");
    // In stereo this would delay the left channel by 882 samples, far more than the 64 processed
    // here, so a delay applied to the mono signal would show as zeros.
    h.setParameter ("Position", 1.0);
    h.prepare (44100.0, 64, 1);

    auto b = constantBuffer (1, 64, 0.5f);
    h.process (b);
    h.processFrames (b);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (b.getSample (0, i), 0.5f) << i;
}

TEST (Bitcrush, QuantisesInBothModes)
{
    struct Case { double depth, mode; float in, out; };
    // Depth 4 means 16 steps per unit, and 0.30 * 16 = 4.8. Mode 1 drops the fraction towards
    // zero, giving 4 / 16 = 0.25 and -0.25 for the negative input. Mode 0 lands half a step lower
    // than the next level: 4.5 / 16 = 0.28125. An input of 0 stays 0 in mode 1 but moves down by
    // half a step in mode 0.
    const Case cases[] = {
        { 4.0, 1.0, 0.30f, 0.25f },
        { 4.0, 1.0, -0.30f, -0.25f },
        { 4.0, 0.0, 0.30f, 0.28125f },
        { 16.0, 0.0, 0.0f, -0.5f / 65536.0f },
        { 16.0, 1.0, 0.0f, 0.0f },
        { 4.0, 0.5, 0.30f, 0.28125f }, // 0.5 is still DC
    };

    for (bool poly : { false, true })
        for (bool frames : { false, true })
            for (auto& c : cases)
            {
                NodeHarness h ("fx.bitcrush", poly);
                h.prepare (44100.0, 8, 2);
                h.setParameter ("Mode", c.mode);
                h.setParameter ("BitDepth", c.depth);

                auto b = constantBuffer (2, 8, c.in);
                run (h, b, frames);
                EXPECT_FLOAT_EQ (b.getSample (0, 7), c.out) << c.depth << " " << c.mode << " " << c.in;
                EXPECT_FLOAT_EQ (b.getSample (1, 0), c.out);
            }

    // Below the parameter's range the depth is stored as 1.
    NodeHarness h ("fx.bitcrush");
    auto* b = h.object<fx::bitcrush<1>>();
    b->setBitDepth (0.5);
    EXPECT_EQ (b->voices[0].depth.load(), 1.0f);
}

TEST (SampleAndHold, HoldsForTheCounter)
{
    for (bool poly : { false, true })
        for (bool frames : { false, true })
        {
            NodeHarness h ("fx.sampleandhold", poly);
            h.prepare (44100.0, 8, 2);
            h.setParameter ("Counter", 3.0);
            auto b = bufferOf ({ ramp (8), ramp (8, 10.0f) });
            run (h, b, frames);

            // A counter of 3 means one captured sample and three repeats, so a new value is taken
            // every four samples: inputs 1 and 5.
            const float left[] = { 1, 1, 1, 1, 5, 5, 5, 5 };
            for (int i = 0; i < 8; ++i)
            {
                EXPECT_EQ (b.getSample (0, i), left[i]) << i << poly << frames;
                // Both channels capture at the same sample, so the right ramp, which starts at 10,
                // stays 9 above the left.
                EXPECT_EQ (b.getSample (1, i), left[i] + 9.0f) << i;
            }
        }

    // A block shorter than the hold is filled and counts the hold down.
    NodeHarness h ("fx.sampleandhold");
    h.prepare (44100.0, 8, 1);
    h.setParameter ("Counter", 10.0);
    auto first = bufferOf ({ ramp (2) });
    h.process (first);
    auto* s = h.object<fx::sampleandhold<1>>();
    // The capture at the first sample sets the counter to 10 and the second sample takes one off.
    EXPECT_EQ (s->voices[0].counter, 9);
    auto second = bufferOf ({ ramp (4, 20.0f) });
    h.process (second);
    // The value held is still the 1 from the block before, not one of 20 to 23. Four more samples
    // bring the counter from 9 to 5.
    EXPECT_EQ (second.getSample (0, 3), 1.0f);
    EXPECT_EQ (s->voices[0].counter, 5);

    struct Round { double v; int stored; };
    // Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4. 0.5 rounds to 0 and is
    // raised to the minimum of 1, and 100000 is cut to 44100.
    for (auto r : { Round { 0.5, 1 }, Round { 2.5, 2 }, Round { 3.5, 4 }, Round { 100000.0, 44100 } })
    {
        s->setCounter (r.v);
        EXPECT_EQ (s->voices[0].holdLength.load(), r.stored) << r.v;
    }
}

TEST (SampleAndHold, WideBlocksPassUnchanged)
{
    NodeHarness h ("fx.sampleandhold");
    h.prepare (44100.0, 8, 2);
    h.setParameter ("Counter", 64.0);
    auto stereo = bufferOf ({ ramp (8), ramp (8) });
    h.process (stereo);

    // A hold is running, but 17 channels have no held values: untouched.
    juce::AudioBuffer<float> wide (17, 8);
    // The value held from the stereo block is 1, so filling with 3 makes a stray write of a held
    // value visible.
    for (int c = 0; c < 17; ++c)
        juce::FloatVectorOperations::fill (wide.getWritePointer (c), 3.0f, 8);

    auto* s = h.object<fx::sampleandhold<1>>();
    const int before = s->voices[0].counter;
    ProcessBlockData d { const_cast<float**> (wide.getArrayOfWritePointers()), nullptr, 8, 0, 17 };
    s->process (d);
    EXPECT_EQ (s->voices[0].counter, before);
    for (int c = 0; c < 17; ++c)
        EXPECT_EQ (wide.getSample (c, 7), 3.0f) << c;
}

TEST (Reverb, MatchesJuceReverbAlone)
{
    struct Case { int numChannels; bool frames; double damping, width, size; };
    const Case cases[] = {
        { 2, false, 0.5, 0.5, 0.5 },
        { 2, true, 0.2, 1.0, 0.9 },
        { 1, false, 0.7, 0.0, 0.3 },
        { 1, true, 0.5, 0.5, 0.5 },
        { 4, false, 1.5, -1.0, 0.5 }, // clamped
    };

    for (auto& c : cases)
    {
        NodeHarness h ("fx.reverb");
        h.setParameter ("Damping", c.damping);
        h.setParameter ("Width", c.width);
        h.setParameter ("Size", c.size);
        h.prepare (44100.0, 256, c.numChannels);

        juce::Reverb ref;
        auto p = ref.getParameters();
        p.dryLevel = 0.0f;
        p.damping = juce::jlimit (0.0f, 1.0f, (float) c.damping);
        p.width = juce::jlimit (0.0f, 1.0f, (float) c.width);
        // Not limited like the two values above, because the sizes in the table already lie
        // between 0 and 1.
        p.roomSize = (float) c.size;
        ref.setParameters (p);
        // Setting the rate also moves the smoothed parameters straight to their targets. Done
        // after setParameters, it lets the reference start at its final values instead of ramping
        // towards them.
        ref.setSampleRate (44100.0);
        ref.reset();

        juce::AudioBuffer<float> b (c.numChannels, 256);
        // A fixed seed gives the same noise in every run, so a mismatch can be reproduced.
        juce::Random r (3);
        for (int ch = 0; ch < c.numChannels; ++ch)
            for (int i = 0; i < 256; ++i)
                b.setSample (ch, i, r.nextFloat() * 2.0f - 1.0f);

        auto expected = b;

        if (c.numChannels == 1)
        {
            // Frames are matched by 256 calls of one sample each, a block by one call of 256.
            for (int i = 0; i < (c.frames ? 256 : 1); ++i)
                ref.processMono (expected.getWritePointer (0) + i, c.frames ? 1 : 256);
        }
        else
        {
            // Only channels 0 and 1 pass through the reference. In the four-channel case rows 2
            // and 3 of expected stay as the input was, so the node has to leave them alone.
            for (int i = 0; i < (c.frames ? 256 : 1); ++i)
                ref.processStereo (expected.getWritePointer (0) + i, expected.getWritePointer (1) + i, c.frames ? 1 : 256);
        }

        run (h, b, c.frames);

        for (int ch = 0; ch < c.numChannels; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (b.getSample (ch, i), expected.getSample (ch, i)) << ch << " " << i << " " << c.numChannels;
    }

    // Silence in gives silence out: no dry signal.
    NodeHarness h ("fx.reverb");
    h.prepare (44100.0, 64, 2);
    auto silent = constantBuffer (2, 64, 0.0f);
    h.process (silent);
    EXPECT_EQ (silent.getMagnitude (0, 64), 0.0f);
    EXPECT_EQ (h.object<fx::reverb>()->getParameters().wetLevel, 0.33f);
}

TEST (Reverb, PolyNetworkRefusesIt)
{
    NodeHarness h ("fx.reverb", true);
    EXPECT_EQ (h.node()->getNodeDescription(), "(not available in a poly network)");
    // The refused node still has to take parameter and prepare calls; the error is then looked up
    // under that node.
    h.setParameter ("Size", 0.9);
    h.prepare (44100.0, 64, 2);
    auto errors = h.network().getErrorList().getErrorText (h.node());
    EXPECT_TRUE (errors.contains ("Can't use this node in a polyphonic network")) << errors;
}

TEST (FxNodes, ProcessingNeverAllocates)
{
    struct Case { const char* path; bool poly; const char* parameter; double value; };
    const Case cases[] = {
        { "fx.phase_delay", false, "Frequency", 1000.0 },
        { "fx.phase_delay", true, "Frequency", 1000.0 },
        { "fx.haas", false, "Position", 0.3 },
        { "fx.haas", true, "Position", -0.3 },
        { "fx.bitcrush", false, "BitDepth", 6.0 },
        { "fx.bitcrush", true, "Mode", 1.0 },
        { "fx.sampleandhold", false, "Counter", 4.0 },
        { "fx.sampleandhold", true, "Counter", 4.0 },
        { "fx.reverb", false, "Size", 0.8 },
    };

    for (auto& c : cases)
    {
        NodeHarness h (c.path, c.poly);
        h.prepare (44100.0, 128, 2);
        auto b = constantBuffer (2, 128, 0.25f);
        // The lookup and the buffer come before the counter, so their own allocations are not
        // charged to the node.
        auto* p = h.parameter (c.parameter);
        ASSERT_NE (p, nullptr);

        taiv::test::ScopedAllocationCounter counter;
        h.node()->getParameterDescriptions(); // warm nothing: the counted part follows
        // Drops what the descriptions call above added. The total then covers the parameter
        // change, one block, one frame and a reset.
        counter.reset();
        p->getDynamicParameter()->call (c.value);
        h.process (b);
        float frame[2] = { 0.1f, 0.2f };
        FrameData f { frame, 2 };
        h.node()->processFrame (f);
        h.node()->reset();
        EXPECT_EQ (counter.getNumHeapCalls(), 0u) << c.path << " " << c.poly;
    }
}

TEST (FxNodes, ParameterChangesRaceProcessing)
{
    // Under the thread sanitizer: setters on one thread, audio on another.
    struct Case { const char* path; const char* parameter; double low, high; };
    const Case cases[] = {
        { "fx.phase_delay", "Frequency", 100.0, 5000.0 },
        { "fx.haas", "Position", -1.0, 1.0 },
        { "fx.bitcrush", "BitDepth", 4.0, 16.0 },
        { "fx.sampleandhold", "Counter", 1.0, 64.0 },
        { "fx.reverb", "Size", 0.0, 1.0 },
    };

    for (auto& c : cases)
    {
        NodeHarness h (c.path);
        h.prepare (44100.0, 64, 2);
        // Fetched before the thread starts, so the setter thread does nothing with the harness but
        // call the parameter.
        auto target = h.parameter (c.parameter)->getDynamicParameter();
        std::atomic<bool> stop { false };

        std::thread setter ([&]
        {
            // Alternating between both ends of the range makes every call a real change.
            for (int i = 0; ! stop.load(); ++i)
                target->call ((i & 1) != 0 ? c.high : c.low);
        });

        auto b = constantBuffer (2, 64, 0.5f);
        // The buffer is not refilled, so the output of one round is the input of the next and a
        // bad value would carry on to the check at the end.
        for (int i = 0; i < 300; ++i)
            h.process (b);

        // The thread has to be joined before the assertions: a failing ASSERT returns at once, and
        // destroying a thread that can still be joined ends the program. It also uses the harness,
        // which goes away with this iteration.
        stop = true;
        setter.join();

        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE (std::isfinite (b.getSample (0, i))) << c.path;
    }
}
