/*
 * Checks the script's MIDI automation handler against the C++ handler reached through mc. Mappings
 * are added with map() or from a script, and then read back from the other side as JSON, as
 * assignments or as options. The tests share that one C++ handler, so the destructor returns it to
 * a known state.
 */
#include "tests/scripting/objects/ObjectsFixture.h"

#include "modules/MidiControllerAutomationHandler.h"
#include "scripting/objects/ScriptedMidiAutomationHandler.h"

namespace taiv::test
{
namespace
{

struct MidiAutomationObject : public ObjectsFixture
{
    // Puts back what the tests change, since the handler is reached through mc and is not a member
    // here.
    ~MidiAutomationObject() override
    {
        automation().clear();
        automation().setControllerNumbersInPopup ({});
        automation().setControllerNumberNames ("MIDI CC", {});
        automation().setExclusiveMode (false);
        automation().setConsumeAutomatedControllers (true);
    }

    MidiControllerAutomationHandler& automation() { return mc.getMidiControllerAutomationHandler(); }

    // Maps one attribute of the fixture's processor to a controller. A failed ASSERT_TRUE leaves
    // only this helper, so the calling test still runs on.
    void map (int controller, int attribute)
    {
        MidiControllerAutomationHandler::AutomationData d;
        d.processor = seven;
        d.attribute = attribute;
        d.controller = controller;
        ASSERT_TRUE (automation().addAssignment (d));
    }

    void run (const juce::String& code)
    {
        runInit ("const var m = Engine.createMidiAutomationHandler(); Globals.m = m;" + code);
    }

    ScriptingObjects::ScriptedMidiAutomationHandler* handler() { return globalObject<ScriptingObjects::ScriptedMidiAutomationHandler> ("m"); }
};

TEST_F (MidiAutomationObject, WithoutMappingsTheListIsEmpty)
{
    // With no mapping the list is an empty array, and the index of a controller is -1.
    run ("Globals.r = [m.getAutomationDataObject(), Engine.isControllerUsedByAutomation(1)];");
    EXPECT_EQ (globalJson ("r"), "[[], -1]");
    EXPECT_EQ (handler()->getObjectName().toString(), "MidiAutomationHandler");
}

TEST_F (MidiAutomationObject, MappingsAreNumberedAcrossControllers)
{
    // Controller 7 is mapped first, yet the list is ordered by controller number: the two mappings
    // of controller 1 take 0 and 1, and controller 7 takes 2. A controller with several mappings
    // answers with its first index, and the unmapped controller 2 answers -1.
    map (7, 0);
    map (1, 1);
    map (1, 2);

    run ("Globals.r = [Engine.isControllerUsedByAutomation(7), Engine.isControllerUsedByAutomation(1),"
         " Engine.isControllerUsedByAutomation(2)];"
         "Globals.d = m.getAutomationDataObject();");
    EXPECT_EQ (globalJson ("r"), "[2, 0, -1]");

    const auto data = global ("d");
    ASSERT_EQ (data.size(), 3);
    EXPECT_EQ ((int) data[0]["Controller"], 1);
    EXPECT_EQ (data[0]["Processor"].toString(), "Seven");
    EXPECT_EQ ((int) data[2]["Controller"], 7);
}

TEST_F (MidiAutomationObject, TheDataObjectRoundTripsInOrder)
{
    map (7, 0);
    map (1, 1);
    map (1, 2);

    // Setting replaces the mappings instead of adding to them, otherwise the second list would
    // have six entries. Comparing the JSON text makes the order count too.
    run ("Globals.before = m.getAutomationDataObject();"
         "m.setAutomationDataFromObject(Globals.before);"
         "Globals.after = m.getAutomationDataObject();");
    EXPECT_EQ (globalJson ("before"), globalJson ("after"));

    // No "Controller" means controller 1; the same parameter twice on one controller maps once.
    run ("var d = m.getAutomationDataObject();"
         "var e = d[2];"
         "e.Controller = undefined;"
         "m.setAutomationDataFromObject([d[0], e, e]);"
         "Globals.r = [Engine.isControllerUsedByAutomation(1), m.getAutomationDataObject().length];");
    // d[2] was the mapping of controller 7. Without its Controller it moves to controller 1 beside
    // d[0], and its second copy is dropped, which leaves two there and none on 7.
    EXPECT_EQ (automation().getAssignments (1).size(), 2);
    EXPECT_EQ (automation().getAssignments (7).size(), 0);

    // Anything that is not an array counts as an empty list and removes all mappings.
    run ("m.setAutomationDataFromObject(5); Globals.r = m.getAutomationDataObject();");
    EXPECT_EQ (globalJson ("r"), "[]");
}

TEST_F (MidiAutomationObject, OptionsReachTheHandler)
{
    // The names are turned into strings, so the number 2 in the array is read back as "2".
    run ("m.setControllerNumbersInPopup([1, 7, 64]);"
         "m.setExclusiveMode(true);"
         "m.setConsumeAutomatedControllers(false);"
         "m.setControllerNumberNames(\"Knobs\", [\"Cutoff\", 2]);");

    // The bit index is the controller number itself.
    const auto& bits = automation().getControllerNumbersInPopup();
    EXPECT_EQ (bits.countNumberOfSetBits(), 3);
    EXPECT_TRUE (bits[1] && bits[7] && bits[64]);
    EXPECT_TRUE (automation().isExclusiveMode());
    EXPECT_FALSE (automation().shouldConsumeAutomatedControllers());
    EXPECT_EQ (automation().getControllerListName(), "Knobs");
    EXPECT_EQ (automation().getControllerNumberNames(), juce::StringArray ({ "Cutoff", "2" }));

    // Neither argument is an array, and both settings end up empty instead of keeping the values
    // from the script above.
    run ("m.setControllerNumbersInPopup(\"all\"); m.setControllerNumberNames(\"X\", 3);");
    EXPECT_TRUE (automation().getControllerNumbersInPopup().isZero());
    EXPECT_TRUE (automation().getControllerNumberNames().isEmpty());
}

TEST_F (MidiAutomationObject, ChangesReachTheUpdateCallback)
{
    // The 5 is no function and leaves the first callback in place, so the single mapping added
    // below takes n from 0 to 1.
    run ("Globals.n = 0; m.setUpdateCallback(function(){ Globals.n += 1; }); m.setUpdateCallback(5);");
    map (3, 0);
    pumpMessages();
    EXPECT_EQ ((int) global ("n"), 1);
}

} // namespace
} // namespace taiv::test
