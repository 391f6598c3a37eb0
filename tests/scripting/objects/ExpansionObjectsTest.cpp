/*
 * Checks the expansion objects that scripts see, mostly by running a short interface script
 * against a real handler and a private folder tree, then comparing what the script left in Globals
 * with what the handler and the disk hold. The base fixture writes the expansion "Strings" to disk
 * and has the handler scan it; a derived fixture adds the packed expansion "Keys". Callbacks reach
 * the script later, through the message thread and the script thread, so a test calls settle()
 * before it reads a log that a callback fills. Some tests build the script objects in C++ and call
 * their methods directly. The nanosleep wrapper at the top counts sleeps per thread, so that one
 * test can show that a failing write does not wait and try again.
 */
#include "controller/SampleManager.h"
#include "pools/Expansion.h"
#include "pools/ExpansionHandler.h"
#include "pools/FullInstrumentExpansion.h"
#include "pools/IntermediateExpansion.h"
#include "pools/PoolCollection.h"
#include "sampler/ModulatorSamplerSoundPool.h"
#include "core/threads/JavascriptThreadPool.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/objects/ScriptExpansion.h"
#include "tests/support/EndlessPipe.h"
#include "tests/support/ForeignNames.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/PackageWriter.h"
#include "tests/scripting/api/ApiFixture.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/ScriptedDialogAnswerer.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <dlfcn.h>
#include <time.h>

#include <limits>
#include <thread>

namespace
{
/** The sleeps the calling thread asked of the system. */
thread_local long sleepsOfThisThread = 0;
} // namespace

// Every sleep of the program passes here: JUCE's Thread::sleep and the
// standard library's both ask for nanosleep.
extern "C" int nanosleep (const timespec* duration, timespec* left)
{
    using Sleep = int (*) (const timespec*, timespec*);
    // RTLD_NEXT looks up the definition that follows this one in the search order, which is the C
    // library's. A plain call to nanosleep would come back into this function without end. The
    // static makes the lookup happen once, at the first sleep.
    static const auto real = reinterpret_cast<Sleep> (dlsym (RTLD_NEXT, "nanosleep"));

    // The counter is thread_local, so it needs no lock, and the sleeps of the script thread or a
    // loading thread do not show up in the difference a test takes on its own thread.
    ++sleepsOfThisThread;
    return real (duration, left);
}

namespace taiv::test
{
namespace
{

/** One file-based expansion "Strings" below a private expansion root, with an
    image, an audio file, a sample map, a data file and a user preset. The
    interface script reaches it through its handler objects. */
struct ExpansionObjects : public ApiFixture
{
    // The order matters: the handler gets its type and its root first, the files are written next,
    // and the scan comes after both. A scan before the files exist would leave the handler without
    // "Strings", and every test here starts from that expansion.
    ExpansionObjects()
    {
        answers = ScriptedDialogAnswerer::install (mc.getDialogService());
        handler.setExpansionType<Expansion>();
        handler.setExpansionRootFolder (root.get());

        strings = root.get().getChildFile ("Strings");
        strings.createDirectory();
        // The three attributes come back through getProperties() in the tests below, so a change
        // here must be matched there.
        strings.getChildFile ("expansion_info.xml").replaceWithText ("<ExpansionInfo Name=\"Strings\" Version=\"2.0.0\" Tags=\"soft\"/>");

        juce::Image image (juce::Image::ARGB, 4, 4, true);
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (image, png);
        write ("Images/img.png", png.getMemoryBlock());

        // The writer owns the memory stream and the stream writes into this block. The block is
        // declared outside the scope below, and the scope ends before the block is used:
        // destroying the writer completes the WAV header and closes the stream, which trims the
        // block to the bytes really written.
        juce::MemoryBlock wav;
        {
            juce::AudioBuffer<float> audio (1, 64);
            audio.clear();
            std::unique_ptr<juce::AudioFormatWriter> writer (
                juce::WavAudioFormat().createWriterFor (new juce::MemoryOutputStream (wav, false), 44100.0, 1, 16, {}, 0));
            writer->writeFromAudioSampleBuffer (audio, 0, 64);
        }
        write ("AudioFiles/a.wav", wav);

        writeText ("SampleMaps/Legato.xml", "<samplemap ID=\"Legato\" SaveMode=\"0\"/>");
        writeText ("AdditionalSourceCode/data.json", "{\"x\": 1}");
        writeText ("UserPresets/Bank/Category/Preset.preset", "<Preset/>");

        // From here on the handler holds "Strings" at index 0, which tests rely on when they call
        // handler.getExpansion (0).
        handler.createAvailableExpansions();
        setGlobal ("root", strings.getFullPathName());
        setGlobal ("outside", outside.get().getFullPathName());
    }

    // Takes a path relative to the folder of "Strings" and creates the folders above the file
    // first, since JUCE does not create them when it writes. An empty block would delete the file
    // instead of leaving an empty one: that is how replaceWithData treats a size of zero.
    void write (const juce::String& path, const juce::MemoryBlock& bytes)
    {
        const auto f = strings.getChildFile (path);
        f.getParentDirectory().createDirectory();
        f.replaceWithData (bytes.getData(), bytes.getSize());
    }

    // getNumBytesAsUTF8 leaves out the terminating zero, so the file holds the text and nothing
    // after it.
    void writeText (const juce::String& path, const juce::String& text)
    {
        write (path, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }

    /** Runs what is posted to the message thread, then waits until the
        script thread has run every callback queued so far. */
    void settle()
    {
        // Pumps on both sides of the wait. The first round lets posted messages queue their script
        // callbacks, the loop waits for those callbacks, and the second round delivers what they
        // posted in turn. Script work queued by that second round is not waited for.
        pumpMessages();

        while (! mc.getJavascriptThreadPool().isIdle())
            std::this_thread::yield();

        pumpMessages();
    }

    // A script reads the value as Globals.<name>, so this must be called before the run() that
    // uses it. The global object outlives a run: values set here or by one script can still be
    // read after it, by C++ and by the next script.
    void setGlobal (const char* name, const juce::var& value) { mc.getGlobalVariableObject()->setProperty (name, value); }

    /** Runs the code after `var eh = ...; var e = <Strings>;`. */
    void run (const juce::String& code)
    {
        // Each run initialises the script anew, with a new handler object in eh and a new
        // reference in e. Anything C++ wants to reach afterwards has to be put into Globals by the
        // script.
        runInit ("var eh = Engine.createExpansionHandler();\nvar e = eh.getExpansion(\"Strings\");\n" + code);
    }

    // Members are destroyed in reverse order, so the handler goes before the folders its
    // expansions live in. Moving the folders below the handler would delete the files while the
    // expansions are still loaded.
    PrivateTempFolder root, outside, packages;
    ExpansionHandler handler { &mc };
    juce::File strings;
    std::shared_ptr<ScriptedDialogAnswerer::Shared> answers;
};

TEST_F (ExpansionObjects, TheHandlerHasItsMethodsAndItsTwoKinds)
{
    // The two constants are the numbers getExpansionType() answers with: 0 for "Strings" and 1 for
    // the packed "Keys" further down.
    run ("Globals.kinds = [eh.FileBased, eh.Intermediate];\n"
         "Globals.names = [eh.getExpansionList().length, eh.getExpansionList()[0].getProperties().Name];");

    EXPECT_EQ (globalJson ("kinds"), "[0, 1]");
    EXPECT_EQ (globalJson ("names"), "[1, \"Strings\"]");

    ScriptExpansionHandler h (processor);
    EXPECT_EQ (h.getObjectName().toString(), "ExpansionHandler");
    // functionNames lists the methods by their number of arguments, here none, one and two. The
    // strings fix the order as well as the names, so a method added to the script class needs its
    // place in one of them.
    EXPECT_EQ (functionNames (h, 0), "getExpansionList refreshExpansions getCurrentExpansion");
    EXPECT_EQ (functionNames (h, 1), "setErrorFunction setErrorMessage getExpansion setExpansionCallback setCurrentExpansion "
                                     "setInstallFullDynamics setAllowedExpansionTypes setInstallCallback "
                                     "getExpansionForInstallPackage");
    EXPECT_EQ (functionNames (h, 2), "installExpansionFromPackage");
}

TEST_F (ExpansionObjects, LookupsAndSelectionAnswerAsTheirTableSays)
{
    // The entries run in order and share the handler's selection, so none can be moved alone. The
    // name is case sensitive: "strings" finds nothing. A number is refused. "Nope" is refused too,
    // but it also clears the selection made with e just before, which is why the next entry is
    // "void" and the "" after it answers false.
    run ("Globals.r = [\n"
         "  typeof eh.getExpansion(\"strings\"),\n"
         "  typeof eh.getExpansion(\"\"),\n"
         "  eh.setCurrentExpansion(3),\n"
         "  typeof eh.getCurrentExpansion(),\n"
         "  eh.setCurrentExpansion(\"Strings\"),\n"
         "  eh.getCurrentExpansion().getProperties().Name,\n"
         "  eh.setCurrentExpansion(\"\"),\n"
         "  typeof eh.getCurrentExpansion(),\n"
         "  eh.setCurrentExpansion(e),\n"
         "  eh.setCurrentExpansion(\"Nope\"),\n"
         "  typeof eh.getCurrentExpansion(),\n"
         "  eh.setCurrentExpansion(\"\"),\n"
         "  eh.refreshExpansions()\n"
         "];");

    // The empty name clears a current expansion; with none current it names none.
    EXPECT_EQ (globalJson ("r"), "[\"void\", \"void\", false, \"void\", true, \"Strings\", true, \"void\", true, "
                                 "false, \"void\", false, false]");
}

// A script that lists or installs expansions through the file system must
// look where the handler looks, not in the product's plain folder.
TEST_F (ExpansionObjects, TheFileSystemsExpansionsFolderIsTheHandlersRoot)
{
    setGlobal ("expansions", root.get().getFullPathName());
    // toString(0) gives the full path, which is compared with the root set above. The last entry
    // looks for "Strings" below the folder, so the File object must reach the real directory and
    // not just print the right text.
    run ("var f = FileSystem.getFolder(FileSystem.Expansions);\n"
         "Globals.r = [typeof f, f.toString(0) == Globals.expansions, f.getChildFile(\"Strings\").isDirectory()];");

    EXPECT_EQ (globalJson ("r"), "[\"object\", true, true]");
}

TEST_F (ExpansionObjects, AReferenceListsTheExpansionsResources)
{
    // Pool resources are listed with the {EXP::Strings} prefix, while user presets are listed by
    // their path below UserPresets, without the extension. getWildcardReference merely forms the
    // name: no x.json exists. rebuildUserPresets answers false because a file-based expansion has
    // no package to rebuild from.
    run ("Globals.r = {\n"
         "  maps: e.getSampleMapList(), images: e.getImageList(), audio: e.getAudioFileList(),\n"
         "  midi: e.getMidiFileList(), presets: e.getUserPresetList(),\n"
         "  name: e.getProperties().Name, version: e.getProperties().Version, tags: e.getProperties().Tags,\n"
         "  wildcard: e.getWildcardReference(\"x.json\"), type: e.getExpansionType(),\n"
         "  root: e.getRootFolder().toString(0) == Globals.root,\n"
         "  samples: e.getSampleFolder().toString(0) == Globals.root + \"/Samples\",\n"
         "  rebuilt: e.rebuildUserPresets()\n"
         "};\n"
         "e.setAllowDuplicateSamples(false);");

    const auto r = global ("r");
    EXPECT_EQ (juce::JSON::toString (r["maps"], true), "[\"{EXP::Strings}Legato\"]");
    EXPECT_EQ (juce::JSON::toString (r["images"], true), "[\"{EXP::Strings}img.png\"]");
    EXPECT_EQ (juce::JSON::toString (r["audio"], true), "[\"{EXP::Strings}a.wav\"]");
    EXPECT_EQ (juce::JSON::toString (r["midi"], true), "[]");
    EXPECT_EQ (juce::JSON::toString (r["presets"], true), "[\"Bank/Category/Preset\"]");
    EXPECT_EQ (r["name"].toString(), "Strings");
    EXPECT_EQ (r["version"].toString(), "2.0.0");
    EXPECT_EQ (r["tags"].toString(), "soft");
    EXPECT_EQ (r["wildcard"].toString(), "{EXP::Strings}x.json");
    EXPECT_EQ ((int) r["type"], 0);
    EXPECT_TRUE ((bool) r["root"]);
    EXPECT_TRUE ((bool) r["samples"]);
    EXPECT_FALSE ((bool) r["rebuilt"]);

    // The script's last statement has no result to compare, so its effect is read from the sample
    // pool that belongs to this expansion.
    auto* sounds = dynamic_cast<ModulatorSamplerSoundPool*> (handler.getExpansion (0)->getPoolCollection()->getSampleSoundPool());
    ASSERT_NE (sounds, nullptr);
    EXPECT_FALSE (sounds->isAllowDuplicateSamples());
}

TEST_F (ExpansionObjects, TheSampleFolderMovesOnlyToAnotherFolder)
{
    // The first two calls are refused, one for its folder and one because a text is not a File
    // object. The third names an existing folder elsewhere, and getSampleFolder() answers with it
    // at once, without a new scan.
    run ("Globals.r = [\n"
         "  e.setSampleFolder(FileSystem.fromAbsolutePath(Globals.root.toUpperCase() == Globals.root ? Globals.root : Globals.root + \"/SAMPLES\")),\n"
         "  e.setSampleFolder(\"not a file\"),\n"
         "  e.setSampleFolder(FileSystem.fromAbsolutePath(Globals.outside)),\n"
         "  e.getSampleFolder().toString(0) == Globals.outside\n"
         "];");

    EXPECT_EQ (globalJson ("r"), "[false, false, true, true]");
    // The move is kept on disk as a redirect file inside the expansion's own Samples folder. It
    // holds the bare path of the target, with no line break after it.
    EXPECT_EQ (strings.getChildFile ("Samples/LinkOSX").loadFileAsString(), outside.get().getFullPathName());
}

TEST_F (ExpansionObjects, DataFilesAreReadAndWrittenInsideTheExpansionAlone)
{
    outside.get().getChildFile ("secret.json").replaceWithText ("{\"secret\": 1}");
    // The link lies inside the data folder but leads out of it. A check on the text of the path
    // alone would accept "escape/secret.json", so the real location has to be judged, for reads as
    // well as for writes.
    ASSERT_TRUE (outside.get().createSymbolicLink (strings.getChildFile ("AdditionalSourceCode/escape"), false));
    setGlobal ("absolute", outside.get().getChildFile ("secret.json").getFullPathName());

    // The first five entries stay inside the data folder: writing "sub/y.json" creates the folder
    // "sub", which is then refused as a file to load. The other six leave the folder by "..", by
    // an absolute path or through the link. Reads answer undefined, which typeof shows as "void",
    // and writes answer false.
    run ("Globals.r = [\n"
         "  e.loadDataFile(\"data.json\").x,\n"
         "  e.writeDataFile(\"sub/y.json\", {y: 2}),\n"
         "  e.loadDataFile(\"sub/y.json\").y,\n"
         "  typeof e.loadDataFile(\"missing.json\"),\n"
         "  typeof e.loadDataFile(\"sub\"),\n"
         "  typeof e.loadDataFile(\"../../../\" + \"secret.json\"),\n"
         "  typeof e.loadDataFile(Globals.absolute),\n"
         "  typeof e.loadDataFile(\"escape/secret.json\"),\n"
         "  e.writeDataFile(\"../x.json\", {x: 1}),\n"
         "  e.writeDataFile(\"escape/written.json\", {x: 1}),\n"
         "  e.writeDataFile(Globals.absolute, {x: 1})\n"
         "];");

    EXPECT_EQ (globalJson ("r"), "[1, true, 2, \"void\", \"void\", \"void\", \"void\", \"void\", false, "
                                 "false, false]");
    EXPECT_EQ (strings.getChildFile ("AdditionalSourceCode/sub/y.json").loadFileAsString(), "{\n  \"y\": 2\n}");
    EXPECT_FALSE (outside.get().getChildFile ("written.json").exists());
    EXPECT_FALSE (strings.getChildFile ("x.json").exists());
    EXPECT_EQ (outside.get().getChildFile ("secret.json").loadFileAsString(), "{\"secret\": 1}");

    // Six fits the three reads and three writes that leave the folder. The missing file and the
    // folder "sub" answer "void" without adding a report.
    const auto texts = reports.getReports();
    EXPECT_EQ (texts.size(), 6) << texts.joinIntoString ("\n");
    EXPECT_TRUE (texts.contains ("The data file \"../x.json\" is outside the expansion's folder")) << texts.joinIntoString ("\n");
}

// An expansion copied from an older system may sit in a folder of a Latin-1
// name and carry presets of such names: the scan finds it, its presets are
// listed by names that name their files, and its data files are read inside
// it. Listing them wrote past the text of each name, and the real path of a
// data file's folder broke the heap.
TEST_F (ExpansionObjects, AnExpansionInAFolderWhoseNameIsNoUtf8ListsItsPresetsAndReadsItsData)
{
    // In this style the child process starts the test program again and runs this test from its
    // beginning up to EXPECT_EXIT, instead of carrying on from a fork. That matters in a program
    // with several threads, as a fork copies just the calling one. The folders and files made
    // below are therefore made in the child too.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // The byte 0xE9 is "é" in Latin-1 but an unfinished sequence in UTF-8. The literal must end
    // right after the escape, since a hex escape takes in every hex digit that follows.
    const auto cafe = makeFolderNamed (root.get(), "Caf\xe9");
    const auto presets = makeFolderNamed (makeFolderNamed (cafe, "UserPresets"), "Voil\xe0");
    const auto data = makeFolderNamed (cafe, "AdditionalSourceCode");
    const auto names = namesThatAreNoUtf8 (".preset");
    ASSERT_TRUE (presets != juce::File() && data != juce::File());
    ASSERT_TRUE (writeFileNamed (cafe, "expansion_info.xml", "<ExpansionInfo Name=\"Cafe\"/>"));
    ASSERT_TRUE (writeFileNamed (data, "data.json", "{\"x\": 3}"));

    for (const auto& name : names)
        ASSERT_TRUE (writeFileNamed (presets, name, "<Preset/>"));

    // The body runs in the child process, so a damaged heap ends that process and not the whole
    // test program. A failed expectation in the child would not reach the parent, so each check is
    // folded into ok, and the exit code carries the result. _Exit leaves at once, without running
    // destructors.
    EXPECT_EXIT (
        {
            bool ok = handler.createAvailableExpansions() && handler.getNumExpansions() == 2;

            for (int i = 0; i < handler.getNumExpansions(); ++i)
                ok = ok && (handler.getExpansion (i)->getName() == "Cafe") == (handler.getExpansion (i)->getRootFolder() == cafe);

            runInit ("var c = Engine.createExpansionHandler().getExpansion(\"Cafe\");\n"
                     "Globals.r = [c.getUserPresetList(), c.loadDataFile(\"data.json\").x];");
            const auto r = global ("r");
            juce::Array<juce::File> listed;

            for (const auto& name : *r[0].getArray())
                listed.add (cafe.getChildFile ("UserPresets").getChildFile (name.toString() + ".preset"));

            ok = ok && areTheFilesNamed (listed, presets, names) && (int) r[1] == 3;
            std::_Exit (ok ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

// An expansion's data file is written only where loadDataFile reads it back,
// and a text loadDataFile refuses is told: an object of 10,001 properties was
// written, and read back as nothing without a word.
TEST_F (ExpansionObjects, ADataFileIsWrittenOnlyWhereItIsReadBack)
{
    auto* e = handler.getExpansion (0);
    ASSERT_NE (e, nullptr);
    // Made directly around the handler's expansion, so C++ can call the methods without a script.
    // The handler keeps ownership of the expansion.
    ScriptExpansionReference r (processor, e);
    const auto file = strings.getChildFile ("AdditionalSourceCode/big.json");
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (file.replaceWithText ("held"));

    // The var on the next line takes shared ownership of the object. The raw pointer is kept for
    // changing properties and is valid as long as that var lives.
    auto* o = new juce::DynamicObject();
    const juce::var object (o);

    // Gives the names n0 to n10000, which is 10001 properties and one more than the reader takes.
    for (int i = 0; i < 10001; ++i)
        o->setProperty ("n" + juce::String (i), i);

    reports.clear();
    EXPECT_FALSE (r.writeDataFile ("big.json", object));
    // The old text is still there, so the refusal came before the file was touched.
    EXPECT_EQ (file.loadFileAsString(), "held");
    const auto reason = file.getFullPathName().quoted() + ": The JSON text holds more than 10000 names in one object";
    EXPECT_EQ (reports.getReports(), juce::StringArray ("Not written, the engine would not read it back: " + reason));

    // Leaves n0 to n9999, exactly 10000 names, and that many pass: the limit itself is still
    // allowed. Reading n9999 back shows that the last one arrived.
    o->removeProperty ("n10000");
    reports.clear();
    EXPECT_TRUE (r.writeDataFile ("big.json", object));
    EXPECT_EQ ((int) r.loadDataFile ("big.json")["n9999"], 9999);
    EXPECT_TRUE (reports.getReports().isEmpty()) << reports.getReports().joinIntoString ("\n");

    o->setProperty ("n10000", 1);
    ASSERT_TRUE (file.replaceWithText (juce::JSON::toString (object)));
    EXPECT_TRUE (r.loadDataFile ("big.json").isVoid());
    EXPECT_EQ (reports.getReports(), juce::StringArray (reason));

    // A script's function has no JSON text: JUCE wrote its source, which the
    // load refused.
    ASSERT_TRUE (file.replaceWithText ("held"));
    reports.clear();
    run ("Globals.w = e.writeDataFile(\"big.json\", {f: function () { return 1; }});");
    EXPECT_EQ (globalJson ("w"), "false");
    EXPECT_EQ (file.loadFileAsString(), "held");
    EXPECT_EQ (reports.getReports(), juce::StringArray ("Not written, the engine would not read it back: " + file.getFullPathName().quoted()
                                                         + ": The value holds what JSON has no text for (undefined, a function or an object of the engine)"));
}

// The data files of an expansion are written by the checked text writer, as
// the File object's are: JUCE's asserted on a name of more characters than the
// file system takes and tried a folder again for half a second.
TEST_F (ExpansionObjects, DataFilesThatCannotBeWrittenFailAtOnce)
{
    auto* e = handler.getExpansion (0);
    ASSERT_NE (e, nullptr);
    ScriptExpansionReference r (processor, e);
    const auto data = strings.getChildFile ("AdditionalSourceCode");
    ASSERT_TRUE (data.getChildFile ("folder.json").createDirectory().wasOk());
    // create() makes the missing folder as well, so full.json becomes a directory with a file in
    // it.
    ASSERT_TRUE (data.getChildFile ("full.json/inside.json").create().wasOk());

    JuceAssertionTrap trap;
    // 295 characters and the five of ".json" make 300, above the 255 bytes that common file
    // systems allow for one name. The empty folder is a case of its own: a system call that
    // removes a file's old version can also remove an empty directory, while a filled one resists
    // it.
    const struct { const char* what; juce::String path; } refused[] = {
        { "a name of 300 characters", juce::String::repeatedString ("n", 295) + ".json" },
        { "a name of 300 characters in a sub-folder", "sub/" + juce::String::repeatedString ("n", 300) },
        { "an empty folder", "folder.json" },
        { "a folder with a file", "full.json" },
    };

    for (const auto& c : refused)
    {
        // JUCE's writer sleeps before each of four more tries.
        reports.clear();
        // The counter belongs to this thread, so the difference covers the one call below as long
        // as writeDataFile writes on its caller's thread.
        const auto sleepsBefore = sleepsOfThisThread;
        EXPECT_FALSE (r.writeDataFile (c.path, juce::JSON::parse ("{\"x\": 1}"))) << c.what;
        EXPECT_EQ (sleepsOfThisThread - sleepsBefore, 0) << c.what << " is tried again and again";
        EXPECT_TRUE (trap.takeFired().isEmpty()) << c.what;
        EXPECT_TRUE (reports.getReports().joinIntoString ("\n").contains ("Can't write")) << c.what << ": "
                                                                                          << reports.getReports().joinIntoString ("\n");
    }

    EXPECT_TRUE (data.getChildFile ("folder.json").isDirectory());
    EXPECT_TRUE (data.getChildFile ("full.json/inside.json").existsAsFile());
    // The search does not go into sub-folders, and folder.json and full.json are directories, so
    // data.json is the one file to count. A temporary file left beside a failed target would make
    // it two.
    EXPECT_EQ (data.getNumberOfChildFiles (juce::File::findFiles), 1) << "only data.json; no sibling stays behind";
}

// A pipe (or a device such as /dev/zero) exists "as a file": each read of one
// that an expansion's files or a package put in a file's place once waited in
// its open or read on for ever.
TEST_F (ExpansionObjects, FilesThatArePipesAreNeverRead)
{
    auto* e = handler.getExpansion (0);
    ASSERT_NE (e, nullptr);
    ScriptExpansionReference r (processor, e);
    ScriptExpansionHandler h (processor);
    const auto linked = outside.get().getChildFile ("Linked");
    ASSERT_TRUE (linked.createDirectory().wasOk());

    // Each row gives a name for messages, the path to put the pipe at, and a call that answers
    // true when the pipe was refused properly. Refusal differs by row: the data file loads as
    // undefined, the expansion still initialises and keeps its own Samples folder, and a plain
    // folder's redirect gives an invalid File.
    expectEveryPipeRefused ({
        { "a data file", strings.getChildFile ("AdditionalSourceCode/pipe.json"), [&] { return r.loadDataFile ("pipe.json").isVoid(); } },
        { "a sample folder's redirect", strings.getChildFile ("Samples/LinkOSX"),
          [&] { return e->initialise().wasOk() && e->getSubDirectory (FileHandlerBase::Samples) == strings.getChildFile ("Samples"); } },
        { "a folder's redirect", linked.getChildFile ("LinkOSX"), [&] { return FileHandlerBase::getRedirectedFolder (linked) == juce::File(); } },
        { "a package to install", packages.getChildFile ("pipe.pz1"), [&]
          {
              // The var owns the new File object through its reference count and frees it when the
              // lambda returns.
              const juce::var package (new ScriptingObjects::ScriptFile (processor, packages.getChildFile ("pipe.pz1")));
              return h.getExpansionForInstallPackage (package).isVoid() && ! h.installExpansionFromPackage (package, 2);
          } },
    });

    EXPECT_TRUE (reports.getReports().joinIntoString ("\n").contains ("pipe.json\" is not a regular file"))
        << reports.getReports().joinIntoString ("\n");
}

TEST_F (ExpansionObjects, AReferenceToADestroyedExpansionAnswersNeutrally)
{
    const auto folder = root.get().getChildFile ("Gone");
    folder.createDirectory();
    // This expansion is owned by the test and not by the handler, so the test can destroy it while
    // a reference to it remains.
    auto gone = std::make_unique<Expansion> (&mc, folder);
    ASSERT_TRUE (gone->initialise().wasOk());

    // The var keeps the reference object alive, so r may still be used after the expansion has
    // been destroyed.
    juce::var reference (new ScriptExpansionReference (processor, gone.get()));
    auto* r = dynamic_cast<ScriptExpansionReference*> (reference.getObject());
    EXPECT_TRUE (r->referenceIsValid());
    gone.reset();

    EXPECT_TRUE (r->referenceIsGone());
    // -1 differs from both kinds, 0 and 1, so a script can tell a lost expansion from a file-based
    // one.
    EXPECT_EQ (r->getExpansionType(), -1);
    EXPECT_EQ (r->getWildcardReference ("x"), "");
    EXPECT_FALSE (r->rebuildUserPresets());
    EXPECT_FALSE (r->setSampleFolder (juce::var()));
    EXPECT_FALSE (r->writeDataFile ("x.json", 1));

    // The list methods answer undefined here and not an empty array, so a script can tell a lost
    // expansion from one without resources.
    for (const auto& v : { r->getSampleMapList(), r->getImageList(), r->getAudioFileList(), r->getMidiFileList(),
                           r->getDataFileList(), r->getUserPresetList(), r->getProperties(), r->loadDataFile ("data.json"),
                           r->getRootFolder(), r->getSampleFolder() })
        EXPECT_TRUE (v.isVoid());

    // These two return nothing. The check is that they come back although the expansion no longer
    // exists.
    r->setAllowDuplicateSamples (true);
    r->unloadExpansion();
}

TEST_F (ExpansionObjects, TheScriptHearsMessagesAndChangesOfTheCurrentExpansion)
{
    // The second setErrorFunction passes a number, which does not replace the function set before:
    // "hello" still reaches the log. setErrorMessage reports with critical false, hence the
    // ":status" ending.
    run ("Globals.log = [];\n"
         "eh.setErrorFunction(function(message, critical) { Globals.log.push(message + (critical ? \":critical\" : \":status\")); });\n"
         "eh.setErrorFunction(5);\n"
         "eh.setExpansionCallback(function(x) { Globals.log.push(typeof x == \"object\" ? x.getProperties().Name : \"none\"); });\n"
         "eh.setErrorMessage(\"hello\");\n"
         "eh.setCurrentExpansion(\"Strings\");\n");

    settle();
    EXPECT_EQ (globalJson ("log"), "[\"hello:status\", \"Strings\"]");

    // Unloading the current expansion tells every handler.
    runInit ("var eh = Engine.createExpansionHandler();\n"
             "var other = Engine.createExpansionHandler();\n"
             "Globals.log = [];\n"
             "other.setExpansionCallback(function(x) { Globals.log.push(typeof x == \"object\" ? \"some\" : \"none\"); });\n"
             "eh.getCurrentExpansion().unloadExpansion();\n"
             "Globals.left = eh.getExpansionList().length;");
    settle();
    // A single entry says two things: the handler object that did not unload the expansion was
    // told, and the callback from the earlier script is no longer called. That one would have
    // pushed a second "none", as it looks up Globals.log when it runs.
    EXPECT_EQ (globalJson ("log"), "[\"none\"]");
    EXPECT_EQ ((int) global ("left"), 0);
    EXPECT_EQ (handler.getCurrentExpansion(), nullptr);
}

TEST_F (ExpansionObjects, AllowedKindsComeFromAnArrayAlone)
{
    // A text is ignored, so the list stays at one. An empty array allows no kind and empties the
    // list. Naming the kinds again brings "Strings" back, and the handler keeps them in the order
    // given, 1 before 0.
    run ("eh.setAllowedExpansionTypes(\"0\");\n"
         "Globals.a = eh.getExpansionList().length;\n"
         "eh.setAllowedExpansionTypes([]);\n"
         "Globals.b = eh.getExpansionList().length;\n"
         "eh.setAllowedExpansionTypes([eh.Intermediate, eh.FileBased]);\n"
         "Globals.c = eh.getExpansionList().length;");

    EXPECT_EQ ((int) global ("a"), 1);
    EXPECT_EQ ((int) global ("b"), 0);
    EXPECT_EQ ((int) global ("c"), 1);
    EXPECT_EQ (handler.getAllowedExpansionTypes(), juce::Array<int> ({ 1, 0 }));
}

/** Holds the loading thread at the start of an install until the test lets it go. */
struct InstallGate : public ExpansionHandler::Listener
{
    // Runs on the thread that performs the install and blocks it there. The wait has no time
    // limit, so whoever adds this listener must signal release, or the install and any join on its
    // thread hang.
    void expansionInstallStarted (const juce::File&, const juce::File&, const juce::File&) override
    {
        started.signal();
        release.wait (-1);
    }

    // Both events reset themselves after letting one waiter through, and a signal given before the
    // wait is kept. It therefore does not matter which thread gets to its line first.
    juce::WaitableEvent started, release;
};

TEST_F (ExpansionObjects, AnInstallReportsItsStatesToTheScriptInOrder)
{
    const auto package = PackageWriter::write (packages.get().getChildFile ("Pads.pz1"), PackageWriter::create ("Pads", 3));
    setGlobal ("package", package.getFullPathName());
    setGlobal ("samples", outside.get().getFullPathName());

    // Each report becomes one row: status, the types of the two progress values, the three files
    // and the expansion's name. Storing eh in Globals lets C++ fetch the handler object later. The
    // first install is refused because its package is a text and not a File object; the second
    // starts.
    run ("Globals.states = [];\n"
         "Globals.eh = eh;\n"
         "eh.setInstallCallback(function(s) {\n"
         "  Globals.states.push([s.Status, typeof s.Progress, typeof s.TotalProgress, s.SourceFile.toString(1),\n"
         "                       s.TargetFolder.toString(3), s.SampleFolder.toString(0) == Globals.samples,\n"
         "                       typeof s.Expansion == \"object\" ? s.Expansion.getProperties().Name : \"none\"]);\n"
         "});\n"
         "eh.setInstallFullDynamics(true);\n"
         "var file = FileSystem.fromAbsolutePath(Globals.package);\n"
         "Globals.r = [eh.installExpansionFromPackage(Globals.package, FileSystem.Samples),\n"
         "             eh.installExpansionFromPackage(file, FileSystem.fromAbsolutePath(Globals.samples)),\n"
         "             typeof eh.getExpansionForInstallPackage(file), typeof eh.getExpansionForInstallPackage(5)];\n");

    // The installed expansion is made of plain files: no package expansion to return.
    EXPECT_EQ (globalJson ("r"), "[false, true, \"void\", \"void\"]");
    EXPECT_TRUE (handler.isInstallingFullDynamics());
    settle();

    // The three rows differ in the status (0 started, 1 running, 2 ended) and in the last entry:
    // the expansion is named in the final row, once it exists.
    const juce::String start ("[0, \"number\", \"number\", \"Pads\", \"Pads\", true, \"none\"]");
    const juce::String tick ("[1, \"number\", \"number\", \"Pads\", \"Pads\", true, \"none\"]");
    const juce::String end ("[2, \"number\", \"number\", \"Pads\", \"Pads\", true, \"Pads\"]");
    // Reads the global list anew at each call. The list is not cleared between the two installs,
    // so the later check sees the rows of both.
    auto states = [this]
    {
        juce::StringArray list;

        for (const auto& s : *global ("states").getArray())
            list.add (juce::JSON::toString (s, true));

        return list;
    };

    EXPECT_EQ (states(), juce::StringArray (juce::Array<juce::String> { start, end })) << states().joinIntoString ("\n");
    EXPECT_EQ (handler.getNumExpansions(), 2);

    // Another install, on a thread of its own, reaches the same state; a tick
    // of its timer comes while the extraction waits at the start.
    auto* script = dynamic_cast<ScriptExpansionHandler*> (global ("eh").getObject());
    // The pointer stays valid because Globals.eh holds the object and no script is run again in
    // this test.
    ASSERT_NE (script, nullptr);
    ASSERT_NE (script->getInstallState(), nullptr);

    InstallGate gate;
    // Added before the thread starts, and removed below after the join, so the install cannot run
    // past the gate or call it once it is gone.
    handler.addListener (&gate);
    std::thread loading ([&] { handler.installFromResourceFile (package, outside.get()); });

    // Waiting until the install has begun puts the tick between the states 0 and 2. Without it,
    // the tick could come before the start.
    gate.started.wait (-1);
    // Reports of different threads keep no order among themselves.
    settle();
    // Called by hand, so that exactly one tick falls at a known point while the extraction is
    // held.
    script->getInstallState()->timerCallback();
    // Must come before the join, since the loading thread cannot finish until it is released.
    gate.release.signal();
    loading.join();
    handler.removeListener (&gate);
    settle();

    // The second install went through the handler and not through the script, yet the script's
    // state reported it, because the state listens to the handler.
    EXPECT_EQ (states(), juce::StringArray (juce::Array<juce::String> { start, end, start, tick, end })) << states().joinIntoString ("\n");
    EXPECT_EQ (script->getInstallState()->getStatus(), ScriptExpansionHandler::InstallState::Ended);
}

TEST_F (ExpansionObjects, OnlyTheLatestInstallStateReportsAndARefusedOneStaysSilent)
{
    const auto package = PackageWriter::write (packages.get().getChildFile ("Pads.pz1"), PackageWriter::create ("Pads", 1));
    // Builds a package by hand whose metadata is an empty JSON object, so there is no name to
    // install under.
    juce::MemoryOutputStream nameless;
    nameless.writeInt (0);
    nameless.writeString ("{}");
    nameless.writeInt (1);
    const auto namelessFile = PackageWriter::write (packages.get().getChildFile ("Nameless.pz1"), nameless.getMemoryBlock());

    run ("Globals.statuses = [];\n"
         "Globals.log = [];\n"
         "Globals.eh = eh;\n"
         "eh.setErrorFunction(function(m, c) { Globals.log.push(m + (c ? \":critical\" : \":status\")); });\n"
         "eh.setInstallCallback(function(s) { Globals.statuses.push(s.Status); });\n"
         "Globals.r = eh.installExpansionFromPackage(\"Pads.pz1\", 2);");

    auto* script = dynamic_cast<ScriptExpansionHandler*> (global ("eh").getObject());
    ASSERT_NE (script, nullptr);
    EXPECT_FALSE ((bool) global ("r"));
    // A package given as text is refused before a state is made.
    EXPECT_EQ (script->getInstallState(), nullptr);

    // A package naming no expansion leaves a state that never reports.
    const juce::var namelessObject (new ScriptingObjects::ScriptFile (processor, namelessFile));
    // A package that is a File gets a state even though its metadata is refused, and that state
    // stays at Made.
    EXPECT_FALSE (script->installExpansionFromPackage (namelessObject, 2));
    ASSERT_NE (script->getInstallState(), nullptr);
    EXPECT_EQ (script->getInstallState()->getStatus(), ScriptExpansionHandler::InstallState::Made);
    EXPECT_TRUE (script->getExpansionForInstallPackage (namelessObject).isVoid());
    // Settling first gives a stray report the time to arrive, so the empty list below means that
    // none was sent.
    settle();
    EXPECT_EQ (globalJson ("statuses"), "[]");
    EXPECT_EQ (globalJson ("log"), "[\"Can't read metadata of package:status\"]");

    // Each install with a callback replaces the state: the old one hears no more.
    const juce::var packageObject (new ScriptingObjects::ScriptFile (processor, package));
    const juce::var sampleFolder (new ScriptingObjects::ScriptFile (processor, outside.get()));
    // Three installs give three pairs of 0 and 2. If the first state still listened after the
    // second call replaced it, the later installs would each report twice. The third goes through
    // the handler alone and is heard by the state of the second.
    EXPECT_TRUE (script->installExpansionFromPackage (packageObject, sampleFolder));
    EXPECT_TRUE (script->installExpansionFromPackage (packageObject, sampleFolder));
    EXPECT_TRUE (handler.installFromResourceFile (package, outside.get()));
    settle();
    EXPECT_EQ (globalJson ("statuses"), "[0, 2, 0, 2, 0, 2]");

    // An expansion installed elsewhere is not the one the state waits for.
    ScriptExpansionHandler::InstallState state (*script);
    // The events are passed in by hand: the start names the folder "Elsewhere", but the expansion
    // reported as installed is "Strings". The state still ends, and its status object has no
    // expansion in it.
    state.expansionInstallStarted (root.get().getChildFile ("Elsewhere"), package, outside.get());
    state.expansionInstalled (handler.getExpansion (0));
    EXPECT_EQ (state.getStatus(), ScriptExpansionHandler::InstallState::Ended);
    EXPECT_TRUE (state.createStatusObject()["Expansion"].isVoid());
}

TEST_F (ExpansionObjects, ADamagedPackageReachesTheErrorFunctionAndChangesNothing)
{
    auto bytes = PackageWriter::create ("Pads", 3);
    // Half of the bytes still holds readable metadata, so the install begins and fails later,
    // during the extraction.
    bytes.setSize (bytes.getSize() / 2);
    setGlobal ("package", PackageWriter::write (packages.get().getChildFile ("Pads.pz1"), bytes).getFullPathName());
    setGlobal ("samples", outside.get().getFullPathName());
    // Selected before the script runs, so the checks below can show that a failed install leaves
    // the selection alone. The settle() after it keeps that change out of the logs set up next.
    handler.setCurrentExpansionByName ("Strings");
    settle();

    run ("Globals.log = [];\n"
         "Globals.states = [];\n"
         "eh.setErrorFunction(function(m, c) { if (c) Globals.log.push(m); });\n"
         "eh.setInstallCallback(function(s) { Globals.states.push(s.Status); });\n"
         "Globals.r = eh.installExpansionFromPackage(FileSystem.fromAbsolutePath(Globals.package),\n"
         "                                           FileSystem.fromAbsolutePath(Globals.samples));");
    settle();

    // True says that the install was started, not that it succeeded. The failure arrives through
    // the error function, and the state still goes from 0 to 2.
    EXPECT_TRUE ((bool) global ("r"));
    EXPECT_EQ (globalJson ("states"), "[0, 2]");
    EXPECT_EQ (global ("log").size(), 1) << globalJson ("log");
    ASSERT_EQ (handler.getNumExpansions(), 1);
    EXPECT_EQ (handler.getCurrentExpansion(), handler.getExpansion (0));
    EXPECT_FALSE (root.get().getChildFile ("Pads/info.zqy").exists());
}

TEST_F (ExpansionObjects, AFullInstrumentProjectKeepsItsStateWhenAScriptPicksTheFirstExpansion)
{
    run ("Globals.r = eh.setCurrentExpansion(\"Strings\");");
    // With the plain type, selecting an expansion creates no default handler. This is the
    // counterpart to the same selection under "Full" below.
    EXPECT_EQ (handler.getDefaultHandler(), nullptr);
    // Clears the selection without a message, so that the next selection again starts from no
    // current expansion.
    handler.setCurrentExpansion (nullptr, juce::dontSendNotification);

    handler.setExpansionTypeFromSetting ("Full");
    run ("Globals.r = eh.setCurrentExpansion(\"Strings\");");

    EXPECT_TRUE ((bool) global ("r"));
    auto* defaults = dynamic_cast<FullInstrumentExpansion::DefaultHandler*> (handler.getDefaultHandler());
    ASSERT_NE (defaults, nullptr);
    // The kept state is a tree of the main synth chain: its type is Processor, it carries the
    // chain's ID, and it includes the child processors.
    const auto& state = defaults->getDefaultState();
    EXPECT_TRUE (state.hasType ("Processor"));
    EXPECT_EQ (state["ID"].toString(), mc.getMainSynthChain()->getId());
    EXPECT_TRUE (state.getChildWithName ("ChildProcessors").isValid());

    handler.setDefaultHandler (nullptr);
    settle();
}

/** Beside "Strings", a packed expansion "Keys" whose package carries a data
    file and two user presets. */
struct PackedExpansionObjects : public ExpansionObjects
{
    // The base constructor has already loaded "Strings" as a file-based expansion, so the new type
    // applies to what the second scan adds. The same content is written twice: as a package file
    // outside the root, ready to install, and as info.zqy in the folder "Keys", as if it had been
    // installed.
    PackedExpansionObjects()
    {
        handler.setExpansionType<IntermediateExpansion>();
        const auto data = PackageWriter::createPoolStream ({ { "{EXP::Keys}data.json", PackageWriter::textItem ("{\"x\": 7}") } });
        content = PackageWriter::createContent ("Keys", PackageWriter::createPresetFolderTree ({ "Soft", "Hard" }),
                                                { { "AdditionalSourceCode", data } });

        package = PackageWriter::write (packages.get().getChildFile ("Keys.pz1"), PackageWriter::createPacked ("Keys", content, 1));
        keys = root.get().getChildFile ("Keys");
        const auto packed = PackageWriter::packContent (content);
        keys.createDirectory();
        keys.getChildFile ("info.zqy").replaceWithData (packed.getData(), packed.getSize());
        // The scan needs info.zqy in place, as that file is what the folder "Keys" is recognised
        // by. It also unpacks the user presets to disk, which a test below relies on.
        handler.createAvailableExpansions();
        setGlobal ("package", package.getFullPathName());
    }

    juce::ValueTree content;
    juce::File package, keys;
};

TEST_F (PackedExpansionObjects, APackedExpansionAnswersFromItsPackage)
{
    // The short name and the {EXP::Keys} form reach the same item. "Keys" was put into the root by
    // hand, yet it is found for the package file, so the match does not depend on an install
    // having taken place. The write comes last, after the file list was taken.
    run ("var k = eh.getExpansion(\"Keys\");\n"
         "var file = FileSystem.fromAbsolutePath(Globals.package);\n"
         "Globals.r = {\n"
         "  type: k.getExpansionType(), data: k.loadDataFile(\"data.json\").x,\n"
         "  wildcardData: k.loadDataFile(\"{EXP::Keys}data.json\").x, missing: typeof k.loadDataFile(\"nope.json\"),\n"
         "  files: k.getDataFileList(), presets: k.getUserPresetList(),\n"
         "  forPackage: eh.getExpansionForInstallPackage(file).getProperties().Name,\n"
         "  written: k.writeDataFile(\"own.json\", {y: 1})\n"
         "};");

    const auto r = global ("r");
    EXPECT_EQ ((int) r["type"], 1);
    EXPECT_EQ ((int) r["data"], 7);
    EXPECT_EQ ((int) r["wildcardData"], 7);
    EXPECT_EQ (r["missing"].toString(), "void");
    EXPECT_EQ (juce::JSON::toString (r["files"], true), "[\"{EXP::Keys}data.json\"]");
    ASSERT_EQ (r["presets"].size(), 2) << juce::JSON::toString (r["presets"], true);
    EXPECT_TRUE (r["presets"].getArray()->contains ("Bank/Hard"));
    EXPECT_TRUE (r["presets"].getArray()->contains ("Bank/Soft"));
    EXPECT_EQ (r["forPackage"].toString(), "Keys");
    EXPECT_TRUE ((bool) r["written"]);
    // Writing goes to a plain file in the expansion's folder and not into the package.
    EXPECT_TRUE (keys.getChildFile ("AdditionalSourceCode/own.json").existsAsFile());
}

TEST_F (PackedExpansionObjects, UserPresetsAreRebuiltFromThePackageAlone)
{
    // One preset is edited and the other deleted, so the rebuild has to show both that it
    // overwrites and that it restores. The existence check proves that the presets were on disk
    // beforehand.
    const auto soft = keys.getChildFile ("UserPresets/Bank/Soft.preset");
    ASSERT_TRUE (soft.existsAsFile());
    soft.replaceWithText ("edited");
    keys.getChildFile ("UserPresets/Bank/Hard.preset").deleteFile();

    run ("Globals.r = [eh.getExpansion(\"Keys\").rebuildUserPresets(), e.rebuildUserPresets()];");

    EXPECT_EQ (globalJson ("r"), "[true, false]");
    EXPECT_NE (soft.loadFileAsString(), "edited");
    EXPECT_TRUE (keys.getChildFile ("UserPresets/Bank/Hard.preset").existsAsFile());
    EXPECT_TRUE (strings.getChildFile ("UserPresets/Bank/Category/Preset.preset").existsAsFile());

    // A package that no longer reads rebuilds nothing.
    keys.getChildFile ("info.zqy").replaceWithText ("broken");
    // The expansion is still loaded, but the rebuild reads the package from disk again and fails.
    // The edited text survives, so nothing is written or removed before the package has been read.
    soft.replaceWithText ("edited");
    run ("Globals.r = eh.getExpansion(\"Keys\").rebuildUserPresets();");
    EXPECT_FALSE ((bool) global ("r"));
    EXPECT_EQ (soft.loadFileAsString(), "edited");
}

// A folder link in the expansion's folder is not written through: the
// script hears which, and the rebuild answers false.
TEST_F (PackedExpansionObjects, UserPresetsAreNotRebuiltThroughAFolderLink)
{
    // The real folder must go first, as the link takes its place and leads to the empty folder
    // outside.
    const auto bank = keys.getChildFile ("UserPresets/Bank");
    ASSERT_TRUE (bank.deleteRecursively());
    ASSERT_TRUE (outside.get().createSymbolicLink (bank, true));
    // This local recorder hides the fixture's member of the same name, so the reports checked
    // below are those made from here on.
    ScriptingApi::ScopedSoftReportRecorder reports;

    run ("Globals.r = eh.getExpansion(\"Keys\").rebuildUserPresets();");

    EXPECT_FALSE ((bool) global ("r"));
    EXPECT_EQ (reports.getReports(), juce::StringArray ("The folder link " + bank.getFullPathName().quoted()
                                                        + " is not written through: the presets below it are left out"));
    EXPECT_EQ (outside.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// The package in an expansion's folder is read whole: a pipe there once held
// the read for ever.
TEST_F (PackedExpansionObjects, APackageThatIsAPipeIsNeverRead)
{
    // Found by its folder, so the test does not depend on the order in which the handler lists its
    // expansions.
    Expansion* e = nullptr;

    for (int i = 0; i < handler.getNumExpansions(); ++i)
        if (handler.getExpansion (i)->getRootFolder() == keys)
            e = handler.getExpansion (i);

    ASSERT_NE (e, nullptr);
    ScriptExpansionReference r (processor, e);
    const auto info = keys.getChildFile ("info.zqy");

    // A reader can hang on a pipe in two ways: opening one that has no writer blocks, and one that
    // is fed without pause never reaches an end. Both kinds are tried in turn at the same path.
    for (const auto kind : { EndlessPipe::Kind::feeding, EndlessPipe::Kind::silent })
    {
        // deleteFile also answers true when there is no file, so the second round passes here
        // whether or not the first pipe is still on disk.
        ASSERT_TRUE (info.deleteFile());
        EndlessPipe pipe (info, kind);
        ASSERT_TRUE (pipe.isReady());

        // Starts as true, so the check below fails if the call did not get as far as storing its
        // own answer.
        bool rebuilt = true;
        EXPECT_TRUE (pipe.returnsInTime ([&] { rebuilt = r.rebuildUserPresets(); }));
        EXPECT_FALSE (rebuilt);
    }
}

TEST_F (PackedExpansionObjects, ABrokenPackageReachesTheErrorFunction)
{
    const auto broken = root.get().getChildFile ("Broken");
    broken.createDirectory();
    broken.getChildFile ("info.zqy").replaceWithText ("not a package");

    // The error function is set before the refresh, which is what raises the message. The refresh
    // answers false although a new folder was found, and the list stays at "Strings" and "Keys": a
    // folder with a damaged package is left out without disturbing the others.
    run ("Globals.log = [];\n"
         "eh.setErrorFunction(function(m, c) { Globals.log.push(m); });\n"
         "Globals.r = [eh.refreshExpansions(), eh.getExpansionList().length];");
    settle();

    EXPECT_EQ (globalJson ("r"), "[false, 2]");
    ASSERT_EQ (global ("log").size(), 1) << globalJson ("log");
    EXPECT_TRUE (global ("log")[0].toString().startsWith ("The expansion package is damaged")) << globalJson ("log");
}

TEST_F (PackedExpansionObjects, AnInstalledPackageIsFoundForItsFile)
{
    // Removes the copy the fixture put in place and loads the expansions again, so the "Keys"
    // found afterwards can only come from the install.
    keys.deleteRecursively();
    handler.initialiseExpansions();

    // The callback asks the expansion for its kind at status 2, so the expansion must already be
    // usable when the end is reported. The 1 shows that it was installed as a packed expansion and
    // not as plain files.
    run ("Globals.names = [];\n"
         "eh.setInstallCallback(function(s) { if (s.Status == 2) Globals.names.push(s.Expansion.getExpansionType()); });\n"
         "var file = FileSystem.fromAbsolutePath(Globals.package);\n"
         "Globals.r = eh.installExpansionFromPackage(file, FileSystem.fromAbsolutePath(Globals.outside));");
    settle();

    EXPECT_TRUE ((bool) global ("r"));
    EXPECT_EQ (globalJson ("names"), "[1]");

    // A new script with a new handler object finds the expansion too, so the link between package
    // and expansion is not kept in the object that installed it.
    run ("Globals.found = eh.getExpansionForInstallPackage(FileSystem.fromAbsolutePath(Globals.package)).getExpansionType();");
    EXPECT_EQ ((int) global ("found"), 1);
}

} // namespace
} // namespace taiv::test
