/*
 * Drives a sampler's sample map through its life: parsing a tree into sounds, loading from the
 * pool, live edits, clearing, refusals and the messages that tell of them. Most tests write small
 * WAV or monolith files into a private sample folder, describe them in a value tree, load it and
 * compare the sampler's sounds with the tree. A tree handed to loadFromValueTree() is shared with
 * the map, so later changes to it act as edits; maps from the pool are copies. Setting synchronous
 * edit, pumping messages or calling a timer callback by hand makes deferred work happen before the
 * next check.
 */
#include "controller/MainController.h"
#include "core/debug/DebugLogger.h"
#include "pools/PoolCollection.h"
#include "sampler/ModulatorSampler.h"
#include "sampler/ModulatorSamplerSoundPool.h"
#include "tests/support/AddressSpaceCap.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>

#include <unistd.h>

using namespace taiv;

namespace
{

/** A private product data folder (so the linked sample folder is this test's
    own), a controller and two samplers; WAV and monolith files are written
    into the linked sample folder. */
struct SampleMapFixture : public ::testing::Test
{
    SampleMapFixture()
    {
        // The linked sample folder is a file in the product's data folder:
        // parallel test processes must each have their own.
        taiv::test::useAsHome (folder.get().getChildFile ("home"));
        ::setenv ("XDG_CONFIG_HOME", folder.get().getChildFile ("config").getFullPathName().toRawUTF8(), 1);
        samples = folder.get().getChildFile ("Samples");
        // The link is set before the controller and its samplers are made, so they start out with
        // this test's folder as the project's sample folder.
        FileHandlerBase::setLinkedSampleFolder (samples);

        mc = std::make_unique<MainController>();
        sampler = std::make_unique<ModulatorSampler> (mc.get(), "Sampler", 4);
        other = std::make_unique<ModulatorSampler> (mc.get(), "Other", 4);
    }

    ~SampleMapFixture() override
    {
        // Samplers go before the controller whose pointer they were given. The queue is pumped
        // afterwards so that messages posted during the teardown run here and not in a later test.
        other = nullptr;
        sampler = nullptr;
        mc = nullptr;
        taiv::test::pumpMessages();
        ::unsetenv ("XDG_CONFIG_HOME");
    }

    // Writes a constant stereo file, 0.1 on the left and -0.1 on the right, at 44100 Hz and 16
    // bits. The writer owns the stream and completes the file when it goes out of scope, so the
    // returned file can be loaded at once.
    juce::File writeWav (const juce::String& name, int length = 6000)
    {
        const auto f = samples.getChildFile (name);
        juce::AudioBuffer<float> audio (2, length);

        for (int i = 0; i < length; ++i)
            audio.setSample (0, i, 0.1f), audio.setSample (1, i, -0.1f);

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (f.createOutputStream().release(), 44100.0, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, length);
        return f;
    }

    // The entry covers the keys 60 to 62 with its root at 60, which is why the tests ask for notes
    // 60 and 61. Velocities are left unset.
    static juce::ValueTree sample (const juce::String& fileName, int group = 1)
    {
        juce::ValueTree s ("sample");
        s.setProperty ("FileName", fileName, nullptr).setProperty ("Root", 60, nullptr);
        s.setProperty ("LoKey", 60, nullptr).setProperty ("HiKey", 62, nullptr).setProperty ("RRGroup", group, nullptr);
        return s;
    }

    /** "Piano.xml" of as many samples of one file, as the sample-map pool's reference to it. */
    PoolHelpers::Reference writePooledMap (int numSamples = 1)
    {
        // Audio and map keep the same paths on every call, so calling this again with another
        // count changes the file behind a reference that stays equal. The reload tests depend on
        // that.
        const auto a = writeWav ("pooled.wav");
        const auto file = folder.get().getChildFile ("Piano.xml");
        juce::ValueTree map ("samplemap");
        map.setProperty ("ID", "Piano", nullptr);

        for (int i = 0; i < numSamples; ++i)
            map.appendChild (sample (a.getFullPathName()), nullptr);

        EXPECT_TRUE (file.replaceWithText (map.toXmlString()));
        return PoolHelpers::Reference (mc.get(), file.getFullPathName(), FileHandlerBase::SampleMaps);
    }

    static ModulatorSamplerSound::Ptr soundAt (ModulatorSampler& s, int index)
    {
        // Gives null when the sound is of another type. The returned pointer holds a reference, so
        // a test can keep a sound and look at it after the map has dropped it.
        return dynamic_cast<ModulatorSamplerSound*> (s.getSound (index).get());
    }

    taiv::test::PrivateTempFolder folder;
    juce::File samples;
    std::unique_ptr<MainController> mc;
    std::unique_ptr<ModulatorSampler> sampler, other;
};

TEST_F (SampleMapFixture, ParseBuildsOneSoundPerSampleWithGroupsAndPreloads)
{
    const auto a = writeWav ("a.wav");
    juce::ValueTree map ("samplemap");
    // The stored amount of 4 is deliberately higher than the groups used below, which are 1, 3 and
    // 2.
    map.setProperty ("ID", "Keys/Soft", nullptr).setProperty ("RRGroupAmount", 4, nullptr);
    map.appendChild (sample (a.getFullPathName(), 1), nullptr);
    map.appendChild (sample (a.getFullPathName(), 3), nullptr);
    map.appendChild (sample (samples.getChildFile ("gone.wav").getFullPathName(), 2), nullptr);

    // Has to come before the load, as the sounds are preloaded while the tree is parsed.
    sampler->setPreloadSize (4096);
    auto* sm = sampler->getSampleMap();
    sm->loadFromValueTree (map);

    ASSERT_EQ (sampler->getNumSounds(), 3);
    EXPECT_EQ (sm->getId(), juce::Identifier ("Keys/Soft"));
    // The default was added to the caller's own tree, which shows that the map took this tree over
    // and did not copy it. Adding it does not count as an unsaved change, as the check below
    // shows.
    EXPECT_EQ ((double) map.getProperty ("CrossfadeGamma"), 1.0);
    EXPECT_EQ (sampler->getRRGroupAmount(), 3); // the highest group, not the stored amount
    EXPECT_FALSE (sm->hasUnsavedChanges());
    EXPECT_FALSE (sm->isNotificationPending());

    auto first = soundAt (*sampler, 0);
    // Equality of value trees means the same node, so the sound works directly on the map's child
    // and sees each edit made to it.
    EXPECT_EQ (first->getData(), map.getChild (0));
    // The file has 6000 frames, more than the 4096 asked for, so the preload is not shortened by
    // the file's end.
    EXPECT_EQ (first->getSampleForMicPosition (0)->getInternalPreloadSize(), 4096);
    EXPECT_TRUE (first->allFilesExist());
    EXPECT_EQ (soundAt (*sampler, 1)->getRRGroup(), 3);

    // The second sample names the same file: it shares the first one's streaming sound.
    EXPECT_FALSE ((bool) map.getChild (0).getProperty ("Duplicate"));
    EXPECT_TRUE ((bool) map.getChild (1).getProperty ("Duplicate"));
    EXPECT_EQ (soundAt (*sampler, 1)->getSampleForMicPosition (0), first->getSampleForMicPosition (0));

    // A missing file still gets its sound, which never answers a note.
    auto missing = soundAt (*sampler, 2);
    EXPECT_FALSE (missing->allFilesExist());
    // Note 60 lies inside the entry's key range, so only the missing file can be the reason that
    // it is not answered.
    EXPECT_FALSE (missing->appliesToNote (60));
    EXPECT_TRUE (first->appliesToNote (61));

    // The test's tree is still the one the map listens to, so a change made from outside marks the
    // map as changed.
    map.getChild (0).setProperty ("Volume", -6, nullptr);
    EXPECT_TRUE (sm->hasUnsavedChanges());
}

TEST_F (SampleMapFixture, MicPositionsComeFromTheNamesOrTheFirstSample)
{
    const auto a = writeWav ("close.wav"), b = writeWav ("room.wav"), c = writeWav ("far.wav");

    // The entry has no FileName of its own; each of its three "file" children names the audio for
    // one mic position.
    juce::ValueTree multi ("sample");
    multi.setProperty ("Root", 60, nullptr);

    for (auto& f : { a, b, c })
        multi.appendChild (juce::ValueTree ("file").setProperty ("FileName", f.getFullPathName(), nullptr), nullptr);

    struct Case
    {
        const char* micPositions;
        bool staticMatrix;
        int expected;
        const char* secondSuffix;
    };

    const Case cases[] = {
        { "Close;Room;Far;", false, 3, "Room" }, // named
        { ";  ;", false, 3, "" },                // no names: the first sample's children
        { "One;Two", true, 1, "" },              // a static matrix keeps the sampler's channels
    };

    for (auto& tc : cases)
    {
        ModulatorSampler s (mc.get(), "Mics", 4);
        // Set before the load, because the parse decides the number of mic positions: with the
        // static matrix on, two names leave the sampler at its 1 position.
        s.setUseStaticMatrix (tc.staticMatrix);
        juce::ValueTree map ("samplemap");
        map.setProperty ("MicPositions", tc.micPositions, nullptr);
        // A node can have only one parent. Without the copy, appending the entry in the second
        // round would move it out of the first round's map.
        map.appendChild (multi.createCopy(), nullptr);
        s.getSampleMap()->loadFromValueTree (map);

        EXPECT_EQ (s.getNumMicPositions(), tc.expected) << tc.micPositions;
        EXPECT_EQ (s.getChannelSuffix (1), juce::String (tc.secondSuffix)) << tc.micPositions;
        ASSERT_EQ (s.getNumSounds(), 1);

        // One streaming sound per mic entry, in child order.
        auto sound = soundAt (s, 0);
        // The number of streaming sounds follows the entry's children and not the sampler's mic
        // positions, so it is 3 even where the sampler keeps a single one.
        ASSERT_EQ (sound->getNumMultiMicSamples(), 3);
        EXPECT_EQ (sound->getSampleForMicPosition (2)->getFile(), c);
    }
}

TEST_F (SampleMapFixture, SamplersShareStreamingSoundsUnlessThePoolForbidsIt)
{
    const auto a = writeWav ("shared.wav");
    juce::ValueTree first ("samplemap"), second ("samplemap");
    first.appendChild (sample (a.getFullPathName()), nullptr);
    second.appendChild (sample (a.getFullPathName()), nullptr);

    sampler->getSampleMap()->loadFromValueTree (first);
    other->getSampleMap()->loadFromValueTree (second);
    EXPECT_TRUE ((bool) second.getChild (0).getProperty ("Duplicate"));
    // Both samplers belong to one controller and thus use one sound pool, so the same file gives
    // the very same streaming sound across samplers and not just within one map.
    EXPECT_EQ (soundAt (*other, 0)->getSampleForMicPosition (0), soundAt (*sampler, 0)->getSampleForMicPosition (0));

    auto* pool = sampler->getSampleMap()->getSoundPool();
    ASSERT_NE (pool, nullptr);
    pool->setAllowDuplicateSamplesFlag (false);

    // The flag is looked at while a map is parsed, so a new map is loaded to see its effect. Its
    // entry is marked as no duplicate although the first sampler still holds the same file.
    juce::ValueTree third ("samplemap");
    third.appendChild (sample (a.getFullPathName()), nullptr);
    other->getSampleMap()->loadFromValueTree (third);
    EXPECT_FALSE ((bool) third.getChild (0).getProperty ("Duplicate"));
    EXPECT_NE (soundAt (*other, 0)->getSampleForMicPosition (0), soundAt (*sampler, 0)->getSampleForMicPosition (0));
    pool->setAllowDuplicateSamplesFlag (true);
}

TEST_F (SampleMapFixture, HighKeysLoadWholeSamplesAndTheReverseSettingApplies)
{
    const auto a = writeWav ("wide.wav");
    juce::ValueTree map ("samplemap");
    auto wide = sample (a.getFullPathName());
    wide.setProperty ("HiKey", 97, nullptr); // 37 semitones above the root
    map.appendChild (wide, nullptr);
    map.appendChild (sample (a.getFullPathName()), nullptr);

    // Reversing is switched on before there are sounds; the parse has to hand the setting on to
    // the ones it builds.
    sampler->setReversed (true);
    sampler->getSampleMap()->loadFromValueTree (map);

    // The entry reaches 97 - 60 = 37 semitones over its root, at which the sample would be read
    // more than eight times as fast (2^(37/12) is about 8.5). Such a sample is held whole and not
    // streamed.
    EXPECT_TRUE (soundAt (*sampler, 0)->getSampleForMicPosition (0)->isEntireSampleLoaded());
    EXPECT_TRUE (soundAt (*sampler, 0)->isReversed());
    EXPECT_TRUE (soundAt (*sampler, 1)->isReversed());
}

TEST_F (SampleMapFixture, PooledMapsAreEachSamplersOwnCopyAndReloadWithTheirEntry)
{
    struct Heard : public SampleMap::Listener
    {
        void sampleMapChanged (const PoolHelpers::Reference& r) override { references.add (r.getReferenceString()); }
        juce::StringArray references;
    };

    const auto ref = writePooledMap (1);
    Heard heard;
    sampler->getSampleMap()->addListener (&heard);
    sampler->loadSampleMap (ref);
    other->loadSampleMap (ref);
    taiv::test::pumpMessages();
    ASSERT_EQ (sampler->getNumSounds(), 1);
    ASSERT_EQ (other->getNumSounds(), 1);
    // The listener was added to one sampler's map, so it hears of one change and nothing of the
    // other sampler's load of the same reference.
    EXPECT_EQ (heard.references, juce::StringArray (ref.getReferenceString()));
    EXPECT_EQ (sampler->getSampleMap()->getCurrentPool(), mc->getProjectFileHandler().getPoolCollection()->getSampleMapPool());

    // An edit of one sampler's map reaches neither the other nor the pool.
    auto* pool = sampler->getSampleMap()->getCurrentPool();
    // This is a handle to the sampler's own node, not a copy, so setting a property on it is a
    // real edit of that map.
    auto edited = sampler->getSampleMap()->getValueTree().getChild (0);
    edited.setProperty ("Volume", -6, nullptr);
    EXPECT_FALSE (other->getSampleMap()->getValueTree().getChild (0).hasProperty ("Volume"));
    // ReuseOnly asks for the entry the pool already holds, so the check looks at the shared data
    // itself and not at a fresh read of the file.
    EXPECT_FALSE (pool->loadFromReference (ref, PoolHelpers::ReuseOnly).getData()->getChild (0).hasProperty ("Volume"));
    EXPECT_EQ (soundAt (*other, 0)->getPropertyVolume(), 1.0f);
    EXPECT_TRUE (sampler->getSampleMap()->hasUnsavedChanges());

    // The same reference again keeps the edited map.
    const auto kept = soundAt (*sampler, 0);
    // A load of the reference the map already has must do nothing, otherwise it would throw away
    // the edit. To read the entry anew, reloadSampleMap() is used further down.
    sampler->getSampleMap()->load (ref);
    EXPECT_EQ (soundAt (*sampler, 0), kept);

    // A reload of the pool entry reaches both samplers, each with a fresh copy.
    writePooledMap (2);
    // The file now holds two entries under the same path. ReloadStrong reads it again and the pool
    // tells the maps that use the entry, so neither sampler is asked to load here.
    pool->loadFromReference (ref, PoolHelpers::ReloadStrong);
    taiv::test::pumpMessages();
    EXPECT_EQ (sampler->getNumSounds(), 2);
    EXPECT_EQ (other->getNumSounds(), 2);
    EXPECT_FALSE (sampler->getSampleMap()->getValueTree().getChild (0).hasProperty ("Volume"));
    EXPECT_FALSE (sampler->getSampleMap()->hasUnsavedChanges());

    // The sampler's own reload reads the map again from the pool.
    edited = sampler->getSampleMap()->getValueTree().getChild (0);
    edited.setProperty ("Volume", -6, nullptr);
    sampler->reloadSampleMap();
    EXPECT_EQ (sampler->getNumSounds(), 2);
    EXPECT_FALSE (sampler->getSampleMap()->getValueTree().getChild (0).hasProperty ("Volume"));

    // A reference the pool cannot load leaves the map cleared.
    sampler->loadSampleMap (PoolHelpers::Reference (mc.get(), folder.get().getChildFile ("Gone.xml").getFullPathName(),
                                                    FileHandlerBase::SampleMaps));
    EXPECT_EQ (sampler->getNumSounds(), 0);
    EXPECT_FALSE (sampler->getSampleMap()->getReference().isValid());
    EXPECT_EQ (other->getNumSounds(), 2);

    // A map gone from its pool hears no more of it.
    writePooledMap (3);
    pool->loadFromReference (ref, PoolHelpers::ReloadStrong);
    // The cleared map is no longer tied to the entry, so the reload must not bring its sounds
    // back, while the other sampler goes from 2 to 3.
    EXPECT_EQ (sampler->getNumSounds(), 0);
    EXPECT_EQ (other->getNumSounds(), 3);
    // The listener is a local of this test and the sampler outlives it, so it has to be taken out
    // before it goes out of scope.
    sampler->getSampleMap()->removeListener (&heard);
}

// A reload of the pool entry on one thread while another loads and clears the
// map: the reload took the sample lock while the pool held its listeners'
// lock, the loads join the pool's listeners under the sample lock.
TEST_F (SampleMapFixture, APoolReloadOnOneThreadAndLoadsOnAnotherTakeTheLocksInOneOrder)
{
    const auto ref = writePooledMap();
    // This local hides the fixture's sample folder of the same name; within this test it is the
    // sample map.
    auto* samples = sampler->getSampleMap();
    samples->load (ref);
    auto* pool = samples->getCurrentPool();
    ASSERT_NE (pool, nullptr);

    constexpr int rounds = 20;

    // The two loops take the pool's and the sampler's locks from opposite ends. If the order
    // differed between them, the test would hang in one of the rounds and not fail at a check.
    std::thread reloader ([&]
    {
        for (int i = 0; i < rounds; ++i)
            pool->loadFromReference (ref, PoolHelpers::ReloadStrong);
    });

    for (int i = 0; i < rounds; ++i)
    {
        samples->clear();
        samples->load (ref);
    }

    // Joined before anything is checked, and pumped afterwards so that work the reloads left to
    // the message thread is done too.
    reloader.join();
    taiv::test::pumpMessages();

    // Whichever came last, the map holds its entry again.
    EXPECT_EQ (sampler->getNumSounds(), 1);
    // The loop above ends with a load, so the entry is held whether the last reload ran before or
    // after it.
    EXPECT_EQ (samples->getReference().getReferenceString(), ref.getReferenceString());
    EXPECT_EQ (samples->getCurrentPool(), pool);
}

// The reload a pool entry hands on past its delivery runs on the reloading
// thread, while the message thread deletes the sampler and makes another.
TEST_F (SampleMapFixture, ASamplerDeletedWhileItsEntryReloadsOnAnotherThreadIsNotTouchedAfterwards)
{
    const auto ref = writePooledMap();
    sampler->getSampleMap()->load (ref);
    auto* pool = sampler->getSampleMap()->getCurrentPool();
    ASSERT_NE (pool, nullptr);

    // Shared by both threads and therefore atomic: one ends the reloading, the other counts the
    // finished reloads.
    std::atomic<bool> done { false };
    std::atomic<int> reloads { 0 };

    std::thread reloader ([&]
    {
        while (! done.load())
        {
            pool->loadFromReference (ref, PoolHelpers::ReloadStrong);
            ++reloads;
        }
    });

    // Runs on until both conditions are met, at least 200 samplers and at least 50 reloads, so a
    // reloader that starts late still overlaps with deletions.
    for (int i = 0; i < 200 || reloads.load() < 50; ++i)
    {
        // Set to null first, so that the old sampler is gone before the next one is built.
        // Assigning the new one directly would construct it while the old one is still alive.
        sampler = nullptr;
        sampler = std::make_unique<ModulatorSampler> (mc.get(), "Sampler", 4);
        sampler->getSampleMap()->load (ref);
    }

    // The flag has to be set before the join, since the reloading thread loops until it sees it.
    done.store (true);
    reloader.join();
    taiv::test::pumpMessages();

    EXPECT_EQ (sampler->getNumSounds(), 1);
    EXPECT_EQ (sampler->getSampleMap()->getCurrentPool(), pool);
}

TEST_F (SampleMapFixture, AMissingFileIsLookedForAgainWhenTheCheckRuns)
{
    samples.createDirectory();
    juce::ValueTree map ("samplemap");
    map.appendChild (sample (samples.getChildFile ("later.wav").getFullPathName()), nullptr);
    // Neither path exists yet. The first becomes a file and the second a folder, so both are found
    // again but only one can be a sample.
    map.appendChild (sample (samples.getChildFile ("folder.wav").getFullPathName()), nullptr);
    sampler->getSampleMap()->loadFromValueTree (map);
    auto later = soundAt (*sampler, 0), folderSound = soundAt (*sampler, 1);
    ASSERT_NE (later, nullptr);
    ASSERT_NE (folderSound, nullptr);
    EXPECT_FALSE (later->appliesToNote (60));

    writeWav ("later.wav");
    samples.getChildFile ("folder.wav").createDirectory(); // a folder is no sample
    // Creating the file changes nothing by itself; the sound stays missing until this check looks
    // at the disk again.
    later->checkFileReferences();
    folderSound->checkFileReferences();
    EXPECT_FALSE (later->getSampleForMicPosition (0)->isMissing());
    EXPECT_TRUE (later->appliesToNote (60));
    EXPECT_FALSE (folderSound->appliesToNote (60));

    // The next preload pass loads the found file.
    EXPECT_TRUE (sampler->refreshPreloadSizes());
    EXPECT_GT (later->getSampleForMicPosition (0)->getPreloadBuffer().size(), 0);
}

TEST_F (SampleMapFixture, TheGroupAmountIsTheHighestStoredGroup)
{
    const auto a = writeWav ("groups.wav");

    // The declared amounts are absent (0), too low (1) and too high (8); each has to end at 3. The
    // highest group stands in the middle of 1, 3, 2, so taking the last entry's group would give 2
    // and fail.
    for (const int declared : { 0, 1, 8 })
    {
        juce::ValueTree map ("samplemap");

        if (declared > 0)
            map.setProperty ("RRGroupAmount", declared, nullptr);

        for (const int group : { 1, 3, 2 })
            map.appendChild (sample (a.getFullPathName(), group), nullptr);

        sampler->getSampleMap()->loadFromValueTree (map);
        EXPECT_EQ (sampler->getRRGroupAmount(), 3) << declared;
        EXPECT_EQ ((int) sampler->getAttribute (ModulatorSampler::RRGroupAmount), 3) << declared;
        EXPECT_EQ (soundAt (*sampler, 1)->getRRGroup(), 3) << declared;
        EXPECT_EQ (soundAt (*sampler, 2)->getRRGroup(), 2) << declared;
    }
}

TEST_F (SampleMapFixture, EditsAddRemoveAndChangeSoundsAtOnceWhenSynchronous)
{
    const auto a = writeWav ("edit.wav");
    auto* sm = sampler->getSampleMap();
    sm->loadFromValueTree (juce::ValueTree ("samplemap"));
    // Without this the edits would be handed to other threads and the checks right after each one
    // could run too early.
    sm->setSynchronousEdit (true);

    // The handle stays tied to the map's tree, so appending, changing and removing children here
    // is how the sounds are added, changed and removed.
    auto data = sm->getValueTree();
    data.appendChild (sample (a.getFullPathName()), nullptr);
    data.appendChild (sample (a.getFullPathName()), nullptr);
    ASSERT_EQ (sampler->getNumSounds(), 2);

    // A light-weight property reaches its sound at once.
    data.getChild (1).setProperty ("Volume", -100, nullptr);
    // A volume of -100 gives a gain of exactly 0, and the neighbour at 1 shows that the edit
    // reached one sound only, although both entries name the same file.
    EXPECT_EQ (soundAt (*sampler, 1)->getPropertyVolume(), 0.0f);
    EXPECT_EQ (soundAt (*sampler, 0)->getPropertyVolume(), 1.0f);

    // A range change goes the loading thread's way, at once here.
    data.getChild (0).setProperty ("SampleStart", 1000, nullptr);
    EXPECT_EQ (soundAt (*sampler, 0)->getSampleForMicPosition (0)->getSampleStart(), 1000);

    // Gamma reaches every streaming sound.
    data.setProperty ("CrossfadeGamma", 2.0, nullptr);
    EXPECT_EQ (soundAt (*sampler, 1)->getSampleForMicPosition (0)->getCrossfadeGamma(), 2.0f);

    // The reference keeps the removed sound alive, so the comparison below cannot be fooled by a
    // new object at the same address.
    auto removed = soundAt (*sampler, 0);
    data.removeChild (0, nullptr);
    ASSERT_EQ (sampler->getNumSounds(), 1);
    EXPECT_NE (soundAt (*sampler, 0), removed);

    // A removed element without a sound removes nothing.
    sm->removeSound (juce::ValueTree ("sample"));
    EXPECT_EQ (sampler->getNumSounds(), 1);
}

TEST_F (SampleMapFixture, ClearLeavesAnEmptyMap)
{
    const auto a = writeWav ("clear.wav");
    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", "Old", nullptr).setProperty ("SaveMode", 0, nullptr);
    map.appendChild (sample (a.getFullPathName()), nullptr);

    auto* sm = sampler->getSampleMap();
    sm->loadFromValueTree (map);
    // Held so that its state can be read after the map has let go of it: clear() purges the sounds
    // it drops.
    auto kept = soundAt (*sampler, 0);
    sm->clear();

    EXPECT_EQ (sampler->getNumSounds(), 0);
    EXPECT_TRUE (kept->isPurged());
    EXPECT_EQ (sm->getId(), juce::Identifier());
    // The map now has a new tree, again with the default gamma, and the old one is not emptied. A
    // caller that kept the loaded tree still has its properties.
    EXPECT_EQ (sm->getValueTree().getNumChildren(), 0);
    EXPECT_EQ ((double) sm->getValueTree().getProperty ("CrossfadeGamma"), 1.0);
    EXPECT_FALSE (sm->getValueTree().hasProperty ("SaveMode"));
    EXPECT_EQ (sm->getMonolithInfo(), nullptr);
    EXPECT_FALSE (sm->hasUnsavedChanges());
    EXPECT_TRUE (map.hasProperty ("SaveMode")); // the old tree is left alone
}

// A tree that is no sample map, from any caller (the sampler's embedded map,
// an import, a test), is refused with its reason in the debug log and the
// overlay; the map keeps its tree, its sounds and its id.
TEST_F (SampleMapFixture, ATreeThatIsNoSampleMapIsRefusedAndTheMapKept)
{
    auto& logger = mc->getDebugLogger();
    ASSERT_TRUE (logger.openLogFile().wasOk());

    const auto a = writeWav ("kept.wav");
    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", "Kept", nullptr);
    map.appendChild (sample (a.getFullPathName()), nullptr);
    map.appendChild (sample (a.getFullPathName()), nullptr);
    auto* sm = sampler->getSampleMap();
    sm->loadFromValueTree (map);
    ASSERT_EQ (sampler->getNumSounds(), 2);

    // The child is a valid sample entry, so the wrong root is the only reason to refuse this tree.
    juce::ValueTree processor ("Processor");
    processor.appendChild (sample (a.getFullPathName()), nullptr);

    struct Case
    {
        // The embedded cases go through the sampler, the others straight to the map, and both have
        // to leave the same overlay text and log line.
        const char* name;
        juce::ValueTree tree;
        bool embedded;
        const char* message;
    };

    const Case cases[] = {
        { "no tree", juce::ValueTree(), false, "The sample map holds no tree; the sample map stays as it was" },
        { "no tree, embedded", juce::ValueTree(), true, "The sample map holds no tree; the sample map stays as it was" },
        { "a processor", processor, false,
          "The sample map's root element is \"Processor\", not \"samplemap\"; the sample map stays as it was" },
        { "a processor, embedded", processor, true,
          "The sample map's root element is \"Processor\", not \"samplemap\"; the sample map stays as it was" },
    };

    for (const auto& c : cases)
    {
        // The overlay keeps its text between cases, and some cases expect the same message, so an
        // old one could pass for a new one.
        mc->clearOverlayMessage();
        taiv::test::JuceAssertionTrap assertions;

        if (c.embedded)
        {
            sampler->loadEmbeddedValueTree (c.tree);
        }
        else
        {
            const auto result = sm->loadFromValueTree (c.tree);
            EXPECT_TRUE (result.failed()) << c.name;
            // The result carries the reason only. The overlay and the log append "; the sample map
            // stays as it was" to it, hence the comparison of the beginning.
            EXPECT_TRUE (juce::String (c.message).startsWith (result.getErrorMessage())) << c.name;
        }

        EXPECT_EQ (assertions.takeFired().joinIntoString (", ").toStdString(), "") << c.name;
        ASSERT_EQ (sampler->getNumSounds(), 2) << c.name;
        // The same node and not just equal content: a map that was cleared and rebuilt from a copy
        // would fail here.
        EXPECT_EQ (sm->getValueTree(), map) << c.name;
        EXPECT_EQ (sm->getId(), juce::Identifier ("Kept")) << c.name;
        EXPECT_EQ (soundAt (*sampler, 1)->getData(), map.getChild (1)) << c.name;
        EXPECT_EQ (mc->getOverlayText().toStdString(), c.message) << c.name;

        // Called by hand because no message loop runs here; the line is in the file only after the
        // logger has written it out.
        logger.timerCallback();
        EXPECT_TRUE (logger.getLogFile().loadFileAsString().contains (c.message)) << c.name;
    }

    logger.closeLog();
}

// The pool holds whatever tree its file held: a map loaded from its pool is
// checked as every other caller's, and one that is no sample map leaves the
// loaded map, its sounds and its pool entry as they were.
TEST_F (SampleMapFixture, AMapFromThePoolThatIsNoSampleMapIsRefusedAndTheMapKept)
{
    auto& logger = mc->getDebugLogger();
    ASSERT_TRUE (logger.openLogFile().wasOk());

    const auto good = writePooledMap (2);
    sampler->loadSampleMap (good);
    auto* sm = sampler->getSampleMap();
    ASSERT_EQ (sampler->getNumSounds(), 2);
    // Kept for the identity check below, which would fail if the refused load had replaced the
    // tree.
    const auto kept = sm->getValueTree();

    juce::ValueTree processor ("Processor");
    processor.appendChild (sample (samples.getChildFile ("pooled.wav").getFullPathName()), nullptr);

    const struct
    {
        const char* name;
        juce::String text;
        const char* message;
    } cases[] = {
        { "a processor", processor.toXmlString(),
          "The sample map's root element is \"Processor\", not \"samplemap\"; the sample map stays as it was" },
        { "no XML", "not a sample map", "The sample map holds no tree; the sample map stays as it was" },
    };

    for (const auto& c : cases)
    {
        mc->clearOverlayMessage();
        taiv::test::JuceAssertionTrap assertions;
        // Each case has a path of its own, "a_processor.xml" and "no_XML.xml", so the pool cannot
        // answer the second with the first one's entry.
        const auto file = folder.get().getChildFile (juce::String (c.name).replaceCharacter (' ', '_') + ".xml");
        ASSERT_TRUE (file.replaceWithText (c.text));

        sampler->loadSampleMap (PoolHelpers::Reference (mc.get(), file.getFullPathName(), FileHandlerBase::SampleMaps));
        taiv::test::pumpMessages();

        EXPECT_EQ (assertions.takeFired().joinIntoString (", ").toStdString(), "") << c.name;
        ASSERT_EQ (sampler->getNumSounds(), 2) << c.name;
        EXPECT_EQ (sm->getValueTree(), kept) << c.name;
        EXPECT_EQ (sm->getId(), juce::Identifier ("Piano")) << c.name;
        // The pool did find an entry for the refused reference, so the check makes sure the map
        // did not already take over its name.
        EXPECT_EQ (sm->getReference().getReferenceString(), good.getReferenceString()) << c.name;
        EXPECT_EQ (mc->getOverlayText().toStdString(), c.message) << c.name;

        logger.timerCallback();
        EXPECT_TRUE (logger.getLogFile().loadFileAsString().contains (c.message)) << c.name;
    }

    logger.closeLog();
}

// A sample that links to a file of /proc which does not open again by its
// descriptor's name (the page map, the memory): the sample's memory-mapped
// reader was made of the stream that did not open, and JUCE's reader read on
// from it, asserting. Such a sample now has no such reader, and loads as any
// other file of /proc.
TEST_F (SampleMapFixture, ASampleLinkedToAFileOfProcLoadsWithoutAssertion)
{
    ASSERT_TRUE (samples.createDirectory());

    for (const auto* target : { "/proc/self/pagemap", "/proc/self/mem", "/proc/self/status" })
    {
        // The link carries a .wav name, for example pagemap.wav, so the sample is looked up as any
        // audio file would be.
        const auto link = samples.getChildFile (juce::File (target).getFileName() + ".wav");
        ASSERT_EQ (::symlink (target, link.getFullPathName().toRawUTF8()), 0) << target;

        juce::ValueTree map ("samplemap");
        map.setProperty ("ID", "Proc", nullptr);
        map.appendChild (sample (link.getFullPathName()), nullptr);

        taiv::test::JuceAssertionTrap assertions;
        sampler->getSampleMap()->loadFromValueTree (map);
        taiv::test::pumpMessages();

        EXPECT_EQ (assertions.takeFired().joinIntoString (", ").toStdString(), "") << target;
        // The file gives no usable audio, yet the entry still gets its sound, as one with a
        // missing file does.
        EXPECT_EQ (sampler->getNumSounds(), 1) << target;
    }
}

TEST (SampleMapLookup, MonolithPathsBecomeProjectReferences)
{
    struct Case
    {
        const char* fileName;
        bool monolith;
        const char* expected;
    };

    // For monoliths a path with slashes keeps its file name only, while one with backslashes keeps
    // its last folder too: C:\Samples\Piano\C3.wav becomes Piano/C3.wav. With just a drive before
    // the name, the drive takes the folder's place. References and names outside monoliths come
    // back unchanged.
    const Case cases[] = {
        { "/Users/x/Samples/Piano_C3.wav", true, "{PROJECT_FOLDER}Piano_C3.wav" },
        { "C:\\Samples\\Piano\\C3.wav", true, "{PROJECT_FOLDER}Piano/C3.wav" },
        { "C:\\C3.wav", true, "{PROJECT_FOLDER}C:/C3.wav" },
        { "{PROJECT_FOLDER}Piano/C3.wav", true, "{PROJECT_FOLDER}Piano/C3.wav" },
        { "{PROJECT_FOLDER}Piano/C3.wav", false, "{PROJECT_FOLDER}Piano/C3.wav" },
        { "/Users/x/Samples/Piano_C3.wav", false, "/Users/x/Samples/Piano_C3.wav" },
    };

    for (auto& c : cases)
        EXPECT_EQ (ModulatorSamplerSound::getPoolLookupName (c.fileName, c.monolith), juce::String (c.expected)) << c.fileName;
}

//==============================================================================
struct MonolithMapFixture : public SampleMapFixture
{
    // Writes 9000 stereo frames, which is what the two records of monolithMap() take up together,
    // so offsets and lengths fit the file.
    void writeMonolith (const juce::String& name)
    {
        samples.createDirectory();
        juce::AudioBuffer<float> audio (2, 9000);

        for (int i = 0; i < 9000; ++i)
            audio.setSample (0, i, 0.2f), audio.setSample (1, i, -0.2f);

        brik::TaivLosslessAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (samples.getChildFile (name).createOutputStream().release(), 44100.0, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, 9000);
    }

    static juce::ValueTree monolithMap (const juce::String& id)
    {
        juce::ValueTree map ("samplemap");
        map.setProperty ("ID", id, nullptr).setProperty ("SaveMode", 2, nullptr);

        // The second record begins where the first one ends: 0 + 3000 = 3000, and 3000 + 6000 =
        // 9000 is the end of the file. The foreign paths do not exist here and serve as names
        // only.
        for (auto [name, offset, length] : { std::tuple<const char*, int, int> { "/Users/x/Samples/Piano_C3.wav", 0, 3000 },
                                             { "C:\\Samples\\Piano\\D3.wav", 3000, 6000 } })
        {
            juce::ValueTree s ("sample");
            s.setProperty ("FileName", name, nullptr).setProperty ("Root", 60, nullptr);
            s.setProperty ("MonolithOffset", offset, nullptr).setProperty ("MonolithLength", length, nullptr);
            s.setProperty ("SampleRate", 44100.0, nullptr);
            map.appendChild (s, nullptr);
        }

        return map;
    }
};

TEST_F (MonolithMapFixture, SamplesBindToTheSharedMonolithInfo)
{
    // The slash in the map's id becomes an underscore in the file name, so "Piano/Grand" is looked
    // for as Piano_Grand.ch1.
    writeMonolith ("Piano_Grand.ch1");
    auto* sm = sampler->getSampleMap();
    sm->loadFromValueTree (monolithMap ("Piano/Grand"));

    ASSERT_NE (sm->getMonolithInfo(), nullptr);
    ASSERT_EQ (sampler->getNumSounds(), 2);
    auto second = soundAt (*sampler, 1)->getSampleForMicPosition (0);
    EXPECT_TRUE (second->isMonolith());
    EXPECT_FALSE (second->isMissing());
    EXPECT_EQ (second->getFileLength(), 6000);

    // Foreign paths are pooled under project references.
    auto* pool = sm->getSoundPool();
    EXPECT_EQ (pool->getReference (0).getReferenceString(), "{PROJECT_FOLDER}Piano_C3.wav");
    EXPECT_EQ (pool->getReference (1).getReferenceString(), "{PROJECT_FOLDER}Piano/D3.wav");

    // A second sampler (its id spelled with "_") reuses the info and the streaming sounds.
    other->getSampleMap()->loadFromValueTree (monolithMap ("Piano_Grand"));
    // The two ids differ in spelling but lead to the same file, so the maps must share one info
    // object; comparing the pointers shows that no second one was made.
    EXPECT_EQ (other->getSampleMap()->getMonolithInfo(), sm->getMonolithInfo());
    EXPECT_EQ (soundAt (*other, 1)->getSampleForMicPosition (0), second);
    EXPECT_EQ (pool->getNumLoadedMonoliths(), 1);

    // Once no map holds it, the pool drops it.
    sampler->getSampleMap()->clear();
    other->getSampleMap()->clear();
    EXPECT_EQ (pool->getNumLoadedMonoliths(), 0);
}

TEST_F (MonolithMapFixture, MissingMonolithsStopTheParse)
{
    // The folder is there but empty, so what is missing is the monolith itself. The parse then
    // adds no sound, in contrast to a missing WAV file, which still gets one.
    samples.createDirectory();
    auto* sm = sampler->getSampleMap();
    sm->loadFromValueTree (monolithMap ("Piano/Upright"));

    EXPECT_EQ (sm->getMonolithInfo(), nullptr);
    EXPECT_EQ (sampler->getNumSounds(), 0);
    EXPECT_EQ (mc->getOverlayState(), OverlayMessageBroadcaster::SampleFolderMissing);

    // Adding a sample by hand says why.
    auto entry = monolithMap ("x").getChild (0).createCopy();
    EXPECT_THROW (
        {
            try
            {
                sm->addSound (entry);
            }
            catch (const juce::String& message)
            {
                EXPECT_EQ (message, "Can't find monolith");
                // Thrown on so that EXPECT_THROW sees the exception too: the inner handler checks
                // the text, the outer macro the type.
                throw;
            }
        },
        juce::String);
}

TEST_F (MonolithMapFixture, AFaultyRecordLeavesTheMapWithoutInfo)
{
    writeMonolith ("Piano_Broken.ch1");
    auto map = monolithMap ("Piano/Broken");
    // Only the second record is spoiled. The first is complete, yet one bad record costs the whole
    // map its info and its sounds.
    map.getChild (1).removeProperty ("MonolithOffset", nullptr);

    sampler->getSampleMap()->loadFromValueTree (map);
    EXPECT_EQ (sampler->getSampleMap()->getMonolithInfo(), nullptr);
    EXPECT_EQ (sampler->getNumSounds(), 0);
}

TEST_F (MonolithMapFixture, LoadingErrorsReachTheDebugLogAndTheOverlay)
{
    auto& logger = mc->getDebugLogger();
    ASSERT_TRUE (logger.openLogFile().wasOk());

    struct Case
    {
        const char* id;
        // May be empty, as in the second case, where the fault lies in the file and not in the
        // map. Calling an empty function would throw, hence the test before the call.
        std::function<void (juce::ValueTree&)> spoil;
        const char* message;
    };

    const Case cases[] = {
        { "Piano/NoRecord", [] (juce::ValueTree& map) { map.getChild (1).removeProperty ("MonolithLength", nullptr); },
          "Error at loading sample C:\\Samples\\Piano\\D3.wav: \nhas no monolith metadata (probably an export error)" },
        { "Piano/Empty", {}, "Error at loading sample Piano_Empty.ch1: File is corrupt" },
    };

    samples.createDirectory();
    // The file exists with no bytes, so it is found and then reported as corrupt, which is another
    // message than that of a file that cannot be found.
    samples.getChildFile ("Piano_Empty.ch1").create(); // no bytes
    writeMonolith ("Piano_NoRecord.ch1");

    for (const auto& c : cases)
    {
        mc->clearOverlayMessage();
        auto map = monolithMap (c.id);

        if (c.spoil)
            c.spoil (map);

        sampler->getSampleMap()->loadFromValueTree (map);
        EXPECT_EQ (sampler->getSampleMap()->getMonolithInfo(), nullptr) << c.id;
        // The samples then find no monolith: that overlay comes last.
        EXPECT_EQ (mc->getOverlayState(), OverlayMessageBroadcaster::SampleFolderMissing) << c.id;

        // The log is where the first message survives, since the overlay has already been replaced
        // by the one about the samples.
        logger.timerCallback();
        EXPECT_TRUE (logger.getLogFile().loadFileAsString().contains (c.message)) << c.id;
    }

    logger.closeLog();
}

// A preload that cannot be allocated fails the sample in the parse and in an
// added entry's job alike; both reach the debug log as well as the overlay.
TEST_F (SampleMapFixture, APreloadThatCannotBeAllocatedIsLoggedOnEveryPath)
{
   #if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers reserve more address space than the cap leaves";
   #endif

    auto& logger = mc->getDebugLogger();
    ASSERT_TRUE (logger.openLogFile().wasOk());
    const auto a = writeWav ("a.wav");
    auto* sm = sampler->getSampleMap();
    sampler->setPreloadSize (1 << 30); // 2^30 stereo floats: 8 GB

    // The log lines that tell of the failed preload.
    const auto countLogged = [&]
    {
        // Writes out what is waiting before the file is read. The count covers the whole log since
        // it was opened, so it grows from case to case and is compared with a running total.
        logger.timerCallback();
        int n = 0;

        for (const auto& line : juce::StringArray::fromLines (logger.getLogFile().loadFileAsString()))
            if (line.contains ("Error at loading sample ") && line.contains (": Preload error (max memory exceeded)."))
                ++n;

        return n;
    };

    struct Case
    {
        const char* path;
        // The two ways to a preload: the parse of a whole map, and an entry appended to a map that
        // is already loaded.
        std::function<void()> load;
    };

    const Case cases[] = {
        { "parse", [&]
          {
              juce::ValueTree map ("samplemap");
              map.appendChild (sample (a.getFullPathName()), nullptr);
              sm->loadFromValueTree (map);
          } },
        { "added entry", [&]
          {
              auto data = sm->getValueTree();
              // The preload then runs inside the append and thus while the cap holds. Done later
              // on another thread, it could start after the cap was lifted.
              sm->setSynchronousEdit (true);
              data.appendChild (sample (a.getFullPathName()), nullptr);
              sm->setSynchronousEdit (false);
          } },
    };

    int expectedLogged = 0;

    for (const auto& c : cases)
    {
        mc->clearOverlayMessage();

        {
            // The cap of 256 MB lies far under the 8 GB asked for. The inner scope lifts it before
            // the checks, which need memory of their own to read the log.
            const taiv::test::ScopedAddressSpaceCap cap (256 << 20);
            ASSERT_TRUE (cap.isActive());
            c.load();
        }

        EXPECT_EQ (mc->getOverlayState(), OverlayMessageBroadcaster::DismissableError) << c.path;
        EXPECT_TRUE (mc->getOverlayText().startsWith ("Error at loading sample ")) << c.path;
        EXPECT_TRUE (mc->getOverlayText().endsWith (": Preload error (max memory exceeded).")) << c.path;
        // Exactly one new line per case, so a failure that is logged twice is caught as well as
        // one that is not logged.
        EXPECT_EQ (countLogged(), ++expectedLogged) << c.path;
    }

    logger.closeLog();
}

TEST_F (MonolithMapFixture, AMissingFileIsReportedWithItsPath)
{
    samples.createDirectory();
    mc->clearOverlayMessage();
    auto map = monolithMap ("Piano/Gone");
    map.removeAllChildren (nullptr); // no sample: the parse has nothing to stop

    sampler->getSampleMap()->loadFromValueTree (map);
    // With no entry left, nothing looks for the monolith afterwards, so this message stays. In the
    // tests with samples it is followed by SampleFolderMissing.
    EXPECT_EQ (mc->getOverlayState(), OverlayMessageBroadcaster::DismissableError);
    EXPECT_EQ (mc->getOverlayText(), samples.getChildFile ("Piano_Gone.ch1").getFullPathName() + " can't be found");
}

} // namespace

namespace
{

//==============================================================================
TEST_F (SampleMapFixture, MemoryCountsPreloadsAndVoiceBuffers)
{
    ModulatorSampler s (mc.get(), "Memory", 64);
    s.setPreloadSize (8192);

    // Unprepared: nothing is counted.
    s.recalculateMemoryUsage();
    EXPECT_EQ (s.getMemoryUsage(), 0);
    EXPECT_EQ (s.getTemporaryVoiceBuffer(), nullptr);

    s.prepareToPlay (44100.0, 512);
    s.setNumMicPositions (2);
    s.recalculateMemoryUsage();
    // 64 voices times 4096 frames times 2 mic positions, with 4 bytes per float and a further
    // factor of 4. Without sounds this is the whole count.
    constexpr juce::int64 voiceBytes = 64 * 4096 * 2 * 4 * 4;
    EXPECT_EQ (voiceBytes, 8388608);
    EXPECT_EQ (s.getMemoryUsage(), voiceBytes);
    ASSERT_NE (s.getTemporaryVoiceBuffer(), nullptr);
    EXPECT_TRUE (s.getTemporaryVoiceBuffer()->isFloatingPoint());
    EXPECT_EQ (s.getTemporaryVoiceBuffer()->size(), 4096);

    // One stereo file preloaded with 8192 floats; the map sets one mic position.
    const auto a = writeWav ("memory.wav", 20000);
    juce::ValueTree map ("samplemap");
    auto entry = sample (a.getFullPathName());
    map.appendChild (entry, nullptr);
    s.getSampleMap()->loadFromValueTree (map);
    // 8192 frames in stereo floats are 65536 bytes. The map brings the sampler from 2 mic
    // positions down to 1, which halves the voices to 4194304, for a total of 4259840.
    EXPECT_EQ (s.getMemoryUsage(), 8192 * 2 * 4 + voiceBytes / 2);

    // A high key over the root widens the scratch buffer for the pitch.
    s.getSampleMap()->setSynchronousEdit (true);
    entry.setProperty ("HiKey", 100, nullptr);
    s.recalculateMemoryUsage();
    // 100 - 60 = 40 semitones read about 10.08 times as fast, so a block of 512 frames needs 512 *
    // 10.08 * 1.2, rounded to 6193. That is more than the 4096 the buffer had.
    EXPECT_EQ (s.getTemporaryVoiceBuffer()->size(), (int) std::nearbyint (512 * std::pow (2.0, 40.0 / 12.0) * 1.2));

    // Purged sounds hold nothing.
    entry.setProperty ("SampleState", 1, nullptr);
    s.recalculateMemoryUsage();
    EXPECT_EQ (s.getMemoryUsage(), voiceBytes / 2);
}

} // namespace

namespace
{

TEST_F (MonolithMapFixture, MonolithsCountSixteenBitSamples)
{
    writeMonolith ("Piano_Memory.ch1");
    ModulatorSampler s (mc.get(), "Memory", 8);
    s.setPreloadSize (8192);
    // Preparing comes before the load, as an unprepared sampler counts nothing; the load then
    // brings the count up to date without a further call.
    s.prepareToPlay (44100.0, 512);
    s.getSampleMap()->loadFromValueTree (monolithMap ("Piano/Memory"));
    ASSERT_EQ (s.getNumSounds(), 2);

    // Two stereo samples shorter than the preload, held whole as 16-bit
    // frames (3000 + 6000); the voices stream 16-bit too.
    EXPECT_EQ (s.getMemoryUsage(), (3000 + 6000) * 2 * 2 + 8 * 4096 * 1 * 2 * 4);
    EXPECT_FALSE (s.getTemporaryVoiceBuffer()->isFloatingPoint());
}

} // namespace

namespace
{

juce::String flatCurveText (float level)
{
    SampleLookupTable::Ptr t (new SampleLookupTable());
    // Two end points at one level make a horizontal line, so the expected value is the same
    // wherever the envelope is read.
    t->setGraphPoints ({ { 0.0f, level, 0.5f }, { 1.0f, level, 0.5f } }, -1, true);
    return t->exportData();
}

ModulatorSamplerSound::EnvelopeTable* envelopeOf (ModulatorSamplerSound& sound, ModulatorSamplerSound::EnvelopeTable::Type type)
{
    // The read scope ends with this function, so the returned pointer is good only as long as no
    // edit takes the table out of the sound. Null means that the sound has no such envelope.
    const ModulatorSamplerSound::ScopedEnvelopeRead read (sound);
    return read.get (type);
}

TEST_F (SampleMapFixture, EditedCurvesGoBackIntoTheEntryAndRebuildOnTheirTimer)
{
    using Env = ModulatorSamplerSound::EnvelopeTable;
    const auto a = writeWav ("curve.wav", 44100);
    juce::ValueTree map ("samplemap");
    auto entry = sample (a.getFullPathName());
    const auto flat = flatCurveText (0.5f);
    entry.setProperty ("GainTable", flat, nullptr);
    map.appendChild (entry, nullptr);

    auto* sm = sampler->getSampleMap();
    sm->loadFromValueTree (map);
    sm->setSynchronousEdit (true);
    auto sound = soundAt (*sampler, 0);
    auto* env = envelopeOf (*sound, Env::Gain);
    ASSERT_NE (env, nullptr);
    // The table is far coarser than the audio, about one value for 32 of the 44100 frames.
    EXPECT_EQ (env->getNumValues(), 1379);
    // The gain is twice the curve's level: the flat line at 0.5 leaves the volume at 1, and a
    // level of 1 doubles it.
    EXPECT_FLOAT_EQ (env->getValueAt (20000.0), 1.0f);

    // An edit reaches the property at once (undoable), the values after the timer.
    auto* um = mc->getControlUndoManager();
    // Starts a transaction of its own, so that the undo below takes back this one edit and nothing
    // before it.
    um->beginNewTransaction();
    env->getTable().setTablePoint (1, 1.0f, 1.0f, 0.5f);
    EXPECT_NE (entry.getProperty ("GainTable").toString(), flat);
    EXPECT_EQ (entry.getProperty ("GainTable").toString(), env->getTable().exportData());
    EXPECT_TRUE (env->isTimerRunning());
    // Property and values are out of step at this point: the text already holds the new curve,
    // while the values still come from the old one until the timer has run.
    EXPECT_FLOAT_EQ (env->getValueAt (44000.0), 1.0f);
    env->timerCallback();
    EXPECT_FALSE (env->isTimerRunning());
    // The edited line rises from 0.5 to 1. Frame 44000 of 44100 is close to its end, so the level
    // is about 0.999 and the gain about 1.998, within the tolerance of 2.
    EXPECT_NEAR (env->getValueAt (44000.0), 2.0f, 0.01f);

    um->beginNewTransaction();
    ASSERT_TRUE (um->undo());
    EXPECT_EQ (entry.getProperty ("GainTable").toString(), flat);
    EXPECT_EQ (envelopeOf (*sound, Env::Gain), env); // restored in place
    EXPECT_FLOAT_EQ (env->getValueAt (44000.0), 1.0f);

    // Back to the default line: the property empties and the table leaves the
    // sound from inside its own edit, without being used after it is gone.
    env->getTable().setGraphPoints ({ { 0.0f, 0.0f, 0.5f }, { 1.0f, 1.0f, 0.5f } }, -1, true);
    // From here on the pointer env must not be used, as the edit has removed its table from the
    // sound.
    EXPECT_EQ (entry.getProperty ("GainTable").toString(), juce::String());
    EXPECT_EQ (envelopeOf (*sound, Env::Gain), nullptr);

    entry.setProperty ("PitchTable", flatCurveText (1.0f), nullptr);
    auto* pitch = envelopeOf (*sound, Env::Pitch);
    ASSERT_NE (pitch, nullptr);
    // A level of 1 on the pitch curve is one semitone up, a factor of about 1.0595.
    EXPECT_FLOAT_EQ (pitch->getValueAt (100.0), std::pow (2.0f, 1.0f / 12.0f));
}

} // namespace

namespace
{

TEST_F (SampleMapFixture, ALowPassEnvelopeGivesTheSamplerItsFilterSet)
{
    const auto a = writeWav ("lowpass.wav");
    juce::ValueTree map ("samplemap");
    auto entry = sample (a.getFullPathName());
    map.appendChild (entry, nullptr);

    // The sampler is prepared before the envelope exists, so the filter set made later has to come
    // out prepared already.
    sampler->prepareToPlay (48000.0, 256);
    sampler->getSampleMap()->loadFromValueTree (map);
    sampler->getSampleMap()->setSynchronousEdit (true);
    EXPECT_EQ (sampler->getLowPassFilterSet(), nullptr);

    // A gain curve needs no filters; a low-pass curve does.
    entry.setProperty ("GainTable", flatCurveText (0.5f), nullptr);
    // Synchronous edit is on, so null here means that a gain curve asks for no filters and not
    // that they are still to come.
    EXPECT_EQ (sampler->getLowPassFilterSet(), nullptr);
    entry.setProperty ("LowPassTable", flatCurveText (0.5f), nullptr);
    auto* set = sampler->getLowPassFilterSet();
    ASSERT_NE (set, nullptr);
    EXPECT_TRUE (set->isPrepared());
    EXPECT_EQ (set->getNumFiltersInUse(), 1);

    // Prepared at 20 kHz: a loud step passes nearly untouched at 48 kHz.
    auto& f = set->getFilter (4, 255);
    float frame[2] = { 1.0f, 1.0f };

    // processFrame() works in place, so the input is set to 1 again before every call. The 64
    // rounds give the output time to settle before it is compared.
    for (int i = 0; i < 64; ++i)
        frame[0] = frame[1] = 1.0f, f.processFrame (frame, 2);

    EXPECT_NEAR (frame[0], 1.0f, 0.05f);

    auto* sound = soundAt (*sampler, 0).get();
    EXPECT_NEAR (envelopeOf (*sound, ModulatorSamplerSound::EnvelopeTable::LowPass)->getValueAt (0.0), 2589.0f, 1.0f);

    // The only entry with a low-pass curve goes, and the set has to go with it.
    sampler->getSampleMap()->clear();
    EXPECT_EQ (sampler->getLowPassFilterSet(), nullptr);
}

} // namespace

namespace
{

TEST_F (SampleMapFixture, WithRoundRobinOffTheParseMapsTheHighestGroupPerKeyAndVelocity)
{
    const auto a = writeWav ("rr.wav");
    juce::ValueTree map ("samplemap");
    map.setProperty ("RRGroupAmount", 4, nullptr);

    // The first entry has group 2 on keys 60 and 61 at all velocities. The second has group 3 on
    // key 61 from velocity 100 up, so the two overlap there. The third would bring group 4 to key
    // 70, but its file is missing.
    auto low = sample (a.getFullPathName(), 2);
    low.setProperty ("LoKey", 60, nullptr).setProperty ("HiKey", 61, nullptr);
    low.setProperty ("LoVel", 0, nullptr).setProperty ("HiVel", 127, nullptr);
    auto high = sample (a.getFullPathName(), 3);
    high.setProperty ("LoKey", 61, nullptr).setProperty ("HiKey", 61, nullptr);
    high.setProperty ("LoVel", 100, nullptr).setProperty ("HiVel", 127, nullptr);
    auto gone = sample (samples.getChildFile ("gone.wav").getFullPathName(), 4);
    gone.setProperty ("LoKey", 70, nullptr).setProperty ("HiKey", 70, nullptr);
    map.appendChild (low, nullptr);
    map.appendChild (high, nullptr);
    map.appendChild (gone, nullptr);

    // Round robin on: the map is left alone.
    sampler->getSampleMap()->loadFromValueTree (map.createCopy());
    EXPECT_EQ (sampler->getRRMap()[60][0], 0);

    // Switched off before the load, because the map is filled while the tree is parsed.
    sampler->setRoundRobinEnabled (false);
    sampler->getSampleMap()->loadFromValueTree (map);
    const auto& rr = sampler->getRRMap();

    for (int v = 0; v < 128; ++v)
        ASSERT_EQ (rr[60][(size_t) v], 2) << v;

    // At velocity 99 only group 2 covers key 61. From 100 on both do, and the higher one, 3, is
    // kept.
    EXPECT_EQ (rr[61][99], 2);
    EXPECT_EQ (rr[61][100], 3);
    EXPECT_EQ (rr[62][0], 0);
    EXPECT_EQ (rr[70][0], 0); // a missing file maps nothing
}

} // namespace

namespace
{

// Counts the events and keeps the property changes in the order they arrive. A plain vector is
// enough, as the deliveries checked here take place on the test's own thread.
struct MapEventRecorder : public SampleMap::Listener
{
    void sampleMapChanged (const PoolHelpers::Reference&) override { ++mapChanges; }
    void sampleCountChanged() override { ++countChanges; }
    void samplePropertyChanged (ModulatorSamplerSound* sound, const juce::Identifier& id, const juce::var& v) override
    {
        properties.push_back ({ sound, id.toString(), v });
    }

    void reset()
    {
        mapChanges = countChanges = 0;
        properties.clear();
    }

    struct Change
    {
        // Used for comparing addresses only; the recorder does not keep the sound alive.
        ModulatorSamplerSound* sound;
        juce::String id;
        juce::var value;
    };

    int mapChanges = 0, countChanges = 0;
    std::vector<Change> properties;
};

TEST_F (SampleMapFixture, ListenersHearOfChangesInBatchesOnTheMessageThread)
{
    const auto a = writeWav ("batch.wav");
    juce::ValueTree map ("samplemap");

    for (int i = 0; i < 5; ++i)
        map.appendChild (sample (a.getFullPathName()), nullptr);

    auto* sm = sampler->getSampleMap();
    MapEventRecorder events;
    sm->addListener (&events);
    // If the second add were not ignored, the count of map changes below would be 2.
    sm->addListener (&events); // once only
    sm->loadFromValueTree (map);
    sm->setSynchronousEdit (true);
    auto& dispatcher = mc->getLockFreeDispatcher();
    // Delivers what is waiting, in place of the timer, so the test decides when the listeners are
    // told.
    dispatcher.timerCallback();
    EXPECT_EQ (events.mapChanges, 1);
    events.reset();

    // Three edits on another thread reach the message thread as one change with the last value.
    std::thread editor ([&]
                        {
                            // The tree is shared with the sample map, so these are edits of the
                            // fifth sound, made outside the message thread. The values differ,
                            // which tells the last one from the first.
                            for (int v : { -1, -2, -3 })
                                map.getChild (4).setProperty ("Volume", v, nullptr);
                        });
    editor.join();
    // Nothing was delivered on the editing thread; the change waits until the dispatcher runs.
    EXPECT_TRUE (events.properties.empty());
    dispatcher.timerCallback();
    ASSERT_EQ (events.properties.size(), 1u);
    EXPECT_EQ (events.properties[0].sound, soundAt (*sampler, 4).get());
    EXPECT_EQ (events.properties[0].id, "Volume");
    EXPECT_EQ ((int) events.properties[0].value, -3);

    // A map change swallows a count change posted before delivery.
    events.reset();
    std::thread poster ([&]
                        {
                            sm->getNotifier().sendMapChangeMessage (juce::sendNotificationAsync);
                            sm->getNotifier().triggerLightWeightUpdate();
                        });
    poster.join();
    dispatcher.timerCallback();
    EXPECT_EQ (events.mapChanges, 1);
    // Whoever hears of a changed map reads the sounds anew anyway, so the count change posted
    // after it is not delivered as a second event.
    EXPECT_EQ (events.countChanges, 0);

    // A synchronous clear tells at once; a removed listener hears nothing.
    events.reset();
    sm->clear (juce::sendNotificationSync);
    EXPECT_EQ (events.mapChanges, 1);
    sm->removeListener (&events);
    sm->clear (juce::sendNotificationSync);
    // Still 1 from the clear before: the listener was added twice but stored once, so a single
    // removal is enough to silence it.
    EXPECT_EQ (events.mapChanges, 1);
}

} // namespace
