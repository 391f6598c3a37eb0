/*
 * Exercises the pool that samplers share their streaming sounds through: its entries, memory
 * total, monoliths, open file count, locking and duplicate switch. The first tests drive a pool
 * built without a controller, feeding it sounds made from small WAV files. Later ones build a
 * controller with a chain and samplers, and reach the pool through a collection or a sample map.
 * The pool does not keep its sounds alive, so an entry can outlast its sound until a cleaner pass
 * that was marked as pending removes it. Change messages arrive through the message loop, so they
 * must be pumped before they are counted.
 */
#include "controller/MainController.h"
#include "pools/PoolCollection.h"
#include "modules/ModulatorSynthChain.h"
#include "sampler/ModulatorSampler.h"
#include "sampler/ModulatorSamplerSoundPool.h"
#include "tests/modules/support/GeneratorTestDoubles.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace taiv;

namespace
{

// The count is a plain int, so read and reset it on the thread that delivers the callbacks.
struct ChangeCounter : public SafeChangeListener
{
    void changeListenerCallback (SafeChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// Writes a silent 16 bit WAV at 44100 Hz, with the length given in samples per channel. Use a name
// that is not yet in the folder, because a JUCE output stream appends to an existing file.
juce::File writeSoundPoolFixture (const juce::File& folder, const juce::String& name, int channels, int length)
{
    const auto f = folder.getChildFile (name);
    juce::WavAudioFormat wav;
    juce::AudioBuffer<float> audio (channels, length);
    audio.clear();
    // The writer takes over the released stream. Its destructor finishes the file, so the WAV is
    // complete once the function has returned.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (f.createOutputStream().release(), 44100.0,
                                                                          (unsigned) channels, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, length);
    return f;
}

// Needs no controller, since the path is absolute. Building it twice for the same file gives the
// same hash code, which is what findSound() looks up.
PoolHelpers::Reference soundPoolReference (const juce::File& f)
{
    return PoolHelpers::Reference (nullptr, f.getFullPathName(), FileHandlerBase::Samples);
}

TEST (SampleSoundPool, EntriesOfDeadSoundsGoOnTheCleanerPass)
{
    taiv::test::PrivateTempFolder folder;
    ModulatorSamplerSoundPool pool (nullptr, nullptr);
    ChangeCounter counter;
    pool.addChangeListener (&counter);

    const auto file = writeSoundPoolFixture (folder.get(), "a.wav", 2, 3000);
    StreamingSamplerSound::Ptr kept (new StreamingSamplerSound (file, &pool));
    StreamingSamplerSound::Ptr dropped (new StreamingSamplerSound (writeSoundPoolFixture (folder.get(), "b.wav", 1, 100), &pool));
    pool.addSound (soundPoolReference (file), kept.get());
    pool.addSound (soundPoolReference (folder.get().getChildFile ("b.wav")), dropped.get());
    EXPECT_EQ (pool.getNumLoadedFiles(), 2);
    EXPECT_EQ (pool.findSound (soundPoolReference (file).getHashCode()), kept);

    // Delivers the messages caused by the two additions, so that the count below covers the
    // cleanup alone.
    taiv::test::pumpMessages();
    counter.count = 0;

    // Frees the last reference to the sound, yet the pool still counts its entry until a pending
    // pass has run.
    dropped = nullptr;
    pool.cleanUpDeadEntries(); // not pending: nothing
    EXPECT_EQ (pool.getNumLoadedFiles(), 2);

    pool.setCleanupPending();
    pool.cleanUpDeadEntries();
    EXPECT_EQ (pool.getNumLoadedFiles(), 1);
    EXPECT_FALSE (pool.isCleanupPending());
    taiv::test::pumpMessages();
    EXPECT_EQ (counter.count, 1);

    // After the cleanup the kept sound is at index 0. An index past the end gives empty text and
    // an empty reference.
    EXPECT_EQ (pool.getTextDataForIndex (0)[0], file.getFullPathName());
    EXPECT_EQ (pool.getTextDataForIndex (5)[0], juce::String());
    EXPECT_EQ (pool.getReference (5).getReferenceString(), juce::String());
    EXPECT_EQ (pool.getFileTypeName(), juce::Identifier ("Samples"));
    // The counter is declared after the pool and is destroyed first, so it has to be unregistered
    // while both exist.
    pool.removeChangeListener (&counter);
}

TEST (SampleSoundPool, MemoryCountsBytesPerKind)
{
    taiv::test::PrivateTempFolder folder;
    ModulatorSamplerSoundPool pool (nullptr, nullptr);
    // With 20000 samples the file is longer than the preload of 8192, so its length does not limit
    // the amount counted below.
    const auto file = writeSoundPoolFixture (folder.get(), "stereo.wav", 2, 20000);
    StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (file, &pool));
    sound->setPreloadSize (8192);
    pool.addSound (soundPoolReference (file), sound.get());

    // A single file preloads floats: 8192 x 2 channels x 4 bytes.
    EXPECT_EQ (pool.getTotalMemoryUsage(), 65536);

    sound->setPurged (true);
    // The size is the same as before; the call follows the purge so that the preload is set again
    // in the purged state, where it counts as 0 bytes.
    sound->setPreloadSize (8192, true);
    EXPECT_EQ (pool.getTotalMemoryUsage(), 0);
}

TEST (SampleSoundPool, MonolithsAreSharedAndDroppedWhenUnused)
{
    ModulatorSamplerSoundPool pool (nullptr, nullptr);
    // The file is not created: the lookups below work from its name without the extension. A slash
    // in the requested name matches the underscore in the file name.
    BrikMonolithInfo::Ptr info (new BrikMonolithInfo (juce::Array<juce::File> { juce::File ("/tmp/Drums_Kick.ch1") }));
    pool.addMonolith (info);
    EXPECT_EQ (pool.getMonolith ("Drums/Kick"), info);
    EXPECT_EQ (pool.getMonolith ("Drums_Kick"), info);
    EXPECT_EQ (pool.getMonolith ("Drums/Snare"), nullptr);

    // The local pointer still refers to the monolith, so this pass keeps it. After info is cleared
    // the pool holds the last reference and the next pass drops it.
    pool.removeUnreferencedMonoliths();
    EXPECT_EQ (pool.getNumLoadedMonoliths(), 1);
    info = nullptr;
    pool.removeUnreferencedMonoliths();
    EXPECT_EQ (pool.getNumLoadedMonoliths(), 0);
}

TEST (SampleSoundPool, OpenFilesAreCountedDownToZero)
{
    taiv::test::PrivateTempFolder folder;
    ModulatorSamplerSoundPool pool (nullptr, nullptr);
    const auto file = writeSoundPoolFixture (folder.get(), "open.wav", 1, 5000);

    {
        // The inner scope ends the sound's life with its file still open; its destruction must
        // give the handle back to the pool.
        StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (file, &pool));
        sound->openFileHandles();
        EXPECT_EQ (pool.getNumOpenFileHandles(), 1);
    }

    EXPECT_EQ (pool.getNumOpenFileHandles(), 0);
    // One decrease too many stays at 0 and does not go to -1.
    pool.decreaseNumOpenFileHandles();
    EXPECT_EQ (pool.getNumOpenFileHandles(), 0);
}

TEST (SampleSoundPool, TheCleanerAndAppendsShareTheLock)
{
    // Appends on a stand-in loading thread while the message thread cleans.
    taiv::test::PrivateTempFolder folder;
    ModulatorSamplerSoundPool pool (nullptr, nullptr);
    const auto file = writeSoundPoolFixture (folder.get(), "race.wav", 1, 100);
    std::atomic<bool> done { false };

    std::thread loader ([&]
    {
        for (int i = 0; i < 200; ++i)
        {
            // The sound dies at the end of each round, on this thread, and leaves a dead entry for
            // the cleaner. Additions, lookups and removals therefore overlap.
            StreamingSamplerSound::Ptr s (new StreamingSamplerSound (file, &pool));
            pool.addSound (soundPoolReference (file), s.get());
            pool.findSound (soundPoolReference (file).getHashCode());
            pool.setCleanupPending();
        }

        done = true;
    });

    while (! done)
    {
        pool.setCleanupPending();
        pool.cleanUpDeadEntries();
    }

    loader.join();
    // The loop may stop before the last entries have been cleaned. Once the loader has joined, one
    // more pass removes them, and it has to be marked as pending or it would do nothing.
    pool.setCleanupPending();
    pool.cleanUpDeadEntries();
    EXPECT_EQ (pool.getNumLoadedFiles(), 0);
}

// Whatever ran before in the process (a sampler's map, another controller),
// every collection a controller builds has its sound pool from the start, and
// it is the one the samplers then use: a setting made on it before any sampler
// exists is kept. A collection without a controller has none.
TEST (SampleSoundPool, EveryCollectionOfAControllerHasItsPoolFromTheStart)
{
    taiv::test::RootController mc;
    auto* project = mc.getProjectFileHandler().getPoolCollection();
    ASSERT_NE (project, nullptr);
    auto* sounds = dynamic_cast<ModulatorSamplerSoundPool*> (project->getSampleSoundPool());
    ASSERT_NE (sounds, nullptr) << "the project's collection has no sound pool";
    // Sets the flag before there is a sampler. The check at the end would fail if creating the
    // sampler replaced the pool or reset the flag.
    sounds->setAllowDuplicateSamplesFlag (false);

    PoolCollection later (&mc, nullptr);
    EXPECT_NE (dynamic_cast<ModulatorSamplerSoundPool*> (later.getSampleSoundPool()), nullptr);
    EXPECT_NE (later.getSampleSoundPool(), sounds) << "each collection its own";

    PoolCollection alone (nullptr, nullptr);
    EXPECT_EQ (alone.getSampleSoundPool(), nullptr);

    ModulatorSynthChain chain (&mc, "Master Chain", 8);
    mc.root = &chain;
    auto* sampler = new ModulatorSampler (&mc, "Sampler", 4);
    chain.getHandler()->add (sampler, nullptr);
    EXPECT_EQ (sampler->getSampleMap()->getSoundPool(), sounds);
    EXPECT_FALSE (sounds->isAllowDuplicateSamples()) << "the setting made before the sampler is kept";
    // The chain is declared after the controller and is destroyed first, so the controller must
    // let go of the pointer before the scope ends.
    mc.root = nullptr;
}

} // namespace

namespace
{
/** A root chain of a controller holding two samplers that load one pooled map. */
struct PoolSwitchFixture : public ::testing::Test
{
    PoolSwitchFixture()
    {
        // Home and config folders are redirected before the controller is built, so that what it
        // looks up there lies in the private folder.
        taiv::test::useAsHome (folder.get().getChildFile ("home"));
        ::setenv ("XDG_CONFIG_HOME", folder.get().getChildFile ("config").getFullPathName().toRawUTF8(), 1);
        const auto samples = folder.get().getChildFile ("Samples");
        samples.createDirectory();
        FileHandlerBase::setLinkedSampleFolder (samples);

        mc = std::make_unique<taiv::test::RootController>();
        chain = std::make_unique<ModulatorSynthChain> (mc.get(), "Master Chain", 8);
        mc->root = chain.get();

        for (auto* id : { "First", "Second" })
        {
            auto* s = new ModulatorSampler (mc.get(), id, 4);
            chain->getHandler()->add (s, nullptr);
            samplers.push_back (s);
        }

        const auto wav = writeSoundPoolFixture (samples, "shared.wav", 2, 20000);
        juce::ValueTree map ("samplemap");
        juce::ValueTree s ("sample");
        // Both samplers later load this one map with its single sample, which gives them the same
        // file to share or to duplicate.
        s.setProperty ("FileName", wav.getFullPathName(), nullptr).setProperty ("Root", 60, nullptr);
        map.appendChild (s, nullptr);
        const auto file = folder.get().getChildFile ("Shared.xml");
        file.replaceWithText (map.toXmlString());
        reference = PoolHelpers::Reference (mc.get(), file.getFullPathName(), FileHandlerBase::SampleMaps);
    }

    ~PoolSwitchFixture() override
    {
        // The order matters: the controller drops its pointer to the chain, then the chain goes,
        // and then the controller it was built with. Messages still queued are delivered while the
        // folder exists.
        mc->root = nullptr;
        chain = nullptr;
        mc = nullptr;
        taiv::test::pumpMessages();
        ::unsetenv ("XDG_CONFIG_HOME");
    }

    // Gives the stream behind the sampler's first sound, or null when there is no such sound. The
    // pointer is not owned and may dangle after a reload; the index must be 0 or 1.
    StreamingSamplerSound* streamOf (int sampler) const
    {
        auto* sound = dynamic_cast<ModulatorSamplerSound*> (samplers[(size_t) sampler]->getSound (0).get());
        return sound != nullptr ? sound->getSampleForMicPosition (0) : nullptr;
    }

    ModulatorSamplerSoundPool& pool() { return *samplers[0]->getSampleMap()->getSoundPool(); }

    // Declared first so that it is destroyed last, after the objects that use files inside it.
    taiv::test::PrivateTempFolder folder;
    std::unique_ptr<taiv::test::RootController> mc;
    std::unique_ptr<ModulatorSynthChain> chain;
    std::vector<ModulatorSampler*> samplers;
    PoolHelpers::Reference reference;
};

TEST_F (PoolSwitchFixture, TheDuplicateSwitchReloadsTheSamplersItServes)
{
    for (auto* s : samplers)
        s->loadSampleMap (reference);

    ASSERT_NE (streamOf (0), nullptr);
    // Equal addresses mean that both samplers play from one stream object. That is the state with
    // duplicates allowed; switching to false gives each sampler a stream of its own.
    EXPECT_EQ (streamOf (0), streamOf (1));

    // Each switch reloads both maps: their sounds stop sharing, then share again.
    pool().setAllowDuplicateSamples (false);
    // Without this check a null second stream would also count as different from the first, and
    // the comparison below would pass for the wrong reason.
    ASSERT_NE (streamOf (1), nullptr);
    EXPECT_NE (streamOf (0), streamOf (1));

    // The same value again reloads nothing.
    const auto* kept = streamOf (0);
    pool().setAllowDuplicateSamples (false);
    EXPECT_EQ (streamOf (0), kept);

    pool().setAllowDuplicateSamples (true);
    EXPECT_EQ (streamOf (0), streamOf (1));
}

TEST_F (PoolSwitchFixture, TheMemoryQueryAnswersNothingWhileAPreloadRuns)
{
    samplers[0]->loadSampleMap (reference);
    const auto held = pool().getTotalMemoryUsage();
    EXPECT_GT (held, 0);

    // A call on the loading thread runs inside the sample manager's preload.
    std::atomic<juce::int64> duringPreload { -1 };
    juce::WaitableEvent done;
    // Looked up here, on the test's thread, so that the call on the loading thread only uses the
    // finished pointer.
    auto* p = &pool();
    mc->deferToLoadingThread (samplers[0], [p, &duringPreload, &done] (Processor*)
                              {
                                  // The result is stored before the signal, so the waiting thread
                                  // finds it set. A result left at -1 would show that the call
                                  // never ran. The captured locals stay alive because the test
                                  // waits for that signal.
                                  duringPreload = p->getTotalMemoryUsage();
                                  done.signal();
                                  return SafeFunctionCall::Done;
                              });

    {
        const taiv::test::Watchdog watchdog ("the call on the loading thread", 120);
        done.wait();
    }

    EXPECT_EQ (duringPreload.load(), 0);

    // The flag falls once the loading thread returns from its job.
    {
        const taiv::test::Watchdog watchdog ("the preload flag to fall after the job", 120);

        // The signal comes from inside the job, when the flag can still be up. Asking for the
        // memory straight away could give 0 instead of the held amount.
        while (mc->isSamplePreloadRunning())
            std::this_thread::yield();
    }

    EXPECT_EQ (pool().getTotalMemoryUsage(), held);
}
} // namespace
