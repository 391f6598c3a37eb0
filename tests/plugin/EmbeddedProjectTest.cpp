/*
 * Builds processors from the embedded project and checks what they hold, what they write to disk
 * and how they come through damaged data. The first tests cover creation: blocks are expanded,
 * factory presets are written into a folder that is still missing, and a block that fails to
 * expand is logged while the rest goes on. Others check that preset names and paths from trees or
 * saved states cannot lead out of the preset folder. The last ones cover worker threads, state
 * restore and overlay messages, where the order of signals and message pumping decides what can be
 * observed.
 */
#include "codec/zstd/EmbeddedFrame.h"
#include "codec/zstd/ZCompressor.h"
#include "core/platform/OpenFolder.h"
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/PooledUIUpdater.h"
#include "controller/SampleManager.h"
#include "core/threads/SampleThreadPool.h"
#include "plugin/EmbeddedProject.h"
#include "plugin/FrontendProcessor.h"
#include "plugin/UserPresetFiles.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

using taiv::EmbeddedProject;
using taiv::FrontendProcessor;

namespace
{
    // The processor looks for its files below the product data folder: keep
    // every test of this executable away from the user's own.
    const taiv::test::TemporaryHome temporaryHome;

    // A preset location of its own for each test. The parent directory is created but "User
    // Presets" is not, because a missing folder is what makes a processor write the factory
    // presets. The folder's initialiser reads root, so root has to be declared first.
    struct Presets
    {
        juce::TemporaryFile root;
        juce::File folder = root.getFile().getChildFile ("User Presets");
        Presets() { root.getFile().createDirectory(); }
    };

    // Returns a copy with the second half of its bytes changed and the size kept. XOR with a value
    // other than zero alters every byte it touches: in a block of 10 bytes, indices 5 to 9 all
    // differ afterwards. The equal size matters to the tests that check a block is not recognised
    // by its size alone.
    juce::MemoryBlock corrupted (const EmbeddedProject::Block& block)
    {
        juce::MemoryBlock copy (block.data, block.size);
        // Keep the frame header; damage the compressed content.
        for (size_t i = copy.getSize() / 2; i < copy.getSize(); ++i)
            copy[i] = (char) (copy[i] ^ 0x5a);
        return copy;
    }
}

TEST (PluginCreation, BuildsTheProcessorFromTheBuiltInProject)
{
    Presets presets;
    // Counted against the value at the start and not against zero, so processors that live
    // elsewhere in the executable do not disturb the test.
    const auto instancesBefore = FrontendProcessor::getNumInstances();

    {
        auto p = taiv::createFrontendProcessor (EmbeddedProject::getBuiltIn(), presets.folder);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (FrontendProcessor::getNumInstances(), instancesBefore + 1);

        EXPECT_EQ (p->getModuleTree().getProperty ("Type").toString(), "SynthChain");
        EXPECT_EQ (p->getRootModuleId(), "MainSynthChain");
        EXPECT_TRUE (p->getEmbeddedNetworks().hasType ("Networks"));
        EXPECT_TRUE (p->getExternalScripts().hasType ("ExternalScripts"));
        EXPECT_TRUE (p->getCustomFonts().hasType ("CustomFonts"));
        EXPECT_FALSE (p->getEmbeddedDocs().isValid());

        for (auto kind : { FrontendProcessor::AudioFiles, FrontendProcessor::Images,
                           FrontendProcessor::SampleMaps, FrontendProcessor::MidiFiles })
            EXPECT_TRUE (p->getPoolDataProvider (kind).getMetadata().hasType ("PoolData"));

        // An empty message shows that the pools found their data; a processor built without pool
        // streams starts with a missing-file message instead.
        EXPECT_TRUE (p->getOverlayMessage().isEmpty());
        EXPECT_FALSE (p->isSuspended());

        auto& loadingThread = p->getSampleManager().getGlobalSampleThreadPool();
        EXPECT_TRUE (loadingThread.isThreadRunning());
        EXPECT_EQ (loadingThread.getThreadName(), "Sample Loading Thread");
    }

    // The processor went out of scope with the block above, so the count has to be back where it
    // began.
    EXPECT_EQ (FrontendProcessor::getNumInstances(), instancesBefore);
}

TEST (PluginCreation, FirstStartWritesTheFactoryPresetsOnce)
{
    Presets presets;
    auto p = taiv::createFrontendProcessor (EmbeddedProject::getBuiltIn(), presets.folder);

    const auto init = presets.folder.getChildFile ("Factory/Drum Bus Glue.preset");
    ASSERT_TRUE (init.existsAsFile());
    // parseXML gives null for malformed text, so this covers a damaged or half-written file as
    // well as a wrong root tag.
    const auto xml = juce::parseXML (init);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Preset"));

    // A preset the user changed is never overwritten by a later start.
    init.replaceWithText ("mine");
    // The folder exists by now, so the second processor must leave it alone. The text "mine" is no
    // valid preset, which makes any rewrite show up.
    auto again = taiv::createFrontendProcessor (EmbeddedProject::getBuiltIn(), presets.folder);
    EXPECT_EQ (init.loadFileAsString(), "mine");
}

// The existence of the folder decides, not its content. A user who removed the factory presets but
// kept the folder does not get them back at the next start.
TEST (PluginCreation, AnExistingEmptyPresetFolderStaysEmpty)
{
    Presets presets;
    ASSERT_TRUE (presets.folder.createDirectory());
    auto p = taiv::createFrontendProcessor (EmbeddedProject::getBuiltIn(), presets.folder);
    EXPECT_EQ (presets.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// A folder left behind by a failed expansion would look like a finished one to every later start,
// and the presets would never be written. So the failure has to leave nothing.
TEST (PluginCreation, FailedFactoryPresetExpansionLeavesNoFolderSoALaterStartWritesThem)
{
    Presets presets;
    auto project = EmbeddedProject::getBuiltIn();
    const auto broken = corrupted (project.userPresets);
    // The project now points into broken's memory, so broken has to outlive each use of the
    // project.
    project.userPresets = { broken.getData(), broken.getSize() };

    auto p = taiv::createFrontendProcessor (project, presets.folder);
    EXPECT_FALSE (presets.folder.exists());

    // Called directly because creating a processor gives back no result to look at. The folder is
    // still missing here, so the expansion is tried again and fails again.
    const auto result = taiv::UserPresetFiles::writeFactoryPresetsIfMissing (broken.getData(), broken.getSize(), presets.folder);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().startsWith ("Embedded factory presets")) << result.getErrorMessage();

    // The same folder with an intact project: the earlier failures must not stand in the way.
    auto later = taiv::createFrontendProcessor (EmbeddedProject::getBuiltIn(), presets.folder);
    EXPECT_TRUE (presets.folder.getChildFile ("Factory/Drum Bus Glue.preset").existsAsFile());
}

TEST (PluginCreation, CorruptedBlocksStillBuildAProcessor)
{
    struct CapturingLogger : public juce::Logger
    {
        void logMessage (const juce::String& message) override { lines.add (message); }
        juce::StringArray lines;
    };

    CapturingLogger logger;
    // Set before the processor is created, because the failures are logged during creation.
    juce::Logger::setCurrentLogger (&logger);
    Presets presets;
    auto project = EmbeddedProject::getBuiltIn();
    const auto moduleTree = corrupted (project.moduleTree);
    const auto scriptTree = corrupted (project.scriptTree);
    // Three bytes are less than the four-byte magic number that opens a zstd frame, so this block
    // fails at its header, while the two corrupted trees fail in their content.
    const unsigned char garbage[] = { 1, 2, 3 };

    project.moduleTree = { moduleTree.getData(), moduleTree.getSize() };
    project.scriptTree = { scriptTree.getData(), scriptTree.getSize() };
    project.audioPool = { garbage, sizeof (garbage) };

    auto p = taiv::createFrontendProcessor (project, presets.folder);
    ASSERT_NE (p, nullptr);
    // A block that failed leaves an invalid tree, and what is read from it is empty too: no root
    // id without the module tree, no networks without the script tree. The image pool, whose block
    // is intact, still loads.
    EXPECT_FALSE (p->getModuleTree().isValid());
    EXPECT_TRUE (p->getRootModuleId().isEmpty());
    EXPECT_FALSE (p->getEmbeddedNetworks().isValid());
    EXPECT_FALSE (p->getPoolDataProvider (FrontendProcessor::AudioFiles).getMetadata().isValid());
    EXPECT_TRUE (p->getPoolDataProvider (FrontendProcessor::Images).getMetadata().isValid());

    // The processor goes first, so anything it logs while it is torn down still finds the logger.
    // JUCE does not own the logger it is given, so the pointer is cleared while the object is
    // alive.
    p.reset();
    juce::Logger::setCurrentLogger (nullptr);

    // Each failure is logged with the block's name, in the order of creation.
    ASSERT_GE (logger.lines.size(), 3);
    EXPECT_TRUE (logger.lines[0].startsWith ("Embedded module tree: ")) << logger.lines.joinIntoString ("|");
    EXPECT_TRUE (logger.lines[1].startsWith ("Embedded script tree: ")) << logger.lines.joinIntoString ("|");
    EXPECT_TRUE (logger.lines[2].startsWith ("AudioResources.dat: ")) << logger.lines.joinIntoString ("|");
}

TEST (PluginCreation, ABlockExpandedBeforeIsCopiedAndOtherContentExpandsAfresh)
{
    const auto project = EmbeddedProject::getBuiltIn();

    // Each kind of block against what the codec makes of it directly.
    auto check = [] (auto expand, auto expandDirectly, const EmbeddedProject::Block& block, const char* name)
    {
        // A failed ASSERT leaves only this lambda, so the other kind of block is still checked;
        // the trace tells which of the two a failure belongs to.
        SCOPED_TRACE (name);
        juce::ValueTree reference;
        ASSERT_TRUE (expandDirectly (block, reference).wasOk());

        // Two properties are checked on these results. isEquivalentTo compares content, while
        // ValueTree's == and != compare the node behind the handle, so the two have to be equal in
        // content and still be separate nodes.
        juce::ValueTree first, second;
        ASSERT_TRUE (expand (block, first).wasOk());
        ASSERT_TRUE (expand (block, second).wasOk());
        EXPECT_TRUE (first.isEquivalentTo (reference));
        EXPECT_TRUE (second.isEquivalentTo (reference));

        // Every caller owns its tree: a change to one reaches neither the
        // other nor a later expansion.
        EXPECT_NE (first, second);
        first.setProperty ("Changed", true, nullptr);
        first.removeAllChildren (nullptr);
        EXPECT_TRUE (second.isEquivalentTo (reference));

        // Expanded after first was changed and emptied: if the caller had been handed the kept
        // tree itself, the change would show up here.
        juce::ValueTree third;
        ASSERT_TRUE (expand (block, third).wasOk());
        EXPECT_TRUE (third.isEquivalentTo (reference));

        // A block of the same size with other bytes is no copy of the last one.
        const auto broken = corrupted (block);
        // Starts out valid on purpose. A failed expansion has to clear the caller's tree, not just
        // report the error, or old content could pass for the result.
        juce::ValueTree fromBroken ("Stale");
        EXPECT_TRUE (expand ({ broken.getData(), broken.getSize() }, fromBroken).failed());
        EXPECT_FALSE (fromBroken.isValid());

        // The failure in between must not have replaced or spoiled what is kept for the intact
        // block.
        juce::ValueTree again;
        ASSERT_TRUE (expand (block, again).wasOk());
        EXPECT_TRUE (again.isEquivalentTo (reference));
    };

    using Block = EmbeddedProject::Block;
    // Both lambdas of a pair use the same dictionary provider, so a difference can come only from
    // the route taken. The module tree and the script tree need different dictionaries.
    check ([] (const Block& b, juce::ValueTree& t) { return taiv::expandProjectBlock<taiv::PresetDictionaryProvider> (b, "module tree", t); },
           [] (const Block& b, juce::ValueTree& t) { return zstd::expandEmbeddedFrame<taiv::PresetDictionaryProvider> (b.data, b.size, "module tree", t); },
           project.moduleTree, "module tree");
    check ([] (const Block& b, juce::ValueTree& t) { return taiv::expandProjectBlock<taiv::JavascriptDictionaryProvider> (b, "script tree", t); },
           [] (const Block& b, juce::ValueTree& t) { return zstd::expandEmbeddedFrame<taiv::JavascriptDictionaryProvider> (b.data, b.size, "script tree", t); },
           project.scriptTree, "script tree");
}

TEST (PluginCreation, TheScriptTreeIsOneTreeForEveryInstanceAndStaysAsItWasRead)
{
    const auto project = EmbeddedProject::getBuiltIn();
    juce::ValueTree reference;
    ASSERT_TRUE (zstd::expandEmbeddedFrame<taiv::JavascriptDictionaryProvider> (project.scriptTree.data, project.scriptTree.size,
                                                                              "script tree", reference).wasOk());

    // Three handles: shared and again ask for the common tree, own asks for a private copy of the
    // same block.
    juce::ValueTree shared, again, own;
    ASSERT_TRUE (taiv::getSharedProjectBlock<taiv::JavascriptDictionaryProvider> (project.scriptTree, "script tree", shared).wasOk());
    ASSERT_TRUE (taiv::getSharedProjectBlock<taiv::JavascriptDictionaryProvider> (project.scriptTree, "script tree", again).wasOk());
    ASSERT_TRUE (taiv::expandProjectBlock<taiv::JavascriptDictionaryProvider> (project.scriptTree, "script tree", own).wasOk());
    // Equality here means the same node, not merely equal content, so both calls handed out one
    // tree. A change made through either handle would reach every instance, which is why its users
    // must only read it.
    EXPECT_EQ (shared, again);
    EXPECT_NE (shared, own) << "a caller that changes its tree gets a copy";
    EXPECT_TRUE (shared.isEquivalentTo (reference));
    EXPECT_TRUE (own.isEquivalentTo (reference));

    {
        Presets presets;
        auto first = taiv::createFrontendProcessor (project, presets.folder);
        auto second = taiv::createFrontendProcessor (project, presets.folder);
        EXPECT_EQ (first->getEmbeddedNetworks(), second->getEmbeddedNetworks());
        EXPECT_EQ (first->getCustomFonts(), second->getCustomFonts());
        // The processor's scripts are a child of the shared tree itself, not of a copy.
        EXPECT_EQ (first->getExternalScripts(), shared.getChildWithName ("ExternalScripts"));

        // Plays one block so that the final comparison also covers what preparing and processing
        // might write into the tree.
        first->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        buffer.clear();
        first->processBlock (buffer, midi);
    }

    // Building, playing and tearing down two instances changed nothing in it.
    EXPECT_TRUE (shared.isEquivalentTo (reference));

    const auto broken = corrupted (project.scriptTree);
    // As with a private copy, a failure has to clear a tree that was valid before.
    juce::ValueTree fromBroken ("Stale");
    EXPECT_TRUE (taiv::getSharedProjectBlock<taiv::JavascriptDictionaryProvider> ({ broken.getData(), broken.getSize() }, "script tree",
                                                                              fromBroken).failed());
    EXPECT_FALSE (fromBroken.isValid());
}

// A processor made without the project has no pool streams and looks for files instead. With
// several missing, the message names one, the image pool's.
TEST (PluginCreation, APoolWithoutStreamOrFileShowsTheFirstMissingFile)
{
    FrontendProcessor p;
    EXPECT_TRUE (p.getOverlayMessage().startsWith ("The file ")) << p.getOverlayMessage();
    EXPECT_TRUE (p.getOverlayMessage().contains ("ImageResources.dat"));
    EXPECT_TRUE (p.getOverlayMessage().endsWith (" can't be found."));
}

TEST (UserPresetFiles, ExtractionKeepsNamesInsideTheFolder)
{
    Presets presets;
    // Presets leaves this folder uncreated, so it is made here before it is opened.
    ASSERT_TRUE (presets.folder.createDirectory());

    auto file = [] (const juce::String& name, bool withPreset)
    {
        juce::ValueTree f ("PresetFile");
        f.setProperty ("FileName", name, nullptr);
        f.setProperty ("isDirectory", false, nullptr);
        // Without a Preset child the entry has a name but no content; the extraction still makes
        // its file, with a size of 0.
        if (withPreset)
            f.appendChild (juce::ValueTree ("Preset"), nullptr);
        return f;
    };

    juce::ValueTree tree ("UserPresets");
    juce::ValueTree bank ("Bank");
    bank.setProperty ("FileName", "Bank", nullptr);
    bank.setProperty ("isDirectory", true, nullptr);
    bank.appendChild (file ("A", true), nullptr);
    bank.appendChild (file ("Empty", false), nullptr);
    tree.appendChild (bank, nullptr);
    // Resolved plainly, this name would land beside "User Presets" as Escaped.preset in the
    // temporary root, which is where the last check looks.
    tree.appendChild (file ("../Escaped", true), nullptr);
    tree.appendChild (file ("..", true), nullptr);

    taiv::platform::OpenFolder folder;
    ASSERT_TRUE (taiv::platform::OpenFolder::open (presets.folder, folder).wasOk());
    // Names that lead out of the folder do not make the extraction fail: the call succeeds and the
    // entries of the bank are written.
    EXPECT_TRUE (taiv::UserPresetFiles::extractFolderTree (tree, folder).wasOk());

    EXPECT_TRUE (presets.folder.getChildFile ("Bank/A.preset").loadFileAsString().contains ("<Preset"));
    EXPECT_TRUE (presets.folder.getChildFile ("Bank/Empty.preset").existsAsFile());
    EXPECT_EQ (presets.folder.getChildFile ("Bank/Empty.preset").getSize(), 0);
    EXPECT_FALSE (presets.root.getFile().getChildFile ("Escaped.preset").exists());
}

TEST (UserPresetFiles, IsInsideRefusesPathsThatLeaveTheFolder)
{
    const juce::File folder ("/home/u/.config/Trelm Audio/Quandrel ZARN/User Presets");

    // The less obvious refusals: the folder itself is not inside itself, and "User Presets Other"
    // starts with the folder's full text, so comparing prefixes without a separator would let it
    // in. The path with four ".." steps climbs from "User Presets" to /home/u and names
    // /home/u/x.preset.
    struct Case { const char* path; bool inside; };
    const Case cases[] = {
        { "/home/u/.config/Trelm Audio/Quandrel ZARN/User Presets/Factory/Drum Bus Glue.preset", true },
        // Another folder, whose name differs by case alone.
        { "/home/u/.config/trelm audio/quandrel zarn/user presets/A.preset", false },
        { "/home/u/.config/Trelm Audio/Quandrel ZARN/user presets/A.preset", false },
        { "/home/u/.config/Trelm Audio/Quandrel ZARN/User Presets", false },
        { "/home/u/.config/Trelm Audio/Quandrel ZARN/User Presets/../../../../x.preset", false },
        { "/home/u/.config/Trelm Audio/Quandrel ZARN/User Presets Other/A.preset", false },
        { "/etc/passwd", false },
        { "relative/A.preset", false },
    };

    // juce::File expects an absolute path, so a relative one is replaced by an empty File, which
    // has to be refused as well.
    for (const auto& c : cases)
        EXPECT_EQ (taiv::UserPresetFiles::isInside (juce::File::isAbsolutePath (c.path) ? juce::File (c.path) : juce::File(),
                                                    folder), c.inside) << c.path;
}

// A preset below the folder is stored by its relative name, so a state made on one machine finds
// the preset on another whose folder lies elsewhere. A preset outside the folder keeps its full
// path and is not accepted when read back.
TEST (UserPresetFiles, TheStateNamesAPresetBelowTheFolderAndReadsItBackThere)
{
    const juce::File here ("/home/u/.config/Trelm Audio/Quandrel ZARN/User Presets");
    const juce::File there ("/Users/v/Library/Application Support/Trelm Audio/Quandrel ZARN/User Presets");

    struct Case { juce::File preset; const char* reference; };
    const Case cases[] = {
        { here.getChildFile ("Factory/Drum Bus Glue.preset"), "Factory/Drum Bus Glue.preset" },
        { here.getChildFile ("Mine.preset"), "Mine.preset" },
        { juce::File ("/elsewhere/Odd.preset"), "/elsewhere/Odd.preset" },
        { juce::File(), "" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (taiv::UserPresetFiles::toStateReference (c.preset, here), c.reference) << c.reference;

        // Read on another machine, a name below the folder lands in its folder.
        const auto read = taiv::UserPresetFiles::fromStateReference (c.reference, there);

        // "Factory/Drum Bus Glue.preset", written relative to here, comes back as the same name
        // below there. "/elsewhere/Odd.preset" lies in neither folder and comes back as an empty
        // File.
        if (c.preset.isAChildOf (here))
            EXPECT_EQ (read, there.getChildFile (c.reference));
        else
            EXPECT_EQ (read, juce::File()) << c.reference;
    }

    struct Read { const char* reference; juce::File file; };
    // Relative names are judged part by part: "..", "." and an empty part are refused even where
    // the result would stay inside, as "Factory/./x.preset" would. A backslash counts as a
    // separator, so a name written with it is found too.
    const Read reads[] = {
        // Older states: the full path, inside the folder only.
        { "/home/u/.config/Trelm Audio/Quandrel ZARN/User Presets/Factory/Kick Punch.preset", here.getChildFile ("Factory/Kick Punch.preset") },
        { "/home/u/.config/Trelm Audio/Quandrel ZARN/User Presets/../x.preset", juce::File() },
        { "/home/u/.config/Trelm Audio/Quandrel ZARN/user presets/Factory/Kick Punch.preset", juce::File() },
        { "Factory\\Snare Snap.preset", here.getChildFile ("Factory/Snare Snap.preset") },
        { "../x.preset", juce::File() },
        { "Factory/../../x.preset", juce::File() },
        { "Factory/./x.preset", juce::File() },
        { "Factory//x.preset", juce::File() },
        // Climbing above the root: JUCE took it below the working folder.
        { "/../home/u/.config/Trelm Audio/Quandrel ZARN/User Presets/x.preset", juce::File() },
    };

    // Set up after the tables, so it records only assertions that fire while the references are
    // read.
    taiv::test::JuceAssertionTrap assertions;

    for (const auto& r : reads)
        EXPECT_EQ (taiv::UserPresetFiles::fromStateReference (r.reference, here), r.file) << r.reference;

    // An empty File as the result is not enough: a bad name has to be turned away before it
    // reaches JUCE's own path checks.
    const auto fired = assertions.takeFired();
    EXPECT_TRUE (fired.isEmpty()) << "JUCE's checks fired: " << fired.joinIntoString (", ");
}

TEST (ControllerThreads, BothWorkerThreadsRunFromConstructionToTeardown)
{
    std::unique_ptr<FrontendProcessor> p (new FrontendProcessor());

    auto& scripts = p->getJavascriptThreadPool();
    EXPECT_TRUE (scripts.isThreadRunning());
    EXPECT_EQ (scripts.getThreadName(), "Javascript Thread");
    EXPECT_TRUE (p->getSampleManager().getGlobalSampleThreadPool().isThreadRunning());

    juce::WaitableEvent ran;
    // The task needs no script processor, hence the null. It holds ran by reference, so the test
    // must not end before the task has signalled.
    scripts.pushTask (taiv::JavascriptThreadPool::Task::Compile, nullptr, [&] (taiv::JavascriptProcessor*)
    {
        ran.signal();
        return juce::Result::ok();
    });
    // Waits without a time limit: a thread that never takes the task makes the test hang, not
    // fail.
    EXPECT_TRUE (ran.wait (-1));
}

TEST (ControllerThreads, TeardownDropsQueuedScriptTasksWithoutRunningThem)
{
    std::unique_ptr<FrontendProcessor> p (new FrontendProcessor());
    auto& scripts = p->getJavascriptThreadPool();
    using Task = taiv::JavascriptThreadPool::Task;

    // started tells the test that the first task occupies the script thread; gate keeps it there
    // until the queue is filled and the exit flag is set.
    juce::WaitableEvent started, gate;
    std::atomic<bool> laterTaskRan { false };

    scripts.pushTask (Task::Compile, nullptr, [&] (taiv::JavascriptProcessor*)
    {
        started.signal();
        gate.wait (-1);
        return juce::Result::ok();
    });
    ASSERT_TRUE (started.wait (-1));

    // One task for each of two priorities, so neither queue may be worked off on the way out. The
    // flag is atomic because a task that did run would set it from the script thread.
    auto later = [&] (taiv::JavascriptProcessor*) { laterTaskRan = true; return juce::Result::ok(); };
    scripts.pushTask (Task::Compile, nullptr, later);
    scripts.pushTask (Task::LowPriority, nullptr, later);

    // The running task ends; the thread leaves the queued ones for teardown.
    scripts.signalThreadShouldExit();
    // Opened only after the exit flag is set. The other way round, the thread could finish the
    // first task and take a queued one before it saw the flag.
    gate.signal();
    // Destroyed here and not at the end of the scope, because the tasks refer to the events and
    // the flag, which are declared later and would be gone first.
    p.reset();

    EXPECT_FALSE (laterTaskRan.load());
}

TEST (StateBlock, RestorePutsTheKillStateSettingBackAndKeepsTimersRunning)
{
    FrontendProcessor p;
    juce::MemoryBlock state;
    p.getStateInformation (state);
    auto& killState = p.getKillStateHandler();

    // Tried with both values: a restore that simply cleared the setting at its end would pass with
    // false and fail with true.
    for (const auto before : { false, true })
    {
        killState.setRestoringState (before);
        p.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (killState.isRestoringState(), before);
    }

    // The loop ends with the setting at true, so it is put back before the second part.
    killState.setRestoringState (false);

    // Suspension comes half a second after the restore, not during it.
    p.editorOpened();
    // Leaves the processor with no editor open when the state is restored.
    p.editorClosed();
    p.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FALSE (p.getGlobalUIUpdater()->isSuspended());
}

TEST (OverlayMessage, ACriticalMessageStaysAndListenersHearOnTheMessageThread)
{
    struct Recorder : public taiv::OverlayMessageBroadcaster::Listener
    {
        // Joins the numeric state and the text, so one string comparison covers both: 10 is
        // SampleFolderMissing and 8 is BlockingMessage.
        void overlayMessageSent (int state, const juce::String& text) override { heard.add (juce::String (state) + ":" + text); }
        juce::StringArray heard;
    };

    // Built without pool streams, the processor already shows a missing file.
    FrontendProcessor p;
    EXPECT_EQ (p.getOverlayState(), taiv::OverlayMessageBroadcaster::BlockingMessage);
    // Clears the message from construction, which would otherwise block the ones sent below.
    // Pumping before the recorder is added keeps news of it out of the recorded list.
    p.clearOverlayMessage();
    taiv::test::pumpMessages();

    Recorder r;
    p.addOverlayListener (&r);

    p.sendOverlayMessage (taiv::OverlayMessageBroadcaster::SampleFolderMissing, "The sample x was not found.");
    EXPECT_TRUE (r.heard.isEmpty()); // delivered later, on the message thread
    taiv::test::pumpMessages();
    EXPECT_EQ (r.heard, juce::StringArray ("10:The sample x was not found."));

    p.sendOverlayMessage (taiv::OverlayMessageBroadcaster::BlockingMessage, "first");
    p.sendOverlayMessage (taiv::OverlayMessageBroadcaster::BlockingMessage, "second");
    // Neither a second critical message nor a lesser one may replace the first, so the state and
    // the text both stay with "first".
    p.sendOverlayMessage (taiv::OverlayMessageBroadcaster::SampleFolderMissing, "third");
    taiv::test::pumpMessages();
    EXPECT_EQ (p.getOverlayState(), taiv::OverlayMessageBroadcaster::BlockingMessage);
    EXPECT_EQ (p.getOverlayText(), "first");
    // Only the last entry is compared, so the test does not fix how many times listeners are told.
    EXPECT_EQ (r.heard[r.heard.size() - 1], "8:first");

    // The recorder is declared after the processor and is destroyed before it, so it has to be
    // removed while both exist.
    p.removeOverlayListener (&r);
}
