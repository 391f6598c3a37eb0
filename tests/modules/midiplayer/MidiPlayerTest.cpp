/*
 * Plays, records, edits, stores and restores MIDI sequences through a player sitting in a real
 * MIDI chain, and checks the result down to the sample. A rig owns the controller, the generator
 * and a running sample clock; it pushes blocks through the chain and collects the artificial
 * events that come out, stamped with their time since the start. Expected numbers rest on 48 kHz
 * and 120 bpm: 24000 samples and 960 ticks to a quarter, so one tick is 25 samples. Most tests add
 * a sequence first, then set attributes, start the transport and run blocks. Recorded events reach
 * a sequence only after an explicit merge.
 */
#include "MidiPlayerTestHelpers.h"

#include "modules/ControllerServices.h"
#include "modules/MidiPlayer.h"
#include "modules/MidiProcessorChain.h"
#include "modules/ModuleCatalogue.h"
#include "tests/modules/synth/TestGenerator.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;

namespace
{
/** An event that came out of the MIDI chain, at its time since playback began. */
struct Emitted
{
    TaivEvent::Type type;
    int note;
    juce::int64 time;
    uint16_t id;
    int channel;
};

/** A player in a test generator's MIDI chain at 48 kHz and 120 bpm. */
struct PlayerRig
{
    PlayerRig()
    {
        // The handler gets the raw pointer and the rig never deletes it; `player` stays a plain
        // pointer for the tests to use. It joins the chain before prepareToPlay, so the
        // preparation runs with the player already in place.
        player = new MidiPlayer (&mc, "Player");
        gen.getMidiProcessorChain()->getHandler()->add (player, nullptr);
        gen.prepareToPlay (48000.0, 512);
    }

    /** Runs blocks of the sizes in turn until the total is reached. */
    void run (juce::int64 totalSamples, std::initializer_list<int> sizes = { 512 }, const TaivEventBuffer* firstInput = nullptr)
    {
        // The sizes are used in a cycle, so the list must not be empty and its sizes must be
        // positive: an empty one would take a remainder by zero, and zeros alone would never
        // advance the clock.
        const std::vector<int> blockSizes (sizes);
        size_t i = 0;
        const auto end = clock + totalSamples;

        while (clock < end)
        {
            // The last block is cut to what is left, so the clock stops exactly on the total.
            // Asking for 1000 samples in blocks of 512 gives 512 and then 488.
            const auto n = (int) juce::jmin ((juce::int64) blockSizes[i++ % blockSizes.size()], end - clock);
            TaivEventBuffer buffer;

            // The input goes into the first block alone; clearing the pointer keeps later blocks
            // from feeding it in again.
            if (firstInput != nullptr)
            {
                buffer = *firstInput;
                firstInput = nullptr;
            }

            gen.getMidiProcessorChain()->processEventBuffer (buffer, n);

            // Input events passing through are skipped unless they are artificial, so `emitted`
            // holds what was generated rather than what a test fed in. Timestamps count from the
            // block start, which is why the clock is added here and advanced only afterwards.
            for (const auto& e : buffer)
                if (e.isArtificial())
                    emitted.push_back ({ e.getType(), e.getNoteNumber(), clock + e.getTimestamp(), e.getEventId(), e.getChannel() });

            clock += n;
        }
    }

    // A negative note matches every note. Times come back in the order of emission, and
    // expectTimes compares them by position.
    std::vector<juce::int64> timesOf (TaivEvent::Type type, int note = -1) const
    {
        std::vector<juce::int64> result;

        for (const auto& e : emitted)
            if (e.type == type && (note < 0 || e.note == note))
                result.push_back (e.time);

        return result;
    }

    static void expectTimes (const std::vector<juce::int64>& actual, std::initializer_list<juce::int64> expected)
    {
        // A count mismatch leaves this function before the loop can index past the end of
        // `actual`. It does not end the calling test, which goes on with its next check.
        ASSERT_EQ (actual.size(), expected.size());
        size_t i = 0;

        // Ticks are summed block by block in double precision: one sample either way.
        for (auto t : expected)
            EXPECT_NEAR ((double) actual[i++], (double) t, 1.0) << "event " << i - 1;
    }

    // Declaration order matters: the generator is built with a pointer to the controller, so the
    // controller must be constructed first and destroyed last.
    RootController mc;
    TestGenerator gen { &mc };
    MidiPlayer* player = nullptr;
    juce::int64 clock = 0;
    std::vector<Emitted> emitted;
};

struct PlayerFixture : public ::testing::Test,
                       public PlayerRig
{
    // A derived destructor body runs before the base and its members are destroyed, so whatever is
    // pumped here still finds the controller, the generator and the player alive.
    ~PlayerFixture() override { pumpMessages(); }
};

// One spy can listen to several players at once; its counters then add up the calls from all of
// them.
struct ListenerSpy : public MidiPlayer::SequenceListener,
                     public MidiPlayer::PlaybackListener
{
    void sequenceLoaded (TaivMidiSequence::Ptr) override { ++numLoaded; }
    void sequencesCleared() override { ++numCleared; }
    void playbackChanged (int timestamp, MidiPlayer::PlayState s) override { changes.push_back ({ timestamp, s }); }

    int numLoaded = 0, numCleared = 0;
    std::vector<std::pair<int, MidiPlayer::PlayState>> changes;
};

// The id is what ties a note-off to its note-on, so both events of a pair must be given the same
// one. The timestamp is in samples for the recording tests and in ticks for lists handed to
// flushEdit.
TaivEvent noteEvent (TaivEvent::Type type, int note, int timestamp, uint16_t id)
{
    TaivEvent e (type, 1, (uint8_t) note, type == TaivEvent::Type::NoteOn ? 100 : 0);
    e.setTimestamp (timestamp);
    e.setEventId (id);
    return e;
}
} // namespace

//==============================================================================
TEST_F (PlayerFixture, FillsItsCatalogueRowAndSitsFirstInTheChain)
{
    const auto* entry = ModuleCatalogue::findEntry ("MidiPlayer");
    ASSERT_NE (entry, nullptr);
    ASSERT_NE (entry->create, nullptr);

    ModuleCatalogue::CreationContext c;
    c.mainController = &mc;
    // The id and the name are separate: the id is "Made", yet the name checked below is still
    // "MIDI Player".
    c.id = "Made";
    std::unique_ptr<Processor> made (entry->create (c));
    ASSERT_NE (made, nullptr);
    EXPECT_EQ (made->getType().toString(), "MidiPlayer");
    EXPECT_EQ (made->getName(), "MIDI Player");

    EXPECT_EQ (gen.getMidiProcessorChain()->getNumWholeBufferProcessors(), 1);

    // The loop uses the parameter index to read this array, so it needs one id per special
    // parameter, in the order of the enum.
    const char* ids[] = { "CurrentPosition", "CurrentSequence", "CurrentTrack", "LoopEnabled", "LoopStart", "LoopEnd", "PlaybackSpeed" };

    for (int i = 0; i < MidiPlayer::numSpecialParameters; ++i)
        EXPECT_EQ (player->getAttributeId (i).toString(), ids[i]);
}

TEST_F (PlayerFixture, AttributesClampAndNeedASequence)
{
    // Without a sequence: defaults, and the sequence setters do nothing.
    EXPECT_EQ (player->getAttribute (MidiPlayer::CurrentPosition), 0.0f);
    EXPECT_EQ (player->getAttribute (MidiPlayer::LoopStart), 0.0f);
    EXPECT_EQ (player->getAttribute (MidiPlayer::LoopEnd), 1.0f);
    player->setAttribute (MidiPlayer::LoopStart, 0.5f, juce::dontSendNotification);
    EXPECT_EQ (player->getAttribute (MidiPlayer::LoopStart), 0.0f);

    player->addSequence (makeSequence ({ { 60, 0.0, 960.0 } }, 1.0), true);
    player->addSequence (makeSequence ({ { 62, 0.0, 960.0 } }, 1.0), false);

    struct Case
    {
        int index;
        float value, expected;
    };

    // The cases share one player and run in order, each starting from what the last one left.
    // Sequence and track numbers start at 1, and sequence 0 means none, so sequence 1 is chosen
    // again before the loop cases, which need one. A beat is 0.25 of the 4/4 bar: a start of 0.9
    // is held at 1.0 - 0.25 = 0.75, and an end of 0.1 is then pushed up to 0.75 + 0.25 = 1.0.
    // Index 17 belongs to no parameter and reads as 0.
    const Case cases[] = {
        { MidiPlayer::PlaybackSpeed, 0.001f, 0.01f },
        { MidiPlayer::PlaybackSpeed, 20.0f, 16.0f },
        { MidiPlayer::PlaybackSpeed, 2.0f, 2.0f },
        { MidiPlayer::CurrentSequence, 5.0f, 2.0f },  // beyond the list: the last one
        { MidiPlayer::CurrentSequence, -3.0f, 0.0f }, // none
        { MidiPlayer::CurrentSequence, 1.0f, 1.0f },
        { MidiPlayer::CurrentTrack, 0.0f, 1.0f },
        { MidiPlayer::LoopEnabled, 0.4f, 0.0f },
        { MidiPlayer::LoopEnabled, 0.6f, 1.0f },
        { MidiPlayer::LoopStart, 0.9f, 0.75f },       // one beat of the bar stays
        { MidiPlayer::LoopEnd, 0.1f, 1.0f },
        { 17, 3.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        player->setAttribute (c.index, c.value, juce::dontSendNotification);
        EXPECT_FLOAT_EQ (player->getAttribute (c.index), c.expected) << c.index << " " << c.value;
    }
}

TEST_F (PlayerFixture, PlayStopAndRecordAnswerWhetherTheyActed)
{
    ListenerSpy spy;
    player->addPlaybackListener (&spy);

    EXPECT_FALSE (player->play (0));
    EXPECT_FALSE (player->stop (0));
    EXPECT_TRUE (spy.changes.empty());

    player->addSequence (makeSequence ({ { 60, 0.0, 960.0 } }, 1.0), true);
    EXPECT_TRUE (player->play (10));
    EXPECT_EQ (player->getPlayState(), MidiPlayer::PlayState::Play);
    // The state moves from Play to Record although the answer is false, so the return value alone
    // does not tell which state the player is in.
    EXPECT_FALSE (player->record (20));
    EXPECT_EQ (player->getPlayState(), MidiPlayer::PlayState::Record);
    EXPECT_TRUE (player->stop (30));
    EXPECT_EQ (player->getPlayState(), MidiPlayer::PlayState::Stop);
    // A stopped player reports -1, which cannot be confused with 0.0, the start of the sequence.
    EXPECT_EQ (player->getPlaybackPosition(), -1.0);

    // With the master clock in charge, record() is refused: the state stays at Stop and listeners
    // hear nothing, which is why three changes are counted below and not four.
    player->setSyncToMasterClock (true);
    EXPECT_FALSE (player->record (0));
    EXPECT_EQ (player->getPlayState(), MidiPlayer::PlayState::Stop);

    ASSERT_EQ (spy.changes.size(), 3u);
    EXPECT_EQ (spy.changes[0], std::make_pair (10, MidiPlayer::PlayState::Play));
    EXPECT_EQ (spy.changes[1], std::make_pair (20, MidiPlayer::PlayState::Record));
    EXPECT_EQ (spy.changes[2], std::make_pair (30, MidiPlayer::PlayState::Stop));
    // The spy is a local and dies before the fixture's player does, so it has to be removed first.
    player->removePlaybackListener (&spy);
}

TEST_F (PlayerFixture, AMetronomeFollowsThePlayersStateAndSignature)
{
    // The calls go through the interface, as a metronome would make them, and not through the
    // player's own type.
    MetronomeSource& source = *player;
    MetronomeSource::PlaybackInfo info;

    EXPECT_FALSE (source.getMetronomeInfo (info)) << "no sequence yet";
    EXPECT_FALSE (info.playing);

    player->addSequence (makeSequence ({ { 60, 0.0, 960.0 } }, 1.0), true);
    EXPECT_TRUE (source.getMetronomeInfo (info));
    EXPECT_FALSE (info.playing);
    EXPECT_EQ (info.nominator, 4.0);

    player->play (0);
    EXPECT_TRUE (source.getMetronomeInfo (info));
    EXPECT_TRUE (info.playing);
    EXPECT_EQ (info.lengthInQuarters, 4.0);

    player->record (0);
    EXPECT_TRUE (source.getMetronomeInfo (info));
    EXPECT_TRUE (info.playing) << "recording counts as playing";
}

//==============================================================================
TEST_F (PlayerFixture, TicksFollowTheTempoAndTheSampleRate)
{
    player->addSequence (makeSequence ({ { 60, 0.0, 960.0 } }, 1.0), true);
    // At 120 bpm a quarter lasts half a second: 48000 / 2 = 24000 samples. Its 960 ticks over
    // 24000 samples give 0.04 ticks per sample, and a block of 512 advances 512 * 0.04 = 20.48
    // ticks.
    EXPECT_EQ (player->getSamplesPerQuarter(), 24000);
    EXPECT_DOUBLE_EQ (player->getTicksPerSample(), 0.04);

    player->play (0);
    run (512);
    EXPECT_NEAR (player->getTicksSincePlaybackStart(), 20.48, 1e-9);
}

TEST_F (PlayerFixture, NotesArriveOnTimeAtOddBlockSizesAndLoop)
{
    // Two bars: 7680 ticks, 192000 samples.
    player->addSequence (makeSequence ({ { 60, 0.0, 960.0 }, { 62, 1920.0, 2400.0 }, { 64, 7000.0, 7679.0 } }, 2.0), true);
    player->play (0);
    // The sizes are uneven, with a block of a single sample among them, so that events and the
    // loop wrap fall at arbitrary places within blocks. The run ends 8000 samples after the wrap
    // at 192000.
    run (200000, { 300, 511, 1, 1000, 37 });

    // Ticks times 25 give the samples: 1920 is 48000 and 7000 is 175000. The fourth note-on is
    // note 60 again after the wrap; its note-off would be due at 216000, past the end of the run,
    // so only three note-offs are expected.
    expectTimes (timesOf (TaivEvent::Type::NoteOn), { 0, 48000, 175000, 192000 });
    expectTimes (timesOf (TaivEvent::Type::NoteOff), { 24000, 60000, 191975 });

    for (const auto& on : emitted)
    {
        EXPECT_EQ (on.channel, 1);

        if (on.type != TaivEvent::Type::NoteOn)
            continue;

        // Looks for the first later note-off of the same note. Note 60 sounds twice, and the time
        // condition keeps its second note-on from being matched with the note-off at 24000.
        const auto off = std::find_if (emitted.begin(), emitted.end(), [&] (const Emitted& e)
                                       { return e.type == TaivEvent::Type::NoteOff && e.note == on.note && e.time > on.time; });

        // The note-on at 192000 has no note-off within the run, so there is nothing to compare for
        // it.
        if (off != emitted.end())
        {
            EXPECT_EQ (off->id, on.id) << "a note-off carries its note-on's id";
        }
    }
}

TEST_F (PlayerFixture, NoteOffsIgnoreThePlaybackSpeed)
{
    player->addSequence (makeSequence ({ { 60, 0.0, 960.0 }, { 62, 1920.0, 2000.0 } }, 1.0), true);
    player->setAttribute (MidiPlayer::PlaybackSpeed, 2.0f, juce::dontSendNotification);
    player->play (0);
    run (30000, { 333 });

    // At double speed tick 1920 comes after 24000 samples instead of 48000. The first note still
    // lasts its 960 ticks at normal speed, 24000 samples; scaled by the speed it would end at
    // 12000.
    expectTimes (timesOf (TaivEvent::Type::NoteOn), { 0, 24000 });
    expectTimes (timesOf (TaivEvent::Type::NoteOff, 60), { 24000 });
}

TEST_F (PlayerFixture, NoteOffsArriveAfterAStopAndAcrossTheLoopWrap)
{
    struct Case
    {
        bool stopBeforeTheWrap;
        std::initializer_list<juce::int64> expectedWrappedOns;
    };

    // One bar, loop 0 .. 0.5 (1920 ticks, 48000 samples): the note at 1800
    // ends beyond the loop end, at 2400.
    for (const auto& c : { Case { true, { 0 } }, Case { false, { 0, 48000 } } })
    {
        // Each case gets a rig of its own, so the clock starts at 0 and no events or pending
        // note-offs carry over from the other case.
        PlayerRig f;
        f.player->addSequence (makeSequence ({ { 60, 1800.0, 2400.0 }, { 62, 0.0, 10.0 } }, 1.0), true);
        f.player->setAttribute (MidiPlayer::LoopEnd, 0.5f, juce::dontSendNotification);
        f.player->play (0);
        // Stops between the note-on at 1800 * 25 = 45000 and the loop end at 48000, so the note is
        // still sounding when the player is stopped or wraps.
        f.run (46000, { 500 });

        if (c.stopBeforeTheWrap)
            f.player->stop (0);

        f.run (15000, { 500 });

        // The note-off comes 600 ticks, or 15000 samples, after its note-on in both cases: neither
        // the stop nor the wrap shortens or drops it. Note 62 shows whether playback itself went
        // on, since it sounds again at 48000 only without the stop.
        expectTimes (f.timesOf (TaivEvent::Type::NoteOn, 60), { 45000 });
        expectTimes (f.timesOf (TaivEvent::Type::NoteOff, 60), { 60000 });
        expectTimes (f.timesOf (TaivEvent::Type::NoteOn, 62), c.expectedWrappedOns);
    }
}

TEST_F (PlayerFixture, PlaysNothingBypassedOrWithoutASequence)
{
    player->addSequence (makeSequence ({ { 60, 0.0, 960.0 }, { 62, 1920.0, 2000.0 } }, 1.0), true);
    player->setBypassed (true, juce::dontSendNotification);
    player->play (0);
    // Long enough to pass both note-ons, at samples 0 and 48000, so an empty list means they were
    // held back and not merely still to come.
    run (50000);
    EXPECT_TRUE (emitted.empty());

    player->setBypassed (false, juce::dontSendNotification);
    player->setAttribute (MidiPlayer::CurrentSequence, 0.0f, juce::dontSendNotification);
    EXPECT_EQ (player->getCurrentSequence(), nullptr);
    run (50000);
    EXPECT_TRUE (emitted.empty());
}

TEST_F (PlayerFixture, AllNotesOffStopsUnlessSyncedToTheMasterClock)
{
    player->addSequence (makeSequence ({ { 60, 0.0, 960.0 } }, 1.0), true);

    for (bool synced : { false, true })
    {
        player->setSyncToMasterClock (synced);
        player->play (0);
        run (512);
        // The request takes effect in the block that follows, so the state is read only after
        // another run.
        gen.getMidiProcessorChain()->setAllNotesOffAtNextBuffer();
        run (512);
        EXPECT_EQ (player->getPlayState(), synced ? MidiPlayer::PlayState::Play : MidiPlayer::PlayState::Stop) << synced;
    }
}

//==============================================================================
TEST_F (PlayerFixture, StateRoundTripsAndFillsGaps)
{
    auto s = makeSequence ({ { 60, 0.0, 960.0 } }, 1.0);
    s->setId ("First");
    player->addSequence (s, true);
    player->addSequence (makeSequence ({ { 62, 0.0, 960.0 } }, 2.0), false);
    player->setAttribute (MidiPlayer::PlaybackSpeed, 1.5f, juce::dontSendNotification);
    player->setAttribute (MidiPlayer::LoopEnabled, 0.0f, juce::dontSendNotification);

    const auto state = player->exportAsValueTree();
    EXPECT_EQ ((double) state["CurrentSequence"], 1.0);
    EXPECT_EQ ((double) state["CurrentTrack"], 1.0);
    EXPECT_EQ ((double) state["LoopEnabled"], 0.0);
    EXPECT_EQ ((double) state["PlaybackSpeed"], 1.5);
    const auto files = state.getChildWithName ("MidiFiles");
    // Both sequences are stored, not just the current one; CurrentSequence then says which to
    // select again.
    ASSERT_EQ (files.getNumChildren(), 2);
    EXPECT_EQ (files.getChild (0).getType().toString(), "MidiFile");
    EXPECT_TRUE (files.getChild (0).hasProperty ("FileName"));
    EXPECT_EQ (state.indexOf (files), state.getNumChildren() - 1);

    ListenerSpy spy;
    player->addSequenceListener (&spy);
    // Calling the timer callback by hand delivers the updates still pending from the sequences
    // added above, without waiting for a timer. The count taken next is then a clean base for the
    // restore.
    mc.getGlobalUIUpdater()->timerCallback();
    const auto clearedBefore = spy.numCleared;

    MidiPlayer restored (&mc, "Player");
    restored.addSequenceListener (&spy);
    restored.restoreFromValueTree (state);
    EXPECT_EQ (restored.getNumSequences(), 2);
    EXPECT_EQ (restored.getCurrentSequence()->getId().toString(), "First");
    EXPECT_EQ (restored.getPlaybackSpeed(), 1.5);
    EXPECT_FALSE (restored.isLoopEnabled());

    mc.getGlobalUIUpdater()->timerCallback();
    EXPECT_EQ (spy.numCleared, clearedBefore + 1) << "the restore posts the then-current sequence: none";

    // A ValueTree is a reference to shared data, so the properties are removed from a deep copy;
    // `state` is needed intact again below.
    auto bare = state.createCopy();
    bare.removeProperty ("PlaybackSpeed", nullptr);
    bare.removeProperty ("LoopEnabled", nullptr);
    restored.restoreFromValueTree (bare);
    // The missing speed falls back to 1.0 and does not stay at the 1.5 restored before. Looping is
    // off without its property, whereas a newly made player loops.
    EXPECT_EQ (restored.getPlaybackSpeed(), 1.0);
    EXPECT_FALSE (restored.isLoopEnabled());

    // A damaged sequence does not stop the rest of the state.
    auto damaged = state.createCopy();
    damaged.getChildWithName ("MidiFiles").getChild (1).setProperty ("Data", "garbage!", nullptr);
    EXPECT_NO_THROW (restored.restoreFromValueTree (damaged));
    // The sequence with unreadable data still takes its place in the list, so the numbers of the
    // others do not shift and the selected first one is loaded with its track.
    EXPECT_EQ (restored.getNumSequences(), 2);
    EXPECT_EQ (restored.getCurrentSequence()->getNumTracks(), 1);

    player->removeSequenceListener (&spy);
    restored.removeSequenceListener (&spy);
}

TEST_F (PlayerFixture, EditsUndoWithTheUndoManagerInUse)
{
    auto s = makeSequence ({ { 60, 0.0, 960.0 } }, 1.0);
    s->setId ("Edited");
    player->addSequence (s, true);
    player->setUseGlobalUndoManager (true);
    ASSERT_EQ (player->getUndoManager(), ControllerServices::getGlobalUndoManager (mc));

    // flushEdit takes the complete contents of the track, not just the additions, so the edit
    // starts from the existing events: two of them plus the new pair make the four expected below.
    auto list = s->getEventList (TaivMidiSequence::Ticks, 48000.0, 120.0);
    list.add (noteEvent (TaivEvent::Type::NoteOn, 72, 1920, 9));
    list.add (noteEvent (TaivEvent::Type::NoteOff, 72, 2880, 9));

    // Starts a transaction of its own for the edit, so that one undo takes back this edit and
    // nothing before it.
    player->getUndoManager()->beginNewTransaction();
    player->flushEdit (list, TaivMidiSequence::Ticks);
    EXPECT_EQ (s->getTrackCopy().getNumEvents(), 4);

    player->getUndoManager()->undo();
    EXPECT_EQ (s->getTrackCopy().getNumEvents(), 2);
    player->getUndoManager()->redo();
    EXPECT_EQ (s->getTrackCopy().getNumEvents(), 4);

    // An action for another sequence changes nothing.
    auto other = makeSequence ({ { 50, 0.0, 100.0 } }, 1.0);
    other->setId ("Other");
    // Adding with `true` makes this the current sequence, while the action in the history still
    // belongs to "Edited". The undo must touch neither of them.
    player->addSequence (other, true);
    player->getUndoManager()->beginNewTransaction();
    player->getUndoManager()->undo();
    EXPECT_FALSE (player->getUndoManager()->canUndo()) << "the refused undo drops the history";
    EXPECT_EQ (other->getTrackCopy().getNumEvents(), 2);
    EXPECT_EQ (s->getTrackCopy().getNumEvents(), 4);
}

//==============================================================================
TEST_F (PlayerFixture, RecordingLandsOnTheTickOfTheBlockStart)
{
    // One 4/4 bar (4 quarters) with no track yet.
    player->addSequence (makeSequence ({}, 1.0), true);
    player->record (0);
    // Set after record() so that recording goes on from the middle of the bar, tick 1920, and not
    // from its start.
    player->setAttribute (MidiPlayer::CurrentPosition, 0.5f, juce::dontSendNotification);

    TaivEventBuffer input;
    input.addEvent (noteEvent (TaivEvent::Type::NoteOn, 60, 12000, 5));
    input.addEvent (noteEvent (TaivEvent::Type::NoteOn, 60, 12000, 5)); // the same note-on twice: one pair
    input.addEvent (noteEvent (TaivEvent::Type::NoteOff, 60, 24000, 5));
    input.addEvent (noteEvent (TaivEvent::Type::NoteOff, 61, 24000, 77)); // never began: dropped
    // One block of 24001 samples holds all the input, including the events at offset 24000.
    run (24001, { 24001 }, &input);

    EXPECT_EQ (player->getNumRecordedNotePairs(), 1);
    player->mergeRecordedEvents();
    EXPECT_EQ (player->getNumRecordedNotePairs(), 0);

    const auto track = player->getCurrentSequence()->getTrackCopy();
    ASSERT_EQ (track.getNumEvents(), 2);
    // The tick of the block start plus the offset in the block: 1920 + 12000 * 0.04 = 2400 for the
    // note-on and 1920 + 24000 * 0.04 = 2880 for the note-off.
    EXPECT_EQ (track.getEventPointer (0)->message.getTimeStamp(), 2400.0);
    EXPECT_EQ (track.getEventPointer (1)->message.getTimeStamp(), 2880.0);
    EXPECT_EQ (track.getEventPointer (0)->message.getNoteNumber(), 60);
}

TEST_F (PlayerFixture, HeldNotesCloseBeforeTheLoopEndOrWait)
{
    player->addSequence (makeSequence ({}, 1.0), true); // 3840 ticks, 96000 samples
    player->setAttribute (MidiPlayer::LoopEnabled, 0.0f, juce::dontSendNotification);
    player->record (0);

    auto early = noteEvent (TaivEvent::Type::NoteOn, 60, 2500, 1);   // tick 100
    auto late = noteEvent (TaivEvent::Type::NoteOn, 64, 92500, 2);   // tick 3700
    // The events are handed to the player directly, without running a block, so the position is
    // still 0 and the timestamps alone decide the ticks.
    player->processEvent (early);
    player->processEvent (late);
    ASSERT_EQ (player->getNumRecordedNotePairs(), 2);

    player->play (0); // recording turns into playback in place
    // 0.99 of 3840 ticks is 3801.6, which leaves 38.4 ticks or 960 samples; the 4000 samples run
    // next therefore pass the end of the sequence with both notes held.
    player->setAttribute (MidiPlayer::CurrentPosition, 0.99f, juce::dontSendNotification);
    run (4000);

    player->mergeRecordedEvents();
    EXPECT_EQ (player->getNumRecordedNotePairs(), 1) << "the late note waits for its note-off";

    const auto track = player->getCurrentSequence()->getTrackCopy();
    ASSERT_EQ (track.getNumEvents(), 2);
    EXPECT_EQ (track.getEventPointer (0)->message.getNoteNumber(), 60);
    EXPECT_EQ (track.getEventPointer (0)->message.getTimeStamp(), 100.0);
    // The early note is closed one tick before the end at 3840, which keeps its note-off inside
    // the sequence.
    EXPECT_EQ (track.getEventPointer (1)->message.getTimeStamp(), 3839.0);
}

TEST_F (PlayerFixture, OverdubStacksCountAllSlotsAndForgetAGoneSequence)
{
    player->addSequence (makeSequence ({}, 1.0), true);
    player->record (0);

    // One round more than the stacks can hold: the last note-on and the last controller must be
    // refused without disturbing the slots already filled. Note numbers repeat after 128 rounds,
    // so from there on only the id tells two held notes apart.
    for (int i = 0; i < MidiPlayer::overdubStackSize + 1; ++i)
    {
        auto on = noteEvent (TaivEvent::Type::NoteOn, i % 128, i, (uint16_t) i);
        TaivEvent cc (TaivEvent::Type::Controller, 1, 1, (uint8_t) (i % 128));
        cc.setTimestamp (i);
        player->processEvent (on);
        player->processEvent (cc);
    }

    EXPECT_EQ (player->getNumRecordedNotePairs(), MidiPlayer::overdubStackSize);
    EXPECT_EQ (player->getNumRecordedSingleEvents(), MidiPlayer::overdubStackSize);

    // The last slot is merged like every other once its note-off comes.
    auto lastOff = noteEvent (TaivEvent::Type::NoteOff, 255 % 128, 400, 255);
    // Id 255 with note 127 is the pair from round 255, the last slot of a stack of 256.
    player->processEvent (lastOff);
    run (1); // asks for a merge
    player->mergeRecordedEvents();
    EXPECT_EQ (player->getNumRecordedNotePairs(), MidiPlayer::overdubStackSize - 1);
    EXPECT_EQ (player->getNumRecordedSingleEvents(), 0);
    // Each controller event is merged by itself, while of the notes only the closed pair goes in,
    // with two events. The other pairs are still held and stay in the stack.
    EXPECT_EQ (player->getCurrentSequence()->getTrackCopy().getNumEvents(), MidiPlayer::overdubStackSize + 2);

    // Captured for a sequence that is then removed: nothing is merged anywhere.
    auto off = noteEvent (TaivEvent::Type::NoteOff, 0, 500, 0);
    player->processEvent (off);
    run (1);
    // The sequence goes away between the request for a merge and the merge itself. Both the closed
    // pair and the notes still held have to be dropped.
    player->clearSequences();
    player->mergeRecordedEvents();
    EXPECT_EQ (player->getNumRecordedNotePairs(), 0);
    EXPECT_EQ (player->getNumRecordedSingleEvents(), 0);
}

//==============================================================================
TEST_F (PlayerFixture, AudioPathDoesNotAllocate)
{
    player->addSequence (makeSequence ({ { 60, 0.0, 200.0 }, { 62, 400.0, 900.0 }, { 64, 1000.0, 3000.0 } }, 1.0, { 100.0, 500.0 }), true);
    player->play (0);
    // 100000 samples is more than the bar's 96000, so the loop wrap is part of the warm-up as
    // well.
    run (100000, { 512, 77 }); // warm up: every path once, the future buffer filled

    player->record (0);
    TaivEventBuffer input;

    // Builds four pairs, notes 70 to 73 with ids 500 to 503, alternating note-on and note-off ten
    // samples apart.
    for (int i = 0; i < 8; ++i)
        input.addEvent (noteEvent (i % 2 == 0 ? TaivEvent::Type::NoteOn : TaivEvent::Type::NoteOff, 70 + i / 2, i * 10, (uint16_t) (500 + i / 2)));

    auto* chain = gen.getMidiProcessorChain();
    // Created after the input and the chain pointer are ready, so that only the loop is counted.
    // Copying the input buffer is inside the loop and must do without the heap too.
    ScopedAllocationCounter counter;

    // 200 blocks of 512 and 200 of 33 make 109000 samples, more than one bar, so the loop end is
    // crossed while counting.
    for (int block = 0; block < 400; ++block)
    {
        TaivEventBuffer buffer (input);
        chain->processEventBuffer (buffer, block % 2 == 0 ? 512 : 33);
    }

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}

TEST_F (PlayerFixture, FollowsTheMasterClockOnlyWhenSynced)
{
    player->addSequence (makeSequence ({ { 60, 0.0, 960.0 } }, 1.0), true);

    player->onGridChange (2, 100, true);
    player->onTransportChange (true);
    EXPECT_EQ (player->getPlayState(), MidiPlayer::PlayState::Stop) << "not synced: the clock is ignored";

    player->setSyncToMasterClock (true);
    player->onGridChange (2, 100, false);
    EXPECT_EQ (player->getPlayState(), MidiPlayer::PlayState::Stop) << "only the first grid event starts";

    player->onGridChange (2, 100, true);
    EXPECT_EQ (player->getPlayState(), MidiPlayer::PlayState::Play);
    // Two quarters of 960 ticks make 1920, half of the 3840 in the bar. The event's timestamp of
    // 100 is not added to the count.
    EXPECT_DOUBLE_EQ (player->getTicksSincePlaybackStart(), 1920.0) << "two quarter-note grid steps";
    EXPECT_DOUBLE_EQ (player->getPlaybackPosition(), 0.5);

    player->onTransportChange (false);
    EXPECT_EQ (player->getPlayState(), MidiPlayer::PlayState::Stop);
}

TEST_F (PlayerFixture, PlaybackInfoForFollowersOnTheAudioThread)
{
    MidiPlayer::PlaybackInfo info;
    EXPECT_FALSE (player->getPlaybackInfo (info));
    EXPECT_EQ (info.state, MidiPlayer::PlayState::Stop);

    auto s = makeSequence ({ { 60, 0.0, 960.0 } });
    auto sig = s->getTimeSignature();
    sig.numBars = 2.0;
    sig.nominator = 3.0;
    sig.denominator = 4.0;
    s->setTimeSignature (sig);
    // The length is worked out from the signature, so it has to follow setTimeSignature: two bars
    // of 3/4 give 6 quarters.
    s->setLengthFromTimeSignature();
    player->addSequence (s, true);
    player->play (0);
    run (24000);

    ScopedAllocationCounter counter;
    ASSERT_TRUE (player->getPlaybackInfo (info));
    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
    EXPECT_EQ (info.state, MidiPlayer::PlayState::Play);
    EXPECT_DOUBLE_EQ (info.lengthInQuarters, 6.0);
    // 24000 samples are one quarter, and the position is a fraction of the whole length: 1 of 6.
    EXPECT_NEAR (info.position, 1.0 / 6.0, 1e-9);
    EXPECT_EQ (info.nominator, 3.0);
    EXPECT_EQ (info.loopRange, juce::Range<double> (0.0, 1.0));
}

TEST_F (PlayerFixture, AnEditOfASequenceWithoutBarsKeepsItsLength)
{
    // Made empty, as a script would make one: no bars, no fixed length.
    TaivMidiSequence::Ptr s = new TaivMidiSequence();
    s->createEmptyTrack();
    player->addSequence (s, true);

    juce::Array<TaivEvent> list;
    list.add (noteEvent (TaivEvent::Type::NoteOn, 60, 0, 1));
    list.add (noteEvent (TaivEvent::Type::NoteOff, 60, 1920, 1));
    // The list is in ticks, so the note-off at 1920 is two quarters in and becomes the end of the
    // sequence.
    player->flushEdit (list, TaivMidiSequence::Ticks);

    // The signature has no bars to fix a length with: the notes give it.
    EXPECT_DOUBLE_EQ (s->getLength(), 1920.0);
    EXPECT_EQ (s->getTrackCopy().getNumEvents(), 2);
}

TEST_F (PlayerFixture, OutlandishAttributeValuesAreRefusedOrClamped)
{
    player->addSequence (makeSequence ({ { 60, 0.0, 960.0 } }, 1.0), true);
    player->play (0);

    const float values[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f };

    // The values form the outer loop, so -1.0e30 is the last one that each attribute receives.
    // That is why the speed ends at its lower limit of 0.01 and the sequence at 0, none.
    for (auto v : values)
        for (int index = 0; index < MidiPlayer::numSpecialParameters; ++index)
            player->setAttribute (index, v, juce::dontSendNotification);

    for (int index = 0; index < MidiPlayer::numSpecialParameters; ++index)
        EXPECT_TRUE (std::isfinite (player->getAttribute (index))) << index;

    EXPECT_EQ (player->getAttribute (MidiPlayer::PlaybackSpeed), 0.01f);
    EXPECT_EQ (player->getAttribute (MidiPlayer::CurrentSequence), 0.0f);

    // The stored form goes through the same setters.
    auto state = player->exportAsValueTree();
    // 1.0e300 fits a double but is far beyond the range of a float, so it cannot be narrowed
    // before it is limited. It ends as 1, the last sequence in a list of one.
    state.setProperty ("CurrentSequence", 1.0e300, nullptr);
    state.setProperty ("PlaybackSpeed", std::numeric_limits<double>::quiet_NaN(), nullptr);
    player->restoreFromValueTree (state);
    EXPECT_EQ (player->getAttribute (MidiPlayer::CurrentSequence), 1.0f);
    EXPECT_TRUE (std::isfinite (player->getPlaybackSpeed()));
}
