#include "tests/pools/pool/PoolTestHelpers.h"
#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/SparseFiles.h"

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;
using FH = FileHandlerBase;
using PoolHelpers::Reference;

namespace
{
struct SharedPools : public ::testing::Test
{
    TemporaryHome home;
    TestHandler handler;
    PoolCollection& pools = *handler.getPoolCollection();
    PoolEvents events;
};

TEST_F (SharedPools, CollectionHasOnePoolPerResourceKind)
{
    for (int kind : { 0, 1, 2, 3 })
        EXPECT_NE (pools.getPoolBase (kind), nullptr) << kind;

    for (int kind : { 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, -1 })
        EXPECT_EQ (pools.getPoolBase (kind), nullptr) << kind;

    EXPECT_TRUE (pools.getImagePool()->isUsingSharedCache());
    EXPECT_FALSE (pools.getAudioSampleBufferPool()->isUsingSharedCache());
    EXPECT_FALSE (pools.getSampleMapPool()->isUsingSharedCache());

    auto& formats = pools.getAudioSampleBufferPool()->getAudioFormatManager();
    ASSERT_GE (formats.getNumKnownFormats(), 5);
    EXPECT_EQ (formats.getKnownFormat (0)->getFormatName(), "WAV file");
    EXPECT_EQ (formats.getDefaultFormat()->getFormatName(), "WAV file");
    EXPECT_EQ (formats.getKnownFormat (formats.getNumKnownFormats() - 1)->getFileExtensions()[0], ".brik");

    EXPECT_EQ (pools.getImagePool()->getFileTypeName().toString(), "Images/");
    EXPECT_EQ (pools.getImagePool()->kind, 13);
}

TEST_F (SharedPools, NotificationsCoalesceUntilTheMessageThreadRuns)
{
    auto& pool = *pools.getSampleMapPool();
    pool.addListener (&events);
    pool.addListener (&events);
    const Reference second (nullptr, "second", FH::SampleMaps);

    pool.sendPoolChangeMessage (PoolBase::Added);
    pool.sendPoolChangeMessage (PoolBase::Added);
    pumpMessages();
    EXPECT_EQ (events.events, list ({ "reloaded" })) << "two Added, one delivery; one slot per listener";

    events.events.clear();
    pool.sendPoolChangeMessage (PoolBase::Added);
    pool.sendPoolChangeMessage (PoolBase::Changed, juce::sendNotificationAsync, second);
    pumpMessages();
    EXPECT_EQ (events.events, list ({ "added second" }));

    events.events.clear();

    {
        PoolBase::ScopedNotification sn (pool, PoolBase::Removed);
        pool.sendPoolChangeMessage (PoolBase::Changed, juce::sendNotificationAsync, second);
        pool.sendPoolChangeMessage (PoolBase::Reloaded, juce::sendNotificationSync, second);
        EXPECT_EQ (events.events, list ({ "entry reloaded second" })) << "a reload goes at once, held or not";
        pumpMessages();
        EXPECT_EQ (events.events.size(), 1);
    }

    pumpMessages();
    EXPECT_EQ (events.events, list ({ "entry reloaded second", "cleared" }));

    pool.removeListener (&events);
    pool.sendPoolChangeMessage (PoolBase::Added);
    pumpMessages();
    EXPECT_EQ (events.events.size(), 2);
}

TEST_F (SharedPools, WeakEntriesLeaveWithTheirLastUserStrongOnesStay)
{
    auto& pool = *pools.getAudioSampleBufferPool();
    pool.addListener (&events);

    const auto weakFile = writeWav (handler.root.getChildFile ("weak.wav"), 2, 44100);
    const auto strongFile = writeWav (handler.root.getChildFile ("strong.wav"), 1, 100);

    {
        auto a = pool.loadFromReference (fileRef (weakFile, FH::AudioFiles), PoolHelpers::ReuseOrLoadWeak);
        ASSERT_TRUE (a);
        pumpMessages();
        EXPECT_EQ (events.events, list ({ "reloaded" }));

        auto b = pool.loadFromReference (fileRef (weakFile, FH::AudioFiles), PoolHelpers::ReuseOrLoadWeak);
        EXPECT_EQ (a.get(), b.get());
        EXPECT_EQ (pool.getNumLoadedFiles(), 1);
        pumpMessages();
        EXPECT_EQ (events.events[1], "added " + weakFile.getFullPathName());

        EXPECT_EQ (pool.getTextDataForIndex (0),
                   list ({ weakFile.getFullPathName(), "344.5 kB", "2" }));

        auto s = pool.loadFromReference (fileRef (strongFile, FH::AudioFiles), PoolHelpers::ReuseOrLoadStrong);
        EXPECT_EQ (pool.getNumLoadedFiles(), 2);
        EXPECT_EQ (pool.getTextDataForIndex (1)[2], "2") << "the user and the pool's own handle";

        const auto weakLook = pool.getWeakHandle (fileRef (weakFile, FH::AudioFiles));
        EXPECT_FALSE (weakLook.isStrongHandle());
        EXPECT_EQ (weakLook.get(), a.get());
    }

    EXPECT_EQ (pool.getNumLoadedFiles(), 1);
    EXPECT_EQ (pool.getReference (0).getReferenceString(), strongFile.getFullPathName());
    EXPECT_FALSE (pool.getWeakHandle (fileRef (weakFile, FH::AudioFiles)));

    {
        auto again = pool.loadFromReference (fileRef (weakFile, FH::AudioFiles), PoolHelpers::ReuseOrLoadWeak);
        EXPECT_EQ (pool.getNumLoadedFiles(), 2) << "gone before, read anew";
    }

    pool.removeListener (&events);
}

TEST_F (SharedPools, AnEntryWhoseFileWasDeletedIsStillGivenBack)
{
    auto& pool = *pools.getAudioSampleBufferPool();
    const auto file = writeWav (handler.root.getChildFile ("gone.wav"), 1, 10);

    {
        auto h = pool.loadFromReference (fileRef (file, FH::AudioFiles), PoolHelpers::ReuseOrLoadWeak);
        ASSERT_TRUE (h);
        ASSERT_TRUE (file.deleteFile());
    }

    EXPECT_EQ (pool.getNumLoadedFiles(), 0) << "no dead slot stays behind";
    EXPECT_TRUE (pool.getTextDataForIndex (0).isEmpty());
}

TEST_F (SharedPools, HandlesOutliveTheirPool)
{
    const auto file = writeWav (handler.root.getChildFile ("keep.wav"), 1, 10);
    AudioSampleBufferPool::EntryHandle survivor;

    {
        AudioSampleBufferPool pool (nullptr, &handler, FH::AudioFiles);
        pool.getAudioFormatManager().registerBasicFormats();
        survivor = pool.loadFromReference (fileRef (file, FH::AudioFiles), PoolHelpers::ReuseOrLoadStrong);
        ASSERT_TRUE (survivor);
    }

    EXPECT_EQ (survivor.getPool(), nullptr);
    ASSERT_NE (survivor.getData(), nullptr);
    EXPECT_EQ (survivor.getData()->getNumSamples(), 10);
    survivor.clear();
    EXPECT_FALSE (survivor);
}

TEST_F (SharedPools, ImagesAreSharedThroughTheProcessWideCache)
{
    TestHandler otherHandler;
    auto& a = *pools.getImagePool();
    auto& b = *otherHandler.getPoolCollection()->getImagePool();
    const auto file = writePng (handler.root.getChildFile ("knob.png"), 100, 50);

    auto first = a.loadFromReference (fileRef (file, FH::Images), PoolHelpers::ReuseOrLoadWeak);
    ASSERT_TRUE (first);
    EXPECT_EQ (a.getNumLoadedFiles(), 0) << "the cache holds it, no table row";

    b.addListener (&events);
    auto second = b.loadFromReference (fileRef (file, FH::Images), PoolHelpers::ReloadStrong);
    EXPECT_EQ (first.get(), second.get());
    pumpMessages();
    EXPECT_TRUE (events.events.isEmpty()) << "a cached image sends nothing, whatever the type";
    b.removeListener (&events);

    // Type 1 keeps a file image in the pool's own lists.
    TestHandler third;
    auto& c = *third.getPoolCollection()->getImagePool();
    const auto own = writePng (third.root.getChildFile ("own.png"), 100, 50);
    auto h = c.loadFromReference (fileRef (own, FH::Images), PoolHelpers::ReuseOrLoadStrong);
    EXPECT_EQ (c.getNumLoadedFiles(), 1);
    EXPECT_EQ (c.getTextDataForIndex (0)[1], "19.5 kB");
}

TEST_F (SharedPools, ClearingSendsOneRemoved)
{
    auto& pool = *pools.getAudioSampleBufferPool();

    for (int i = 0; i < 3; ++i)
        pool.loadFromReference (fileRef (writeWav (handler.root.getChildFile ("s" + juce::String (i) + ".wav"), 1, 10),
                                         FH::AudioFiles),
                                PoolHelpers::ReuseOrLoadStrong);

    pumpMessages();
    pool.addListener (&events);
    pool.clearData();
    pumpMessages();
    EXPECT_EQ (events.events, list ({ "cleared" }));
    EXPECT_EQ (pool.getNumLoadedFiles(), 0);
    pool.removeListener (&events);
}

TEST_F (SharedPools, TableRowsOfSampleMapsAndMidiFiles)
{
    auto& maps = *pools.getSampleMapPool();
    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", "big", nullptr);
    map.setProperty ("SaveMode", 2, nullptr);

    for (int i = 0; i < 2048; ++i)
        map.appendChild (juce::ValueTree ("sample"), nullptr);

    const auto file = handler.root.getChildFile ("big.xml");
    ASSERT_TRUE (map.createXml()->writeTo (file));

    auto h = maps.loadFromReference (fileRef (file, FH::SampleMaps), PoolHelpers::ReuseOrLoadWeak);
    ASSERT_TRUE (h);
    EXPECT_EQ (maps.getTextDataForIndex (0)[1], "2.0 kB");
    EXPECT_EQ (h.getAdditionalData()["Sample Mode"].toString(), "Monolith");
    EXPECT_EQ ((int) h.getAdditionalData()["Samples"], 2048);
    EXPECT_EQ (h.getAdditionalData()["ID"].toString(), "big");
}

TEST_F (SharedPools, MissingFilesAreLoggedPerAttemptReuseOnlyIsQuiet)
{
    LogCapture log;
    auto& pool = *pools.getAudioSampleBufferPool();
    const auto missing = handler.root.getChildFile ("none.wav");

    EXPECT_FALSE (pool.loadFromReference (fileRef (missing, FH::AudioFiles), PoolHelpers::ReuseOnly));
    EXPECT_TRUE (log.lines.isEmpty());

    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE (pool.loadFromReference (fileRef (missing, FH::AudioFiles), PoolHelpers::ReuseOrLoadWeak));

    EXPECT_EQ (log.lines, list ({ missing.getFullPathName() + " wasn't found.",
                                               missing.getFullPathName() + " wasn't found." }));

    EXPECT_FALSE (pool.loadFromReference (Reference ((MainController*) nullptr, "nothing", FH::AudioFiles), PoolHelpers::ReuseOrLoadWeak));
    EXPECT_EQ (log.lines[2], " wasn't found.");
    EXPECT_EQ (pool.getNumLoadedFiles(), 0);
}

// A referenced image or text is read into memory whole (JPEG's reader takes
// its whole stream first): a sparse file of 400 MB was read through and held
// twice over. Beyond the bound it is refused unread, and the log says why.
TEST_F (SharedPools, AReferencedImageOrTextBeyondTheBoundIsRefusedUnread)
{
    LogCapture log;
    AdditionalDataPool texts (nullptr, &handler, FH::AdditionalSourceCode);
    const auto image = handler.root.getChildFile ("Images/huge.jpg");
    const auto text = handler.root.getChildFile ("AdditionalSourceCode/huge.txt");
    const juce::uint8 jpegStart[] { 0xFF, 0xD8, 0xFF, 0xE0 };
    constexpr juce::int64 size = (juce::int64) 400 * 1024 * 1024;

    image.getParentDirectory().createDirectory();
    text.getParentDirectory().createDirectory();
    ASSERT_TRUE (makeSparseFile (image, size, jpegStart, sizeof (jpegStart)));
    ASSERT_TRUE (makeSparseFile (text, size));

    const auto before = bytesReadByThisThread();
    EXPECT_FALSE (pools.getImagePool()->loadFromReference (fileRef (image, FH::Images), PoolHelpers::ReuseOrLoadStrong));
    EXPECT_FALSE (texts.loadFromReference (fileRef (text, FH::AdditionalSourceCode), PoolHelpers::ReuseOrLoadStrong));
    EXPECT_LT (bytesReadByThisThread() - before, (juce::int64) 1024 * 1024);

    const auto bound = " is larger than " + juce::File::descriptionOfSizeInBytes (platform::maxOutsideTextBytes);
    EXPECT_EQ (log.lines, list ({ image.getFullPathName().quoted() + bound, text.getFullPathName().quoted() + bound }));
    EXPECT_EQ (pools.getImagePool()->getNumLoadedFiles(), 0);
    EXPECT_EQ (texts.getNumLoadedFiles(), 0);
}

TEST_F (SharedPools, ReloadReadsTheFileAgainAndTellsAtOnce)
{
    auto& pool = *pools.getAudioSampleBufferPool();
    const auto file = writeWav (handler.root.getChildFile ("r.wav"), 1, 10);
    auto h = pool.loadFromReference (fileRef (file, FH::AudioFiles), PoolHelpers::ReuseOrLoadStrong);
    pumpMessages();

    writeWav (file, 1, 20);
    pool.addListener (&events);
    auto again = pool.loadFromReference (fileRef (file, FH::AudioFiles), PoolHelpers::ReloadStrong);
    EXPECT_EQ (events.events, list ({ "entry reloaded " + file.getFullPathName() }));
    EXPECT_EQ (again.get(), h.get());
    EXPECT_EQ (h.getData()->getNumSamples(), 20);
    pool.removeListener (&events);
}

} // namespace
