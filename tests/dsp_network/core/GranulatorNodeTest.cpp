/*
 * Drives the granular synthesiser node through a small harness and checks its parameters, note
 * handling, grain timing, grain contents and pass-through. The tests load seeded noise, prepare
 * the node, send note and pedal events, run it by frames or blocks and then read the grain state
 * straight from the node object. Order matters: loading data stops the grains and drops the held
 * notes, so a note has to be sent after the data it should play. Fixed seeds for the noise and for
 * the grain generator make the jitter and the spread repeat from run to run.
 */
#include "data/MultiChannelAudioBuffer.h"
#include "dsp_network/core/GranulatorNode.h"
#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <limits>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** core.granulator in a harness network with a seeded generator. */
struct GranulatorHarness : public NodeHarness
{
    GranulatorHarness() : NodeHarness ("core.granulator") { grains().setRandomSeed (1234); }

    // Both accessors dereference what the harness hands back, so they need a node that exists and
    // has its embedded audio data.
    taiv::MultiChannelAudioBuffer& file() { return *embeddedData<taiv::MultiChannelAudioBuffer>(); }
    core::granulator& grains() { return *object<core::granulator>(); }

    void loadNoise (int numSamples, double rate = 44100.0)
    {
        // The generator is local and starts from the same seed on each call, so equal lengths give
        // equal noise. Channel 0 is filled completely before channel 1, so the two channels hold
        // different samples, from -0.5 up to 0.5.
        juce::Random r (7);
        juce::AudioBuffer<float> b (2, numSamples);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (c, i, r.nextFloat() - 0.5f);

        file().loadBuffer (b, rate);
    }

    // Number and value are cut to eight bits, so callers stay within the MIDI range. The tests
    // give a note-off the id of its note-on, while pedal and all-notes-off events leave the id at
    // 0.
    void event (taiv::TaivEvent::Type t, int number, int value, uint16_t id = 0)
    {
        taiv::TaivEvent e (t, 1, (uint8_t) number, (uint8_t) value);
        e.setEventId (id);
        node()->handleEvent (e);
    }

    void noteOn (int note, uint16_t id) { event (taiv::TaivEvent::Type::NoteOn, note, 100, id); }

    /** A second of noise at 44.1 kHz, prepared, the note held until its first grain runs. */
    void holdNoteOverNoise (int note)
    {
        // The note comes last because loading data clears the held notes. 2000 frames exceed the
        // default spacing of 1764 samples but stay well below two of them, which leaves a single
        // grain running for the pitch test.
        loadNoise (44100);
        prepare (44100.0, 512, 2);
        noteOn (note, 1);
        runAndCollectStarts (2000);
    }
    void noteOff (int note, uint16_t id) { event (taiv::TaivEvent::Type::NoteOff, note, 0, id); }
    void pedal (int value) { event (taiv::TaivEvent::Type::Controller, 64, value); }

    /** Runs frames one by one through the node; returns the frames at which a grain started. */
    std::vector<int> runAndCollectStarts (int numFrames)
    {
        std::vector<int> starts;
        // A start shows as a rise of the active count. Taking the count before the loop keeps
        // grains that were already running out of the result; a falling count, when a grain ends,
        // just updates the value to compare with.
        int active = grains().getNumActiveGrains();
        float frame[2] = {};

        for (int i = 0; i < numFrames; ++i)
        {
            FrameData f { frame, 2 };
            node()->processFrame (f);
            const int now = grains().getNumActiveGrains();

            if (now > active)
                starts.push_back (i);

            active = now;
        }

        return starts;
    }
};
} // namespace

//==============================================================================
TEST (GranulatorNodeTest, ParametersAndDerivedValues)
{
    GranulatorHarness h;
    EXPECT_EQ (h.node()->getNodeDescription(), "A granular synthesiser");
    EXPECT_FALSE (h.node()->isPolyphonic());

    auto specs = h.node()->getParameterDescriptions();
    ASSERT_EQ (specs.size(), 6);
    // The order is part of the check, because the range tests below pick Pitch as index 1 and
    // GrainSize as index 2.
    const char* ids[] = { "Position", "Pitch", "GrainSize", "Density", "Spread", "Detune" };

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (specs[i].getId(), ids[i]);

    EXPECT_EQ (specs[1].start, 0.5f);
    EXPECT_EQ (specs[1].end, 2.0f);
    // This skew puts a pitch factor of 1 in the middle of the range: log(0.5) / log((1 - 0.5) / (2
    // - 0.5)) = log(0.5) / log(1/3) = 0.6309.
    EXPECT_NEAR (specs[1].skew, 0.63092977f, 1e-6f);
    EXPECT_EQ (specs[2].defaultValue, 80.0f);

    h.prepare (44100.0, 512, 2);

    struct Case
    {
        const char* name;
        double grainSize, density;
        double expectedLength;
        int expectedSpacing;
    };

    // 80 ms at 44.1 kHz are 3528 samples, and at density 0 a grain starts after half a length,
    // 1764. High densities meet a lower limit of 400 samples. Sizes are limited to 20 ... 800 ms,
    // so 10 ms gives 882 and 441, and 1000 ms gives 35280 and 17640.
    const Case cases[] = {
        { "defaults", 80.0, 0.0, 3528.0, 1764 },
        { "dense: the spacing stays at 400", 80.0, 0.99, 3528.0, 400 },
        { "above the range", 80.0, 1.0, 3528.0, 400 },
        { "short grains are 20 ms", 10.0, 0.0, 882.0, 441 },
        { "long grains are 800 ms", 1000.0, 0.0, 35280.0, 17640 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        h.setParameter ("GrainSize", c.grainSize);
        h.setParameter ("Density", c.density);
        EXPECT_EQ (h.grains().getGrainLength(), c.expectedLength);
        EXPECT_EQ (h.grains().getSpacing(), c.expectedSpacing);
    }

    // The last case left the grain size at its upper limit, so the defaults are set again first.
    // The expected gain equals 2 to the power of -0.3, where 2 is the overlap 3528 / 1764.
    h.setParameter ("GrainSize", 80.0);
    h.setParameter ("Density", 0.0);
    EXPECT_NEAR (h.grains().getGainCompensation(), 0.812252f, 1e-6f);
}

TEST (GranulatorNodeTest, HeldNotesAndThePedal)
{
    GranulatorHarness h;
    h.prepare (44100.0, 512, 2);

    for (int i = 0; i < 8; ++i)
        h.noteOn (60 + i, (uint16_t) (i + 1));

    // At most seven notes are held at a time. The eighth note-on is dropped and does not replace
    // an older note.
    EXPECT_EQ (h.grains().getNumHeldNotes(), 7);

    // The eighth note's note-off releases nothing.
    h.noteOff (67, 8);
    EXPECT_EQ (h.grains().getNumHeldNotes(), 7);

    h.noteOff (60, 1);
    EXPECT_EQ (h.grains().getNumHeldNotes(), 6);

    // A controller value of 65 holds the released notes and 64 lets them go, so the switch point
    // lies between the two. The repeated note-off for note 61 must not count twice: six held notes
    // less 61 and 62 leave four.
    h.pedal (65);
    h.noteOff (61, 2);
    h.noteOff (61, 2);
    h.noteOff (62, 3);
    EXPECT_EQ (h.grains().getNumHeldNotes(), 6);

    h.pedal (64);
    EXPECT_EQ (h.grains().getNumHeldNotes(), 4);

    h.event (taiv::TaivEvent::Type::AllNotesOff, 0, 0);
    EXPECT_EQ (h.grains().getNumHeldNotes(), 0);

    h.noteOn (60, 20);
    h.node()->reset();
    EXPECT_EQ (h.grains().getNumHeldNotes(), 0);
}

TEST (GranulatorNodeTest, GrainsStartEverySpacingWithJitter)
{
    GranulatorHarness h;
    h.loadNoise (44100);
    h.prepare (44100.0, 512, 2);
    h.noteOn (64, 1);

    const auto starts = h.runAndCollectStarts (20000);
    // Even with the widest gaps of about 2030 frames, 20000 frames have room for more than eight
    // starts, so the loop below has enough gaps to look at.
    ASSERT_GE (starts.size(), 8u);

    for (size_t i = 1; i < starts.size(); ++i)
    {
        const int gap = starts[i] - starts[i - 1];
        // The jitter is 15 percent either way, so gaps run from 1499 to 2028 frames. The extra -1
        // and +2 allow for rounding to whole frames.
        EXPECT_GE (gap, (int) (1764 * 0.85) - 1) << i;
        EXPECT_LE (gap, (int) (1764 * 1.15) + 2) << i;
    }

    // Note 64 of a single sample plays at the base speed, note 52 at half of it.
    const auto& g = h.grains().getGrain (0);
    EXPECT_DOUBLE_EQ (g.increment, 1.0);
    EXPECT_EQ (g.left.numSamples, 3528);
    EXPECT_EQ (g.quarter, 882);
}

TEST (GranulatorNodeTest, NotePitchAndDataRate)
{
    struct Case
    {
        int note;
        double dataRate, expectedIncrement;
    };

    // The increment is 2^((note - 64) / 12) times the data rate over the node's rate. Note 52 lies
    // an octave below 64 and gives 0.5, note 76 gives 2, and note 64 over 88.2 kHz data also gives
    // 2.
    for (auto c : { Case { 64, 44100.0, 1.0 }, Case { 52, 44100.0, 0.5 }, Case { 76, 44100.0, 2.0 }, Case { 64, 88200.0, 2.0 } })
    {
        SCOPED_TRACE (juce::String (c.note) + " at " + juce::String (c.dataRate));
        GranulatorHarness h;
        h.loadNoise (44100, c.dataRate);
        h.prepare (44100.0, 512, 2);
        h.noteOn (c.note, 1);
        h.runAndCollectStarts (3000);
        ASSERT_EQ (h.grains().getNumActiveGrains(), 1);
        EXPECT_DOUBLE_EQ (h.grains().getGrain (0).increment, c.expectedIncrement);
    }
}

TEST (GranulatorNodeTest, SpreadAndDetune)
{
    for (double spread : { 0.0, 1.0 })
    {
        GranulatorHarness h;
        h.loadNoise (44100);
        h.prepare (44100.0, 512, 2);
        h.setParameter ("Spread", spread);
        h.setParameter ("Detune", 1.0);
        // A spacing of 400 against a grain length of 3528 keeps many grains overlapping, which
        // gives the loop several random draws to check instead of one or two.
        h.setParameter ("Density", 0.99);
        h.noteOn (64, 1);
        h.runAndCollectStarts (12000);
        int checked = 0;
        bool someDetuned = false;

        for (int i = 0; i < core::granulator::NumGrains; ++i)
        {
            const auto& g = h.grains().getGrain (i);

            if (g.isIdle())
                continue;

            ++checked;

            if (spread == 0.0)
            {
                EXPECT_EQ (g.leftGain, 1.0f);
                EXPECT_EQ (g.rightGain, 1.0f);
            }
            else
            {
                // Spread moves level from one side to the other and keeps the sum at 2, so a grain
                // hard on one side has gains of 2 and 0.
                EXPECT_NEAR (g.leftGain + g.rightGain, 2.0f, 1e-6f);
                EXPECT_GE (g.leftGain, 0.0f);
                EXPECT_LE (g.leftGain, 2.0f);
            }

            EXPECT_GE (g.increment, 0.5);
            EXPECT_LE (g.increment, 2.0);
            someDetuned = someDetuned || g.increment != 1.0;
        }

        EXPECT_GE (checked, 5);
        EXPECT_TRUE (someDetuned);
    }
}

TEST (GranulatorNodeTest, PitchChangesRescaleRunningGrainsWithoutGrowing)
{
    GranulatorHarness h;
    h.holdNoteOverNoise (76);
    ASSERT_EQ (h.grains().getNumActiveGrains(), 1);
    EXPECT_DOUBLE_EQ (h.grains().getGrain (0).increment, 2.0);

    // Going back and forth fifty times shows that a rescale does not build on the one before it.
    // The single frame after each setter call is needed because the new pitch is taken over during
    // processing. The note's own factor of 2 times a pitch of 2 gives 4, and the gain rises to
    // 2^0.3, about 1.231.
    for (int i = 0; i < 50; ++i)
    {
        h.setParameter ("Pitch", 2.0);
        h.runAndCollectStarts (1);
        EXPECT_DOUBLE_EQ (h.grains().getGrain (0).increment, 4.0);
        EXPECT_NEAR (h.grains().getGrain (0).gain, std::pow (2.0f, 0.3f), 1e-5f);
        h.setParameter ("Pitch", 1.0);
        h.runAndCollectStarts (1);
    }

    // Back at the first pitch: the note's own factor and a gain of 1.
    EXPECT_NEAR (h.grains().getGrain (0).increment, 2.0, 1e-9);
    EXPECT_NEAR (h.grains().getGrain (0).gain, 1.0f, 1e-5f);
}

TEST (GranulatorNodeTest, PitchOfZeroOrBelowStartsNoGrainsAndAPositiveOneSoundsAgain)
{
    for (const double bad : { 0.0, -1.0, -0.5, std::numeric_limits<double>::quiet_NaN() })
    {
        SCOPED_TRACE (bad);
        GranulatorHarness h;
        h.holdNoteOverNoise (64);
        ASSERT_GE (h.grains().getNumActiveGrains(), 1);

        // The running grains play out; no grain starts that would never end.
        h.grains().setPitch (bad);
        // Half the largest int works as "no start due": 20000 frames come nowhere near it, while
        // the running grain of 3528 samples has time to end.
        EXPECT_EQ (h.grains().getSpacing(), std::numeric_limits<int>::max() / 2);
        EXPECT_TRUE (h.runAndCollectStarts (20000).empty());
        EXPECT_EQ (h.grains().getNumActiveGrains(), 0);

        h.grains().setPitch (1.0);
        EXPECT_FALSE (h.runAndCollectStarts (4000).empty());

        for (int i = 0; i < core::granulator::NumGrains; ++i)
            if (! h.grains().getGrain (i).isIdle())
            {
                EXPECT_DOUBLE_EQ (h.grains().getGrain (i).increment, 1.0) << i;
            }

        juce::AudioBuffer<float> b (2, 512);
        b.clear();
        h.process (b);
        EXPECT_GT (b.getMagnitude (0, 512), 0.0f);
    }
}

TEST (GranulatorNodeTest, GrainsStayInsideShortSamples)
{
    for (double position : { 0.0, 0.5, 1.0 })
    {
        SCOPED_TRACE (position);
        GranulatorHarness h;
        h.loadNoise (1000);
        h.prepare (44100.0, 512, 2);
        h.setParameter ("Position", position);
        h.setParameter ("Spread", 1.0);
        h.setParameter ("Density", 0.99);
        h.noteOn (64, 1);

        const auto& b = h.file().getBuffer();
        const float* first = b.getReadPointer (0);
        int seen = 0;

        for (int block = 0; block < 40; ++block)
        {
            h.runAndCollectStarts (400);

            for (int i = 0; i < core::granulator::NumGrains; ++i)
            {
                const auto& g = h.grains().getGrain (i);

                if (g.isIdle())
                    continue;

                ++seen;
                // The grain points straight into channel 0 of the loaded buffer, so its bounds can
                // be compared with the buffer's own. A full grain of 3528 samples is longer than
                // the 1000 samples of the file and has to be cut down.
                ASSERT_GE (g.left.data, first);
                ASSERT_LE (g.left.data + g.left.numSamples, first + 1000);
                ASSERT_GT (g.left.numSamples, 0);
            }
        }

        EXPECT_GT (seen, 0);
    }
}

TEST (GranulatorNodeTest, PassesWhatItCannotPlay)
{
    GranulatorHarness h;
    h.prepare (44100.0, 64, 2);
    h.noteOn (64, 1);

    // No data: stereo passes.
    auto b = constantBuffer (2, 64, 0.5f);
    h.process (b);
    EXPECT_EQ (b.getSample (1, 63), 0.5f);

    h.loadNoise (44100);
    // Loading the noise forgot the first note, so it is sent again. With a note held and data
    // present, only the channel count can make the next buffers pass unchanged.
    h.noteOn (64, 1);

    for (int channels : { 1, 3 })
    {
        auto other = constantBuffer (channels, 5000, 0.5f);
        h.process (other);

        for (int c = 0; c < channels; ++c)
            EXPECT_EQ (other.getMagnitude (c, 0, 5000), 0.5f);
    }

    auto mono = constantBuffer (1, 5000, 0.5f);
    h.processFrames (mono);
    EXPECT_EQ (mono.getMagnitude (0, 0, 5000), 0.5f);

    // Stereo blocks play, and after the note is released and the grains end, the input passes again.
    auto s = constantBuffer (2, 8000, 0.0f);
    h.process (s);
    EXPECT_GT (s.getMagnitude (0, 8000), 0.0f);

    h.noteOff (64, 1);
    // 8000 samples are more than twice a grain's length, so the grains still running at the
    // note-off end inside this block.
    auto tail = constantBuffer (2, 8000, 0.0f);
    h.process (tail);
    auto after = constantBuffer (2, 512, 0.25f);
    h.process (after);
    EXPECT_EQ (after.getMagnitude (0, 512), 0.25f);
    EXPECT_EQ (h.grains().getNumActiveGrains(), 0);
}

TEST (GranulatorNodeTest, NewDataStopsTheGrainsAndForgetsTheNotes)
{
    GranulatorHarness h;
    h.loadNoise (44100);
    h.prepare (44100.0, 512, 2);
    h.noteOn (64, 1);
    h.runAndCollectStarts (3000);
    ASSERT_GT (h.grains().getNumActiveGrains(), 0);

    h.loadNoise (20000);
    EXPECT_EQ (h.grains().getNumActiveGrains(), 0);
    EXPECT_EQ (h.grains().getNumHeldNotes(), 0);
}

TEST (GranulatorNodeTest, NoProcessPathAllocates)
{
    GranulatorHarness h;
    h.loadNoise (44100);
    h.prepare (44100.0, 256, 2);
    h.setParameter ("Density", 0.99);
    auto b = constantBuffer (2, 256, 0.0f);

    // The counter starts after the buffer, the data and the parameters are set up, so just the
    // events, the processing, the pitch setter and the reset are measured.
    taiv::test::ScopedAllocationCounter counter;

    for (int i = 0; i < 7; ++i)
        h.noteOn (60 + i, (uint16_t) (i + 1));

    for (int i = 0; i < 100; ++i)
        h.process (b);

    h.processFrames (b);
    // The setter runs where the parameter is set; the audio thread takes the new pitch.
    h.grains().setPitch (1.5);
    h.process (b);
    h.pedal (127);
    h.noteOff (60, 1);
    h.pedal (0);
    h.node()->reset();
    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}
