/*
 * Plays known ramps through a looper and compares the output sample by sample. A ramp holds its
 * own index in the left channel and the negated index in the right, so an output value tells which
 * position was read, and a flat envelope with gain 1 leaves it unscaled. LooperRig loads the audio
 * from a string; a test then sets attributes or ranges, queues a note and renders. The remaining
 * tests cover tempo sync, root note detection, state restore and heap use.
 */
#include "GeneratorRig.h"
#include "TestAudioProvider.h"

#include "modules/generators/AudioLooper.h"
#include "tests/support/CountingAllocator.h"

using namespace taiv;
using namespace taiv::test;

namespace
{
struct LooperRig : public GeneratorRig
{
    explicit LooperRig (const juce::String& file = "ramp:4000") : GeneratorRig ("AudioLooper")
    {
        // The envelope comes first so that voices hold a steady level, and the provider is set
        // before the string that names the audio to load.
        addFlatEnvelope();
        looper().getBuffer().setProvider (new TestAudioProvider());
        looper().getBuffer().setFromString (file);
    }

    AudioLooper& looper() { return as<AudioLooper>(); }
    AudioLooperVoice& voice (int i) { return *static_cast<AudioLooperVoice*> (synth->getVoiceAt (i)); }
    void set (int index, float value) { looper().setAttribute (index, value, juce::dontSendNotification); }
};
} // namespace

TEST (AudioLooper, AttributesDefaultsAndInitialValues)
{
    LooperRig r;
    auto& l = r.looper();

    // A looper's initial values are not its defaults: looping starts off although its default is
    // on, and SyncMode starts at 1 with default 0. Tests that need a loop therefore switch it on
    // themselves.
    struct Row { int index; const char* id; float initial, defaultValue; };
    const Row rows[] = {
        { 4, "SyncMode", 1, 0 }, { 5, "LoopEnabled", 0, 1 }, { 6, "PitchTracking", 0, 0 },
        { 7, "RootNote", 64, 64 }, { 8, "SampleStartMod", 0, 0 }, { 9, "Reversed", 0, 0 },
    };

    for (const auto& row : rows)
    {
        EXPECT_EQ (l.getAttributeId (row.index), juce::Identifier (row.id));
        EXPECT_EQ (l.getAttribute (row.index), row.initial) << row.id;
        EXPECT_EQ (l.getDefaultValue (row.index), row.defaultValue) << row.id;
    }

    EXPECT_EQ (l.getAttribute (10), -1.0f);
    EXPECT_EQ (l.getDefaultValue (10), -1.0f);

    // Negative start modulation is clamped to 0, and a fractional root note is truncated, not
    // rounded: 60.9 becomes 60.
    r.set (AudioLooper::SampleStartMod, -5.0f);
    EXPECT_EQ (l.getAttribute (AudioLooper::SampleStartMod), 0.0f);
    r.set (AudioLooper::RootNote, 60.9f);
    EXPECT_EQ (l.getAttribute (AudioLooper::RootNote), 60.0f);

    auto doc = l.createDocumentation();
    // Four parameters from the base synth plus the looper's six, indices 4 to 9.
    ASSERT_EQ (doc->getParameters().size(), 10);
    EXPECT_EQ (doc->getParameters()[8].label, "Sample Start modulation");
}

TEST (AudioLooper, TempoSyncFactorOfVoiceZero)
{
    struct Case { int mode; double bpm; float factor; };
    // The factor is the audio's length over the synced length. 88200 samples at 44100 Hz last 2 s;
    // mode 4 fits four beats, 2 s at 120 bpm (1.0) and 4 s at 60 bpm (0.5). Modes 0 and 9 give the
    // same 4.0 as mode 2, one beat of 0.5 s. Mode 1 leaves the factor at 1. At 1000 bpm mode 4
    // would work out at about 8.3, yet 1 is expected.
    const Case cases[] = {
        { 4, 120.0, 1.0f }, { 4, 60.0, 0.5f }, { 2, 120.0, 4.0f }, { 0, 120.0, 4.0f }, { 9, 120.0, 4.0f },
        { 3, 120.0, 2.0f }, { 5, 120.0, 0.5f }, { 6, 120.0, 0.25f }, { 1, 120.0, 1.0f }, { 4, 1000.0, 1.0f },
    };

    for (const auto& c : cases)
    {
        LooperRig r ("ramp:88200");
        // Stored before the mode is set, because setting the mode is what computes the factor
        // here.
        r.mc.getAudioRoad().currentTempo.store (c.bpm);
        r.set (AudioLooper::SyncMode, (float) c.mode);
        EXPECT_FLOAT_EQ (r.voice (0).getSyncFactor(), c.factor) << c.mode << " at " << c.bpm;

        // Only voice 0 takes it.
        EXPECT_EQ (r.voice (1).getSyncFactor(), 1.0f);
    }

    // A tempo change recomputes it.
    LooperRig r ("ramp:88200");
    r.set (AudioLooper::SyncMode, 4.0f);
    r.mc.getAudioRoad().currentTempo.store (60.0);
    r.looper().tempoChanged (60.0);
    EXPECT_FLOAT_EQ (r.voice (0).getSyncFactor(), 0.5f);

    // Without audio the factor is 1.
    LooperRig empty ("missing");
    empty.set (AudioLooper::SyncMode, 4.0f);
    EXPECT_EQ (empty.voice (0).getSyncFactor(), 1.0f);
}

TEST (AudioLooper, ForwardLoopCyclesBackToTheLoopStart)
{
    LooperRig r;
    r.set (AudioLooper::LoopEnabled, 1.0f);
    r.looper().getBuffer().setLoopRange ({ 1000, 2000 });
    r.noteOn (64);
    auto out = r.render (3600);

    for (int i = 0; i < 3600; ++i)
    {
        // The loop end is exclusive: output 1999 reads position 1999, output 2000 jumps to 1000,
        // and output 3000 does so again. Note 64 has no effect on speed because pitch tracking
        // starts off.
        const auto expected = i < 2000 ? i : 1000 + (i - 2000) % 1000;
        ASSERT_EQ (out.getSample (0, i), (float) expected) << i;
        ASSERT_EQ (out.getSample (1, i), (float) -expected) << i;
    }
}

TEST (AudioLooper, OneShotEndsSilentAndResetsTheVoice)
{
    for (const bool reverse : { false, true })
    {
        LooperRig r ("ramp:700");
        r.set (AudioLooper::Reversed, reverse ? 1.0f : 0.0f);
        r.noteOn (64);
        // Two blocks of 512, so the 700 samples end inside the second one and the voice has to be
        // free by its end.
        auto out = r.render (1024);

        // Read positions 0 .. R - 2 (or R - 1 down to 1), then silence from pos + 2 > R on.
        for (int i = 0; i < 699; ++i)
            ASSERT_EQ (out.getSample (0, i), (float) (reverse ? 699 - i : i)) << i;

        for (int i = 699; i < 1024; ++i)
            ASSERT_EQ (out.getSample (0, i), 0.0f) << i;

        EXPECT_EQ (r.looper().getNumActiveVoices(), 0);
    }
}

TEST (AudioLooper, PitchTrackingPlaysRelativeToTheRootNote)
{
    struct Case { int note; double speed; };
    // Speed is 2 to the power of (note - root) / 12, so an octave above 60 doubles it. Even then
    // 1000 outputs reach position 2000, well inside the 4000 sample ramp.
    const Case cases[] = { { 72, 2.0 }, { 48, 0.5 }, { 60, 1.0 } };

    for (const auto& c : cases)
    {
        LooperRig r;
        r.set (AudioLooper::PitchTracking, 1.0f);
        r.set (AudioLooper::RootNote, 60.0f);
        r.noteOn (c.note);
        auto out = r.render (1000);

        // The odd stride also lands between samples: at half speed output 13 reads position 6.5,
        // where interpolating a ramp gives 6.5 again.
        for (int i = 0; i < 1000; i += 13)
            ASSERT_NEAR (out.getSample (0, i), c.speed * i, 1e-3) << c.note << " at " << i;
    }

    // Off: the note plays no part.
    LooperRig plain;
    plain.noteOn (100);
    EXPECT_EQ (plain.render (200).getSample (0, 150), 150.0f);
}

TEST (AudioLooper, EmptyCyclesAndMissingAudioRenderSilence)
{
    // The buffer clamps a loop range before the sample range to an empty loop
    // at its start, and an empty loop means the whole range loops.
    LooperRig emptyLoop;
    emptyLoop.set (AudioLooper::LoopEnabled, 1.0f);
    emptyLoop.looper().getBuffer().setRange ({ 300, 4000 });
    emptyLoop.looper().getBuffer().setLoopRange ({ 100, 200 });
    EXPECT_TRUE (emptyLoop.looper().getBuffer().getLoopRange().isEmpty());
    emptyLoop.noteOn (64);
    // The range starts at 300, where the ramp is already above zero, so any sound proves that the
    // voice reads the sample range.
    EXPECT_GT (peakOf (emptyLoop.renderBlock(), 0), 0.0f);
    EXPECT_EQ (emptyLoop.looper().getNumActiveVoices(), 1);

    // An empty sample range, looped.
    LooperRig emptyRange;
    emptyRange.set (AudioLooper::LoopEnabled, 1.0f);
    // A cycle of length 0 has nothing to wrap into; the block still has to finish, and with
    // silence.
    emptyRange.looper().getBuffer().setRange ({ 300, 300 });
    emptyRange.noteOn (64);
    EXPECT_EQ (peakOf (emptyRange.renderBlock(), 0), 0.0f);

    LooperRig noFile ("missing");
    noFile.noteOn (64);
    EXPECT_EQ (peakOf (noFile.renderBlock(), 0), 0.0f);
    EXPECT_EQ (noFile.looper().getNumActiveVoices(), 0);
}

TEST (AudioLooper, PitchOfNewAudioSetsTheRootNote)
{
    LooperRig r ("ramp:10");
    r.set (AudioLooper::PitchTracking, 1.0f);
    r.looper().getBuffer().setFromString ("sine:220:8192");
    // 220 Hz is one octave below 440 Hz, which is note 69, so the root becomes 57.
    EXPECT_EQ (r.looper().getAttribute (AudioLooper::RootNote), 57.0f);

    EXPECT_EQ (AudioLooper::getNoteForFrequency (440.0), 69);
    // 2 Hz works out at about -24 and is answered with 0, while 20000 Hz works out at about 135,
    // above the top note 127, and is answered with -1.
    EXPECT_EQ (AudioLooper::getNoteForFrequency (2.0), 0);
    EXPECT_EQ (AudioLooper::getNoteForFrequency (20000.0), -1);
}

TEST (AudioLooper, StateRoundTripRestoresTheFileBeforeTheSyncMode)
{
    LooperRig r ("ramp:88200");
    r.looper().getBuffer().setRange ({ 0, 44100 });
    r.looper().getBuffer().setLoopRange ({ 100, 2000 });
    r.set (AudioLooper::LoopEnabled, 1.0f);
    r.set (AudioLooper::RootNote, 50.0f);
    r.set (AudioLooper::Reversed, 1.0f);
    r.set (AudioLooper::SampleStartMod, 20.0f);
    r.set (AudioLooper::SyncMode, 4.0f);

    const auto tree = r.looper().exportAsValueTree();
    EXPECT_EQ (tree.getProperty ("FileName").toString(), "ramp:88200");
    EXPECT_EQ ((int) tree.getProperty ("max"), 44100);
    EXPECT_EQ ((int) tree.getProperty ("loopStart"), 100);

    // Starts with different, much shorter audio, so a factor computed before the file and its
    // range are restored would not match.
    LooperRig other ("ramp:10");
    other.looper().restoreFromValueTree (tree);

    for (int i = 4; i < 10; ++i)
        EXPECT_EQ (other.looper().getAttribute (i), r.looper().getAttribute (i)) << i;

    EXPECT_EQ (other.looper().getBuffer().getCurrentRange(), juce::Range<int> (0, 44100));
    EXPECT_EQ (other.looper().getBuffer().getLoopRange(), juce::Range<int> (100, 2000));
    // The restored range is 44100 samples, 1 s, against four beats of 2 s at 120 bpm. Using the
    // whole file would give 1.0.
    EXPECT_FLOAT_EQ (other.voice (0).getSyncFactor(), 0.5f);

    auto partial = tree.createCopy();
    partial.removeProperty ("RootNote", nullptr);
    other.looper().restoreFromValueTree (partial);
    // A property missing from the tree reads as 0; neither the default of 64 nor the previous 50
    // is kept.
    EXPECT_EQ (other.looper().getAttribute (AudioLooper::RootNote), 0.0f);
}

TEST (AudioLooper, RendersWithoutTouchingTheHeap)
{
    LooperRig r;
    r.set (AudioLooper::LoopEnabled, 1.0f);
    juce::AudioBuffer<float> out (2, r.blockSize);
    r.noteOn (60);
    // A first block is rendered before counting starts, so one-time allocations are not counted.
    // renderBlockInto is used because renderBlock creates a buffer on each call.
    r.renderBlockInto (out);

    ScopedAllocationCounter counter;

    for (int i = 0; i < 20; ++i)
    {
        // Starts a second voice while counting, so queueing an event and starting a note must also
        // stay off the heap.
        if (i == 4)
            r.noteOn (67, 10);

        r.renderBlockInto (out);
    }

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}
