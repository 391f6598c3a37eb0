/*
 * Checks a sequence's own arithmetic and its stored forms: length, time signature, loop range,
 * playback position, conversion to and from event lists, and the note rectangles. Most tests build
 * a small sequence in ticks at 960 to the quarter, so a 4/4 bar is 3840 ticks, and compare the
 * result with numbers worked out by hand. Tables of cases put the ordinary value beside the
 * limits. Stored data is also damaged on purpose, to show that a failed restore changes nothing.
 */
#include "MidiPlayerTestHelpers.h"

#include "codec/zstd/ZCompressor.h"

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;

namespace
{
using Compressor = zstd::ZCompressor<zstd::NoDictionaryProvider<void>>;

// Works on a copy because compress replaces the content of its block. The result has the form of
// the Data property, so a test can wrap content of its choice in a valid frame.
juce::String toStoredData (const juce::MemoryBlock& content)
{
    auto block = content;
    Compressor c (Compressor::compressAndExpand, 19);
    EXPECT_TRUE (c.compress (block).wasOk());
    return block.toBase64Encoding();
}
} // namespace

//==============================================================================
TEST (TaivMidiSequence, LengthsFollowBarsFixedLengthOrTheLastMessage)
{
    struct Case
    {
        double numBars, nominator, denominator, fixedQuarters;
        double expectedTicks, expectedQuarters;
    };

    // A bar has nominator * 4 / denominator quarters: one bar of 6/8 is 3 quarters, or 2880 ticks.
    // A fixed length of -1 means that none is set.
    const Case cases[] = {
        { 2.0, 4.0, 4.0, -1.0, 7680.0, 8.0 },
        { 1.0, 6.0, 8.0, -1.0, 2880.0, 3.0 },
        { 0.0, 4.0, 4.0, -1.0, 12000.0, 5000.0 / 960.0 }, // no bars: the last message of any track / of the first
        { 2.0, 4.0, 4.0, 3.0, 2880.0, 3.0 },               // a fixed length wins over the bars
    };

    for (const auto& c : cases)
    {
        auto s = makeSequence ({ { 60, 0.0, 5000.0 } });
        juce::MidiMessageSequence second;
        // The second track ends later than the first, at 12000 against 5000, so the case without
        // bars can tell the two apart: the ticks follow the longest track, the quarters only the
        // first.
        second.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90), 100.0);
        second.addEvent (juce::MidiMessage::noteOff (1, 62), 12000.0);
        juce::MidiFile f;
        f.setTicksPerQuarterNote (960);
        f.addTrack (s->getTrackCopy (0));
        f.addTrack (second);
        // Loads over the sequence that the first track was copied from; f holds its own copy, so
        // replacing the tracks of s does not disturb it.
        s->loadFrom (f);

        auto sig = s->getTimeSignature();
        sig.numBars = c.numBars;
        sig.nominator = c.nominator;
        sig.denominator = c.denominator;
        s->setTimeSignature (sig);
        s->setLengthInQuarters (c.fixedQuarters);

        EXPECT_DOUBLE_EQ (s->getLength(), c.expectedTicks) << c.numBars << " " << c.fixedQuarters;
        EXPECT_DOUBLE_EQ (s->getLengthInQuarters(), c.expectedQuarters) << c.numBars << " " << c.fixedQuarters;
    }

    // With no track at all, both lengths and the event list come out empty instead of failing.
    TaivMidiSequence empty;
    EXPECT_EQ (empty.getLength(), 0.0);
    EXPECT_EQ (empty.getLengthInQuarters(), 0.0);
    EXPECT_EQ (empty.getEventList (TaivMidiSequence::Ticks, 48000.0, 120.0).size(), 0);
}

TEST (TaivMidiSequence, LoadingRescalesDivisionsAndDropsTracksWithoutChannelMessages)
{
    struct Case
    {
        bool timeCode;
        int division;
        double expectedOff;
    };

    // The note-off is at tick 480 in each file. At 480 ticks to the quarter it doubles to 960, at
    // 960 it stays, and with a time code division, which has no quarters, the ticks are taken as
    // they are.
    for (const auto& c : { Case { false, 480, 960.0 }, Case { false, 960, 480.0 }, Case { true, 0, 480.0 } })
    {
        juce::MidiMessageSequence meta, notes;
        meta.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
        meta.addEvent (juce::MidiMessage::timeSignatureMetaEvent (3, 4), 0.0);
        notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
        notes.addEvent (juce::MidiMessage::noteOff (1, 60), 480.0);

        juce::MidiFile f;

        if (c.timeCode)
            f.setSmpteTimeFormat (25, 40);
        else
            f.setTicksPerQuarterNote (c.division);

        // The meta track comes first, so finding the notes at index 0 afterwards shows that it was
        // removed and not merely skipped. Its time signature is still expected to be read.
        f.addTrack (meta);
        f.addTrack (notes);

        TaivMidiSequence s;
        s.loadFrom (f);

        ASSERT_EQ (s.getNumTracks(), 1) << "the meta-only track is dropped";
        const auto t = s.getTrackCopy (0);
        ASSERT_EQ (t.getNumEvents(), 2);
        EXPECT_DOUBLE_EQ (t.getEventPointer (1)->message.getTimeStamp(), c.expectedOff) << c.division;
        EXPECT_EQ (s.getTimeSignature().nominator, 3.0);
        EXPECT_EQ (s.getTimeSignature().denominator, 4.0);
    }
}

TEST (TaivMidiSequence, ATimeSignatureOfNoBeatsOrBeyondA64thIsIgnored)
{
    struct Case
    {
        juce::uint8 beats, power;
        double nominator, denominator;
    };

    // The power is the exponent of the denominator: 3 gives 8 and 6 gives 64, the largest one
    // accepted. Powers such as 32 or 255 would shift an int beyond its width. Refused signatures
    // leave the default of 4/4.
    for (const auto& c : { Case { 3, 3, 3.0, 8.0 }, Case { 5, 6, 5.0, 64.0 }, Case { 3, 7, 4.0, 4.0 },
                           Case { 3, 32, 4.0, 4.0 }, Case { 3, 255, 4.0, 4.0 }, Case { 0, 2, 4.0, 4.0 } })
    {
        const juce::uint8 data[] = { 0xff, 0x58, 0x04, c.beats, c.power, 24, 8 };
        juce::MidiMessageSequence meta, notes;
        meta.addEvent (juce::MidiMessage (data, (int) sizeof (data)), 0.0);
        notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
        notes.addEvent (juce::MidiMessage::noteOff (1, 60), 1920.0);

        juce::MidiFile f;
        f.setTicksPerQuarterNote (960);
        f.addTrack (meta);
        f.addTrack (notes);

        TaivMidiSequence s;
        s.loadFrom (f);

        const auto signature = s.getTimeSignature();
        EXPECT_EQ (signature.nominator, c.nominator) << (int) c.power;
        EXPECT_EQ (signature.denominator, c.denominator) << (int) c.power;
        // Counting bars divides by the length of a bar, so a signature of no beats that got
        // through would show up here as an infinite number.
        EXPECT_TRUE (std::isfinite (signature.numBars)) << (int) c.beats;
    }
}

TEST (TaivMidiSequence, NextEventWrapsAtTheLoopEnd)
{
    // 4 bars (15360 ticks), loop 0.25 .. 0.5 = 3840 .. 7680.
    auto s = makeSequence ({ { 60, 3840.0, 4000.0 }, { 62, 7600.0, 7650.0 }, { 64, 7700.0, 7800.0 } }, 4.0);
    s->setLoopStart (0.25);
    s->setLoopEnd (0.5);
    ASSERT_DOUBLE_EQ (s->getLength(), 15360.0);

    struct Step
    {
        double from, to;
        int expectedNote; // -1: none
    };

    // Puts the play position on the note-on at 7600. Each call below moves it on, so the steps
    // pass the same range but get different answers, and their order matters.
    s->resetPlayedIndexTo (7600.0);

    const Step steps[] = {
        { 7590.0, 7700.0, 62 }, // before the loop end: the note-on at 7600
        { 7590.0, 7700.0, 62 }, // and its note-off at 7650
        { 7590.0, 7700.0, 60 }, // then again from the loop start: tick 3840 < 3840 + 20
        { 7590.0, 7700.0, -1 }, // the note-off at 4000 lies outside both parts
    };

    for (const auto& step : steps)
    {
        // The unlocked call leaves locking to its caller. The lock is kept until h has been read,
        // because h points into the sequence's own track.
        const ReadWriteSpinLock::ScopedReadLock sl (s->getLock());
        auto* h = s->getNextEventUnlocked (step.from, step.to);

        if (step.expectedNote < 0)
            EXPECT_EQ (h, nullptr);
        else
        {
            ASSERT_NE (h, nullptr);
            EXPECT_EQ (h->message.getNoteNumber(), step.expectedNote);
        }
    }

    // A range without the loop end answers only what lies inside it.
    s->resetPlayedIndexTo (0.0);
    const ReadWriteSpinLock::ScopedReadLock sl (s->getLock());
    auto* first = s->getNextEventUnlocked (3800.0, 3900.0);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->message.getNoteNumber(), 60);
    // The position has moved past the note-on, and its note-off at 4000 lies outside the range.
    EXPECT_EQ (s->getNextEventUnlocked (3800.0, 3900.0), nullptr);
}

TEST (TaivMidiSequence, EventListNumbersPairsClampsAndSortsStably)
{
    // One bar: 3840 ticks. The third note lies wholly beyond the length.
    auto s = makeSequence ({ { 60, 0.0, 960.0 }, { 62, 960.0, 5000.0 }, { 64, 4000.0, 4500.0 } }, 1.0, { 960.0 });

    const auto ticks = s->getEventList (TaivMidiSequence::Ticks, 48000.0, 120.0);

    struct Expected
    {
        TaivEvent::Type type;
        int timestamp, id;
    };

    // A note-on takes the next number and its note-off the same one, while the controller has 0.
    // The note-off at 5000 is pulled back to 3840 - 1 = 3839 because its note starts inside the
    // bar; the note starting at 4000 is left out with both its events.
    const Expected expected[] = {
        { TaivEvent::Type::NoteOn, 0, 0 },
        { TaivEvent::Type::NoteOff, 960, 0 },     // stays before the note-on of the same time
        { TaivEvent::Type::NoteOn, 960, 1 },
        { TaivEvent::Type::Controller, 960, 0 },
        { TaivEvent::Type::NoteOff, 3839, 1 },    // clamped to length - 1
    };

    ASSERT_EQ (ticks.size(), (int) std::size (expected));

    for (int i = 0; i < ticks.size(); ++i)
    {
        EXPECT_EQ (ticks[i].getType(), expected[i].type) << i;
        EXPECT_EQ (ticks[i].getTimestamp(), expected[i].timestamp) << i;
        EXPECT_EQ (ticks[i].getEventId(), expected[i].id) << i;
    }

    const auto samples = s->getEventList (TaivMidiSequence::Samples, 48000.0, 120.0);
    ASSERT_EQ (samples.size(), ticks.size());
    // A quarter of 960 ticks lasts half a second at 120 beats per minute, or 24000 samples, which
    // makes 25 samples per tick. The clamped note-off thus lands at 3839 * 25 = 95975.
    EXPECT_EQ (samples[2].getTimestamp(), 24000);
    EXPECT_EQ (samples[4].getTimestamp(), (int) (3839.0 * 24000.0 / 960.0));
}

TEST (TaivMidiSequence, LoadFromEventListFixesChannelsAndCarriesTranspose)
{
    TaivMidiSequence s;
    s.createEmptyTrack();

    juce::Array<TaivEvent> events;
    // Channel 0 is not a MIDI channel. The note-off has the same id but no transpose of its own,
    // so it has to take over the 2 from its note-on or it would end note 60 instead of 62.
    TaivEvent on (TaivEvent::Type::NoteOn, 0, 60, 100);
    on.setEventId (7);
    on.setTransposeAmount (2);
    on.setTimestamp (480);
    TaivEvent off (TaivEvent::Type::NoteOff, 0, 60, 0);
    off.setEventId (7);
    off.setTimestamp (960);
    events.add (off); // order in the list does not matter
    events.add (on);

    s.loadFromEventList (events, TaivMidiSequence::Ticks, 120.0, 48000.0);

    // The caller's array itself is corrected, not just the events that go into the track.
    EXPECT_EQ (events[0].getChannel(), 1);
    EXPECT_EQ (events[1].getChannel(), 1);

    const auto t = s.getTrackCopy();
    ASSERT_EQ (t.getNumEvents(), 2);
    EXPECT_TRUE (t.getEventPointer (0)->message.isNoteOn());
    EXPECT_EQ (t.getEventPointer (0)->message.getNoteNumber(), 62);
    EXPECT_EQ (t.getEventPointer (0)->message.getChannel(), 1);
    EXPECT_EQ (t.getEventPointer (1)->message.getNoteNumber(), 62) << "the note-off takes the note-on's transpose";
    EXPECT_NE (t.getEventPointer (0)->noteOffObject, nullptr);
}

//==============================================================================
TEST (TaivMidiSequence, StoredFormRoundTripsWithTheDefaultDivisionWord)
{
    auto s = makeSequence ({ { 60, 0.0, 480.0 }, { 64, 960.0, 1920.0 } }, 2.0);
    s->createEmptyTrack(); // dropped on the way back
    s->setId ("Seq1");
    s->setCurrentTrackIndex (0);
    s->setLoopStart (0.25);
    s->setLoopEnd (0.75);

    const auto v = s->exportAsValueTree();
    EXPECT_EQ (v.getType().toString(), "MidiFile");
    EXPECT_EQ (v["ID"].toString(), "Seq1");
    const auto ts = v.getChildWithName ("TimeSignature");
    ASSERT_TRUE (ts.isValid());

    // The properties are compared by index, so their order is part of the stored form and adding
    // one in between would fail here.
    const char* names[] = { "NumBars", "Nominator", "Denominator", "LoopStart", "LoopEnd" };

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (ts.getPropertyName (i).toString(), names[i]);

    juce::MemoryBlock data;
    ASSERT_TRUE (data.fromBase64Encoding (v["Data"].toString()));
    Compressor c (Compressor::expandOnly, 19);
    ASSERT_TRUE (c.expand (data).wasOk());
    // A MIDI file header takes 14 bytes: the tag, a length, the format at 8 and 9, the track
    // count, and the division at 12 and 13. The size is checked before those bytes are read.
    ASSERT_GT (data.getSize(), 14u);
    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "MThd");
    EXPECT_EQ (bytes[9], 1) << "format 1";
    // The high bit marks a time code division. Loading takes such ticks unscaled, so the times
    // come back unchanged although the header does not say 960 to the quarter.
    EXPECT_EQ (bytes[12], 0xE7);
    EXPECT_EQ (bytes[13], 0x28);

    TaivMidiSequence r;
    r.restoreFromValueTree (v);
    EXPECT_EQ (r.getId().toString(), "Seq1");
    EXPECT_EQ (r.getNumTracks(), 1);
    EXPECT_TRUE (r.getTimeSignature() == s->getTimeSignature());
    // Two bars of 3840 ticks, so the length comes back from the stored bars and not from the last
    // note, which ends at 1920.
    EXPECT_DOUBLE_EQ (r.getLength(), 7680.0);

    const auto a = s->getTrackCopy (0), b = r.getTrackCopy (0);
    ASSERT_EQ (a.getNumEvents(), b.getNumEvents());

    for (int i = 0; i < a.getNumEvents(); ++i)
    {
        EXPECT_EQ (a.getEventPointer (i)->message.getTimeStamp(), b.getEventPointer (i)->message.getTimeStamp());
        EXPECT_EQ (a.getEventPointer (i)->message.getNoteNumber(), b.getEventPointer (i)->message.getNoteNumber());
    }
}

TEST (TaivMidiSequence, UnreadableStoredDataLeavesTheSequenceUnchanged)
{
    juce::MemoryBlock notMidi ("not a midi file at all", 22);

    // A frame that claims far more content than the cap allows.
    juce::MemoryBlock hugeClaim;
    {
        const juce::uint8 header[] = { 0x28, 0xB5, 0x2F, 0xFD, 0xA0, 0x00, 0x00, 0x00, 0x80, 0x00 };
        hugeClaim.append (header, sizeof (header));
    }

    juce::MemoryBlock rawFrameNoContentSize;
    {
        const juce::uint8 header[] = { 0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x00, 0x01, 0x00, 0x00 };
        rawFrameNoContentSize.append (header, sizeof (header));
    }

    // The entries fail at different depths: some are no valid base 64, the plain bytes decode but
    // are no compressed frame, and notMidi decodes and expands but is not a MIDI file.
    const juce::String storedData[] = {
        "%%% not base 64 %%%",
        "-8.AAAA",            // a count JUCE's decoder would size 2^64 bytes from
        "2000000000.AAAA",    // more than its characters carry
        juce::MemoryBlock ("plain bytes", 11).toBase64Encoding(),
        hugeClaim.toBase64Encoding(),
        rawFrameNoContentSize.toBase64Encoding(),
        toStoredData (notMidi),
        "",
    };

    for (const auto& data : storedData)
    {
        auto s = makeSequence ({ { 60, 0.0, 480.0 } }, 1.0);
        const auto before = s->exportAsValueTree();

        juce::ValueTree bad ("MidiFile");
        bad.setProperty ("Data", data, nullptr);
        // A valid time signature goes along with the bad data, so a restore that applied it before
        // the data had been read would change the length and show up in the comparison.
        bad.addChild (juce::ValueTree ("TimeSignature").setProperty ("NumBars", 8.0, nullptr), -1, nullptr);

        const auto r = s->restoreWithResult (bad);
        EXPECT_TRUE (r.failed()) << data;
        EXPECT_TRUE (s->exportAsValueTree().isEquivalentTo (before)) << data;
        // This call gives no result to check, so the test only asks that the same tree does not
        // make it throw.
        EXPECT_NO_THROW (s->restoreFromValueTree (bad));
    }
}

TEST (TaivMidiSequence, LoopSettersKeepABeatOrNothingWithoutBars)
{
    struct Case
    {
        double numBars, denominator;
        bool setStart;
        double value, expectedStart, expectedEnd;
    };

    // The loop range is a fraction of the whole length, so one beat of a single 4/4 bar is 0.25. A
    // start of 0.9 is held at 1.0 - 0.25 = 0.75, and an end of 0.1 is pushed up to 0.25.
    const Case cases[] = {
        { 1.0, 4.0, true, 0.9, 0.75, 1.0 },   // one beat of a 4/4 bar stays
        { 1.0, 4.0, false, 0.1, 0.0, 0.25 },
        { 0.0, 4.0, true, 0.9, 0.9, 1.0 },    // no bars: no gap, and no division by zero
        { 0.0, 4.0, false, 0.0, 0.0, 0.0 },
        { 2.0, 0.0, true, 1.0, 1.0, 1.0 },    // no denominator either
        { 1.0, 4.0, true, -3.0, 0.0, 1.0 },   // clamped into 0 .. 1
    };

    for (const auto& c : cases)
    {
        // A new sequence for each case, so the end that is not set still has its default of 0 or
        // 1.
        TaivMidiSequence s;
        auto sig = s.getTimeSignature();
        sig.numBars = c.numBars;
        sig.denominator = c.denominator;
        s.setTimeSignature (sig);

        if (c.setStart)
            s.setLoopStart (c.value);
        else
            s.setLoopEnd (c.value);

        const auto r = s.getTimeSignature().normalisedLoopRange;
        EXPECT_TRUE (std::isfinite (r.getStart()) && std::isfinite (r.getEnd()));
        EXPECT_DOUBLE_EQ (r.getStart(), c.expectedStart) << c.numBars << " " << c.value;
        EXPECT_DOUBLE_EQ (r.getEnd(), c.expectedEnd) << c.numBars << " " << c.value;
    }
}

TEST (TaivMidiSequence, WriteToFileNamesTheFileAfterTheId)
{
    auto s = makeSequence ({ { 60, 0.0, 480.0 } });

    // The empty id has to come first: the same sequence is used for both, and once an id is set it
    // stays.
    for (const auto& id : { juce::String(), juce::String ("Groove") })
    {
        if (id.isNotEmpty())
            s->setId (juce::Identifier (id));

        const auto f = s->writeToFile();
        ASSERT_TRUE (f.existsAsFile());
        EXPECT_TRUE (f.getFileNameWithoutExtension().startsWith (id.isEmpty() ? "temp" : id));
        EXPECT_EQ (f.getFileExtension(), ".mid");

        juce::FileInputStream in (f);
        juce::MidiFile read;
        ASSERT_TRUE (read.readFrom (in));
        // A positive format is a count of ticks per quarter, so a file written here has the real
        // resolution, unlike the division word of the stored form.
        EXPECT_EQ (read.getTimeFormat(), 960);
        EXPECT_EQ (read.getNumTracks(), 1);
        f.deleteFile();
    }
}

TEST (TaivMidiSequence, RectanglesOfTheNotesStopAtTheLength)
{
    // One bar (3840 ticks); the second note starts at the length and is left out.
    auto s = makeSequence ({ { 64, 960.0, 1920.0 }, { 60, 3840.0, 4000.0 } }, 1.0);

    const auto unit = s->getRectangleList();
    // The note spans 960 to 1920 of 3840 ticks, which gives x = 0.25 and a width of 0.25. High
    // notes are at the top: note 64 has y = (127 - 64) / 128.
    ASSERT_EQ (unit.getNumRectangles(), 1);
    const auto r = unit.getRectangle (0);
    EXPECT_FLOAT_EQ (r.getX(), 0.25f);
    EXPECT_FLOAT_EQ (r.getWidth(), 0.25f);
    EXPECT_FLOAT_EQ (r.getY(), 63.0f / 128.0f);
    EXPECT_FLOAT_EQ (r.getHeight(), 1.0f / 128.0f);

    // The same unit rectangles stretched to the given area: 0.25 * 400 = 100 across, and with a
    // height of 128 each note is one unit high.
    const auto scaled = s->getRectangleList ({ 0.0f, 0.0f, 400.0f, 128.0f });
    EXPECT_FLOAT_EQ (scaled.getRectangle (0).getX(), 100.0f);
    EXPECT_FLOAT_EQ (scaled.getRectangle (0).getHeight(), 1.0f);

    EXPECT_TRUE (TaivMidiSequence().getRectangleList().isEmpty());
}
