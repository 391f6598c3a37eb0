/*
 * Checks the containers that change how their children are run: at a higher sample rate, in
 * smaller blocks, faded in and out, or cut off from events. A test wraps a probe or a gain in one
 * container, runs blocks through the network and compares three things: the specs the probe was
 * last prepared with, the log of block calls it received, and the samples that come out. The log
 * gathers entries across runs, so it is cleared before a run whose entries are compared afresh.
 * Toggling bypass or changing a size prepares the children again at once, and the tests read the
 * new specs directly after the change.
 */
#include "dsp_network/containers/FixedBlockNode.h"
#include "dsp_network/containers/OversampleNode.h"
#include "tests/dsp_network/containers/ContainerFixture.h"
#include "tests/support/CountingAllocator.h"

#include <cmath>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
// Repeats what makeBuffer writes, so a test can tell the untouched input without keeping a copy:
// channel 1, sample 7 holds 2 + 0.07 = 2.07. Some checks compare exactly, so both have to compute
// the value the same way.
float inValue (int channel, int i) { return (float) (channel + 1) + (float) i / 100.0f; }

/** Logs the timestamps of the events each block brings ("B8:2" = 8 samples, event at 2). */
struct EventProbeObject
{
    void prepare (PrepareSpecs) {}
    void reset() {}
    void processFrame (float*, int) {}
    void handleEvent (taiv::TaivEvent&) {}
    void createParameters (juce::Array<ParameterSpec>&) {}

    void process (ProcessBlockData& d)
    {
        // One entry is logged per call, with or without events, so the number of entries is the
        // number of chunks a block was cut into.
        std::string s = "B" + std::to_string (d.numSamples);

        for (int i = 0; i < d.numEvents; ++i)
            s += ":" + std::to_string (d.events[i].getTimestamp());

        ProbeLog::add (s);
    }
};

struct RateAndBlockTest : public ContainerTest
{
    RateAndBlockTest()
    {
        // Set in the constructor, ahead of any build in a test body. It checks the factory's id,
        // so the test nodes exist only under "core", as in "core.gain" and "core.events".
        DspNetwork::setFactoryInitialiser ([] (NodeFactory& f)
        {
            if (f.getId() == juce::Identifier ("core"))
            {
                f.registerMonoItem ("gain", InterpretedNode::createNode<GainObject>);
                f.registerMonoItem ("probe", InterpretedNode::createNode<ProbeObject>);
                f.registerMonoItem ("events", InterpretedNode::createNode<EventProbeObject>);
            }
        });
    }

    // Just the timestamp matters here; the tests follow where the event lands, not what it plays.
    static taiv::TaivEvent noteAt (int timestamp)
    {
        taiv::TaivEvent e (taiv::TaivEvent::Type::NoteOn, 1, 64, 100);
        e.setTimestamp (timestamp);
        return e;
    }

    Error errorOf (DspNetwork* net, const juce::String& id)
    {
        return net->getErrorList().getError (net->findNodeById (id));
    }
};

//==============================================================================
TEST_F (RateAndBlockTest, OversampleRunsChildrenAtTheFactorWithEventsUntouched)
{
    auto* net = build ({ container ("os", "oversample4x", { probe ("a") }) }, 2, 64);
    auto* a = probeOf (net, "a", 1);

    // Four times the network's 44100 Hz and four times its 64 samples.
    EXPECT_EQ (a->lastSpecs.sampleRate, 176400.0);
    EXPECT_EQ (a->lastSpecs.blockSize, 256);
    EXPECT_EQ (net->findNodeById ("os")->getNumParameters(), 0);

    auto e = noteAt (10);
    auto b = makeBuffer (2, 64);
    run (net, b, &e, 1);

    EXPECT_EQ (log, std::vector<std::string> ({ "P1:256x2" }));
    EXPECT_EQ (a->lastBlockEvents, 1);
    // The child works on 256 samples, but the event's position is not scaled: it stays at 10 and
    // does not become 40.
    EXPECT_EQ (e.getTimestamp(), 10);

    // Bypassed: the children are prepared at the network's rate and get the block.
    net->findNodeById ("os")->setBypassed (true);
    EXPECT_EQ (a->lastSpecs.sampleRate, 44100.0);
    EXPECT_EQ (a->lastSpecs.blockSize, 64);
    log.clear();
    run (net, b);
    EXPECT_EQ (log, std::vector<std::string> ({ "P1:64x2" }));

    net->findNodeById ("os")->setBypassed (false);
    EXPECT_EQ (a->lastSpecs.sampleRate, 176400.0);
    log.clear();
    run (net, b);
    EXPECT_EQ (log, std::vector<std::string> ({ "P1:256x2" }));
}

TEST_F (RateAndBlockTest, OversampleErrorsInFrameContextAndNested)
{
    auto* net = build ({ container ("f", "frame2_block", { container ("os", "oversample2x", { probe ("a") }) }) }, 2, 64);
    // Errors are collected per node in the network's list rather than thrown, so the build
    // succeeds and the error is looked up afterwards.
    EXPECT_EQ (errorOf (net, "os").kind, (int) Error::FrameProcessingNotSupported);
    EXPECT_TRUE (net->getErrorList().getErrorText (net->findNodeById ("os")).contains ("Can't be used in frame processing context"));

    auto* nested = build ({ container ("outer", "oversample2x", { container ("inner", "oversample2x", { probe ("a") }) }) }, 2, 64);
    auto e = errorOf (nested, "inner");
    EXPECT_EQ (e.kind, (int) Error::SampleRateMismatch);
    // The outer container prepares the inner one at 2 x 44100 = 88200 Hz. The inner one expects
    // the network's own rate and reports both numbers.
    EXPECT_EQ (e.expected, 44100);
    EXPECT_EQ (e.actual, 88200);
}

TEST_F (RateAndBlockTest, OversampleInAPolyphonicNetworkReportsButPreparesItsChildren)
{
    // Has to be set before build; the assertion below confirms that the network picked it up.
    holder.poly = true;
    auto* net = build ({ container ("os", "oversample2x", { probe ("a") }) }, 2, 64);
    ASSERT_TRUE (net->isPolyphonic());
    EXPECT_EQ (errorOf (net, "os").kind, (int) Error::PolyphonyNotSupported);
    // Reporting the error does not stop the preparation: the child still gets the doubled rate.
    EXPECT_EQ (probeOf (net, "a")->lastSpecs.sampleRate, 88200.0);
}

TEST_F (RateAndBlockTest, OversampleWithoutBlockSizePassesAudioAndRunsNoChild)
{
    auto* net = build ({ container ("os", "oversample4x", { probe ("a", 3.0f) }) }, 2, 64);
    probeOf (net, "a", 1);

    // Prepared without a block size it drops its oversampler: nothing to size it for.
    auto* os = net->findNodeById ("os");
    os->prepare ({ 44100.0, 0, 2, nullptr });

    auto b = makeBuffer (2, 16);
    // Built by hand to call the node directly: no events, 16 samples, two channels.
    ProcessBlockData d { const_cast<float**> (b.getArrayOfWritePointers()), nullptr, 16, 0, 2 };
    os->process (d);
    // The probe would have tripled the sample from 2.07 to 6.21, so an exact match shows that it
    // did not run.
    EXPECT_EQ (b.getSample (1, 7), inValue (1, 7));
    EXPECT_TRUE (log.empty());
}

TEST_F (RateAndBlockTest, OversamplingParameterPicksTheFactor)
{
    const struct
    {
        double value;
        // The value is cut to a whole number, held within 0..4 and used as a power of two: 2.9
        // becomes 2 and gives 4, while 7 is held at 4 and gives 16. Negative values and NaN give
        // 1.
        int factor;
    } cases[] = { { 0.0, 1 }, { 1.0, 2 }, { 2.9, 4 }, { 3.0, 8 }, { 4.0, 16 }, { 7.0, 16 }, { -2.0, 1 }, { std::nan (""), 1 } };

    for (auto& c : cases)
        EXPECT_EQ (OversampleNode<-1>::factorForValue (c.value), c.factor) << c.value;

    auto* net = build ({ container ("os", "oversample", { probe ("a") }) }, 2, 32);
    auto* os = net->findNodeById ("os");
    ASSERT_EQ (os->getNumParameters(), 1);

    auto* p = os->getParameterFromIndex (0);
    EXPECT_EQ (p->data[ids::ID].toString(), "Oversampling");
    EXPECT_EQ (p->valueNames, juce::StringArray ({ "None", "2x", "4x", "8x", "16x" }));
    // The default of 1 stands for 2x, hence 88200 Hz for the child before anything is set.
    EXPECT_EQ ((double) p->data[ids::Value], 1.0);
    EXPECT_EQ (probeOf (net, "a")->lastSpecs.sampleRate, 88200.0);

    p->setValueSync (3.0);
    // Value 3 gives a factor of 8: 8 x 44100 = 352800 Hz and 8 x 32 = 256 samples. The children
    // are prepared again within setValueSync, without a further step.
    EXPECT_EQ (probeOf (net, "a")->lastSpecs.sampleRate, 352800.0);
    EXPECT_EQ (probeOf (net, "a")->lastSpecs.blockSize, 256);

    probeOf (net, "a", 1);
    auto b = makeBuffer (2, 32);
    run (net, b);
    EXPECT_EQ (log, std::vector<std::string> ({ "P1:256x2" }));

    p->setValueSync (0.0);
    log.clear();
    run (net, b);
    EXPECT_EQ (log, std::vector<std::string> ({ "P1:32x2" }));
}

TEST_F (RateAndBlockTest, OversampledSineThroughAUnityChildKeepsItsLevel)
{
    // A 1 kHz sine well inside the passband; the filters delay it, so levels
    // are compared, not samples. The delay is not reported to the host.
    for (auto type : { "oversample2x", "oversample4x", "oversample16x" })
    {
        auto* net = build ({ container ("os", type, { makeNode ("g", "core.gain") }) }, 1, 64);
        // The phase runs on across blocks, so the filters see one unbroken sine.
        double phase = 0.0, inSum = 0.0, outSum = 0.0;

        for (int block = 0; block < 40; ++block)
        {
            juce::AudioBuffer<float> b (1, 64);

            for (int i = 0; i < 64; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 1000.0 / 44100.0)
                b.setSample (0, i, (float) (0.5 * std::sin (phase)));

            // Measured before the run, because the network overwrites the buffer in place.
            const auto inRms = b.getRMSLevel (0, 0, 64);
            run (net, b);

            // The first ten blocks are left out so that the filters' delay and settling do not
            // count. A block holds about 1.45 periods, so its level depends on where it starts;
            // sums over the remaining 30 blocks even that out.
            if (block >= 10)
            {
                inSum += inRms;
                outSum += b.getRMSLevel (0, 0, 64);
            }
        }

        EXPECT_NEAR (outSum / inSum, 1.0, 0.02) << type;
    }
}

//==============================================================================
TEST_F (RateAndBlockTest, FixedBlockCutsTheBlockAndRetimesEventsInPlace)
{
    // An event moves to the chunk that contains it and is timed from that chunk's start: 70 in
    // chunks of 64 becomes 6 in the second, and 99 in chunks of 32 becomes 3 in the fourth. One
    // exactly on a border, 8 in chunks of 8, opens the next chunk at 0. One at the block's end, 20
    // of 20, reaches no chunk.
    const struct
    {
        const char* type;
        int numSamples;
        int eventAt; // -1: none
        std::vector<std::string> expected;
    } cases[] = {
        { "fix8_block", 20, -1, { "B8", "B8", "B4" } },
        { "fix8_block", 5, -1, { "B5" } },
        { "fix8_block", 20, 10, { "B8", "B8:2", "B4" } },
        { "fix8_block", 20, 8, { "B8", "B8:0", "B4" } },
        { "fix8_block", 20, 20, { "B8", "B8", "B4" } },
        { "fix32_block", 100, 99, { "B32", "B32", "B32", "B4:3" } },
        { "fix64_block", 128, 70, { "B64", "B64:6" } },
    };

    for (auto& c : cases)
    {
        auto* net = build ({ container ("fb", c.type, { makeNode ("e", "core.events") }) }, 2, 128);
        log.clear();

        // Keeps the timestamp from going negative in the cases marked -1; their event is not
        // handed to the run anyway.
        auto e = noteAt (juce::jmax (0, c.eventAt));
        auto b = makeBuffer (2, c.numSamples);
        run (net, b, c.eventAt >= 0 ? &e : nullptr, c.eventAt >= 0 ? 1 : 0);

        EXPECT_EQ (log, c.expected) << c.type << " " << c.numSamples << " @" << c.eventAt;

        if (c.eventAt >= 0)
        {
            // The chunks see shifted timestamps, but the caller's event must have its own position
            // back once the block is done.
            EXPECT_EQ (e.getTimestamp(), c.eventAt);
        }
    }
}

TEST_F (RateAndBlockTest, FixedBlockPreparesChildrenForItsChunkAndWholeBlocksWhenBypassed)
{
    auto* net = build ({ container ("fb", "fix64_block", { probe ("a") }) }, 2, 32);
    auto* a = probeOf (net, "a", 1);
    // The children are prepared for the full chunk of 64 even though the network's blocks have 32
    // samples; the run below then delivers 32.
    EXPECT_EQ (a->lastSpecs.blockSize, 64);

    auto b = makeBuffer (2, 32);
    run (net, b);
    EXPECT_EQ (log, std::vector<std::string> ({ "P1:32x2" }));

    auto* big = build ({ container ("fb", "fix16_block", { probe ("a") }) }, 2, 64);
    a = probeOf (big, "a", 1);
    big->findNodeById ("fb")->setBypassed (true);
    // Bypassed, the container no longer cuts, so the child has to be ready for the whole block and
    // not for chunks of 16.
    EXPECT_EQ (a->lastSpecs.blockSize, 64);

    log.clear();
    auto w = makeBuffer (2, 64);
    run (big, w);
    EXPECT_EQ (log, std::vector<std::string> ({ "P1:64x2" }));

    big->findNodeById ("fb")->setBypassed (false);
    EXPECT_EQ (a->lastSpecs.blockSize, 16);

    // Frame context: the children get frames of one or two channels only.
    auto* frames = build ({ container ("f", "frame2_block", { container ("fb", "fix8_block", { probe ("a") }) }) }, 2, 16);
    // Inside a frame container the chunk size of 8 has no effect; the child is prepared for single
    // samples.
    EXPECT_EQ (probeOf (frames, "a")->lastSpecs.blockSize, 1);
}

TEST_F (RateAndBlockTest, BlockSizeTextPicksTheChunkSize)
{
    const struct
    {
        const char* text;
        // The number is read from the start of the text, so "256samples" gives 256. One that is
        // not a power of two (100), too small (4) or too large (1024) falls back to 64, as does
        // text without a number.
        int expected;
    } cases[] = { { "128", 128 }, { "100", 64 }, { "abc", 64 }, { "4", 64 }, { "", 64 }, { "512", 512 }, { "1024", 64 },
                  { "8", 8 }, { "256samples", 256 } };

    for (auto& c : cases)
        EXPECT_EQ (FixedBlockHelpers::parseBlockSize (c.text), c.expected) << c.text;

    auto* net = build ({ container ("fx", "fix_blockx", { probe ("a") }) }, 2, 512);
    auto* fx = nodeAs<FixedBlockXNode> (net, "fx");
    ASSERT_NE (fx, nullptr);
    EXPECT_EQ (probeOf (net, "a")->lastSpecs.blockSize, 64);

    auto prop = fx->getPropertyTree().getChildWithProperty (ids::ID, "BlockSize");
    ASSERT_TRUE (prop.isValid());

    // The expected sizes all divide 512, so a run gives chunks of equal length and 512 / size log
    // entries, for example 8 for a size of 64.
    for (auto& c : cases)
    {
        prop.setProperty (ids::Value, c.text, nullptr);
        EXPECT_EQ (probeOf (net, "a")->lastSpecs.blockSize, c.expected) << c.text;
        // The text stays as it was entered even where the fallback size is in use.
        EXPECT_EQ (prop[ids::Value].toString(), c.text);

        probeOf (net, "a", 1);
        log.clear();
        auto b = makeBuffer (2, 512);
        run (net, b);
        EXPECT_EQ ((int) log.size(), 512 / c.expected) << c.text;
        EXPECT_EQ (log.front(), "P1:" + std::to_string (c.expected) + "x2") << c.text;
    }

    // A stored size runs from construction on.
    auto stored = container ("fx", "fix_blockx", { probe ("a") });
    juce::ValueTree p (ids::Property);
    p.setProperty (ids::ID, "BlockSize", nullptr);
    p.setProperty (ids::Value, "32", nullptr);
    stored.getOrCreateChildWithName (ids::Properties, nullptr).addChild (p, -1, nullptr);

    auto* restored = build ({ stored }, 2, 128);
    EXPECT_EQ (probeOf (restored, "a")->lastSpecs.blockSize, 32);
}

//==============================================================================
TEST_F (RateAndBlockTest, SoftBypassRampLengthIsTwentyMillisecondsRoundedToEven)
{
    // Twenty milliseconds at 22025 Hz are 440.5 samples, which become 440, and at 22075 Hz 441.5,
    // which become 442; rounding halves up would give 441 for the first. A rate of zero or below
    // gives no ramp.
    const struct
    {
        double rate;
        int length;
    } cases[] = { { 44100.0, 882 }, { 48000.0, 960 }, { 22025.0, 440 }, { 22075.0, 442 }, { 0.0, 0 }, { -1.0, 0 } };

    for (auto& c : cases)
        EXPECT_EQ (SoftBypassNode::getRampLengthForSampleRate (c.rate), c.length) << c.rate;
}

TEST_F (RateAndBlockTest, SoftBypassCrossfadesAndReversesFromTheCurrentGain)
{
    auto* net = build ({ container ("sb", "soft_bypass", { probe ("a", 2.0f) }) }, 1, 32);
    auto* sb = nodeAs<SoftBypassNode> (net, "sb");
    ASSERT_NE (sb, nullptr);
    EXPECT_EQ (sb->getRampLength(), 882);

    sb->setBypassed (true);
    // Switching only starts the ramp: the full number of steps is left until audio is processed.
    EXPECT_EQ (sb->getStepsLeft(), 882);

    // out = d (1 - g) + 2 d g g, with g falling from 1 by 1/882 per sample.
    auto b = makeBuffer (1, 32);
    run (net, b);

    for (int i : { 0, 1, 17, 31 })
    {
        const float g = 1.0f - (float) i / 882.0f;
        const float d = inValue (0, i);
        // The dry input gets 1 - g, while g acts twice on the path through the child, whose factor
        // is 2. At sample 17, g is about 0.9807 and d is 1.17, which gives about 2.273.
        EXPECT_NEAR (b.getSample (0, i), d * (1.0f - g) + 2.0f * d * g * g, 1.0e-4f) << i;
    }

    // Halfway, a reversal runs a full length from where the gain stands.
    for (int k = 1; k < 14; ++k)
    {
        // With the first block these 13 make 14 x 32 = 448 samples, just over half the ramp, where
        // the gain is about 0.492.
        auto w = makeBuffer (1, 32);
        run (net, w);
    }

    const float halfway = sb->getRampValue();
    EXPECT_NEAR (halfway, 1.0f - 448.0f / 882.0f, 1.0e-3f);

    auto resets = probeOf (net, "a")->numResets;
    sb->setBypassed (false);
    // Coming back resets the children once, even though the fade out had not finished and they
    // were still running.
    EXPECT_EQ (probeOf (net, "a")->numResets, resets + 1);
    EXPECT_EQ (sb->getStepsLeft(), 882);

    auto w = makeBuffer (1, 32);
    run (net, w);
    // The new ramp spreads the remaining 0.508 over 882 steps, so it climbs more slowly than a
    // full fade: after 32 samples the gain has gone from about 0.492 to about 0.510.
    EXPECT_NEAR (sb->getRampValue(), halfway + 32.0f * (1.0f - halfway) / 882.0f, 1.0e-4f);

    // reset jumps to the target.
    sb->reset();
    EXPECT_EQ (sb->getStepsLeft(), 0);
    EXPECT_EQ (sb->getRampValue(), 1.0f);
}

TEST_F (RateAndBlockTest, SoftBypassComingBackStartsAtGainZeroAndNeverPreparedSwitchesAtOnce)
{
    auto* net = build ({ container ("sb", "soft_bypass", { probe ("a", 2.0f) }) }, 1, 32);
    auto* sb = nodeAs<SoftBypassNode> (net, "sb");
    sb->setBypassed (true);
    // Ends the fade out at once, so the return below starts from a gain of zero and not from
    // somewhere in the ramp.
    sb->reset();

    sb->setBypassed (false);
    auto b = makeBuffer (1, 32);
    run (net, b);
    // The first sample uses the starting gain before a step is taken. With g at 0 the formula
    // above leaves the plain input.
    EXPECT_FLOAT_EQ (b.getSample (0, 0), inValue (0, 0));

    // Built without a rate or block size, so there is no ramp length to fade over and the gain
    // jumps straight to its target.
    auto* unprepared = build ({ container ("fresh", "soft_bypass", { probe ("b") }) });
    auto* fresh = nodeAs<SoftBypassNode> (unprepared, "fresh");
    ASSERT_NE (fresh, nullptr);
    fresh->setBypassed (true);
    EXPECT_EQ (fresh->getStepsLeft(), 0);
    EXPECT_EQ (fresh->getRampValue(), 0.0f);
}

TEST_F (RateAndBlockTest, SoftBypassSettlesAfterTheRampAndPrepareJumpsToTheTarget)
{
    auto* net = build ({ container ("sb", "soft_bypass", { probe ("a", 2.0f) }) }, 2, 256);
    auto* sb = nodeAs<SoftBypassNode> (net, "sb");
    probeOf (net, "a", 1);
    sb->setBypassed (true);

    // 882 samples at 44.1 kHz: three blocks and 114 samples of a fourth.
    for (int k = 0; k < 4; ++k)
    {
        auto b = makeBuffer (2, 256);
        run (net, b);
    }

    EXPECT_EQ (sb->getStepsLeft(), 0);
    EXPECT_EQ (sb->getRampValue(), 0.0f);

    log.clear();
    auto b = makeBuffer (2, 256);
    run (net, b);
    // Once the fade out is finished the children are not called any more, and the input passes
    // through exactly.
    EXPECT_TRUE (log.empty());
    EXPECT_EQ (b.getSample (1, 200), inValue (1, 200));

    // A preparation during a ramp ends it at the target of the state.
    sb->setBypassed (false);
    auto w = makeBuffer (2, 64);
    run (net, w);
    // Confirms that the ramp is still under way; otherwise the preparation below would have
    // nothing to cut short.
    ASSERT_GT (sb->getStepsLeft(), 0);
    sb->prepare ({ 44100.0, 256, 2, nullptr });
    EXPECT_EQ (sb->getStepsLeft(), 0);
    EXPECT_EQ (sb->getRampValue(), 1.0f);

    // Frames of one or two channels fade like blocks; wider frames are left alone.
    sb->setBypassed (true);
    float frame[3] = { 1.0f, 1.0f, 1.0f };
    FrameData f2 { frame, 2 };
    sb->processFrame (f2);
    // The first frame runs at full gain, since the step comes after the sample: the child's factor
    // turns 1 into 2.
    EXPECT_FLOAT_EQ (frame[0], 2.0f);
    sb->processFrame (f2);
    const float g = 1.0f - 1.0f / 882.0f;
    // The frame is processed in place, so the second call starts from the 2 left by the first: 2
    // (1 - g) dry and 2 x 2 g g through the child, with g one step further down.
    EXPECT_NEAR (frame[0], 2.0f * (1.0f - g) + 4.0f * g * g, 1.0e-5f);

    float wide[3] = { 1.0f, 1.0f, 1.0f };
    FrameData f3 { wide, 3 };
    const auto steps = sb->getStepsLeft();
    sb->processFrame (f3);
    EXPECT_EQ (wide[2], 1.0f);
    // A frame of three channels does not use up a step either, so the fade goes on later from
    // where it stood.
    EXPECT_EQ (sb->getStepsLeft(), steps);
}

TEST_F (RateAndBlockTest, NoMidiKeepsHandedEventsButNotBlockEvents)
{
    auto* net = build ({ container ("nm", "no_midi", { probe ("a", 2.0f) }) }, 2, 32);
    auto* nm = net->findNodeById ("nm");
    probeOf (net, "a", 1);

    auto e = noteAt (3);
    nm->handleEvent (e);
    // An event handed to the container directly is not passed on to the child.
    EXPECT_TRUE (log.empty());

    nm->setBypassed (true);
    auto b = makeBuffer (2, 32);
    run (net, b, &e, 1);
    EXPECT_EQ (log, std::vector<std::string> ({ "P1:32x2" }));
    // While bypassed the container lets the block's events through. The child still processes
    // audio as well, as the doubled sample below shows: bypass lifts the filtering here, it does
    // not skip the children.
    EXPECT_EQ (probeOf (net, "a")->lastBlockEvents, 1);
    EXPECT_FLOAT_EQ (b.getSample (0, 4), 2.0f * inValue (0, 4));
}

//==============================================================================
TEST_F (RateAndBlockTest, BlockPathsDoNotAllocate)
{
    // With no log attached, a growing list of entries cannot add heap calls to the count.
    ProbeLog::get() = nullptr;

    const char* types[] = { "oversample2x", "oversample16x", "oversample", "fix8_block", "fix_blockx", "soft_bypass", "no_midi" };

    for (auto* type : types)
    {
        auto* net = build ({ container ("c", type, { makeNode ("g", "core.gain") }) }, 2, 256);
        auto e = noteAt (100);
        auto b = makeBuffer (2, 256);
        // One block runs before counting starts, so that anything set up by the first run stays
        // out of the result.
        run (net, b, &e, 1);

        // Starts the fade before the counter exists. The four counted blocks hold 1024 samples,
        // more than the 882 of the ramp, so they cover the fade, its end and the settled state.
        if (juce::String (type) == "soft_bypass")
            net->findNodeById ("c")->setBypassed (true);

        auto* c = net->findNodeById ("c");
        // Created after the build and the node lookup, which may allocate; from here on only the
        // runs and the reset are counted.
        taiv::test::ScopedAllocationCounter counter;

        for (int i = 0; i < 4; ++i)
            run (net, b, &e, 1);

        // Resetting has to do without the heap too, so it happens before the count is read.
        c->reset();

        EXPECT_EQ (counter.getNumHeapCalls(), 0u) << type;
    }
}

} // namespace
