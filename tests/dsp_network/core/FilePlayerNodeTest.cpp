/*
 * Plays test audio through core.file_player and compares the output with values computed here from
 * the same buffer. PlayerHarness supplies the node, its embedded file and note-ons; distinctAudio
 * makes the source, and expectedLoopRead recomputes an interpolated, looped read of it. A MIDI
 * test has to load its file before the note, because new data clears what a voice was playing.
 * Further tests cover loop limits, display positions, a held data lock and heap use.
 */
#include "data/MultiChannelAudioBuffer.h"
#include "dsp_network/core/FilePlayerNode.h"
#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/PrivateTempFolder.h"

#include <thread>

#include <gtest/gtest.h>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** Audio whose every sample differs: channel c, sample i. */
juce::AudioBuffer<float> distinctAudio (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);

    // Channel 0 carries a rising ramp and channel 1 a falling one of half the slope, under a
    // shared sine, so a wrong position or a swapped channel shows in the result. Sample 0 is 0 in
    // both channels and proves nothing by itself.
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, 0.001f * (float) i * (c == 0 ? 1.0f : -0.5f) + 0.1f * (float) std::sin (0.37 * i));

    return b;
}

/** The player's looped read, written out plainly: sample x of a channel whose
    loop is [s, s + L). */
float expectedLoopRead (const juce::AudioBuffer<float>& b, int c, double x, int s, int L)
{
    // Positions before the loop start are read as they are, so playback runs through the lead-in
    // once and then repeats the loop. With s = 200 and L = 400, k = 199 stays 199, 600 becomes 200
    // and 1001 becomes 201.
    auto index = [&] (int k) { return k < s ? juce::jmax (0, k) : s + ((k - s) % L); };
    const int i = (int) x;
    const float f = (float) (x - i);
    const float a = b.getSample (c, index (i));
    // The neighbour is wrapped too: with a loop from 200 to 600, x = 599.5 blends sample 599 with
    // sample 200, not 600.
    const float n = b.getSample (c, index (i + 1));
    return (float) (a + ((double) n - a) * f);
}

/** core.file_player in a harness network with its embedded audio file. */
struct PlayerHarness : public NodeHarness
{
    explicit PlayerHarness (bool poly = false) : NodeHarness ("core.file_player", poly) {}

    taiv::MultiChannelAudioBuffer& file() { return *embeddedData<taiv::MultiChannelAudioBuffer>(); }
    // Dereferenced without a check, so it fits a harness built with poly = false; poly() below
    // needs one built with true.
    core::file_player<1>& mono() { return *object<core::file_player<1>>(); }
    core::file_player<256>& poly() { return *object<core::file_player<256>>(); }

    void processInBlocks (juce::AudioBuffer<float>& b, int blockSize)
    {
        // The last block takes what is left: 3000 samples in blocks of 256 make 11 full blocks and
        // one of 184.
        for (int start = 0; start < b.getNumSamples(); start += blockSize)
        {
            // Four pointers are the limit, so b may have at most four channels.
            float* ch[4] = {};

            for (int c = 0; c < b.getNumChannels(); ++c)
                ch[c] = b.getWritePointer (c, start);

            ProcessBlockData d { ch, nullptr, juce::jmin (blockSize, b.getNumSamples() - start), 0, b.getNumChannels() };
            network().process (d);
        }
    }

    void noteOn (int note, int velocity = 100, int transpose = 0)
    {
        taiv::TaivEvent e (taiv::TaivEvent::Type::NoteOn, 1, (uint8_t) note, (uint8_t) velocity);
        e.setTransposeAmount (transpose);
        node()->handleEvent (e);
    }
};

// A loopEnd that is not above loopStart means that no loop is set and the whole file repeats.
struct StaticCase
{
    const char* name;
    int fileChannels;
    double fileRate, playRate, freqRatio;
    int loopStart, loopEnd;
};
} // namespace

//==============================================================================
TEST (FilePlayerNodeTest, ParametersAndForms)
{
    for (bool poly : { false, true })
    {
        PlayerHarness h (poly);
        ASSERT_NE (h.node(), nullptr);
        EXPECT_EQ (h.node()->isPolyphonic(), poly);
        EXPECT_EQ (h.node()->getNodeDescription(), "A simple file player with multiple playback modes");
        EXPECT_FALSE (h.node()->isProcessingTaivEvent());
        ASSERT_NE (h.slot(), nullptr);

        auto specs = h.node()->getParameterDescriptions();
        ASSERT_EQ (specs.size(), 4);
        EXPECT_EQ (specs[0].getId(), "PlaybackMode");
        EXPECT_EQ (specs[0].valueNames, juce::StringArray ({ "Static", "Signal in", "MIDI" }));
        EXPECT_EQ (specs[1].getId(), "Gate");
        EXPECT_EQ (specs[1].defaultValue, 1.0f);
        EXPECT_EQ (specs[2].getId(), "RootFrequency");
        EXPECT_EQ (specs[2].start, 20.0f);
        EXPECT_EQ (specs[2].end, 2000.0f);
        EXPECT_EQ (specs[2].defaultValue, 440.0f);
        EXPECT_EQ (specs[3].getId(), "FreqRatio");
        EXPECT_EQ (specs[3].end, 2.0f);
        EXPECT_FLOAT_EQ (specs[3].interval, 0.01f);
    }

    PlayerHarness h;
    // The described range of 20 to 2000 does not limit this call: 5000 is kept, and the cut comes
    // at 8000.
    h.setParameter ("RootFrequency", 5000.0);
    EXPECT_EQ (h.mono().getRootFrequency(), 5000.0);
    h.setParameter ("RootFrequency", 9000.0);
    EXPECT_EQ (h.mono().getRootFrequency(), 8000.0);
}

// Renders 3000 samples from a 1000-sample file, long enough to wrap at each of the listed speeds.
// Frame and block processing are held to the same expectation, so a difference between the two
// paths shows as well.
TEST (FilePlayerNodeTest, StaticPlaybackAddsTheLoopedFile)
{
    const StaticCase cases[] = {
        { "stereo at the processing rate", 2, 44100.0, 44100.0, 1.0, 0, 0 },
        { "mono file on both channels", 1, 44100.0, 44100.0, 1.0, 0, 0 },
        { "half speed, interpolated", 2, 44100.0, 44100.0, 0.5, 0, 0 },
        { "48 kHz file at 44.1 kHz", 2, 48000.0, 44100.0, 1.0, 0, 0 },
        { "loop range inside the file", 2, 44100.0, 44100.0, 1.0, 200, 600 },
        { "loop range with other rates", 1, 22050.0, 48000.0, 1.3, 100, 700 },
    };

    for (const auto& c : cases)
    {
        for (bool frames : { false, true })
        {
            SCOPED_TRACE (juce::String (c.name) + (frames ? " (frames)" : " (blocks)"));
            PlayerHarness h;
            const auto audio = distinctAudio (c.fileChannels, 1000);
            h.file().loadBuffer (audio, c.fileRate);

            if (c.loopEnd > c.loopStart)
                h.file().setLoopRange ({ c.loopStart, c.loopEnd });

            h.prepare (c.playRate, 256, 2);
            h.setParameter ("FreqRatio", c.freqRatio);
            h.setParameter ("Gate", 1.0);

            // A nonzero input shows that the file is added to the signal and does not replace it.
            auto b = constantBuffer (2, 3000, 0.25f);

            if (frames)
                h.processFrames (b);
            else
                h.processInBlocks (b, 256);

            // File samples advanced per output sample: 48000 / 44100 gives about 1.088, and 1.3 *
            // 22050 / 48000 about 0.597.
            const double step = c.freqRatio * c.fileRate / c.playRate;
            const int s = c.loopEnd > c.loopStart ? c.loopStart : 0;
            const int L = c.loopEnd > c.loopStart ? c.loopEnd - c.loopStart : 1000;

            for (int i = 0; i < 3000; ++i)
            {
                for (int ch = 0; ch < 2; ++ch)
                {
                    // The position counts from 0 even when the loop starts at 200, since playback
                    // enters at the start of the file. A mono file has no channel 1, so jmin makes
                    // both outputs expect its channel 0.
                    const float e = 0.25f + expectedLoopRead (audio, juce::jmin (ch, c.fileChannels - 1), i * step, s, L);
                    ASSERT_NEAR (b.getSample (ch, i), e, 2e-6f) << "sample " << i << " channel " << ch;
                }
            }
        }
    }
}

TEST (FilePlayerNodeTest, GateStopsAndRestartsAndNoFilePasses)
{
    PlayerHarness h;
    h.prepare (44100.0, 64, 2);

    // No file: Static passes the input, Signal in is silent.
    auto b = constantBuffer (2, 64, 0.5f);
    h.process (b);
    EXPECT_EQ (b.getSample (1, 63), 0.5f);

    // The buffer still holds 0.5 here, so silence afterwards means that this mode overwrote its
    // input.
    h.setParameter ("PlaybackMode", 1.0);
    h.process (b);
    EXPECT_EQ (b.getMagnitude (0, 64), 0.0f);

    h.setParameter ("PlaybackMode", 0.0);
    const auto audio = distinctAudio (2, 100);
    h.file().loadBuffer (audio, 44100.0);
    h.setParameter ("Gate", 0.0);
    b = constantBuffer (2, 64, 0.5f);
    h.process (b);
    EXPECT_EQ (b.getSample (0, 10), 0.5f);

    // Opening the gate restarts at position 0; speed 1 and a zero input make the output equal the
    // file's first three samples exactly.
    h.setParameter ("Gate", 1.0);
    b = constantBuffer (2, 3, 0.0f);
    h.process (b);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (b.getSample (0, i), audio.getSample (0, i));
}

// The left input is a position from 0 to 1, scaled by the 1000 samples and cut to the valid
// indices: 0.5 reads 500, 1.0 and 2.0 both read 999, and -1.0 reads 0. The output replaces the
// input in this mode, so it must equal the file sample exactly.
TEST (FilePlayerNodeTest, SignalInReadsAtTheInputPosition)
{
    struct Case
    {
        float input;
        int expectedIndex;
    };

    PlayerHarness h;
    const auto audio = distinctAudio (2, 1000);
    h.file().loadBuffer (audio, 44100.0);
    h.prepare (44100.0, 16, 2);
    h.setParameter ("PlaybackMode", 1.0);

    for (auto c : { Case { 0.5f, 500 }, Case { -1.0f, 0 }, Case { 2.0f, 999 }, Case { 0.0f, 0 }, Case { 1.0f, 999 } })
    {
        for (bool frames : { false, true })
        {
            SCOPED_TRACE (juce::String (c.input) + (frames ? " frames" : " block"));
            auto b = constantBuffer (2, 16, c.input);
            b.setSample (1, 3, 123.0f); // only the left sample positions

            if (frames)
                h.processFrames (b);
            else
                h.process (b);

            for (int i = 0; i < 16; ++i)
            {
                EXPECT_EQ (b.getSample (0, i), audio.getSample (0, c.expectedIndex));
                EXPECT_EQ (b.getSample (1, i), audio.getSample (1, c.expectedIndex));
            }
        }
    }

    // A mono block gets the left channel.
    auto m = constantBuffer (1, 4, 0.5f);
    h.process (m);
    EXPECT_EQ (m.getSample (0, 2), audio.getSample (0, 500));
}

// With a single loaded buffer the note does not change the pitch: 60, 72 and 30 give the same
// increment of 1.0 despite a root frequency of 100.
TEST (FilePlayerNodeTest, MidiWithOneFileRestartsAtItsOwnSpeed)
{
    PlayerHarness h;
    const auto audio = distinctAudio (2, 500);
    h.prepare (44100.0, 32, 2);
    h.setParameter ("PlaybackMode", 2.0);
    h.setParameter ("RootFrequency", 100.0);
    h.file().loadBuffer (audio, 44100.0);

    // New data: silent until a note starts it.
    auto b = constantBuffer (2, 32, 0.0f);
    h.process (b);
    EXPECT_EQ (b.getMagnitude (0, 32), 0.0f);

    for (int note : { 60, 72, 30 })
    {
        for (double ratio : { 1.0, 0.5 })
        {
            SCOPED_TRACE (juce::String (note) + " ratio " + juce::String (ratio));
            // FreqRatio is applied while rendering and is not part of the stored increment, which
            // stays 1.0 at ratio 0.5. Output sample 3 then lies halfway between file samples 1 and
            // 2.
            h.setParameter ("FreqRatio", ratio);
            h.noteOn (note);
            EXPECT_EQ (h.mono().getVoice (0).increment.load(), 1.0);
            b = constantBuffer (2, 32, 0.0f);
            h.process (b);

            for (int i = 0; i < 32; ++i)
                ASSERT_NEAR (b.getSample (0, i), expectedLoopRead (audio, 0, i * ratio, 0, 500), 1e-6f);

            // Note-offs change nothing.
            taiv::TaivEvent off (taiv::TaivEvent::Type::NoteOff, 1, (uint8_t) note, 0);
            h.node()->handleEvent (off);
            EXPECT_EQ (h.mono().getVoice (0).increment.load(), 1.0);
        }
    }
}

// Checks that a note picks its zone and takes its speed from that zone's root key. The two files
// differ in length and channel count, and each note is compared with the file of its own zone.
TEST (FilePlayerNodeTest, MidiWithAMultiSampleSet)
{
    // Two zones from an SFZ file: keys 48..59 rooted at 48, keys 60..72 rooted at 60.
    taiv::test::PrivateTempFolder folder ("fileplayer");
    const auto low = distinctAudio (1, 400);
    const auto high = distinctAudio (2, 300);

    for (auto [name, audio] : { std::pair<const char*, const juce::AudioBuffer<float>*> { "low.wav", &low }, { "high.wav", &high } })
    {
        juce::WavAudioFormat wav;
        // The writer takes over the stream once it is created. JUCE writes 32-bit WAV as float,
        // which keeps the sample values close enough for the 1e-6 comparison. Each writer is
        // destroyed at the end of its pass, which completes the file before the set is loaded.
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (
            new juce::FileOutputStream (folder.get().getChildFile (name)), 44100.0, (unsigned) audio->getNumChannels(), 32, {}, 0));
        ASSERT_NE (w, nullptr);
        w->writeFromAudioSampleBuffer (*audio, 0, audio->getNumSamples());
    }

    folder.get().getChildFile ("set.sfz").replaceWithText ("<region> sample=low.wav lokey=48 hikey=59 pitch_keycenter=48\n"
                                                           "<region> sample=high.wav lokey=60 hikey=72 pitch_keycenter=60\n");

    for (bool poly : { false, true })
    {
        SCOPED_TRACE (poly ? "poly" : "mono");
        PlayerHarness h (poly);
        h.prepare (44100.0, 32, 2);
        h.setParameter ("PlaybackMode", 2.0);
        h.setParameter ("RootFrequency", 220.0);
        // The set has to be loaded by the time this call returns, since its two items are asserted
        // right after it.
        h.slot()->getSlotTree().setProperty (NetworkTreeIds::EmbeddedData,
                                             "{XYZ::SFZ}" + folder.get().getChildFile ("set.sfz").getFullPathName(), nullptr);
        ASSERT_EQ (h.file().getXYZItems().size(), 2);

        struct Case
        {
            int note;
            double expectedIncrement;
            const juce::AudioBuffer<float>* audio;
        };

        // Increments are 2^((note - zone root) / 12): key 72 in the zone rooted at 60 gives 2, and
        // key 54 in the one rooted at 48 gives 2^0.5. RootFrequency, 220 here, plays no part
        // inside a zone.
        const Case cases[] = { { 60, 1.0, &high }, { 72, 2.0, &high }, { 54, std::pow (2.0, 0.5), &low }, { 48, 1.0, &low } };
        auto increment = [&h, poly] { return poly ? h.poly().getVoice (0).increment.load() : h.mono().getVoice (0).increment.load(); };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.note);
            h.noteOn (c.note);
            EXPECT_DOUBLE_EQ (increment(), c.expectedIncrement);
            auto b = constantBuffer (2, 32, 0.0f);
            h.process (b);

            // The furthest read is position 62 plus its neighbour, so neither file reaches its end
            // and no wrap is involved.
            for (int i = 0; i < 32; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    ASSERT_NEAR (b.getSample (ch, i),
                                 expectedLoopRead (*c.audio, juce::jmin (ch, c.audio->getNumChannels() - 1), i * c.expectedIncrement, 0,
                                                   c.audio->getNumSamples()),
                                 1e-6f);
        }

        // Outside every zone: the speed falls back to the root frequency, the voice is silent.
        h.noteOn (90);
        // Key 90 is 21 semitones above key 69 at 440 Hz, so its frequency is about 1480 Hz;
        // divided by 220 that gives about 6.73.
        EXPECT_DOUBLE_EQ (increment(), 440.0 * std::pow (2.0, 21.0 / 12.0) / 220.0);
        auto b = constantBuffer (2, 32, 0.0f);
        h.process (b);
        EXPECT_EQ (b.getMagnitude (0, 32), 0.0f);
    }
}

// A second thread holds the data's write lock during the note-on and the block. Both must return
// without waiting for it: release is set only afterwards, so a blocking lock would hang the test.
TEST (FilePlayerNodeTest, MidiWhileTheDataIsBeingWrittenFallsBackToTheRootFrequency)
{
    PlayerHarness h;
    h.file().loadBuffer (distinctAudio (1, 100), 44100.0);
    h.prepare (44100.0, 32, 2);
    h.setParameter ("PlaybackMode", 2.0);
    h.setParameter ("RootFrequency", 220.0);

    std::atomic<bool> held { false }, release { false };
    std::thread writer ([&]
    {
        taiv::ReadWriteSpinLock::ScopedWriteLock sl (h.file().getDataLock());
        held = true;

        while (! release)
            std::this_thread::yield();
    });

    while (! held)
        std::this_thread::yield();

    // Key 69 is 440 Hz. Without access to the data the speed comes from the root frequency, 440 /
    // 220 = 2, and the voice's record ends up without audio.
    h.noteOn (69);
    EXPECT_DOUBLE_EQ (h.mono().getVoice (0).increment.load(), 2.0);
    EXPECT_FALSE (h.mono().getRecord (0).hasAudio());

    // The block passes unchanged while the writer holds the data.
    auto b = constantBuffer (2, 32, 0.5f);
    h.process (b);
    EXPECT_EQ (b.getSample (0, 31), 0.5f);

    // The checks above are EXPECTs, so a failing one still gets here; returning early would
    // destroy a thread that has not been joined, which ends the program.
    release = true;
    writer.join();
}

// Loop points become relative to the start of the sample range and are cut at its end: with
// samples 100 to 600, a loop of 300 to 900 becomes 200 to 800 and then 200 to 500.
TEST (FilePlayerNodeTest, LoopRangesAreCutToTheSampleRange)
{
    struct Case
    {
        const char* name;
        juce::Range<int> sampleRange, loopRange;
        int expectedStart, expectedEnd;
    };

    const Case cases[] = {
        { "no loop", { 0, 1000 }, {}, 0, 1000 },
        { "loop inside", { 0, 1000 }, { 200, 600 }, 200, 600 },
        { "loop and a later range", { 100, 600 }, { 300, 900 }, 200, 500 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PlayerHarness h;
        h.file().loadBuffer (distinctAudio (2, 1000), 44100.0);
        h.file().setLoopRange (c.loopRange);
        h.file().setRange (c.sampleRange);
        h.prepare (44100.0, 64, 2);

        const auto& r = h.mono().getRecord (0);
        EXPECT_EQ (r.rangeStart, c.expectedStart);
        EXPECT_EQ (r.rangeEnd, c.expectedEnd);
        // The voice's data has the length of the sample range, 500 in the last case; the loop does
        // not shorten it.
        EXPECT_EQ (r.left.numSamples, c.sampleRange.getLength());
    }
}

// The loop is cut to the channel, and if nothing valid remains the whole channel repeats from 0.
// So 8 to 40 in 10 samples loops over 8 and 9, and k = 10 gives 8, while 20 to 30 lies outside and
// k = 19 gives 19 % 10 = 9. Indices before the loop pass through, and negative ones become 0.
TEST (FilePlayerNodeTest, LoopIndicesNeverLeaveTheChannel)
{
    struct Case
    {
        const char* name;
        int start, end, n;
        std::vector<std::pair<int, int>> kToIndex;
    };

    const Case cases[] = {
        { "whole sample", 0, 0, 10, { { 0, 0 }, { 9, 9 }, { 10, 0 }, { 23, 3 }, { -4, 0 } } },
        { "loop", 4, 8, 10, { { 3, 3 }, { 4, 4 }, { 8, 4 }, { 11, 7 }, { 12, 4 } } },
        { "empty loop not at 0: the whole sample from 0", 5, 5, 10, { { 4, 4 }, { 9, 9 }, { 10, 0 }, { 15, 5 } } },
        { "inverted loop", 7, 3, 10, { { 12, 2 } } },
        { "loop past the channel", 8, 40, 10, { { 9, 9 }, { 10, 8 }, { 11, 9 } } },
        { "loop after the channel", 20, 30, 10, { { 10, 0 }, { 19, 9 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const snex::LoopIndex loop (c.start, c.end, c.n);

        for (auto [k, expected] : c.kToIndex)
            EXPECT_EQ (loop (k), expected) << "k " << k;

        // Sweeps well past both ends, since a result outside 0 to n - 1 would read outside the
        // channel.
        for (int k = -50; k < 500; ++k)
        {
            ASSERT_GE (loop (k), 0);
            ASSERT_LT (loop (k), c.n);
        }
    }
}

TEST (FilePlayerNodeTest, NewDataClearsEveryVoiceRecord)
{
    PlayerHarness h (true);
    h.file().loadBuffer (distinctAudio (2, 400), 44100.0);
    h.prepare (44100.0, 32, 2);
    h.setParameter ("PlaybackMode", 2.0);

    {
        // The scope limits the note-on to voice 3 and ends before the record is checked.
        NodeHarness::ScopedVoice v (h, 3);
        h.noteOn (60);
    }

    EXPECT_TRUE (h.poly().getRecord (3).hasAudio());

    // The load itself has to clear the record, before another block is processed, so that the
    // voice does not go on playing from the replaced data.
    h.file().loadBuffer (distinctAudio (2, 100), 44100.0);
    EXPECT_FALSE (h.poly().getRecord (3).hasAudio());

    // The voice adds nothing until its next note-on.
    NodeHarness::ScopedVoice v (h, 3);
    auto b = constantBuffer (2, 32, 0.0f);
    h.process (b);
    EXPECT_EQ (b.getMagnitude (0, 32), 0.0f);

    // b is still silent from the check above, so a level above 0 can only come from the new note.
    h.noteOn (60);
    h.process (b);
    EXPECT_GT (b.getMagnitude (0, 32), 0.0f);
}

// Each voice renders a different length, 16 samples for voice 1 and 32 for voice 2, so a position
// shared by both would not match. Voice 0 played nothing and must stay at 0.
TEST (FilePlayerNodeTest, VoicesPlayTheirOwnPositions)
{
    PlayerHarness h (true);
    const auto audio = distinctAudio (1, 300);
    h.file().loadBuffer (audio, 44100.0);
    h.prepare (44100.0, 16, 2);
    h.setParameter ("PlaybackMode", 2.0);

    for (int voice : { 1, 2 })
    {
        NodeHarness::ScopedVoice v (h, voice);
        h.noteOn (60);
        auto b = constantBuffer (2, 16 * voice, 0.0f);
        h.process (b);
    }

    EXPECT_EQ (h.poly().getVoice (1).position.load(), 16.0);
    EXPECT_EQ (h.poly().getVoice (2).position.load(), 32.0);
    EXPECT_EQ (h.poly().getVoice (0).position.load(), 0.0);
}

// The position runs on through the frames and the first block at one file sample per output
// sample, so those expected values count what was played so far. The value -1 is no valid position
// and shows whether anything was posted.
TEST (FilePlayerNodeTest, DisplayPositions)
{
    PlayerHarness h;
    h.file().loadBuffer (distinctAudio (2, 5000), 44100.0);
    h.prepare (44100.0, 64, 2);
    auto& hub = h.file().getUpdater();

    // The frame paths post on the 1025th frame after the last post.
    hub.setLastDisplayValue (-1.0f);
    auto b = constantBuffer (2, 1024, 0.0f);
    h.processFrames (b);
    EXPECT_EQ (hub.getLastDisplayValue(), -1.0f);

    auto one = constantBuffer (2, 1, 0.0f);
    h.processFrames (one);
    EXPECT_EQ (hub.getLastDisplayValue(), 1024.0f);

    hub.setLastDisplayValue (-1.0f);
    // These frames cover positions 1025 to 2048; the single frame after them is at 2049, again the
    // 1025th since the last post.
    b = constantBuffer (2, 1024, 0.0f);
    h.processFrames (b);
    EXPECT_EQ (hub.getLastDisplayValue(), -1.0f);
    h.processFrames (one);
    EXPECT_EQ (hub.getLastDisplayValue(), 2049.0f);

    // A block posts the position it starts at.
    auto block = constantBuffer (2, 64, 0.0f);
    h.process (block);
    EXPECT_EQ (hub.getLastDisplayValue(), 2050.0f);

    // In this mode the display shows the position that the input selects: 0.25 of 5000 samples is
    // 1250.
    h.setParameter ("PlaybackMode", 1.0);
    block = constantBuffer (2, 64, 0.25f);
    h.process (block);
    EXPECT_EQ (hub.getLastDisplayValue(), 1250.0f);
}

TEST (FilePlayerNodeTest, NoProcessPathAllocates)
{
    for (bool poly : { false, true })
    {
        PlayerHarness h (poly);
        h.file().loadBuffer (distinctAudio (2, 2000), 48000.0);
        h.prepare (44100.0, 128, 2);
        auto b = constantBuffer (2, 128, 0.3f);
        taiv::TaivEvent on (taiv::TaivEvent::Type::NoteOn, 1, 64, 90);

        for (double mode : { 0.0, 1.0, 2.0 })
        {
            h.setParameter ("PlaybackMode", mode);
            // Created after the mode change, the buffer and the event, so the count covers
            // selecting the voice, the note-on, both process paths and the reset, but not the
            // setup.
            taiv::test::ScopedAllocationCounter counter;
            NodeHarness::ScopedVoice v (h, poly ? 5 : -1);
            h.node()->handleEvent (on);
            h.process (b);
            h.processFrames (b);
            h.node()->reset();
            EXPECT_EQ (counter.getNumHeapCalls(), 0u) << "mode " << mode;
        }
    }
}

TEST (FilePlayerNodeTest, EveryVoiceOfThePolyphonicFormPlaysStatically)
{
    // A reset for all voices looks the sample up for each of them, not only
    // for the first one.
    PlayerHarness h (true);
    const auto audio = distinctAudio (2, 200);
    h.file().loadBuffer (audio, 44100.0);
    h.prepare (44100.0, 16, 2);

    // The first voice, one in between and the last of the 256. No note or gate change is sent, so
    // the sample must already be there after prepare, and each voice starts at position 0 whatever
    // the others have played.
    for (int voice : { 0, 5, 255 })
    {
        SCOPED_TRACE (voice);
        EXPECT_TRUE (h.poly().getRecord (voice).hasAudio());
        NodeHarness::ScopedVoice v (h, voice);
        auto b = constantBuffer (2, 16, 0.0f);
        h.process (b);

        for (int i = 0; i < 16; ++i)
            ASSERT_EQ (b.getSample (1, i), audio.getSample (1, i));
    }
}
