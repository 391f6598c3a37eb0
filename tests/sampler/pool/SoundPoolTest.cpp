#include "controller/MainController.h"
#include "pools/PoolCollection.h"
#include "sampler/ModulatorSamplerSoundPool.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"

#include <gtest/gtest.h>

#include <thread>

using namespace taiv;

namespace
{

struct ChangeCounter : public SafeChangeListener
{
    void changeListenerCallback (SafeChangeBroadcaster*) override { ++count; }
    int count = 0;
};

juce::File writeSoundPoolFixture (const juce::File& folder, const juce::String& name, int channels, int length)
{
    const auto f = folder.getChildFile (name);
    juce::WavAudioFormat wav;
    juce::AudioBuffer<float> audio (channels, length);
    audio.clear();
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (f.createOutputStream().release(), 44100.0,
                                                                          (unsigned) channels, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, length);
    return f;
}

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

    taiv::test::pumpMessages();
    counter.count = 0;

    dropped = nullptr;
    pool.cleanUpDeadEntries(); // not pending: nothing
    EXPECT_EQ (pool.getNumLoadedFiles(), 2);

    pool.setCleanupPending();
    pool.cleanUpDeadEntries();
    EXPECT_EQ (pool.getNumLoadedFiles(), 1);
    EXPECT_FALSE (pool.isCleanupPending());
    taiv::test::pumpMessages();
    EXPECT_EQ (counter.count, 1);

    EXPECT_EQ (pool.getTextDataForIndex (0)[0], file.getFullPathName());
    EXPECT_EQ (pool.getTextDataForIndex (5)[0], juce::String());
    EXPECT_EQ (pool.getReference (5).getReferenceString(), juce::String());
    EXPECT_EQ (pool.getFileTypeName(), juce::Identifier ("Samples"));
    pool.removeChangeListener (&counter);
}

TEST (SampleSoundPool, MemoryCountsBytesPerKind)
{
    taiv::test::PrivateTempFolder folder;
    ModulatorSamplerSoundPool pool (nullptr, nullptr);
    const auto file = writeSoundPoolFixture (folder.get(), "stereo.wav", 2, 20000);
    StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (file, &pool));
    sound->setPreloadSize (8192);
    pool.addSound (soundPoolReference (file), sound.get());

    // A single file preloads floats: 8192 x 2 channels x 4 bytes.
    EXPECT_EQ (pool.getTotalMemoryUsage(), 65536);

    sound->setPurged (true);
    sound->setPreloadSize (8192, true);
    EXPECT_EQ (pool.getTotalMemoryUsage(), 0);
}

TEST (SampleSoundPool, MonolithsAreSharedAndDroppedWhenUnused)
{
    ModulatorSamplerSoundPool pool (nullptr, nullptr);
    BrikMonolithInfo::Ptr info (new BrikMonolithInfo (juce::Array<juce::File> { juce::File ("/tmp/Drums_Kick.ch1") }));
    pool.addMonolith (info);
    EXPECT_EQ (pool.getMonolith ("Drums/Kick"), info);
    EXPECT_EQ (pool.getMonolith ("Drums_Kick"), info);
    EXPECT_EQ (pool.getMonolith ("Drums/Snare"), nullptr);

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
        StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (file, &pool));
        sound->openFileHandles();
        EXPECT_EQ (pool.getNumOpenFileHandles(), 1);
    }

    EXPECT_EQ (pool.getNumOpenFileHandles(), 0);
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
    pool.setCleanupPending();
    pool.cleanUpDeadEntries();
    EXPECT_EQ (pool.getNumLoadedFiles(), 0);
}

TEST (SampleSoundPool, CollectionsGetThePoolOnceInstalled)
{
    MainController mc;
    PoolCollection before (&mc, nullptr);
    EXPECT_EQ (before.getSampleSoundPool(), nullptr);

    ModulatorSamplerSoundPool::registerWithPoolCollections();
    PoolCollection after (&mc, nullptr);
    EXPECT_NE (dynamic_cast<ModulatorSamplerSoundPool*> (after.getSampleSoundPool()), nullptr);
    EXPECT_NE (before.ensureSampleSoundPool(), nullptr);
    PoolCollection::setSampleSoundPoolFactory (nullptr);
}

} // namespace
