/*
 * Runs the Engine's utility methods, mostly as script text, and compares their results and reports
 * with fixed expectations. An expression is put into an init script that stores its value in
 * Globals.r, from where it is read back and turned into JSON text. Tests that measure work or time
 * call the C++ functions directly instead. The tests of refused writes first put "held" into the
 * file, so that a changed or emptied file shows. Reports pile up over several scripts, so a test
 * that compares them exactly has to clear them first.
 */
#include "tests/scripting/api/ApiFixture.h"

#include "controller/SampleManager.h"
#include "scripting/api/EngineUtilities.h"
#include "tests/support/EndlessPipe.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/LinearWork.h"
#include "tests/support/PrivateTempFolder.h"

namespace taiv::test
{
namespace
{

struct EngineUtilities : public ApiFixture
{
    /** The JSON of one expression's value, booleans as 1 and 0. */
    juce::String eval (const juce::String& expression)
    {
        // The value has to pass through Globals, which the test can read once the script has run.
        // The expression becomes part of an assignment, so it must be one expression; longer code
        // is wrapped in a function that is called at once.
        runInit ("Globals.r = " + expression + ";");
        // The replacement works on the whole text, so a "true" or "false" inside a string result
        // would change as well. Expected texts have to be written with that in mind.
        return juce::JSON::toString (global ("r"), true).replace ("true", "1").replace ("false", "0");
    }

    // The JSON is compared as exact text, so it also tells number types apart: "2.0" is a
    // floating-point result, "127" an integer.
    struct Case { const char* expression; const char* json; };

    void expectAll (std::initializer_list<Case> cases)
    {
        for (const auto& c : cases)
            EXPECT_EQ (eval (c.expression), juce::String (c.json)) << c.expression;
    }
};

TEST_F (EngineUtilities, UnitsAndTempoAtTheControllersRate)
{
    // Fixes the rate for the sample conversions. The tempo is left at 120 bpm, where a quarter
    // lasts 60000 / 120 = 500 ms, which is 22050 samples at this rate.
    mc.prepareAudio (44100.0, 512);

    // Tempo indices outside the table, 19 and -1, give 500 ms, the same as index 5, while their
    // name is "Invalid". In the rows with a tempo of 60 a quarter lasts a second, or 44100
    // samples.
    expectAll ({
        { "Engine.getSamplesForQuarterBeats(1)", "22050.0" },
        { "Engine.getMilliSecondsForQuarterBeats(1)", "500.0" },
        { "Engine.getQuarterBeatsForSamples(44100)", "2.0" },
        { "Engine.getQuarterBeatsForMilliSeconds(250)", "0.5" },
        { "Engine.getSamplesForMilliSeconds(1000)", "44100.0" },
        { "Engine.getMilliSecondsForSamples(22050)", "500.0" },
        { "Engine.getMilliSecondsForTempo(5)", "500.0" },
        { "Engine.getMilliSecondsForTempo(19)", "500.0" },
        { "Engine.getMilliSecondsForTempo(-1)", "500.0" },
        { "Engine.getMilliSecondsForTempo(0)", "2000.0" },
        { "Engine.getTempoName(3)", "\"1/2T\"" },
        { "Engine.getTempoName(19)", "\"Invalid\"" },
        { "Engine.getTempoName(-1)", "\"Invalid\"" },
        // An exact 0 is 120 bpm; a negative tempo runs backwards.
        { "Engine.getQuarterBeatsForSamplesWithTempo(44100, 0)", "2.0" },
        { "Engine.getQuarterBeatsForSamplesWithTempo(44100, -120)", "-2.0" },
        { "Engine.getSamplesForQuarterBeatsWithTempo(1, 60)", "44100.0" },
        { "Engine.getMilliSecondsForQuarterBeatsWithTempo(2, 60)", "2000.0" },
        { "Engine.getQuarterBeatsForMilliSecondsWithTempo(1000, 60)", "1.0" },
    });
}

TEST_F (EngineUtilities, LevelsPitchesAndNoteNames)
{
    // The decibel scale ends at -100, which is a gain of exactly 0: a gain of 1e-9 would be -180
    // dB and is raised to -100. Note names count octaves from -2, so 61 = 5 * 12 + 1 is C# in
    // octave 5 - 2 = 3. The way back wants a capital letter and a sharp. A pitch ratio of 2 comes
    // back as 1200, in hundredths of a semitone.
    expectAll ({
        { "Engine.getGainFactorForDecibels(-100)", "0.0" },
        { "Engine.getGainFactorForDecibels(-99.9) > 0", "1" },
        { "Engine.getGainFactorForDecibels(20)", "10.0" },
        { "Engine.getDecibelsForGainFactor(0)", "-100.0" },
        { "Engine.getDecibelsForGainFactor(-1)", "-100.0" },
        { "Engine.getDecibelsForGainFactor(0.1)", "-20.0" },
        { "Engine.getDecibelsForGainFactor(1e-9)", "-100.0" },
        { "Engine.getFrequencyForMidiNoteNumber(81)", "880.0" },
        { "Engine.getPitchRatioFromSemitones(12)", "2.0" },
        { "Engine.getSemitonesFromPitchRatio(2)", "1200.0" },
        { "Engine.getMidiNoteName(0)", "\"C-2\"" },
        { "Engine.getMidiNoteName(23)", "\"B-1\"" },
        { "Engine.getMidiNoteName(24)", "\"C0\"" },
        { "Engine.getMidiNoteName(61)", "\"C#3\"" },
        { "Engine.getMidiNoteName(127)", "\"G8\"" },
        { "Engine.getMidiNoteName(128)", "\"\"" },
        { "Engine.getMidiNoteName(-1)", "\"\"" },
        { "Engine.getMidiNoteFromName(\"G8\")", "127" },
        { "Engine.getMidiNoteFromName(\"c3\")", "-1" },
        { "Engine.getMidiNoteFromName(\"Db3\")", "-1" },
    });
}

TEST_F (EngineUtilities, TempoAndMinimumRateReachTheController)
{
    runInit ("Engine.setHostBpm(90);");
    EXPECT_EQ (eval ("Engine.getHostBpm()"), "90.0");
    // A tempo of 0 doesn't keep the 90 set before but goes to 120, so the tempo read back can be
    // divided by.
    runInit ("Engine.setHostBpm(0);");
    EXPECT_EQ (eval ("Engine.getHostBpm()"), "120.0");

    mc.prepareAudio (44100.0, 512);
    EXPECT_EQ (eval ("Engine.setMinimumSampleRate(88200)"), "1");
    // A minimum of 88200 at a device rate of 44100 needs 88200 / 44100 = 2 times oversampling, so
    // the script's call did reach the controller.
    EXPECT_EQ (mc.getOversamplingFactorFor (88200.0, 44100.0), 2);
    EXPECT_EQ (eval ("Engine.setMinimumSampleRate(0)"), "1");
}

TEST_F (EngineUtilities, TextsRegexAndNumbers)
{
    // The pattern is searched for anywhere in the text, so "b" is found in "abc" but "^b" isn't.
    // The matches hold the whole match first and then the groups; a group that took no part is an
    // empty text, so later groups keep their index. No match at all gives undefined, not an empty
    // array. The four backslashes are two in the script and one in the pattern.
    expectAll ({
        { "Engine.matchesRegex(\"abc\", \"b\")", "1" },
        { "Engine.matchesRegex(\"abc\", \"^b\")", "0" },
        { "Engine.getRegexMatches(\"key=value\", \"(\\\\w+)=(\\\\w+)\")", "[\"key=value\", \"key\", \"value\"]" },
        { "Engine.getRegexMatches(\"a\", \"(b)|a\")", "[\"a\", \"\"]" },
        { "typeof Engine.getRegexMatches(\"abc\", \"x\")", "\"undefined\"" },
        // A pattern the library refuses is reported, not thrown through the plug-in.
        { "Engine.matchesRegex(\"abc\", \"(\")", "0" },
        { "typeof Engine.getRegexMatches(\"abc\", \"[\")", "\"undefined\"" },
        { "Engine.intToHexString(255)", "\"ff\"" },
        { "Engine.intToHexString(0)", "\"0\"" },
        { "Engine.intToHexString(-1)", "\"ffffffff\"" },
        { "Engine.doubleToString(1.5, 3)", "\"1.500\"" },
        { "Engine.doubleToString(2.26, 1)", "\"2.3\"" },
    });

    // Checked once after all the rows, since the report made by the row with the open bracket is
    // kept while later scripts run.
    EXPECT_TRUE (reports.getReports().joinIntoString ("\n").contains ("Invalid regex pattern ("));
}

TEST_F (EngineUtilities, SortingWithAScriptComparison)
{
    // The array is sorted in place, so the functions return the array itself, and the answer of
    // the sort is whether it ran. A comparison that isn't a function gives false and leaves the
    // array alone, a first argument that is no array gives false, and an empty array counts as
    // sorted.
    expectAll ({
        { "(function() { var a = [3, 1, 2]; Engine.sortWithFunction(a, function(x, y) { return x - y; }); return a; })()",
          "[1, 2, 3]" },
        // Equal elements keep their order.
        { "(function() { var a = [\"b1\", \"a\", \"b2\", \"b3\"]; Engine.sortWithFunction(a, function(x, y) "
          "{ return x.charCodeAt(0) - y.charCodeAt(0); }); return a; })()",
          "[\"a\", \"b1\", \"b2\", \"b3\"]" },
        { "(function() { var a = [3, 1, 2]; Engine.sortWithFunction(a, function(x, y) { return 0; }); return a; })()",
          "[3, 1, 2]" },
        { "(function() { var a = [3, 1]; var ok = Engine.sortWithFunction(a, \"f\"); return [ok, a]; })()",
          "[0, [3, 1]]" },
        { "Engine.sortWithFunction(4, function(x, y) { return 0; })", "0" },
        { "Engine.sortWithFunction([], function(x, y) { return 0; })", "1" },
    });

    // An inline function is a different kind of value from the function literals above and has to
    // be accepted as a comparison too. Lengths 3, 1 and 2 are put in the order 1, 2, 3.
    runInit ("inline function byLength(a, b) { return a.length - b.length; }\n"
             "Globals.r = [\"ccc\", \"a\", \"bb\"]; Engine.sortWithFunction(Globals.r, byLength);");
    EXPECT_EQ (globalJson ("r"), "[\"a\", \"bb\", \"ccc\"]");
}

TEST_F (EngineUtilities, JsonFilesByAbsolutePathOrInTheUserPresetFolder)
{
    PrivateTempFolder temp { "taiv_engine_json" };
    const auto absolute = temp.get().getChildFile ("a.json").getFullPathName();

    runInit ("Engine.dumpAsJSON({\"x\": 1.5, \"list\": [1, 2]}, \"" + absolute + "\");"
             "Globals.r = Engine.loadFromJSON(\"" + absolute + "\");");
    EXPECT_EQ (globalJson ("r"), "{\"x\": 1.5, \"list\": [1, 2]}");
    // The file has plain line feeds on every platform, although JUCE's writer ends its lines with
    // a carriage return as well.
    EXPECT_FALSE (juce::File (absolute).loadFileAsString().contains ("\r"));

    // A number is no object: nothing written.
    const auto refused = temp.get().getChildFile ("n.json").getFullPathName();
    runInit ("Engine.dumpAsJSON(4, \"" + refused + "\");");
    EXPECT_FALSE (juce::File (refused).exists());
    EXPECT_TRUE (reports.getReports().contains ("Only objects can be exported as JSON"));

    // A missing file gives a void value, which JSON prints as null. The empty path in the next
    // check gives the same.
    EXPECT_EQ (eval ("typeof Engine.loadFromJSON(\"" + temp.get().getChildFile ("missing.json").getFullPathName() + "\")"),
               "\"void\"");
    EXPECT_EQ (eval ("Engine.loadFromJSON(\"\")"), "null");

    // A relative name is resolved against the project's user preset folder, which may not exist
    // yet and is made first.
    const auto presets = mc.getSampleManager().getProjectHandler().getSubDirectory (FileHandlerBase::UserPresets);
    ASSERT_TRUE (presets.createDirectory());
    runInit ("Engine.dumpAsJSON({\"y\": 2}, \"rel.json\");");
    EXPECT_TRUE (presets.getChildFile ("rel.json").existsAsFile());
    // This folder isn't the temporary one, so the test removes its file by hand.
    presets.getChildFile ("rel.json").deleteFile();
}

// Every writer of a script's value refuses one that holds itself, and one
// nested past the readers' bound, before anything is written, and says so:
// JUCE's writer went round the value, or down its 30,000 levels, until the
// stack ran out, and the bound was checked on the text it wrote.
TEST_F (EngineUtilities, EveryWriterRefusesAValueThatHoldsItselfOrNestsPastTheBound)
{
    PrivateTempFolder temp { "taiv_engine_loops" };
    // The file is shared by all the writers below and gets its old content back before each one.
    const auto file = temp.get().getChildFile ("value.json");
    const auto path = file.getFullPathName();

    // Made here: a script's loop of 30,000 steps outlasts its time under the
    // thread sanitizer.
    juce::var deep (1);

    // Each step wraps the value so far in a new array, so the number 1 ends up 30000 arrays deep,
    // far past the bound of 1000.
    for (int i = 0; i < 30000; ++i)
        deep = juce::Array<juce::var> { deep };

    mc.getGlobalVariableObject()->setProperty ("deep", deep);
    // Lets go of the test's own reference, which leaves the global object as the holder of the
    // nested arrays.
    deep = juce::var();
    // Two kinds of loop: an object that is its own property, and an object found again inside a
    // list it holds. A check of direct properties alone would miss the second.
    runInit ("Globals.loop = {\"a\": 1}; Globals.loop.self = Globals.loop;\n"
             "Globals.inner = {\"list\": [1, 2]}; Globals.inner.list.push(Globals.inner);");

    struct Value { const char* expression; juce::String refusal; };
    const Value values[] = {
        { "Globals.loop", "The JSON text of a value that holds itself has no end" },
        { "Globals.inner", "The JSON text of a value that holds itself has no end" },
        { "Globals.deep", "The JSON text is nested deeper than 1000 levels" },
    };

    for (const auto& v : values)
    {
        const juce::String value (v.expression);
        // The file writers name the path in their report. JSON.stringify has no file and puts its
        // own name in front, and trace reports under that name as well.
        const auto notWritten = "Not written, the engine would not read it back: " + path.quoted() + ": " + v.refusal;
        const auto stringified = "JSON.stringify: " + v.refusal + ", which the engine would not read back";

        struct Writer { juce::String code, report; };
        const Writer writers[] = {
            { "Globals.r = JSON.stringify(" + value + ");", stringified },
            { "Globals.r = trace(" + value + ");", stringified },
            { "Globals.r = FileSystem.fromAbsolutePath(\"" + path + "\").writeObject(" + value + ");", notWritten },
            { "Globals.r = FileSystem.fromAbsolutePath(\"" + path + "\").writeEncryptedObject(" + value + ", \"key\");",
              notWritten },
            { "Globals.r = Engine.dumpAsJSON(" + value + ", \"" + path + "\");", notWritten },
        };

        for (const auto& w : writers)
        {
            // Written anew for each writer, so a file emptied by one can't be blamed on the next.
            ASSERT_TRUE (file.replaceWithText ("held"));
            reports.clear();
            runInit (w.code);
            // The whole list is compared, so a refusal has to give this one report and no second
            // one.
            EXPECT_EQ (reports.getReports(), juce::StringArray (w.report)) << w.code;
            // Undefined passes as well as false, because the rows include calls that answer with a
            // text as well as calls that answer with a success flag.
            EXPECT_TRUE (global ("r").isUndefined() || ! (bool) global ("r")) << w.code << ": " << global ("r").toString();
            EXPECT_EQ (file.loadFileAsString(), "held") << w.code;
        }
    }

    // Let go of the loops, and of the levels.
    runInit ("Globals.loop.self = 0; Globals.inner.list = 0;");
    // Reference counting doesn't free a value that holds itself, so the script above cut both
    // loops by hand. The nested arrays have no loop and go once the property is removed.
    mc.getGlobalVariableObject()->removeProperty ("deep");
}

// Engine.dumpAsJSON writes only what loadFromJSON reads back: an object of
// 10,001 properties is not written (the file keeps what it held) and the
// script hears why; a text loadFromJSON refuses is reported with the file
// and the bound. The object was written, and read back as nothing.
TEST_F (EngineUtilities, AJsonFileIsWrittenOnlyWhereItIsReadBack)
{
    PrivateTempFolder temp { "taiv_engine_json" };
    const auto file = temp.get().getChildFile ("big.json");
    const auto path = file.getFullPathName();
    // Made here: a script's loop of 10,000 steps outlasts its time under the
    // thread sanitizer.
    auto* big = new juce::DynamicObject();
    // The var takes over the object by reference count, so the raw pointer stays valid for as long
    // as the property exists. The loop below can therefore fill the object in place.
    mc.getGlobalVariableObject()->setProperty ("big", juce::var (big));

    // Counts from 0 to 10000, which makes 10001 names, one more than a single object may have.
    for (int i = 0; i < 10001; ++i)
        big->setProperty ("n" + juce::String (i), i);

    ASSERT_TRUE (file.replaceWithText ("held"));
    runInit ("Engine.dumpAsJSON(Globals.big, \"" + path + "\");");
    EXPECT_EQ (file.loadFileAsString(), "held");
    EXPECT_TRUE (reports.getReports().contains ("Not written, the engine would not read it back: " + path.quoted()
                                                + ": The JSON text holds more than 10000 names in one object"))
        << reports.getReports().joinIntoString ("\n");

    reports.clear();
    // Takes off the last name, which leaves n0 to n9999: exactly 10000, the largest number still
    // written. The same file is then read back and its last entry compared.
    big->removeProperty ("n10000");
    runInit ("Engine.dumpAsJSON(Globals.big, \"" + path + "\");"
             "Globals.n = Engine.loadFromJSON(\"" + path + "\").n9999;");
    EXPECT_EQ (globalJson ("n"), "9999");
    EXPECT_TRUE (reports.getReports().isEmpty()) << reports.getReports().joinIntoString ("\n");

    // Valid JSON by its form, but with an exponent past the 32-bit range. The load gives null and
    // reports the file and the reason.
    ASSERT_TRUE (file.replaceWithText ("{\"a\": 1e2147483648}"));
    runInit ("Globals.r = Engine.loadFromJSON(\"" + path + "\");");
    EXPECT_EQ (globalJson ("r"), "null");
    EXPECT_TRUE (reports.getReports().contains (path.quoted() + ": The JSON text holds a number too large to read"))
        << reports.getReports().joinIntoString ("\n");
}

// No JSON writer writes a value that holds a script's function: each leaves
// the old file as it was, says so and answers false. JUCE wrote the
// function's source ("function () { return 1; }"), which the loads refuse,
// the writers answered true, and Engine.dumpAsJSON answered nothing either way.
TEST_F (EngineUtilities, AValueHoldingAFunctionIsWrittenByNoJsonWriterAndEachSaysSo)
{
    PrivateTempFolder temp { "taiv_engine_json" };
    const auto file = temp.get().getChildFile ("held.json");
    const auto path = file.getFullPathName();
    const auto fileObject = "FileSystem.fromAbsolutePath(\"" + path + "\")";
    // Three ways for a value to hold a function: as a property, inside a list that is a property,
    // and as a named inline function.
    runInit ("inline function twice(x) { return 2 * x; }\n"
             "Globals.plain = {\"f\": function () { return 1; }};\n"
             "Globals.inList = {\"a\": [1, function (x) { return x; }]};\n"
             "Globals.inlined = {\"g\": twice};");

    // V is replaced by the value under test, so the same calls serve both the refused values and
    // the one that is written.
    const juce::String writers[] = {
        fileObject + ".writeObject(V)",
        fileObject + ".writeEncryptedObject(V, \"key\")",
        "Engine.dumpAsJSON(V, \"" + path + "\")",
    };

    for (const auto* value : { "Globals.plain", "Globals.inList", "Globals.inlined" })
    {
        for (const auto& writer : writers)
        {
            const auto call = writer.replace ("V", value);
            ASSERT_TRUE (file.replaceWithText ("held"));
            reports.clear();

            // The false answer of the writer, which eval prints as 0.
            EXPECT_EQ (eval (call), "0") << call;
            EXPECT_EQ (file.loadFileAsString(), "held") << call;
            EXPECT_TRUE (reports.getReports().joinIntoString ("\n").contains (
                "Not written, the engine would not read it back: " + path.quoted()
                + ": The value holds what JSON has no text for (undefined, a function or an object of the engine)"))
                << call << ": " << reports.getReports().joinIntoString ("\n");
        }
    }

    // What has JSON text is written, and each writer says so.
    for (const auto& writer : writers)
    {
        const auto call = writer.replace ("V", "{\"x\": 1}");
        reports.clear();
        EXPECT_EQ (eval (call), "1") << call << ": " << reports.getReports().joinIntoString ("\n");
        // Compared with the old text only, because the encrypted writer's output isn't readable
        // JSON.
        EXPECT_NE (file.loadFileAsString(), "held") << call;
        // Puts the old text back, so the next writer has to change the file itself to pass.
        ASSERT_TRUE (file.replaceWithText ("held"));
    }

    // Even a value that could be written is answered with false when the path is empty.
    EXPECT_EQ (eval ("Engine.dumpAsJSON({\"x\": 1}, \"\")"), "0");
}

// JUCE writes each line of the JSON text with "\r\n"; they became "\n" one
// at a time, a copy of the whole text for each (30,000 properties: 5.4 s).
TEST_F (EngineUtilities, AnObjectOfManyPropertiesIsDumpedInWorkInLineWithItsSize)
{
    PrivateTempFolder temp { "taiv_engine_json" };
    ScriptingApi::Engine engine (processor);
    const auto file = temp.get().getChildFile ("many.json");

    // The object is built before the function is returned, which keeps the cost of building it
    // apart from the dump. The function holds the object in a var, since the local pointer is gone
    // by the time it runs.
    const auto ratio = allocationRatioForEightTimesTheInput ([&] (int scale) -> std::function<void()>
    {
        juce::DynamicObject::Ptr object (new juce::DynamicObject());

        for (int i = 0; i < 200 * scale; ++i)
            object->setProperty ("property" + juce::String (i), i);

        return [&engine, &file, o = juce::var (object.get())]
        {
            ScriptingApi::EngineUtilities::dumpAsJSON (&engine, o, file.getFullPathName());
        };
    });

    // Eight times the properties at a cost in line with the size gives a ratio near 8. A copy of
    // the whole text for each line would give about 8 * 8 = 64.
    EXPECT_LT (ratio, linearWorkBound);
    const auto written = file.loadFileAsString();
    EXPECT_FALSE (written.containsChar ('\r'));
    // The larger run has 200 * 8 = 1600 properties, so finding number 1599 shows that the file
    // holds that run complete to its last entry.
    EXPECT_EQ ((int) juce::JSON::parse (written)["property1599"], 1599);
}

// A JSON file's absolute path that climbs above the root names no file:
// JUCE took "/../name" as the working folder's "name", where the dump wrote
// and the load read.
TEST_F (EngineUtilities, AJsonPathThatClimbsAboveTheRootNamesNoFile)
{
    // The file a wrongly resolved path would hit. It lies outside any temporary folder, so it is
    // deleted before the test and again afterwards.
    const auto beside = juce::File::getCurrentWorkingDirectory().getChildFile ("taiv_json_above_the_root.json");
    beside.deleteFile();
    JuceAssertionTrap assertions;

    runInit ("Engine.dumpAsJSON({\"x\": 1}, \"/../" + beside.getFileName() + "\");");
    EXPECT_FALSE (beside.exists()) << "the dump wrote into the working folder";

    // Now the file does exist, so a load that ended up in the working folder would return its
    // object instead of null.
    ASSERT_TRUE (beside.replaceWithText ("{\"x\": 2}"));
    EXPECT_EQ (eval ("Engine.loadFromJSON(\"/../" + beside.getFileName() + "\")"), "null");
    beside.deleteFile();

    // The path has to be turned down before JUCE sees it: its file class asserts on paths it can't
    // take as absolute, and the trap collects such assertions.
    const auto fired = assertions.takeFired();
    EXPECT_TRUE (fired.isEmpty()) << "JUCE's checks fired: " << fired.joinIntoString (", ");
}

// A pipe (or a device such as /dev/zero) exists "as a file": the read once
// waited in its open or read on for ever.
TEST_F (EngineUtilities, AJsonFileThatIsAPipeIsRefusedAtOnce)
{
    PrivateTempFolder temp { "taiv_engine_json" };
    ScriptingApi::Engine engine (processor);

    // One pipe keeps delivering data and the other delivers none, so a reader without a check
    // would hang in two different ways.
    for (const auto kind : { EndlessPipe::Kind::feeding, EndlessPipe::Kind::silent })
    {
        reports.clear();
        EndlessPipe pipe (temp.getChildFile ("pipe.json"), kind);
        ASSERT_TRUE (pipe.isReady());

        // Starts as a number, so a void result afterwards shows that the call came back and gave
        // its answer.
        juce::var result { 1 };
        // The limit turns a read that would hang into a failed check instead of a test run that
        // stands still.
        EXPECT_TRUE (pipe.returnsInTime ([&] { result = ScriptingApi::EngineUtilities::loadFromJSON (&engine, pipe.getFile().getFullPathName()); }));
        EXPECT_TRUE (result.isVoid());
        EXPECT_TRUE (reports.getReports().joinIntoString ("\n").contains ("pipe.json\" is not a regular file"))
            << reports.getReports().joinIntoString ("\n");
    }
}

TEST (EngineSystemTime, IsoTextsWithAndWithoutDividers)
{
    using ScriptingApi::EngineUtilities::formatSystemTime;
    // JUCE counts months from 0, so the 2 is March. The last argument makes the numbers UTC, so
    // the expected texts don't depend on the machine's time zone.
    const juce::Time t (2024, 2, 9, 7, 5, 3, 250, false);

    // The offset in seconds is appended to the text and not added to the clock, which stays at
    // 07:05:03 in all five. An offset of 0 is written as Z, 3600 as +01:00. At -1800 the hours are
    // 00, so the minus sign has to come from the whole offset. Without dividers the dashes and
    // colons go, but the point before the milliseconds stays.
    EXPECT_EQ (formatSystemTime (t, 0, true), "2024-03-09T07:05:03.250Z");
    EXPECT_EQ (formatSystemTime (t, 0, false), "20240309T070503.250Z");
    EXPECT_EQ (formatSystemTime (t, 3600, true), "2024-03-09T07:05:03.250+01:00");
    EXPECT_EQ (formatSystemTime (t, 3600, false), "20240309T070503.250+0100");
    EXPECT_EQ (formatSystemTime (t, -1800, true), "2024-03-09T07:05:03.250-00:30");
}

TEST_F (EngineUtilities, SystemFactsAndBase64Trees)
{
    runInit ("Globals.r = Engine.getSystemStats();");
    auto* stats = global ("r").getDynamicObject();
    ASSERT_NE (stats, nullptr);
    const char* keys[] = { "OperatingSystemName", "OperatingSystem64Bit", "LogonName", "FullUserName", "ComputerName",
                           "UserLanguage", "UserRegion", "DisplayLanguage", "NumCpus", "NumPhysicalCpus",
                           "CpuSpeedInMegahertz", "CpuVendor", "CpuModel", "MemorySizeInMegabytes" };
    // Has to hold before the loop, which reads the properties by index. The loop then checks that
    // each name stands in its place.
    ASSERT_EQ (stats->getProperties().size(), (int) std::size (keys));

    for (int i = 0; i < (int) std::size (keys); ++i)
        EXPECT_EQ (stats->getProperties().getName (i).toString(), keys[i]);

    EXPECT_GE ((int) stats->getProperty ("NumCpus"), 1);
    // The suffix that some systems add to the name on the local network must be gone.
    EXPECT_FALSE (stats->getProperty ("ComputerName").toString().endsWithIgnoreCase (".local"));

    juce::ValueTree tree ("Preset");
    tree.setProperty ("Name", "Warm", nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    // JUCE's own Base-64 form of a memory block: the number of bytes, a point, then the data.
    const auto encoded = out.getMemoryBlock().toBase64Encoding();

    // eval gives the XML as a JSON string, so its quotes appear escaped. A carriage return would
    // show as a backslash and an r, which is what the last of these checks looks for.
    const auto xml = eval ("Engine.decodeBase64ValueTree(\"" + encoded + "\")");
    EXPECT_TRUE (xml.contains ("<?xml version=\\\"1.0\\\" encoding=\\\"UTF-8\\\"?>")) << xml;
    EXPECT_TRUE (xml.contains ("<Preset Name=\\\"Warm\\\"/>")) << xml;
    EXPECT_FALSE (xml.contains ("\\r"));
    // A text that doesn't decode to a tree gives an empty text and not undefined, so a script can
    // handle the result as a string either way.
    EXPECT_EQ (eval ("Engine.decodeBase64ValueTree(\"not a tree at all\")"), "\"\"");
}

//==============================================================================
/** The numbers no script should be able to break a method with, as script text. */
const char* const hostileNumbers[] = { "Math.sqrt(-1)", "1.0 / 0.0", "Math.log(0)", "1e300", "-1e300", "2147483648", "-2147483649" };

TEST_F (EngineUtilities, HostileNumbersGiveDefinedResults)
{
    runInit ("Globals.check = 0;");
    // Starts from an empty list, because the test ends by checking that none of the calls reported
    // anything.
    reports.clear();

    struct Case
    {
        const char* call; // "X" is replaced by each hostile number
        // In the order of hostileNumbers. A null entry sets no expected value: the call still
        // runs, and must do so without a report.
        const char* results[std::size (hostileNumbers)];
    };

    // The results as texts ("" + result): a NaN prints as "nan".
    const Case cases[] = {
        { "Engine.getMidiNoteName(X)", { "", "", "", "", "", "", "" } },
        { "Engine.getTempoName(X)", { "Invalid", "Invalid", "Invalid", "Invalid", "Invalid", "Invalid", "Invalid" } },
        { "Engine.getFrequencyForMidiNoteNumber(X)", { "440.0", "440.0", "440.0", "inf", "0.0", "inf", "0.0" } },
        { "Engine.intToHexString(X)", { "0", "0", "0", "fffffc00", "400", "80000000", "7fffffff" } },
        { "Engine.doubleToString(X, 1)", { "nan", "inf", "-inf", nullptr, nullptr, "2147483648.0", "-2147483649.0" } },
        { "Engine.doubleToString(2.5, X)", { "2.5", "2.5", "2.5", "2.50000000000000000000000000000000", "2.5", "2.50000000000000000000000000000000", "2.5" } },
        { "Engine.getDecibelsForGainFactor(X)", { "-100.0", "inf", "-100.0", "6000.0", "-100.0", "186.6385973116683", "-100.0" } },
        { "Engine.getMilliSecondsForTempo(X)", { "500.0", "500.0", "500.0", "500.0", "500.0", "500.0", "500.0" } },
        { "Engine.getQuarterBeatsForSamplesWithTempo(44100, X)", { nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr } },
        { "Engine.getSamplesForQuarterBeatsWithTempo(X, 120)", { nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr } },
        { "Engine.setHostBpm(X)", { "undefined", "undefined", "undefined", "undefined", "undefined", "undefined", "undefined" } },
        { "Engine.setMinimumSampleRate(X)", { nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr } },
    };

    for (const auto& c : cases)
    {
        for (size_t i = 0; i < std::size (hostileNumbers); ++i)
        {
            // The replacement is case-sensitive and none of the method names holds a capital X, so
            // just the argument changes.
            const auto call = juce::String (c.call).replace ("X", hostileNumbers[i]);
            // Joining with an empty text makes the script itself turn the result into a string, so
            // NaN and the infinities can be compared, and a call without a result reads
            // "undefined".
            runInit ("Globals.r = \"\" + " + call + ";");

            // Some of the values follow by arithmetic: 20 * log10(1e300) is 6000 dB, and
            // -2147483649 wraps to 2147483647 in 32 bits, which is 7fffffff.
            if (c.results[i] != nullptr)
            {
                EXPECT_EQ (global ("r").toString(), juce::String (c.results[i])) << call;
            }
        }
    }

    EXPECT_EQ (reports.getReports().joinIntoString ("\n"), "");
}

TEST_F (EngineUtilities, OutsizedInputsAreRefusedInsteadOfExhaustingMemoryOrStack)
{
    // A number handed over as a Base-64 tree: its text "-1.0e300" reads as a
    // block of -1 bytes, which the library would take as 2^64.
    for (auto* number : hostileNumbers)
        EXPECT_EQ (eval (juce::String ("Engine.decodeBase64ValueTree(") + number + ")"), "\"\"") << number;

    // The part before the point claims the size: a negative one, one far beyond the data, one of
    // 2^32 + 1, which cut to 32 bits would look like 1, and one of 100 bytes backed by a single
    // character.
    for (auto* text : { "\"-1.AAAA\"", "\"99999999999.AAAA\"", "\"4294967297.AAAA\"", "\"100.A\"" })
        EXPECT_EQ (eval (juce::String ("Engine.decodeBase64ValueTree(") + text + ")"), "\"\"") << text;

    // More decimal places than a double holds would only ask for a buffer of that many.
    EXPECT_EQ (eval ("Engine.doubleToString(1.5, 1e300)"), "\"1.50000000000000000000000000000000\"");

    // A million characters, as the text or as the pattern: reported, matching nothing.
    reports.clear();
    mc.getGlobalVariableObject()->setProperty ("million", juce::String::repeatedString ("a", 1000000));
    // Exactly as long as a text may be, to check that the bound itself still belongs to the
    // allowed range.
    mc.getGlobalVariableObject()->setProperty ("limit", juce::String::repeatedString ("a", 4096));
    runInit ("const var t = Globals.million;\n"
             "Globals.a = Engine.matchesRegex(t, \"a\");\n"
             "Globals.b = typeof Engine.getRegexMatches(t, \"(a)\");\n"
             "Globals.c = Engine.matchesRegex(\"a\", t);\n"
             "Globals.d = typeof Engine.getRegexMatches(\"a\", t);\n"
             "Globals.e = Engine.matchesRegex(Globals.limit, \"a$\");\n");
    EXPECT_EQ (global ("a"), juce::var (false));
    EXPECT_EQ (global ("b").toString(), "undefined");
    EXPECT_EQ (global ("c"), juce::var (false));
    EXPECT_EQ (global ("d").toString(), "undefined");
    // The match at the end of the 4096 characters shows that the text was searched to its end and
    // not cut short.
    EXPECT_EQ (global ("e"), juce::var (true));

    // Text and pattern have separate bounds, 4096 and 1024 characters, and each has its own
    // message.
    const auto r = reports.getReports().joinIntoString ("\n");
    EXPECT_TRUE (r.contains ("The text is longer than 4096 characters")) << r;
    EXPECT_TRUE (r.contains ("The pattern is longer than 1024 characters")) << r;
}

} // namespace
} // namespace taiv::test
