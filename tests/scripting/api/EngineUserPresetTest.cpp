/*
 * Drives the script Engine's preset, macro, tag, module-state and expansion methods and checks
 * what they leave behind in the controller. Small XML presets are written into a private folder
 * that the preset handler searches. Where a test installs the recording access, a load ends in it,
 * so its list of markers tells which content was restored and in what order. The handler and the
 * macro learn state belong to the controller, so the fixture's destructor puts them back. Reports
 * accumulate, so a check of an exact report list needs a clear just before the step it is about.
 */
#include "tests/scripting/api/ApiFixture.h"
#include "tests/support/ForeignNames.h"
#include "tests/support/PrivateTempFolder.h"

#include "controller/UserPresetHandler.h"
#include "core/util/BuildDate.h"
#include "modules/MacroControlBroadcaster.h"
#include "scripting/objects/ScriptFile.h"

#include <functional>

namespace taiv::test
{
namespace
{

/** The interface processor as the one front interface; every restore is
    recorded with the value of its first control. */
struct RecordingInterfaceAccess : public MainControllerBase::UserPresetHandler::InterfaceAccess
{
    // Keeps a bare pointer, so the processor has to outlive this object. The tests pass the
    // fixture's own processor.
    explicit RecordingInterfaceAccess (Processor* p) : front (p) {}

    // The argument is ignored: whichever processor is asked about, the answer is the one front
    // interface.
    juce::Array<Processor*> getFrontInterfaces (Processor*) override { return { front }; }

    // The tree has the type and the Processor property of the element that writePreset writes, but
    // no Marker. Restoring an exported tree would therefore record an empty text.
    juce::ValueTree exportContent (Processor*) override
    {
        juce::ValueTree content ("Content");
        content.setProperty ("Processor", front->getId(), nullptr);
        return content;
    }

    // Adds to the list instead of replacing it, so a content restored twice shows as two entries.
    // Comparing the whole list thus checks the number of restores along with their markers.
    void restoreContent (Processor*, const juce::ValueTree& content) override
    {
        restored.add (content.getProperty ("Marker").toString());
    }

    Processor* front;
    // In order of the restores. It grows until a test clears it, which the loops over several
    // targets do before each load.
    juce::StringArray restored;
};

struct EngineUserPresetFixture : public ApiFixture
{
    // The folder member is constructed before this body runs, so its path is ready to hand to the
    // handler.
    EngineUserPresetFixture() { presets().setPresetFolder (folder.get()); }

    // The body runs before the folder member and the base class are destroyed, so the controller
    // is still there to be reset and the folder's path is let go of first.
    ~EngineUserPresetFixture() override
    {
        // The access objects are locals of the test bodies and are gone by now, so the handler
        // must not keep its pointer to one.
        presets().setInterfaceAccess (nullptr);
        presets().setPresetFolder ({});
        presets().clearStoredModuleData();
        presets().setTagList ({});
        // The owner may be a local broadcaster of a test. It is cleared here too, in case the test
        // ended before its own reset.
        mc.getMacroLearnState().macroOwner = nullptr;
        mc.getMacroLearnState().frontendMacrosEnabled = false;
    }

    MainControllerBase::UserPresetHandler& presets() { return mc.getUserPresetHandler(); }

    /** Calls an Engine method by name, as the interpreter does. */
    juce::var call (ScriptingApi::Engine& engine, const char* method, std::initializer_list<juce::var> args = {})
    {
        // The lookup fills in the slot and the number of arguments, and the call then goes by
        // slot. The count has to match exactly, so a test spells out each argument, as in
        // loadNextUserPreset with { false }.
        int slot = -1, numArgs = -1;
        EXPECT_TRUE (engine.findFunction (method, slot, numArgs)) << method;
        EXPECT_EQ (numArgs, (int) args.size()) << method;
        // The arguments travel as a pointer into the initializer list and a count. The list lives
        // until the end of the caller's full expression, which covers the call.
        return engine.callFunction (slot, args.begin(), (int) args.size());
    }

    /** A preset whose interface content carries a marker the restore records. */
    juce::File writePreset (const juce::String& relativePath, const juce::String& marker)
    {
        // The path may name folders that don't exist yet: for "Deep/Er/Keys.preset" both Deep and
        // Er are made first, since the text needs a folder to go into.
        const auto file = folder.get().getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        // The marker goes into the attribute unescaped, so it must hold no quote, ampersand or
        // angle bracket. The tests use plain words.
        file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset><Content Processor=\"Interface\" Marker=\""
                              + marker + "\"/></Preset>\n");
        return file;
    }

    /** Audio has run once; loads still run at once on this thread. */
    void startAudioAndLoadInline()
    {
        mc.getKillStateHandler().stepAudioBlock();
        mc.getKillStateHandler().unregisterAudioThread();
        // This state stays on until it is turned off again, and the destructor doesn't do that. A
        // test that goes on in this process has to end it itself, as the stepping test does.
        mc.getKillStateHandler().setRestoringState (true);
    }

    PrivateTempFolder folder;
};

TEST_F (EngineUserPresetFixture, TheProjectInfoListsTheIdentityInOrder)
{
    ScriptingApi::Engine engine (processor);
    const auto info = call (engine, "getProjectInfo");
    // The pointer belongs to info, which must stay in scope while the properties are read.
    auto* object = info.getDynamicObject();
    ASSERT_NE (object, nullptr);

    juce::StringArray keys;

    for (const auto& p : object->getProperties())
    {
        keys.add (p.name.toString());
        EXPECT_TRUE (p.value.isString()) << p.name.toString();
    }

    // One joined text checks the names, their number and their order together. It works because a
    // dynamic object keeps its properties in the order they were set.
    EXPECT_EQ (keys.joinIntoString (" "),
               "Company CompanyURL CompanyCopyright ProjectName ProjectVersion EncryptionKey TAIVBuild BuildDate");
    EXPECT_EQ (info["ProjectName"].toString(), "Quandrel ZARN");
    EXPECT_EQ (info["ProjectVersion"].toString(), "1.0.0");
    EXPECT_EQ (info["TAIVBuild"].toString(), "2.0.0");
    EXPECT_EQ (info["EncryptionKey"].toString(), "");
    EXPECT_EQ (info["Company"].toString(), "Trelm Audio");

    // The date's form on every day is the build date's own test.
    EXPECT_EQ (info["BuildDate"].toString(), taiv::buildDate::ofThisBuild());

    // The two short calls must agree with the ProjectVersion and ProjectName entries checked
    // above.
    EXPECT_EQ (call (engine, "getVersion").toString(), "1.0.0");
    EXPECT_EQ (call (engine, "getName").toString(), "Quandrel ZARN");
}

TEST_F (EngineUserPresetFixture, MacroNamesAreReadByNumberAndSetAsFrontendMacros)
{
    MacroControlBroadcaster macros (synth.get());
    // The broadcaster is a local, so the learn state may point at it only until this test ends.
    // The last line takes the pointer back before the object is destroyed.
    mc.getMacroLearnState().macroOwner = &macros;
    ScriptingApi::Engine engine (processor);

    // Reads the names from the broadcaster itself, past the Engine. Eight names joined give seven
    // bars, so "Drive|2|Mix|||||" is three names followed by five empty ones.
    auto names = [&macros]
    {
        juce::StringArray n;

        for (int i = 0; i < MacroControlBroadcaster::numMacros; ++i)
            n.add (macros.getMacroControlData (i)->name);

        return n.joinIntoString ("|");
    };

    // Scripts count macros from 1, the broadcaster from 0: index 1 reads row 0 and index 8 reads
    // row 7. Numbers on either side, and a text that is no number, give "Undefined" with one
    // report.
    struct IndexCase { juce::var index; const char* name; bool reported; };
    const IndexCase indexCases[] = {
        { 1, "Macro 1", false }, { 8, "Macro 8", false }, { 0, "Undefined", true },
        { 9, "Undefined", true }, { -1, "Undefined", true }, { "x", "Undefined", true },
    };

    for (const auto& c : indexCases)
    {
        reports.clear();
        EXPECT_EQ (call (engine, "getMacroName", { c.index }).toString(), c.name) << c.index.toString();
        EXPECT_EQ (reports.getReports(), c.reported ? juce::StringArray ("Illegal Macro Index") : juce::StringArray())
            << c.index.toString();
    }

    // The number 2 is taken as the text "2". The rows past the end of the array are emptied, so
    // "Macro 4" to "Macro 8" don't survive a list of three.
    call (engine, "setFrontendMacros", { juce::Array<juce::var> { "Drive", 2, "Mix" } });
    EXPECT_TRUE (mc.getMacroLearnState().frontendMacrosEnabled);
    EXPECT_EQ (names(), "Drive|2|Mix|||||");
    EXPECT_EQ (call (engine, "getMacroName", { 1 }).toString(), "Drive");

    // Not an array: the flag goes off, the names stay.
    reports.clear();
    call (engine, "setFrontendMacros", { "Drive" });
    EXPECT_FALSE (mc.getMacroLearnState().frontendMacrosEnabled);
    EXPECT_EQ (reports.getReports(), juce::StringArray ("Expected an Array of Strings"));
    EXPECT_EQ (names(), "Drive|2|Mix|||||");

    call (engine, "setFrontendMacros", { juce::Array<juce::var> { "A" } });
    EXPECT_TRUE (mc.getMacroLearnState().frontendMacrosEnabled);

    // An empty array differs from a value that is no array: both turn the flag off, but the array
    // also clears all eight names.
    call (engine, "setFrontendMacros", { juce::Array<juce::var>() });
    EXPECT_FALSE (mc.getMacroLearnState().frontendMacrosEnabled);
    EXPECT_EQ (names(), "|||||||");

    // Scripts reach the same rows.
    runInit ("Engine.setFrontendMacros([\"Tone\"]); Globals.r = Engine.getMacroName(1);");
    EXPECT_EQ (global ("r").toString(), "Tone");
    // Has to happen before the local broadcaster goes out of scope.
    mc.getMacroLearnState().macroOwner = nullptr;
}

TEST_F (EngineUserPresetFixture, TheTagListTakesTheTextsOfAnArrayOnly)
{
    ScriptingApi::Engine engine (processor);

    // The number in the middle is kept as its text, not dropped.
    call (engine, "setUserPresetTagList", { juce::Array<juce::var> { "Bass", 12, "Lead" } });
    EXPECT_EQ (presets().getTagList(), juce::StringArray ({ "Bass", "12", "Lead" }));

    // A text, a void value and an object are each ignored, so the list set before still stands
    // after every one of them.
    for (const auto& notAnArray : { juce::var ("Pad"), juce::var(), juce::var (new juce::DynamicObject()) })
    {
        EXPECT_TRUE (call (engine, "setUserPresetTagList", { notAnArray }).isUndefined());
        EXPECT_EQ (presets().getTagList(), juce::StringArray ({ "Bass", "12", "Lead" }));
    }

    // An empty array is still an array, so it replaces the list, and this is how a script clears
    // its tags.
    call (engine, "setUserPresetTagList", { juce::Array<juce::var>() });
    EXPECT_TRUE (presets().getTagList().isEmpty());
    EXPECT_TRUE (call (engine, "isUserPresetReadOnly", { "Bass" }).isUndefined());
}

TEST_F (EngineUserPresetFixture, ThePresetListNamesEveryPresetFileRelativeToTheFolder)
{
    ScriptingApi::Engine engine (processor);

    // An empty folder gives an empty array, not undefined, so a script can loop over the result
    // without asking first.
    EXPECT_EQ (juce::JSON::toString (call (engine, "getUserPresetList"), true), "[]");

    writePreset ("Bank/Lead.preset", "lead");
    writePreset ("Pad.preset", "pad");
    writePreset ("Deep/Er/Keys.preset", "keys");
    // The text file and the empty folder are bait: neither may turn up in the list.
    folder.get().getChildFile ("notes.txt").replaceWithText ("not a preset");
    folder.get().getChildFile ("Empty").createDirectory();

    juce::StringArray names;

    const auto list = call (engine, "getUserPresetList");

    for (const auto& v : *list.getArray())
        names.add (v.toString());

    // Sorted before comparing, so the test doesn't depend on the order in which the folder is
    // read.
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({ "Bank/Lead", "Deep/Er/Keys", "Pad" }));

    // A preset folder that doesn't exist is treated like an empty one.
    presets().setPresetFolder (folder.get().getChildFile ("Missing"));
    EXPECT_EQ (juce::JSON::toString (call (engine, "getUserPresetList"), true), "[]");
}

// Presets copied from an older system may carry Latin-1 names: each is listed
// by a name that loads it. Listing them wrote past the text of each name.
TEST_F (EngineUserPresetFixture, PresetsWhoseFileNamesAreNoUtf8AreListedByNamesThatLoadThem)
{
    // In this style the child process starts the test program again and runs this test up to the
    // exit check, so the set-up lines below run in the child as well.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // The byte E9 is an accented e in Latin-1. At the end of a text it is no valid UTF-8, so the
    // folder's own name is a case too, besides the names inside it.
    const auto bank = makeFolderNamed (folder.get(), "Caf\xe9");
    ASSERT_NE (bank, juce::File());

    // Each marked with its place among the names.
    const auto names = namesThatAreNoUtf8 (".preset");

    for (size_t i = 0; i < names.size(); ++i)
        ASSERT_TRUE (writeFileNamed (bank, names[i], "<Preset><Content Processor=\"Interface\" Marker=\"" + std::to_string (i) + "\"/></Preset>"));

    // Failed expectations inside the child don't reach the parent, so the results are gathered in
    // ok and become the exit code. The child ends with _Exit, which runs no destructors.
    EXPECT_EXIT (
        {
            RecordingInterfaceAccess access (processor);
            presets().setInterfaceAccess (&access);
            ScriptingApi::Engine engine (processor);
            runInit ({}); // onInit has run: presets load
            startAudioAndLoadInline();
            juce::Array<juce::File> listed;
            bool ok = true;

            const auto list = call (engine, "getUserPresetList");

            for (const auto& name : *list.getArray())
            {
                // A listed name plus the extension must lead back to the file on disk, and the
                // script call below is given the same name without it.
                const auto file = folder.get().getChildFile (name.toString() + ".preset");
                listed.add (file);
                access.restored.clear();
                call (engine, "loadUserPreset", { name });
                // What follows the folder's bytes and one separator is the raw file name. Its
                // place among the names is the marker written into that file, so the file at place
                // 3 must restore exactly "3".
                const auto at = std::find (names.begin(), names.end(), bytesOf (file).substr (bytesOf (bank).size() + 1));
                ok = ok && at != names.end() && presets().getCurrentlyLoadedFile() == file
                     && access.restored == juce::StringArray (juce::String ((int) (at - names.begin())));
            }

            presets().setInterfaceAccess (nullptr);
            std::_Exit (ok && areTheFilesNamed (listed, bank, names) ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

TEST_F (EngineUserPresetFixture, LoadingByNamePathOrFileMakesTheFileCurrent)
{
    RecordingInterfaceAccess access (processor);
    presets().setInterfaceAccess (&access);
    ScriptingApi::Engine engine (processor);

    const auto lead = writePreset ("Bank/Lead.preset", "lead");
    const auto pad = writePreset ("Pad.preset", "pad");

    // While the interface is built (the tree, or the caller's onInit) and once
    // the shutdown began, nothing loads.
    auto& content = *processor->getScriptingContent();
    auto& killState = mc.getKillStateHandler();

    // Turns one blocking condition on and off again, so the conditions are tried one at a time.
    struct Refusal
    {
        const char* when;
        std::function<void()> enter, leave;
    };

    const Refusal refusals[] = {
        { "the caller's onInit runs", [&] { content.beginBuilding(); }, [&] { content.endBuilding(); } },
        { "the module tree is built", [&] { mc.setBuildingModuleTree (true); }, [&] { mc.setBuildingModuleTree (false); } },
        { "the shutdown began", [&] { killState.setState (MainControllerBase::KillStateHandler::ShuttingDown); },
          [&] { killState.setState (MainControllerBase::KillStateHandler::Uninitialised); } },
    };

    for (const auto& r : refusals)
    {
        reports.clear();
        r.enter();
        call (engine, "loadUserPreset", { "Bank/Lead" });
        // The condition ends before the checks. An empty restore list then also shows that the
        // refused load wasn't merely put off until the condition was over.
        r.leave();
        EXPECT_EQ (reports.getReports(), juce::StringArray ("Do not load user presets at startup.")) << r.when;
        EXPECT_TRUE (access.restored.isEmpty()) << r.when;
        EXPECT_EQ (call (engine, "getCurrentUserPresetName").toString(), "") << r.when;
    }

    // Otherwise a load runs whether or not the audio ever started: a host that
    // calls no block (its transport stopped) still gets the preset the face picked.
    ASSERT_FALSE (killState.isInitialised());

    // The same call takes a name relative to the preset folder without extension, an absolute path
    // with its extension, or a file object.
    struct Case { juce::var target; juce::File expected; const char* marker; };
    const Case cases[] = {
        { "Bank/Lead", lead, "lead" },
        { pad.getFullPathName(), pad, "pad" },
        { juce::var (new ScriptingObjects::ScriptFile (processor, lead)), lead, "lead" },
    };

    for (const auto& c : cases)
    {
        reports.clear();
        access.restored.clear();
        // Forgetting the current file first makes sure that the one found afterwards was set by
        // this load.
        presets().setCurrentlyLoadedFile ({});

        call (engine, "loadUserPreset", { c.target });

        EXPECT_TRUE (reports.getReports().isEmpty()) << reports.getReports().joinIntoString ("\n");
        EXPECT_EQ (presets().getCurrentlyLoadedFile(), c.expected) << c.target.toString();
        EXPECT_EQ (access.restored, juce::StringArray (c.marker)) << c.target.toString();
        // The name is the bare file name: "Bank/Lead" answers "Lead", without folder or extension.
        EXPECT_EQ (call (engine, "getCurrentUserPresetName").toString(), c.expected.getFileNameWithoutExtension());
    }

    // An absolute path is taken as it is: no extension is added.
    struct Missing { juce::var target; juce::String path; };
    // A relative name gets the extension, so "Bank/Nothing" is looked for as Bank/Nothing.preset.
    // The absolute "Pad" fails although Pad.preset exists, and so does the path of a folder. An
    // empty text and a number are reported with an empty path.
    const Missing missing[] = {
        { "Bank/Nothing", folder.get().getChildFile ("Bank/Nothing.preset").getFullPathName() },
        { folder.get().getChildFile ("Pad").getFullPathName(), folder.get().getChildFile ("Pad").getFullPathName() },
        { folder.get().getChildFile ("Bank").getFullPathName(), folder.get().getChildFile ("Bank").getFullPathName() },
        { "", "" },
        { 5, "" },
    };

    for (const auto& m : missing)
    {
        reports.clear();
        access.restored.clear();
        call (engine, "loadUserPreset", { m.target });
        EXPECT_EQ (reports.getReports(), juce::StringArray ("User preset " + m.path + " doesn't exist")) << m.target.toString();
        EXPECT_TRUE (access.restored.isEmpty());
        // The last successful case above loaded lead, so that is the file which has to stay.
        EXPECT_EQ (presets().getCurrentlyLoadedFile(), lead) << "a failed load keeps the current file";
    }

    // A file that is no preset changes nothing either, and says so.
    const auto broken = folder.get().getChildFile ("Broken.preset");
    // The file exists, so the load gets past the check for a missing file and fails on the
    // content.
    broken.replaceWithText ("just text");
    reports.clear();
    call (engine, "loadUserPreset", { "Broken" });
    EXPECT_EQ (reports.getReports().size(), 1);
    EXPECT_EQ (presets().getCurrentlyLoadedFile(), lead);
}

TEST_F (EngineUserPresetFixture, SteppingWalksThePresetFolder)
{
    RecordingInterfaceAccess access (processor);
    presets().setInterfaceAccess (&access);
    ScriptingApi::Engine engine (processor);

    const auto a = writePreset ("A.preset", "a");
    const auto b = writePreset ("B.preset", "b");
    const auto c = writePreset ("Sub/C.preset", "c");
    startAudioAndLoadInline();

    // Sets the starting point without loading it, which is why the restore list at the end doesn't
    // begin with "a".
    presets().setCurrentlyLoadedFile (a);
    // With false the walk covers sub-folders as well: from A to B, then on to Sub/C, and back to
    // B.
    call (engine, "loadNextUserPreset", { false });
    EXPECT_EQ (presets().getCurrentlyLoadedFile(), b);
    call (engine, "loadNextUserPreset", { false });
    EXPECT_EQ (presets().getCurrentlyLoadedFile(), c);
    call (engine, "loadPreviousUserPreset", { false });
    EXPECT_EQ (presets().getCurrentlyLoadedFile(), b);

    // Within the folder of the current file only: the sub-folder is skipped.
    call (engine, "loadNextUserPreset", { true });
    EXPECT_EQ (presets().getCurrentlyLoadedFile(), a);
    // Each step restored its preset once, in the order of the walk.
    EXPECT_EQ (access.restored, juce::StringArray ({ "b", "c", "b", "a" }));

    mc.getKillStateHandler().setRestoringState (false);
}

TEST_F (EngineUserPresetFixture, SavingToAFileWritesAtOnceAndByNameLater)
{
    RecordingInterfaceAccess access (processor);
    presets().setInterfaceAccess (&access);
    ScriptingApi::Engine engine (processor);

    const auto target = folder.get().getChildFile ("Mine.preset");
    // A file object names its target exactly, so the save leaves nothing pending and makes the
    // file current.
    call (engine, "saveUserPreset", { juce::var (new ScriptingObjects::ScriptFile (processor, target)) });
    EXPECT_TRUE (target.existsAsFile());
    EXPECT_EQ (presets().getCurrentlyLoadedFile(), target);
    EXPECT_EQ (presets().getNumPendingSaves(), 0);

    // By name: beside the current file, once the delay is over.
    call (engine, "saveUserPreset", { "Second" });
    EXPECT_EQ (presets().getNumPendingSaves(), 1);
    EXPECT_FALSE (folder.get().getChildFile ("Second.preset").exists());
    // Stands in for the end of the delay, so the test doesn't have to wait for it.
    presets().runPendingSavesNow();
    EXPECT_TRUE (folder.get().getChildFile ("Second.preset").existsAsFile());
    EXPECT_EQ (call (engine, "getCurrentUserPresetName").toString(), "Second");

    // A name that would leave the folder is refused by the handler.
    call (engine, "saveUserPreset", { "../Outside" });
    // The refusal comes before anything is queued, so there is no pending save that could write
    // later.
    EXPECT_EQ (presets().getNumPendingSaves(), 0);
}

TEST_F (EngineUserPresetFixture, ModuleStatesAreStoredOncePerModuleWithoutChildModules)
{
    auto* plain = addBuiltInProcessor ("Plain");
    ScriptingApi::Engine engine (processor);

    // The ids come in the order they were added, which the joined text checks as well.
    auto ids = [this] { return presets().getStoredModuleIds().joinIntoString (" "); };

    // The rows run in order and build on each other: idsAfter is the whole list after this row,
    // not what the row added.
    struct Case
    {
        juce::var argument;
        const char* idsAfter;
        juce::StringArray reportsAfter;
    };

    // The object form of the argument, with the id and a list of properties to leave out. Its ID
    // may be empty, which is a case of its own.
    auto described = [] (const juce::var& id)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("ID", id);
        o->setProperty ("RemovedProperties", juce::Array<juce::var> { "Bypassed" });
        return juce::var (o);
    };

    // Adding "Plain" again, as a text or as an object, neither doubles it nor reports anything. A
    // plain empty text clears the list in silence, while an object with an empty or absent ID
    // leaves the list alone and gives two reports.
    const Case cases[] = {
        { "Plain", "Plain", { "Added Plain to user preset system" } },
        { "Plain", "Plain", {} },
        { described ("Plain"), "Plain", {} },
        { "Interface", "Plain Interface", { "Added Interface to user preset system" } },
        { "Nowhere", "Plain Interface", { "Can't find processor Nowhere" } },
        { synth->getId(), "Plain Interface", { "Can't store modules with child modules" } },
        { described (""), "Plain Interface", { "Invalid ID", "Can't find processor " } },
        { juce::var (new juce::DynamicObject()), "Plain Interface", { "Invalid ID", "Can't find processor " } },
        { "", "", {} },
    };

    for (const auto& c : cases)
    {
        reports.clear();
        EXPECT_TRUE (call (engine, "addModuleStateToUserPreset", { c.argument }).isUndefined());
        EXPECT_EQ (ids(), c.idsAfter) << juce::JSON::toString (c.argument, true);
        EXPECT_EQ (reports.getReports(), c.reportsAfter) << juce::JSON::toString (c.argument, true);
    }

    // Only the interface script's kind may add states.
    ScriptingApi::Engine other (plain);
    reports.clear();
    // The list was emptied by the last row above, so a state added from this engine would show.
    // The call is ignored without a report.
    call (other, "addModuleStateToUserPreset", { "Plain" });
    EXPECT_EQ (ids(), "");
    EXPECT_TRUE (reports.getReports().isEmpty());
}

TEST_F (EngineUserPresetFixture, WithoutAnExpansionHandlerNoExpansionIsListedOrChosen)
{
    ScriptingApi::Engine engine (processor);

    // Without a handler the list is an empty array, and choosing an expansion answers false, for
    // the empty name too.
    EXPECT_EQ (juce::JSON::toString (call (engine, "getExpansionList"), true), "[]");
    EXPECT_FALSE ((bool) call (engine, "setCurrentExpansion", { "Pads" }));
    EXPECT_FALSE ((bool) call (engine, "setCurrentExpansion", { "" }));
}

} // namespace
} // namespace taiv::test
