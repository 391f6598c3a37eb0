/*
 * Runs short init scripts that build knobs, buttons, panels and labels, then checks the behaviour
 * they share, partly through script expressions and partly through the C++ component object. The
 * table tests run a new init script for each row, so no row relies on what an earlier one set.
 * Reports pile up in one shared list, which tests clear before the step whose messages they
 * examine. The later tests take values out to a value tree and back, and send a repaint request
 * from a registered audio thread, which has to wait for the interface tick.
 */
#include "tests/scripting/api/ApiFixture.h"
#include "tests/support/CountingAllocator.h"

#include <thread>

namespace taiv::test
{
namespace
{

using Content = ScriptingApi::Content;
using SC = Content::ScriptComponent;

struct ComponentFixture : public ApiFixture
{
    // Dereferences the processor's content without a check, so it may only be called while the
    // processor holds one.
    Content& content() { return *processor->getScriptingContent(); }
    // Found by name at each call. After another init script or a rebuild, ask again instead of
    // keeping the older pointer.
    SC* component (const char* name) { return content().getComponentWithName (name); }

    /** The value of an expression after an onInit that made the knob "K" (and
        "K2", button "B"), as JSON text, or "undefined". */
    juce::String evaluate (const juce::String& setup, const juce::String& expression)
    {
        // The setup sits between the declarations and the assignment, so it can use k, k2 and b,
        // and the expression sees what it changed. With an empty setup the expression reads the
        // defaults.
        runInit ("const k = Content.addKnob(\"K\", 0, 0);\nconst k2 = Content.addKnob(\"K2\", 0, 0);\n"
                 "const b = Content.addButton(\"B\", 0, 0);\n"
                 + setup + "\nGlobals.r = " + expression + ";");
        // Undefined gets a plain word of its own, so that a row can expect a missing property.
        // Everything else is written as JSON on one line, which is why expected strings in the
        // tables carry their own quotes.
        const auto r = global ("r");
        return r.isUndefined() ? juce::String ("undefined") : juce::JSON::toString (r, true);
    }
};

TEST_F (ComponentFixture, TheBaseIdsComeFirstWithTheirDefaults)
{
    runInit ("Content.addKnob(\"K\", 0, 0);");
    const auto& ids = component ("K")->getPropertyIds();

    const juce::StringArray base { "text", "visible", "enabled", "locked", "x", "y", "width", "height", "min", "max",
                                   "defaultValue", "tooltip", "bgColour", "itemColour", "itemColour2", "textColour",
                                   "macroControl", "saveInPreset", "isPluginParameter", "pluginParameterName",
                                   "isMetaParameter", "linkedTo", "automationID", "useUndoManager",
                                   "parentComponent", "processorId", "parameterId" };

    // The knob appends its own properties after the base ones, hence at least as many and not
    // exactly as many. A shorter list ends the test before the names are compared.
    ASSERT_GE (ids.size(), base.size());

    for (int i = 0; i < base.size(); ++i)
        EXPECT_EQ (ids[i].toString(), base[i]) << i;

    // The base list holds 27 names at indexes 0 to 26, so 27 is where the knob's own properties
    // begin. Other tests count from the same index; adding a base property moves it for all of
    // them.
    EXPECT_EQ (ids[27].toString(), "mode");
    // Sliders and buttons may become host parameters: the base hides the flag, they show it.
    EXPECT_FALSE (component ("K")->isPropertyDeactivated ("isPluginParameter"));

    // The expression is script code for evaluate(), and json is the one-line text it must give.
    struct Case
    {
        const char* expression;
        const char* json;
    };

    // Colours read back as unsigned ARGB numbers in decimal: 1442840575 is 0x55FFFFFF, 1714631475
    // is 0x66333333, 4212199697 is 0xFB111111 and 4294967295 is 0xFFFFFFFF. The processorId
    // default is one blank, not an empty text. The indexes 18 and 26 equal the places in the base
    // list above, which shows that a knob hides no base property up to parameterId.
    const Case cases[] = {
        { "k.get(\"bgColour\")", "1442840575" },
        { "k.get(\"itemColour\")", "1714631475" },
        { "k.get(\"itemColour2\")", "4212199697" },
        { "k.get(\"textColour\")", "4294967295" },
        { "k.get(\"processorId\")", "\" \"" },
        { "k.get(\"text\")", "\"K\"" },
        { "k.get(\"macroControl\")", "-1" },
        { "[k.getWidth(), k.getHeight(), b.getWidth(), b.getHeight()]", "[128, 48, 128, 28]" },
        { "b.get(\"radioGroup\")", "0" },
        { "k.getAllProperties().indexOf(\"isPluginParameter\")", "18" },
        { "k.getAllProperties().indexOf(\"parameterId\")", "26" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (evaluate ("", c.expression), juce::String (c.json)) << c.expression;
}

TEST_F (ComponentFixture, TheBaseScriptMethodsAreRegisteredInOrder)
{
    runInit ("Content.addButton(\"B\", 0, 0);");
    auto* b = component ("B");

    // Registration order within each argument count follows the table.
    const char* expected[] = {
        "getValue getValueNormalized getWidth getHeight getChildComponents changed getGlobalPositionX "
        "getGlobalPositionY getAllProperties loseFocus sendRepaintMessage",
        "get setValue setValueNormalized setValueWithUndo setTooltip showControl addToMacroControl getLocalBounds "
        "setControlCallback setZLevel setKeyPressCallback setLocalLookAndFeel",
        "set setColour setPopupData",
        "",
        "setPosition",
    };

    // The place in the array is the argument count: the empty text at 3 says that no method takes
    // three arguments, and 4 has setPosition alone. The whole line is compared, so an added,
    // removed or moved method fails here, including one that the button brings itself.
    for (int numArgs = 0; numArgs < 5; ++numArgs)
        EXPECT_EQ (functionNames (*b, numArgs), juce::String (expected[numArgs])) << numArgs;
}

TEST_F (ComponentFixture, ADefaultValueLeavesTheTreeButPositionAndSizeStay)
{
    // The tooltip is first stored and then set back to its default, to show that the second write
    // removes the entry. The x is written with the 0 it already has, to show that an equal value
    // does not remove a position.
    runInit ("const k = Content.addKnob(\"K\", 0, 0);\n"
             "k.set(\"tooltip\", \"tip\");\nk.set(\"tooltip\", \"\");\n"
             "k.set(\"text\", \"Shown\");\n"
             "k.set(\"x\", 0);\n");

    auto tree = component ("K")->getPropertyTree();
    // A value equal to its default is not kept in the tree, while the text "Shown" differs from
    // the default "K" and stays.
    EXPECT_FALSE (tree.hasProperty ("tooltip"));
    EXPECT_EQ (tree["text"].toString(), "Shown");

    // Width and height were not set by the script at all, yet they must be in the tree next to x
    // and y.
    for (auto* id : { "x", "y", "width", "height" })
        EXPECT_TRUE (tree.hasProperty (id)) << id;

    // A property that was not written has no entry either.
    EXPECT_FALSE (tree.hasProperty ("visible"));
    // Reading falls back to the default when the tree has no entry, so the removal is invisible to
    // a script.
    EXPECT_EQ (component ("K")->getScriptObjectProperty (juce::Identifier ("tooltip")).toString(), "");
}

// A linked knob takes over range and value from its target, follows later changes, stops being
// saved in presets and hides its range until the link is emptied. A link to an unknown name keeps
// its text, whereas an unknown parent is dropped and reads as empty. A parent that would close a
// circle is refused: with K2 inside K, putting K inside K2 leaves K without a parent and with its
// one child.
TEST_F (ComponentFixture, SpecialPropertiesConnectMacrosParametersLinksAndParents)
{
    struct Case
    {
        const char* setup;
        const char* expression;
        const char* json;
    };

    // The number rows can be worked out by hand. A child at x 15 in a parent at x 100 has the
    // global position 100 + 15 = 115. Local bounds lose the margin on both sides: for 100 by 30, a
    // margin of 10 leaves 100 - 20 = 80 by 30 - 20 = 10, while a margin of 20 leaves 60 wide and
    // 30 - 40 = -10 high, which is held at 0.
    const Case cases[] = {
        { "k2.set(\"min\", 10); k2.set(\"max\", 20); k2.setValue(15); k.set(\"linkedTo\", \"K2\");",
          "[k.get(\"min\"), k.get(\"max\"), k.get(\"saveInPreset\"), k.getValue()]", "[10, 20, false, 15]" },
        { "k.set(\"linkedTo\", \"K2\"); k2.setValue(0.25);", "k.getValue()", "0.25" },
        { "k.set(\"linkedTo\", \"K2\");", "k.getAllProperties().indexOf(\"min\")", "-1" },
        { "k.set(\"linkedTo\", \"K2\"); k.set(\"linkedTo\", \"\");", "k.getAllProperties().indexOf(\"min\") != -1", "true" },
        { "k.set(\"linkedTo\", \"Nobody\");", "k.get(\"linkedTo\")", "\"Nobody\"" },
        { "k2.set(\"parentComponent\", \"K\"); k.set(\"parentComponent\", \"K2\");",
          "[k.get(\"parentComponent\"), k2.get(\"parentComponent\"), k.getChildComponents().length]",
          "[\"\", \"K\", 1]" },
        { "k2.set(\"parentComponent\", \"Nobody\");", "k2.get(\"parentComponent\")", "\"\"" },
        { "k.setPosition(100, 0, 10, 10); k2.set(\"parentComponent\", \"K\"); k2.set(\"x\", 15);",
          "k2.getGlobalPositionX()", "115" },
        { "k.setPosition(0, 0, 100, 30);", "k.getLocalBounds(10)", "[10.0, 10.0, 80.0, 10.0]" },
        { "k.setPosition(0, 0, 100, 30);", "k.getLocalBounds(20)", "[20.0, 20.0, 60.0, 0.0]" },
        { "", "k.get(\"nothing\")", "undefined" },
        { "k.set(\"nothing\", 1);", "k.get(\"text\")", "\"K\"" },
    };

    // Setup and expression are both printed on failure, because some rows share the same setup.
    for (const auto& c : cases)
        EXPECT_EQ (evaluate (c.setup, c.expression), juce::String (c.json)) << c.setup << " " << c.expression;
}

TEST_F (ComponentFixture, MacroAndParameterChoicesGiveTheirIndexes)
{
    struct Case
    {
        const char* id;
        const char* value;
        int macro, parameter;
    };

    // "Macro 1" counts from 0, so "Macro 8" is 7. The explicit choice of no macro gives -1, but a
    // name outside the choices gives -2, so code testing for a macro must treat every negative
    // index as none. The special parameter names have fixed indexes from -2 down to -4 even with
    // no module connected; an ordinary name such as "Gain" stays at -1 without one.
    const Case cases[] = {
        { "macroControl", "Macro 1", 0, -1 },
        { "macroControl", "Macro 8", 7, -1 },
        { "macroControl", "No MacroControl", -1, -1 },
        { "macroControl", "Macro 9", -2, -1 },
        { "parameterId", "Intensity", -1, -2 },
        { "parameterId", "Bypass", -1, -3 },
        { "parameterId", "Enabled", -1, -4 },
        { "parameterId", "Gain", -1, -1 },
    };

    for (const auto& c : cases)
    {
        // The knob is made anew for each row, so the index the row does not set must still read
        // -1.
        runInit (juce::String ("const k = Content.addKnob(\"K\", 0, 0);\nk.set(\"") + c.id + "\", \"" + c.value + "\");");
        EXPECT_EQ (component ("K")->getMacroIndex(), c.macro) << c.value;
        EXPECT_EQ (component ("K")->getConnectedParameterIndex(), c.parameter) << c.value;
    }

    // A blank module id clears the connection and its parameter.
    runInit ("const k = Content.addKnob(\"K\", 0, 0);\nk.set(\"processorId\", \"Generator\");\n"
             "k.set(\"parameterId\", \"Bypass\");\nk.set(\"processorId\", \" \");");
    // The order in the script matters: the module and then its parameter are set first, so there
    // is something to clear. "Bypass" alone would read -3, and after the blank id it must be -1,
    // with its text emptied too.
    EXPECT_EQ (component ("K")->getConnectedProcessor(), nullptr);
    EXPECT_EQ (component ("K")->getConnectedParameterIndex(), -1);
    EXPECT_EQ (component ("K")->getScriptObjectProperty (juce::Identifier ("parameterId")).toString(), "");
}

TEST_F (ComponentFixture, SoftReportsOfTheBaseMethods)
{
    struct Case
    {
        const char* code;
        const char* report;
    };

    // Each refused call is reported without stopping the script. The last row is the accepted
    // path: a valid two-parameter inline function is set and then taken away with undefined, which
    // must report nothing.
    const Case cases[] = {
        { "k.get(\"nothing\");", "Property nothing not found." },
        { "k.set(\"nothing\", 1);", "the property doesn't exist" },
        { "k.setZLevel(\"front\");", "Invalid z-Index: front" },
        { "k.setControlCallback(function(c, v) {});", "Control Callback function must be a inline function" },
        { "inline function one(c) {}\nk.setControlCallback(one);",
          "Control Callback function must have 2 parameters: component and value" },
        { "inline function two(c, v) {}\nk.setControlCallback(two);\nk.setControlCallback(undefined);", "" },
    };

    for (const auto& c : cases)
    {
        // Cleared before the script runs, since the list would otherwise still hold the messages
        // of the previous row.
        reports.clear();
        runInit (juce::String ("const k = Content.addKnob(\"K\", 0, 0);\n") + c.code);
        // All reports are joined, so a second, unexpected message fails the row just as a wrong
        // one does.
        EXPECT_EQ (reports.getReports().joinIntoString ("|"), juce::String (c.report)) << c.code;
        // A refused function must not be stored, and the last row's undefined must have removed
        // the stored one, so every row ends with no callback.
        EXPECT_TRUE (component ("K")->getCustomControlCallback().isVoid()) << c.code;
    }

    // The same word with a capital letter is accepted, while "front" was reported above: letter
    // case counts in layer names.
    runInit ("const k = Content.addKnob(\"K\", 0, 0);\nk.setZLevel(\"Front\");");
    EXPECT_EQ (component ("K")->getZLevel(), 2);
}

// A value whose saved text its reader would refuse (an object of 10,001
// properties) is saved as missing, and said so: its text was saved, and a
// restore read it back as nothing. One the reader takes is saved as before.
TEST_F (ComponentFixture, AValueIsSavedOnlyAsATextItsReaderTakes)
{
    runInit ("const p = Content.addPanel(\"P\", 0, 0);");
    auto* p = component ("P");

    auto* o = new juce::DynamicObject();
    // The var shares ownership of the object, so the raw pointer stays usable for the changes
    // below as long as this var lives.
    const juce::var object (o);

    // Names n0 to n10000 make 10001 properties, one more than the reader's limit of 10000.
    for (int i = 0; i < 10001; ++i)
        o->setProperty ("n" + juce::String (i), i);

    reports.clear();
    p->setValue (object);
    EXPECT_TRUE (p->exportAsValueTree()["value"].isUndefined()) << p->exportAsValueTree()["value"].toString().substring (0, 40);
    EXPECT_TRUE (reports.getReports().contains ("A control's value is saved as missing, the engine would not read it back: "
                                                "The JSON text holds more than 10000 names in one object"))
        << reports.getReports().joinIntoString ("\n");

    // Taking the last name away leaves exactly 10000, which is still accepted: the limit itself is
    // allowed.
    o->removeProperty ("n10000");
    p->setValue (juce::var (o->clone().get()));
    const auto saved = p->exportAsValueTree()["value"].toString();
    EXPECT_TRUE (saved.startsWith ("JSON{\"n0\": 0")) << saved.substring (0, 40);
    // The value is overwritten first, so the check below can pass only if the restore brought the
    // object back.
    p->setValue (0.0);
    // The saved text is put into a tree of the right shape, since restoring takes a whole exported
    // component and not a bare value.
    p->restoreFromValueTree (p->exportAsValueTree().createCopy().setProperty ("value", saved, nullptr));
    EXPECT_EQ ((int) p->getValue()["n9999"], 9999);
}

// A value that holds itself is saved as missing, and said so: JUCE's writer
// went round it until the stack ran out.
TEST_F (ComponentFixture, AValueThatHoldsItselfIsSavedAsMissing)
{
    // The object's own property points back at it, so writing it out as nested text would never
    // finish.
    runInit ("const p = Content.addPanel(\"P\", 0, 0);\n"
             "const o = {\"a\": 1}; o.self = o;\n"
             "p.setValue(o);");
    auto* p = component ("P");
    EXPECT_TRUE (p->exportAsValueTree()["value"].isUndefined());
    EXPECT_TRUE (reports.getReports().contains ("A control's value is saved as missing, the engine would not read it back: "
                                                "The JSON text of a value that holds itself has no end"))
        << reports.getReports().joinIntoString ("\n");

    // The object holds a reference to itself, so its count could not reach zero. Removing the
    // property breaks the circle and lets it be freed with its last outside owner.
    if (auto* o = p->getValue().getDynamicObject())
        o->removeProperty ("self");
}

// A label's text that the readers of states and presets refuse (int64's
// least number, an exponent of ten digits) is saved as missing, and said so:
// the whole state holding it was refused. Other texts are saved as they are.
TEST_F (ComponentFixture, ATextTheReadersRefuseIsSavedAsMissing)
{
    runInit ("const l = Content.addLabel(\"L\", 0, 0);");
    auto* l = component ("L");

    // The second text shows that int's least number is refused as well, even with a unit behind
    // it.
    for (const char* text : { "-9223372036854775808", "-2147483648 dB", "1e1234567890" })
    {
        // Without this, the report for the first text would satisfy the check for the later ones.
        reports.clear();
        l->setValue (juce::String (text));
        EXPECT_TRUE (l->exportAsValueTree()["value"].isUndefined()) << text;
        EXPECT_TRUE (reports.getReports().joinIntoString ("\n").contains ("A control's value is saved as missing, the engine would not read it back: the text"))
            << text << ": " << reports.getReports().joinIntoString ("\n");
    }

    // One above int's least number is accepted, which marks the edge of the refusal.
    l->setValue (juce::String ("-2147483647 dB"));
    EXPECT_EQ (l->exportAsValueTree()["value"].toString(), "-2147483647 dB");
}

TEST_F (ComponentFixture, OneComponentExportsAndRestoresItsValue)
{
    runInit ("const k = Content.addKnob(\"K\", 0, 0);\nconst p = Content.addPanel(\"P\", 0, 0);");
    auto* k = component ("K");
    auto* p = component ("P");

    // An array of mixed kinds checks that the whole number, the fraction and the text each keep
    // their kind on the way out and back.
    p->setValue (juce::var (juce::Array<juce::var> { 1, 2.5, "x" }));
    auto exported = p->exportAsValueTree();
    EXPECT_EQ (exported.getType().toString(), "Control");
    EXPECT_EQ (exported["type"].toString(), "ScriptPanel");
    EXPECT_EQ (exported["id"].toString(), "P");
    // Arrays and objects are saved as the word JSON followed by their text. The prefix is what
    // tells them from a plain text when they are read.
    EXPECT_EQ (exported["value"].toString(), "JSON[1, 2.5, \"x\"]");

    // A different value goes in between, so the array seen afterwards must come from the exported
    // tree.
    p->setValue (0.0);
    p->restoreFromValueTree (exported);
    EXPECT_EQ (juce::JSON::toString (p->getValue(), true), "[1, 2.5, \"x\"]");

    auto* o = new juce::DynamicObject();
    o->setProperty ("a", 1);
    p->setValue (juce::var (o));
    EXPECT_EQ (p->exportAsValueTree()["value"].toString(), "JSON{\"a\": 1}");

    k->setValue (0.75);
    EXPECT_EQ (k->exportAsValueTree()["type"].toString(), "ScriptSlider");
    // A plain number is stored without the prefix.
    EXPECT_EQ (k->exportAsValueTree()["value"].toString(), "0.75");

    // A knob's stored value that is no number counts as missing: its default.
    struct Case
    {
        juce::var stored;
        double expected;
    };

    // Number texts are accepted with or without the prefix, giving 0.5 and 0.25. Infinity, other
    // kinds of JSON and broken JSON fall back to 0.0, the knob's default here. So does 1e-40,
    // which lies below the smallest normal float of about 1.2e-38.
    const Case cases[] = {
        { "abc", 0.0 },
        { "0.5", 0.5 },
        { 1e-40, 0.0 },
        { std::numeric_limits<double>::infinity(), 0.0 },
        { juce::var::undefined(), 0.0 },
        { 0.75, 0.75 },
        { "JSON0.25", 0.25 },
        { "JSON[1, 2.5]", 0.0 },
        { "JSON{\"a\": 1}", 0.0 },
        { "JSON\"text\"", 0.0 },
        { "JSON[1, ", 0.0 },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree v ("Control");

        // The undefined row leaves the property out of the tree altogether, which is the case of a
        // state without a value.
        if (! c.stored.isUndefined())
            v.setProperty ("value", c.stored, nullptr);

        // No row expects 9, so a restore that left the old value alone would be noticed.
        k->setValue (9.0);
        k->restoreFromValueTree (v);
        // The kind is checked as well as the number: a text such as "0.5" must come back as a
        // double and not stay text.
        EXPECT_TRUE (k->getValue().isDouble()) << c.stored.toString();
        EXPECT_EQ ((double) k->getValue(), c.expected) << c.stored.toString();
    }

    // Stored JSON that does not parse restores void elsewhere.
    juce::ValueTree broken ("Control");
    broken.setProperty ("value", "JSON[1, ", nullptr);
    p->restoreFromValueTree (broken);
    // A panel accepts any kind of value and has no number to fall back to, so the broken text
    // gives undefined where the knob gave its default.
    EXPECT_TRUE (p->getValue().isUndefined());
}

// A script callback on the audio thread may ask a component to repaint: the
// request takes no heap there, and the wrappers hear it at the interface tick.
TEST_F (ComponentFixture, ARepaintAskedForOnTheAudioThreadTakesNoHeapAndArrivesAtTheTick)
{
    struct Probe
    {
        // JUCE's weak references need the master cleared when the object dies, so that holders see
        // null instead of a dangling pointer.
        ~Probe() { masterReference.clear(); }
        int heard = 0;
        JUCE_DECLARE_WEAK_REFERENCEABLE (Probe)
    } probe;

    runInit ("Content.addKnob(\"K\", 0, 0);");
    auto* k = component ("K");
    k->repaintBroadcaster.addListener (probe, [] (Probe& p, bool) { ++p.heard; }, false);

    // The method is looked up by name here, before the thread starts, so the measured part
    // contains the call alone.
    int slot = -1, numArgs = -1;
    ASSERT_TRUE (k->findFunction ("sendRepaintMessage", slot, numArgs));
    // Starts at 1, so the check for zero cannot pass unless the thread really wrote its count.
    size_t heapCalls = 1;

    std::thread audio ([&]
    {
        // The thread must be registered before the call, so that the component treats it as the
        // audio thread. This stays outside the counter's scope, as does unregistering, so neither
        // adds to the count.
        mc.getKillStateHandler().registerAudioThread();
        {
            ScopedAllocationCounter counter;
            k->callFunction (slot, nullptr, 0);
            heapCalls = counter.getNumHeapCalls();
        }
        mc.getKillStateHandler().unregisterAudioThread();
    });
    // Joining first makes the count written by the thread readable here without a race.
    audio.join();

    EXPECT_EQ (heapCalls, 0u);
    // Nothing may arrive before the tick. The timer callback is then called by hand, so the test
    // needs no running message loop.
    EXPECT_EQ (probe.heard, 0);
    mc.getGlobalUIUpdater()->timerCallback();
    EXPECT_EQ (probe.heard, 1);
}

} // namespace
} // namespace taiv::test
