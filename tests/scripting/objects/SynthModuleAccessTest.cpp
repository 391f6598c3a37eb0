/*
 * Checks the handles a script gets from Synth: what each lookup returns and what it reports, first
 * inside onInit, then after it, and lastly what a failed restoreState leaves behind. Results
 * arrive by two routes: runInit compiles a script that stores them in Globals, while callSynth
 * calls the method straight from C++. The lookup tests pass a result through describe(), which
 * turns it into a short word that a table row can hold. The report list is shared by all rows of a
 * loop, so it is cleared at the end of each pass.
 */
#include "tests/scripting/objects/ObjectsFixture.h"

#include "modules/ModulatorChain.h"
#include "modules/modulators/VoiceStartModulators.h"
#include "scripting/objects/ScriptingModulator.h"

namespace taiv::test
{
namespace
{
/** The interface processor next to a second MIDI processor "Other", with a
    velocity modulator "Vel" (a table, no display buffer) in the gain chain. */
struct SynthModuleAccess : public ObjectsFixture
{
    // Both modules are in place before a test body compiles its script, because the lookups search
    // by name while onInit runs.
    SynthModuleAccess()
    {
        synth->getGainChain()->getHandler()->add (new VelocityModulator (&mc, "Vel", 8, Modulation::GainMode), nullptr);
        synth->getMidiProcessorChain()->getHandler()->add (new TestMidiProcessor (&mc, "Other"), nullptr);
    }

    /** "valid" or "invalid" for a handle, "N handles" for an array, else "other". */
    static juce::String describe (const juce::var& v)
    {
        // The count is joined to a fixed word, so an array of one gives "1 handles", just as the
        // rows spell it.
        if (auto* a = v.getArray())
            return juce::String (a->size()) + " handles";

        // A lookup that finds nothing still returns an object, so "invalid" differs from "other".
        // The cast gives null for a var that holds no object, which then falls through to "other".
        if (auto* h = dynamic_cast<ConstScriptingObject*> (v.getObject()))
            return h->checkValidObject() ? "valid" : "invalid";

        return "other";
    }

    // Looks up the slot by name and calls it with no onInit running. An unknown name returns a
    // string, which describe() calls "other"; no row of the table used with it expects that, so a
    // misspelt method fails its row instead of calling slot -1.
    juce::var callSynth (const char* method, juce::Array<juce::var> args)
    {
        int slot = -1, numArgs = -1;
        auto* synthObject = processor->getSynthObject();

        if (! synthObject->findFunction (method, slot, numArgs))
            return juce::var ("no such method");

        return synthObject->callFunction (slot, args.getRawDataPointer(), args.size());
    }
};

struct Row
{
    // A whole script expression in the first test, but only a method name in the second, where
    // callSynth adds the argument.
    const char* expression;
    const char* result;
    // The exact reports in their order; an empty list means that nothing may be reported.
    juce::StringArray reports;
};
} // namespace

TEST_F (SynthModuleAccess, LookupsInOnInitGiveTheirHandleOrReport)
{
    // The name must match in case ("Vel" is found, "vel" is not) and the module must be of the
    // right kind: "Generator" is a valid child synth but not a sampler. Some failures give two
    // reports, and both must be listed in order.
    const Row rows[] = {
        { "Synth.getModulator(\"Vel\")", "valid", {} },
        { "Synth.getModulator(\"vel\")", "invalid", { "vel was not found. " } },
        { "Synth.getEffect(\"nope\")", "invalid", { "nope was not found. " } },
        { "Synth.getChildSynth(\"Generator\")", "valid", {} },
        { "Synth.getChildSynth(\"nope\")", "invalid", { "nope was not found. " } },
        { "Synth.getMidiProcessor(\"Other\")", "valid", {} },
        { "Synth.getMidiProcessor(\"Interface\")", "invalid", { "You can't get a reference to yourself!" } },
        { "Synth.getTableProcessor(\"Vel\")", "valid", {} },
        { "Synth.getSliderPackProcessor(\"nope\")", "invalid", { "nope was not found. " } },
        { "Synth.getSlotFX(\"Seven\")", "invalid", { "Seven was not found. " } },
        { "Synth.getSampler(\"Generator\")", "invalid", { "Generator was not found. " } },
        { "Synth.getDisplayBufferSource(\"Vel\")", "invalid", { "No display buffer available", "Vel was not found. " } },
        { "Synth.getAudioSampleProcessor(\"Vel\")", "invalid", { "Vel was not found. " } },
        { "Synth.getMidiPlayer(\"nope\")", "invalid", { "nope was not found", "nope is not a MIDI Player" } },
        { "Synth.getMidiPlayer(\"Seven\")", "invalid", { "Seven is not a MIDI Player" } },
        { "Synth.getRoutingMatrix(\"Generator\")", "valid", {} },
        { "Synth.getRoutingMatrix(\"Vel\")", "invalid", { "Vel does not have a routing matrix" } },
        { "Synth.getAllModulators(\"e\")", "1 handles", {} },
        { "Synth.addModulator(7, \"Constant\", \"x\")", "other", { "No valid chainType - 1= GainModulation, 2=PitchModulation" } },
        { "Synth.addModulator(0, \"Constant\", \"x\")", "other", { "No valid chainType - 1= GainModulation, 2=PitchModulation" } },
    };

    for (const auto& row : rows)
    {
        // The first row runs as Globals.r = Synth.getModulator("Vel"); in a freshly compiled
        // onInit.
        runInit (juce::String ("Globals.r = ") + row.expression + ";");
        EXPECT_EQ (describe (global ("r")), row.result) << row.expression;
        EXPECT_EQ (reports.getReports(), row.reports) << row.expression;
        reports.clear();
    }
}

TEST_F (SynthModuleAccess, OnInitLookupsReportTheirCallOutsideOnInit)
{
    // An empty onInit runs to its end first, so the calls below come after it.
    runInit ("");
    reports.clear();

    // "Vel" exists and getModulator finds it during onInit, so "invalid" here comes from the time
    // of the call, not from the name. The method named in a report is compared literally and can
    // differ from the one called: getSlotFX reports getScriptingAudioSampleProcessor().
    const Row rows[] = {
        { "getModulator", "invalid", { "Call of getModulator() outside of onInit callback" } },
        { "getEffect", "invalid", { "Call of getEffect() outside of onInit callback" } },
        { "getMidiProcessor", "invalid", { "Call of getMidiProcessor() outside of onInit callback" } },
        { "getChildSynth", "invalid", { "Call of getChildSynth() outside of onInit callback" } },
        { "getTableProcessor", "invalid", { "Call of getScriptingTableProcessor() outside of onInit callback" } },
        { "getDisplayBufferSource", "invalid", { "Call of getScriptingTableProcessor() outside of onInit callback" } },
        { "getSliderPackProcessor", "invalid", { "Call of getSliderPackProcessor() outside of onInit callback" } },
        { "getSampler", "invalid", { "Call of getScriptingAudioSampleProcessor() outside of onInit callback" } },
        { "getSlotFX", "invalid", { "Call of getScriptingAudioSampleProcessor() outside of onInit callback" } },
        // These search the whole tree at any time.
        { "getAllModulators", "1 handles", {} },
        { "getRoutingMatrix", "invalid", { "Vel does not have a routing matrix" } },
    };

    for (const auto& row : rows)
    {
        EXPECT_EQ (describe (callSynth (row.expression, { "Vel" })), row.result) << row.expression;
        EXPECT_EQ (reports.getReports(), row.reports) << row.expression;
        reports.clear();
    }

    // Stands outside the table because it takes an index, while the loop passes "Vel" to each
    // method.
    EXPECT_EQ (describe (callSynth ("getChildSynthByIndex", { 0 })), "invalid");
    EXPECT_EQ (reports.getReports(), juce::StringArray ({ "Call of getChildSynth() outside of onInit callback" }));
}

} // namespace taiv::test

namespace taiv::test
{

TEST_F (SynthModuleAccess, RestoringAnUndecodableStateReportsAndKeepsTheModule)
{
    const char* handles[] = { "Synth.getEffect(\"Seven\")", "Synth.getModulator(\"Vel\")", "Synth.getChildSynth(\"Generator\")",
                              "Synth.getMidiProcessor(\"Other\")" };

    for (auto* handle : handles)
    {
        // The state is exported on both sides of the failed restore through the same handle, so
        // equal strings show that the module kept its state.
        runInit (juce::String ("const var h = ") + handle + ";\n"
                 "Globals.before = h.exportState();\n"
                 "h.restoreState(\"not a state!\");\n"
                 "Globals.after = h.exportState();");
        // One report in all: the lookup and both exports must stay silent too.
        EXPECT_EQ (reports.getReports(), juce::StringArray ({ "Can't load module state" })) << handle;
        EXPECT_EQ (global ("after").toString(), global ("before").toString()) << handle;
        reports.clear();
    }

    // A handle on nothing has nothing to restore and says nothing.
    runInit ("Synth.getEffect(\"nope\").restoreState(\"not a state!\");");
    EXPECT_EQ (reports.getReports(), juce::StringArray ({ "nope was not found. " }));
}

} // namespace taiv::test
