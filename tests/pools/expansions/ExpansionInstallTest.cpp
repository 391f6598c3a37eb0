/*
 * Installs small packages through ExpansionHandler into temporary folders and checks the files,
 * the listener calls and the expansions that result. The fixture holds the controller, the folders
 * and the handler, while the listeners defined here record what is told, swap folders in the
 * middle of an install, or come and go during one. Tests whose results may arrive through the
 * message loop call pumpMessages before they look. The last tests leave the install aside and
 * cover redirected sub folders, the setting for full instrument expansions and the return of the
 * default state.
 */
#include "codec/brik/TaivLosslessAudioFormat.h"
#include "controller/MainController.h"
#include "controller/SampleManager.h"
#include "pools/Expansion.h"
#include "pools/ExpansionHandler.h"
#include "pools/FullInstrumentExpansion.h"
#include "tests/modules/support/GeneratorTestDoubles.h"
#include "tests/support/PackageWriter.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/ScriptedDialogAnswerer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace taiv::test
{
namespace
{

/** Writes down what the install road tells, in order. */
struct InstallRecorder : public ExpansionHandler::Listener
{
    // Only the last part of the target's path is kept, so the expected text does not depend on
    // where the temporary folder lies.
    void expansionInstallStarted (const juce::File& target, const juce::File&, const juce::File&) override
    {
        calls.add ("started:" + target.getFileName());
    }

    // A failed install is told with a null expansion and becomes "installed:null".
    void expansionInstalled (Expansion* e) override { calls.add ("installed:" + (e != nullptr ? e->getName() : juce::String ("null"))); }
    // Critical messages join the ordered list, while status messages are only counted. This lets a
    // test compare the whole list without knowing how many status texts an install sends.
    void logMessage (const juce::String& text, bool critical) override
    {
        if (critical)
            calls.add ("critical:" + text);
        else
            ++numStatusMessages;
    }

    juce::StringArray calls;
    int numStatusMessages = 0;
};

struct ExpansionInstall : public ::testing::Test
{
    // The members exist before this body runs, so the handler can be set up here. The expansion
    // type and the root folder are in place before a test creates or installs an expansion.
    ExpansionInstall()
    {
        answers = ScriptedDialogAnswerer::install (mc.getDialogService());
        handler.setExpansionType<Expansion>();
        handler.setExpansionRootFolder (expansionRoot.get());
    }

    // The name serves both as the file name and as the name inside the package, from which the
    // expansion's folder and the listener texts follow.
    juce::File package (const juce::String& name, int numSamples)
    {
        return PackageWriter::write (packages.get().getChildFile (name + ".pz1"), PackageWriter::create (name, numSamples));
    }

    // The handler is built with a pointer to the controller, so the controller has to be declared
    // before it. Members are destroyed in reverse order, which removes the handler before the
    // folders and the controller.
    RootController mc;
    PrivateTempFolder expansionRoot, packages, samples;
    ExpansionHandler handler { &mc };
    // Shared with the installed answerer, so a test can read which dialogs were asked.
    std::shared_ptr<ScriptedDialogAnswerer::Shared> answers;
};

TEST_F (ExpansionInstall, AnInstallTellsItsListenersInOrderAndMakesTheExpansion)
{
    InstallRecorder recorder;
    handler.addListener (&recorder);
    handler.setInstallFullDynamics (true);
    EXPECT_TRUE (handler.isInstallingFullDynamics());

    ASSERT_TRUE (handler.installFromResourceFile (package ("Pads", 3), samples.get()));

    // The list is read without delivering messages first, so both calls must have arrived when the
    // install returns. Comparing the whole list also shows that no critical message was sent.
    EXPECT_EQ (recorder.calls, juce::StringArray ({ "started:Pads", "installed:Pads" }));
    EXPECT_GT (recorder.numStatusMessages, 0);
    EXPECT_TRUE (expansionRoot.get().getChildFile ("Pads/info.zqy").existsAsFile());
    // The header is first extracted into the sample folder as header.dat and then moved to
    // info.zqy. A copy in place of the move would leave this file behind.
    EXPECT_FALSE (samples.get().getChildFile ("header.dat").exists());
    ASSERT_EQ (handler.getNumExpansions(), 1);
    EXPECT_EQ (handler.getExpansion (0)->getName(), "Pads");

    // The extraction's last status text is the loading message.
    EXPECT_TRUE (mc.getSampleManager().getPreloadMessage().startsWith ("Decompressing"))
        << mc.getSampleManager().getPreloadMessage();
    EXPECT_GT (handler.totalInstallProgress.load(), 0.0);
    handler.removeListener (&recorder);
}

TEST_F (ExpansionInstall, ADamagedPackageChangesNoExpansion)
{
    const auto pads = expansionRoot.get().getChildFile ("Pads");
    pads.createDirectory();
    pads.getChildFile ("expansion_info.xml").replaceWithText ("<ExpansionInfo Name=\"Pads\"/>");
    handler.createAvailableExpansions();
    handler.setCurrentExpansion (handler.getExpansion (0), juce::dontSendNotification);
    // The pointer is kept to compare identity later: an expansion that was rebuilt under the same
    // name would count as a change.
    auto* current = handler.getCurrentExpansion();

    InstallRecorder recorder;
    handler.addListener (&recorder);

    // Cut in the middle of its second sample.
    auto bytes = PackageWriter::create ("Keys", 3);
    // Enough is left for the install to start under the package's name, so the failure comes
    // during extraction, when header.dat has already been written and has to be removed again.
    bytes.setSize (bytes.getSize() * 2 / 3);
    const auto damaged = PackageWriter::write (packages.get().getChildFile ("Keys.pz1"), bytes);

    // The call returns true for a damaged package as well. Listeners learn of the failure from the
    // critical message and the null expansion, not from this result.
    ASSERT_TRUE (handler.installFromResourceFile (damaged, samples.get()));
    pumpMessages();

    ASSERT_EQ (recorder.calls.size(), 3);
    EXPECT_EQ (recorder.calls[0], "started:Keys");
    EXPECT_TRUE (recorder.calls[1].startsWith ("critical:")) << recorder.calls[1];
    EXPECT_EQ (recorder.calls[2], "installed:null");

    EXPECT_FALSE (expansionRoot.get().getChildFile ("Keys/info.zqy").exists());
    EXPECT_FALSE (samples.get().getChildFile ("header.dat").exists());
    ASSERT_EQ (handler.getNumExpansions(), 1);
    EXPECT_EQ (handler.getExpansion (0), current);
    EXPECT_EQ (handler.getCurrentExpansion(), current);
    handler.removeListener (&recorder);
}

// A folder link in the sample folder is the user's (a package makes none):
// the install writes nothing where it leads and says which, and installs the
// rest.
TEST_F (ExpansionInstall, AnInstallWritesNothingThroughAFolderLinkInTheSampleFolderAndInstallsTheRest)
{
    PrivateTempFolder elsewhere;
    const auto link = samples.get().getChildFile ("linked");
    ASSERT_TRUE (elsewhere.get().createSymbolicLink (link, true));
    InstallRecorder recorder;
    handler.addListener (&recorder);

    // One entry lies at the top and one below the link, so the same install shows both the entry
    // that is left out and the one that is written.
    const auto linked = PackageWriter::write (packages.get().getChildFile ("Keys.pz1"),
                                              PackageWriter::createArchive ("{\"ZqyName\": \"Keys\"}", { "Sample0.ch1", "linked/Sample1.ch1" },
                                                                            juce::String ("header")));
    ASSERT_TRUE (handler.installFromResourceFile (linked, samples.get()));
    pumpMessages();

    ASSERT_EQ (recorder.calls.size(), 3);
    EXPECT_EQ (recorder.calls[1], "critical:The folder link " + link.getFullPathName().quoted()
                                      + " in the target is not written through: 1 entry below it is left out");
    // The link's target must stay empty: neither the sample nor a folder for it may appear there.
    EXPECT_EQ (elsewhere.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_TRUE (samples.get().getChildFile ("Sample0.ch1").existsAsFile());
    // An entry that was left out does not make the package a damaged one: its header still reaches
    // the expansion's folder.
    EXPECT_EQ (expansionRoot.get().getChildFile ("Keys/info.zqy").loadFileAsString(), "header");
    handler.removeListener (&recorder);
}

/** Swaps a folder for a link to another, as a sync client or a second script
    may, once the package's header is written: at its first entry's decode. */
struct FolderSwapper : public ExpansionHandler::Listener
{
    FolderSwapper (const juce::File& f, const juce::File& l) : folder (f), link (l) {}

    void logMessage (const juce::String& text, bool) override
    {
        // The flag makes the swap happen once, although later entries send such texts too. The
        // link is made only if the move worked, at the path the folder had before.
        if (! swapped && text.startsWith ("Decompressing"))
            swapped = folder.moveFileTo (moved()) && link.createSymbolicLink (folder, true);
    }

    // A sibling keeps the move inside the same parent folder: "Samples" becomes "Samples.moved".
    juce::File moved() const { return folder.getSiblingFile (folder.getFileName() + ".moved"); }

    // The second member is the folder the new link leads to, not the link itself; the link takes
    // the path of the first.
    const juce::File folder, link;
    bool swapped = false;
};

// The header moves from the folder it was written into to the expansion's
// folder as opened before the extraction: a folder swapped for a link
// meanwhile gives no header from where the link leads and gets none put
// there, and a damaged package's header goes from where it was written, not
// from there; with the sample folder on the expansion's file system or on
// another alike.
TEST_F (ExpansionInstall, TheHeaderIsNeverTakenFromNorPutThroughAFolderSwappedForALink)
{
    // When swapExpansionFolder is false, the sample folder is the one swapped. The damaged cases
    // swap only the sample folder, where the header has to be cleaned up.
    struct Case { const char* what; bool damaged, swapExpansionFolder, otherFileSystem; };
    const Case cases[] = {
        { "sample folder swapped", false, false, false },
        { "sample folder swapped, damaged package", true, false, false },
        { "expansion folder swapped", false, true, false },
        { "sample folder on another file system swapped", false, false, true },
        { "sample folder on another file system swapped, damaged package", true, false, true },
        { "expansion folder swapped, sample folder on another file system", false, true, true },
    };

    const auto otherFileSystem = otherFileSystemFolder();
    int index = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The index goes up before a case can be skipped, and each case gets a name of its own,
        // Keys0 to Keys5. A case therefore never meets an expansion folder left by the one before.
        const auto name = "Keys" + juce::String (index++);

        if (c.otherFileSystem && otherFileSystem == juce::File())
            continue; // the machine has no second file system to show it on

        // The sample folder is a child of the temporary folder and not that folder itself, so the
        // swapper's moved sibling stays inside it too.
        PrivateTempFolder sampleParent ("taiv_install", c.otherFileSystem ? otherFileSystem : juce::File()), elsewhere;
        const auto sampleFolder = sampleParent.getChildFile ("Samples"), expansionFolder = expansionRoot.getChildFile (name);
        // The planted file reveals both mistakes: taken as the header, its text would turn up in
        // info.zqy; cleaned up by path, it would be gone from here.
        ASSERT_TRUE (elsewhere.getChildFile ("header.dat").replaceWithText ("planted"));

        auto bytes = PackageWriter::create (name, 3);

        if (c.damaged)
            bytes.setSize (bytes.getSize() * 2 / 3);

        const auto file = PackageWriter::write (packages.get().getChildFile (name + ".pz1"), bytes);
        FolderSwapper swapper (c.swapExpansionFolder ? expansionFolder : sampleFolder, elsewhere.get());
        handler.addListener (&swapper);
        ASSERT_TRUE (handler.installFromResourceFile (file, sampleFolder));
        pumpMessages();
        handler.removeListener (&swapper);

        // Without a swap the checks below would pass and prove nothing, so the case stops here.
        ASSERT_TRUE (swapper.swapped);
        EXPECT_EQ (elsewhere.getChildFile ("header.dat").loadFileAsString(), "planted");
        EXPECT_FALSE (elsewhere.getChildFile ("info.zqy").exists());

        // After the swap the real folder has the moved name. With the sample folder swapped, the
        // samples are in Samples.moved and info.zqy is in Keys0; with the expansion folder
        // swapped, the samples are in Samples and info.zqy is in Keys2.moved.
        const auto writtenInto = c.swapExpansionFolder ? sampleFolder : swapper.moved();
        const auto info = (c.swapExpansionFolder ? swapper.moved() : expansionFolder).getChildFile ("info.zqy");
        EXPECT_FALSE (writtenInto.getChildFile ("header.dat").exists());
        // This holds for damaged packages too, as they are cut after the first sample. It also
        // shows that extraction went on in the folder opened at the start and did not follow the
        // link.
        EXPECT_TRUE (writtenInto.getChildFile ("Sample0.ch1").existsAsFile());

        if (c.damaged)
            EXPECT_FALSE (info.exists());
        else
            EXPECT_EQ (info.loadFileAsString(), "header");
    }
}

/** A panel that listens while it lives, as the interface's panels do. */
struct Panel : public ExpansionHandler::Listener
{
    explicit Panel (ExpansionHandler& h) : handler (h) { handler.addListener (this); }
    ~Panel() override { handler.removeListener (this); }
    void logMessage (const juce::String&, bool) override { ++numMessages; }
    ExpansionHandler& handler;
    int numMessages = 0;
};

TEST_F (ExpansionInstall, PanelsComeAndGoWhileAnInstallRunsOnAnotherThread)
{
    // 40 samples keep the install busy long enough for panels to be added and removed while it
    // sends its messages.
    const auto file = package ("Pads", 40);
    std::atomic<bool> done { false };
    InstallRecorder recorder;
    handler.addListener (&recorder);

    std::thread loading ([&]
    {
        handler.installFromResourceFile (file, samples.get());
        // Set only after the install has returned, so the loop below covers its whole run.
        done = true;
    });

    int numPanels = 0;

    while (! done.load())
    {
        auto panel = std::make_unique<Panel> (handler);
        auto second = std::make_unique<Panel> (handler);
        // The first panel goes while the second is still registered behind it, so a listener is
        // removed from the middle of the list and not just from its end. The second goes when the
        // pass ends.
        panel.reset();
        ++numPanels;
    }

    // The recorder's list is a plain array without a lock, so it is read only after the other
    // thread has finished.
    loading.join();
    EXPECT_GT (numPanels, 0);
    EXPECT_EQ (recorder.calls, juce::StringArray ({ "started:Pads", "installed:Pads" }));
    handler.removeListener (&recorder);
}

TEST_F (ExpansionInstall, SubFoldersKnowTheirRedirectsAndTheExpansionReadsLosslessAudio)
{
    const auto folder = expansionRoot.get().getChildFile ("Pads");
    folder.getChildFile ("Samples").createDirectory();
    // The redirect is a text file inside the sub folder whose content is the path of the folder to
    // use in its place.
    folder.getChildFile ("Samples/LinkOSX").replaceWithText (samples.get().getFullPathName());

    Expansion e (&mc, folder);
    ASSERT_TRUE (e.initialise().wasOk());
    EXPECT_TRUE (e.isSubDirectoryLinked (FileHandlerBase::Samples));
    EXPECT_FALSE (e.isSubDirectoryLinked (FileHandlerBase::Images));
    EXPECT_EQ (e.getSubDirectory (FileHandlerBase::Samples), samples.get());

    folder.getChildFile ("Samples/LinkOSX").deleteFile();
    // The link state is worked out again here, after the file is gone; the next check expects the
    // folder to count as its own again.
    e.checkSubDirectories();
    EXPECT_FALSE (e.isSubDirectoryLinked (FileHandlerBase::Samples));

    brik::TaivLosslessAudioFormat lossless;
    bool found = false;

    // The format is looked for by its name among all registered ones. The WAV check after it shows
    // that the lossless format comes in addition to the usual ones.
    for (int i = 0; i < e.getAudioFormatManager().getNumKnownFormats(); ++i)
        found = found || e.getAudioFormatManager().getKnownFormat (i)->getFormatName() == lossless.getFormatName();

    EXPECT_TRUE (found);
    EXPECT_NE (e.getAudioFormatManager().findFormatForFileExtension ("wav"), nullptr);
}

TEST_F (ExpansionInstall, OnlyTheFullSettingMakesExpansionsWholeInstruments)
{
    struct Case { const char* setting; bool full; };
    // Only the exact spelling "Full" counts: a different case, another setting or no text at all
    // leaves an expansion an ordinary one.
    const Case cases[] = { { "Full", true }, { "Disabled", false }, { "FilesOnly", false }, { "full", false }, { "FULL", false }, { "", false } };

    for (const auto& c : cases)
        EXPECT_EQ (FullInstrumentExpansion::isFullExpansionTypeSet (c.setting), c.full) << c.setting;

    // This product's own setting.
    EXPECT_FALSE (FullInstrumentExpansion::isFullExpansionTypeSet());

    const auto pads = expansionRoot.get().getChildFile ("Pads");
    pads.createDirectory();
    pads.getChildFile ("expansion_info.xml").replaceWithText ("<ExpansionInfo Name=\"Pads\"/>");
    handler.createAvailableExpansions();
    handler.setCurrentExpansion (handler.getExpansion (0), juce::dontSendNotification);

    // Pads is the current expansion, yet without a setting passed in the product's own one
    // decides, and that is not the full one. The next line passes "Full" and gets Pads.
    EXPECT_EQ (FullInstrumentExpansion::getCurrentFullExpansion (&mc), nullptr);
    EXPECT_EQ (FullInstrumentExpansion::getCurrentFullExpansion (&mc, "Full"), handler.getExpansion (0));
    EXPECT_EQ (FullInstrumentExpansion::getReferencePrefix (&mc), "{PROJECT_FOLDER}");
    // The prefix carries the expansion's name, so references lead into that expansion and not into
    // the project folder.
    EXPECT_EQ (FullInstrumentExpansion::getReferencePrefix (&mc, "Full"), "{EXP::Pads}");

    FullInstrumentExpansion::setNewDefault (&mc, juce::ValueTree ("Preset"));
    // The product's setting is not the full one, so the call must leave no default handler behind.
    EXPECT_EQ (handler.getDefaultHandler(), nullptr);
}

TEST_F (ExpansionInstall, TheDefaultStateComesBackOnceWhenTheExpansionIsCleared)
{
    // A state the controller refuses to load: each restore shows one message.
    auto* defaults = new FullInstrumentExpansion::DefaultHandler (&mc, juce::ValueTree ("NotAChain"));
    // The handler takes ownership here; the bare pointer stays usable because the handler keeps
    // the object for the rest of the test.
    handler.setDefaultHandler (std::unique_ptr<ExpansionHandler::Listener> (defaults));
    auto numRestores = [this] { return (int) answers->asked.size(); };

    EXPECT_TRUE (defaults->isDefaultLoaded());
    // No expansion has been loaded yet, so clearing has nothing to undo and must not restore the
    // state.
    defaults->expansionPackLoaded (nullptr);
    EXPECT_EQ (numRestores(), 0);

    const auto pads = expansionRoot.get().getChildFile ("Pads");
    pads.createDirectory();
    pads.getChildFile ("expansion_info.xml").replaceWithText ("<ExpansionInfo Name=\"Pads\"/>");
    handler.createAvailableExpansions();

    // Sent synchronously, so the flag has already changed when the next line reads it.
    handler.setCurrentExpansion (handler.getExpansion (0), juce::sendNotificationSync);
    EXPECT_FALSE (defaults->isDefaultLoaded());

    handler.setCurrentExpansion (nullptr, juce::sendNotificationSync);
    // Messages are delivered before counting, so a dialog that comes through the message loop is
    // included.
    pumpMessages();
    EXPECT_TRUE (defaults->isDefaultLoaded());
    EXPECT_EQ (numRestores(), 1);

    // The default is loaded again by now, so a second clearing must not restore it once more: the
    // count stays at 1.
    defaults->expansionPackLoaded (nullptr);
    pumpMessages();
    EXPECT_EQ (numRestores(), 1);
}

} // namespace
} // namespace taiv::test
