/*
 * Tests the script's list of 128 integers, in which -1 marks an empty slot. Scripts change a new
 * list and leave their answers in Globals.r, while Globals.l gives C++ the same object for the
 * debug entries. The saved form is tested with whole, cut, broken and overlong text, because
 * restoring writes byte by byte over what the slots already hold.
 */
#include "tests/scripting/ScriptHarness.h"
#include "tests/scripting/objects/ObjectsFixture.h"

#include "scripting/objects/MidiList.h"

namespace taiv::test
{
namespace
{
using ScriptingObjects::MidiList;

/** Runs `code` with a fresh list `l` and returns what it leaves in Globals.r. */
struct MidiListScript : public ApiFixture
{
    juce::var run (const juce::String& code)
    {
        runInit ("const var l = Engine.createMidiList();\nGlobals.l = l;\n" + code);
        return global ("r");
    }

    // Null when Globals.l holds no list, so a test has to check it before use.
    MidiList* list() const { return dynamic_cast<MidiList*> (global ("l").getObject()); }
};

// A script and the answer it must give; an array stands for several answers at once.
struct ListCase
{
    const char* code;
    juce::var expected;
};

// An empty list is 128 * 4 = 512 bytes of 0xff. The first 510 bytes give 680 slashes, and the last
// two give "//8=", which makes 682 slashes and "8=".
juce::String emptyListText() { return juce::String::repeatedString ("/", 682) + "8="; }
} // namespace

TEST_F (MidiListScript, AnswersOfAFreshAndAChangedList)
{
    // Writes outside 0 to 127 are ignored and reads there give -1. getIndex(-1) answers -1 on an
    // empty list, but gives the first empty slot, 1, once slot 0 is set. setRange(-4, 2, 1) moves
    // the start to 0 and still fills two slots, and setRange(126, 50, 1) stops after 127.
    const ListCase cases[] = {
        { "Globals.r = l.isEmpty();", true },
        { "Globals.r = l.getNumSetValues();", 0 },
        { "Globals.r = l.getValue(60);", -1 },
        { "Globals.r = l.getIndex(-1);", -1 },
        { "Globals.r = l.getValueAmount(-1);", 128 },
        { "Globals.r = l.getValueAmount(3);", 0 },
        { "l.setValue(0, 5); Globals.r = [l.getIndex(5), l.getIndex(-1), l.getNumSetValues(), l.isEmpty()];",
          juce::Array<juce::var> { 0, 1, 1, false } },
        { "l.setValue(128, 1); l.setValue(-1, 1); l[200] = 1; Globals.r = [l.getNumSetValues(), l.getValue(-5), l[500]];",
          juce::Array<juce::var> { 0, -1, -1 } },
        { "l[4] = 9; Globals.r = [l[4], l.getValue(4), l.getNumSetValues()];", juce::Array<juce::var> { 9, 9, 1 } },
        { "l.setValue(3, 1); l.setValue(3, -1); l.setValue(5, -1); Globals.r = l.getNumSetValues();", 0 },
        { "l.setValue(3, 1); l.setValue(3, 2); Globals.r = l.getNumSetValues();", 1 },
        { "l.fill(7); Globals.r = [l.getNumSetValues(), l.getIndex(7), l.getValueAmount(7)];", juce::Array<juce::var> { 128, 0, 128 } },
        { "l.fill(7); l.fill(-1); Globals.r = l.isEmpty();", true },
        { "l.fill(7); l.clear(); Globals.r = [l.isEmpty(), l.getValue(0)];", juce::Array<juce::var> { true, -1 } },
        // The second number counts slots from the start.
        { "l.setRange(10, 3, 1); Globals.r = [l.getNumSetValues(), l.getIndex(1), l.getValue(12), l.getValue(13)];",
          juce::Array<juce::var> { 3, 10, 1, -1 } },
        { "l.setRange(-4, 2, 1); Globals.r = [l.getNumSetValues(), l.getIndex(1)];", juce::Array<juce::var> { 2, 0 } },
        { "l.setRange(126, 50, 1); Globals.r = [l.getNumSetValues(), l.getValue(127)];", juce::Array<juce::var> { 2, 1 } },
        { "l.setRange(5, -3, 1); Globals.r = l.getNumSetValues();", 0 },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (sameValues (run (c.code), c.expected)) << c.code;
}

TEST_F (MidiListScript, SavedFormIsLittleEndianBase64)
{
    EXPECT_EQ (run ("Globals.r = l.getBase64String();").toString(), emptyListText());

    const auto text = run ("l.setValue(0, 5); l.setValue(127, 300); Globals.r = l.getBase64String();").toString();
    // The 5 is stored as 05 00 00 00, lowest byte first. The first three bytes give "BQAA", and
    // the fourth, followed by the 0xff bytes of the empty slot 1, gives "AP".
    EXPECT_TRUE (text.startsWith ("BQAAAP")) << text;
    EXPECT_EQ (text.length(), 684);

    // A new list is restored here, so the two values can only come from the text. The count of 2
    // shows that restoring also updates the number of set slots.
    run ("l.restoreFromBase64String(\"" + text + "\");\n"
         "Globals.r = [l.getValue(0), l.getValue(127), l.getValue(1), l.getNumSetValues()];");
    EXPECT_TRUE (sameValues (global ("r"), juce::Array<juce::var> { 5, 300, -1, 2 }));
}

TEST_F (MidiListScript, ACutTextChangesOnlyTheBytesItReaches)
{
    // Eight characters decode to six bytes: the first slot and half of the second.
    run ("l.fill(0x01010101);\n"
         "l.restoreFromBase64String(\"AAAAAAAA\");\n"
         "Globals.r = [l.getValue(0), l.getValue(1), l.getValue(2), l.getNumSetValues()];");
    // Slot 1 loses its two low bytes and keeps the upper two, giving 0x01010000. Zero is a value
    // like any other, so the count stays at 128.
    EXPECT_TRUE (sameValues (global ("r"), juce::Array<juce::var> { 0, 0x01010000, 0x01010101, 128 }));

    // Decoding stops at the first character outside the alphabet: three bytes
    // of the first slot are written, its top byte keeps the -1's 0xff.
    run ("l.restoreFromBase64String(\"BQAA!AAAAAAA\");\nGlobals.r = [l.getValue(0), l.getValue(1), l.getNumSetValues()];");
    EXPECT_TRUE (sameValues (global ("r"), juce::Array<juce::var> { (int) 0xFF000005u, -1, 1 }));

    // More than 512 bytes: the rest is dropped.
    const auto longText = juce::String::repeatedString ("AAAA", 200);
    // 800 characters decode to 600 zero bytes, of which the first 512 fill the list; all slots
    // then hold 0 and count as set.
    run ("l.restoreFromBase64String(\"" + longText + "\");\nGlobals.r = [l.getValue(127), l.getNumSetValues()];");
    EXPECT_TRUE (sameValues (global ("r"), juce::Array<juce::var> { 0, 128 }));
}

TEST_F (MidiListScript, DebugEntriesReadTheSlotsOnDemand)
{
    run ("l.setValue(3, 42); Globals.r = 0;");
    auto* l = list();
    ASSERT_NE (l, nullptr);
    EXPECT_EQ (l->getObjectName().toString(), "MidiList");
    EXPECT_EQ (l->getNumChildElements(), 128);

    // The entry is fetched once and kept, so its text can only follow the later change to 7 if it
    // reads the slot on each request.
    auto entry = l->getChildElement (3);
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->getTextForName(), "%PARENT%[3]");
    EXPECT_EQ (entry->getTextForValue(), "42");
    l->setValue (3, 7);
    EXPECT_EQ (entry->getTextForValue(), "7");
}

} // namespace taiv::test
