/*
 * Saves sequences of a MidiPlayer as MIDI files and loads them back, checking the bytes, the track
 * layout, the timing and the pool's copy. The fixture owns the controller, a prepared player and a
 * temporary folder; a test selects a sequence, calls saveAsMidiFile with a path and a track index,
 * and reads the result with JUCE's own MidiFile. Timing is compared in 960 ticks per quarter, the
 * resolution of the saved files, so input at 480 ticks comes back with doubled times.
 */
#include "MidiPlayerTestHelpers.h"

#include "controller/FrontendHandler.h"
#include "controller/SampleManager.h"
#include "modules/MidiPlayer.h"
#include "pools/PoolCollection.h"
#include "pools/SharedPool.h"
#include "tests/modules/support/GeneratorTestDoubles.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;

namespace
{
struct ExportFixture : public ::testing::Test
{
    ExportFixture()
    {
        player = std::make_unique<MidiPlayer> (&mc, "Player");
        player->prepareToPlay (48000.0, 512);
    }

    ~ExportFixture() override
    {
        // The player goes first, then messages still waiting are delivered while the controller is
        // alive, as members are destroyed only after this body.
        player.reset();
        pumpMessages();
    }

    /** Selects a one-bar sequence in the signature with one note. */
    void selectSequence (double nominator = 4.0, double denominator = 4.0)
    {
        auto s = makeSequence ({ { 60, 0.0, 480.0 } });
        auto sig = s->getTimeSignature();
        // sig is a copy, so the changes count only once it is set again. The length is derived
        // from the signature and has to be updated after it: one bar of 4/4 is 4 * 960 = 3840
        // ticks.
        sig.numBars = 1.0;
        sig.nominator = nominator;
        sig.denominator = denominator;
        s->setTimeSignature (sig);
        s->setLengthFromTimeSignature();
        player->addSequence (s, true);
    }

    juce::MidiFile read (const juce::File& f) const
    {
        juce::FileInputStream in (f);
        juce::MidiFile m;
        // EXPECT and not ASSERT, since a fatal assertion can stand only in a function returning
        // void. After a failure the caller still gets a MidiFile, possibly an empty one, and its
        // own track checks have to stop the test.
        EXPECT_TRUE (in.openedOk() && m.readFrom (in)) << f.getFullPathName();
        return m;
    }

    static bool contains (const juce::MemoryBlock& data, std::initializer_list<int> bytes)
    {
        const std::vector<juce::uint8> pattern (bytes.begin(), bytes.end());
        const auto* d = static_cast<const juce::uint8*> (data.getData());
        // std::search returns the end of the range when the pattern is not found.
        return std::search (d, d + data.getSize(), pattern.begin(), pattern.end()) != d + data.getSize();
    }

    RootController mc;
    // Declared after the controller it was given a pointer to, so it would be destroyed before it
    // in any case.
    std::unique_ptr<MidiPlayer> player;
    PrivateTempFolder folder;
};

juce::MidiMessageSequence noteTrack (int note, double on, double off)
{
    juce::MidiMessageSequence t;
    t.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), on);
    t.addEvent (juce::MidiMessage::noteOff (1, note), off);
    // Links the note on with its note off, which adding the events does not do by itself.
    t.updateMatchedPairs();
    return t;
}
} // namespace

TEST_F (ExportFixture, WritesTheSignatureAndEndOfTrackBytes)
{
    struct Case
    {
        double nominator, denominator;
        // dd is the denominator as a power of two, as MIDI files store it: 4 is 2 and 8 is 3. The
        // length is one bar at 960 ticks per quarter, for 6/8 thus 6 * 960 * 4 / 8 = 2880.
        int nn, dd;
        double lengthTicks;
    };

    for (const auto& c : { Case { 4.0, 4.0, 4, 2, 3840.0 }, Case { 6.0, 8.0, 6, 3, 2880.0 }, Case { 3.0, 4.0, 3, 2, 2880.0 } })
    {
        // Leaves the sequence of this case as the only one in the player.
        player->clearSequences();
        selectSequence (c.nominator, c.denominator);
        // The numerators differ, so each case writes a new file. With track index 0 that file has
        // a single track.
        const auto target = folder.get().getChildFile ("sig" + juce::String ((int) c.nominator) + ".mid");
        ASSERT_TRUE (player->saveAsMidiFile (target.getFullPathName(), 0));

        juce::MemoryBlock bytes;
        ASSERT_TRUE (target.loadFileAsData (bytes));
        // The raw bytes are searched for the time signature event: FF 58, the data length 04, then
        // numerator and exponent.
        EXPECT_TRUE (contains (bytes, { 0xFF, 0x58, 0x04, c.nn, c.dd, 0x01, 0x60 })) << c.nominator << "/" << c.denominator;

        const auto m = read (target);
        EXPECT_EQ (m.getTimeFormat(), 960);
        ASSERT_EQ (m.getNumTracks(), 1);
        const auto* track = m.getTrack (0);
        const auto& last = track->getEventPointer (track->getNumEvents() - 1)->message;
        EXPECT_TRUE (last.isEndOfTrackMetaEvent());
        // The track ends with the bar and not with the note, which is over at tick 480.
        EXPECT_EQ (last.getTimeStamp(), c.lengthTicks);
    }
}

TEST_F (ExportFixture, NewFileGetsFillersBeforeTheTrack)
{
    selectSequence();
    const auto target = folder.get().getChildFile ("new.mid");
    // Track index 2 in a file that does not exist yet: tracks 0 and 1 have to be filled so that
    // the saved one ends up third.
    ASSERT_TRUE (player->saveAsMidiFile (target.getFullPathName(), 2));

    const auto m = read (target);
    ASSERT_EQ (m.getNumTracks(), 3);

    for (int i = 0; i < 2; ++i)
    {
        const auto& first = m.getTrack (i)->getEventPointer (0)->message;
        ASSERT_TRUE (first.isPitchWheel()) << i;
        // A pitch wheel message on channel 1 in its centre position: the low seven bits are 0 and
        // the high ones 0x40, which gives 64 * 128 = 8192.
        EXPECT_EQ (first.getRawData()[0], 0xE0);
        EXPECT_EQ (first.getRawData()[1], 0x00);
        EXPECT_EQ (first.getRawData()[2], 0x40);
    }

    // Read back as a sequence, the saved track is found at its index again.
    TaivMidiSequence s;
    s.loadFrom (m);
    ASSERT_EQ (s.getNumTracks(), 3);
    const auto saved = s.getTrackCopy (2);
    ASSERT_EQ (saved.getNumEvents(), 2);
    EXPECT_EQ (saved.getEventPointer (0)->message.getNoteNumber(), 60);
}

TEST_F (ExportFixture, ReplacesOneTrackOfAnExistingFileAndRescalesTheOthers)
{
    // Four tracks at 480 ticks per quarter.
    juce::MidiFile existing;
    existing.setTicksPerQuarterNote (480);

    // Track i has its own note, 40 + i, and starts i quarters in, so swapped tracks or wrong
    // scaling would both be seen.
    for (int i = 0; i < 4; ++i)
        existing.addTrack (noteTrack (40 + i, 480.0 * i, 480.0 * i + 240.0));

    const auto target = folder.get().getChildFile ("four.mid");
    {
        // The inner scope closes the stream, so the file is complete before the player reads it.
        juce::FileOutputStream out (target);
        ASSERT_TRUE (existing.writeTo (out));
    }

    selectSequence();
    ASSERT_TRUE (player->saveAsMidiFile (target.getFullPathName(), 1));

    const auto m = read (target);
    EXPECT_EQ (m.getTimeFormat(), 960);
    ASSERT_EQ (m.getNumTracks(), 4);

    for (int i : { 0, 2, 3 })
    {
        const auto* t = m.getTrack (i);
        ASSERT_GE (t->getNumEvents(), 2);
        EXPECT_EQ (t->getEventPointer (0)->message.getNoteNumber(), 40 + i) << i;
        // Times double from 480 to 960 ticks per quarter. For track 3 the note on moves from 1440
        // to 2880 and the note off from 1680 to 3360.
        EXPECT_EQ (t->getEventPointer (0)->message.getTimeStamp(), 960.0 * i) << "kept its timing in 960 ticks";
        EXPECT_EQ (t->getEventPointer (1)->message.getTimeStamp(), 960.0 * i + 480.0);
    }

    // Note 41 of the old track is gone, replaced by the note of the selected sequence.
    EXPECT_EQ (m.getTrack (1)->getEventPointer (0)->message.getNoteNumber(), 60);

    // The pool holds the new content.
    auto* pool = mc.getSampleManager().getProjectHandler().getPoolCollection()->getMidiFilePool();
    const PoolHelpers::Reference ref (&mc, target.getFullPathName(), FileHandlerBase::MidiFiles);
    auto handle = pool->loadFromReference (ref, PoolHelpers::ReuseOnly);
    ASSERT_TRUE ((bool) handle);
    EXPECT_EQ ((*handle.getData())->data.getTrack (1)->getEventPointer (0)->message.getNoteNumber(), 60);
}

TEST_F (ExportFixture, RefusalsAnswerFalseAndKeepTheOldFile)
{
    const auto target = folder.get().getChildFile ("keep.mid");
    ASSERT_TRUE (target.replaceWithText ("not a MIDI file"));

    // Without a sequence, without the track, with a file the pool cannot read.
    EXPECT_FALSE (player->saveAsMidiFile (target.getFullPathName(), 0));
    // This sequence is selected but has no track to write.
    player->addSequence (new TaivMidiSequence(), true);
    EXPECT_FALSE (player->saveAsMidiFile (target.getFullPathName(), 0));
    player->clearSequences();
    // Now there is a valid sequence, so the refusal can come only from the existing file, which
    // would have to be read to keep its other tracks.
    selectSequence();
    EXPECT_FALSE (player->saveAsMidiFile (target.getFullPathName(), 0));
    EXPECT_EQ (target.loadFileAsString(), "not a MIDI file");

    // A target that cannot be replaced (a folder with something in it): the
    // write fails, and neither the folder nor a temporary file is left changed.
    const auto blocked = folder.get().getChildFile ("blocked.mid");
    ASSERT_TRUE (blocked.createDirectory().wasOk());
    ASSERT_TRUE (blocked.getChildFile ("inside").replaceWithText ("x"));
    EXPECT_FALSE (player->saveAsMidiFile (blocked.getFullPathName(), 0));
    EXPECT_TRUE (blocked.getChildFile ("inside").existsAsFile());
    // Counts the files directly in the folder. The directory blocked.mid is not a file and
    // "inside" lies a level deeper, so a temporary file left behind would make it 2.
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFiles), 1) << "only keep.mid";
}

TEST_F (ExportFixture, LoadsFromThePoolAndResetsToTheFile)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (noteTrack (50, 0.0, 480.0));
    const auto target = folder.get().getChildFile ("pooled.mid");
    {
        juce::FileOutputStream out (target);
        ASSERT_TRUE (file.writeTo (out));
    }

    const PoolHelpers::Reference ref (&mc, target.getFullPathName(), FileHandlerBase::MidiFiles);
    ASSERT_TRUE (player->loadMidiFile (ref));
    // A missing file answers false and adds nothing, as the counts of one sequence and one
    // reference show.
    EXPECT_FALSE (player->loadMidiFile (PoolHelpers::Reference (&mc, folder.get().getChildFile ("missing.mid").getFullPathName(), FileHandlerBase::MidiFiles)));
    ASSERT_EQ (player->getNumSequences(), 1);
    ASSERT_EQ (player->getFileReferences().size(), 1);
    EXPECT_EQ (player->getFileReferences()[0].getReferenceString(), ref.getReferenceString());

    auto s = player->getCurrentSequence();
    ASSERT_NE (s, nullptr);
    // The note off was written at 480 with 480 ticks per quarter, so it is at 960 once loaded.
    EXPECT_EQ (s->getTrackCopy().getEventPointer (1)->message.getTimeStamp(), 960.0);

    // An edit, then back to what the file holds, as one more edit.
    juce::Array<TaivEvent> nothing;
    // An empty list of events clears the track. The change shows through s, taken before the edit,
    // so the sequence is edited in place and not exchanged; the reset below does the same.
    player->flushEdit (nothing, TaivMidiSequence::Ticks);
    EXPECT_EQ (s->getTrackCopy().getNumEvents(), 0);
    player->resetCurrentSequence();
    ASSERT_EQ (s->getTrackCopy().getNumEvents(), 2);
    EXPECT_EQ (s->getTrackCopy().getEventPointer (0)->message.getNoteNumber(), 50);

    // The saved state names the file by the same reference string it was loaded with.
    EXPECT_EQ (player->exportAsValueTree().getChildWithName ("MidiFiles").getChild (0)["FileName"].toString(), ref.getReferenceString());
}
