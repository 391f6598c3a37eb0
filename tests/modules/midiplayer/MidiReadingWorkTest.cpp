/*
 * Checks how notes are paired with their note-offs and how much work it takes to read MIDI data.
 * Pairing is compared with a reference, LookAheadPairs, on random and on hand-made sequences. The
 * ReadingRoads fixture then sends the same bytes through several ways of reading a file, counts
 * the bytes moved on the way and looks at the track that comes out. The remaining tests cover
 * event lists in reverse order, ticks beyond the int range and stored data that claims too large a
 * size.
 */
#include "MidiPlayerTestHelpers.h"

#include "codec/zstd/ZCompressor.h"
#include "modules/MidiPlayer.h"
#include "tests/modules/support/GeneratorTestDoubles.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/MidiFileShapes.h"
#include "tests/support/MidiLookAheadPairs.h"
#include "tests/support/PrivateTempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

using namespace taiv;
using namespace taiv::test;

namespace
{
using Compressor = zstd::ZCompressor<zstd::NoDictionaryProvider<void>>;

// Compression replaces the content of the block it is given, so it works on a copy and the
// caller's bytes stay as they are.
juce::String storedData (const juce::MemoryBlock& content)
{
    auto block = content;
    Compressor c (Compressor::compressAndExpand, 19);
    EXPECT_TRUE (c.compress (block).wasOk());
    return block.toBase64Encoding();
}

juce::ValueTree storedSequence (const juce::MemoryBlock& file)
{
    juce::ValueTree v ("MidiFile");
    v.setProperty ("ID", "Stored", nullptr);
    v.setProperty ("Data", storedData (file), nullptr);
    return v;
}

// A failed read is only reported by EXPECT and the file is returned as it stands, since ASSERT
// cannot be used in a function that returns a value. The stream does not copy the bytes, so they
// must outlive it, as they do here.
juce::MidiFile read (const juce::MemoryBlock& bytes)
{
    juce::MidiFile file;
    juce::MemoryInputStream in (bytes, false);
    EXPECT_TRUE (file.readFrom (in));
    return file;
}

/** Random sequences of few keys: note-ons, note-offs, note-ons of no
    velocity, controllers and aftertouch whose numbers are the notes', and
    text events, on two channels; times sorted, with ties. */
juce::MidiMessageSequence randomSequence (std::mt19937& random, int numEvents)
{
    juce::MidiMessageSequence s;
    // Three notes on two channels make only six keys, so even short sequences strike a key again
    // before it has ended. A step of 0 makes a tie with the event before.
    std::uniform_int_distribution<int> kind (0, 6), note (60, 62), channel (1, 2), step (0, 2);
    double time = 0.0;

    for (int i = 0; i < numEvents; ++i)
    {
        time += step (random);
        const auto n = note (random), c = channel (random);
        juce::MidiMessage m;

        switch (kind (random))
        {
            case 0: case 1: m = juce::MidiMessage::noteOn (c, n, (juce::uint8) 90); break;
            case 2: m = juce::MidiMessage::noteOff (c, n); break;
            // Built from raw bytes: the status byte holds the channel counted from zero. JUCE
            // counts a note-on of velocity 0 as a note-off, so this kind can end a note as well.
            case 3: m = juce::MidiMessage (0x90 | (c - 1), n, 0); break;
            case 4: m = juce::MidiMessage::controllerEvent (c, n, 5); break;
            case 5: m = juce::MidiMessage::aftertouchChange (c, n, 7); break;
            default: m = juce::MidiMessage::textMetaEvent (1, "x"); break;
        }

        s.addEvent (m, time);
    }

    return s;
}
} // namespace

//==============================================================================
TEST (MidiPairs, EveryNoteIsPairedAsJucesLookAheadPairedIt)
{
    // The seed is fixed, so a failing round comes back with the same events on the next run of the
    // same build.
    std::mt19937 random (176);

    for (int round = 0; round < 300; ++round)
    {
        auto s = randomSequence (random, 1 + round % 60);
        // The reference has to be taken before updateMatchedPairs, which inserts note-offs into s
        // and so changes what a look-ahead would see.
        const LookAheadPairs expected (s);
        s.updateMatchedPairs();
        ASSERT_EQ (expected.firstDifference (s), -1) << "round " << round;

        // A copy pairs its own events alike, and so does a file's track.
        const juce::MidiMessageSequence copy (s);
        ASSERT_EQ (expected.firstDifference (copy), -1) << "round " << round;

        for (auto* h : copy)
            if (h->noteOffObject != nullptr)
                ASSERT_EQ (s.getIndexOf (h->noteOffObject), -1) << "a pointer into the original, round " << round;

        juce::MidiFile unpaired;
        juce::MemoryBlock bytes = midiShapes::fileOf (s);
        juce::MemoryInputStream in (bytes, false);
        // Passing false leaves the notes as the file has them, which gives the reference something
        // unpaired to work on; read() below leaves the flag at its default and pairs them. Both
        // sides start from the file's events rather than from s, because reading may order ties
        // differently.
        ASSERT_TRUE (unpaired.readFrom (in, false));
        ASSERT_EQ (LookAheadPairs (*unpaired.getTrack (0)).firstDifference (*read (bytes).getTrack (0)), -1) << "round " << round;
    }
}

TEST (MidiPairs, ANoteOffMadeForANoteByteOfEightBitsEndsTheLaterNoteItNames)
{
    // A file's note byte past 127 (a damaged file) keeps its byte, while the
    // note-off made before its next strike names the note of its seven bits:
    // JUCE's look-ahead took that note-off as the end of a note-on of that
    // note struck after the first, not of one struck before it.
    const juce::MidiMessage wide (0x90, 0x81, 0x64), narrow (0x90, 0x01, 0x64);
    // In the first case the wide note at 0 is struck again at 2, so a note-off for 0x81 & 0x7f = 1
    // goes in before that strike and also ends the narrow note at 1. In the second case the narrow
    // note at 0 comes before the first wide one, so it finds no end.
    const std::vector<std::vector<juce::MidiMessage>> cases {
        { wide, narrow, wide },
        { narrow, wide, wide },
        { wide, narrow, narrow, wide, wide },
        { narrow, wide, narrow, wide },
    };

    for (size_t c = 0; c < cases.size(); ++c)
    {
        juce::MidiMessageSequence s;

        for (size_t i = 0; i < cases[c].size(); ++i)
            s.addEvent (cases[c][i], (double) i);

        const LookAheadPairs expected (s);
        s.updateMatchedPairs();
        EXPECT_EQ (expected.firstDifference (s), -1) << "case " << c;
    }
}

TEST (MidiPairs, ACopyPointsOnlyIntoItself)
{
    juce::MidiMessageSequence s;
    // The three events sort as off, on, later, so in the copy the note-on has index 1 and the
    // later note-off index 2.
    auto* off = s.addEvent (juce::MidiMessage::noteOff (1, 60), 0.0);
    auto* on = s.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 10.0);
    auto* later = s.addEvent (juce::MidiMessage::noteOff (1, 60), 20.0);

    // Pointing back, and pointing into another sequence.
    juce::MidiMessageSequence other;
    auto* foreign = other.addEvent (juce::MidiMessage::noteOff (1, 61), 0.0);
    // Links set by hand that pairing would not make: one goes back in time, the other leaves the
    // sequence. A copy that kept the second would be left with a dangling pointer once the other
    // sequence is gone.
    on->noteOffObject = off;
    later->noteOffObject = foreign;

    const juce::MidiMessageSequence copy (s);
    EXPECT_EQ (copy.getEventPointer (1)->noteOffObject, nullptr);
    EXPECT_EQ (copy.getEventPointer (2)->noteOffObject, nullptr);

    on->noteOffObject = later;
    // A forward link inside the sequence is kept, but moved over to the copy's own event at the
    // same index.
    const juce::MidiMessageSequence paired (s);
    EXPECT_EQ (paired.getEventPointer (1)->noteOffObject, paired.getEventPointer (2));
}

//==============================================================================
namespace
{
// Holds what the roads read into. Some roads share the same sequence or the same player, so a
// road's track has to be read back before the next road runs.
struct ReadingRoads : public ::testing::Test
{
    ReadingRoads()
    {
        player = std::make_unique<MidiPlayer> (&mc, "Player");
        player->prepareToPlay (48000.0, 512);
    }

    ~ReadingRoads() override
    {
        // The player goes first, so that messages still waiting are handled while mc exists and
        // the player no longer does.
        player.reset();
        pumpMessages();
    }

    juce::File write (const juce::String& name, const juce::MemoryBlock& bytes) const
    {
        const auto f = folder.get().getChildFile (name);
        EXPECT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize()));
        return f;
    }

    /** Each road that reads a MIDI file: `run` takes the road, `read` gives
        the track it made (the current one of its sequence) afterwards. */
    struct Road
    {
        const char* name;
        std::function<void (const juce::MemoryBlock&)> run;
        std::function<juce::MidiMessageSequence()> read;
    };

    // The lambdas hold the fixture's this pointer, so the list must not outlive the test that
    // asked for it.
    std::vector<Road> roads()
    {
        const auto playersTrack = [this]
        {
            auto s = player->getCurrentSequence();
            return s != nullptr ? s->getTrackCopy() : juce::MidiMessageSequence();
        };

        const auto sequencesTrack = [this] { return sequence.getTrackCopy(); };

        return {
            { "a MIDI file read", [this] (const juce::MemoryBlock& b) { file = read (b); },
              [this] { return file.getNumTracks() > 0 ? *file.getTrack (0) : juce::MidiMessageSequence(); } },
            { "a file read as the player's sequence", [this] (const juce::MemoryBlock& b) { sequence.loadFrom (read (b)); },
              sequencesTrack },
            { "a stored sequence", [this] (const juce::MemoryBlock& b)
              {
                  const auto stored = storedSequence (b);
                  EXPECT_TRUE (sequence.restoreWithResult (stored).wasOk());
              },
              sequencesTrack },
            { "a player's state (a preset's, a host's)", [this] (const juce::MemoryBlock& b)
              {
                  // A ValueTree is a reference to shared data, so changing files changes state
                  // too. Its sequences are replaced by the one stored here, and CurrentSequence is
                  // set to 1 so that this one is what playersTrack reads back.
                  auto state = player->exportAsValueTree();
                  auto files = state.getChildWithName ("MidiFiles");
                  files.removeAllChildren (nullptr);
                  files.appendChild (storedSequence (b), nullptr);
                  state.setProperty ("CurrentSequence", 1, nullptr);
                  player->restoreFromValueTree (state);
              },
              playersTrack },
            { "a pool file", [this] (const juce::MemoryBlock& b)
              {
                  // The counter gives each file a name of its own, so no road reads or overwrites
                  // a file that an earlier one wrote.
                  const auto f = write ("pooled" + juce::String (++numFiles) + ".mid", b);
                  // Leaves the loaded file as the player's only sequence, whatever the roads
                  // before it put there.
                  player->clearSequences();
                  EXPECT_TRUE (player->loadMidiFile (PoolHelpers::Reference (&mc, f.getFullPathName(), FileHandlerBase::MidiFiles)));
              },
              playersTrack },
            { "a file a track is saved into", [this] (const juce::MemoryBlock& b)
              {
                  player->clearSequences();
                  // The player's own track has a single note. It is saved at index 1 of a file
                  // that already holds the bytes, so the save has to deal with the existing
                  // content, and the road reads back track 0, where the original notes are
                  // expected.
                  player->addSequence (makeSequence ({ { 60, 0.0, 480.0 } }, 1.0), true);
                  saved = write ("saved" + juce::String (++numFiles) + ".mid", b);
                  EXPECT_TRUE (player->saveAsMidiFile (saved.getFullPathName(), 1));
              },
              [this]
              {
                  juce::MemoryBlock written;
                  EXPECT_TRUE (saved.loadFileAsData (written));
                  const auto f = read (written);
                  return f.getNumTracks() > 0 ? *f.getTrack (0) : juce::MidiMessageSequence();
              } },
        };
    }

    /** The road's track, its work counted. */
    juce::MidiMessageSequence take (const Road& road, const juce::MemoryBlock& bytes, int numEvents)
    {
        {
            // The counter lives only for the run, so the copies made by reading the track back are
            // not counted.
            ScopedMoveCounter moves;
            road.run (bytes);
            midiShapes::expectMovesInLineWithEvents (moves.getBytesMoved(), numEvents, road.name);
        }

        return road.read();
    }

    juce::MidiFile file;
    TaivMidiSequence sequence;
    juce::File saved;
    // Declared before the player, which is given its address: members are destroyed in reverse
    // order, so mc outlives it.
    RootController mc;
    std::unique_ptr<MidiPlayer> player;
    PrivateTempFolder folder;
    int numFiles = 0;
};
} // namespace

TEST_F (ReadingRoads, OneNoteStruckAgainAndAgainReadsInWorkInLineWithItsNotes)
{
    TAIV_SKIP_UNLESS_MOVES_ARE_COUNTED();
    constexpr int n = midiShapes::numEvents;
    const auto bytes = midiShapes::oneNoteStruck (n);

    {
        juce::MidiMessageSequence s;

        // No note-off is added, so pairing has to make them. Inserting them one at a time into the
        // middle of the list would move the tail each time, and the work would grow with the
        // square of the notes.
        for (int i = 0; i < n; ++i)
            s.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), (double) i);

        ScopedMoveCounter moves;
        s.updateMatchedPairs();
        midiShapes::expectMovesInLineWithEvents (moves.getBytesMoved(), n, "a sequence's pairs");
        // Three strikes become on, off, on, off, on: 2 * 3 - 1 = 5 events.
        EXPECT_EQ (s.getNumEvents(), 2 * n - 1) << "each note-on but the last ends at the next";
    }

    for (const auto& road : roads())
    {
        const auto track = take (road, bytes, n);
        EXPECT_EQ (midiShapes::countNoteOns (track), n) << road.name;
        // Only a lower bound, so a road's track may hold further events besides the notes and the
        // note-offs made for them.
        EXPECT_GE (track.getNumEvents(), 2 * n - 1) << road.name;
    }
}

TEST_F (ReadingRoads, TextEventsBeforeTheNotesAreDroppedInWorkInLineWithTheEvents)
{
    TAIV_SKIP_UNLESS_MOVES_ARE_COUNTED();
    // The shape counts as 3 * each events, of which each are note-ons. Removing text events one by
    // one from the front would shift everything behind them every time.
    constexpr int each = midiShapes::numEvents / 4;
    const auto bytes = midiShapes::textBeforeNotes (each);

    for (const auto& road : roads())
        EXPECT_EQ (midiShapes::countNoteOns (take (road, bytes, 3 * each)), each) << road.name;
}

TEST (TaivMidiSequence, AnEventListInAnyOrderLoadsInWorkInLineWithItsEvents)
{
    TAIV_SKIP_UNLESS_MOVES_ARE_COUNTED();
    constexpr int n = midiShapes::numEvents;
    juce::Array<TaivEvent> events;

    // Latest first: each would go before every event already placed.
    for (int i = n / 2; --i >= 0;)
    {
        TaivEvent off (TaivEvent::Type::NoteOff, 1, 60, 0);
        // The two events of a pair share an id, which is how the note-off gets the transpose that
        // only the note-on carries: 60 + 1 = 61 for both.
        off.setEventId ((uint16_t) i);
        off.setTimestamp (2 * i + 1);
        events.add (off);

        TaivEvent on (TaivEvent::Type::NoteOn, 1, 60, 100);
        on.setEventId ((uint16_t) i);
        on.setTransposeAmount (1);
        on.setTimestamp (2 * i);
        events.add (on);
    }

    TaivMidiSequence s;
    s.createEmptyTrack();

    {
        ScopedMoveCounter moves;
        // The 120.0 comes before the 48000.0 here, the reverse of the order in the getEventList
        // calls.
        s.loadFromEventList (events, TaivMidiSequence::Ticks, 120.0, 48000.0);
        midiShapes::expectMovesInLineWithEvents (moves.getBytesMoved(), n, "an event list");
    }

    const auto t = s.getTrackCopy();
    // The list has n / 2 pairs, so this needs n to be even. Pair i sits at ticks 2 * i and 2 * i +
    // 1, which puts the event at index i exactly at tick i.
    ASSERT_EQ (t.getNumEvents(), n);

    for (int i = 0; i < n; ++i)
    {
        const auto& m = t.getEventPointer (i)->message;
        ASSERT_EQ (m.getTimeStamp(), (double) i);
        ASSERT_EQ (m.isNoteOn(), i % 2 == 0) << i;
        ASSERT_EQ (m.getNoteNumber(), 61) << "the note-off takes its note-on's transpose: " << i;
    }
}

TEST (TaivMidiSequence, ATickPastTheIntRangeStaysAtTheLastTimestamp)
{
    // Beyond the largest int, 2147483647, so a plain conversion from double would be undefined. No
    // bars are given, so the length follows the last message and does not cut the far note off.
    constexpr double far = 3.0e9;
    auto s = makeSequence ({ { 60, 0.0, 960.0 }, { 62, far, far + 960.0 } });

    const auto ticks = s->getEventList (TaivMidiSequence::Ticks, 48000.0, 120.0);
    ASSERT_EQ (ticks.size(), 4);
    EXPECT_EQ (ticks[2].getTimestamp(), (int) TaivEvent::maxTimestamp) << "not at the start";
    EXPECT_EQ (ticks[3].getTimestamp(), (int) TaivEvent::maxTimestamp);

    // At 120 beats per minute and 48000 Hz a tick is 25 samples, which takes the far note even
    // further out of range.
    const auto samples = s->getEventList (TaivMidiSequence::Samples, 48000.0, 120.0);
    ASSERT_EQ (samples.size(), 4);
    EXPECT_EQ (samples[2].getTimestamp(), (int) TaivEvent::maxTimestamp);
}

TEST (TaivMidiSequence, AStoredSequenceLargerThanAFileMayBeIsRefusedBeforeItExpands)
{
    // A frame of one byte repeated, as long as its header claims: blocks of
    // 128 KB of the byte (3 bytes of header and the byte each).
    constexpr juce::uint64 claimed = platform::maxMidiFileBytes + ((juce::uint64) 1 << 20);
    constexpr juce::uint32 blockBytes = 1u << 17;
    juce::MemoryOutputStream frame;
    frame.writeInt ((int) 0xFD2FB528);
    frame.writeByte ((char) 0xE0); // single segment, an eight-byte content size
    frame.writeInt64 ((juce::int64) claimed);

    for (juce::uint64 done = 0; done < claimed; done += blockBytes)
    {
        const auto size = (juce::uint32) juce::jmin<juce::uint64> (blockBytes, claimed - done);
        // The size sits above a two-bit block type and the last-block bit. A full block that is
        // not the last gives (131072 << 3) | 2 = 0x100002, written as 02 00 10 with the low byte
        // first. With the repeated byte that makes 4 bytes for 128 KB, so the frame stays tiny
        // while its claim is real.
        const auto header = (size << 3) | (1u << 1) | (done + size >= claimed ? 1u : 0u); // an RLE block
        frame.writeByte ((char) (header & 0xff));
        frame.writeByte ((char) ((header >> 8) & 0xff));
        frame.writeByte ((char) ((header >> 16) & 0xff));
        frame.writeByte (0);
    }

    juce::ValueTree v ("MidiFile");
    v.setProperty ("Data", frame.getMemoryBlock().toBase64Encoding(), nullptr);

    auto s = makeSequence ({ { 60, 0.0, 960.0 } });
    // Declared outside the scope below so that it can be checked after the counter is gone; a
    // juce::Result has no public default constructor, so it starts as ok.
    juce::Result r = juce::Result::ok();

    {
        ScopedAllocationCounter heap;
        r = s->restoreWithResult (v);
        // The bound is 16 MB for the largest single allocation, so refusing the data only after
        // expanding it would fail here even with the right error.
        EXPECT_LT (heap.getLargestAllocation(), (size_t) (16 << 20)) << "the claim was allocated";
    }

    EXPECT_TRUE (r.failed());
    EXPECT_TRUE (r.getErrorMessage().contains ("exceeds the limit")) << r.getErrorMessage();
    EXPECT_EQ (s->getTrackCopy().getNumEvents(), 2) << "the sequence stays as it was";
}
