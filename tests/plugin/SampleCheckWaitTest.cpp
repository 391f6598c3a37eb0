#include "controller/FrontendHandler.h"
#include "controller/SampleManager.h"
#include "modules/ModulatorChain.h"
#include "modules/ModulatorSynth.h"
#include "modules/ModulatorSynthChain.h"
#include "modules/modulators/VoiceStartModulators.h"
#include "plugin/FrontendProcessor.h"
#include "tests/pools/pool/PoolTestHelpers.h"
#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/ForeignNames.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

using namespace taiv;

namespace
{
/** A start whose settings found no samples, with a sample folder a link names;
    the walk of that folder lists what is there and then waits for the gate
    (or its thread's end), as a walk of a large folder keeps the check waiting. */
struct WaitingCheck : public ::testing::Test
{
    WaitingCheck()
    {
        samples.getChildFile ("sub").createDirectory();
        samples.getChildFile ("sub/a.wav").replaceWithText ("x");
        platform::getProductDataFolder().getChildFile ("LinkOSX").replaceWithText (samples.getFullPathName());
        GlobalSettingManager::getGeneralSettingsFile().replaceWithText ("<GLOBAL_SETTINGS SAMPLES_FOUND=\"0\"/>");
    }

    FrontendHandler::SampleFolderWalk gatedWalk()
    {
        return [this] (const juce::File& folder)
        {
            auto files = FrontendHandler::walkSampleFolder (folder);
            listed.signal();

            while (! gate.wait (5))
                if (juce::Thread::currentThreadShouldExit())
                    break;

            return files;
        };
    }

    /** The start of the plug-in entry, with this walk: settings, then the sample state. */
    ::testing::AssertionResult start (FrontendProcessor& p, const juce::String& sample)
    {
        auto& h = p.getSampleManager().getProjectHandler();

        if (! taiv::test::embedSampleMaps (h, { taiv::test::sampleMap ("map", sample) }))
            return ::testing::AssertionFailure() << "no maps";

        h.setSampleFolderWalk (gatedWalk());

        if (GlobalSettingManager::loadGeneralSettings (&p).failed())
            return ::testing::AssertionFailure() << "no settings";

        h.applySampleState();

        if (! h.isCheckingSamples() || ! p.isSuspended())
            return ::testing::AssertionFailure() << "the check does not wait suspended";

        return ::testing::AssertionSuccess();
    }

    /** Delivers messages until the handler's check has ended; a check that
        never ends is named by the watchdog. */
    static bool pumpUntilChecked (FrontendHandler& h)
    {
        {
            const taiv::test::Watchdog watchdog ("the handler's sample check's end", 60);

            while (h.isCheckingSamples())
                if (taiv::test::pumpMessages() == 0)
                    std::this_thread::yield();
        }

        taiv::test::pumpMessages();
        return ! h.isCheckingSamples();
    }

    taiv::test::TemporaryHome home;
    const juce::File samples = home.home.getChildFile ("Samples");
    // Before every processor: their walks use them.
    juce::WaitableEvent gate { true }, listed { true };
};

// The settings are written as the processor goes, with the samples-found flag
// as the handler holds it. While the walk runs that is the flag's first value,
// true: a plug-in closed during a long walk notes the samples as found, and the
// next start skips the check and plays with the samples missing.
TEST_F (WaitingCheck, AStartClosedWhileItsWalkRunsNotesNoSamplesAsFound)
{
    {
        FrontendProcessor p;
        ASSERT_TRUE (start (p, "{PROJECT_FOLDER}sub/missing.wav"));
    }

    const auto xml = juce::parseXML (GlobalSettingManager::getGeneralSettingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_FALSE (xml->getBoolAttribute ("SAMPLES_FOUND", false))
        << "a check that never ended was written as samples found: " << xml->toString();

    // What the next start makes of it.
    FrontendProcessor next;
    auto& h = next.getSampleManager().getProjectHandler();
    ASSERT_TRUE (taiv::test::embedSampleMaps (h, { taiv::test::sampleMap ("map", "{PROJECT_FOLDER}sub/missing.wav") }));
    ASSERT_TRUE (GlobalSettingManager::loadGeneralSettings (&next).wasOk());
    h.applySampleState();
    EXPECT_TRUE (h.isCheckingSamples() || next.isSuspended()) << "the next start plays without its samples";
    gate.signal();
}

// The sample importer, once it has unpacked the samples, sets the flag and
// applies it. A walk that listed the folder before the samples came ends
// after that and puts its older answer in place: processing stops again and
// the overlay says the samples are missing, though they are there.
TEST_F (WaitingCheck, AnInstallThatFoundTheSamplesIsNotUndoneByTheWalkBeforeIt)
{
    FrontendProcessor p;
    auto& h = p.getSampleManager().getProjectHandler();
    ASSERT_TRUE (start (p, "{PROJECT_FOLDER}sub/b.wav"));

    {
        const taiv::test::Watchdog watchdog ("the walk's listing of the folder", 60);
        ASSERT_TRUE (listed.wait (-1));
    }
    ASSERT_TRUE (samples.getChildFile ("sub/b.wav").replaceWithText ("unpacked"));
    h.setAllSamplesFound (true);
    h.applySampleState();

    gate.signal();
    ASSERT_TRUE (pumpUntilChecked (h));
    EXPECT_TRUE (h.areSamplesFound()) << "the older walk's answer replaced the install's";
    EXPECT_FALSE (p.isSuspended()) << "processing stopped again with the samples installed";
    EXPECT_FALSE (p.getOverlayText().contains ("b.wav")) << p.getOverlayText();
}

// The overlay's chooser and the settings window learn the outcome of the check
// they asked for only through its answer (the overlay clears its states there).
// A check asked for meanwhile (a script's Engine.reloadAllSamples, posted to the
// message thread) takes the place of the waiting one, and the first caller is
// never answered: the overlay keeps saying the samples are missing.
TEST_F (WaitingCheck, ACheckThatTakesThePlaceOfAWaitingOneStillAnswersItsCaller)
{
    FrontendProcessor p;
    auto& h = p.getSampleManager().getProjectHandler();
    ASSERT_TRUE (taiv::test::embedSampleMaps (h, { taiv::test::sampleMap ("map", "{PROJECT_FOLDER}sub/a.wav") }));
    h.setSampleFolderWalk (gatedWalk());

    juce::StringArray answers;
    h.checkAllSampleReferences ([&] (const juce::String& missing) { answers.add ("first:" + missing); });
    ASSERT_TRUE (h.isCheckingSamples());
    h.checkAllSampleReferences ([&] (const juce::String& missing) { answers.add ("second:" + missing); });

    gate.signal();
    ASSERT_TRUE (pumpUntilChecked (h));
    EXPECT_TRUE (answers.contains ("second:")) << answers.joinIntoString (", ");
    EXPECT_TRUE (answers.contains ("first:")) << "the first caller was never answered: " << answers.joinIntoString (", ");
}

// Nothing is to play while the check waits; but the suspension is one flag
// that every holder sets and clears. A modulator added meanwhile (a script's
// Synth.addModulator, the MPE panel) holds processing off while it goes in
// and then lets it run, with the check still waiting. (The same holds on a
// start that found the samples missing, before the walk moved off the
// message thread: the flag is no count.)
TEST_F (WaitingCheck, AModulatorAddedWhileTheCheckWaitsKeepsProcessingSuspended)
{
    FrontendProcessor p;
    auto& h = p.getSampleManager().getProjectHandler();
    ASSERT_TRUE (start (p, "{PROJECT_FOLDER}sub/missing.wav"));

    auto* chain = dynamic_cast<ModulatorChain*> (p.getRootContainer()->getChildProcessor (ModulatorSynth::GainModulation));
    ASSERT_NE (chain, nullptr);
    chain->getHandler()->add (new ConstantModulator (&p, "added", 8, Modulation::GainMode), nullptr);
    EXPECT_TRUE (h.isCheckingSamples());
    EXPECT_TRUE (p.isSuspended()) << "processing runs while the check waits";

    gate.signal();
    ASSERT_TRUE (pumpUntilChecked (h));
    EXPECT_FALSE (h.areSamplesFound());
    EXPECT_TRUE (p.isSuspended());
}
// Each reason to hold processing off has its own say: with the samples found
// missing at the end of the check, a modulator added lets processing run all
// the same when the suspension is one flag.
TEST_F (WaitingCheck, AModulatorAddedWhileTheSamplesAreMissingKeepsProcessingSuspended)
{
    gate.signal();
    FrontendProcessor p;
    auto& h = p.getSampleManager().getProjectHandler();
    ASSERT_TRUE (start (p, "{PROJECT_FOLDER}sub/missing.wav"));
    ASSERT_TRUE (pumpUntilChecked (h));
    ASSERT_FALSE (h.areSamplesFound());
    ASSERT_TRUE (p.isSuspended());

    auto* chain = dynamic_cast<ModulatorChain*> (p.getRootContainer()->getChildProcessor (ModulatorSynth::GainModulation));
    ASSERT_NE (chain, nullptr);
    chain->getHandler()->add (new ConstantModulator (&p, "added", 8, Modulation::GainMode), nullptr);
    EXPECT_TRUE (p.isSuspended()) << "processing runs with the samples missing";

    // Found, it runs; and a modulator added then leaves it running.
    h.setAllSamplesFound (true);
    h.applySampleState();
    EXPECT_FALSE (p.isSuspended());
    chain->getHandler()->add (new ConstantModulator (&p, "another", 8, Modulation::GainMode), nullptr);
    EXPECT_FALSE (p.isSuspended());
}

// Samples copied from an older system may carry Latin-1 names, their folders
// too, and the sample folder may be a link to such a folder: the walk lists
// each sample once, as a file that opens. Listing them wrote past the text of
// each name, and the real path of the link broke the heap.
TEST_F (WaitingCheck, TheWalkListsSamplesWhoseNamesAreNoUtf8AndFollowsALinkToTheirFolder)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    using namespace taiv::test;
    const auto latin = makeFolderNamed (samples, "Caf\xe9");
    const auto elsewhere = makeFolderNamed (home.home, "\xe0" "bc");
    const auto names = namesThatAreNoUtf8 (".wav");
    ASSERT_TRUE (latin != juce::File() && elsewhere != juce::File());

    for (const auto& name : names)
        ASSERT_TRUE (writeFileNamed (latin, name, name) && writeFileNamed (elsewhere, name, name));

    const auto link = home.home.getChildFile ("Linked Samples");
    ASSERT_EQ (::symlink (bytesOf (elsewhere).c_str(), bytesOf (link).c_str()), 0);

    EXPECT_EXIT (
        {
            juce::Array<juce::File> inLatin;
            juce::Array<juce::File> rest;
            bool ok = true;

            for (const auto& f : FrontendHandler::walkSampleFolder (samples))
                (f.getParentDirectory() == latin ? inLatin : rest).add (f);

            const auto linked = FrontendHandler::walkSampleFolder (link);

            for (const auto& f : linked)
                ok = ok && (size_t) f.getSize() == bytesOf (f).size() - bytesOf (link).size() - 1;

            ok = ok && areTheFilesNamed (inLatin, latin, names) && areTheFilesNamed (linked, link, names)
                 && rest == juce::Array<juce::File> ({ samples.getChildFile ("sub/a.wav") });
            std::_Exit (ok ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

// A walk whose thread cannot start ends its check at once: the samples count
// as missing, and processing is held off for that reason alone, which the
// next check (with a thread) ends.
TEST_F (WaitingCheck, AWalkWhoseThreadCannotStartHoldsProcessingOffOnlyUntilTheNextCheck)
{
    gate.signal();
    FrontendProcessor p;
    auto& h = p.getSampleManager().getProjectHandler();
    ASSERT_TRUE (taiv::test::embedSampleMaps (h, { taiv::test::sampleMap ("map", "{PROJECT_FOLDER}sub/a.wav") }));
    h.setWalkThreadStarter ([] (std::function<void()>) { return false; });

    ASSERT_TRUE (GlobalSettingManager::loadGeneralSettings (&p).wasOk());
    h.applySampleState();
    EXPECT_FALSE (h.isCheckingSamples());
    EXPECT_FALSE (h.areSamplesFound());
    EXPECT_TRUE (p.isSuspended());

    h.setWalkThreadStarter ({});
    h.checkAllSampleReferences();
    h.applySampleState();
    ASSERT_TRUE (pumpUntilChecked (h));
    EXPECT_TRUE (h.areSamplesFound());
    EXPECT_FALSE (p.isSuspended());
}
} // namespace

// The walk follows links but "never round a cycle": it knows a cycle by the
// path it walked. A link to the sample folder under another of its names (a
// folder reached through a link of the user's, as /home/x/Samples for
// /mnt/disk/Samples) is never seen as one, and the walk goes round until the
// system refuses a path of 40 links: each file is listed once a round, 21
// times here. Two such links double the walk each round (2^20 rounds), and
// the check waits that long, with processing suspended.
TEST_F (WaitingCheck, ALinkToTheSampleFolderUnderAnotherNameIsNotWalkedRound)
{
    const auto alias = home.home.getChildFile ("alias");
    ASSERT_TRUE (samples.createSymbolicLink (alias, true));
    ASSERT_TRUE (alias.createSymbolicLink (samples.getChildFile ("x"), true));

    const auto listed = FrontendHandler::walkSampleFolder (samples);
    int aWav = 0;

    for (const auto& f : listed)
        aWav += f.getFileName() == "a.wav" ? 1 : 0;

    EXPECT_LE (aWav, 2) << "a.wav listed " << aWav << " times of " << listed.size() << " files";

    // Two ways round: the start's check never ends.
    ASSERT_TRUE (alias.createSymbolicLink (samples.getChildFile ("y"), true));
    FrontendProcessor p;
    auto& h = p.getSampleManager().getProjectHandler();
    ASSERT_TRUE (taiv::test::embedSampleMaps (h, { taiv::test::sampleMap ("map", "{PROJECT_FOLDER}sub/a.wav") }));
    ASSERT_TRUE (GlobalSettingManager::loadGeneralSettings (&p).wasOk());
    h.applySampleState();

    {
        // Round the two links the walk would list the folder 2^20 times.
        const taiv::test::Watchdog watchdog ("the check's walk of a folder of one sample beside two links to it", 60);

        while (h.isCheckingSamples())
            if (taiv::test::pumpMessages() == 0)
                std::this_thread::yield();
    }

    EXPECT_FALSE (h.isCheckingSamples());
    EXPECT_FALSE (p.isSuspended()) << "the sample is there, and nothing plays";
}
