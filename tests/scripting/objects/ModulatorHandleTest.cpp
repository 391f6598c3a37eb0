/*
 * Tests the script handles on modulators and on the tables inside them. The fixture places three
 * modulators with different modes in the synth's chains, scripts look them up by id, and the tests
 * compare the script's answers with the modules themselves. Much of it concerns handles with
 * nothing behind them, which give neutral answers in most places but stop the script in a few.
 * Scripts that are expected to fail go through runInitError, the others through runInit.
 */
#include "tests/scripting/objects/ObjectsFixture.h"

#include "modules/ModulatorChain.h"
#include "modules/ModuleTreeQueries.h"
#include "modules/modulators/VoiceStartModulators.h"
#include "scripting/objects/ScriptingEffect.h"
#include "scripting/objects/ScriptingModulator.h"
#include "scripting/objects/ScriptingModuleHandles.h"
#include "data/Table.h"

namespace taiv::test
{
namespace
{
using ScriptingObjects::ScriptingModulator;

/** A velocity modulator "Vel" in the gain chain, constants "Pitchy" in the
    pitch chain and "Panny" (pan mode) after it. */
struct ModulatorHandle : public ObjectsFixture
{
    // Other tests count on this set: the gain chain holds exactly one modulator, and two ids start
    // with P and end with y. Panny has pan mode although it sits in the pitch chain, because the
    // mode and not the chain decides the limits of its intensity.
    ModulatorHandle()
    {
        vel = new VelocityModulator (&mc, "Vel", 8, Modulation::GainMode);
        synth->getGainChain()->getHandler()->add (vel, nullptr);
        pitchy = new ConstantModulator (&mc, "Pitchy", 8, Modulation::PitchMode);
        synth->getPitchChain()->getHandler()->add (pitchy, nullptr);
        panny = new ConstantModulator (&mc, "Panny", 8, Modulation::PanMode);
        synth->getPitchChain()->getHandler()->add (panny, nullptr);
    }

    // Gives the handle a script left in Globals under this name, or null for anything else.
    ScriptingModulator* handle (const char* name) const { return globalObject<ScriptingModulator> (name); }

    // For scripts that are meant to fail: the error text is returned to the test. The content's
    // property tree is replaced with an empty one before compiling.
    juce::String runInitError (const juce::String& code)
    {
        processor->getScriptingContent()->setPropertyTree (juce::ValueTree ("ContentProperties"), false);
        return compileWith (code).r.getErrorMessage();
    }

    // Plain pointers for looking at the modules directly; this struct does not delete them.
    VelocityModulator* vel = nullptr;
    ConstantModulator* pitchy = nullptr;
    ConstantModulator* panny = nullptr;
};
} // namespace

TEST_F (ModulatorHandle, MethodTableAndConstants)
{
    runInit ("Globals.m = Synth.getModulator(\"Vel\");");
    auto* m = handle ("m");
    ASSERT_NE (m, nullptr);

    EXPECT_EQ (m->getObjectName().toString(), "Modulator");
    EXPECT_EQ (m->getInstanceName().toString(), "Vel");
    // The methods are grouped by their number of arguments and compared as one string, so adding,
    // renaming or moving a method, or changing its argument count, has to be followed here.
    EXPECT_EQ (functionNames (*m, 0), "getId getType isBypassed getIntensity getCurrentLevel exportState getNumAttributes "
                                      "exportScriptControls asTableProcessor getGlobalModulatorId");
    EXPECT_EQ (functionNames (*m, 1), "setBypassed setIntensity getAttribute getAttributeId getAttributeIndex restoreState "
                                      "restoreScriptControls getModulatorChain");
    EXPECT_EQ (functionNames (*m, 2), "setAttribute connectToGlobalModulator");
    EXPECT_EQ (functionNames (*m, 3), "addModulator addGlobalModulator addStaticGlobalModulator");
}

TEST_F (ModulatorHandle, IntensityIsLimitedByMode)
{
    // The value a script writes, the intensity the module then holds, and the value the script
    // reads back.
    struct Case
    {
        const char* id;
        double written, stored, read;
    };

    // Pitch intensity is written in semitones, limited to -12 to 12 and stored divided by 12: 7 is
    // stored as about 0.583 and read as 7, while 20 is stored as 1 and read as 12. Gain is limited
    // to 0 to 1 and pan to -1 to 1, both without scaling.
    const Case cases[] = {
        { "Pitchy", 20.0, 1.0, 12.0 },
        { "Pitchy", 7.0, 7.0 / 12.0, 7.0 },
        { "Pitchy", -30.0, -1.0, -12.0 },
        { "Vel", -0.5, 0.0, 0.0 },
        { "Vel", 0.25, 0.25, 0.25 },
        { "Vel", 3.0, 1.0, 1.0 },
        { "Panny", -0.5, -0.5, -0.5 },
        { "Panny", 2.0, 1.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        runInit (juce::String ("const var m = Synth.getModulator(\"") + c.id + "\");\n"
                 "m.setIntensity(" + juce::String (c.written) + ");\n"
                 "Globals.read = m.getIntensity();");

        // The module is found by its id and read directly, since a wrong scale applied in both
        // directions would not show in the script's own answer.
        auto* module = dynamic_cast<Modulation*> (ModuleTreeQueries::getFirstProcessorWithId (synth.get(), c.id));
        ASSERT_NE (module, nullptr);
        EXPECT_NEAR (module->getIntensity(), c.stored, 1e-6) << c.id << " " << c.written;
        EXPECT_NEAR ((double) global ("read"), c.read, 1e-5) << c.id << " " << c.written;
    }
}

TEST_F (ModulatorHandle, AttributesByIndexAndByElement)
{
    // The same attributes are reached by number, through constants such as m.UseTable, and by name
    // in square brackets. DecibelMode is only read here, so the 1 it gives is its initial value.
    runInit ("const var m = Synth.getModulator(\"Vel\");\n"
             "m.setAttribute(m.UseTable, 1);\n"
             "m[\"Inverted\"] = 1;\n"
             "Globals.read = m[\"DecibelMode\"];\n"
             "Globals.index = m.getAttributeIndex(\"DecibelMode\");\n"
             "Globals.id = m.getAttributeId(1);\n"
             "Globals.type = m.getType();");

    EXPECT_EQ (vel->getAttribute (VelocityModulator::UseTable), 1.0f);
    EXPECT_EQ (vel->getAttribute (VelocityModulator::Inverted), 1.0f);
    EXPECT_EQ ((double) global ("read"), 1.0);
    EXPECT_EQ ((int) global ("index"), 2);
    EXPECT_EQ (global ("id").toString(), "UseTable");
    EXPECT_EQ (global ("type").toString(), "Velocity");
}

TEST_F (ModulatorHandle, InvalidHandleIsNeutralButElementWriteThrows)
{
    // The two setters come first: if one of them raised an error, the script would end there and
    // the globals below would stay unset.
    runInit ("const var m = Synth.getModulator(\"nope\");\n"
             "m.setAttribute(0, 1);\n"
             "m.setIntensity(0.5);\n"
             "Globals.m = m;\n"
             "Globals.id = m.getId();\n"
             "Globals.type = m.getType();\n"
             "Globals.i = m.getIntensity();\n"
             "Globals.level = m.getCurrentLevel();\n"
             "Globals.state = m.exportState();\n"
             "Globals.num = m.getNumAttributes();\n"
             "Globals.index = m.getAttributeIndex(\"Inverted\");\n"
             "Globals.globalId = m.getGlobalModulatorId();\n"
             "Globals.connected = m.connectToGlobalModulator(\"C\", \"M\");\n"
             "Globals.chain = m.getModulatorChain(0);\n"
             "Globals.added = m.addModulator(0, \"Constant\", \"x\");");

    auto* m = handle ("m");
    ASSERT_NE (m, nullptr);
    EXPECT_EQ (m->getInstanceName().toString(), "Invalid Modulator");
    EXPECT_EQ (m->getDebugName(), "Invalid");
    EXPECT_EQ (m->getDebugValue(), "0.0");

    // Text answers are empty strings on an invalid handle, not void.
    for (auto* name : { "id", "type", "state", "globalId" })
        EXPECT_EQ (global (name).toString(), "") << name;

    EXPECT_EQ ((double) global ("i"), 0.0);
    EXPECT_EQ ((double) global ("level"), 0.0);
    EXPECT_EQ ((int) global ("num"), 0);
    EXPECT_EQ ((int) global ("index"), -1);
    EXPECT_FALSE ((bool) global ("connected"));
    // Calls that would return another handle give void here, so a script cannot chain a further
    // call on the result.
    EXPECT_TRUE (global ("chain").isVoid());
    EXPECT_TRUE (global ("added").isVoid());

    // Writing by name is the exception that raises an error. It needs a script of its own, because
    // the error ends the script.
    const auto error = runInitError ("const var m = Synth.getModulator(\"nope\");\nm[\"Inverted\"] = 1;");
    EXPECT_TRUE (error.contains ("Modulator does not exist")) << error;
}

TEST_F (ModulatorHandle, LookupsOnlyInOnInit)
{
    // The pattern matches Pitchy and Panny but not Vel. The second pattern is not a valid regular
    // expression and gives an empty list instead of an error.
    runInit ("Globals.all = Synth.getAllModulators(\"^P.*y$\");\n"
             "Globals.bad = Synth.getAllModulators(\"[\");");
    ASSERT_EQ (global ("all").size(), 2);
    EXPECT_EQ (dynamic_cast<ScriptingModulator*> (global ("all")[0].getObject())->getId(), "Pitchy");
    EXPECT_EQ (global ("bad").size(), 0);

    // The script has finished by now, so calling the method from C++ stands for a lookup made
    // after onInit. It still returns a handle object, but one without a module, even though Vel
    // exists.
    int slot = -1, numArgs = -1;
    auto* synthObject = processor->getSynthObject();
    ASSERT_TRUE (synthObject->findFunction ("getModulator", slot, numArgs));
    juce::var args[] = { "Vel" };
    auto later = synthObject->callFunction (slot, args, 1);
    auto* h = dynamic_cast<ScriptingModulator*> (later.getObject());
    ASSERT_NE (h, nullptr);
    EXPECT_FALSE (h->checkValidObject());
}

TEST_F (ModulatorHandle, ModulatorChainsFromGeneratorChildren)
{
    // Chain 5 does not exist on a valid processor, and the answer is an invalid handle. That is
    // why getId() can be called on the result for chain 9 and gives an empty string, unlike the
    // void that an invalid modulator returns.
    runInit ("const var fx = Synth.getEffect(\"Seven\");\n"
             "Globals.fxChain = fx.getModulatorChain(5);\n"
             "const var vel = Synth.getModulator(\"Vel\");\n"
             "Globals.velChain = vel.getModulatorChain(9).getId();\n"
             "Globals.nothingAdded = vel.addModulator(0, \"Constant\", \"x\");");

    auto* fxChain = globalObject<ScriptingModulator> ("fxChain");
    ASSERT_NE (fxChain, nullptr);
    EXPECT_FALSE (fxChain->checkValidObject());
    EXPECT_EQ (global ("velChain").toString(), "");
    EXPECT_TRUE (global ("nothingAdded").isVoid()) << "a velocity modulator has no child chain";
}

TEST_F (ModulatorHandle, AddModulatorReturnsExistingOrRefusesUnknownTypes)
{
    // Pitchy already exists in the pitch chain, so its handle is returned and nothing is created.
    // Chain 7 does not exist; the result is still an object, but not a modulator handle.
    runInit ("Globals.same = Synth.addModulator(2, \"Constant\", \"Pitchy\");\n"
             "Globals.other = Synth.addModulator(7, \"Constant\", \"x\");");

    auto* same = handle ("same");
    ASSERT_NE (same, nullptr);
    // Comparing the pointers shows that it is the existing module and not a second one with the
    // same id.
    EXPECT_EQ (same->getModule(), pitchy);
    EXPECT_TRUE (global ("other").isObject());
    EXPECT_EQ (dynamic_cast<ScriptingModulator*> (global ("other").getObject()), nullptr);

    const auto error = runInitError ("Synth.addModulator(1, \"NoSuchType\", \"x\");");
    EXPECT_TRUE (error.contains ("Module with type NoSuchType could not be generated.")) << error;
    // The failed call leaves Vel as the only modulator in the gain chain.
    EXPECT_EQ (synth->getGainChain()->getHandler()->getNumProcessors(), 1);
}

TEST_F (ModulatorHandle, StateRoundTripsUnderTheAudioLock)
{
    // Inverted is 1 when the state is saved and is then set back to 0, so a later 1 can only come
    // from the restored state.
    vel->setInternalAttribute (VelocityModulator::Inverted, 1.0f);
    runInit ("const var m = Synth.getModulator(\"Vel\");\n"
             "Globals.state = m.exportState();");
    const auto state = global ("state").toString();
    ASSERT_TRUE (state.isNotEmpty());

    vel->setInternalAttribute (VelocityModulator::Inverted, 0.0f);
    // Text that is no state changes nothing: Inverted is still 0 after it, and the valid state
    // that follows brings back the 1.
    runInit ("const var m = Synth.getModulator(\"Vel\");\n"
             "m.restoreState(\"garbage\");\n"
             "Globals.after = m.getAttribute(m.Inverted);\n"
             "m.restoreState(\"" + state + "\");");
    EXPECT_EQ ((double) global ("after"), 0.0);
    EXPECT_EQ (vel->getAttribute (VelocityModulator::Inverted), 1.0f);
    EXPECT_EQ (vel->getId(), "Vel");
}

TEST_F (ModulatorHandle, TablesThroughTableProcessorHandles)
{
    // Table 0 is the only one used with success. The point sent to table 7 is ignored, and
    // exporting table 3 gives an empty string.
    runInit ("const var t = Synth.getModulator(\"Vel\").asTableProcessor();\n"
             "Globals.t = t;\n"
             "t.setTablePoint(0, 0, 0.3, 1.5, 0.5);\n"
             "t.addTablePoint(0, 0.5, 0.25);\n"
             "t.addTablePoint(7, 0.5, 0.25);\n"
             "Globals.exported = t.exportAsBase64(0);\n"
             "Globals.none = t.exportAsBase64(3);\n"
             "Globals.ref = t.getTable(0);\n"
             "Globals.noTables = Synth.getModulator(\"Pitchy\").asTableProcessor();\n"
             "Globals.invalid = Synth.getModulator(\"nope\").asTableProcessor();\n"
             "Globals.byName = Synth.getTableProcessor(\"Vel\");\n"
             "Globals.notTables = Synth.getTableProcessor(\"Pitchy\");");

    auto* t = globalObject<ScriptingObjects::ScriptingTableProcessor> ("t");
    ASSERT_NE (t, nullptr);
    EXPECT_EQ (t->getObjectName().toString(), "TableProcessor");

    auto* table = vel->getTable (0);
    ASSERT_NE (table, nullptr);
    // The table starts with two points and gains the one at 0.5; a point from the call for table 7
    // would have made it four.
    ASSERT_EQ (table->getNumGraphPoints(), 3);
    EXPECT_EQ (table->getGraphPoint (0).x, 0.0f) << "the first point keeps its x";
    // The y of 1.5 is limited to 1.
    EXPECT_EQ (table->getGraphPoint (0).y, 1.0f);
    EXPECT_TRUE (global ("exported").toString().isNotEmpty());
    EXPECT_EQ (global ("none").toString(), "");
    EXPECT_TRUE (global ("ref").isObject());
    // A valid modulator without tables gives void, while an invalid one gives a table handle that
    // is itself invalid.
    EXPECT_TRUE (global ("noTables").isVoid());

    auto* invalid = globalObject<ScriptingObjects::ScriptingTableProcessor> ("invalid");
    ASSERT_NE (invalid, nullptr);
    EXPECT_EQ (invalid->getInstanceName().toString(), "Invalid Processor");
    // A lookup by name returns a handle in both cases, so a script has to check whether it is
    // valid.
    EXPECT_TRUE (globalObject<ScriptingObjects::ScriptingTableProcessor> ("byName")->checkValidObject());
    EXPECT_FALSE (globalObject<ScriptingObjects::ScriptingTableProcessor> ("notTables")->checkValidObject());
}

TEST_F (ModulatorHandle, AddedModulatorWorksBeforeAndAfterInsertion)
{
    // The new modulator is used at once, in the same script that adds it, so setIntensity and
    // getId have to work before the message queue has run.
    runInit ("const var m = Synth.addModulator(1, \"Constant\", \"New\");\n"
             "m.setIntensity(0.25);\n"
             "Globals.m = m;\n"
             "Globals.id = m.getId();");
    // Lets pending work finish, so that the checks below see the modulator in its chain.
    pumpMessages();

    auto* m = handle ("m");
    ASSERT_NE (m, nullptr);
    EXPECT_TRUE (m->checkValidObject());
    EXPECT_EQ (global ("id").toString(), "New");
    // The chain holds the very module the handle refers to, and the intensity set before the pump
    // is still there.
    EXPECT_EQ (ModuleTreeQueries::getFirstProcessorWithId (synth->getGainChain(), "New"), m->getModule());
    EXPECT_NEAR (m->getIntensity(), 0.25, 1e-6);
}

} // namespace taiv::test
