/*
 * Checks the 16-byte event's memory layout, its conversion to and from MIDI bytes, the timestamp
 * word it shares with two flags, and the time-ordered buffer that stores such events. The
 * conversion tests are tables that set raw MIDI bytes against event fields, once in each direction
 * and then as a round trip. The buffer tests build their input with eventAt, whose tag ends up in
 * the note number, so events on the same timestamp can still be told apart. addEvent keeps the
 * buffer ordered, but edits made through begin() do not, so an order by time then holds again
 * after sortByTimestamp.
 */
#include "core/events/TaivEvent.h"
#include "core/events/TaivEventBuffer.h"
#include "core/events/EventBufferCopy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace taiv
{
namespace
{

using Type = TaivEvent::Type;

// Takes the length from the message itself, so a comparison also fails when a message has a data
// byte too many or too few.
std::vector<uint8_t> bytesOf (const juce::MidiMessage& m)
{
    return { m.getRawData(), m.getRawData() + m.getRawDataSize() };
}

// Reads the object back through memcpy instead of the getters; a setter and getter that shared the
// same wrong offset would otherwise agree with each other. The fields get distinct values so that
// two swapped bytes show up.
TEST (TaivEventLayout, FieldsSitAtTheirByteOffsets)
{
    TaivEvent e (Type::PitchFade, 3, 0x11, 0x22);
    e.setTransposeAmount (-2);
    e.setGain (-100);
    e.setCoarseDetune (5);
    e.setFineDetune (-50);
    e.setEventId (0xBEEF);
    e.setStartOffset (0x1234);
    e.setTimestamp (0x01020304);
    e.setArtificial();
    e.ignoreEvent (true);

    uint8_t raw[16];
    std::memcpy (raw, &e, 16);

    // 11 is the numeric value of PitchFade, the same position it has in the name list of the type
    // name test.
    EXPECT_EQ (raw[0], 11);
    EXPECT_EQ (raw[1], 3);
    EXPECT_EQ (raw[2], 0x11);
    EXPECT_EQ (raw[3], 0x22);
    // The cast restores the sign: -2 is stored as 0xFE, which would compare as 254 when read as
    // unsigned.
    EXPECT_EQ ((int8_t) raw[4], -2);
    EXPECT_EQ ((int8_t) raw[5], -100);
    EXPECT_EQ ((int8_t) raw[6], 5);
    EXPECT_EQ ((int8_t) raw[7], -50);

    // The wider fields are copied into integers of their own size, so the expected values hold in
    // the machine's own byte order.
    uint16_t id, offset;
    uint32_t word;
    std::memcpy (&id, raw + 8, 2);
    std::memcpy (&offset, raw + 10, 2);
    std::memcpy (&word, raw + 12, 4);
    EXPECT_EQ (id, 0xBEEF);
    EXPECT_EQ (offset, 0x1234);
    // Timestamp and flags share this word. The time 0x01020304 stays in the low bits while the two
    // flags add bits 30 and 31, which gives 0xC1020304.
    EXPECT_EQ (word, 0x01020304u | (1u << 30) | (1u << 31));
}

TEST (TaivEventLayout, DefaultEventIsAllZero)
{
    const TaivEvent e;
    uint8_t raw[16];
    std::memcpy (raw, &e, 16);

    for (auto b : raw)
        EXPECT_EQ (b, 0);
}

// One raw message and the fields expected from it. Channels count from 1; number and value are the
// first and second data byte, with 0 for a value the message does not have.
struct FromMidiCase
{
    const char* name;
    std::vector<uint8_t> bytes;
    Type type;
    int channel, number, value;
};

// The low half of the status byte plus one is the channel, so 0x95 gives 6 and 0xBF gives 16. A
// note-on with velocity 0 becomes a NoteOff, and controllers 120 and 123 both become AllNotesOff,
// with the number kept. Pitch bend stays split into its two 7-bit halves, the low one in number
// and the high one in value. Channel pressure and polyphonic aftertouch share one type.
TEST (TaivEventConversion, FromMidiMessages)
{
    const FromMidiCase cases[] = {
        { "note on", { 0x90, 60, 100 }, Type::NoteOn, 1, 60, 100 },
        { "note on velocity 0", { 0x95, 60, 0 }, Type::NoteOff, 6, 60, 0 },
        { "note off", { 0x83, 61, 64 }, Type::NoteOff, 4, 61, 64 },
        { "controller", { 0xB0, 7, 99 }, Type::Controller, 1, 7, 99 },
        { "all sound off", { 0xB0, 120, 0 }, Type::AllNotesOff, 1, 120, 0 },
        { "all notes off", { 0xBF, 123, 0 }, Type::AllNotesOff, 16, 123, 0 },
        { "pitch bend", { 0xE1, 0x01, 0x40 }, Type::PitchBend, 2, 0x01, 0x40 },
        { "channel pressure", { 0xD2, 64 }, Type::Aftertouch, 3, 64, 0 },
        { "poly aftertouch", { 0xA0, 60, 30 }, Type::Aftertouch, 1, 60, 30 },
        { "program change", { 0xC5, 10 }, Type::ProgramChange, 6, 10, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const TaivEvent e (juce::MidiMessage (c.bytes.data(), (int) c.bytes.size()));
        EXPECT_EQ (e.getType(), c.type);
        EXPECT_EQ (e.getChannel(), c.channel);
        EXPECT_EQ (e.getNumber(), c.number);
        EXPECT_EQ (e.getValue(), c.value);
        EXPECT_FALSE (e.isArtificial());
        EXPECT_FALSE (e.isIgnored());
    }
}

// Type has entries such as SongPosition and MidiStart, but converting these messages does not
// produce them: the result is the empty event.
TEST (TaivEventConversion, SystemMessagesGiveAnAllZeroEvent)
{
    const std::vector<std::vector<uint8_t>> systemMessages = {
        { 0xF2, 0x10, 0x20 }, // song position
        { 0xFA },             // start
        { 0xFC },             // stop
        { 0xF8 },             // clock
        { 0xF0, 0x7E, 0xF7 }, // SysEx
    };

    for (const auto& bytes : systemMessages)
    {
        auto m = juce::MidiMessage (bytes.data(), (int) bytes.size());
        // With the message's default time of 0, an event that took over the time would look the
        // same as one that did not.
        m.setTimeStamp (100.0);
        EXPECT_EQ (TaivEvent (m), TaivEvent()) << "status " << (int) bytes[0];
    }
}

// The way back is lossy on purpose of the format: a NoteOff is written with velocity 0, Aftertouch
// always in its polyphonic form, and AllNotesOff as controller 123 even if the event holds 120.
// Types without a channel message, and type values outside the enum, give the empty SysEx F0 F7,
// which is also what a default-constructed juce::MidiMessage holds.
TEST (TaivEventConversion, ToMidiMessages)
{
    auto make = [] (Type t, int ch, int n, int v)
    {
        return TaivEvent (t, (uint8_t) ch, (uint8_t) n, (uint8_t) v);
    };

    // The transposed note number wraps within 7 bits: 120 + 10 = 130, and 130 - 128 = 2. A value
    // above 127 would set the top bit, which marks a status byte in MIDI.
    auto transposed = make (Type::NoteOn, 1, 120, 100);
    transposed.setTransposeAmount (10);

    // Velocity is limited where the note number wraps: 200 becomes 127, while wrapping it would
    // give 72.
    auto loudNoteOn = make (Type::NoteOn, 1, 60, 200);

    const struct
    {
        const char* name;
        TaivEvent event;
        std::vector<uint8_t> bytes;
    } cases[] = {
        { "note on", make (Type::NoteOn, 2, 60, 100), { 0x91, 60, 100 } },
        { "note on transposed wraps", transposed, { 0x90, 2, 100 } },
        { "note on velocity limited", loudNoteOn, { 0x90, 60, 127 } },
        { "note off has velocity 0", make (Type::NoteOff, 1, 60, 90), { 0x80, 60, 0 } },
        { "controller", make (Type::Controller, 16, 74, 3), { 0xBF, 74, 3 } },
        { "pitch bend", make (Type::PitchBend, 1, 0x7F, 0x3F), { 0xE0, 0x7F, 0x3F } },
        { "aftertouch is polyphonic", make (Type::Aftertouch, 3, 64, 0), { 0xA2, 64, 0 } },
        { "all notes off", make (Type::AllNotesOff, 1, 120, 0), { 0xB0, 123, 0 } },
        { "program change", make (Type::ProgramChange, 1, 10, 0), { 0xC0, 10 } },
        { "channel 0 gives channel 1", make (Type::Controller, 0, 1, 2), { 0xB0, 1, 2 } },
        { "empty", TaivEvent(), { 0xF0, 0xF7 } },
        { "volume fade", make (Type::VolumeFade, 1, 0, 0), { 0xF0, 0xF7 } },
        { "pitch fade", make (Type::PitchFade, 1, 0, 0), { 0xF0, 0xF7 } },
        { "timer event", make (Type::TimerEvent, 1, 0, 0), { 0xF0, 0xF7 } },
        { "midi start", make (Type::MidiStart, 1, 0, 0), { 0xF0, 0xF7 } },
        { "out of range type", make ((Type) 200, 1, 0, 0), { 0xF0, 0xF7 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto m = c.event.toMidiMessage();
        EXPECT_EQ (bytesOf (m), c.bytes);
        EXPECT_EQ (m.getTimeStamp(), 0.0);
    }
}

// These messages are chosen to survive both conversions unchanged. The note-off has velocity 0 and
// the aftertouch is polyphonic; a channel pressure D2 40 would come back as A2 40 00.
TEST (TaivEventConversion, RoundTripsOfChannelMessages)
{
    const std::vector<std::vector<uint8_t>> messages = {
        { 0x90, 60, 100 }, { 0x8F, 1, 0 }, { 0xB3, 1, 2 }, { 0xE0, 0, 64 }, { 0xA4, 60, 10 }, { 0xC0, 5 }
    };

    for (const auto& bytes : messages)
        EXPECT_EQ (bytesOf (TaivEvent (juce::MidiMessage (bytes.data(), (int) bytes.size())).toMidiMessage()), bytes);
}

// A message time is a double, while the event has 28 bits for it, so it is cut to whole samples
// and limited to 0 .. 0x0FFFFFFF. Without the limit 2000000000, which is above 2^30, would reach
// into the flag bits, and 1.0e30 does not fit any integer type used here.
TEST (TaivEventTimestamp, ClampingAndTheTwentyEightBitRead)
{
    const struct
    {
        double messageTime;
        uint32_t storedWord;
        int read;
    } cases[] = {
        { -5.0, 0, 0 },
        { 12.9, 12, 12 },
        { 268435461.0, 0x0FFFFFFF, 0x0FFFFFFF }, // 2^28 + 5 would read as 5
        { 2000000000.0, 0x0FFFFFFF, 0x0FFFFFFF },
        { 1.0e30, 0x0FFFFFFF, 0x0FFFFFFF },
    };

    for (const auto& c : cases)
    {
        auto m = juce::MidiMessage::noteOn (1, 60, (uint8_t) 100);
        m.setTimeStamp (c.messageTime);
        const TaivEvent e (m);
        // The whole word is compared as well as the masked time, because getTimestamp alone would
        // not reveal stray bits above the 28.
        EXPECT_EQ (e.getRawTimestampWord(), c.storedWord) << c.messageTime;
        EXPECT_EQ (e.getTimestamp(), c.read) << c.messageTime;
    }
}

// Both flags are set first, so each later write to the shared word has something to destroy. The
// steps build on each other: 500 - 1000 stops at 0, and adding the largest int to that 0 stops at
// 0x0FFFFFFF.
TEST (TaivEventTimestamp, SettersKeepTheFlags)
{
    TaivEvent e (Type::NoteOn, 1, 60, 100);
    e.setArtificial();
    e.ignoreEvent (true);

    e.setTimestamp (500);
    EXPECT_EQ (e.getTimestamp(), 500);
    EXPECT_TRUE (e.isArtificial());
    EXPECT_TRUE (e.isIgnored());

    e.addToTimestamp (-1000);
    EXPECT_EQ (e.getTimestamp(), 0);
    EXPECT_TRUE (e.isArtificial());

    e.addToTimestamp (0x7FFFFFFF);
    EXPECT_EQ (e.getTimestamp(), 0x0FFFFFFF);
    EXPECT_TRUE (e.isIgnored());

    // Clearing one flag must mask out its own bit alone; the artificial flag has to outlive it.
    e.ignoreEvent (false);
    EXPECT_FALSE (e.isIgnored());
    EXPECT_TRUE (e.isArtificial());
}

TEST (TaivEventTypeNames, NamesAndUndefined)
{
    // The index of a name is the numeric value of its type, so a type inserted in the middle
    // shifts the names behind it. 14 is the first value without a name.
    const char* expected[] = { "Empty", "NoteOn", "NoteOff", "Controller", "PitchBend", "Aftertouch",
                               "AllNotesOff", "SongPosition", "MidiStart", "MidiStop", "VolumeFade",
                               "PitchFade", "TimerEvent", "ProgramChange" };

    for (int i = 0; i < 14; ++i)
        EXPECT_EQ (TaivEvent::getTypeAsString (i), juce::String (expected[i]));

    EXPECT_EQ (TaivEvent::getTypeAsString (14), "Undefined");
    EXPECT_EQ (TaivEvent::getTypeAsString (255), "Undefined");
}

//==============================================================================
TaivEvent eventAt (int timestamp, int tag = 0)
{
    // The tag travels as the note number and is cut to a byte, so tags stay distinct up to 255.
    TaivEvent e (Type::NoteOn, 1, (uint8_t) tag, 100);
    e.setTimestamp (timestamp);
    return e;
}

std::vector<int> timestampsOf (const TaivEventBuffer& b)
{
    std::vector<int> result;

    for (const auto& e : b)
        result.push_back (e.getTimestamp());

    return result;
}

// The event tagged 42 arrives last at time 10 and must land at index 3, behind the two tens at 1
// and 2. Events on the same sample therefore keep the order in which they were added.
TEST (TaivEventBuffer, InsertionGoesAfterEqualTimestamps)
{
    TaivEventBuffer b;

    for (int t : { 5, 10, 10, 20 })
        b.addEvent (eventAt (t));

    b.addEvent (eventAt (10, 42));

    EXPECT_EQ (timestampsOf (b), (std::vector<int> { 5, 10, 10, 10, 20 }));
    EXPECT_EQ (b[3].getNumber(), 42);
}

TEST (TaivEventBuffer, AFullBufferDropsFurtherEvents)
{
    TaivEventBuffer b;

    for (int i = 0; i < TaivEventBuffer::bufferSize; ++i)
        EXPECT_TRUE (b.addEvent (eventAt (i)));

    // The rejected event has the earliest time, so it would belong near the front. A full buffer
    // refuses it through the return value and does not push out a later event to make room.
    EXPECT_FALSE (b.addEvent (eventAt (0, 99)));
    EXPECT_EQ (b.getNumUsed(), 256);
    EXPECT_EQ (b[0].getNumber(), 0);
    // Index 256 is one past the last slot and reads as an empty event.
    EXPECT_EQ (b[256], TaivEvent());
}

TEST (TaivEventBuffer, SortOrdersByTheTwentyEightBitTimestamp)
{
    TaivEventBuffer b;

    for (int t : { 10, 20, 30, 40 })
        b.addEvent (eventAt (t));

    // Processors move events in place; the flag bits must not decide the order.
    auto* slots = b.begin();
    // The times become 35, 20, 30 and 5, with a flag on the 20 and on the 30. Comparing whole
    // words would put these two behind 35, as a flag bit outweighs every 28-bit time.
    slots[0].setTimestamp (35);
    slots[1].setArtificial();
    slots[2].ignoreEvent (true);
    slots[3].setTimestamp (5);

    b.sortByTimestamp();
    EXPECT_EQ (timestampsOf (b), (std::vector<int> { 5, 20, 30, 35 }));

    // Two events are the smallest buffer that can be out of order.
    TaivEventBuffer two;
    two.addEvent (eventAt (8));
    two.addEvent (eventAt (9));
    two.begin()[1].setTimestamp (1);
    two.sortByTimestamp();
    EXPECT_EQ (timestampsOf (two), (std::vector<int> { 1, 8 }));
}

TEST (TaivEventBuffer, SortKeepsTheOrderOfEventsOnTheSameSample)
{
    // More events than a library sort handles by insertion, with each note's
    // on and off on one sample: a swapped pair would leave the note hanging.
    TaivEventBuffer b;

    for (int note = 0; note < 100; ++note)
    {
        // Events are added at time 0, so insertion behind equal times leaves each note-on directly
        // before its note-off.
        b.addEvent (TaivEvent (Type::NoteOn, 1, (uint8_t) note, 100));
        b.addEvent (TaivEvent (Type::NoteOff, 1, (uint8_t) note, 0));
    }

    // i / 2 gives both events of a note the same time, and the factor 37 scatters the notes over
    // 25 samples: 0, 12, 24, 11 and so on. With 100 notes, four of them, or eight events, share
    // each sample.
    for (int i = 0; i < b.getNumUsed(); ++i)
        b.begin()[i].setTimestamp ((uint32_t) ((i / 2) * 37 % 25));

    b.sortByTimestamp();

    std::vector<int> seenOn (100, 0);

    for (int i = 0; i < b.getNumUsed(); ++i)
    {
        const auto& e = b.begin()[i];

        if (i > 0)
        {
            ASSERT_LE (b.begin()[i - 1].getTimestamp(), e.getTimestamp());
        }

        if (e.getType() == Type::NoteOn)
            seenOn[(size_t) e.getNumber()] = 1;
        else
            EXPECT_EQ (seenOn[(size_t) e.getNumber()], 1) << "note-off of " << e.getNumber() << " before its note-on";
    }
}

// The limit is exclusive: with limit 0 the event at time 0 stays where it is. Moved events are
// merged into the target by time, so 0, 10 and 20 enclose the 15 already there.
TEST (TaivEventBuffer, MoveEventsBelowALimit)
{
    auto makeSource = []
    {
        TaivEventBuffer b;

        for (int t : { 0, 10, 20, 30 })
            b.addEvent (eventAt (t));

        return b;
    };

    {
        auto source = makeSource();
        TaivEventBuffer target;
        source.moveEventsBelow (target, 0);
        EXPECT_EQ (source.getNumUsed(), 4);
        EXPECT_TRUE (target.isEmpty());
    }
    {
        auto source = makeSource();
        TaivEventBuffer target;
        target.addEvent (eventAt (15));
        source.moveEventsBelow (target, 25);
        EXPECT_EQ (timestampsOf (source), std::vector<int> { 30 });
        // One event is left, so index 1 is past the count and must not show what was stored there
        // before.
        EXPECT_EQ (source.getEvent (1), TaivEvent());
        EXPECT_EQ (timestampsOf (target), (std::vector<int> { 0, 10, 15, 20 }));
    }
    {
        auto source = makeSource();
        TaivEventBuffer target;
        source.moveEventsBelow (target, 1000);
        EXPECT_TRUE (source.isEmpty());
        EXPECT_EQ (target.getNumUsed(), 4);
    }
}

// Moving removes events from the source even if the target has no room. With 250 of 256 slots
// taken, the first six of ten events arrive and the last four are gone from both buffers.
TEST (TaivEventBuffer, MovingIntoANearlyFullTargetLosesTheRest)
{
    TaivEventBuffer source, target;

    for (int i = 0; i < 10; ++i)
        source.addEvent (eventAt (i, i));

    // All these times lie above the source's, so the moved events line up at the front, where
    // index and tag agree.
    for (int i = 0; i < 250; ++i)
        target.addEvent (eventAt (1000));

    source.moveEventsBelow (target, 100);

    EXPECT_TRUE (source.isEmpty());
    EXPECT_EQ (target.getNumUsed(), 256);

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (target[i].getNumber(), i);
}

TEST (TaivEventBuffer, ClearZeroesTheUsedSlots)
{
    TaivEventBuffer b;
    b.addEvent (eventAt (3));
    b.clear();
    EXPECT_EQ (b.getNumUsed(), 0);
    EXPECT_EQ (b.getEvent (0), TaivEvent());
}

TEST (TaivEventBuffer, CopyingEventsGivesTheSourceInOrderAndLeavesNothingBehind)
{
    // Tags follow the order of adding, not the stored order: { 5, 5, 5, 2, 2 } is stored with the
    // tags 4, 5, 1, 2, 3.
    auto filled = [] (std::initializer_list<int> timestamps)
    {
        TaivEventBuffer b;
        int tag = 0;

        for (auto t : timestamps)
            b.addEvent (eventAt (t, ++tag));

        return b;
    };

    TaivEventBuffer many;

    // i / 3 puts up to three events on one timestamp, so the long case also covers equal times.
    for (int i = 0; i < 100; ++i)
        many.addEvent (eventAt (i / 3, i));

    // A processor may move events in place without sorting them again.
    auto shifted = filled ({ 1, 2, 3, 4 });
    // The source now reads 9, 2, 3, 4. A copy made with addEvent would sort it to 2, 3, 4, 9,
    // while copyEvents has to reproduce the order as it stands.
    shifted.begin()[0].setTimestamp (9);

    struct Case { const char* name; TaivEventBuffer source; };

    const Case cases[] = {
        { "empty", {} },
        { "one", filled ({ 42 }) },
        { "equal timestamps keep their order", filled ({ 5, 5, 5, 2, 2 }) },
        { "moved out of order", shifted },
        { "more than copied one by one", many },
    };

    for (const auto& c : cases)
    {
        // The target starts with 100 events, at least as many as each source, so leftovers of the
        // old content would be visible after the copy.
        TaivEventBuffer target (many);
        copyEvents (target, c.source);
        ASSERT_EQ (target.getNumUsed(), c.source.getNumUsed()) << c.name;

        for (int i = 0; i < c.source.getNumUsed(); ++i)
        {
            EXPECT_EQ (target[i], c.source[i]) << c.name << " " << i;
            EXPECT_EQ (target[i].getNumber(), c.source[i].getNumber()) << c.name << " " << i;
        }

        // The slots past the count are empty, as after clear(): nothing of the
        // earlier, longer content can be read or sorted back in.
        for (int i = c.source.getNumUsed(); i < many.getNumUsed(); ++i)
            EXPECT_TRUE (target.begin()[i].isEmpty()) << c.name << " " << i;
    }

    // Source and target are the same object here; clearing the target before reading the source
    // would lose everything.
    copyEvents (many, many);
    EXPECT_EQ (many.getNumUsed(), 100);
}

} // namespace
} // namespace taiv
