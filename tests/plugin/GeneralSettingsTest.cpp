/*
 * Exercises how the plug-in's general and device settings travel from XML files into a
 * FrontendProcessor and back. A test writes settings text first, because creating the processor
 * reads it; tests that construct FrontendProcessor directly then call loadGeneralSettings
 * themselves, while createFrontendProcessor keeps the load's outcome in getGeneralSettingsResult.
 * Destroying the processor writes the general file, so checks of the written file come after the
 * scope that holds it. The first fixture works on the usual settings files and deletes them around
 * a test, while the second sets up a temporary home with a sample folder in it. The later tests
 * cover threads: the zoom read while a load sets it, and the sample check that keeps processing
 * suspended until it ends.
 */
#include <atomic>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "core/ids/SettingIds.h"
#include "controller/SampleManager.h"
#include "plugin/EmbeddedProject.h"
#include "plugin/FrontendProcessor.h"
#include "tests/pools/pool/PoolTestHelpers.h"
#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/EndlessPipe.h"
#include "tests/support/FolderOpens.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

using namespace taiv;

namespace
{
    /** Each test starts and ends without settings files. */
    struct GeneralSettings : public ::testing::Test
    {
        // Clearing here too removes what an aborted run left behind. The destructor's turn comes
        // after the test body's locals are gone, so the file a closing processor writes is deleted
        // as well.
        GeneralSettings() { clear(); }
        ~GeneralSettings() override { clear(); }

        static void clear()
        {
            GlobalSettingManager::getGeneralSettingsFile().deleteFile();
            GlobalSettingManager::getDeviceSettingsFile().deleteFile();
        }

        // Static, so that a lambda without captures can call it, as the pipe test's does.
        static juce::File file() { return GlobalSettingManager::getGeneralSettingsFile(); }

        juce::TemporaryFile presets;
    };
}

TEST_F (GeneralSettings, WithoutFilesTheDefaultsHold)
{
    FrontendProcessor p;
    // A missing file counts as success, unlike a broken one, which fails the load.
    EXPECT_TRUE (GlobalSettingManager::loadGeneralSettings (&p).wasOk());

    EXPECT_EQ (p.diskMode, 0);
    EXPECT_EQ (p.getGlobalScaleFactor(), 1.0);
    EXPECT_EQ (p.voiceAmountMultiplier, 2);
    EXPECT_EQ (p.channelData, 1);
    EXPECT_FALSE (p.useOpenGL);
    EXPECT_TRUE (p.getSampleManager().getProjectHandler().areSamplesFound());

    // The settings tree answers with its defaults.
    auto* settings = p.getSettingsObject();
    // A fatal assertion, since the lines below dereference the pointer.
    ASSERT_NE (settings, nullptr);
    EXPECT_EQ ((double) settings->lookUpSettingValue (ScriptingSettingIds::CodeFontSize), 17.0);
    EXPECT_EQ ((double) settings->lookUpSettingValue (ScriptingSettingIds::CompileTimeout), 5.0);
    EXPECT_FALSE ((bool) settings->lookUpSettingValue (ScriptingSettingIds::EnableCallstack));
    // One child per settings category; ACategoryItsFileHoldsReplacesTheDefaultsInItsPlace checks
    // their types and order.
    EXPECT_EQ (settings->data.getNumChildren(), 3);
}

TEST_F (GeneralSettings, ReadAtCreationAndWrittenBackOnClosing)
{
    // Apart from SAMPLES_FOUND, each value differs from its default (0, 1.0, 2, 1 and off), so a
    // value that was not read shows up below.
    file().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<GLOBAL_SETTINGS DISK_MODE=\"1\" SCALE_FACTOR=\"1.1\" VOICE_AMOUNT_MULTIPLIER=\"4\" "
                            "MIDI_CHANNELS=\"6\" SAMPLES_FOUND=\"1\" OPEN_GL=\"1\"/>\n");

    {
        // The inner scope ends the processor, and with it writes the file, before the file is
        // parsed below.
        auto p = createFrontendProcessor (EmbeddedProject::getBuiltIn(), presets.getFile());
        ASSERT_TRUE (p->getGeneralSettingsResult().wasOk());

        EXPECT_EQ (p->diskMode, 1);
        // The mode has to reach the sample manager too, not just the processor's own field.
        EXPECT_EQ (p->getSampleManager().getDiskMode(), 1);
        EXPECT_EQ (p->getGlobalScaleFactor(), 1.1); // exactly as parsed
        EXPECT_EQ (p->voiceAmountMultiplier, 4);
        EXPECT_EQ (p->channelData, 6);
        EXPECT_EQ (p->getMidiChannelFilter(), 6);
        EXPECT_TRUE (p->useOpenGL);
        EXPECT_FALSE (p->isSuspended());
    }

    auto xml = juce::parseXML (file());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "GLOBAL_SETTINGS");

    const juce::StringArray expectedNames { "DISK_MODE", "SCALE_FACTOR", "VOICE_AMOUNT_MULTIPLIER",
                                            "MIDI_CHANNELS", "SAMPLES_FOUND", "OPEN_GL" };
    // Compared as text: a zoom that went through single precision would come back as something
    // like 1.10000002 instead of 1.1.
    const juce::StringArray expectedValues { "1", "1.1", "4", "6", "1", "1" };
    // The loop goes by index, so it pins the order of the attributes too; this check makes sure
    // there are neither more nor fewer.
    ASSERT_EQ (xml->getNumAttributes(), expectedNames.size());

    for (int i = 0; i < expectedNames.size(); ++i)
    {
        EXPECT_EQ (xml->getAttributeName (i), expectedNames[i]);
        EXPECT_EQ (xml->getAttributeValue (i), expectedValues[i]);
    }

    // Checked on the raw text, because the parsed element no longer shows the XML header.
    EXPECT_TRUE (file().loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
}

TEST_F (GeneralSettings, ABrokenFileIsReportedAndTheDefaultsStay)
{
    // Cut off inside the second attribute. DISK_MODE="1" is complete, yet diskMode must stay 0
    // below: nothing from a file that fails to parse is applied.
    file().replaceWithText ("<GLOBAL_SETTINGS DISK_MODE=\"1\" SCALE_FACT");

    {
        auto p = createFrontendProcessor (EmbeddedProject::getBuiltIn(), presets.getFile());
        const auto& r = p->getGeneralSettingsResult();
        EXPECT_TRUE (r.failed());
        EXPECT_TRUE (r.getErrorMessage().contains ("GeneralSettings.xml"));

        EXPECT_EQ (p->diskMode, 0);
        EXPECT_EQ (p->getGlobalScaleFactor(), 1.0);
        EXPECT_EQ (p->channelData, 1);
        EXPECT_FALSE (p->isSuspended()); // the samples still count as found
    }

    // Closing leaves the broken file as it is: it may be another's, and the
    // log said why the settings were not written.
    EXPECT_EQ (file().loadFileAsString(), "<GLOBAL_SETTINGS DISK_MODE=\"1\" SCALE_FACT");

    // An empty file holds nothing to keep.
    file().replaceWithText ({});
    {
        // Created only to be closed: its destruction at the end of the scope writes the settings
        // over the empty file.
        auto p = createFrontendProcessor (EmbeddedProject::getBuiltIn(), presets.getFile());
    }

    auto xml = juce::parseXML (file());
    ASSERT_NE (xml, nullptr);
    // The fallback of -1 tells an attribute that is missing from one written as 0.
    EXPECT_EQ (xml->getIntAttribute ("DISK_MODE", -1), 0);
}

TEST_F (GeneralSettings, MissingAttributesTakeTheirDefaultsAndTheZoomOfTheDeviceFileIsReplaced)
{
    GlobalSettingManager::getDeviceSettingsFile().replaceWithText ("<DEVICESETUP SCALE_FACTOR=\"1.1\" OPEN_GL=\"yes\"/>");

    {
        FrontendProcessor p;
        // 1.1f widened to double is about 1.10000002, so comparing with plain 1.1 would fail here.
        // The general file's zoom is read in double precision instead.
        EXPECT_EQ (p.getGlobalScaleFactor(), (double) 1.1f); // single precision from the device file
        EXPECT_TRUE (p.useOpenGL);

        // Written while the processor lives, so the load below meets a processor that already
        // holds the device file's zoom and OpenGL choice.
        file().replaceWithText ("<GLOBAL_SETTINGS DISK_MODE=\"2\"/>");
        EXPECT_TRUE (GlobalSettingManager::loadGeneralSettings (&p).wasOk());
        EXPECT_EQ (p.diskMode, 2);
        // The attribute is absent, so the load sets the default instead of leaving the 1.1 from
        // the device file; OPEN_GL is reset in the same way.
        EXPECT_EQ (p.getGlobalScaleFactor(), 1.0);
        EXPECT_FALSE (p.useOpenGL);
        EXPECT_EQ (p.voiceAmountMultiplier, 2);
        EXPECT_EQ (p.channelData, 1);

        // The device file's root is no settings category.
        EXPECT_EQ (p.getSettingsObject()->data.getChildWithName (SettingCategoryIds::AudioSettings).getNumChildren(), 0);
    }
}

TEST_F (GeneralSettings, OutsideNumbersInTheFilesStayWithinTheirRanges)
{
    // Text that is no finite number gives the default of 1.0, while finite values are clamped to
    // 0.25 .. 2.0. 2147483648 and -2147483649 lie one step outside the int range, so a detour
    // through int would show.
    const struct { const char* text; double zoom; } zooms[] = {
        { "nan", 1.0 },
        { "inf", 1.0 },
        { "-inf", 1.0 },
        { "1e300", 2.0 },
        { "-1e300", 0.25 },
        { "2147483648", 2.0 },
        { "-2147483649", 0.25 },
        { "0", 0.25 },
        { "1.5", 1.5 },
    };

    for (const auto& z : zooms)
    {
        const auto attribute = juce::String ("SCALE_FACTOR=\"") + z.text + "\"";
        GlobalSettingManager::getDeviceSettingsFile().replaceWithText ("<DEVICESETUP " + attribute + "/>");
        // A new processor for each row, made after the device file is written, since that file is
        // read during construction.
        FrontendProcessor p;
        EXPECT_EQ (p.getGlobalScaleFactor(), z.zoom) << "device file: " << z.text;

        file().replaceWithText ("<GLOBAL_SETTINGS " + attribute + "/>");
        EXPECT_TRUE (GlobalSettingManager::loadGeneralSettings (&p).wasOk());
        EXPECT_EQ (p.getGlobalScaleFactor(), z.zoom) << "general file: " << z.text;
    }

    // Integers beyond the int range saturate instead of wrapping to small numbers.
    file().replaceWithText ("<GLOBAL_SETTINGS DISK_MODE=\"4294967297\" MIDI_CHANNELS=\"-99999999999\" "
                            "VOICE_AMOUNT_MULTIPLIER=\"4294967300\"/>");
    FrontendProcessor p;
    EXPECT_TRUE (GlobalSettingManager::loadGeneralSettings (&p).wasOk());
    // 4294967297 is 2^32 + 1: cut to 32 bits it would pass as a plausible 1.
    EXPECT_EQ (p.diskMode, std::numeric_limits<int>::max());
    EXPECT_EQ (p.channelData, std::numeric_limits<int>::min());
    // Likewise 4294967300 is 2^32 + 4 and would wrap to 4, an ordinary multiplier.
    EXPECT_EQ (p.voiceAmountMultiplier, std::numeric_limits<int>::max());
}

TEST_F (GeneralSettings, AZoomThatIsNoFiniteNumberIsIgnoredAndOthersAreClamped)
{
    FrontendProcessor p;
    // Starting away from the default of 1.0 tells an ignored value (1.5 stays) from one that
    // resets the zoom.
    p.setGlobalScaleFactor (1.5, juce::dontSendNotification);

    // The order matters, as all rows use one processor: NaN and infinity come first, while 1.5
    // still stands, and 1e300 then moves the zoom to 2.0. Unlike a file's "nan", which gives 1.0,
    // a call with NaN keeps the current zoom.
    const struct { double zoom; double expected; } cases[] = {
        { std::numeric_limits<double>::quiet_NaN(), 1.5 },
        { std::numeric_limits<double>::infinity(), 1.5 },
        { 1.0e300, 2.0 },
        { -2147483649.0, 0.25 },
        { 0.75, 0.75 },
    };

    for (const auto& c : cases)
    {
        p.setGlobalScaleFactor (c.zoom, juce::sendNotificationSync);
        EXPECT_EQ (p.getGlobalScaleFactor(), c.expected) << c.zoom;
    }
}

TEST_F (GeneralSettings, ClosingWritesTheSampleStateAndTheChannelFilter)
{
    {
        FrontendProcessor p;
        p.getSampleManager().getProjectHandler().setAllSamplesFound (true);
        p.setMidiChannelFilter (6);
        // Set last and to another value on purpose: closing writes the filter's 6, not this 1.
        p.channelData = 1;
    }

    auto xml = juce::parseXML (file());
    ASSERT_NE (xml, nullptr);
    // Read as a string to pin the written form, "1" and not "true".
    EXPECT_EQ (xml->getStringAttribute ("SAMPLES_FOUND"), "1");
    EXPECT_EQ (xml->getIntAttribute ("MIDI_CHANNELS"), 6);
}

TEST_F (GeneralSettings, MissingSamplesSuspendProcessingAndFoundOnesResumeIt)
{
    FrontendProcessor p;
    auto& handler = p.getSampleManager().getProjectHandler();

    handler.setAllSamplesFound (false);
    // Setting the flag comes first; this call then turns it into suspended or running processing.
    handler.applySampleState();
    EXPECT_TRUE (p.isSuspended());

    handler.setAllSamplesFound (true);
    handler.applySampleState();
    EXPECT_FALSE (p.isSuspended());
}

TEST_F (GeneralSettings, ACategoryItsFileHoldsReplacesTheDefaultsInItsPlace)
{
    // The root carries a category's own name, so it takes the place of that category's default
    // child. A root such as DEVICESETUP, used in an earlier test, does not.
    GlobalSettingManager::getDeviceSettingsFile().replaceWithText ("<AudioSettings Stored=\"1\"/>");

    FrontendProcessor p;
    const auto& data = p.getSettingsObject()->data;
    ASSERT_EQ (data.getNumChildren(), 3);
    EXPECT_EQ (data.getChild (0).getType(), SettingCategoryIds::OtherSettings);
    EXPECT_EQ (data.getChild (1).getType(), SettingCategoryIds::AudioSettings);
    EXPECT_EQ (data.getChild (2).getType(), SettingCategoryIds::MidiSettings);
    // No default has this made-up property, so finding it shows that the child came from the file.
    EXPECT_TRUE (data.getChild (1).hasProperty ("Stored"));
    EXPECT_FALSE (data.getChild (2).hasProperty ("Stored")); // not its category
}

TEST_F (GeneralSettings, OpeningAndClosingRewritesTheFileOnlyWhenSomethingChanged)
{
    { auto p = createFrontendProcessor (EmbeddedProject::getBuiltIn(), presets.getFile()); }
    // The first opening and closing creates the file, which gives the second one something to
    // leave alone.
    ASSERT_TRUE (file().existsAsFile());
    const auto written = file().loadFileAsString();

    // The month counts from 0, so this is 1 January 2020 at noon. With the file dated back this
    // far, even a rewrite with the same text is visible in its time.
    const juce::Time longAgo (2020, 0, 1, 12, 0);
    ASSERT_TRUE (file().setLastModificationTime (longAgo));

    { auto p = createFrontendProcessor (EmbeddedProject::getBuiltIn(), presets.getFile()); }
    EXPECT_EQ (file().getLastModificationTime(), longAgo) << "an unchanged file is not rewritten";
    EXPECT_EQ (file().loadFileAsString(), written);

    {
        auto p = createFrontendProcessor (EmbeddedProject::getBuiltIn(), presets.getFile());
        // One changed value is enough for the closing to write the file again.
        p->setMidiChannelFilter (6);
    }
    EXPECT_NE (file().getLastModificationTime(), longAgo);
    auto xml = juce::parseXML (file());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("MIDI_CHANNELS"), 6);
}

// What is in the file's place is read before it is replaced, to leave a file
// that already holds the settings alone: a pipe there held the host's close
// for ever, a link to /dev/zero crashed it after 4.6 s.
TEST_F (GeneralSettings, ClosingWithAPipeOrADeviceInTheFilesPlaceEndsAndWritesTheFile)
{
    FrontendProcessor p;
    // A direct call of saveGeneralSettings writes this field as MIDI_CHANNELS. 6 differs from the
    // default of 1, so reading it back shows that this save made the file.
    p.channelData = 6;

    const auto expectSettingsWritten = [] (const char* what)
    {
        auto xml = juce::parseXML (file());
        // A fatal assertion in a lambda leaves only the lambda, so the remaining kinds are still
        // tried.
        ASSERT_NE (xml, nullptr) << what;
        EXPECT_EQ (xml->getIntAttribute ("MIDI_CHANNELS"), 6) << what;
    };

    for (const auto kind : { taiv::test::EndlessPipe::Kind::feeding, taiv::test::EndlessPipe::Kind::silent })
    {
        const auto kindName = kind == taiv::test::EndlessPipe::Kind::feeding ? "a pipe that feeds zeros" : "a pipe nobody writes";
        // The save of the round before left a regular file at this path, which has to go before
        // the pipe can be made there.
        clear();
        taiv::test::EndlessPipe pipe (file(), kind);
        ASSERT_TRUE (pipe.isReady());

        // Starts as a failure, so a save that never assigned its result cannot pass for a good
        // one.
        juce::Result saved = juce::Result::fail ("not saved");
        EXPECT_TRUE (pipe.returnsInTime ([&] { saved = p.saveGeneralSettings(); })) << kindName;
        EXPECT_TRUE (saved.wasOk()) << kindName << ": " << saved.getErrorMessage();
        expectSettingsWritten (kindName);
    }

    clear();
    // The link takes the settings file's own path; false asks for no overwriting, which is why the
    // path was cleared first.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (file(), false));
    const auto saved = p.saveGeneralSettings();
    EXPECT_TRUE (saved.wasOk()) << saved.getErrorMessage();
    // The link itself must have been replaced by a regular file, not written through to the
    // device.
    EXPECT_FALSE (file().isSymbolicLink());
    expectSettingsWritten ("a link to /dev/zero");
}

// A panel's paint job reads the zoom on the scripting thread while the
// plug-in's creation reads the settings file on the host's: the thread
// sanitizer sees a race if the two meet on a plain value.
TEST_F (GeneralSettings, TheZoomIsReadOnAnotherThreadWhileTheFileSetsIt)
{
    file().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<GLOBAL_SETTINGS SCALE_FACTOR=\"1.5\"/>\n");
    FrontendProcessor p;
    std::atomic<bool> stop { false };
    std::atomic<int> outsideTheRange { 0 };

    std::thread painter ([&]
    {
        while (! stop.load())
        {
            // Read once into a local, so both comparisons judge the same value while the other
            // thread keeps changing it.
            const auto zoom = p.getGlobalScaleFactor();

            if (zoom < GlobalSettingManager::minimumScaleFactor || zoom > GlobalSettingManager::maximumScaleFactor)
                outsideTheRange.fetch_add (1);
        }
    });

    for (int i = 0; i < 200; ++i)
    {
        EXPECT_TRUE (GlobalSettingManager::loadGeneralSettings (&p).wasOk());
        // With the file's 1.5 the zoom moves between 1.5, 0.5 and 2.0, all inside the limits; a
        // reading outside them would be a value nobody set.
        p.setGlobalScaleFactor (i % 2 == 0 ? 0.5 : 2.0, juce::dontSendNotification);
    }

    // Has to come before the join, as the painter loops until it sees the flag.
    stop.store (true);
    painter.join();
    EXPECT_EQ (outsideTheRange.load(), 0);
}

// A home of its own: the links these starts read are in the product's data folder.
struct SampleFolderAtStart : public ::testing::Test
{
    SampleFolderAtStart()
    {
        // Creates the missing parent "Samples" as well, so the folder the links name exists.
        samples.getChildFile ("sub").createDirectory();
        samples.getChildFile ("sub/a.wav").replaceWithText ("x");
        // States that the samples were not found, which is what makes a start look for them.
        GlobalSettingManager::getGeneralSettingsFile().replaceWithText ("<GLOBAL_SETTINGS SAMPLES_FOUND=\"0\"/>");
    }

    // A text file holding a folder's path, not a symbolic link of the file system.
    static juce::File link() { return platform::getProductDataFolder().getChildFile ("LinkOSX"); }

    // Declared first because members are initialised in this order: samples is built from
    // home.home, and the constructor body needs both.
    taiv::test::TemporaryHome home;
    const juce::File samples = home.home.getChildFile ("Samples");
    juce::TemporaryFile presets;
};

// A settings file that found no samples had the start walk the whole folder
// a link names, on the message thread, though the product names no sample.
TEST_F (SampleFolderAtStart, AProjectWithoutSamplesWalksNoFolder)
{
    ASSERT_TRUE (link().replaceWithText (samples.getFullPathName()));
    taiv::test::FolderOpens opens (samples);
    // Without a working watch, a count of 0 below would prove nothing.
    ASSERT_TRUE (opens.isWatching());

    auto p = createFrontendProcessor (EmbeddedProject::getBuiltIn(), presets.getFile());
    // Gives work that the start posted to the message thread its chance to open the folder before
    // the count is read.
    taiv::test::pumpMessages();
    EXPECT_EQ (opens.count(), 0) << "the sample folder was walked";
    // The file said 0, but a project that names no sample has none missing.
    EXPECT_TRUE (p->getSampleManager().getProjectHandler().areSamplesFound());
    EXPECT_FALSE (p->isSuspended());
}

// A link naming a missing folder made that folder, with its parents, at every start.
TEST_F (SampleFolderAtStart, ALinkToAMissingFolderMakesNoFolderAndIsReported)
{
    // Two levels are missing, so checking "gone" below also catches a parent folder made on the
    // way.
    const auto missing = home.home.getChildFile ("gone/Samples");
    ASSERT_TRUE (link().replaceWithText (missing.getFullPathName()));

    // Has to exist before the processor, since the line is logged during its creation.
    taiv::test::LogCapture log;
    auto p = createFrontendProcessor (EmbeddedProject::getBuiltIn(), presets.getFile());
    EXPECT_FALSE (home.home.getChildFile ("gone").exists());
    EXPECT_TRUE (log.lines.contains (link().getFullPathName().quoted() + " names " + missing.getFullPathName().quoted()
                                     + ", which is no folder: the link is ignored"))
        << log.lines.joinIntoString ("\n");
    EXPECT_EQ (p->getSampleManager().getProjectHandler().getSubDirectory (FileHandlerBase::Samples), juce::File());
}

// Where the project has samples to find, the walk runs on a thread of its own;
// nothing plays until the check knows whether they are there.
TEST_F (SampleFolderAtStart, AProjectWithSamplesIsCheckedOffTheMessageThreadAndWaitsSuspended)
{
    ASSERT_TRUE (link().replaceWithText (samples.getFullPathName()));

    const struct { const char* what; const char* sample; bool found; } cases[] = {
        { "a sample that is there", "{PROJECT_FOLDER}sub/a.wav", true },
        { "a sample that is not", "{PROJECT_FOLDER}sub/b.wav", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Written again for each case: the processor of the case before stored its own sample
        // state on closing, and a stored "1" would leave the next load nothing to check.
        ASSERT_TRUE (GlobalSettingManager::getGeneralSettingsFile().replaceWithText ("<GLOBAL_SETTINGS SAMPLES_FOUND=\"0\"/>"));
        // Before the processor: a walk still running when it goes reads them.
        std::mutex lock;
        std::vector<std::thread::id> walkedOn;
        juce::WaitableEvent mayWalk;

        FrontendProcessor p;
        auto& handler = p.getSampleManager().getProjectHandler();
        // Comes before the load, because the check only has something to look for once the project
        // names a sample.
        ASSERT_TRUE (taiv::test::embedSampleMaps (handler, { taiv::test::sampleMap ("map", c.sample) }));

        // The walk waits until the test has seen the start return.
        handler.setSampleFolderWalk ([&] (const juce::File& folder)
        {
            // Waits in slices of 10 ms so that a thread asked to exit notices it; otherwise a test
            // that ends before the signal would leave the walk waiting.
            while (! mayWalk.wait (10))
                if (juce::Thread::currentThreadShouldExit())
                    return juce::Array<juce::File>();

            const std::lock_guard<std::mutex> sl (lock);
            walkedOn.push_back (std::this_thread::get_id());
            return FrontendHandler::walkSampleFolder (folder);
        });

        ASSERT_TRUE (GlobalSettingManager::loadGeneralSettings (&p).wasOk());
        handler.applySampleState();
        // Holds on a machine of any speed, as the walk cannot get past mayWalk before the signal
        // below.
        EXPECT_TRUE (handler.isCheckingSamples());
        EXPECT_TRUE (p.isSuspended()) << "nothing plays while the check waits";

        mayWalk.signal();

        {
            const taiv::test::Watchdog watchdog ("the sample check's end", 60);

            // The loop keeps handling messages while it waits, and gives up its time slice when
            // there were none.
            while (handler.isCheckingSamples())
                if (taiv::test::pumpMessages() == 0)
                    std::this_thread::yield();
        }

        EXPECT_FALSE (handler.isCheckingSamples());
        EXPECT_EQ (handler.areSamplesFound(), c.found);
        // Both ways out of the wait are covered: sub/a.wav exists and resumes processing,
        // sub/b.wav does not and leaves it suspended.
        EXPECT_EQ (p.isSuspended(), ! c.found);

        const std::lock_guard<std::mutex> sl (lock);
        // Exactly one walk per check; the fatal assertion also guards the access to element 0
        // below.
        ASSERT_EQ (walkedOn.size(), 1u);
        EXPECT_NE (walkedOn[0], std::this_thread::get_id()) << "walked on the message thread";
    }
}
