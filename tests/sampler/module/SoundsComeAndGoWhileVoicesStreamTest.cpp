#include "SamplerFixture.h"

#include "core/threads/KillStateHandler.h"
#include "sampler/SampleLoader.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/RoundsRandom.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace taiv;
using namespace taiv::test;

namespace sounds_come_and_go_while_voices_stream
{

// Set on the stand-in audio thread only: a wait for a fill seen there is one
// the audio thread made.
thread_local bool onTheAudioThread = false;
std::atomic<int> waitsOnTheAudioThread { 0 };

void countTheWait()
{
    if (onTheAudioThread)
        waitsOnTheAudioThread.fetch_add (1);
}

constexpr int numFiles = 4;
constexpr int firstKey = 60;

struct SoundsComeAndGoWhileVoicesStream : public SamplerFixture
{
    SoundsComeAndGoWhileVoicesStream() { SampleLoader::whileAFillIsWaitedFor = countTheWait; }
    ~SoundsComeAndGoWhileVoicesStream() override { SampleLoader::whileAFillIsWaitedFor = nullptr; }

    /** File f on its own pair of keys, so that a note names the sound it
        plays; with two mics the next file is the second. */
    juce::ValueTree entry (int f) const
    {
        auto s = sample (files[(size_t) f], 1, firstKey + 2 * f, firstKey + 2 * f + 1, firstKey + 2 * f);

        if (numMics > 1)
        {
            s.removeProperty ("FileName", nullptr);

            for (int m = 0; m < numMics; ++m)
                s.appendChild (juce::ValueTree ("file").setProperty ("FileName", files[(size_t) ((f + m) % numFiles)].getFullPathName(), nullptr), nullptr);
        }

        return s;
    }

    juce::ValueTree wholeMap() const
    {
        juce::ValueTree map ("samplemap");

        if (numMics > 1)
            map.setProperty ("MicPositions", "Close;Room;", nullptr);

        for (int f = 0; f < numFiles; ++f)
            map.appendChild (entry (f), nullptr);

        return map;
    }

    /** A sampler whose voices stream after a short preload, its map edited at once. */
    void freshSampler()
    {
        sampler = makeSampler ("Sampler", 8);
        sampler->setPreloadSize (512);
        sampler->getSampleMap()->loadFromValueTree (wholeMap());
        sampler->getSampleMap()->setSynchronousEdit (true);
    }

    std::vector<juce::File> files;
    int numMics = 1;
};

// Every road that changes the sampler's sounds at once, round after round: a
// stand-in audio thread starts and stops notes on streaming sounds, the
// loading thread fills their buffers, one thread takes entries out of the map
// and puts them back with a synchronous edit (an entry put back shares its
// files' samples with sounds that play), another clears every sound and
// loads the map again, and each round ends with the sampler's end while its
// voices stream; half the rounds with two mics, a loader each. The editing threads keep the audio thread out of the
// sampler (the audio lock, whose try the block makes, as a suspension would);
// the loading thread's fills go on meanwhile. Nothing reads a sound that went
// (the sanitizers' reports), nothing hangs, the audio thread never waits for
// a fill and never touches the heap, and the sounds match the map each round.
TEST_F (SoundsComeAndGoWhileVoicesStream, NothingReadsASoundThatWentAndTheAudioThreadNeitherWaitsNorAllocates)
{
    constexpr int numRounds = 20;
    constexpr int blocksPerRound = 300;
    constexpr int editsPerRound = 60;
    constexpr int reloadsPerRound = 6;

    for (int f = 0; f < numFiles; ++f)
        files.push_back (writeWav ("streamed" + juce::String (f) + ".wav", 40000));

    auto& ksh = mc->getKillStateHandler();
    auto* pool = mc->getSampleThreadPool();
    ASSERT_NE (pool, nullptr);

    std::atomic<int> round { 0 }, blocks { 0 }, edits { 0 }, reloads { 0 };
    size_t heapCallsOnTheAudioThread = 0;
    std::string firstHeapCall;
    int blocksWithVoices = 0;

    const Watchdog watchdog ("the sampler's sounds coming and going while voices stream", 600, [&]
    {
        return "round " + std::to_string (round.load()) + ", blocks " + std::to_string (blocks.load())
               + ", edits " + std::to_string (edits.load()) + ", reloads " + std::to_string (reloads.load());
    });

    waitsOnTheAudioThread = 0;

    for (int r = 0; r < 2 * numRounds; ++r)
    {
        // Half the rounds with voices of two mics, each its own loader.
        round = r;
        numMics = r < numRounds ? 1 : 2;
        freshSampler();
        ASSERT_EQ (sampler->getNumMicPositions(), numMics);
        ASSERT_EQ (dynamic_cast<MultiMicModulatorSamplerVoice*> (sampler->getVoice (0)) != nullptr, numMics > 1);
        ASSERT_FALSE (soundAt (*sampler, 0)->getSampleForMicPosition (numMics - 1)->isEntireSampleLoaded()) << "the voices must stream";
        waitForLoadingThread (*pool);

        std::atomic<bool> editorsDone { false }, warmedUp { false };
        blocks = 0;
        edits = 0;
        reloads = 0;

        std::thread audio ([&, r]
        {
            ksh.registerAudioThread();
            onTheAudioThread = true;
            auto random = roundsRandom (1000 + r);
            TaivEventBuffer events;
            juce::AudioBuffer<float> out (2, blockSize);
            uint16_t eventId = 0;

            auto add = [&] (TaivEvent::Type type, int note)
            {
                TaivEvent e (type, 1, (uint8_t) note, 100);
                e.setEventId (++eventId);
                events.addEvent (e);
            };

            // One block to warm the voices' paths, then none may touch the heap.
            add (TaivEvent::Type::NoteOn, firstKey);
            sampler->renderNextBlockWithModulators (out, events);
            events.clear();
            warmedUp = true;

            for (int b = 0; b < blocksPerRound || ! editorsDone.load(); ++b)
            {
                if (random.nextInt (3) == 0)
                    add (TaivEvent::Type::NoteOn, firstKey + random.nextInt (2 * numFiles));

                if (random.nextInt (4) == 0)
                    add (TaivEvent::Type::NoteOff, firstKey + random.nextInt (2 * numFiles));

                {
                    const juce::GenericScopedTryLock<juce::CriticalSection> sl (mc->getAudioLock());

                    // A block that finds the lock taken is silent, and its notes wait for the next.
                    if (sl.isLocked())
                    {
                        out.clear();
                        ScopedAllocationCounter counter;
                        sampler->renderNextBlockWithModulators (out, events);
                        const auto calls = counter.getNumHeapCalls();

                        if (calls > 0 && heapCallsOnTheAudioThread == 0 && ScopedAllocationCounter::keepsStacks())
                            firstHeapCall = counter.describeFirstHeapCall();

                        heapCallsOnTheAudioThread += calls;
                        blocksWithVoices += sampler->getNumActiveVoices() > 0 ? 1 : 0;
                        events.clear();
                    }
                }

                blocks.fetch_add (1);
                std::this_thread::yield();
            }

            // The sampler's end comes while its voices stream.
            for (int f = 0; f < numFiles; ++f)
                add (TaivEvent::Type::NoteOn, firstKey + 2 * f);

            {
                const juce::GenericScopedTryLock<juce::CriticalSection> sl (mc->getAudioLock());

                if (sl.isLocked())
                    for (int b = 0; b < 2; ++b)
                    {
                        sampler->renderNextBlockWithModulators (out, events);
                        events.clear();
                    }
            }

            onTheAudioThread = false;
            ksh.unregisterAudioThread();
        });

        std::thread editor ([&, r]
        {
            auto random = roundsRandom (2000 + r);

            while (! warmedUp.load())
                std::this_thread::yield();

            for (int e = 0; e < editsPerRound; ++e)
            {
                {
                    const juce::ScopedLock sampleLock (*mc->getLockOfType (2));
                    const juce::ScopedLock audioLock (mc->getAudioLock());
                    auto map = sampler->getSampleMap()->getValueTree();

                    if (map.getNumChildren() > 0 && random.nextBool())
                        map.removeChild (random.nextInt (map.getNumChildren()), nullptr);
                    else if (map.getNumChildren() < 2 * numFiles)
                        map.appendChild (entry (random.nextInt (numFiles)), nullptr);
                }

                edits.fetch_add (1);
                std::this_thread::yield();
            }
        });

        std::thread reloader ([&]
        {
            while (! warmedUp.load())
                std::this_thread::yield();

            for (int i = 0; i < reloadsPerRound; ++i)
            {
                {
                    const juce::ScopedLock sampleLock (*mc->getLockOfType (2));
                    const juce::ScopedLock audioLock (mc->getAudioLock());
                    sampler->deleteAllSamplerSounds();
                }

                std::this_thread::yield();

                {
                    const juce::ScopedLock sampleLock (*mc->getLockOfType (2));
                    const juce::ScopedLock audioLock (mc->getAudioLock());
                    sampler->getSampleMap()->loadFromValueTree (wholeMap());
                    sampler->getSampleMap()->setSynchronousEdit (true);
                }

                reloads.fetch_add (1);
                std::this_thread::yield();
            }
        });

        editor.join();
        reloader.join();
        editorsDone = true;
        audio.join();

        EXPECT_EQ (sampler->getNumSounds(), sampler->getSampleMap()->getValueTree().getNumChildren())
            << "round " << r << ": the sounds and the map's entries part";

        sampler = nullptr;
        waitForLoadingThread (*pool);
    }

    EXPECT_EQ (waitsOnTheAudioThread.load(), 0) << "the audio thread waited for a fill";
    EXPECT_EQ (heapCallsOnTheAudioThread, 0u) << firstHeapCall;
    EXPECT_GT (blocksWithVoices, 0) << "no voice played";
}

} // namespace sounds_come_and_go_while_voices_stream
