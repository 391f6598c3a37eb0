/*
 * Checks the Engine object as scripts see it: its method table, fixed answers, values read from
 * the controller, the shared play head, and calls that need a root, a receiver or the loading
 * thread. Most tests set state on the controller, run a script that stores results in Globals, and
 * compare those with the controller's data. Some build ScriptingApi::Engine directly, to inspect
 * it or to call it without a compile. Tests that exchange the controller's root put the fixture's
 * synth back, because the controller merely borrows that pointer.
 */
#include "tests/scripting/api/ApiFixture.h"

#include "modules/MPEData.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "controller/SampleManager.h"
#include "core/threads/KillStateHandler.h"
#include "sampler/ModulatorSampler.h"
#include "script_objects/DebugInformation.h"
#include "tests/support/CountingAllocator.h"

namespace taiv::test
{
namespace
{

struct EngineFixture : public ApiFixture
{
};

// Pins names, order and argument counts together. A new method needs its name at its place of
// registration in the matching row, and the matching count raised by one.
TEST_F (EngineFixture, TheMethodTableHoldsEveryMethodInRegistrationOrderByArgumentCount)
{
    ScriptingApi::Engine engine (processor);

    EXPECT_EQ (engine.getObjectName().toString(), "Engine");

    // The row index is the number of arguments, from none to three.
    const juce::StringArray expected[] = {
        { "getProjectInfo", "allNotesOff", "getUptime", "getHostBpm", "getCpuUsage", "getNumVoices", "getMemoryUsage",
          "getSampleRate", "createUserPresetHandler", "createMidiAutomationHandler", "getExpansionList",
          "getCurrentUserPresetName", "getGlobalPitchFactor", "getUserPresetList", "isMpeEnabled", "createMidiList",
          "createUnorderedStack", "createFFT", "getPlayHead", "getOS", "getSystemStats", "getDeviceType",
          "getDeviceResolution", "isPlugin", "getPreloadProgress", "getPreloadMessage", "getZoomLevel", "getVersion",
          "getName", "getFilterModeList", "createGlobalScriptLookAndFeel", "getSettingsWindowObject",
          "createTimerObject", "createMessageHolder", "getGlobalRoutingManager", "getControlRateDownsamplingFactor",
          "quit", "undo", "redo", "loadAudioFilesIntoPool", "clearMidiFilePool", "clearSampleMapPool",
          "rebuildCachedPools", "createTransportHandler", "getLatencySamples", "createExpansionHandler",
          "getClipboardContent", "isTAIV", "reloadAllSamples" },
        { "setHostBpm", "getTempoName", "getMilliSecondsForTempo", "getSamplesForMilliSeconds",
          "getMilliSecondsForSamples", "getQuarterBeatsForMilliSeconds", "getQuarterBeatsForSamples",
          "getSamplesForQuarterBeats", "getMilliSecondsForQuarterBeats", "getGainFactorForDecibels",
          "getDecibelsForGainFactor", "getFrequencyForMidiNoteNumber", "getPitchRatioFromSemitones",
          "getSemitonesFromPitchRatio", "addModuleStateToUserPreset", "setMinimumSampleRate", "getMidiNoteName",
          "getMidiNoteFromName", "getMacroName", "setFrontendMacros", "showMessage", "setLowestKeyToDisplay",
          "openWebsite", "loadNextUserPreset", "loadPreviousUserPreset", "isUserPresetReadOnly",
          "setCurrentExpansion", "setUserPresetTagList", "setGlobalPitchFactor", "saveUserPreset", "loadUserPreset",
          "createBackgroundTask", "loadFromJSON", "setCompileProgress", "intToHexString", "getMasterPeakLevel",
          "setZoomLevel", "setDiskMode", "setAllowDuplicateSamples", "isControllerUsedByAutomation",
          "createAndRegisterSliderPackData", "createAndRegisterTableData", "createAndRegisterAudioFile",
          "createAndRegisterRingBuffer", "loadFont", "loadAudioFileIntoBufferArray", "setGlobalFont",
          "extendTimeOut", "createFixObjectFactory", "loadImageIntoPool", "createDspNetwork", "setLatencySamples",
          "getSystemTime", "copyToClipboard", "decodeBase64ValueTree" },
        { "getQuarterBeatsForMilliSecondsWithTempo", "getQuarterBeatsForSamplesWithTempo",
          "getSamplesForQuarterBeatsWithTempo", "getMilliSecondsForQuarterBeatsWithTempo", "setKeyColour",
          "showErrorMessage", "dumpAsJSON", "matchesRegex", "getRegexMatches", "doubleToString", "sortWithFunction",
          "loadFontAs", "getSampleFilesFromDirectory", "getDspNetworkReference", "renderAudio" },
        { "showYesNoWindow", "showMessageBox" },
    };

    // One count for each number of arguments from 0 up to and including ApiClass::MaxArguments, so
    // raising that maximum needs more entries here. No method takes four or five.
    const int expectedCounts[] = { 49, 55, 15, 2, 0, 0 };

    for (int numArgs = 0; numArgs <= ApiClass::MaxArguments; ++numArgs)
    {
        const auto names = functionNames (engine, numArgs);
        const auto count = names.isEmpty() ? 0 : juce::StringArray::fromTokens (names, " ", "").size();
        EXPECT_EQ (count, expectedCounts[numArgs]) << numArgs << " arguments";

        // The name table ends at three arguments; for the remaining ones the count of zero says
        // enough.
        if (numArgs < 4)
        {
            // Comparing the joined text checks the order as well as the names.
            EXPECT_EQ (names, expected[numArgs].joinIntoString (" ")) << numArgs << " arguments";
        }
    }
}

TEST_F (EngineFixture, FixedAnswersAndNeutralRowsReachTheScript)
{
    // The expected value is JSON text, so strings keep their quotes: a version is "1.0.0" with
    // quotes, a number has none.
    struct Case
    {
        const char* expression;
        const char* json;
    };

    // Includes answers for things that are absent here: no voices, no mapped controller (-1), no
    // settings window (null). The last row shows that a method without a result gives the script
    // undefined.
    const Case cases[] = {
        { "Engine.isPlugin()", "1" },
        { "Engine.getVersion()", "\"1.0.0\"" },
        { "Engine.getName()", "\"Quandrel ZARN\"" },
        { "Engine.getDeviceType()", "\"Desktop\"" },
        { "Engine.getOS()", "\"LINUX\"" },
        { "Engine.isTAIV()", "0" },
        { "Engine.getControlRateDownsamplingFactor()", "1.0" },
        { "Engine.getDeviceResolution()", "[0, 0, 1024, 768]" },
        { "Engine.isMpeEnabled()", "0" },
        { "Engine.getHostBpm()", "120.0" },
        { "Engine.getNumVoices()", "0" },
        { "Engine.isControllerUsedByAutomation(1)", "-1" },
        { "Engine.getSettingsWindowObject()", "null" },
        { "Engine.getMidiNoteFromName(\"C3\")", "60" },
        { "typeof Engine.showMessage(\"x\")", "\"undefined\"" },
    };

    for (const auto& c : cases)
    {
        runInit (juce::String ("Globals.r = ") + c.expression + ";");
        // Booleans are rewritten as 1 and 0 on the script's side, so a row passes whether the
        // method answers true or 1. The replacement works on the whole text, so an expected string
        // must not contain those words.
        EXPECT_EQ (juce::JSON::toString (global ("r"), true).replace ("true", "1").replace ("false", "0"),
                   juce::String (c.json))
            << c.expression;
    }
}

TEST_F (EngineFixture, RowsReadTheControllersOwnData)
{
    using AutomationData = MidiControllerAutomationHandler::AutomationData;
    // This state is set on the controller directly, and the scripts below must read the same data
    // back.
    auto& automation = mc.getMidiControllerAutomationHandler();

    // Two mappings on controller 1, one on controller 7: numbered across all lists.
    for (auto [controller, attribute] : { std::pair { 1, 0 }, std::pair { 1, 1 }, std::pair { 7, 2 } })
    {
        // The mappings get the numbers 0 and 1 for controller 1, and 2 for controller 7, because
        // counting runs on from one controller's list to the next.
        AutomationData d;
        d.controller = controller;
        d.attribute = attribute;
        ASSERT_TRUE (automation.addAssignment (d));
    }

    automation.getMPEData().setMpeMode (true);
    mc.getSampleManager().setPreloadMessage ("Loading samples");
    mc.getSampleManager().setPreloadProgress (0.25);

    struct Case { const char* expression; const char* json; };
    // A controller with several mappings answers with its first number, so 1 gives 0, and 7 gives
    // 2 rather than 0. Without a mapping the answer is -1, as it is for 0.0 / 0.0, which is not a
    // number and must not be used as an index.
    const Case cases[] = {
        { "Engine.isControllerUsedByAutomation(7)", "2" },
        { "Engine.isControllerUsedByAutomation(1)", "0" },
        { "Engine.isControllerUsedByAutomation(2)", "-1" },
        { "Engine.isControllerUsedByAutomation(0.0 / 0.0)", "-1" },
        { "Engine.isMpeEnabled()", "1" },
        { "Engine.getPreloadMessage()", "\"Loading samples\"" },
        { "Engine.getPreloadProgress()", "0.25" },
    };

    for (const auto& c : cases)
    {
        runInit (juce::String ("Globals.r = ") + c.expression + ";");
        EXPECT_EQ (juce::JSON::toString (global ("r"), true).replace ("true", "1").replace ("false", "0"),
                   juce::String (c.json))
            << c.expression;
    }

    // Takes back the mappings and the MPE mode this test has set.
    automation.clear();
    automation.getMPEData().setMpeMode (false);
}

TEST_F (EngineFixture, ThePlayHeadIsTheControllersObjectAndTheUptimeCountsToTheEvent)
{
    runInit ("Globals.ph = Engine.getPlayHead(); Globals.same = Engine.getPlayHead() == Globals.ph;"
             "Globals.bpm = Globals.ph.bpm; Globals.u = Engine.getUptime();");
    // Identity, not equal content: scripts get the controller's own object, and a second call
    // returns the same one.
    EXPECT_EQ (global ("ph").getObject(), mc.getPlayHeadObject());
    EXPECT_TRUE ((bool) global ("same"));
    EXPECT_EQ ((double) global ("bpm"), 120.0);
    EXPECT_DOUBLE_EQ ((double) global ("u"), mc.getUptime()) << "no event outside a MIDI callback";

    // The sample rate has to be known before the event is processed, since the timestamp is turned
    // into seconds with it.
    synth->prepareToPlay (44100.0, 512);
    setCallback (JMP::onNoteOn, "function onNoteOn()\n{\n\tGlobals.t = Engine.getUptime();\n}\n");
    ASSERT_TRUE (compile().r.wasOk());

    TaivEventBuffer buffer;
    TaivEvent in (TaivEvent::Type::NoteOn, 1, 60, 100);
    // 441 samples at 44100 Hz are 0.01 seconds. Inside the callback the uptime is therefore the
    // controller's value plus 0.01, not just the start of the block.
    in.setTimestamp (441);
    buffer.addEvent (in);
    synth->getMidiProcessorChain()->processEventBuffer (buffer, 512);
    EXPECT_NEAR ((double) global ("t"), mc.getUptime() + 0.01, 1e-12);
}

// Each reader of the play head sees the last chunk: a script that takes it
// after chunks nobody looked at, a script that holds it, a for-in over it, its
// JSON and the debugger's watch of a global that holds it.
TEST_F (EngineFixture, EveryReaderOfThePlayHeadSeesTheLastChunk)
{
    // The tests call fill() themselves, in the place of the audio callback that passes on the
    // host's position.
    auto* object = mc.getPlayHeadObject();
    juce::AudioPlayHead::CurrentPositionInfo p;
    // Gives the fields not set below a known value, which the table further down relies on for
    // timeInSeconds and others.
    p.resetToDefault();
    p.bpm = 90.0;
    p.timeSigNumerator = 3;
    p.timeSigDenominator = 8;
    p.timeInSamples = 1000;
    p.ppqPosition = 5.5;
    p.isPlaying = true;
    object->fill (p);

    runInit ("Globals.bpm = Engine.getPlayHead().bpm; Globals.playing = Engine.getPlayHead().isPlaying;"
             "Globals.signature = Engine.getPlayHead().timeSigNumerator;");
    EXPECT_EQ ((double) global ("bpm"), 90.0);
    EXPECT_TRUE ((bool) global ("playing"));
    EXPECT_EQ ((double) global ("signature"), 3.0);

    // From here on a global holds the object across script runs, so the next fill happens behind
    // the script's back.
    runInit ("Globals.ph = Engine.getPlayHead();");
    // The same struct is changed and filled again, so the 3/8 signature and the 1000 samples carry
    // over from the first chunk.
    p.bpm = 100.0;
    p.ppqPosition = 7.25;
    p.isLooping = true;
    p.ppqLoopStart = 4.0;
    p.ppqLoopEnd = 8.0;
    object->fill (p);

    // Reads the held object in three ways in one run: by property, by for-in with index access,
    // and as JSON text through the return value of trace().
    runInit ("Globals.bpm = Globals.ph.bpm;"
             "var names = []; var values = [];"
             "for (k in Globals.ph) { names.push (k); values.push (Globals.ph[k]); }"
             "Globals.names = names; Globals.values = values;"
             "Globals.json = trace (Globals.ph);");
    EXPECT_EQ ((double) global ("bpm"), 100.0);

    struct Row { const char* name; juce::var value; };
    // Listed in the order in which for-in has to deliver the names, with the values after the
    // second fill: bpm is 100 and not 90.
    const Row rows[] = {
        { "bpm", 100.0 }, { "timeSigNumerator", 3.0 }, { "timeSigDenominator", 8.0 }, { "timeInSamples", 1000.0 },
        { "timeInSeconds", 0.0 }, { "editOriginTime", 0.0 }, { "ppqPosition", 7.25 }, { "ppqPositionOfLastBarStart", 0.0 },
        { "isPlaying", true }, { "isRecording", false }, { "ppqLoopStart", 4.0 }, { "ppqLoopEnd", 8.0 }, { "isLooping", true },
    };

    const auto names = global ("names");
    const auto values = global ("values");
    const auto json = juce::JSON::parse (global ("json").toString());
    // The sizes must match first, or the loop would index past the end.
    ASSERT_EQ (names.size(), (int) std::size (rows));
    ASSERT_EQ (values.size(), (int) std::size (rows));

    for (int i = 0; i < (int) std::size (rows); ++i)
    {
        EXPECT_EQ (names[i].toString(), juce::String (rows[i].name)) << "for-in order at " << i;
        EXPECT_TRUE (values[i] == rows[i].value) << rows[i].name << " is " << values[i].toString();
        EXPECT_TRUE (json.getProperty (rows[i].name, {}) == rows[i].value) << rows[i].name << " in " << global ("json").toString();
    }

    // The debugger's watch of the global reads the object's values anew.
    DynamicObjectDebugInformation watch (mc.getGlobalVariableObject(), "ph", 4);
    // One child per value of the play head; the first is bpm, shown under the global's name as
    // "ph.bpm".
    ASSERT_EQ (watch.getNumChildElements(), (int) std::size (rows));
    auto child = watch.getChildElement (0);
    auto* bpm = dynamic_cast<DebugInformation*> (child.get());
    ASSERT_NE (bpm, nullptr);
    EXPECT_EQ (bpm->getTextForName(), "ph.bpm");
    EXPECT_EQ ((double) bpm->getValue(), 100.0);

    // The child fetched before this fill must show 133. It looks the value up when asked and keeps
    // no copy from its creation.
    p.bpm = 133.0;
    object->fill (p);
    EXPECT_EQ ((double) bpm->getValue(), 133.0);

    // Lets go of the play head, so the global no longer refers to it after the test.
    runInit ("Globals.ph = 0;");
}

// A for-in loop's write to its name goes through the play head's own setter,
// which refuses it: the script keeps reading the play head's values, and the
// audio thread's next chunk replaces only numbers (a text written there would
// be freed by that chunk, on the audio thread).
TEST_F (EngineFixture, AForInWriteLeavesThePlayHeadsValues)
{
    // Known values to start with, one number and one boolean, so a changed type or value would be
    // noticed in either.
    auto* object = mc.getPlayHeadObject();
    juce::AudioPlayHead::CurrentPositionInfo p;
    p.resetToDefault();
    p.bpm = 90.0;
    p.isPlaying = true;
    object->fill (p);

    // The first loop tries to write "x0", "x1" and so on to its own loop name, with n counting the
    // passes. The second loop then collects the names to show that they are still there and in
    // order.
    runInit ("Globals.ph = Engine.getPlayHead(); var n = 0;"
             "for (k in Globals.ph) { k = \"x\" + n; n++; }"
             "var names = []; for (k in Globals.ph) names.push (k);"
             "Globals.passes = n; Globals.names = names;"
             "Globals.bpm = Globals.ph.bpm; Globals.playing = Globals.ph.isPlaying;");

    // A full number of passes shows that a refused write neither ends the loop early nor adds a
    // value to it.
    EXPECT_EQ ((int) global ("passes"), HostPositionObject::numValues);
    ASSERT_EQ (global ("names").size(), HostPositionObject::numValues);
    EXPECT_EQ (global ("names")[0].toString(), "bpm");
    EXPECT_EQ (global ("names")[12].toString(), "isLooping");
    EXPECT_TRUE (global ("bpm") == juce::var (90.0)) << global ("bpm").toString();
    EXPECT_TRUE (global ("playing") == juce::var (true)) << global ("playing").toString();

    // Looks at the object itself, not through a script: no text may have got into its values.
    for (auto& nv : object->getProperties())
        EXPECT_FALSE (nv.value.isString()) << nv.name.toString() << " holds " << nv.value.toString();

    p.bpm = 100.0;
    {
        // Counts heap calls while in scope, so the block holds nothing but the fill. Zero is
        // required because fill() runs on the audio thread, where allocating or freeing memory can
        // stall the sound.
        ScopedAllocationCounter audioThread;
        object->fill (p);
        EXPECT_EQ (audioThread.getNumHeapCalls(), 0u) << "the chunk's fill of a play head a script holds";
    }

    // The refused writes have not cut the object off from updates: the script reads 100 from the
    // newest chunk.
    runInit ("Globals.bpm = Globals.ph.bpm; Globals.ph = 0;");
    EXPECT_TRUE (global ("bpm") == juce::var (100.0)) << global ("bpm").toString();
}

// The count is checked while compiling, before the call could run: one argument too many in the
// first case, one too few in the others.
TEST_F (EngineFixture, AWrongArgumentCountDoesNotCompile)
{
    for (auto* code : { "Engine.isPlugin(1);", "Engine.createDspNetwork();", "Engine.getDspNetworkReference(\"a\");" })
        EXPECT_TRUE (compileWith (code).r.failed()) << code;
}

TEST_F (EngineFixture, AProcessorWithoutNetworksGivesVoidWithoutAnError)
{
    // A built-in processor is no network holder, so the call returns void and leaves exactly one
    // report, without throwing.
    auto* hardcoded = addBuiltInProcessor ("Hardcoded");
    ScriptingApi::Engine engine (hardcoded);

    EXPECT_TRUE (engine.createDspNetwork ("x").isVoid());
    EXPECT_EQ (reports.getReports(), juce::StringArray ("Not available on this script processor"));

    // An Engine without a processor has to take the same way out and return void instead of
    // reaching through the null pointer.
    ScriptingApi::Engine orphan (nullptr);
    EXPECT_TRUE (orphan.createDspNetwork ("x").isVoid());
}

// The comparison is with the whole list, so the forward must leave this one notice and nothing
// else.
TEST_F (EngineFixture, DeprecatedForwardsLeaveTheirNotice)
{
    runInit ("Globals.r = Engine.getZoomLevel();");
    EXPECT_EQ (reports.getReports(), juce::StringArray ("Engine.getZoomLevel() is deprecated. Use Settings.getZoomLevel() instead."));
}

TEST_F (EngineFixture, MasterPeakLevelsAreTheRootsOutputLevels)
{
    // Two different levels, so that the script's answers show which channel was read.
    synth->setDisplayValue (0, 0.25f);
    synth->setDisplayValue (1, 0.5f);

    // Channel 0 is the left level, and any other index tried here reads the right one: 7 and -1
    // both give 0.5.
    runInit ("Globals.r = [Engine.getMasterPeakLevel(0), Engine.getMasterPeakLevel(1), Engine.getMasterPeakLevel(7), Engine.getMasterPeakLevel(-1)];");
    EXPECT_EQ (globalJson ("r"), "[0.25, 0.5, 0.5, 0.5]");

    // Without a root there is no level to read, and the answer is 0.0. The synth is put back
    // afterwards, as the fixture expects it there.
    mc.root = nullptr;
    runInit ("Globals.r = Engine.getMasterPeakLevel(0);");
    EXPECT_EQ (globalJson ("r"), "0.0");
    mc.root = synth.get();
}

// A value arrives only if a receiver is attached and the controller shows compile progress; the
// test adds these one after the other. The receiver's value stays as it was whenever one of them
// is lacking.
TEST_F (EngineFixture, CompileProgressReachesAnAttachedReceiverWhileShown)
{
    JavascriptProcessor::CompileProgressReceiver receiver;
    const auto code = "Engine.setCompileProgress(0.75);";

    runInit (code); // no receiver: nothing to tell
    processor->setCompileProgressReceiver (&receiver);
    runInit (code);
    EXPECT_EQ (receiver.progress.load(), 0.0) << "the controller does not show compile progress";

    // The same script as before now gets through, so the flag alone made the difference.
    mc.setCompileProgressShown (true);
    runInit (code);
    EXPECT_EQ (receiver.progress.load(), 0.75);

    {
        // Takes the place of the outer receiver and is destroyed at the end of the block while
        // still attached.
        JavascriptProcessor::CompileProgressReceiver gone;
        processor->setCompileProgressReceiver (&gone);
    }

    runInit ("Engine.setCompileProgress(0.5);"); // the receiver went: nobody is told
    // Still 0.75 and not 0.5, since the outer receiver was replaced. The processor's pointer has
    // become null by itself, so no call can reach the destroyed one.
    EXPECT_EQ (receiver.progress.load(), 0.75);
    EXPECT_EQ (processor->getCompileProgressReceiver(), nullptr);
    mc.setCompileProgressShown (false);
}

TEST_F (EngineFixture, ReloadingAllSamplesWalksTheTreeOnTheLoadingThread)
{
    // No samplers in the tree, and no tree: nothing to reload, nothing reported.
    runInit ("Engine.reloadAllSamples();");
    // With the root gone the walk has no start, and the call must return quietly as it does for a
    // tree without samplers.
    mc.root = nullptr;
    runInit ("Engine.reloadAllSamples();");
    mc.root = synth.get();
    EXPECT_TRUE (reports.getReports().isEmpty());

    // With audio running the work waits for the loading thread.
    auto* sampler = new ModulatorSampler (&mc, "S", 2);
    // Owns the sampler, as the controller's root is just a borrowed pointer. It is destroyed when
    // the test ends, after the loading thread was stopped.
    std::unique_ptr<ModulatorSampler> owner (sampler);
    mc.root = sampler;
    // One stepped block from a registered audio thread makes the handler count as active, which is
    // what sends the reload to the loading thread. The registration is taken back at once, so the
    // call below does not come from a registered audio thread.
    mc.getKillStateHandler().registerAudioThread();
    mc.getKillStateHandler().stepAudioBlock();
    ASSERT_TRUE (mc.getKillStateHandler().isActive());
    mc.getKillStateHandler().unregisterAudioThread();

    // Called by slot instead of from a script, so no compile comes between the setup and the
    // reload.
    ScriptingApi::Engine engine (processor);
    int slot = -1, numArgs = -1;
    ASSERT_TRUE (engine.findFunction ("reloadAllSamples", slot, numArgs));
    engine.callFunction (slot, nullptr, 0);
    // Checked right after the call: the sampler has been queued and was not reloaded on the
    // calling thread.
    EXPECT_TRUE (mc.isQueuedOnLoadingThread (sampler));

    // Must come before the sampler is destroyed, or the loading thread could still be working on
    // it. The root goes back to the synth for the same reason, so it doesn't point to a deleted
    // sampler.
    mc.getSampleManager().stopLoadingThread (5000);
    mc.root = synth.get();
}

} // namespace
} // namespace taiv::test
