#include "controller/MainController.h"
#include "core/platform/Platform.h"
#include "controller/FrontendHandler.h"
#include "controller/SampleManager.h"
#include "pools/PoolCollection.h"
#include "tests/pools/pool/PoolTestHelpers.h"
#include "tests/support/EndsInTime.h"
#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/ForeignNames.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScriptedDialogAnswerer.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace taiv;
using namespace taiv::test;
using FH = FileHandlerBase;

namespace
{
struct ProjectFolders : public ::testing::Test
{
    TemporaryHome home;
};

TEST_F (ProjectFolders, SubFolderTable)
{
    const char* const names[] = { "AudioFiles/", "Images/", "SampleMaps/", "MidiFiles/", "UserPresets/", "Samples/", "Scripts/",
                                  "Binaries/", "Presets/", "XmlPresetBackups/", "AdditionalSourceCode/", "Documentation/",
                                  "DspNetworks" };

    for (int k = 0; k < 13; ++k)
        EXPECT_EQ (FH::getSubDirectoryName (k), names[k]) << k;

    EXPECT_TRUE (FH::getSubDirectoryName (13).isEmpty());
    EXPECT_EQ (FH::getWildcardForFiles (13), "*.*");
    EXPECT_EQ (FH::getWildcardForFiles (FH::Samples), FH::getWildcardForFiles (FH::AudioFiles));
    EXPECT_EQ (FH::getWildcardForFiles (FH::MidiFiles), "*.mid;*.MID");

    FrontendHandler fh (nullptr);
    const auto data = platform::getProductDataFolder();
    EXPECT_EQ (fh.getSubDirectory (FH::AudioFiles), data.getChildFile ("AudioFiles"));
    EXPECT_TRUE (data.getChildFile ("AudioFiles").isDirectory());
    EXPECT_EQ (fh.getSubDirectory (FH::UserPresets), data.getChildFile ("User Presets"));
    EXPECT_EQ (fh.getSubDirectory (FH::Samples), juce::File()) << "no link, no sample folder";

    for (auto kind : { FH::Images, FH::SampleMaps, FH::MidiFiles })
        EXPECT_EQ (fh.getSubDirectory (kind), juce::File());
}

TEST_F (ProjectFolders, FileListsFollowTheKindsPatterns)
{
    TestHandler h;
    const auto maps = h.root.getChildFile ("SampleMaps/");
    maps.createDirectory();

    for (auto name : { "a.xml", "b.XML", "c.txt" })
        maps.getChildFile (name).replaceWithText ("x");

    maps.getChildFile ("sub").createDirectory();
    maps.getChildFile ("sub/d.xml").replaceWithText ("x");

    auto names = [] (const juce::Array<juce::File>& files)
    {
        juce::StringArray s;

        for (const auto& f : files)
            s.add (f.getFileName());

        s.sort (false);
        return s;
    };

    // b.XML is listed where the file system's name matching ignores case, as JUCE's does here.
    auto top = names (h.getFileList (FH::SampleMaps));
    top.removeString ("b.XML");
    EXPECT_EQ (top, list ({ "a.xml" }));

    auto deep = names (h.getFileList (FH::SampleMaps, false, true));
    deep.removeString ("b.XML");
    EXPECT_EQ (deep, list ({ "a.xml", "d.xml" }));
    EXPECT_TRUE (h.getFileList (FH::MidiFiles).isEmpty()) << "a missing folder lists nothing";

    // Kind 13: every file of the root.
    h.root.getChildFile ("loose.bin").replaceWithText ("x");
    EXPECT_EQ (names (h.getFileList (13)), list ({ "loose.bin" }));

    // Sorted: the most recently accessed first.
    const auto older = maps.getChildFile ("a.xml");
    const auto newer = maps.getChildFile ("sub/d.xml");
    older.setLastAccessTime (juce::Time (2000, 0, 1, 0, 0));
    newer.setLastAccessTime (juce::Time (2020, 0, 1, 0, 0));
    const auto sorted = h.getFileList (FH::SampleMaps, true, true);
    ASSERT_EQ (sorted.size(), 2);
    EXPECT_EQ (sorted[0], newer);
}

TEST_F (ProjectFolders, RedirectFilesAreWrittenReplacedAndRemoved)
{
    const auto folder = home.home.getChildFile ("Redirected");
    folder.createDirectory();
    const auto link = folder.getChildFile ("LinkOSX");

    // A target whose full path has 20 characters gives a 20-byte link.
    const auto target = juce::File ("/tmp").getChildFile ("taivlink" + juce::String (juce::Random::getSystemRandom().nextInt ({ 1000000, 9999999 })));
    ASSERT_EQ (target.getFullPathName().length(), 20);
    ASSERT_TRUE (target.createDirectory());
    FH::writeRedirectFile (folder, target);
    EXPECT_EQ (link.getSize(), 20);
    EXPECT_EQ (link.loadFileAsString(), target.getFullPathName());
    EXPECT_EQ (FH::getRedirectedFolder (folder), target);
    target.deleteRecursively();
}

// A link holds its folder's path as the system's bytes: a folder whose name
// is no UTF-8 is followed and written back as those bytes. Its bytes were
// read as Windows-1252 ("/Samples\xe9" as "/Samples\u00e9", which is no
// folder) and a text written as its UTF-8.
TEST_F (ProjectFolders, ALinkToAFolderWhoseNameIsNoUtf8IsFollowedAndWrittenAsItsBytes)
{
    const auto product = platform::getProductDataFolder();
    const auto link = product.getChildFile ("LinkOSX");
    const auto elsewhere = home.home.getChildFile ("Elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());

    auto contentOf = [] (const juce::File& f)
    {
        juce::MemoryBlock bytes;
        f.loadFileAsData (bytes);
        return bytes.isEmpty() ? std::string() : std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
    };

    for (const auto& name : namesThatAreNoUtf8 (" Samples"))
    {
        SCOPED_TRACE (name);
        const auto samples = makeFolderNamed (home.home, name);
        ASSERT_TRUE (samples.isDirectory());
        const auto bytes = bytesOf (samples);

        for (const auto& content : { bytes, "\xef\xbb\xbf" + bytes })
        {
            ASSERT_TRUE (link.replaceWithData (content.data(), content.size()));
            EXPECT_EQ (FH::getRedirectedFolder (product), samples);
            EXPECT_EQ (FrontendHandler::getLinkedSampleFolder(), samples);
            EXPECT_TRUE (FH::describeIgnoredRedirect (product).isEmpty()) << FH::describeIgnoredRedirect (product);
        }

        link.deleteFile();
        FH::setLinkedSampleFolder (samples);
        EXPECT_EQ (contentOf (link), bytes);

        FH::writeRedirectFile (elsewhere, samples);
        EXPECT_EQ (contentOf (elsewhere.getChildFile ("LinkOSX")), bytes);
        EXPECT_EQ (FH::getRedirectedFolder (elsewhere), samples);
        elsewhere.getChildFile ("LinkOSX").deleteFile();
    }
}

TEST_F (ProjectFolders, ReplacingALinkAsksOnTheMessageThreadOnly)
{
    const auto folder = home.home.getChildFile ("F");
    const auto first = home.home.getChildFile ("First");
    const auto second = home.home.getChildFile ("Second");

    for (auto f : { folder, first, second })
        f.createDirectory();

    const auto link = folder.getChildFile ("LinkOSX");

    FH::writeRedirectFile (folder, juce::File());
    EXPECT_FALSE (link.exists()) << "an empty target and no link: nothing";

    FH::writeRedirectFile (folder, first);
    const auto firstBytes = link.loadFileAsString();

    // Without a dialog service the question is answered Cancel.
    FH::writeRedirectFile (folder, second);
    EXPECT_EQ (link.loadFileAsString(), firstBytes);

    // The question goes through the dialog service; the answer arrives later.
    DialogService dialogs;
    auto answers = ScriptedDialogAnswerer::install (dialogs);

    FH::writeRedirectFile (folder, second, &dialogs);
    pumpMessages();
    ASSERT_EQ (answers->asked.size(), 1u);
    EXPECT_EQ (answers->asked[0].kind, DialogService::Kind::OkCancel);
    EXPECT_EQ (answers->asked[0].title, "Already there");
    EXPECT_EQ (answers->asked[0].message, "Link redirect file exists. Do you want to replace it?");
    EXPECT_EQ (answers->asked[0].icon, (int) DialogService::Question);
    EXPECT_EQ (link.loadFileAsString(), firstBytes) << "Cancel keeps the old content byte for byte";

    answers->answers.push_back (ScriptedDialogAnswerer::ok());
    FH::writeRedirectFile (folder, second, &dialogs);
    EXPECT_EQ (link.loadFileAsString(), firstBytes) << "nothing is written before the answer";
    pumpMessages();
    EXPECT_EQ (answers->asked.size(), 2u);
    EXPECT_EQ (link.loadFileAsString(), second.getFullPathName());

    // Off the message thread the link is replaced without asking.
    std::thread ([&] { FH::writeRedirectFile (folder, first, &dialogs); }).join();
    pumpMessages();
    EXPECT_EQ (answers->asked.size(), 2u);
    EXPECT_EQ (link.loadFileAsString(), first.getFullPathName());

    // A target that is no folder removes the link.
    FH::writeRedirectFile (folder, home.home.getChildFile ("missing"));
    EXPECT_FALSE (link.exists());
}

// A link names a folder that must be there: one naming a missing folder made
// it, parents and all, at every start.
TEST_F (ProjectFolders, ALinkToAMissingSampleFolderIsIgnoredNeverMade)
{
    const auto link = platform::getProductDataFolder().getChildFile ("LinkOSX");
    const auto samples = home.home.getChildFile ("deep/Samples");
    ASSERT_TRUE (link.replaceWithText (samples.getFullPathName()));

    EXPECT_EQ (FrontendHandler::getLinkedSampleFolder(), juce::File());
    EXPECT_FALSE (home.home.getChildFile ("deep").exists());
    EXPECT_EQ (FH::describeIgnoredRedirect (platform::getProductDataFolder()),
               link.getFullPathName().quoted() + " names " + samples.getFullPathName().quoted() + ", which is no folder: the link is ignored");

    ASSERT_TRUE (samples.createDirectory());
    EXPECT_EQ (FrontendHandler::getLinkedSampleFolder(), samples);
    EXPECT_TRUE (FH::describeIgnoredRedirect (platform::getProductDataFolder()).isEmpty());
    EXPECT_TRUE (FH::describeIgnoredRedirect (home.home).isEmpty()) << "no link, nothing to say";
}

//==============================================================================
struct SampleCheck : public ProjectFolders
{
    SampleCheck()
    {
        handler().setSampleMapCheck ([] (MainController*, const juce::ValueTree& map, const juce::File&, const juce::Array<juce::File>&)
        {
            return map["ID"].toString().startsWith ("complete") ? juce::String() : map["ID"].toString() + ".wav";
        });

        // Every walk is counted, with the thread it ran on.
        handler().setSampleFolderWalk ([this] (const juce::File& folder)
        {
            const std::lock_guard<std::mutex> sl (walkLock);
            walkThreads.push_back (std::this_thread::get_id());
            return FrontendHandler::walkSampleFolder (folder);
        });
    }

    FrontendHandler& handler() { return mc.getSampleManager().getProjectHandler(); }

    void embed (const juce::StringArray& ids)
    {
        std::vector<juce::ValueTree> maps;

        for (const auto& id : ids)
            maps.push_back (sampleMap (id));

        ASSERT_TRUE (embedSampleMaps (handler(), maps));
    }

    /** Runs the check and delivers messages until it has ended; the missing
        sample's text. */
    juce::String check()
    {
        juce::String missing;
        bool ended = false;
        handler().checkAllSampleReferences ([&] (const juce::String& m) { missing = m; ended = true; });

        // The walk's own thread hands its files to the message thread.
        const Watchdog watchdog ("the sample check's answer", 120);

        while (! ended)
            if (pumpMessages() == 0)
                std::this_thread::yield();

        return missing;
    }

    size_t numWalks()
    {
        const std::lock_guard<std::mutex> sl (walkLock);
        return walkThreads.size();
    }

    // Before the controller: a walk still running when it goes writes here.
    std::mutex walkLock;
    std::vector<std::thread::id> walkThreads;
    MainController mc;
};

TEST_F (SampleCheck, NoMapsNeedNoSamples)
{
    EXPECT_TRUE (check().isEmpty());
    EXPECT_TRUE (handler().areSamplesFound());
    EXPECT_EQ (mc.getOverlayState(), OverlayMessageBroadcaster::None);
}

TEST_F (SampleCheck, BothIncompleteNamesTheLaterMap)
{
    embed ({ "first", "second" });
    EXPECT_EQ (check(), "second.wav");
    EXPECT_FALSE (handler().areSamplesFound());
    EXPECT_EQ (mc.getOverlayState(), OverlayMessageBroadcaster::SampleFolderMissing);
    EXPECT_EQ (mc.getOverlayText(), "The sample second.wav was not found.");
    EXPECT_EQ (handler().getPoolCollection()->getSampleMapPool()->getNumLoadedFiles(), 2);
}

TEST_F (SampleCheck, OneCompleteMapIsEnough)
{
    embed ({ "first", "complete", "third" });
    EXPECT_TRUE (check().isEmpty());
    EXPECT_TRUE (handler().areSamplesFound());
    EXPECT_EQ (mc.getOverlayState(), OverlayMessageBroadcaster::None);
}

TEST_F (SampleCheck, ACriticalMessageStays)
{
    mc.sendOverlayMessage (OverlayMessageBroadcaster::BlockingMessage, "file missing");
    embed ({ "first" });
    EXPECT_FALSE (check().isEmpty());
    EXPECT_EQ (mc.getOverlayState(), OverlayMessageBroadcaster::BlockingMessage);
    EXPECT_EQ (mc.getOverlayText(), "file missing");
}

TEST_F (SampleCheck, TheDefaultCheckCountsEveryMapComplete)
{
    handler().setSampleMapCheck ({});
    embed ({ "first" });
    EXPECT_TRUE (check().isEmpty());
}

// The sample folder a link names may be any folder, the whole disk too: the
// check walked it on the message thread at every start that found no note of
// the samples, though the project had no sample to look for.
TEST_F (SampleCheck, TheSampleFolderIsWalkedOnlyForSamplesToFindAndNeverOnTheMessageThread)
{
    const auto samples = home.home.getChildFile ("Samples");
    ASSERT_TRUE (samples.getChildFile ("sub").createDirectory());
    ASSERT_TRUE (samples.getChildFile ("sub/a.wav").replaceWithText ("x"));
    FH::setLinkedSampleFolder (samples);

    handler().setSampleMapCheck ({});
    embed ({ "no samples" });
    EXPECT_TRUE (check().isEmpty());
    EXPECT_EQ (numWalks(), 0u) << "a map without samples looks for no file";

    ASSERT_TRUE (embedSampleMaps (handler(), { sampleMap ("named", "{PROJECT_FOLDER}sub/a.wav") }));
    bool ended = false;
    handler().checkAllSampleReferences ([&] (const juce::String&) { ended = true; });
    EXPECT_FALSE (ended) << "the check waits for the walk";
    EXPECT_TRUE (handler().isCheckingSamples());

    EXPECT_TRUE (check().isEmpty()) << "the sample is below the folder";
    EXPECT_TRUE (ended) << "the second check joined the walk of the first, which answers both";
    EXPECT_EQ (numWalks(), 1u);
    EXPECT_FALSE (handler().isCheckingSamples());
    EXPECT_TRUE (handler().areSamplesFound());

    ASSERT_TRUE (samples.getChildFile ("sub/a.wav").deleteFile());
    EXPECT_EQ (check(), samples.getChildFile ("sub/a.wav").getFullPathName());
    EXPECT_FALSE (handler().areSamplesFound());

    const std::lock_guard<std::mutex> sl (walkLock);
    ASSERT_GE (walkThreads.size(), 2u);

    for (const auto& id : walkThreads)
        EXPECT_NE (id, std::this_thread::get_id()) << "walked on the message thread";
}

// A handler that goes while its walk runs stops the walk, and no check ends.
TEST_F (SampleCheck, AWalkInProgressStopsWithItsHandler)
{
    const auto samples = home.home.getChildFile ("Samples");
    ASSERT_TRUE (samples.createDirectory());
    FH::setLinkedSampleFolder (samples);

    std::atomic<bool> walking { false }, stopped { false };
    bool ended = false;

    {
        MainController other;
        auto& h = other.getSampleManager().getProjectHandler();
        ASSERT_TRUE (embedSampleMaps (h, { sampleMap ("named", "{PROJECT_FOLDER}a.wav") }));

        h.setSampleFolderWalk ([&] (const juce::File&)
        {
            walking = true;

            while (! juce::Thread::currentThreadShouldExit())
                std::this_thread::yield();

            stopped = true;
            return juce::Array<juce::File>();
        });

        h.checkAllSampleReferences ([&] (const juce::String&) { ended = true; });

        while (! walking)
            std::this_thread::yield();
    }

    EXPECT_TRUE (stopped.load());
    pumpMessages();
    EXPECT_FALSE (ended);
}

/** A walk that waits until its gate opens (or its thread should exit) and
    then lists the folder; the walks begun are counted. Shared, so that a
    walk may end after the test. */
struct WalkGate
{
    juce::WaitableEvent open { true };
    std::atomic<int> walks { 0 };

    static FrontendHandler::SampleFolderWalk walkBehind (std::shared_ptr<WalkGate> gate)
    {
        return [gate] (const juce::File& folder)
        {
            ++gate->walks;

            while (! gate->open.wait (2))
                if (juce::Thread::currentThreadShouldExit())
                    return juce::Array<juce::File>();

            return FrontendHandler::walkSampleFolder (folder);
        };
    }
};

/** Delivers messages until the handler's check has ended. */
bool pumpUntilChecked (FrontendHandler& h)
{
    {
        const Watchdog watchdog ("the handler's sample check to end", 120);

        while (h.isCheckingSamples())
            if (pumpMessages() == 0)
                std::this_thread::yield();
    }

    pumpMessages();
    return ! h.isCheckingSamples();
}

// A script's timer that asks for a check faster than a walk takes made every
// check stop the walk and start it anew: no check ended, and processing
// stayed held off. A check of the same folder joins the walk under way.
TEST_F (SampleCheck, ChecksAskedFasterThanAWalkTakesJoinItAndEachIsAnsweredOnce)
{
    const auto samples = home.home.getChildFile ("Samples");
    ASSERT_TRUE (samples.getChildFile ("a.wav").create());
    FH::setLinkedSampleFolder (samples);
    ASSERT_TRUE (embedSampleMaps (handler(), { sampleMap ("named", "{PROJECT_FOLDER}a.wav") }));

    auto gate = std::make_shared<WalkGate>();
    handler().setSampleFolderWalk (WalkGate::walkBehind (gate));

    std::vector<int> answers (10, 0);

    for (size_t k = 0; k < answers.size(); ++k)
    {
        handler().checkAllSampleReferences ([&answers, k] (const juce::String&) { ++answers[k]; });
        pumpMessages();
    }

    EXPECT_TRUE (handler().isCheckingSamples());
    gate->open.signal();
    ASSERT_TRUE (pumpUntilChecked (handler()));
    EXPECT_EQ (gate->walks.load(), 1);
    EXPECT_EQ (answers, std::vector<int> (10, 1));
}

// A check for another folder (the overlay's chooser relocated it) waits for
// the walk under way and then walks its own, with those asked meanwhile.
TEST_F (SampleCheck, ACheckOfAnotherFolderWaitsForTheWalkUnderWayAndDecidesAfterIt)
{
    const auto full = home.home.getChildFile ("Full"), empty = home.home.getChildFile ("Empty");
    ASSERT_TRUE (full.getChildFile ("a.wav").create() && empty.createDirectory());
    FH::setLinkedSampleFolder (full);
    ASSERT_TRUE (embedSampleMaps (handler(), { sampleMap ("named", "{PROJECT_FOLDER}a.wav") }));

    handler().setSampleMapCheck ([] (MainController*, const juce::ValueTree&, const juce::File& folder, const juce::Array<juce::File>& files)
    {
        return files.isEmpty() ? "nothing in " + folder.getFileName() : juce::String();
    });

    auto gate = std::make_shared<WalkGate>();
    handler().setSampleFolderWalk (WalkGate::walkBehind (gate));
    juce::StringArray answers;

    handler().checkAllSampleReferences ([&] (const juce::String& m) { answers.add ("first:" + m); });
    FH::setLinkedSampleFolder (empty);
    handler().checkAllSampleReferences ([&] (const juce::String& m) { answers.add ("second:" + m); });
    handler().checkAllSampleReferences ([&] (const juce::String& m) { answers.add ("third:" + m); });

    gate->open.signal();
    ASSERT_TRUE (pumpUntilChecked (handler()));
    EXPECT_EQ (gate->walks.load(), 2);
    answers.sort (false);
    EXPECT_EQ (answers, list ({ "first:", "second:nothing in Empty", "third:nothing in Empty" }));
    EXPECT_FALSE (handler().areSamplesFound());
    EXPECT_EQ (mc.getOverlayText(), "The sample nothing in Empty was not found.");
}

// The check's state lives on the message thread; a check asked for on another
// thread ran there, answering on it, or started its walk from it.
TEST_F (SampleCheck, ACheckAskedOnAnotherThreadRunsOnTheMessageThread)
{
    const auto samples = home.home.getChildFile ("Samples");
    ASSERT_TRUE (samples.getChildFile ("a.wav").create());
    FH::setLinkedSampleFolder (samples);
    handler().setSampleMapCheck ({});

    const struct { const char* what; const char* sample; } cases[] = {
        { "a map without samples", nullptr },
        { "a map whose samples the walk looks for", "{PROJECT_FOLDER}a.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (embedSampleMaps (handler(), { c.sample != nullptr ? sampleMap ("map", c.sample) : sampleMap ("map") }));

        std::atomic<int> answers { 0 };
        std::atomic<bool> onMessageThread { false };

        std::thread caller ([&]
        {
            handler().checkAllSampleReferences ([&] (const juce::String&)
            {
                onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                ++answers;
            });
        });

        caller.join();
        EXPECT_EQ (answers.load(), 0) << "answered before the message thread took the check";

        {
            const Watchdog watchdog ("the answer to a check asked on another thread", 120);

            while (answers == 0)
                if (pumpMessages() == 0)
                    std::this_thread::yield();
        }

        EXPECT_EQ (answers.load(), 1);
        EXPECT_TRUE (onMessageThread.load());
    }
}

// A walk held in the kernel (a folder on a lost network share) held the
// handler's end, and with it the message thread, for ever: the end waits
// within bounds and leaves the walk to end on its own, touching nothing of
// the handler.
TEST_F (SampleCheck, TheHandlersEndWaitsForAWalkThatDoesNotStopOnlyWithinBounds)
{
    const auto samples = home.home.getChildFile ("Samples");
    ASSERT_TRUE (samples.createDirectory());
    FH::setLinkedSampleFolder (samples);

    struct Held
    {
        juce::WaitableEvent release { true }, ended { true };
        std::atomic<bool> walking { false };
    };

    auto held = std::make_shared<Held>();
    auto other = std::make_unique<MainController>();
    auto& h = other->getSampleManager().getProjectHandler();
    ASSERT_TRUE (embedSampleMaps (h, { sampleMap ("named", "{PROJECT_FOLDER}a.wav") }));

    // It asks no exit flag, as a read the kernel holds asks none.
    h.setSampleFolderWalk ([held] (const juce::File&)
    {
        held->walking = true;
        held->release.wait (-1);
        held->ended.signal();
        return juce::Array<juce::File>();
    });

    bool answered = false;
    h.checkAllSampleReferences ([&] (const juce::String&) { answered = true; });

    while (! held->walking)
        std::this_thread::yield();

    expectEndsInTime ("the end of a handler whose walk does not stop", [&] { other.reset(); });
    EXPECT_FALSE (held->ended.wait (0)) << "the walk ended before the handler";

    held->release.signal();

    {
        const Watchdog watchdog ("the walk's end once let go", 120);
        held->ended.wait (-1);
    }

    pumpMessages();
    EXPECT_FALSE (answered);
}

// A walk's thread that could not start left the check waiting and processing
// held off for good: the check ends at once, nothing below the folder found.
TEST_F (SampleCheck, AWalkWhoseThreadCannotStartEndsTheCheckAtOnce)
{
    const auto samples = home.home.getChildFile ("Samples");
    ASSERT_TRUE (samples.getChildFile ("a.wav").create());
    FH::setLinkedSampleFolder (samples);
    ASSERT_TRUE (embedSampleMaps (handler(), { sampleMap ("named", "{PROJECT_FOLDER}a.wav") }));

    handler().setWalkThreadStarter ([] (std::function<void()>) { return false; });
    LogCapture log;
    juce::StringArray answers;
    handler().checkAllSampleReferences ([&] (const juce::String& m) { answers.add (m); });

    EXPECT_EQ (answers, list ({ "named.wav" }));
    EXPECT_FALSE (handler().isCheckingSamples());
    EXPECT_EQ (log.lines, list ({ "The sample folder " + samples.getFullPathName().quoted() + " could not be searched: no thread to walk it started" }));
    EXPECT_EQ (numWalks(), 0u);

    // The next check, with a thread, walks.
    handler().setWalkThreadStarter ({});
    EXPECT_EQ (check(), "named.wav");
    EXPECT_EQ (numWalks(), 1u);
}

} // namespace
