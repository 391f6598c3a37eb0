/*
 * Tests the script's MIDI message holder by running short scripts and comparing what they leave in
 * Globals.r. The holder itself stays in Globals.h, so a test can go on with the C++ object after
 * the script has ended. Covered are the limits of the setters, the pitch bend form, the text dump
 * and the absence of heap use in the setters.
 */
#include "tests/scripting/ScriptHarness.h"
#include "tests/scripting/objects/ObjectsFixture.h"

#include "scripting/objects/ScriptingMessageHolder.h"
#include "tests/support/CountingAllocator.h"

namespace taiv::test
{
namespace
{
using ScriptingObjects::ScriptingMessageHolder;

/** Runs `code` with a fresh holder `h` and returns what it leaves in Globals.r. */
struct MessageHolderScript : public ApiFixture
{
    juce::var run (const juce::String& code)
    {
        // Each call creates a new holder, so no case sees fields left by the one before.
        runInit ("const var h = Engine.createMessageHolder();\nGlobals.h = h;\n" + code);
        return global ("r");
    }

    ScriptingMessageHolder* holder() const { return ScriptingMessageHolder::fromVar (global ("h")); }
};

// A script and the value it must leave in Globals.r.
struct HolderCase
{
    const char* code;
    juce::var expected;
};
} // namespace

TEST_F (MessageHolderScript, SettersCutOrClampTheirField)
{
    // Several fields keep only the low eight bits: 300 becomes 300 - 256 = 44, and in signed
    // fields 255 reads as -1 and 200 as -56. A note number is cut first and limited afterwards, so
    // 200 gives 127 but 300 gives 44. Gain is clamped to -100 to 36 and the timestamp to 0 to
    // 268435455, while a type of -1 or 14 leaves the previous type in place.
    const HolderCase cases[] = {
        { "h.setNoteNumber(200); Globals.r = h.getNoteNumber();", 127 },
        { "h.setNoteNumber(300); Globals.r = h.getNoteNumber();", 44 },
        { "h.setVelocity(300); Globals.r = h.getVelocity();", 44 },
        { "h.setChannel(257); Globals.r = h.getChannel();", 1 },
        { "h.setGain(50); Globals.r = h.getGain();", 36 },
        { "h.setGain(-200); Globals.r = h.getGain();", -100 },
        { "h.setTransposeAmount(255); Globals.r = h.getTransposeAmount();", -1 },
        { "h.setCoarseDetune(-12); Globals.r = h.getCoarseDetune();", -12 },
        { "h.setFineDetune(200); Globals.r = h.getFineDetune();", -56 },
        { "h.setTimestamp(-5); Globals.r = h.getTimestamp();", 0 },
        { "h.setTimestamp(1000); Globals.r = h.getTimestamp();", 1000 },
        { "h.setTimestamp(536870912); Globals.r = h.getTimestamp();", 268435455 }, // latest, never wrapped early
        { "h.setTimestamp(77); h.ignoreEvent(true); Globals.r = h.getTimestamp();", 77 },
        { "h.setType(1); h.setType(14); Globals.r = h.isNoteOn();", true },
        { "h.setType(2); h.setType(-1); Globals.r = h.isNoteOff();", true },
        { "h.setType(h.Aftertouch); Globals.r = h.isController();", true },
        { "h.setType(h.NoteOn); Globals.r = h.isController();", false },
        { "h.setType(h.Controller); h.setControllerNumber(129); Globals.r = h.getControllerNumber();", 129 },
        { "h.setType(h.Controller); h.setControllerNumber(74); h.setControllerValue(300); Globals.r = h.getControllerValue();", 44 },
        { "Globals.r = h.ProgramChange;", 13 },
        { "Globals.r = h.setNoteNumber(3);", juce::var::undefined() },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (sameValue (run (c.code), c.expected)) << c.code;
}

TEST_F (MessageHolderScript, PitchBendTakesFourteenBits)
{
    // Controller number 128 turns the event into a pitch bend whose value is split into two
    // seven-bit halves. 8192 is 64 * 128 + 0, so the low half 0 shows up as the note number and
    // the high half 64 as the velocity.
    run ("h.setType(h.Controller);\n"
         "h.setControllerNumber(7);\n"
         "h.setControllerNumber(128);\n"
         "h.setControllerValue(8192);\n"
         "Globals.r = [h.getControllerNumber(), h.getControllerValue(), h.getNoteNumber(), h.getVelocity()];");

    EXPECT_TRUE (sameValues (global ("r"), juce::Array<juce::var> { 128, 8192, 0, 64 }));
    EXPECT_TRUE (holder()->e.isPitchBend());
    // A pitch bend is dumped without the Number and EventId fields that other types show.
    EXPECT_EQ (holder()->dump(), "Type: PitchBend, Channel: 0, Value: 8192, Timestamp: 0, ");
}

TEST_F (MessageHolderScript, DumpOfAFreshAndAFilledHolder)
{
    EXPECT_EQ (run ("Globals.r = h.dump();").toString(),
               "Type: Empty, Channel: 0, Number: 0, Value: 0, EventId: 0, Timestamp: 0, ");

    TaivEvent e (TaivEvent::Type::NoteOn, 2, 64, 100);
    e.setEventId (9);
    e.setTimestamp (480);
    holder()->setMessage (e);
    // The debug value has the same layout as dump(), including the trailing comma and space.
    EXPECT_EQ (holder()->getDebugValue(), "Type: NoteOn, Channel: 2, Number: 64, Value: 100, EventId: 9, Timestamp: 480, ");
    EXPECT_EQ (holder()->getObjectName().toString(), "MessageHolder");
    EXPECT_TRUE (holder()->getMessageCopy() == e);
}

TEST_F (MessageHolderScript, SettersNeverAllocate)
{
    // Compiling a script allocates, so the holder is made before the counter starts.
    run ("Globals.r = 0;");
    auto* h = holder();
    ASSERT_NE (h, nullptr);

    // Counts from here on. Most of the arguments below are out of range on purpose, so the cutting
    // and clamping paths are measured as well.
    const ScopedAllocationCounter count;
    h->setNoteNumber (300);
    h->setControllerNumber (128);
    h->setControllerValue (8192);
    h->setGain (99);
    h->setType (3);
    h->setTimestamp (1 << 29);
    EXPECT_EQ (count.getNumHeapCalls(), 0u);
}

} // namespace taiv::test
