/*
 * Plays notes through a prepared generator and checks which voices start, fade, stop or end at
 * once. Each note sets the controller's uptime first, and that stamp decides which voice is oldest
 * when one has to be stolen; the event id ties a note-off to its voice. No test here renders
 * audio, so a killed voice stays in its fade and still counts as active until something resets it.
 */
#include "TestGenerator.h"

#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace taiv;
using namespace taiv::test;

namespace
{
/** A prepared generator with a gain envelope; notes start at the uptime the test sets. */
struct NotesFixture : public GeneratorFixture
{
    NotesFixture()
    {
        // A generator starts no voice without a gain envelope, so each fixture test depends on
        // this one.
        envelope = gen.addEnvelope();
        gen.prepareToPlay (44100.0, 512);
    }

    /** A note-on at the given uptime, so that start stamps order the voices. */
    void noteOn (int note, int eventId, double uptime, TaivEvent e = {})
    {
        // Must come before the note-on, since the voice takes its start stamp from the uptime.
        mc.getAudioRoad().uptime = uptime;

        // An event passed in is used as it stands; eventId then has no effect.
        if (e.isEmpty())
            e = makeEvent (TaivEvent::Type::NoteOn, note, 100, 0, eventId);

        gen.noteOnForEvent (e);
    }

    TestVoice* voicePlaying (int note) const { return gen.voicePlaying (note); }

    HoldEnvelope* envelope = nullptr;
};
} // namespace

TEST_F (NotesFixture, NoteOnStartsAVoiceWithTheEventsGainAndPitch)
{
    auto e = makeEvent (TaivEvent::Type::NoteOn, 64, 127, 0, 7);
    e.setGain (-6);
    e.setCoarseDetune (12);
    e.setFineDetune (-50);
    e.setTransposeAmount (2);
    noteOn (64, 7, 3.5, e);

    auto* v = voicePlaying (64);
    ASSERT_NE (v, nullptr);
    EXPECT_EQ (gen.getNumActiveVoices(), 1);
    EXPECT_EQ (v->numStarts, 1);
    EXPECT_EQ (v->getStartEvent(), e);
    EXPECT_EQ (v->getTransposeAmount(), 2);
    // -6 dB is 10^(-6/20) = 10^-0.3, about 0.5012. The fader starts with this same value as its
    // target.
    EXPECT_NEAR (v->getGainFactor(), std::pow (10.0f, -0.3f), 1.0e-5f);
    EXPECT_NEAR (v->getGainFader().getTargetValue(), 0.501187f, 1.0e-5f);
    // 12 semitones minus 50 cents make 11.5. The transpose amount of 2 is stored in the voice but
    // does not enter this factor.
    EXPECT_NEAR (v->getPitchFactor(), std::pow (2.0, 11.5 / 12.0), 1.0e-9);
    EXPECT_DOUBLE_EQ (v->getVoiceStartStamp(), 3.5);
    EXPECT_DOUBLE_EQ (v->getBaseUptimeDelta(), 1.0);
    EXPECT_TRUE (v->isKeyDown());
    EXPECT_EQ (gen.getCurrentVoice(), v);

    // A gain below -99 dB starts the voice silent.
    auto silent = makeEvent (TaivEvent::Type::NoteOn, 65, 100, 0, 8);
    silent.setGain (-100);
    noteOn (65, 8, 4.0, silent);
    EXPECT_EQ (voicePlaying (65)->getGainFactor(), 0.0f);
}

TEST (SynthNotes, NoVoiceStartsWithoutAGainEnvelope)
{
    MainController mc;
    TestGenerator gen (&mc);
    gen.prepareToPlay (44100.0, 512);

    // The same event is sent four times. Only the state of the envelope and its chain changes, so
    // a missing envelope, a bypassed one and a bypassed chain are each shown to block the start.
    gen.noteOnForEvent (makeEvent (TaivEvent::Type::NoteOn, 60, 100, 0, 1));
    EXPECT_EQ (gen.getNumActiveVoices(), 0);

    auto* env = gen.addEnvelope();
    env->setBypassed (true, juce::dontSendNotification);
    gen.noteOnForEvent (makeEvent (TaivEvent::Type::NoteOn, 60, 100, 0, 1));
    EXPECT_EQ (gen.getNumActiveVoices(), 0);

    env->setBypassed (false, juce::dontSendNotification);
    gen.getGainChain()->setBypassed (true, juce::dontSendNotification);
    gen.noteOnForEvent (makeEvent (TaivEvent::Type::NoteOn, 60, 100, 0, 1));
    EXPECT_EQ (gen.getNumActiveVoices(), 0);

    gen.getGainChain()->setBypassed (false, juce::dontSendNotification);
    gen.noteOnForEvent (makeEvent (TaivEvent::Type::NoteOn, 60, 100, 0, 1));
    EXPECT_EQ (gen.getNumActiveVoices(), 1);

    pumpMessages();
}

TEST_F (NotesFixture, StealingAtTheLimitResetsOrFadesTheOldestVoices)
{
    gen.setAttribute (ModulatorSynth::VoiceLimit, 4.0f, juce::dontSendNotification);
    ASSERT_EQ (gen.getEffectiveVoiceLimit(), 4);

    // Three sounding: free is 1, not above the 1 needed: the oldest fades.
    for (int i = 0; i < 3; ++i)
        noteOn (60 + i, i + 1, (double) i);

    noteOn (70, 10, 5.0);
    EXPECT_TRUE (voicePlaying (60)->isBeingKilled());
    EXPECT_FALSE (voicePlaying (61)->isBeingKilled());
    ASSERT_NE (voicePlaying (70), nullptr);
    // The fading voice still counts: three old ones and the new one make four.
    EXPECT_EQ (gen.getNumActiveVoices(), 4);

    // Four sounding, one of them killed already: with no room at all, the killed
    // one goes at once; then the oldest other fades.
    noteOn (71, 11, 6.0);
    // Resetting 60 leaves three voices. Fading 61 frees none yet, and the new note brings the
    // count back to four, so the limit is never passed.
    EXPECT_EQ (voicePlaying (60), nullptr);
    EXPECT_TRUE (voicePlaying (61)->isBeingKilled());
    EXPECT_FALSE (voicePlaying (62)->isBeingKilled());
    ASSERT_NE (voicePlaying (71), nullptr);
}

TEST_F (NotesFixture, ReleasedVoicesAreStolenFirst)
{
    // The envelope reports that it is playing after its note-off, as in a long release. Without
    // this the voice would end at once and there would be nothing released to steal.
    envelope->holdAfterStop = true; // released voices keep sounding

    for (int i = 0; i < 4; ++i)
        noteOn (60 + i, i + 1, (double) i);

    // Four sounding under a limit of four: no room at all.
    gen.setAttribute (ModulatorSynth::VoiceLimit, 4.0f, juce::dontSendNotification);

    // Id 3 belongs to note 62, which is neither the oldest nor the newest voice, so its removal
    // below can only come from being released.
    gen.noteOffForEvent (makeEvent (TaivEvent::Type::NoteOff, 62, 0, 0, 3));
    ASSERT_TRUE (voicePlaying (62)->isReleased());
    EXPECT_EQ (gen.getNumActiveVoices(), 4);

    // No room: the released voice is reset at once, then the oldest fades.
    noteOn (70, 10, 5.0);
    EXPECT_EQ (voicePlaying (62), nullptr);
    EXPECT_TRUE (voicePlaying (60)->isBeingKilled());
    EXPECT_FALSE (voicePlaying (61)->isBeingKilled());
    EXPECT_FALSE (voicePlaying (63)->isBeingKilled());
    ASSERT_NE (voicePlaying (70), nullptr);
}

TEST_F (NotesFixture, MoreSoundsThanTheLimitAreCutToIt)
{
    // With the generator's own sound for all notes, five sounds now match note 60. Under a limit
    // of two, only two of them may start a voice.
    for (int i = 0; i < 4; ++i)
        gen.addSound (new TestSound (60, 60));

    gen.setAttribute (ModulatorSynth::VoiceLimit, 2.0f, juce::dontSendNotification);
    noteOn (60, 1, 0.0);

    EXPECT_EQ (gen.getSoundsToBeStarted().size(), 2);
    EXPECT_EQ (gen.getNumActiveVoices(), 2);
}

TEST_F (NotesFixture, RetriggeredNotesFadeUnlessSwitchedOff)
{
    noteOn (60, 1, 0.0);
    // Fetched before the second note-on, because from then on two voices play note 60 and a lookup
    // by note is ambiguous.
    auto* first = voicePlaying (60);
    noteOn (60, 2, 1.0);
    EXPECT_TRUE (first->isBeingKilled());
    EXPECT_EQ (gen.getNumActiveVoices(), 2);

    gen.setShouldKillRetriggeredNote (false);
    noteOn (62, 3, 2.0);
    auto* third = voicePlaying (62);
    noteOn (62, 4, 3.0);
    EXPECT_FALSE (third->isBeingKilled());
}

TEST_F (NotesFixture, SoundsOfOneNoteAreSiblingsAndDieTogether)
{
    // The added sound covers note 60 alone, so that note starts two voices and 62 starts one.
    gen.addSound (new TestSound (60, 60));
    noteOn (60, 1, 0.0);
    noteOn (62, 2, 1.0);
    ASSERT_EQ (gen.getNumActiveVoices(), 3);

    juce::Array<TestVoice*> siblings;

    for (int i = 0; i < gen.getNumVoices(); ++i)
        if (gen.voice (i)->getCurrentlyPlayingNote() == 60)
            siblings.add (gen.voice (i));

    ASSERT_EQ (siblings.size(), 2);
    EXPECT_FALSE (siblings[0]->isBeingKilled() || siblings[1]->isBeingKilled()); // siblings are no retrigger

    // The result counts the given voice along with its siblings, whichever of them is passed in.
    EXPECT_EQ (gen.killVoiceAndSiblings (siblings[1], true), 2);
    EXPECT_TRUE (siblings[0]->isBeingKilled());
    EXPECT_TRUE (siblings[1]->isBeingKilled());
    EXPECT_FALSE (voicePlaying (62)->isBeingKilled());

    // With false the voices are reset at once instead of fading, and this also reaches voices that
    // are fading already.
    EXPECT_EQ (gen.killVoiceAndSiblings (siblings[0], false), 2);
    EXPECT_FALSE (siblings[0]->isActive());
    EXPECT_FALSE (siblings[1]->isActive());
    EXPECT_EQ (gen.getNumActiveVoices(), 1);
}

TEST_F (NotesFixture, NoteOffFindsItsVoiceByEventIdAndRespectsTheSustainPedal)
{
    noteOn (60, 1, 0.0);
    noteOn (62, 2, 1.0);

    // Note and channel match a sounding voice but id 99 does not, so nothing stops.
    gen.noteOffForEvent (makeEvent (TaivEvent::Type::NoteOff, 60, 0, 0, 99));
    EXPECT_EQ (gen.getNumActiveVoices(), 2);

    gen.handleSustainPedal (1, true);
    gen.noteOffForEvent (makeEvent (TaivEvent::Type::NoteOff, 60, 0, 0, 1));
    auto* held = voicePlaying (60);
    ASSERT_NE (held, nullptr);
    EXPECT_FALSE (held->isKeyDown());
    // The pedal separates two states: the key is up, yet the voice is not released and goes on
    // sounding.
    EXPECT_FALSE (held->isReleased());

    // Without the pedal the envelope stops and the voice ends.
    gen.noteOffForEvent (makeEvent (TaivEvent::Type::NoteOff, 62, 0, 0, 2, 2)); // other channel: not this voice
    EXPECT_NE (voicePlaying (62), nullptr);
    gen.handleSustainPedal (1, false);
    gen.noteOffForEvent (makeEvent (TaivEvent::Type::NoteOff, 62, 0, 0, 2));
    EXPECT_EQ (voicePlaying (62), nullptr);
    // Both voices are gone: 62 through its note-off, and 60 because lifting the pedal released it.
    EXPECT_EQ (gen.getNumActiveVoices(), 0);
}

TEST_F (NotesFixture, KillAndResetReachEveryVoice)
{
    for (int i = 0; i < 3; ++i)
        noteOn (60 + i, i + 1, (double) i);

    gen.killAllVoices();

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (voicePlaying (60 + i)->isBeingKilled());

    // JUCE's stealing entry takes a voice that is being killed.
    EXPECT_EQ (gen.findVoiceToSteal (nullptr, 1, 80), gen.getActiveVoices()[0]);

    // Unlike a kill, this leaves no fade behind. The lists and the current voice are cleared too,
    // so nothing still refers to a voice that has ended.
    gen.resetAllVoices();
    EXPECT_EQ (gen.getNumActiveVoices(), 0);
    EXPECT_TRUE (gen.getActiveVoices().isEmpty());
    EXPECT_TRUE (gen.getPendingRemovalVoices().isEmpty());
    EXPECT_EQ (gen.getCurrentVoice(), nullptr);

    for (int i = 0; i < gen.getNumVoices(); ++i)
        EXPECT_FALSE (gen.voice (i)->isActive());

    // JUCE's note-on entry goes the same way as an event.
    gen.noteOn (1, 64, 1.0f);
    ASSERT_NE (voicePlaying (64), nullptr);
    // JUCE passes velocity as a float from 0 to 1, and full scale becomes 127.
    EXPECT_EQ (voicePlaying (64)->getStartEvent().getVelocity(), 127);
}

TEST_F (NotesFixture, AKilledGeneratorInAGroupAsksItsGroup)
{
    TestGenerator group (&mc, "Group");
    group.addEnvelope();
    group.prepareToPlay (44100.0, 512);
    group.noteOnForEvent (makeEvent (TaivEvent::Type::NoteOn, 50, 100, 0, 1));

    noteOn (60, 1, 0.0);
    // From here on the group decides: the kill below fades the group's voice and leaves the
    // generator's own voice alone.
    gen.setGroup (&group);
    gen.killAllVoices();

    EXPECT_TRUE (group.getActiveVoices()[0]->isBeingKilled());
    EXPECT_FALSE (voicePlaying (60)->isBeingKilled());

    // The group is a local and ends before the fixture's generator, which must not keep a pointer
    // to it.
    gen.setGroup (nullptr);
}

TEST_F (NotesFixture, ChannelsOutsideTheMidiRangeStayInsideTheSynthesisersTables)
{
    // JUCE keeps pedal and pitch-wheel state for 16 channels only.
    for (const auto& [channel, note] : { std::pair<int, int> { 0, 60 }, { 17, 61 }, { 255, 62 } })
    {
        // The note number doubles as the event id, so each note-off finds exactly its own voice.
        noteOn (note, note, 0.0, makeEvent (TaivEvent::Type::NoteOn, note, 100, 0, note, channel));
        ASSERT_NE (voicePlaying (note), nullptr) << channel;

        gen.noteOffForEvent (makeEvent (TaivEvent::Type::NoteOff, note, 0, 0, note, channel));
        // The note-off has to work on these channels as well, or the voice would hang.
        EXPECT_EQ (voicePlaying (note), nullptr) << channel;
    }
}
