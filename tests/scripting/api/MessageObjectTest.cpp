/*
 * Calls the script's Message object by method name on events built in the test. setMessage takes
 * two pointers, one to write through and one to read, and the object works directly on the test's
 * event, so a setter's effect can be seen in the event itself. Refusals show as a thrown
 * juce::String or as an entry in the recorded reports. The last test goes another way: it sends
 * events through the processor and lets a script function count them.
 */
#include "tests/scripting/processors/ScriptProcessorFixture.h"

#include "modules/ControllerServices.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/api/ScriptingApi.h"
#include "scripting/objects/ScriptingMessageHolder.h"
#include "tests/support/CountingAllocator.h"

namespace taiv::test
{
namespace
{

using Type = TaivEvent::Type;

struct MessageObject : public ScriptProcessorFixture
{
    MessageObject() { message = new ScriptingApi::Message (processor); }

    /** Calls a method by name as a script would, on the event given. */
    juce::var call (const char* name, std::initializer_list<juce::var> args = {})
    {
        int slot = -1, numArgs = -1;
        EXPECT_TRUE (message->findFunction (name, slot, numArgs)) << name;
        // The argument count must match exactly, so a method whose signature changes fails here by
        // name.
        EXPECT_EQ (numArgs, (int) args.size()) << name;
        return message->callFunction (slot, args.begin(), (int) args.size());
    }

    // The same event is given for writing and for reading. A null first pointer makes it
    // read-only, and two nulls mean that there is no event.
    void point (TaivEvent& e) { message->setMessage (&e, &e); }

    juce::ReferenceCountedObjectPtr<ScriptingApi::Message> message;
    ScriptingApi::ScopedSoftReportRecorder reports;
};

TEST_F (MessageObject, SettersStoreWhatTheFieldsHold)
{
    struct Case { const char* method; juce::var arg; const char* getter; int expected; };
    // Most of these numbers come from narrow fields. A note number keeps 8 bits and is then
    // limited to 127: 300 gives 300 - 256 = 44, while -1 gives 255 and so 127. Transpose and fine
    // detune read back as signed bytes, so 130 gives 130 - 256 = -126. Channel and velocity wrap
    // too, 356 - 256 = 100, and the start offset keeps 16 bits, 70000 - 65536 = 4464. Gain is
    // limited instead of wrapped, to -100..36.
    const Case cases[] = {
        { "setNoteNumber", 200, "getNoteNumber", 127 },
        { "setNoteNumber", -1, "getNoteNumber", 127 },
        { "setNoteNumber", 300, "getNoteNumber", 44 },
        { "setGain", 50, "getGain", 36 },
        { "setGain", -200, "getGain", -100 },
        { "setTransposeAmount", 255, "getTransposeAmount", -1 },
        { "setCoarseDetune", -12, "getCoarseDetune", -12 },
        { "setFineDetune", 130, "getFineDetune", -126 },
        { "setStartOffset", 70000, "getStartOffset", 70000 & 0xffff },
        { "setChannel", 258, "getChannel", 2 },
        { "setVelocity", 356, "getVelocity", 100 },
    };

    for (const auto& c : cases)
    {
        // A new event for each case, so no field set by an earlier case can affect the result.
        TaivEvent e (Type::NoteOn, 1, 60, 100);
        point (e);
        call (c.method, { c.arg });
        EXPECT_EQ ((int) call (c.getter), c.expected) << c.method << " " << c.arg.toString();
    }

    // Values out of range are stored changed but without a report.
    EXPECT_TRUE (reports.getReports().isEmpty());
}

TEST_F (MessageObject, ControllersPitchBendAndProgramChanges)
{
    TaivEvent bend (Type::PitchBend, 1, 0, 64);
    point (bend);
    // The two data bytes form one 14-bit value, here 64 * 128 + 0 = 8192, the middle position.
    EXPECT_EQ ((int) call ("getControllerValue"), 8192);
    // Pitch bend answers as 128 and aftertouch as 129, just above the MIDI controller numbers
    // 0..127.
    EXPECT_EQ ((int) call ("getControllerNumber"), 128);

    TaivEvent touch (Type::Aftertouch, 1, 60, 33);
    point (touch);
    EXPECT_EQ ((int) call ("getControllerNumber"), 129);
    EXPECT_EQ ((int) call ("getControllerValue"), 33);

    TaivEvent noteOn (Type::NoteOn, 1, 60, 100);
    point (noteOn);
    EXPECT_TRUE (call ("getControllerValue").isUndefined());
    EXPECT_EQ ((int) call ("getProgramChangeNumber"), -1);
    EXPECT_FALSE ((bool) call ("isProgramChange"));

    TaivEvent program (Type::ProgramChange, 1, 7, 0);
    point (program);
    EXPECT_TRUE ((bool) call ("isProgramChange"));
    EXPECT_EQ ((int) call ("getProgramChangeNumber"), 7);

    // The note number of a controller is set all the same, with a report.
    TaivEvent cc (Type::Controller, 1, 1, 10);
    point (cc);
    call ("setNoteNumber", { 60 });
    EXPECT_EQ (cc.getNoteNumber(), 60);
    EXPECT_TRUE (reports.getReports().joinIntoString ("\n").contains ("setNoteNumber()"));
}

TEST_F (MessageObject, DelaysClampAndKeepTheFlags)
{
    TaivEvent e (Type::NoteOn, 1, 60, 100);
    e.setTimestamp (10);
    // Set before the delay, so that a write of the time which disturbed the flag would show below.
    e.ignoreEvent (true);
    point (e);

    // 10 - 1000 is below zero, so the time stops at 0.
    call ("delayEvent", { -1000 });
    EXPECT_EQ ((int) call ("getTimestamp"), 0);
    EXPECT_TRUE (e.isIgnored());

    // A delay past the 28 bits the time is read with stays at the latest time.
    call ("delayEvent", { (juce::int64) 1 << 29 });
    // 1 << 29 is 536870912, above the latest time 268435455. Cut to its low 28 bits it would read
    // as 0, so this tells clamping from masking.
    EXPECT_EQ ((int) call ("getTimestamp"), 0x0FFFFFFF);
}

TEST_F (MessageObject, ArtificialNotesShareTheirIdWithTheirNoteOff)
{
    TaivEvent on (Type::NoteOn, 1, 60, 100);
    point (on);
    const auto id = (int) call ("makeArtificial");
    EXPECT_TRUE (on.isArtificial());
    EXPECT_EQ ((int) on.getEventId(), id);

    // Twice on the same note-on: the same id, none taken from the registry.
    EXPECT_EQ ((int) call ("makeArtificial"), id);
    TaivEvent probe (Type::NoteOn, 2, 61, 100);
    // Asks the registry directly for the next id. It can be id + 1 only if the second
    // makeArtificial took none. The probe uses another channel and note, so the pair on note 60 is
    // left alone.
    const auto next = ControllerServices::getEventIdHandler (mc).addArtificialNoteOn (probe);
    EXPECT_EQ ((int) next, id + 1);

    TaivEvent off (Type::NoteOff, 1, 60, 0);
    point (off);
    // The note-off finds its note-on by channel and note, takes over the id and stays active.
    EXPECT_EQ ((int) call ("makeArtificial"), id);
    EXPECT_FALSE (off.isIgnored());

    // Its note-on was taken out: a second note-off on that note is ignored.
    TaivEvent orphan (Type::NoteOff, 1, 60, 0);
    point (orphan);
    EXPECT_EQ ((int) call ("makeArtificial"), 0);
    EXPECT_TRUE (orphan.isArtificial());
    EXPECT_TRUE (orphan.isIgnored());

    // A note that never had an artificial note-on ends the same way as one whose note-on is used
    // up: id 0 and ignored.
    TaivEvent never (Type::NoteOff, 1, 70, 0);
    point (never);
    EXPECT_EQ ((int) call ("makeArtificial"), 0);
    EXPECT_TRUE (never.isIgnored());
}

TEST_F (MessageObject, WithoutAnEventNothingIsReadOrWritten)
{
    message->setMessage (nullptr, nullptr);
    EXPECT_EQ ((int) call ("makeArtificial"), 0);
    EXPECT_FALSE ((bool) call ("isArtificial"));
    EXPECT_EQ ((int) call ("getNoteNumber"), -1);

    // Without an event this call only reports, while setVelocity below throws, so a script stops
    // at the one and runs on after the other.
    call ("ignoreEvent", { true });
    EXPECT_TRUE (reports.getReports().joinIntoString ("\n").contains ("ignoreEvent()"));

    EXPECT_THROW (call ("setVelocity", { 1 }), juce::String);

    // A read-only event (a deferred or modulator callback): getters read it, setters refuse.
    TaivEvent e (Type::NoteOn, 1, 64, 90);
    message->setMessage (nullptr, &e);
    EXPECT_EQ ((int) call ("getVelocity"), 90);
    EXPECT_THROW (call ("setGain", { 3 }), juce::String);
    EXPECT_EQ (e.getGain(), 0);
}

TEST_F (MessageObject, StoreCopiesIntoAHolderAndSettersDoNotAllocate)
{
    TaivEvent e (Type::NoteOn, 3, 64, 90);
    point (e);

    // The var owns the holder by reference count; h below is a plain pointer into it, good while
    // the var lives.
    juce::var holder (new ScriptingObjects::ScriptingMessageHolder (processor));
    call ("store", { holder });
    auto* h = dynamic_cast<ScriptingObjects::ScriptingMessageHolder*> (holder.getObject());
    ASSERT_NE (h, nullptr);
    EXPECT_EQ (h->getMessageCopy(), e);

    // A number is no holder; the call must simply return, as a throw would fail the test.
    call ("store", { 5 });

    // Resolved first: looking a name up is the interpreter's work, not the call's.
    struct Resolved { int slot = -1, numArgs = -1; juce::var arg; };
    // makeArtificial takes no argument, so its empty var only gives the call something to point
    // at.
    Resolved calls[] = { { -1, -1, 61 }, { -1, -1, -6 }, { -1, -1, 32 }, { -1, -1, {} } };
    const char* names[] = { "setNoteNumber", "setGain", "delayEvent", "makeArtificial" };

    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (message->findFunction (names[i], calls[i].slot, calls[i].numArgs));

    for (int i = 0; i < 4; ++i)
    {
        // Made anew for each call, after names and arguments are ready, so it counts the heap use
        // of that call alone.
        ScopedAllocationCounter counter;
        message->callFunction (calls[i].slot, &calls[i].arg, calls[i].numArgs);
        EXPECT_EQ (counter.getNumHeapCalls(), 0u) << names[i];
    }
}

TEST_F (MessageObject, TheAllNotesOffCallbackRunsInTheScript)
{
    setCallback (JMP::onInit, "Globals.offs = 0; Message.setAllNotesOffCallback(function() { Globals.offs++; });");
    ASSERT_TRUE (compile().r.wasOk());

    TaivEvent allOff (Type::AllNotesOff, 1, 0, 0);
    processor->processEvent (allOff);
    // The second event shows that the function stays registered after it has run once.
    processor->processEvent (allOff);
    EXPECT_EQ ((int) mc.getGlobalVariableObject()->getProperty ("offs"), 2);
}

} // namespace
} // namespace taiv::test
