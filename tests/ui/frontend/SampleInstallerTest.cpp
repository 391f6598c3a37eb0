/*
 * Runs the sample installer dialog from its choosers to its end, with real archives in a temporary
 * home and scripted answers in place of a user. A test writes an archive, launches the dialog with
 * queued answers, presses OK and waits until the extraction's worker has ended and the dialog is
 * deleted. It then looks at the files on disk, the titles of the messages shown and the state of
 * the overlay. A closed dialog can outlive its closing as a parked component, so waiting for its
 * deletion is part of both the tests and the teardown.
 */
#include "codec/brik/BrikArchiver.h"
#include "controller/FrontendHandler.h"
#include "controller/MainController.h"
#include "controller/SampleManager.h"
#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PackageWriter.h"
#include "tests/support/ScriptedDialogAnswerer.h"
#include "tests/support/Watchdog.h"
#include "ui/frontend/DeactiveOverlay.h"
#include "ui/frontend/ModalBaseWindow.h"
#include "ui/frontend/SampleDataImporter.h"

#include <gtest/gtest.h>

namespace taiv::test
{

namespace
{
using brik::BrikArchiver;

struct InstallerHost : public juce::Component,
                       public ModalBaseWindow
{
    InstallerHost() { setSize (800, 600); }
    // Clears the dialog in the destructor's body, while both base classes are still whole.
    ~InstallerHost() override { clearModalComponent(); }
};

/** One archive part with these entry names, written as the archive's reader reads it. */
juce::File writeTestArchive (const juce::File& file, const juce::StringArray& names)
{
    return PackageWriter::write (file, PackageWriter::createArchive ("{\"Name\": \"Test\"}", names));
}
} // namespace

struct SampleInstallerFixture : public ::testing::Test
{
    SampleInstallerFixture()
    {
        host.addAndMakeVisible (overlay);
        overlay.setBounds (host.getLocalBounds());
        source.createDirectory();
        target.createDirectory();
    }

    // The dialog is closed first and waited for, parked ones included, because it was launched
    // with pointers to the controller and the overlay, which are members destroyed after this
    // body. Only then is the overlay taken out of the host.
    ~SampleInstallerFixture() override
    {
        host.clearModalComponent();
        pumpUntilGone();
        host.removeChildComponent (&overlay);
        pumpMessages();
    }

    /** Runs the two choosers with these answers and returns the dialog shown. */
    SampleDataImporter* launchWith (const juce::File& archive, const juce::File& folder)
    {
        // The answers are used in order: an OK before the archive chooser, the chooser's result,
        // an OK before the folder chooser and its result. A default File stands for a cancelled
        // chooser.
        answers->answers.push_back (ScriptedDialogAnswerer::ok());
        answers->answers.push_back (archive == juce::File() ? ScriptedDialogAnswerer::cancel() : ScriptedDialogAnswerer::ok ({}, archive));
        answers->answers.push_back (ScriptedDialogAnswerer::ok());
        answers->answers.push_back (folder == juce::File() ? ScriptedDialogAnswerer::cancel() : ScriptedDialogAnswerer::ok ({}, folder));

        SampleDataImporter::launch (host, &mc, &overlay);

        // Each dialog follows from the answer to the one before it, so the loop is pumped several
        // times to get through the whole chain.
        for (int i = 0; i < 10; ++i)
            pumpMessages();

        // Forgets the requests made by the launch, so that later checks see only what the dialog
        // itself shows.
        answers->asked.clear();
        return dynamic_cast<SampleDataImporter*> (host.getModalComponent());
    }

    /** OK, then the message loop until the dialog has gone. */
    bool runToEnd (SampleDataImporter* d)
    {
        // Taken before the click, because the dialog may be deleted at the end of the run; the
        // safe pointer then turns null, while d would dangle.
        juce::Component::SafePointer<juce::Component> safe (d);
        d->buttonClicked (d->getButton ("OK"));

        // Extraction takes a while: wait for the worker, then let the finish through.
        if (auto* worker = d->getCurrentThread())
        {
            // A timeout of -1 waits without limit, so the watchdog is what bounds this wait. If
            // there is no worker, the block is skipped.
            const Watchdog watchdog ("the extraction's end", 120);
            worker->waitForThreadToExit (-1);
        }

        return pumpUntilGone (safe);
    }

    /** Pumps until the dialog and every parked component have gone; one that
        never goes is named by the watchdog. */
    bool pumpUntilGone (juce::Component::SafePointer<juce::Component> safe = {})
    {
        const Watchdog watchdog ("the dialog's and the parked components' deletion", 120);

        for (;;)
        {
            // Both conditions are needed: the dialog itself is gone and no parked component is
            // left. With the default argument the safe pointer is null from the start, so only the
            // parked count decides. The pump between two attempts lets posted messages run, which
            // the deletion may depend on.
            const auto parked = QuasiModalComponent::reapParkedComponents();

            if (safe == nullptr && parked == 0)
                return true;

            pumpMessages();
            juce::Thread::yield();
        }
    }

    juce::StringArray askedTitles() const
    {
        juce::StringArray titles;

        for (auto& r : answers->asked)
            titles.add (r.title);

        return titles;
    }

    // Declared first, so it is there before the controller is built and is destroyed after
    // everything else. The two folders below are initialised from it.
    TemporaryHome home;
    MainController mc;
    std::shared_ptr<ScriptedDialogAnswerer::Shared> answers = ScriptedDialogAnswerer::install (mc.getDialogService());
    InstallerHost host;
    DeactiveOverlay overlay { &mc };
    juce::File source = home.home.getChildFile ("downloads"), target = home.home.getChildFile ("samples");
};

TEST_F (SampleInstallerFixture, OpensWithTheChoicesAndTheirStatus)
{
    const auto archive = writeTestArchive (source.getChildFile ("Samples.pz1"), { "A.ch1" });
    auto* d = launchWith (archive, target);
    ASSERT_NE (d, nullptr);

    EXPECT_EQ (d->getName(), "Install Sample Archive");
    EXPECT_EQ (d->getArchiveField().getCurrentFile(), archive);
    EXPECT_EQ (d->getFolderField().getCurrentFile(), target);
    EXPECT_EQ (d->getStatusText(), "Press OK to extract the samples");
    EXPECT_EQ (d->getComboBoxComponent ("overwrite")->getSelectedItemIndex(), 0);
    EXPECT_EQ (d->getComboBoxComponent ("deleteArchive")->getText(), "No");

    // Cancelled choosers: no archive, and the default folder below the music folder, created.
    host.clearModalComponent();
    // Empty files make both choosers answer with a cancel, and the dialog still opens, its status
    // asking for the archive.
    auto* second = launchWith ({}, {});
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->getStatusText(), "Please choose the Sample Archive file");
    EXPECT_EQ (second->getFolderField().getCurrentFile(), SampleDataImporter::getDefaultTargetFolder());
    EXPECT_TRUE (second->getFolderField().getCurrentFile().isDirectory());
    // Only the end of the path is compared, as the part before it depends on the home folder.
    EXPECT_TRUE (SampleDataImporter::getDefaultTargetFolder().getFullPathName().endsWith ("Trelm Audio/Quandrel ZARN/Samples"));
}

TEST_F (SampleInstallerFixture, SuccessLinksTheFolderAndClearsTheOverlayState)
{
    auto& handler = mc.getSampleManager().getProjectHandler();
    // Both states start out wrong on purpose: samples not found and the overlay flag set. The
    // checks at the end can then pass only if the installation changed them.
    handler.setAllSamplesFound (false);
    overlay.setState (DeactiveOverlay::NoSamplesInstalled, true);

    const auto archive = writeTestArchive (source.getChildFile ("Samples.pz1"), { "A.ch1", "Sub/B.ch1" });
    auto* d = launchWith (archive, target);
    ASSERT_NE (d, nullptr);
    d->getComboBoxComponent ("deleteArchive")->setSelectedItemIndex (1);

    ASSERT_TRUE (runToEnd (d));

    // Comparing the whole list also proves that no other message was shown. From here on d is
    // deleted and must not be used.
    EXPECT_EQ (askedTitles(), juce::StringArray ({ "Samples imported" }));
    EXPECT_TRUE (target.getChildFile ("A.ch1").existsAsFile());
    EXPECT_TRUE (target.getChildFile ("Sub/B.ch1").existsAsFile());
    EXPECT_EQ (FileHandlerBase::getLinkedSampleFolder(), target);
    EXPECT_FALSE (overlay.check (DeactiveOverlay::NoSamplesInstalled));
    EXPECT_TRUE (handler.areSamplesFound());
    EXPECT_FALSE (archive.exists()); // "Yes" deletes it
}

TEST_F (SampleInstallerFixture, KeepsTheArchiveWithNoAndStaysInsideTheTarget)
{
    // Taken relative to the samples folder, the first name would land beside it, directly in the
    // temporary home, which is where the checks below look.
    const auto archive = writeTestArchive (source.getChildFile ("Samples.pz1"), { "../Escape.ch1", "A.ch1" });
    auto* d = launchWith (archive, target);
    ASSERT_NE (d, nullptr);
    ASSERT_TRUE (runToEnd (d));

    EXPECT_TRUE (archive.existsAsFile());
    EXPECT_FALSE (home.home.getChildFile ("Escape.ch1").exists());
    EXPECT_FALSE (target.getParentDirectory().getChildFile ("Escape.ch1").exists());
}

// A folder link in the chosen folder leads out of it: the installer writes
// nothing where it leads, and tells why.
TEST_F (SampleInstallerFixture, WritesNothingThroughAFolderLinkInTheTarget)
{
    const auto elsewhere = home.home.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    // The link is created at "linked" inside the target and points to the outer folder. Without it
    // the test would prove nothing, so a failure to create it stops the test.
    ASSERT_TRUE (elsewhere.createSymbolicLink (target.getChildFile ("linked"), true));
    const auto archive = writeTestArchive (source.getChildFile ("Samples.pz1"), { "A.ch1", "linked/Escape.ch1" });

    auto* d = launchWith (archive, target);
    ASSERT_NE (d, nullptr);
    ASSERT_TRUE (runToEnd (d));

    EXPECT_EQ (askedTitles(), juce::StringArray ({ "Error during sample installation" }));
    // The entry before the link is already extracted when the error comes, and it stays: a failed
    // installation does not remove the files it has written.
    EXPECT_TRUE (target.getChildFile ("A.ch1").existsAsFile());
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (SampleInstallerFixture, RefusesWithoutArchiveOrFolder)
{
    auto* d = launchWith ({}, target);
    ASSERT_NE (d, nullptr);
    juce::Component::SafePointer<juce::Component> safe (d);

    // One dialog is refused twice: first for lack of an archive, then with an archive but a folder
    // that does not exist. Neither refusal starts the worker or closes the dialog, so the user can
    // correct the choice and press OK again.
    d->buttonClicked (d->getButton ("OK"));
    pumpMessages();
    ASSERT_EQ (answers->asked.size(), 1u);
    EXPECT_EQ (answers->asked[0].title, "No Sample Archive selected");
    EXPECT_EQ (answers->asked[0].message, SampleDataImporter::getArchiveText());
    EXPECT_EQ (answers->asked[0].icon, DialogService::Warning);
    EXPECT_FALSE (d->isRunning());

    answers->asked.clear();
    d->getArchiveField().setCurrentFile (writeTestArchive (source.getChildFile ("Samples.pz1"), { "A.ch1" }), false,
                                         juce::dontSendNotification);
    // This folder is never created, and a path that leads to no existing folder counts as no
    // choice.
    d->getFolderField().setCurrentFile (home.home.getChildFile ("nowhere"), false, juce::dontSendNotification);
    d->buttonClicked (d->getButton ("OK"));
    pumpMessages();
    ASSERT_EQ (answers->asked.size(), 1u);
    EXPECT_EQ (answers->asked[0].title, "No Sample Location selected");
    EXPECT_NE (safe, nullptr);
}

TEST_F (SampleInstallerFixture, ExtractionErrorIsReportedWithItsText)
{
    const auto archive = source.getChildFile ("Samples.pz1");
    // Plain text under the archive's name passes the check that a file was chosen, so the error
    // arises in the extraction itself.
    archive.replaceWithText ("this is no archive");

    auto* d = launchWith (archive, target);
    ASSERT_NE (d, nullptr);
    ASSERT_TRUE (runToEnd (d));

    ASSERT_EQ (answers->asked.size(), 1u);
    EXPECT_EQ (answers->asked[0].title, "Error during sample installation");
    EXPECT_FALSE (answers->asked[0].message.isEmpty());
    // The message has to carry the reason given by the extraction instead of the general sentence.
    EXPECT_NE (answers->asked[0].message, "Something went wrong during extraction");
}

TEST_F (SampleInstallerFixture, CancelMidWayShowsNothingMore)
{
    juce::StringArray names;

    // Forty entries give the worker more to do, so that the cancel has a chance to arrive while it
    // is still extracting.
    for (int i = 0; i < 40; ++i)
        names.add ("S" + juce::String (i) + ".ch1");

    const auto archive = writeTestArchive (source.getChildFile ("Samples.pz1"), names);
    auto* d = launchWith (archive, target);
    ASSERT_NE (d, nullptr);
    juce::Component::SafePointer<juce::Component> safe (d);

    d->buttonClicked (d->getButton ("OK"));
    d->buttonClicked (d->getButton ("Cancel"));
    // The host lets go of the dialog at once, although the object itself may live on until its
    // worker has stopped.
    EXPECT_EQ (host.getModalComponent(), nullptr);

    // Checked only after the dialog is deleted, so a message sent late by the ending worker would
    // have been recorded by then.
    ASSERT_TRUE (pumpUntilGone (safe));
    EXPECT_TRUE (answers->asked.empty());
}

} // namespace taiv::test
