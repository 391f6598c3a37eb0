/*
 * Calls the scripting Synth object's methods by name from the test thread and checks the returned
 * values, the reports and the events that come out. A queued event takes one path: call() looks up
 * a slot and runs it, the event waits in the chain's queue for other threads, and takeQueued()
 * moves it on, copies it out and empties the buffer. Queue, reports and event ids persist within a
 * test, so later expectations depend on what earlier calls left behind, and leftovers are drained
 * or cleared between steps. Two tests render through processEventBuffer() instead, one calling
 * from a script callback, the other from a second thread. The later tests put several script
 * processors on one generator to check what they share.
 */
#include "tests/scripting/api/ApiFixture.h"

#include "core/events/EventIdHandler.h"
#include "core/util/NumberText.h"
#include "modules/ControllerServices.h"
#include "modules/ModulatorSynthVoice.h"
#include "scripting/objects/ScriptingMessageHolder.h"
#include "tests/support/CountingAllocator.h"

#include <limits>
#include <thread>

namespace taiv::test
{
namespace
{

using Type = TaivEvent::Type;

/** The Synth object of a compiled script processor, called by name from the
    test thread, which does not render: its events wait for the next block. */
struct SynthObject : public ApiFixture
{
    // The sample rate matters to the tests: at 44100 Hz a fade of 500 ms lasts 22050 samples. The
    // object is fetched after runInit() has compiled the script, and the tests that compile again
    // later do not use the pointer after that.
    SynthObject()
    {
        synth->prepareToPlay (44100.0, 512);
        runInit ("");
        synthObject = processor->getSynthObject();
    }

    // Uses EXPECT because gtest's ASSERT macros need a function that returns void. The slot and
    // count start at -1, so a failed lookup that leaves them alone also shows up as a wrong
    // argument count.
    juce::var call (const char* name, std::initializer_list<juce::var> args = {})
    {
        int slot = -1, numArgs = -1;
        EXPECT_TRUE (synthObject->findFunction (name, slot, numArgs)) << name;
        EXPECT_EQ (numArgs, (int) args.size()) << name;
        return synthObject->callFunction (slot, args.begin(), (int) args.size());
    }

    MidiProcessorChain& chain() { return *synth->getMidiProcessorChain(); }

    /** What the calls queued, as the next block would take them. */
    std::vector<TaivEvent> takeQueued()
    {
        // The waiting events must be moved first, since the copy below reads the future event
        // buffer and not the queue that the calls write to.
        chain().takeEventsFromOtherThreads();
        std::vector<TaivEvent> events (chain().getFutureEventBuffer().begin(), chain().getFutureEventBuffer().end());
        // Emptied after the copy, so that the next take returns only what was queued since this
        // one.
        chain().getFutureEventBuffer().clear();
        return events;
    }

    EventIdHandler& ids() { return ControllerServices::getEventIdHandler (mc); }

    // A plain pointer that keeps no reference of its own.
    ScriptingApi::Synth* synthObject = nullptr;
};

// A refused call has three visible effects, checked together: its fixed result, exactly one
// report, and nothing added to the queue.
TEST_F (SynthObject, RefusalsReportAndQueueNothing)
{
    // No message is ever set on this holder, so it passes as a holder but is refused for its empty
    // event, while the plain number 5 is refused for not being a holder at all.
    juce::var emptyHolder (new ScriptingObjects::ScriptingMessageHolder (processor));

    // An empty result means the method returns nothing. The argument lists stay alive only because
    // the array below is brace-initialized in place, which extends their storage; rows pushed into
    // a container would be left pointing at dead arrays.
    struct Case { const char* method; std::initializer_list<juce::var> args; juce::var result; const char* report; };
    const Case cases[] = {
        { "playNote", { 60, 0 }, -1, "A velocity of 0 is not valid!" },
        { "playNote", { 128, 100 }, -1, "Note number must be between 0 and 127" },
        { "playNoteWithStartOffset", { 1, 60, 0, 0 }, -1, "A velocity of 0 is not valid!" },
        { "addNoteOn", { 0, 60, 100, 0 }, -1, "Channel must be between 1 and 16." },
        { "addNoteOn", { 1, 60, 128, 0 }, -1, "Velocity must be between 0 and 127" },
        { "addNoteOn", { 1, 60, 100, -1 }, -1, "Timestamp must be >= 0" },
        { "addNoteOff", { 1, 60, -1 }, {}, "Timestamp must be > 0" },
        { "addNoteOff", { 17, 60, 0 }, {}, "Channel must be between 1 and 16." },
        { "addVolumeFade", { 0, 100, 0 }, {}, "Event ID must be positive" },
        { "addVolumeFade", { 5, -1, 0 }, {}, "Fade time must be positive" },
        { "addPitchFade", { -3, 100, 0, 0 }, {}, "Event ID must be positive" },
        { "addController", { 17, 74, 10, 0 }, {}, "Channel must be between 1 and 16." },
        { "addController", { 1, 128, 10, 0 }, {}, "CC number must be between 0 and 127" },
        { "addController", { 1, 74, 128, 0 }, {}, "CC Value must be between 0 and 127" },
        { "sendController", { 0, 10 }, {}, "CC number must be positive" },
        { "sendController", { 1, -1 }, {}, "CC value must be positive" },
        { "addMessageFromHolder", { 5 }, 0, "Not a message holder" },
        { "addMessageFromHolder", { emptyHolder }, 0, "Event is empty" },
        { "getNumChildSynths", {}, -1, "getNumChildSynths() can only be called on Chains!" },
    };

    for (const auto& c : cases)
    {
        // Cleared for each row, since the comparison below is with the whole list: a second report
        // fails the row just as a missing one does.
        reports.clear();
        const auto result = call (c.method, c.args);
        EXPECT_TRUE (result == c.result) << c.method << " gave " << result.toString();
        EXPECT_EQ (reports.getReports(), juce::StringArray (c.report)) << c.method;
        // The queue is not drained between rows, so an event that slips in fails this row and the
        // ones after it.
        EXPECT_EQ (chain().getNumEventsFromOtherThreads(), 0) << c.method;
    }
}

TEST_F (SynthObject, HostileNumbersGetTheRangeReports)
{
    // The last two values lie one step outside the 32-bit int range. Narrowed before the range
    // check, 2147483648 would become -2147483648 and change its sign, so they show whether the
    // check sees the full number.
    const juce::var hostile[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(), 1e300, -1e300,
                                  (juce::int64) 2147483648LL, (juce::int64) -2147483649LL };

    // Every hostile number is refused with the report of its argument: a NaN
    // counts as no number at all, huge ones as beyond every range (where a
    // range has no upper side, positive huge ones are accepted).
    struct Case { const char* method; int position; std::initializer_list<juce::var> args; const char* report; bool hugeAccepted; };
    // The other arguments of a row are valid, so the report must come from the one at position.
    // The setMacroControl row differs: there the kind of generator is refused, whatever the
    // numbers are.
    const Case cases[] = {
        { "playNote", 0, { 0, 100 }, "Note number must be between 0 and 127", false },
        { "playNote", 1, { 60, 0 }, "Velocity must be between 0 and 127", false },
        { "addNoteOn", 0, { 0, 60, 100, 0 }, "Channel must be between 1 and 16.", false },
        { "addNoteOn", 3, { 1, 60, 100, 0 }, "Timestamp must be >= 0", true },
        { "addNoteOff", 1, { 1, 0, 0 }, "Note number must be between 0 and 127", false },
        { "addController", 2, { 1, 74, 0, 0 }, "CC Value must be between 0 and 127", false },
        { "sendController", 0, { 0, 10 }, "CC number must be positive", true },
        { "setMacroControl", 0, { 0, 64 }, "setMacroControl() can only be called on ModulatorSynthChains", false },
    };

    for (const auto& c : cases)
    {
        for (const auto& v : hostile)
        {
            // An initializer_list is read-only, so the arguments are copied before one of them is
            // replaced.
            std::vector<juce::var> args (c.args);
            args[(size_t) c.position] = v;

            reports.clear();
            int slot = -1, numArgs = -1;
            ASSERT_TRUE (synthObject->findFunction (c.method, slot, numArgs)) << c.method;
            synthObject->callFunction (slot, args.data(), (int) args.size());

            // Infinity is not finite and so does not count here: of the seven values only 1e300
            // and 2147483648 pass, and infinity is refused even where a range has no upper side.
            const auto positiveHuge = v.isInt64() ? (juce::int64) v > 0 : (std::isfinite ((double) v) && (double) v > 0.0);
            const auto expected = c.hugeAccepted && positiveHuge ? juce::StringArray() : juce::StringArray (c.report);
            EXPECT_EQ (reports.getReports(), expected) << c.method << " " << numberText::toText (v);
        }
    }

    // Throws away the note-ons and controllers that the accepted huge values queued, so that the
    // type check at the end sees only events from the second half.
    takeQueued();

    // Fades with hostile ids, times and gains are refused or land inside the fields.
    for (const auto& v : hostile)
    {
        reports.clear();
        call ("addVolumeFade", { v, 100, 0 });
        const auto positiveHuge = v.isInt64() ? (juce::int64) v > 0 : (std::isfinite ((double) v) && (double) v > 0.0);
        // A huge positive id is accepted without a report. The other five values, NaN and infinity
        // among them, give one report each.
        EXPECT_EQ (reports.getReports().size(), positiveHuge ? 0 : 1) << numberText::toText (v);
        // The results of these calls are not looked at. They have to return, and whatever they
        // queue has to be of a type allowed below.
        call ("addVolumeFade", { 5, v, v });
        call ("addPitchFade", { 5, 100, v, v });
        call ("setAttribute", { 0, v });
        call ("setModulatorAttribute", { 1, 0, 0, v });
        call ("isArtificialEventActive", { v });
        call ("noteOffDelayedByEventId", { v, v });
    }

    // (The note-ons accepted above with huge timestamps may get their note-offs.)
    for (auto& e : takeQueued())
        EXPECT_TRUE (e.getType() == Type::PitchFade || e.getType() == Type::VolumeFade || e.getType() == Type::NoteOff)
            << (int) e.getType();
}

// Calls are made out of time order on purpose, to show that ids follow the order of the calls
// while the queued events come out ordered by timestamp.
TEST_F (SynthObject, NotesGetIdsAndWaitInOrder)
{
    const int first = call ("playNote", { 60, 100 });
    // An offset above 65536 is reported, yet the note is still queued. The offset keeps its low 16
    // bits: 70000 - 65536 = 4464.
    const int second = call ("playNoteWithStartOffset", { 2, 127, 90, 70000 });
    EXPECT_EQ (reports.getReports(), juce::StringArray ("Max start offset is 65536 (2^16)"));
    // A velocity of 0 is accepted here, though playNote refuses it. At 300 this note is the latest
    // of the five, so it is expected last although two calls follow it.
    const int third = call ("addNoteOn", { 1, 61, 0, 300 });
    // This note-off is given only a key, and its event is expected with id 0. The addNoteOff
    // below, on channel 2 and key 127, is expected to carry the id of the second note.
    call ("noteOff", { 127 });
    call ("addNoteOff", { 2, 127, 40 });

    // Ids are 16 bits wide, so the successor is masked: after 65535 comes 0.
    EXPECT_EQ (second, (first + 1) & 0xffff);
    EXPECT_EQ (third, (first + 2) & 0xffff);
    EXPECT_TRUE ((bool) call ("isArtificialEventActive", { second }));
    // The message object can also find the id by key, so it has to be told about notes that the
    // Synth object starts.
    EXPECT_EQ (processor->getMessageObject()->getArtificialNoteOnId (127), (uint16_t) second);

    struct Expected { Type type; int channel, number, value, id, timestamp, startOffset; };
    // Listed in the order of the timestamps 0, 0, 1, 40 and 300. The two notes at 0 keep the order
    // of their calls.
    const Expected expected[] = {
        { Type::NoteOn, 1, 60, 100, first, 0, 0 },
        { Type::NoteOn, 2, 127, 90, second, 0, 70000 & 0xffff },
        // Note-offs keep one sample behind a note-on of the same callback.
        { Type::NoteOff, 1, 127, 127, 0, 1, 0 },
        { Type::NoteOff, 2, 127, 127, second, 40, 0 },
        { Type::NoteOn, 1, 61, 0, third, 300, 0 },
    };

    const auto events = takeQueued();
    // Must stop the test on a mismatch, as the loop indexes both lists with the same i.
    ASSERT_EQ (events.size(), std::size (expected));

    for (size_t i = 0; i < events.size(); ++i)
    {
        const auto& e = events[i];
        const auto& x = expected[i];
        EXPECT_EQ (e.getType(), x.type) << i;
        EXPECT_EQ (e.getChannel(), x.channel) << i;
        EXPECT_EQ (e.getNumber(), x.number) << i;
        EXPECT_EQ (e.getValue(), x.value) << i;
        EXPECT_EQ ((int) e.getEventId(), x.id) << i;
        EXPECT_EQ (e.getTimestamp(), x.timestamp) << i;
        EXPECT_EQ ((int) e.getStartOffset(), x.startOffset) << i;
        EXPECT_TRUE (e.isArtificial()) << i;
    }

    // addNoteOff leaves the note-on active; the id-based note-off takes it out.
    EXPECT_TRUE ((bool) call ("isArtificialEventActive", { second }));
    call ("noteOffByEventId", { second });
    EXPECT_FALSE ((bool) call ("isArtificialEventActive", { second }));

    // Only an id was passed, so channel 2 and key 127 must come from the note-on registered under
    // it. The velocity is 1 here, where the note-offs above have 127.
    const auto offs = takeQueued();
    ASSERT_EQ (offs.size(), 1u);
    EXPECT_EQ (offs[0].getType(), Type::NoteOff);
    EXPECT_EQ (offs[0].getChannel(), 2);
    EXPECT_EQ (offs[0].getNoteNumber(), 127);
    EXPECT_EQ (offs[0].getVelocity(), 1);
    EXPECT_EQ ((int) offs[0].getEventId(), second);
}

TEST_F (SynthObject, IdsWrapAfter65535)
{
    TaivEvent dummy (Type::NoteOn, 1, 1, 1);

    // Uses up ids in the registry itself, without queueing an event, until 65534 has been handed
    // out. The next two notes then get the last id and the first one again.
    while (ids().addArtificialNoteOn (dummy) != 65534)
        ;

    EXPECT_EQ ((int) call ("playNote", { 60, 100 }), 65535);
    EXPECT_EQ ((int) call ("playNote", { 61, 100 }), 0);
}

// Checks how fades and controllers are packed into event fields, and when a fade also ends its
// note.
TEST_F (SynthObject, FadesAndControllers)
{
    // The registry's first id is 0, which a fade refuses.
    call ("playNote", { 59, 100 });
    const int id = call ("playNote", { 60, 100 });
    takeQueued();

    call ("addVolumeFade", { id, 500, -100 });
    // A target of -100 means silence, so the fade is followed by a note-off that releases the id.
    // Other targets queue the fade alone.
    auto events = takeQueued();
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].getType(), Type::VolumeFade);
    EXPECT_EQ (events[0].getGain(), -100);
    // The fade time is split over two fields, with the multiples of 128 in the value: 500 = 116 +
    // 128 * 3.
    EXPECT_EQ (events[0].getNumber() + 128 * events[0].getValue(), 500);
    EXPECT_EQ (events[1].getType(), Type::NoteOff);
    // One sample after the fade has ended: 500 ms at 44100 Hz are 22050 samples, plus 1.
    EXPECT_EQ (events[1].getTimestamp(), 22051);
    EXPECT_EQ ((int) events[1].getEventId(), id);
    EXPECT_FALSE ((bool) call ("isArtificialEventActive", { id }));

    // The note is gone: a second fade to silence finds no note to end.
    call ("addVolumeFade", { id, 500, -100 });
    EXPECT_EQ (reports.getReports(), juce::StringArray ("NoteOn with ID" + juce::String (id) + " wasn't found"));
    // The fade itself is still queued after the report; only its note-off is left out.
    EXPECT_EQ (takeQueued().size(), 1u);

    // 50 is limited to 36, while 156 wraps in eight signed bits: 156 - 256 = -100. That row still
    // expects a single event, so a target that only becomes -100 by wrapping does not end the
    // note.
    struct GainCase { int target, stored; };
    for (auto c : { GainCase { 50, 36 }, GainCase { 156, -100 }, GainCase { -6, -6 } })
    {
        const int note = call ("playNote", { 62, 100 });
        // Removes the note-on, so that the count below covers the fade alone.
        takeQueued();
        call ("addVolumeFade", { note, 20, c.target });
        events = takeQueued();
        ASSERT_EQ (events.size(), 1u) << c.target;
        EXPECT_EQ (events[0].getGain(), c.stored) << c.target;
    }

    // The note behind this id has ended, but a pitch fade does not look for it and is queued all
    // the same.
    call ("addPitchFade", { id, 300, -12, 200 });
    call ("sendController", { 128, 8192 });
    call ("sendController", { 129, 300 });
    call ("sendController", { 74, 65 });
    call ("addController", { 3, 74, 127, 0 });
    events = takeQueued();
    // The five events come out in the order of their calls, which is what the fixed indexes below
    // rely on.
    ASSERT_EQ (events.size(), 5u);

    EXPECT_EQ (events[0].getType(), Type::PitchFade);
    EXPECT_EQ (events[0].getCoarseDetune(), -12);
    // The fine detune is kept in eight signed bits: 200 - 256 = -56.
    EXPECT_EQ (events[0].getFineDetune(), (int) (int8_t) 200);
    EXPECT_EQ (events[0].getNumber() + 128 * events[0].getValue(), 300);

    // Controller number 128 is turned into a pitch bend, whose 14-bit value is split into 7-bit
    // halves: 8192 = 128 * 64 + 0. Number 129 becomes aftertouch, which keeps eight bits: 300 &
    // 0xff = 44.
    EXPECT_EQ (events[1].getType(), Type::PitchBend);
    EXPECT_EQ (events[1].getNumber(), 0);
    EXPECT_EQ (events[1].getValue(), 64);
    // sendController leaves its event unmarked, while addController marks it as artificial, as the
    // last event shows.
    EXPECT_FALSE (events[1].isArtificial());

    EXPECT_EQ (events[2].getType(), Type::Aftertouch);
    EXPECT_EQ (events[2].getValue(), 300 & 0xff);
    EXPECT_EQ (events[3].getType(), Type::Controller);
    EXPECT_EQ (events[3].getNumber(), 74);
    EXPECT_EQ (events[4].getChannel(), 3);
    EXPECT_TRUE (events[4].isArtificial());
}

TEST_F (SynthObject, MessagesFromHolders)
{
    const int id = call ("addNoteOn", { 4, 70, 100, 0 });
    // Takes the note-on out of the queue but leaves the note active in the registry, where the
    // note-off from the holder has to find it.
    takeQueued();

    // The var keeps the holder alive by reference counting; h is only a typed view of it and must
    // not be used once the var is gone.
    auto* h = new ScriptingObjects::ScriptingMessageHolder (processor);
    juce::var holder (h);

    TaivEvent off (Type::NoteOff, 4, 70, 0);
    off.setTimestamp (123);
    h->setMessage (off);
    // The result depends on the type of the event: a note-off gives its timestamp, a note-on its
    // new id, and a controller 0.
    EXPECT_EQ ((int) call ("addMessageFromHolder", { holder }), 123);

    TaivEvent on (Type::NoteOn, 5, 20, 80);
    // The same holder is filled again while the note-off still waits in the queue. The checks at
    // the end find all three messages intact, so a queued event must be a copy.
    h->setMessage (on);
    const int newId = call ("addMessageFromHolder", { holder });
    EXPECT_TRUE ((bool) call ("isArtificialEventActive", { newId }));

    TaivEvent cc (Type::Controller, 1, 7, 90);
    h->setMessage (cc);
    EXPECT_EQ ((int) call ("addMessageFromHolder", { holder }), 0);

    // Sorted by time: the note-on and the controller at 0, then the note-off.
    const auto events = takeQueued();
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[0].getType(), Type::NoteOn);
    EXPECT_EQ ((int) events[0].getEventId(), newId);
    EXPECT_EQ (events[1].getType(), Type::Controller);
    EXPECT_EQ (events[2].getType(), Type::NoteOff);
    // The note-off was built without an id. It gets the one of the active note with the same
    // channel 4 and key 70.
    EXPECT_EQ ((int) events[2].getEventId(), id);
    EXPECT_EQ (events[2].getTimestamp(), 123);

    for (auto& e : events)
        EXPECT_TRUE (e.isArtificial());
}

TEST_F (SynthObject, TheFullQueueDropsButTheNoteStillCounts)
{
    // Fills the queue to its last place, so that the next event has nowhere to go.
    for (int i = 0; i < TaivEventBuffer::bufferSize; ++i)
        call ("addController", { 1, 1, 1, 0 });

    // The id is handed out and registered even though the event is lost, so a script can still end
    // the note by its id.
    const int id = call ("playNote", { 60, 100 });
    EXPECT_GE (id, 0);
    EXPECT_TRUE ((bool) call ("isArtificialEventActive", { id }));
    EXPECT_EQ (chain().getNumEventsFromOtherThreads(), TaivEventBuffer::bufferSize);

    const auto events = takeQueued();
    EXPECT_EQ ((int) events.size(), TaivEventBuffer::bufferSize);
    // Shows that it is the new event that is dropped, and that no older one is pushed out for it.
    EXPECT_TRUE (std::none_of (events.begin(), events.end(), [] (const TaivEvent& e) { return e.isNoteOn(); }));
}

TEST_F (SynthObject, HeldKeysAndLegato)
{
    // Keys outside 0 to 127 answer false without a report or a failure.
    EXPECT_FALSE ((bool) call ("isKeyDown", { -1 }));
    EXPECT_FALSE ((bool) call ("isKeyDown", { 200 }));
    EXPECT_TRUE ((bool) call ("isLegatoInterval"));
    EXPECT_FALSE ((bool) call ("isSustainPedalDown"));

    // Feeds the key counter directly, without rendering. With no key held the interval counts as
    // legato, and the first held key makes it false.
    synthObject->handleNoteCounter (TaivEvent (Type::NoteOn, 1, 60, 100));
    EXPECT_FALSE ((bool) call ("isLegatoInterval"));
    EXPECT_TRUE ((bool) call ("isKeyDown", { 60 }));
    EXPECT_EQ ((int) call ("getNumPressedKeys"), 1);
}

TEST_F (SynthObject, CallsInACallbackOnTheRenderingThreadGoStraightIntoTheBlock)
{
    // The first line of the script turns away artificial notes, so a note made here could not
    // start further notes if it came back to this callback.
    setCallback (JMP::onNoteOn, "function onNoteOn()\n{\n"
                                "\tif (Message.isArtificial()) return;\n"
                                "\tGlobals.id = Synth.playNote(64, 90);\n"
                                "\tSynth.addNoteOff(1, 64, 0);\n"
                                "\tGlobals.twice = Synth.playNote(65, 90);\n"
                                "\tSynth.noteOffByEventId(Globals.twice);\n"
                                "\tSynth.noteOffByEventId(Globals.twice);\n"
                                "\tGlobals.late = Synth.addNoteOn(1, 66, 90, 2000);\n"
                                "}\n");
    ASSERT_TRUE (compile().r.wasOk());

    TaivEventBuffer buffer;
    TaivEvent in (Type::NoteOn, 1, 60, 100);
    // A start time other than 0 tells times relative to the callback from times relative to the
    // block.
    in.setTimestamp (100);
    buffer.addEvent (in);
    chain().processEventBuffer (buffer, 512);

    // On the rendering thread nothing may take the detour through the queue, which would delay the
    // notes by a block.
    EXPECT_EQ (chain().getNumEventsFromOtherThreads(), 0);

    const int id = global ("id");
    const int twice = global ("twice");
    const int late = global ("late");

    // A later time counts from the block after the one rendering.
    const auto lateTimestamp = juce::jmax (0, 2000 - juce::jmax (0, mc.getProcessingBlockSize())) + 100;

    // Returns the first match as a pointer into the buffer itself, so it is valid only as long as
    // that buffer is not changed. The return type is spelled out because the two return statements
    // have different types.
    auto find = [] (const TaivEventBuffer& b, Type t, int number) -> const TaivEvent*
    {
        for (auto& e : b)
            if (e.getType() == t && e.getNoteNumber() == number)
                return &e;

        return nullptr;
    };

    auto* on = find (buffer, Type::NoteOn, 64);
    auto* off = find (buffer, Type::NoteOff, 64);
    ASSERT_NE (on, nullptr);
    ASSERT_NE (off, nullptr);
    EXPECT_EQ ((int) on->getEventId(), id);
    EXPECT_EQ (on->getTimestamp(), 100);
    // One sample behind the note-on at 100, though addNoteOff was called with a time of 0.
    EXPECT_EQ (off->getTimestamp(), 101);

    // The second id note-off finds the note gone and moves the first waiting
    // event of that id, here its note-on, to the start of the block.
    auto* twiceOn = find (buffer, Type::NoteOn, 65);
    auto* twiceOff = find (buffer, Type::NoteOff, 65);
    ASSERT_NE (twiceOn, nullptr);
    ASSERT_NE (twiceOff, nullptr);
    EXPECT_EQ ((int) twiceOn->getEventId(), twice);
    EXPECT_EQ (twiceOn->getTimestamp(), 0);
    EXPECT_EQ (twiceOff->getTimestamp(), 100);

    // The note must lie beyond the 512 samples rendered, or it would be in this block's buffer and
    // not in the future one.
    ASSERT_GE (lateTimestamp, 512);
    auto* lateOn = find (chain().getFutureEventBuffer(), Type::NoteOn, 66);
    ASSERT_NE (lateOn, nullptr);
    EXPECT_EQ ((int) lateOn->getEventId(), late);
    // Rendering moves waiting events one block closer. With a processing block size of 512 the
    // note is set to 2000 - 512 + 100 = 1588 and then stands at 1076.
    EXPECT_EQ (lateOn->getTimestamp(), lateTimestamp - 512);
}

TEST_F (SynthObject, QueuedCallsDoNotAllocate)
{
    // The arguments are vectors filled in advance, and the slots are looked up before the counting
    // starts, so that only the calls themselves are measured.
    struct Resolved { const char* name; std::vector<juce::var> args; int slot = -1, numArgs = -1; };
    // Order matters: the first two rows create the notes with ids 0 and 1, which the rows after
    // them refer to.
    std::vector<Resolved> calls = {
        { "playNote", { 60, 100 } },
        { "addNoteOn", { 1, 61, 100, 10 } },
        { "noteOff", { 60 } },
        { "addVolumeFade", { 1, 100, -6 } },
        { "addPitchFade", { 1, 100, 2, 0 } },
        { "sendController", { 128, 8192 } },
        { "addController", { 1, 74, 10, 0 } },
        { "isArtificialEventActive", { 1 } },
        { "noteOffByEventId", { 0 } },
    };

    for (auto& c : calls)
        ASSERT_TRUE (synthObject->findFunction (c.name, c.slot, c.numArgs)) << c.name;

    for (auto& c : calls)
    {
        ScopedAllocationCounter counter;
        synthObject->callFunction (c.slot, c.args.data(), c.numArgs);
        EXPECT_EQ (counter.getNumHeapCalls(), 0u) << c.name;
    }

    // Moving the waiting events into the future buffer belongs to the rendering side, so it must
    // not allocate either.
    ScopedAllocationCounter counter;
    chain().takeEventsFromOtherThreads();
    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
    // An empty list proves that every call took its accepted path; a refusal would have left the
    // queueing unmeasured.
    EXPECT_TRUE (reports.getReports().isEmpty());
}

TEST_F (SynthObject, CallsFromAnotherThreadArriveInOrderWhileBlocksRender)
{
    constexpr int numNotes = 2000;
    std::atomic<bool> done { false };

    int playSlot = -1, numArgs = -1;
    ASSERT_TRUE (synthObject->findFunction ("addNoteOn", playSlot, numArgs));

    // The lambda holds references to locals of the test, so the thread has to be joined before the
    // test returns.
    std::thread other ([&]
    {
        for (int i = 0; i < numNotes; ++i)
        {
            const juce::var args[] = { 1, i % 128, 100, 0 };

            // Waits while the queue is full: a dropped note would break the count.
            while (chain().getNumEventsFromOtherThreads() >= TaivEventBuffer::bufferSize - 1)
                std::this_thread::yield();

            synthObject->callFunction (playSlot, args, 4);
        }

        done = true;
    });

    std::vector<uint16_t> seen;
    TaivEventBuffer buffer;

    // The flag must be read before the queue. The other way round, the queue could be seen empty
    // just before the last note arrives and the flag is set, and the loop would end one note
    // early.
    while (! done || chain().getNumEventsFromOtherThreads() > 0 || ! chain().getFutureEventBuffer().isEmpty())
    {
        // Without this the notes of the previous block would be counted again.
        buffer.clear();
        chain().processEventBuffer (buffer, 512);

        for (auto& e : buffer)
            if (e.isNoteOn())
                seen.push_back (e.getEventId());
    }

    // Joined before the first ASSERT, since a failing one returns from the test and destroying a
    // joinable thread terminates the program.
    other.join();

    ASSERT_EQ ((int) seen.size(), numNotes);

    // Gapless ids prove that no note was lost, doubled or overtaken. The cast lets 65535 be
    // followed by 0.
    for (size_t i = 1; i < seen.size(); ++i)
        ASSERT_EQ ((uint16_t) (seen[i - 1] + 1), seen[i]) << i;
}

} // namespace
} // namespace taiv::test

namespace taiv::test
{
namespace
{

/** Synth objects of several script processors in one generator. */
struct SynthOwnerMethods : public SynthObject
{
    // Does the same as call() for any Synth object, but does not check the argument count.
    juce::var callOn (ScriptingApi::Synth& s, const char* name, std::initializer_list<juce::var> args = {})
    {
        int slot = -1, numArgs = -1;
        EXPECT_TRUE (s.findFunction (name, slot, numArgs)) << name;
        return s.callFunction (slot, args.begin(), (int) args.size());
    }

    // Adds another script processor to the shared generator and builds a separate Synth object for
    // it. The caller has to keep the returned pointer, as nothing here holds another reference.
    juce::ReferenceCountedObjectPtr<ScriptingApi::Synth> synthObjectFor (const juce::String& id)
    {
        auto* p = addScriptProcessor<JMP> (id);
        return new ScriptingApi::Synth (p, nullptr, synth.get());
    }
};

TEST_F (SynthOwnerMethods, FourTimerSlotsAreShared)
{
    call ("startTimer", { 0.5 });
    EXPECT_EQ (processor->getTimerIndex(), 0);
    EXPECT_TRUE ((bool) call ("isTimerRunning"));
    EXPECT_DOUBLE_EQ ((double) call ("getTimerInterval"), 0.5);

    // Keeps the objects alive to the end of the test, so that a slot is freed only by stopTimer.
    std::vector<juce::ReferenceCountedObjectPtr<ScriptingApi::Synth>> others;

    for (auto id : { "B", "C", "D", "E" })
        others.push_back (synthObjectFor (id));

    for (int i = 0; i < 3; ++i)
    {
        callOn (*others[(size_t) i], "startTimer", { 0.1 });
        EXPECT_EQ (others[(size_t) i]->getOwner()->getTimerIndex(), i + 1);
    }

    EXPECT_TRUE (reports.getReports().isEmpty());
    // The fifth processor finds all slots taken. It is left with index -1 and no running timer,
    // and its second try succeeds once slot 0 is free.
    callOn (*others[3], "startTimer", { 0.1 });
    EXPECT_EQ (reports.getReports(), juce::StringArray ("All 4 timers are used"));
    EXPECT_EQ (others[3]->getOwner()->getTimerIndex(), -1);
    EXPECT_FALSE ((bool) callOn (*others[3], "isTimerRunning"));

    // A stopped timer gives its slot back.
    call ("stopTimer");
    EXPECT_EQ (processor->getTimerIndex(), -1);
    EXPECT_DOUBLE_EQ ((double) call ("getTimerInterval"), 0.0);
    EXPECT_FALSE ((bool) call ("isTimerRunning"));
    callOn (*others[3], "startTimer", { 0.1 });
    EXPECT_EQ (others[3]->getOwner()->getTimerIndex(), 0);
}

TEST_F (SynthOwnerMethods, TimerStartsFromTheCurrentUptimeAndTooShortIntervalsDoNotRun)
{
    // An interval of 3 ms is too short: no timer runs afterwards.
    call ("startTimer", { 0.003 });
    EXPECT_FALSE ((bool) call ("isTimerRunning"));

    call ("startTimer", { 0.25 });
    // Holds because nothing is rendered between the two lines, so the uptime is the same one that
    // startTimer used.
    EXPECT_NEAR (synth->getNextTimerCallbackTime (processor->getTimerIndex()), mc.getUptime() + 0.25, 1e-9);
}

TEST_F (SynthOwnerMethods, DeferredScriptsUseTheirOwnTimer)
{
    call ("startTimer", { 0.5 });
    call ("deferCallbacks", { true });
    // Deferring the callbacks stops the timer in the generator's slot 0. The timer started next
    // runs outside the four slots, which is why its index stays -1.
    EXPECT_DOUBLE_EQ (synth->getTimerInterval (0), 0.0);

    call ("startTimer", { 0.2 });
    EXPECT_TRUE ((bool) call ("isTimerRunning"));
    EXPECT_DOUBLE_EQ ((double) call ("getTimerInterval"), 0.2);
    EXPECT_EQ (processor->getTimerIndex(), -1);

    call ("stopTimer");
    EXPECT_FALSE ((bool) call ("isTimerRunning"));
    call ("deferCallbacks", { false });
}

TEST_F (SynthOwnerMethods, ClockRetriggerAttributesAndMacros)
{
    call ("setClockSpeed", { 8 });
    EXPECT_EQ (synth->getClockSpeedExponent(), 1);
    // A refused speed leaves the previous one in place, while 0 is accepted below and does change
    // it.
    call ("setClockSpeed", { 3 });
    EXPECT_EQ (reports.getReports(), juce::StringArray ("Unknown clockspeed. Use 1,2,4,8,16 or 32"));
    EXPECT_EQ (synth->getClockSpeedExponent(), 1);
    call ("setClockSpeed", { 0 });
    EXPECT_NE (synth->getClockSpeedExponent(), 1);

    call ("setShouldKillRetriggeredNote", { false });
    EXPECT_FALSE (synth->shouldKillRetriggeredNote());

    call ("setAttribute", { ModulatorSynth::Gain, 0.25 });
    // Compared as float, because a script value comes back as a double.
    EXPECT_FLOAT_EQ ((float) (double) call ("getAttribute", { ModulatorSynth::Gain }), 0.25f);

    // Removes the clock speed report, since the next check compares the whole list.
    reports.clear();
    call ("setMacroControl", { 8, 64 });
    EXPECT_EQ (reports.getReports(), juce::StringArray ("setMacroControl() can only be called on ModulatorSynthChains"));
}

TEST_F (SynthOwnerMethods, ModulatorAttributesAndIndexes)
{
    auto* pitchMod = new LevelTimeVariant (&mc, "Vibrato", 1.0f);
    synth->getPitchChain()->getHandler()->add (pitchMod, nullptr);

    struct Case { int chain, index, attribute; double value; float intensity; };
    // On the pitch chain the value is taken as semitones and stored as a factor of 2^(value / 12):
    // 12 gives 2, -12 gives 0.5 and 0 gives 1. At 24 the factor would be 4 but is limited to 2.
    const Case cases[] = {
        { 2, 0, -12, 12.0, 2.0f },
        { 2, 0, -12, 24.0, 2.0f },
        { 2, 0, -12, -12.0, 0.5f },
        { 2, 0, -12, 0.0, 1.0f },
    };

    for (auto c : cases)
    {
        call ("setModulatorAttribute", { c.chain, c.index, c.attribute, c.value });
        EXPECT_FLOAT_EQ (pitchMod->getIntensity(), c.intensity) << c.value;
    }

    // Attribute -13 switches the bypass, where -12 set the intensity.
    call ("setModulatorAttribute", { 2, 0, -13, 1 });
    EXPECT_TRUE (pitchMod->isBypassed());
    // No report so far, so the three compared at the end belong to the three failing calls below,
    // in their order.
    EXPECT_TRUE (reports.getReports().isEmpty());

    call ("setModulatorAttribute", { 3, 0, -12, 1 });
    call ("setModulatorAttribute", { 1, 4, -12, 1 });
    EXPECT_EQ ((int) call ("getModulatorIndex", { 2, "Vibrato" }), 0);
    EXPECT_EQ ((int) call ("getModulatorIndex", { 2, "Tremolo" }), -1);
    juce::StringArray expected;
    expected.add ("No valid chainType - 1= GainModulation, 2=PitchModulation");
    expected.add ("No Modulator found in GainModulation at index 4");
    expected.add ("Modulator Tremolo was not found in " + synth->getPitchChain()->getId());
    EXPECT_EQ (reports.getReports(), expected);
}

TEST_F (SynthOwnerMethods, VoiceValuesReachTheOwnersVoicesInRange)
{
    auto* voice = synth->getVoiceUnlocked (2);
    ASSERT_NE (voice, nullptr);
    const auto last = synth->getNumVoices() - 1;

    // Each row names both values as they stand after its call, so it also shows that the other
    // value was left alone.
    struct Case { const char* method; juce::var index, value; float gain; double pitch; };
    const Case cases[] = {
        { "setVoiceGainValue", 2, 0.5, 0.5f, 1.0 },
        { "setVoicePitchValue", 2, 2.0, 0.5f, 2.0 },
        // The pitch is held as a float, as the gain is.
        { "setVoicePitchValue", 2, 0.1, 0.5f, (double) 0.1f },
        // Out of range, or no number: ignored.
        { "setVoiceGainValue", -1, 0.25, 0.5f, (double) 0.1f },
        { "setVoiceGainValue", last + 1, 0.25, 0.5f, (double) 0.1f },
        { "setVoiceGainValue", 2, std::numeric_limits<double>::quiet_NaN(), 0.5f, (double) 0.1f },
        { "setVoicePitchValue", "two", 3.0, 0.5f, (double) 0.1f },
    };

    for (const auto& c : cases)
    {
        EXPECT_TRUE (call (c.method, { c.index, c.value }).isUndefined()) << c.method;
        EXPECT_FLOAT_EQ (voice->getScriptGainValue(), c.gain) << c.method << " " << numberText::toText (c.index);
        // The exact comparison needs the rounded number: 0.1f as a double is about 0.1000000015,
        // not 0.1.
        EXPECT_DOUBLE_EQ (voice->getScriptPitchValue(), c.pitch) << c.method << " " << numberText::toText (c.index);
    }

    // Bad indexes and values are ignored silently here, unlike the note methods, which report
    // them.
    EXPECT_TRUE (reports.getReports().isEmpty());

    // A voice start resets only the voice it starts; a negative index is voice 0.
    synthObject->resetVoiceValues (2);
    EXPECT_FLOAT_EQ (voice->getScriptGainValue(), 1.0f);
    EXPECT_DOUBLE_EQ (voice->getScriptPitchValue(), 1.0);
    // Moves voice 0 away from 1 first, as the reset could not be seen otherwise.
    call ("setVoiceGainValue", { 0, 0.3 });
    synthObject->resetVoiceValues (-4);
    EXPECT_FLOAT_EQ (synth->getVoiceUnlocked (0)->getScriptGainValue(), 1.0f);
}

TEST_F (SynthObject, TheMethodTableKeepsItsOrder)
{
    const char* const rows[] = {
        "getNumChildSynths", "addToFront", "deferCallbacks", "noteOff", "noteOffByEventId", "noteOffDelayedByEventId", "playNote",
        "playNoteWithStartOffset", "setAttribute", "getAttribute", "addNoteOn", "addNoteOff", "addVolumeFade", "addPitchFade",
        "addController", "addMessageFromHolder", "setVoiceGainValue", "setVoicePitchValue", "startTimer", "stopTimer", "isTimerRunning",
        "getTimerInterval", "setMacroControl", "sendController", "sendControllerToChildSynths", "setModulatorAttribute", "addModulator",
        "addEffect", "getMidiPlayer", "removeEffect", "removeModulator", "getModulator", "getAudioSampleProcessor", "getDisplayBufferSource",
        "getTableProcessor", "getSliderPackProcessor", "getSampler", "getSlotFX", "getEffect", "getAllEffects", "getRoutingMatrix",
        "getMidiProcessor", "getChildSynth", "getChildSynthByIndex", "getIdList", "getModulatorIndex", "getAllModulators",
        "getNumPressedKeys", "isLegatoInterval", "isSustainPedalDown", "isKeyDown", "isArtificialEventActive", "setClockSpeed",
        "setShouldKillRetriggeredNote", "createBuilder",
    };

    // Each argument count has its own table: the rows of one count keep the order above.
    juce::StringArray expected[ApiClass::MaxArguments + 1];

    // Sorts the names by argument count, keeping their order: playNote goes to list 2 and
    // addNoteOn to list 4. The lookup must succeed, as numArgs is used as an index.
    for (const auto* name : rows)
    {
        int slot = -1, numArgs = -1;
        ASSERT_TRUE (synthObject->findFunction (name, slot, numArgs)) << name;
        expected[numArgs].add (name);
    }

    int total = 0;

    for (int n = 0; n <= ApiClass::MaxArguments; ++n)
    {
        juce::StringArray names;

        // Empty slots are skipped, so the order of the names is compared and not their slot
        // numbers. A method missing from the rows above makes its list too long and fails as well.
        for (int slot = 0; slot < ApiClass::NumSlots; ++slot)
            if (auto id = synthObject->getFunctionName (n, slot); ! id.isNull())
                names.add (id.toString());

        EXPECT_EQ (names, expected[n]) << n << " arguments";
        total += names.size();
    }

    EXPECT_EQ (total, (int) std::size (rows));
}

TEST_F (SynthOwnerMethods, IdListsOnlyWhileOnInitRuns)
{
    addScriptProcessor<JMP> ("Second");
    EXPECT_TRUE (call ("getIdList", { "Script Processor" }).isVoid());

    // The type name is read from the processor itself, and the result holds only the other script
    // processor, not the one that asks.
    runInit ("Globals.ids = Synth.getIdList(\"" + processor->getName() + "\");");
    EXPECT_EQ (globalJson ("ids"), "[\"Second\"]");
}

} // namespace
} // namespace taiv::test
