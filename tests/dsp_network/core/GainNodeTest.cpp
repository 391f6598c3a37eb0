/*
 * Checks the core node factory, the gain node in its one-voice and 256-voice forms, and the
 * mono-to-stereo node. Gain setters only publish a value; the next processed block takes it and
 * starts or redirects a ramp, which then advances one step per sample. Many tests therefore feed
 * constant ones, so that the output is the gain factor itself, and use an empty block to take a
 * value without moving the ramp. The later gain tests compare blocks with frames bit by bit, run
 * setters on a second thread during rendering, and count heap calls.
 */
#include "dsp_network/core/CoreNodes.h"
#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
using MonoGain = core::gain_impl<1>;
using PolyGain = core::gain_impl<256>;

/** Sends a value to a parameter's callback as the calling thread would while
    rendering (no all-voice scope), so the voice handler decides the voices. */
void callAsRenderingThread (NodeHarness& h, const juce::String& name, double v)
{
    auto* p = h.parameter (name);
    // A failed assertion here leaves this helper only; the calling test carries on.
    ASSERT_NE (p, nullptr);
    callInsideABlock (h.network(), *p->getDynamicParameter(), v);
}

/** An empty block: the audio thread takes what the setters published, as at
    the start of every block. */
void takePublished (NodeHarness& h)
{
    // With no samples and no channels the null pointers are never read. The block takes pending
    // values but uses up no ramp step, which lets tests look at a ramp's exact starting state.
    ProcessBlockData d { nullptr, nullptr, 0, 0, 0 };
    h.node()->process (d);
}
} // namespace

TEST (CoreFactoryTest, ListsEveryIdInTableOrder)
{
    // The gain node merely gives access to a network, whose factory is then asked for its lists.
    NodeHarness h ("core.gain");
    auto* f = h.network().getFactory ("core");
    ASSERT_NE (f, nullptr);
    EXPECT_EQ (f->getId(), juce::Identifier ("core"));

    juce::StringArray mono, poly;

    for (auto& i : f->getMonoItems())
        mono.add (i.id.toString());

    for (auto& i : f->getPolyItems())
        poly.add (i.id.toString());

    // The comparison covers order as well as content, so an id inserted in the middle fails here
    // even if the node itself works.
    EXPECT_EQ (mono, juce::StringArray ({ "fix_delay", "fm", "table", "file_player", "recorder", "gain", "smoother",
                                          "extra_mod", "pitch_mod", "global_mod", "peak", "ramp", "mono2stereo",
                                          "oscillator", "granulator" }));
    EXPECT_EQ (poly, juce::StringArray ({ "file_player", "gain", "smoother", "ramp", "oscillator" }));
}

TEST (CoreFactoryTest, GainHasBothFormsAndLaterTypesCreateNothing)
{
    NodeHarness mono ("core.gain");
    ASSERT_NE (mono.node(), nullptr);
    EXPECT_FALSE (mono.node()->isPolyphonic());
    EXPECT_NE (mono.object<MonoGain>(), nullptr);
    EXPECT_EQ (mono.node()->getNodeDescription(), "A gain module with decibel range and parameter smoothing");

    NodeHarness poly ("core.gain", true);
    ASSERT_NE (poly.node(), nullptr);
    EXPECT_TRUE (poly.node()->isPolyphonic());

    // An id without a polyphonic entry still creates its ordinary form when the polyphonic one is
    // asked for.
    NodeHarness stereo ("core.mono2stereo", true);
    ASSERT_NE (stereo.node(), nullptr);
    EXPECT_FALSE (stereo.node()->isPolyphonic());

    // An id that is in neither list leaves the harness with a null node, so callers have to check
    // before using it.
    for (auto path : { "core.nosuchnode" })
    {
        NodeHarness empty (path, true);
        EXPECT_EQ (empty.node(), nullptr) << path;
    }
}

TEST (GainNodeTest, ParametersAndDecibelConversion)
{
    NodeHarness h ("core.gain");
    auto specs = h.node()->getParameterDescriptions();
    ASSERT_EQ (specs.size(), 3);

    struct Case { const char* id; float start, end, def, skew; };
    // The skew puts a chosen value at the middle of the range. For the gains that is -12 dB: (-12
    // + 100) / 100 = 0.88, and 0.88 to the power 5.42227 is 0.5. For the smoothing time it is 100
    // ms, a tenth of the range.
    const Case cases[] = { { "Gain", -100.0f, 0.0f, 0.0f, 5.4222708f },
                           { "Smoothing", 0.0f, 1000.0f, 20.0f, 0.30103f },
                           { "ResetValue", -100.0f, 0.0f, 0.0f, 5.4222708f } };

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (cases[i].id);
        EXPECT_EQ (specs[i].getId(), cases[i].id);
        EXPECT_EQ (specs[i].start, cases[i].start);
        EXPECT_EQ (specs[i].end, cases[i].end);
        EXPECT_EQ (specs[i].defaultValue, cases[i].def);
        EXPECT_NEAR (specs[i].skew, cases[i].skew, 1e-4);
        EXPECT_FLOAT_EQ (specs[i].interval, 0.1f);
    }

    struct Db { double db, factor; };
    // From -100 dB downwards the factor is zero and not the 0.00001 that the formula would give,
    // while -99.9 dB is still converted normally. The tolerance is small enough to tell the two
    // apart.
    for (auto c : { Db { -100.0, 0.0 }, Db { -120.0, 0.0 }, Db { -99.9, 0.0000101158 }, Db { 0.0, 1.0 }, Db { -6.0, 0.501187 } })
        EXPECT_NEAR (MonoGain::decibelsToGain (c.db), c.factor, 1e-6) << c.db;
}

TEST (GainNodeTest, RampLengthFollowsSampleRateAndSmoothing)
{
    struct Case { double sampleRate, smoothing; int steps; };
    // The step count is the sample rate times the milliseconds over 1000, cut to a whole number:
    // 44100 * 0.1 / 1000 = 4.41 gives 4. A smoothing time of 0 gives no steps, which means an
    // immediate switch.
    const Case cases[] = { { 44100.0, 20.0, 882 }, { 48000.0, 20.0, 960 }, { 48000.0, 0.0, 0 },
                           { 44100.0, 100.0, 4410 }, { 44100.0, 0.1, 4 } };

    for (auto c : cases)
    {
        SCOPED_TRACE (juce::String (c.sampleRate) + " Hz, " + juce::String (c.smoothing) + " ms");
        NodeHarness h ("core.gain");
        h.setParameter ("Smoothing", c.smoothing);
        h.prepare (c.sampleRate, 512, 2);
        EXPECT_EQ (h.object<MonoGain>()->getRamp (0).steps, c.steps);
    }
}

TEST (GainNodeTest, ResetRampsFromTheResetValue)
{
    NodeHarness h ("core.gain");
    // -100 dB is factor 0 and 0 dB is factor 1, so with the default 20 ms the reset starts a ramp
    // from 0 to 1 over 960 samples.
    h.setParameter ("ResetValue", -100.0);
    h.setParameter ("Gain", 0.0);
    h.prepare (48000.0, 1024, 2);

    h.node()->reset();
    auto b = constantBuffer (2, 1024, 1.0f);
    h.process (b);

    // Each sample is multiplied before the ramp steps on, so the first one gets the reset value
    // itself. Sample 480 then has 480 / 960 = 0.5 and sample 960 is the first at the target.
    EXPECT_EQ (b.getSample (0, 0), 0.0f);
    EXPECT_EQ (b.getSample (1, 0), 0.0f);
    EXPECT_NEAR (b.getSample (0, 480), 0.5f, 1e-3f);
    EXPECT_NEAR (b.getSample (0, 960), 1.0f, 1e-4f);
    EXPECT_NEAR (b.getSample (1, 1023), 1.0f, 1e-4f);
    EXPECT_FALSE (h.object<MonoGain>()->getRamp (0).isRunning());

    // Frames take the value before each step, as blocks do.
    h.node()->reset();
    auto f = constantBuffer (2, 3, 1.0f);
    h.processFrames (f);
    EXPECT_EQ (f.getSample (0, 0), 0.0f);
    // The second frame has seen one step of 1 / 960, and both channels of a frame share the same
    // factor.
    EXPECT_NEAR (f.getSample (1, 1), 1.0f / 960.0f, 1e-6f);
}

TEST (GainNodeTest, SilencesAtMinusHundredAndSwitchesAtOnceWithoutSmoothing)
{
    NodeHarness h ("core.gain");
    // With no ramp steps a new gain applies from the first sample of the next block, which is why
    // sample 0 is checked below.
    h.setParameter ("Smoothing", 0.0);
    h.prepare (44100.0, 64, 2);

    h.setParameter ("Gain", -100.0);
    auto b = constantBuffer (2, 64, 1.0f);
    h.process (b);
    // The magnitude has to be exactly zero, so -100 dB mutes both channels and does not just make
    // them very quiet.
    EXPECT_EQ (b.getMagnitude (0, 64), 0.0f);

    h.setParameter ("Gain", -6.0);
    auto c = constantBuffer (2, 64, 1.0f);
    h.process (c);
    EXPECT_NEAR (c.getSample (0, 0), 0.501187f, 1e-5f);
    EXPECT_NEAR (c.getSample (1, 63), 0.501187f, 1e-5f);
}

TEST (GainNodeTest, BeforePrepareChangesAreImmediateAndResetDoesNothing)
{
    NodeHarness h ("core.gain");
    auto* g = h.object<MonoGain>();
    // Takes what was published when the node was made, so that the ramp starts from a known state
    // at 0 dB, factor 1.
    takePublished (h);
    EXPECT_EQ (g->getRamp (0).value, 1.0f);
    h.setParameter ("Gain", -6.0);

    // A setter only publishes; the ramp moves when a block takes the value.
    EXPECT_EQ (g->getRamp (0).value, 1.0f);
    takePublished (h);
    EXPECT_NEAR (g->getRamp (0).value, 0.501187f, 1e-5f);
    EXPECT_FALSE (g->getRamp (0).isRunning());

    h.setParameter ("ResetValue", -100.0);
    // There is no sample rate yet and so no ramp to start. If the reset did act, the value below
    // would leave 0.501187 for the reset value's 0.
    h.node()->reset();
    takePublished (h);
    EXPECT_NEAR (g->getRamp (0).value, 0.501187f, 1e-5f);
}

TEST (GainNodeTest, RampCoversEveryChannelCount)
{
    // Blocks of any channel count (none included) move the ramp on, so it
    // always ends; every channel gets the same factor per sample.
    for (int numChannels : { 0, 1, 2, 3, 5 })
    {
        // For a count of 0 the buffer still has one channel, but the block reports none. That case
        // can only be judged by whether the ramp has ended.
        SCOPED_TRACE (numChannels);
        NodeHarness h ("core.gain");
        h.setParameter ("ResetValue", -100.0);
        h.prepare (48000.0, 512, juce::jmax (1, numChannels));
        h.node()->reset();

        juce::AudioBuffer<float> b (juce::jmax (1, numChannels), 512);

        for (int block = 0; block < 2; ++block)
        {
            // Processing works in place, so the ones are written again before each block;
            // otherwise the second block would multiply the first one's output.
            for (int c = 0; c < b.getNumChannels(); ++c)
                juce::FloatVectorOperations::fill (b.getWritePointer (c), 1.0f, 512);

            ProcessBlockData d { const_cast<float**> (b.getArrayOfWritePointers()), nullptr, 512, 0, numChannels };
            h.node()->process (d);
        }

        EXPECT_FALSE (h.object<MonoGain>()->getRamp (0).isRunning());

        for (int c = 0; c < numChannels; ++c)
        {
            EXPECT_NEAR (b.getSample (c, 511), 1.0f, 1e-4f);
            // The ramp has 960 steps. Sample 447 of the second block is sample 512 + 447 = 959 of
            // the run, one step short of the target, and sample 448 is the first at the target.
            EXPECT_NEAR (b.getSample (c, 447), 959.0f / 960.0f, 1e-4f);
            EXPECT_NEAR (b.getSample (c, 448), 1.0f, 1e-4f);
            EXPECT_EQ (b.getSample (c, 0), b.getSample (0, 0));
        }
    }
}

TEST (GainNodeTest, GainChangeDuringARampStartsFromTheCurrentValue)
{
    NodeHarness h ("core.gain");
    h.setParameter ("ResetValue", -100.0);
    h.prepare (48000.0, 480, 1);
    h.node()->reset();

    auto b = constantBuffer (1, 480, 1.0f);
    h.process (b);
    // A reference, so the checks below see the live ramp after each change, while halfWay keeps
    // the value it had after 480 of 960 steps.
    auto& r = h.object<MonoGain>()->getRamp (0);
    const float halfWay = r.value;
    EXPECT_NEAR (halfWay, 0.5f, 1e-3f);

    // A new smoothing time leaves the running ramp's length alone.
    h.setParameter ("Smoothing", 1000.0);
    takePublished (h);
    EXPECT_EQ (r.stepsLeft, 480);

    h.setParameter ("Smoothing", 20.0);
    h.setParameter ("Gain", -100.0);
    // The setter has published the new gain, but no block has run, so the ramp is still the old
    // one.
    EXPECT_EQ (r.stepsLeft, 480);
    takePublished (h);
    // The empty block redirects the ramp without using a step, so all 960 are left. The step leads
    // from the current value to 0, about -0.5 / 960, and not from the original start, which would
    // be heard as a jump.
    EXPECT_EQ (r.stepsLeft, 960);
    EXPECT_NEAR (r.step, -halfWay / 960.0f, 1e-7f);
}

TEST (GainNodeTest, PolyphonicFormMovesTheAddressedVoicesOnly)
{
    NodeHarness h ("core.gain", true);
    // Without smoothing one rendered block shows a voice's gain directly, with no ramp to wait
    // for.
    h.setParameter ("Smoothing", 0.0);
    h.prepare (44100.0, 64, 2);
    ASSERT_NE (h.object<PolyGain>(), nullptr);

    // Each voice's block takes its own published value.
    auto levelOf = [&h] (int voice)
    {
        NodeHarness::ScopedVoice v (h, voice);
        auto b = constantBuffer (2, 64, 1.0f);
        h.process (b);
        return b.getSample (1, 10);
    };

    {
        // The scope ends before levelOf opens its own, so the gain goes to voice 5 and the voice
        // scopes do not overlap.
        NodeHarness::ScopedVoice v (h, 5);
        callAsRenderingThread (h, "Gain", -6.0);
    }

    // Voice 5 has moved to -6 dB, while its neighbour and the state used outside voices keep 0 dB.
    EXPECT_NEAR (levelOf (5), 0.501187f, 1e-5f);
    EXPECT_EQ (levelOf (4), 1.0f);
    EXPECT_EQ (levelOf (-1), 1.0f);

    // Outside any voice every voice moves.
    callAsRenderingThread (h, "Gain", -100.0);

    // The range of indices includes the last voice, 255, and voice 5, whose earlier -6 dB must be
    // replaced too.
    for (int v : { -1, 5, 255 })
        EXPECT_EQ (levelOf (v), 0.0f) << v;

    // Audio uses the rendered voice's ramp.
    {
        NodeHarness::ScopedVoice v (h, 7);
        callAsRenderingThread (h, "Gain", 0.0);
    }

    // Voice 7 is back at full level while the rest stays silent, so the audio path must pick its
    // ramp by the voice being rendered.
    EXPECT_EQ (levelOf (7), 1.0f);
    EXPECT_EQ (levelOf (-1), 0.0f);
}

TEST (GainNodeTest, RampsEndAfterTheirStepsAtTheSumsTheyReached)
{
    // A ramp is not snapped to its target: it stops after its steps where its
    // summed float steps got to, within their drift of the target, in blocks of
    // any size and frame by frame, also after a ramp was redirected.
    struct Case { double sampleRate, smoothing, from, to, redirectTo; int blockSize; bool frames; };
    // A redirectTo of 0.0 means that the ramp is left alone. The smoothing times include ones that
    // do not give whole step counts, such as 7.3 ms at 48000 Hz, 350.4 cut to 350.
    const Case cases[] = {
        { 44100.0, 20.0, -100.0, -3.3, 0.0, 64, false },     { 48000.0, 7.3, 0.0, -17.1, 0.0, 1000, false },
        { 96000.0, 1000.0, -40.0, -0.1, 0.0, 37, false },    { 44100.0, 13.7, -100.0, -0.7, 0.0, 1, true },
        { 44100.0, 20.0, -100.0, -3.3, -61.9, 100, false }, { 48000.0, 3.1, -9.4, -0.3, -27.7, 1, true },
    };

    for (auto c : cases)
    {
        SCOPED_TRACE (juce::String (c.sampleRate) + " Hz, " + juce::String (c.smoothing) + " ms to "
                      + juce::String (c.to) + " dB, blocks of " + juce::String (c.blockSize));
        NodeHarness h ("core.gain");
        h.setParameter ("Smoothing", c.smoothing);
        h.setParameter ("ResetValue", c.from);
        h.setParameter ("Gain", c.to);
        h.prepare (c.sampleRate, juce::jmax (2, c.blockSize), 2);

        // No reset is called here: the ramp under test is the one running after the prepare. The
        // reference follows it through the whole case.
        auto& ramp = h.object<MonoGain>()->getRamp (0);
        const int steps = ramp.steps;
        ASSERT_GT (steps, 0);
        auto target = (float) MonoGain::decibelsToGain (c.to);

        auto render = [&] (int numSamples)
        {
            auto b = constantBuffer (2, numSamples, 1.0f);

            if (c.frames)
            {
                h.processFrames (b);
            }
            else
            {
                // The last block is shortened to what is left. For 882 + 5 = 887 samples in blocks
                // of 64, thirteen full blocks are followed by one of 55.
                for (int start = 0; start < numSamples; start += c.blockSize)
                {
                    float* channels[2] = { b.getWritePointer (0) + start, b.getWritePointer (1) + start };
                    ProcessBlockData d { channels, nullptr, juce::jmin (c.blockSize, numSamples - start), 0, 2 };
                    h.node()->process (d);
                }
            }

            return b;
        };

        if (c.redirectTo != 0.0)
        {
            // Stops a third of the way, after 294 of 882 steps for instance. The redirected ramp
            // then takes the full number of steps again, so the count below holds for both kinds
            // of case.
            render (steps / 3);
            h.setParameter ("Gain", c.redirectTo);
            target = (float) MonoGain::decibelsToGain (c.redirectTo);
        }

        // Five samples more than the ramp needs, so that the settled level is rendered as well.
        auto b = render (steps + 5);
        EXPECT_FALSE (ramp.isRunning());
        EXPECT_NEAR (ramp.value, target, 1.0e-4f);

        for (int ch = 0; ch < 2; ++ch)
        {
            // Sample steps - 1 is multiplied before the last step is added, and sample steps after
            // it. These two must differ, while everything later equals the ramp's final value
            // exactly.
            EXPECT_NE (b.getSample (ch, steps - 1), b.getSample (ch, steps)) << "still ramping one sample before the end";
            EXPECT_EQ (b.getSample (ch, steps), ramp.value);
            EXPECT_EQ (b.getSample (ch, steps + 4), ramp.value);
        }
    }
}

TEST (GainNodeTest, BlocksGiveTheFrameResultThroughGainChangesBetweenBlocks)
{
    // Steady gains take a shorter way through a block than ramps: whatever the
    // block size and channel count, a run of blocks with gain changes between
    // them must give exactly what frame after frame gives.
    const std::vector<std::pair<int, double>> changes = { { 0, -6.0 }, { 3, 4.5 }, { 4, 0.0 }, { 7, -100.0 }, { 9, -2.5 } };

    for (int numChannels : { 1, 2, 3 })
    {
        for (int blockSize : { 16, 17, 3, 4, 1 })
        {
            SCOPED_TRACE (juce::String (numChannels) + " channels, blocks of " + juce::String (blockSize));

            // Each call builds its own node and repeats the same input and changes, so the two
            // runs differ only in how the samples are handed over.
            auto render = [&] (bool frames)
            {
                NodeHarness h ("core.gain");
                h.setParameter ("Smoothing", 0.5); // 24 samples: ramps end inside blocks
                // The reset value equals the gain, so the run begins at a steady level, and the
                // change at block 0 asks for the gain that is already set.
                h.setParameter ("ResetValue", -6.0);
                h.setParameter ("Gain", -6.0);
                h.prepare (48000.0, blockSize, numChannels);
                h.node()->reset();

                juce::AudioBuffer<float> all (numChannels, blockSize * 12);
                size_t next = 0;

                for (int block = 0; block < 12; ++block)
                {
                    if (next < changes.size() && changes[next].first == block)
                        h.setParameter ("Gain", changes[next++].second);

                    juce::AudioBuffer<float> b (numChannels, blockSize);

                    // The input depends on the position in the whole run and on the channel, so a
                    // factor applied to the wrong sample or channel changes the result. Constant
                    // ones would hide some of that.
                    for (int c = 0; c < numChannels; ++c)
                        for (int i = 0; i < blockSize; ++i)
                            b.setSample (c, i, 0.25f + 0.1f * (float) c + 0.01f * (float) ((block * blockSize + i) % 7));

                    if (frames)
                    {
                        // The object's own frame form, which takes any channel count.
                        for (int i = 0; i < blockSize; ++i)
                        {
                            // Three is the largest channel count in the loop above; a larger one
                            // needs a larger array.
                            float frame[3];

                            for (int c = 0; c < numChannels; ++c)
                                frame[c] = b.getSample (c, i);

                            h.object<MonoGain>()->processFrame (frame, numChannels);

                            for (int c = 0; c < numChannels; ++c)
                                b.setSample (c, i, frame[c]);
                        }
                    }
                    else
                    {
                        h.process (b);
                    }

                    for (int c = 0; c < numChannels; ++c)
                        all.copyFrom (c, block * blockSize, b, c, 0, blockSize);
                }

                return all;
            };

            const auto blocks = render (false);
            const auto frames = render (true);

            // Comparing bytes is stricter than comparing floats within a tolerance: a different
            // rounding order or even the sign of a zero makes it fail.
            for (int c = 0; c < numChannels; ++c)
                EXPECT_EQ (std::memcmp (blocks.getReadPointer (c), frames.getReadPointer (c), sizeof (float) * (size_t) blocks.getNumSamples()), 0)
                    << "channel " << c;
        }
    }
}

TEST (GainNodeTest, SettersOnAnotherThreadNeverTearARamp)
{
    // Another thread sets gains between -20 and -6 dB, smoothing times and reset
    // values while this one renders blocks and frames and resets the node, so
    // every factor must stay between the two gains. Under the thread sanitizer
    // this also shows that the setters and the audio paths share no plain data.
    const float low = (float) MonoGain::decibelsToGain (-20.0);
    const float high = (float) MonoGain::decibelsToGain (-6.0);

    for (bool poly : { false, true })
    {
        SCOPED_TRACE (poly ? "256 voices" : "one voice");
        NodeHarness h ("core.gain", poly);
        // Gain and reset value start inside the band of -20 to -6 dB. A start outside it would
        // break the range check before the other thread had set anything.
        h.setParameter ("Gain", -20.0);
        h.setParameter ("ResetValue", -12.0);
        h.setParameter ("Smoothing", 1.0);
        h.prepare (44100.0, 64, 2);

        // The callbacks are looked up before the thread starts, so the writer needs only the
        // callbacks and the voice handler.
        auto gain = h.parameter ("Gain")->getDynamicParameter();
        auto smoothing = h.parameter ("Smoothing")->getDynamicParameter();
        auto resetValue = h.parameter ("ResetValue")->getDynamicParameter();
        std::atomic<bool> stop { false };
        std::atomic<int> numSets { 0 };

        std::thread writer ([&]
        {
            // Makes the writer's calls address all voices. The rendering thread meanwhile works
            // under its own voice scope below.
            snex::Types::PolyHandler::ScopedAllVoiceSetter all (&h.voices());
            // The fixed seed repeats the sequence of values; how it interleaves with the audio
            // thread still varies from run to run.
            juce::Random r (17);

            while (! stop.load())
            {
                gain->call (-20.0 + 14.0 * r.nextDouble());
                // About half the settings switch at once and the others ramp over 0.1 to 2.1 ms,
                // which is 4 to 92 steps at 44100 Hz, so both ways of applying a gain meet
                // changing values.
                smoothing->call (r.nextBool() ? 0.0 : 0.1 + 2.0 * r.nextDouble());
                resetValue->call (r.nextBool() ? -6.0 : -20.0);
                numSets.fetch_add (1);
            }
        });

        NodeHarness::ScopedVoice voice (h, poly ? 3 : -1);
        float lowest = 1.0f, highest = 0.0f;

        // Runs at least 3000 blocks and goes on until the writer has completed 100 rounds, so a
        // slowly starting thread cannot let the test pass without real overlap.
        for (int block = 0; block < 3000 || numSets.load() < 100; ++block)
        {
            auto b = constantBuffer (2, 64, 1.0f);

            if (block % 8 == 7)
                h.processFrames (b);
            else
                h.process (b);

            if (block % 50 == 49)
                h.node()->reset();

            for (int ch = 0; ch < 2; ++ch)
            {
                // The input is all ones, so the smallest and largest samples are the smallest and
                // largest factors used in this block.
                auto range = b.findMinMax (ch, 0, 64);
                lowest = juce::jmin (lowest, range.getStart());
                highest = juce::jmax (highest, range.getEnd());
            }
        }

        // The thread is joined before anything is checked. Leaving the scope with it still running
        // would end the program, since a joinable std::thread terminates when destroyed.
        stop.store (true);
        writer.join();
        EXPECT_GE (lowest, low * 0.9999f);
        EXPECT_LE (highest, high * 1.0001f);

        // The last value published wins and the ramp ends at it.
        gain->call (-9.0);
        auto ramped = constantBuffer (2, 512, 1.0f);
        h.process (ramped);
        auto settled = constantBuffer (2, 64, 1.0f);
        h.process (settled);
        EXPECT_NEAR (settled.getSample (0, 0), (float) MonoGain::decibelsToGain (-9.0), 1.0e-4f);
        EXPECT_EQ (settled.getSample (1, 63), settled.getSample (0, 0));
    }
}

TEST (GainNodeTest, ProcessingNeverAllocates)
{
    NodeHarness h ("core.gain");
    h.setParameter ("ResetValue", -100.0);
    h.prepare (44100.0, 512, 2);
    auto b = constantBuffer (2, 512, 1.0f);
    // One block runs before counting starts, so the count covers steady operation and not the
    // first use.
    h.process (b);
    // The lookup by name happens before the counter exists, so it does not count against the node.
    auto gain = h.parameter ("Gain")->getDynamicParameter();

    taiv::test::ScopedAllocationCounter counter;
    h.node()->reset();

    for (int i = 0; i < 8; ++i)
    {
        // The block description and the frame live on the stack and the buffer was made earlier,
        // so heap calls counted in this loop come from the node or its setter.
        ProcessBlockData d { const_cast<float**> (b.getArrayOfWritePointers()), nullptr, 512, 0, 2 };
        h.node()->process (d);
        float frame[2] = { 1.0f, 1.0f };
        h.node()->processStereoFrame (frame);
        // The setter is part of the check: each round publishes a new gain from 0 down to -21 dB,
        // which the next block has to take without allocating.
        gain->call (-3.0 * i);
    }

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}

TEST (Mono2StereoTest, CopiesTheLeftChannelOnly)
{
    NodeHarness h ("core.mono2stereo");
    EXPECT_EQ (h.node()->getNumParameters(), 0);
    EXPECT_EQ (h.node()->getNodeDescription(), "converts a mono signal to a stereo signal (`L->L+R`)");

    for (int numChannels : { 1, 2, 4 })
    {
        SCOPED_TRACE (numChannels);
        // The same node is prepared again for each channel count, so nothing may carry over from
        // the previous layout.
        h.prepare (44100.0, 8, numChannels);
        juce::AudioBuffer<float> b (numChannels, 8);

        // Each channel holds its own number, 1 for the first, 2 for the second and so on, so the
        // result shows where a sample was copied from.
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), (float) (c + 1), 8);

        h.process (b);

        EXPECT_EQ (b.getSample (0, 3), 1.0f);

        // With a single channel there is nowhere to copy to, and the block must simply leave that
        // channel alone.
        if (numChannels > 1)
        {
            EXPECT_EQ (b.getSample (1, 3), 1.0f);
        }

        // Channels from the third on keep their own numbers: the copy goes to the second channel
        // and no further.
        for (int c = 2; c < numChannels; ++c)
            EXPECT_EQ (b.getSample (c, 3), (float) (c + 1));
    }

    float frame[2] = { 0.25f, -1.0f };
    // The node was last prepared for four channels, and the stereo frame form must still overwrite
    // the right sample with the left.
    h.node()->processStereoFrame (frame);
    EXPECT_EQ (frame[1], 0.25f);
}
