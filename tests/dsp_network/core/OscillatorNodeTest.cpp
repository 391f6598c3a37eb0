/*
 * Runs the oscillator node through the harness and checks its sound, parameters, events and
 * voices. Position and increment are in table units, 2048 to a cycle, so a frequency f advances by
 * f / sampleRate * 2048 per sample at ratio 1. Most tests set parameters, prepare, render over
 * silence and compare samples with a formula; others read the node's state directly. Since the
 * position carries over from one render to the next, tests that compare single samples start from
 * a new node, a reset or a gate restart.
 */
#include "dsp_network/core/OscillatorNode.h"
#include "tests/dsp_network/support/NodeHarness.h"

#include <gtest/gtest.h>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
using MonoOsc = core::oscillator<1>;
using PolyOsc = core::oscillator<256>;

// The coarse detune is in semitones and adds to the note, so note 57 with 12 sounds like note 69.
taiv::TaivEvent oscNoteOn (int note, int coarse = 0)
{
    taiv::TaivEvent e (taiv::TaivEvent::Type::NoteOn, 1, (uint8_t) note, 100);
    e.setCoarseDetune (coarse);
    return e;
}

// Hands the value to the parameter's dynamic parameter from inside a block, a different route from
// the harness's setParameter. The assertion returns from this helper only; the calling test
// carries on.
void callParameter (NodeHarness& h, const juce::String& name, double v)
{
    auto* p = h.parameter (name);
    ASSERT_NE (p, nullptr);
    callInsideABlock (h.network(), *p->getDynamicParameter(), v);
}

/** The tone alone: the node run over silence. */
std::vector<float> render (NodeHarness& h, int numSamples, int blockSize = 512)
{
    std::vector<float> out;

    for (int done = 0; done < numSamples; done += blockSize)
    {
        // The last block is cut to what remains: 48000 samples in blocks of 512 make 93 full
        // blocks and one of 384. A new zero buffer is needed per block because the node adds to
        // its input.
        auto b = constantBuffer (1, juce::jmin (blockSize, numSamples - done), 0.0f);
        h.process (b);
        out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples());
    }

    return out;
}

/** Rising zero crossings per second. */
double measureFrequency (const std::vector<float>& x, double sampleRate)
{
    // The first crossing only marks the start, so count holds whole periods. Crossings at 100, 200
    // and 300 give count 2 over 200 samples, which is 480 Hz at 48000. Measuring between crossings
    // makes the starting phase irrelevant.
    int first = -1, last = -1, count = 0;

    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            if (first < 0)
                first = (int) i;
            else
                ++count;

            last = (int) i;
        }

    // Fewer than two crossings leave count at 0; returning 0 then avoids dividing by an empty
    // span.
    return count > 0 ? count * sampleRate / (double) (last - first) : 0.0;
}

// Root mean square of the difference between the two signals, not of either one. The loop runs
// over a, so b must be at least as long, and a must not be empty or the mean divides by zero.
double rms (const std::vector<float>& a, const std::vector<double>& b)
{
    double sum = 0.0;

    for (size_t i = 0; i < a.size(); ++i)
        sum += ((double) a[i] - b[i]) * ((double) a[i] - b[i]);

    return std::sqrt (sum / (double) a.size());
}
} // namespace

TEST (OscillatorNodeTest, BothFormsParametersAndFlags)
{
    for (bool poly : { false, true })
    {
        NodeHarness h ("core.oscillator", poly);
        ASSERT_NE (h.node(), nullptr);
        EXPECT_EQ (h.node()->isPolyphonic(), poly);
        EXPECT_TRUE (h.node()->isProcessingTaivEvent());
        EXPECT_EQ (h.node()->getNodeDescription(), "A tone generator with multiple waveforms");

        auto specs = h.node()->getParameterDescriptions();
        // This has to stop the test on a mismatch, as the loop below indexes six entries. The
        // arrays that follow run parallel to ids, so a new parameter needs an entry at the same
        // place in each of them.
        ASSERT_EQ (specs.size(), 6);
        const char* ids[] = { "Mode", "Frequency", "Freq Ratio", "Gate", "Phase", "Gain" };
        const float ends[] = { 4.0f, 20000.0f, 16.0f, 1.0f, 1.0f, 1.0f };
        const float defaults[] = { 0.0f, 220.0f, 1.0f, 1.0f, 0.0f, 1.0f };
        const float intervals[] = { 1.0f, 0.1f, 1.0f, 1.0f, 0.0f, 0.0f };

        for (int i = 0; i < 6; ++i)
        {
            SCOPED_TRACE (ids[i]);
            EXPECT_EQ (specs[i].getId(), ids[i]);
            EXPECT_EQ (specs[i].end, ends[i]);
            EXPECT_EQ (specs[i].defaultValue, defaults[i]);
            EXPECT_FLOAT_EQ (specs[i].interval, intervals[i]);
        }

        EXPECT_EQ (specs[0].valueNames, juce::StringArray ({ "Sine", "Saw", "Triangle", "Square", "Noise" }));
        EXPECT_NEAR (specs[1].skew, 0.22990456f, 1e-6f);
    }

    EXPECT_TRUE (NodeFlagRegistry::hasFlag ("oscillator", "IsPolyphonic"));
    EXPECT_TRUE (NodeFlagRegistry::hasFlag ("oscillator", "IsProcessingTaivEvent"));
}

TEST (OscillatorNodeTest, DisplayBufferAsksForTheOscillatorDisplay)
{
    NodeHarness h ("core.oscillator");
    auto* rb = h.embeddedData<taiv::SimpleRingBuffer>();
    ASSERT_NE (rb, nullptr);
    EXPECT_EQ (rb->getRequestedClassIndex(), 9000);
    ASSERT_NE (rb->getPropertyObject(), nullptr);
    EXPECT_EQ (rb->getPropertyObject()->getClassIndex(), 9000);

    h.prepare (44100.0, 64, 1);
    // Clears what prepare may have left pending, so the event seen after the gain change can only
    // come from that change.
    rb->getUpdater().deliverPendingEvent();
    EXPECT_EQ (rb->getUpdater().getPendingEvent(), taiv::ComplexDataUIUpdaterBase::EventType::Idle);
    h.setParameter ("Gain", 0.5);
    EXPECT_EQ (rb->getUpdater().getPendingEvent(), taiv::ComplexDataUIUpdaterBase::EventType::DisplayValue);

    auto* o = h.object<MonoOsc>();
    EXPECT_EQ (o->getDisplayState().gain.load(), 0.5f);
    h.setParameter ("Phase", 0.5);
    // The display state keeps the phase in table units: 0.5 * 2048 = 1024.
    EXPECT_EQ (o->getDisplayState().phaseOffset.load(), 1024.0);
}

TEST (OscillatorNodeTest, ModeTruncatesAndNotesSetThePitch)
{
    NodeHarness h ("core.oscillator");
    h.prepare (48000.0, 512, 1);
    auto* o = h.object<MonoOsc>();

    // Rounding would turn 2.7 into 3, the square; truncation gives 2, the triangle. The mode then
    // goes back to sine, which the frequency measurement below relies on for one rising crossing
    // per cycle.
    callParameter (h, "Mode", 2.7);
    EXPECT_EQ (o->getMode(), (int) taiv::OscillatorDisplayProvider::Triangle);
    callParameter (h, "Mode", 0.0);

    struct Case { int note, coarse; double hz; };
    for (auto c : { Case { 69, 0, 440.0 }, Case { 60, 0, 261.6256 }, Case { 69, 12, 880.0 }, Case { 57, 12, 440.0 } })
    {
        SCOPED_TRACE (c.note);
        auto e = oscNoteOn (c.note, c.coarse);
        h.node()->handleEvent (e);
        EXPECT_NEAR (o->getFrequency(), c.hz, 1e-4);
        // For note 69 this is 440 / 48000 * 2048, about 18.77 table units per sample.
        EXPECT_DOUBLE_EQ (o->getState (0).increment.load(), o->getFrequency() / 48000.0 * 2048.0);
        EXPECT_NEAR (measureFrequency (render (h, 48000), 48000.0), c.hz, 0.05);
    }
}

TEST (OscillatorNodeTest, AddsToOneTwoOrTheFirstOfMoreChannels)
{
    for (bool frames : { false, true })
    {
        for (int numChannels : { 1, 2, 3 })
        {
            SCOPED_TRACE (juce::String (numChannels) + (frames ? " frames" : " block"));

            if (frames && numChannels == 3)
                continue;

            // A new node per combination starts at position 0, which the sine formula below
            // assumes for sample 0.
            NodeHarness h ("core.oscillator");
            h.setParameter ("Frequency", 1000.0);
            h.prepare (44100.0, 64, numChannels);
            // The input of 0.5 tells adding from overwriting: a node that replaced its input would
            // give the bare tone, and an untouched channel must still read exactly 0.5.
            auto b = constantBuffer (numChannels, 64, 0.5f);
            frames ? h.processFrames (b) : h.process (b);

            for (int i = 0; i < 64; ++i)
            {
                const double tone = std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 44100.0);
                ASSERT_NEAR (b.getSample (0, i), 0.5 + tone, 1e-5) << i;

                if (numChannels == 2)
                {
                    ASSERT_EQ (b.getSample (1, i), b.getSample (0, i));
                }

                if (numChannels == 3)
                {
                    ASSERT_EQ (b.getSample (1, i), 0.5f);
                    ASSERT_EQ (b.getSample (2, i), 0.5f);
                }
            }
        }
    }
}

TEST (OscillatorNodeTest, RatioRangeAndSampleRateZero)
{
    NodeHarness h ("core.oscillator");
    h.prepare (44100.0, 64, 1);
    auto* o = h.object<MonoOsc>();

    // The setter is called on the object itself, so the clamp tested here is the node's own, from
    // 0.001 to 100, which is wider than the parameter's upper end of 16. The limited value must
    // reach both the voice state and the display state.
    for (auto c : { std::pair<double, double> { 0.0, 0.001 }, { 500.0, 100.0 }, { 3.0, 3.0 } })
    {
        o->setFreqRatio (c.first);
        o->prepare ({ 44100.0, 64, 1, nullptr });
        EXPECT_EQ (o->getState (0).ratio.load(), c.second);
        EXPECT_EQ (o->getDisplayState().ratio.load(), c.second);
    }

    // With a sample rate of 0 the increment formula would divide by zero. Neither a new frequency
    // nor a note may change the increment then, so the last valid one has to survive both calls.
    const double inc = o->getState (0).increment.load();
    o->prepare ({ 0.0, 64, 1, nullptr });
    o->setFrequency (5000.0);
    auto e = oscNoteOn (100);
    o->handleEvent (e);
    EXPECT_EQ (o->getState (0).increment.load(), inc);
}

TEST (OscillatorNodeTest, AboveHalfTheSampleRateIsSilent)
{
    for (bool frames : { false, true })
    {
        NodeHarness h ("core.oscillator");
        // The ratio counts towards the limit: 20000 * 2 = 40000 Hz is above 22050 and must give
        // exact silence, while ratio 1 brings it back to an audible 20000 Hz.
        h.setParameter ("Frequency", 20000.0);
        h.setParameter ("Freq Ratio", 2.0);
        h.prepare (44100.0, 256, 1);

        // The buffer is used again for the second pass. That works because the first pass must
        // leave it at zero, so the later magnitude is the tone alone.
        auto b = constantBuffer (1, 256, 0.0f);
        frames ? h.processFrames (b) : h.process (b);
        EXPECT_EQ (b.getMagnitude (0, 256), 0.0f);

        // The frames see the new ratio at once, without a block in between.
        h.setParameter ("Freq Ratio", 1.0);
        frames ? h.processFrames (b) : h.process (b);
        EXPECT_GT (b.getMagnitude (0, 256), 0.5f);
    }
}

TEST (OscillatorNodeTest, PhaseAndGateRestarts)
{
    NodeHarness h ("core.oscillator");
    h.setParameter ("Frequency", 100.0);
    h.setParameter ("Phase", 0.25);
    h.prepare (44100.0, 64, 1);

    auto b = constantBuffer (1, 4, 0.0f);
    h.process (b);
    // A phase of 0.25 starts the sine a quarter cycle in, at its peak.
    EXPECT_FLOAT_EQ (b.getSample (0, 0), 1.0f);

    h.setParameter ("Phase", 0.0);
    render (h, 100);
    const double running = h.object<MonoOsc>()->getState (0).position;
    EXPECT_GT (running, 0.0);

    // Gate 0: the input passes and the position stands still.
    h.setParameter ("Gate", 0.0);
    auto held = constantBuffer (1, 64, 0.25f);
    // Block and frame processing both run over the same buffer, so a tone added by either would
    // change the magnitude or move the position.
    h.process (held);
    h.processFrames (held);
    EXPECT_EQ (held.getMagnitude (0, 64), 0.25f);
    EXPECT_EQ (h.object<MonoOsc>()->getState (0).position, running);

    // Raising it restarts at 0; setting it while on does not.
    h.setParameter ("Gate", 1.0);
    auto first = render (h, 10);
    EXPECT_EQ (first[0], 0.0f);
    const double after = h.object<MonoOsc>()->getState (0).position;
    callParameter (h, "Gate", 1.0);
    render (h, 1);
    // The position was ten steps in, so one more sample makes eleven. A restart would leave it at
    // a single step, below the earlier value.
    EXPECT_GT (h.object<MonoOsc>()->getState (0).position, after);
}

TEST (OscillatorNodeTest, WaveShapesOfTheModes)
{
    // 44100 / 2048 Hz: one table unit per sample, so t = n / 2048 exactly.
    NodeHarness h ("core.oscillator");
    // The factor 32 makes the step 32 table units per sample, so a cycle takes 64 samples and
    // sample n lies at t = n / 64. For example, sample 16 is at t = 0.25, where the saw is 2t - 1
    // = -0.5.
    h.setParameter ("Frequency", 44100.0 / 2048.0 * 32.0);
    h.prepare (44100.0, 64, 1);
    const double dt = 32.0 / 2048.0;

    // Here dt is 1/64, so the rounded triangle peak is 1 - 4 / 192, about 0.979. At sample 0 the
    // corrected saw is 0, the middle of its jump, and the square counts that as positive, giving
    // 1.
    struct Check { int mode; int sample; float expected; };
    // The triangle's corners (t = 0.25 and 0.75) are rounded by 4 dt / 3; the
    // square is the sign of the corrected saw, -1 in the first half.
    const Check checks[] = { { 1, 16, -0.5f }, { 1, 0, 0.0f }, { 1, 40, 0.25f },
                             { 2, 16, (float) (1.0 - 4.0 * dt / 3.0) }, { 2, 48, (float) (-1.0 + 4.0 * dt / 3.0) }, { 2, 8, 0.5f },
                             { 3, 5, -1.0f }, { 3, 40, 1.0f }, { 3, 0, 1.0f } };

    for (auto c : checks)
    {
        SCOPED_TRACE (juce::String (c.mode) + " at " + juce::String (c.sample));
        h.setParameter ("Mode", c.mode);
        // Puts the position back to the start, so that the sample numbers in the table line up
        // with t for the new mode.
        h.node()->reset();
        auto x = render (h, 64);
        EXPECT_NEAR (x[(size_t) c.sample], c.expected, 1e-6f);
    }

    // Noise: within [-1, 1), different from one node to the next.
    h.setParameter ("Mode", 4.0);
    auto a = render (h, 256);
    NodeHarness other ("core.oscillator");
    other.setParameter ("Mode", 4.0);
    other.prepare (44100.0, 64, 1);
    auto b = render (other, 256);
    EXPECT_NE (a, b);

    for (auto v : a)
    {
        ASSERT_GE (v, -1.0f);
        ASSERT_LT (v, 1.0f);
    }

    // A mode out of range adds nothing and holds the position.
    callParameter (h, "Mode", 7.0);
    // Read after the mode change and before rendering, so a position that moved in the silent mode
    // would be noticed.
    const double p = h.object<MonoOsc>()->getState (0).position;
    EXPECT_EQ (render (h, 64), std::vector<float> (64, 0.0f));
    EXPECT_EQ (h.object<MonoOsc>()->getState (0).position, p);
}

TEST (OscillatorNodeTest, SawEdgesFollowTheRatio)
{
    // Against a saw summed from its harmonics below half the sample rate: the
    // corrected edges must stay well closer to it than the plain saw at every
    // ratio, which they do only when their width is the actual step.
    constexpr double sr = 44100.0;
    constexpr int n = 4096;

    for (int ratio : { 1, 2, 4 })
    {
        SCOPED_TRACE (ratio);
        NodeHarness h ("core.oscillator");
        h.setParameter ("Mode", 1.0);
        h.setParameter ("Frequency", 1033.0);
        h.setParameter ("Freq Ratio", (double) ratio);
        h.prepare (sr, 512, 1);
        const auto x = render (h, n);

        const double f = 1033.0 * ratio;
        // Only whole harmonics below 22050 Hz are summed: 21 at ratio 1, 10 at ratio 2 and 5 at
        // ratio 4.
        const int harmonics = (int) (sr * 0.5 / f);
        std::vector<double> reference ((size_t) n), plain ((size_t) n);
        // The reference advances by the node's step, ratio included, about 47.97 units at ratio 1.
        // Both start at 0, so the signals stay aligned sample by sample; a drift in phase would
        // swamp the edge errors being compared.
        const double step = 1033.0 / sr * 2048.0 * ratio;
        double p = 0.0;

        for (int i = 0; i < n; ++i, p += step)
        {
            const double t = std::fmod (p, 2048.0) / 2048.0;
            double s = 0.0;

            // The series for 2t - 1 is -2 / pi times the sum of sin (2 pi k t) / k. It gives 0 at
            // t = 0, which is why the plain saw is set to 0 there as well.
            for (int k = 1; k <= harmonics; ++k)
                s -= std::sin (2.0 * juce::MathConstants<double>::pi * k * t) / k;

            reference[(size_t) i] = s * 2.0 / juce::MathConstants<double>::pi;
            plain[(size_t) i] = t == 0.0 ? 0.0 : 2.0 * t - 1.0;
        }

        std::vector<float> plainF (plain.begin(), plain.end());
        const double nodeError = rms (x, reference);
        const double plainError = rms (plainF, reference);
        // The corrected edges must cut the error by more than 30 percent against the uncorrected
        // saw.
        EXPECT_LT (nodeError, 0.7 * plainError) << nodeError << " vs " << plainError;
    }
}

TEST (OscillatorNodeTest, VoicesAndLongRuns)
{
    NodeHarness h ("core.oscillator", true);
    h.prepare (44100.0, 512, 1);
    auto* o = h.object<PolyOsc>();

    {
        // While the scope lives, parameter calls reach voice 5 alone. Its neighbours must keep
        // their defaults: voice 4 stays at 220 Hz and voice 6 keeps its gate on.
        NodeHarness::ScopedVoice voice (h, 5);
        callParameter (h, "Frequency", 1000.0);
        callParameter (h, "Gate", 0.0);
    }

    EXPECT_NEAR (o->getState (5).increment.load(), 1000.0 / 44100.0 * 2048.0, 1e-9);
    EXPECT_NEAR (o->getState (4).increment.load(), 220.0 / 44100.0 * 2048.0, 1e-9);
    EXPECT_FALSE (o->getState (5).enabled.load());
    EXPECT_TRUE (o->getState (6).enabled.load());

    // A note outside any voice reaches all of them.
    auto e = oscNoteOn (69);
    h.node()->handleEvent (e);
    // Voice 5 has its gate off and still takes the new pitch, so a closed gate does not block note
    // events.
    EXPECT_NEAR (o->getState (5).increment.load(), 440.0 / 44100.0 * 2048.0, 1e-9);

    // Frames render the voice that is current, frame by frame.
    {
        NodeHarness::ScopedVoice voice (h, 7);
        auto b = constantBuffer (1, 32, 0.0f);
        h.processFrames (b);
    }

    EXPECT_GT (o->getState (7).position, 0.0);
    EXPECT_EQ (o->getState (8).position, 0.0);

    {
        NodeHarness::ScopedVoice voice (h, 7);
        callParameter (h, "Frequency", 19000.0);

        // About a million samples at some 882 table units each would add up to roughly 900 million
        // units. The position must therefore be wrapped as it runs and end in the range from 0 up
        // to, but not including, 2048.
        for (int block = 0; block < 2000; ++block)
            render (h, 512);
    }

    EXPECT_GE (o->getState (7).position, 0.0);
    EXPECT_LT (o->getState (7).position, 2048.0);
}
