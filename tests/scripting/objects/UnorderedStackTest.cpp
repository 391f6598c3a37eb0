/*
 * Runs short scripts against a stack that holds floats or, after setIsEventStack, events from
 * message holders, and compares what they leave in Globals.r with an expected value. Each case in
 * a table gets its own run(), so none sees the stack contents another left behind. A refusal shows
 * as a false return value, as an error text gathered in the fixture's reports, or both. The last
 * part calls the C++ object directly and counts heap calls, with the script's work done
 * beforehand.
 */
#include "tests/scripting/ScriptHarness.h"
#include "tests/scripting/objects/ObjectsFixture.h"

#include "scripting/objects/ScriptUnorderedStack.h"
#include "tests/support/CountingAllocator.h"

namespace taiv::test
{
namespace
{
using ScriptingObjects::ScriptUnorderedStack;
using ScriptingObjects::ScriptingMessageHolder;

/** Runs `code` with a fresh stack `s` and returns what it leaves in Globals.r. */
struct UnorderedStackScript : public ApiFixture
{
    // The stack is fresh because the compile itself declares it. Globals outlives a compile,
    // though, so a case that never set Globals.r would return the value left by the one before.
    juce::var run (const juce::String& code)
    {
        // Texts from earlier runs would otherwise satisfy checks that are meant for this one.
        reports.clear();

        // The interface processor has no Buffer factory: buffers come from here.
        for (int size : { 2, 3, 8 })
            mc.getGlobalVariableObject()->setProperty ("b" + juce::String (size), juce::var (new juce::VariantBuffer (size)));

        // note() makes a note-on on channel 1 and sets no event id. Two calls with equal arguments
        // therefore give events that count as duplicates, and notes with different numbers still
        // match by id. The event cases rest on both.
        runInit ("const var s = Engine.createUnorderedStack();\nGlobals.s = s;\n"
                 "function note(n, v) { var h = Engine.createMessageHolder(); h.setType(h.NoteOn);"
                 " h.setNoteNumber(n); h.setVelocity(v); h.setChannel(1); return h; }\n" + code);
        return global ("r");
    }

    ScriptUnorderedStack* stack() const { return dynamic_cast<ScriptUnorderedStack*> (global ("s").getObject()); }
};

struct StackCase
{
    const char* code;
    juce::var expected;
};

// Naming the type lets a braced list become one var, so that lists can nest, as the expected
// result of copyTo into an array needs.
juce::Array<juce::var> values (std::initializer_list<juce::var> v) { return juce::Array<juce::var> (v); }
} // namespace

TEST_F (UnorderedStackScript, NumberStack)
{
    // Removal fills the gap with the last value instead of shifting: after inserting 1, 2 and 3,
    // removeElement(0) leaves 3, 2. Reading past the used values gives 0.0, while a negative index
    // reads the first value, so s[-5] gives 4.0 for the stack 4, 9. asBuffer(true) spans all 128
    // slots and asBuffer(false) the used ones. The buffer shares the stack's memory: b[0] = 9
    // changes s[0] too.
    const StackCase cases[] = {
        { "Globals.r = [s.isEmpty(), s.size(), s.asBuffer(true).length, s.asBuffer(false).length];", values ({ true, 0, 128, 0 }) },
        { "Globals.r = [s.insert(1.5), s.insert(2.5), s.insert(1.5), s.size()];", values ({ true, true, false, 2 }) },
        { "s.insert(1.5); s.insert(2.5); var b = s.asBuffer(false); Globals.r = [b.length, b[0], b[1]];", values ({ 2, 1.5, 2.5 }) },
        { "s.insert(0.1); Globals.r = s.contains(0.1);", true },
        { "Globals.r = s.contains(0.0);", false },
        { "s.insert(1); s.insert(2); s.insert(3); Globals.r = [s.removeElement(0), s.size(), s[0], s[1], s[2]];",
          values ({ true, 2, 3.0, 2.0, 0.0 }) },
        { "s.insert(1); Globals.r = [s.removeElement(-1), s.removeElement(1), s.size()];", values ({ false, false, 1 }) },
        { "s.insert(7); s.insert(8); Globals.r = [s.remove(7), s.remove(7), s.size(), s[0]];", values ({ true, false, 1, 8.0 }) },
        { "s.insert(4); s.insert(9); Globals.r = [s[200], s[-5]];", values ({ 0.0, 4.0 }) },
        { "Globals.r = s.clear();", false },
        { "s.insert(1); Globals.r = [s.clear(), s.size(), s[0], s.asBuffer(false).length];", values ({ true, 0, 0.0, 0 }) },
        { "s.insert(1); s.insert(2); s.insert(3); var b = s.asBuffer(false); b[0] = 9; Globals.r = [b.length, s[0], s.contains(9)];",
          values ({ 3, 9.0, true }) },
        { "s.insert(1); s.insert(2); var a = []; Globals.r = [s.copyTo(a), a];", values ({ true, values ({ 1.0, 2.0 }) }) },
        { "s.insert(1); s.insert(2); Globals.r = s.copyTo(Globals.b2);", false },
        { "s.insert(1); s.insert(2); var b = Globals.b3; b[2] = 5; Globals.r = [s.copyTo(b), b[0], b[1], b[2]];",
          values ({ true, 1.0, 2.0, 0.0 }) },
        { "s.insert(1); s.insert(2); var t = Engine.createUnorderedStack(); t.insert(8); Globals.r = [s.copyTo(t), t.size(), t[0], t[1]];",
          values ({ true, 2, 1.0, 2.0 }) },
        { "s.insert(1); var t = Engine.createUnorderedStack(); t.setIsEventStack(true, 0); Globals.r = [s.copyTo(t), s.copyTo(5)];",
          values ({ false, false }) },
        { "s[3] = 4; Globals.r = s[3];", 0.0 },
    };

    // For copyTo, a buffer needs more room than the used count: two values are refused by the
    // buffer of 2 and accepted by the one of 3, whose last sample, set to 5 before, is zeroed. A
    // target stack loses its old contents, and one in event mode refuses floats.
    for (const auto& c : cases)
        EXPECT_TRUE (sameValues (run (c.code), c.expected)) << c.code;

    // Both texts come from a single run, so the refused assignment does not end the script: copyTo
    // still runs after it and adds its own report.
    run ("s.insert(1); s[0] = 4; Globals.r = [s.copyTo(5)];");
    EXPECT_TRUE (reports.getReports().contains ("Can't assign via index"));
    EXPECT_TRUE (reports.getReports().contains ("No valid container"));
}

TEST_F (UnorderedStackScript, AFullStackRefusesItsHundredTwentyEighthValue)
{
    // The values run from 1 to 127, so none equals the 0.0 that an unused slot reads as. With 127
    // values in, 500 is refused although a 128th slot exists: s[127] stays 0.0 and the size does
    // not move.
    run ("for (i = 0; i < 127; i++) s.insert(i + 1);\n"
         "Globals.r = [s.size(), s.insert(500), s.size(), s[127], s.contains(500)];");
    EXPECT_TRUE (sameValues (global ("r"), values ({ 127, false, 127, 0.0, false })));

    // The note numbers 0 to 126 keep the events distinct, since a duplicate would be refused and
    // the stack would not fill. The last note differs from them all as well, so its refusal can
    // only come from the limit.
    run ("s.setIsEventStack(true, s.BitwiseEqual);\n"
         "for (i = 0; i < 127; i++) s.insert(note(i, 1));\n"
         "Globals.r = [s.size(), s.insert(note(127, 2))];");
    EXPECT_TRUE (sameValues (global ("r"), values ({ 127, false })));
}

TEST_F (UnorderedStackScript, EventRules)
{
    // The rule steers searching and removing. Under EventId, a search with note 64 finds the
    // stored note 60, because neither was given an id. Under NoteNumberAndVelocity, a note-off
    // with the same number and velocity does not match, so the type counts too. An unknown
    // constant leaves the rule as it was: after EventId and then 7, the stack still matches by id.
    const StackCase cases[] = {
        // Insertion compares all bytes whatever the rule.
        { "s.setIsEventStack(true, s.EventId); Globals.r = [s.insert(note(60, 100)), s.insert(note(60, 100)), s.insert(note(61, 100)), s.size()];",
          values ({ true, false, true, 2 }) },
        { "s.setIsEventStack(true, s.EventId); s.insert(note(60, 100)); var h = note(64, 1); Globals.r = [s.contains(h), s.remove(h), s.size()];",
          values ({ true, true, 0 }) },
        { "s.setIsEventStack(true, s.BitwiseEqual); s.insert(note(60, 100)); Globals.r = [s.contains(note(60, 101)), s.contains(note(60, 100))];",
          values ({ false, true }) },
        { "s.setIsEventStack(true, s.NoteNumberAndVelocity); s.insert(note(60, 100));"
          " var off = note(60, 100); off.setType(off.NoteOff); Globals.r = [s.contains(note(60, 100)), s.contains(off), s.contains(note(60, 99))];",
          values ({ true, false, false }) },
        { "s.setIsEventStack(true, s.NoteNumberAndChannel); s.insert(note(60, 100)); var z = note(0, 1);"
          " Globals.r = [s.contains(note(12, 1)), s.contains(z)];",
          values ({ true, false }) },
        { "s.setIsEventStack(true, s.EqualData); s.insert(note(60, 100)); Globals.r = s.contains(note(60, 100));", false },
        // No rule yet: nothing matches.
        { "s.setIsEventStack(true, 9); s.insert(note(60, 100)); Globals.r = [s.size(), s.contains(note(60, 100))];", values ({ 1, false }) },
        { "s.setIsEventStack(true, s.EventId); s.setIsEventStack(true, 7); s.insert(note(60, 100)); Globals.r = [s.contains(note(1, 1))];",
          values ({ true }) },
        { "s.setIsEventStack(true, s.EventId); s.insert(note(60, 100)); var h = note(1, 1);"
          " Globals.r = [s.removeIfEqual(h), h.getNoteNumber(), s.size(), s.removeIfEqual(h)];",
          values ({ true, 60, 0, false }) },
        { "s.setIsEventStack(true, 0); s.insert(note(60, 100)); s.insert(note(62, 90)); var h = Engine.createMessageHolder();"
          " Globals.r = [s.storeEvent(1, h), h.getNoteNumber(), s.storeEvent(2, h), s.storeEvent(-1, h), s.storeEvent(0, 5)];",
          values ({ true, 62, false, false, false }) },
        { "s.setIsEventStack(true, 0); s.insert(note(60, 100)); s.insert(note(62, 90)); var a = [];"
          " Globals.r = [s.copyTo(a), a.length, a[1].getNoteNumber(), s.copyTo(Globals.b8)];",
          values ({ true, 2, 62, false }) },
        { "s.insert(2.0); s.setIsEventStack(true, 0); s.insert(note(1, 1)); s.setIsEventStack(false, 0);"
          " Globals.r = [s.size(), s[0]];",
          values ({ 1, 2.0 }) },
        // A script rule gets the stored event in a holder and the searched value.
        { "s.setIsEventStack(true, function(stored, searched) { return stored.getVelocity() == searched.getVelocity(); });"
          " s.insert(note(60, 100)); s.insert(note(61, 90)); var h = note(5, 90);"
          " Globals.r = [s.contains(h), s.removeIfEqual(h), h.getNoteNumber(), s.size()];",
          values ({ true, true, 61, 1 }) },
        // An object that is no function: the script rule without a function matches nothing.
        { "s.setIsEventStack(true, {}); s.insert(note(60, 100)); Globals.r = s.contains(note(60, 100));", false },
    };

    // removeIfEqual also writes the stored event into the holder it was given: a search with note
    // 1 leaves that holder at note 60. Floats and events are kept apart, so 2.0 is still there
    // after a switch to events and back.
    for (const auto& c : cases)
        EXPECT_TRUE (sameValues (run (c.code), c.expected)) << c.code;

    // Each call here is wrong for the mode the stack is in at that moment. All are reported and
    // none ends the script, so one run yields all five texts.
    run ("s.setIsEventStack(true, 7); s.asBuffer(true); s.copyTo(Globals.b8); s.setIsEventStack(false, 0);"
         " s.storeEvent(0, 0); s.removeIfEqual(0); Globals.r = 0;");
    const auto r = reports.getReports();
    for (auto* text : { "eventCompareFunction is not a valid compare constant", "Can't use asBuffer on a stack for events",
                        "Can't copy event stack to buffer", "storeEvent does not work with float number stack",
                        "removeIfEqual does not work with float number stack" })
        EXPECT_TRUE (r.contains (text)) << text;
}

TEST_F (UnorderedStackScript, DebugViewAndNames)
{
    run ("s.insert(3); s.insert(4); Globals.r = 0;");
    auto* s = stack();
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s->getObjectName().toString(), "UnorderedStack");
    EXPECT_EQ (s->getDebugValue(), "Used: 2");
    // The children are the used values, not the 128 slots.
    EXPECT_EQ (s->getNumChildElements(), 2);
    auto entry = s->getChildElement (1);
    EXPECT_EQ (entry->getTextForName(), "%PARENT%[1]");
    EXPECT_EQ (entry->getTextForValue(), "4.0");
    EXPECT_EQ (functionNames (*s, 1), "asBuffer insert remove removeElement contains removeIfEqual copyTo");
}

TEST_F (UnorderedStackScript, InsertAndRemoveNeverAllocate)
{
    run ("Globals.h = Engine.createMessageHolder(); Globals.r = 0;");
    auto* s = stack();
    // This var keeps the holder alive while the raw pointer below is in use.
    const auto holderValue = global ("h");
    auto* holder = ScriptingMessageHolder::fromVar (holderValue);
    ASSERT_TRUE (s != nullptr && holder != nullptr);

    const juce::var number (2.5);
    const juce::var index (0);
    const juce::var rule ((int) ScriptUnorderedStack::EventId);

    // Counting starts only now, so the allocations for the stack, the holder and the vars above
    // stay out of the total.
    const ScopedAllocationCounter count;

    // Each round has to end with an empty stack, or the next insert of 2.5 would be refused as a
    // duplicate. It is emptied once by value and once by index, so both ways of removing are
    // counted.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE (s->insert (number));
        EXPECT_TRUE (s->contains (number));
        EXPECT_TRUE (s->remove (number));
        EXPECT_TRUE (s->insert (number));
        EXPECT_TRUE (s->removeElement (0));
    }

    s->setIsEventStack (true, rule);
    holder->setNoteNumber (60);
    EXPECT_TRUE (s->insert (holderValue));
    EXPECT_TRUE (s->contains (holderValue));
    EXPECT_TRUE (s->storeEvent (0, holderValue));
    EXPECT_TRUE (s->removeIfEqual (holderValue));
    // This insert succeeds because removeIfEqual has taken the equal event out. It also gives
    // clear() something to remove, as clearing an empty stack returns false.
    EXPECT_TRUE (s->insert (holderValue));
    EXPECT_TRUE (s->clear());

    EXPECT_EQ (count.getNumHeapCalls(), 0u);
}

} // namespace taiv::test
