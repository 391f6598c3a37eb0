#include "SamplerFixture.h"

#include "sampler/SampleLoader.h"

#include <atomic>
#include <functional>
#include <thread>

using namespace taiv;
using namespace taiv::test;

namespace a_sound_leaves_only_once_its_fill_ended
{

std::atomic<bool> fillWaitedFor { false };

void markFillWaitedFor() { fillWaitedFor = true; }

/** Holds the first read of a fill on the loading thread until released. It
    outlives the sound's hook, which may still be set on a sound that lives on. */
struct HeldRead
{
    std::atomic<bool> holding { true };
    juce::WaitableEvent entered, released;
};

struct ASoundLeavesOnlyOnceItsFillEnded : public SamplerFixture
{
    ASoundLeavesOnlyOnceItsFillEnded() { SampleLoader::whileAFillIsWaitedFor = markFillWaitedFor; }
    ~ASoundLeavesOnlyOnceItsFillEnded() override { SampleLoader::whileAFillIsWaitedFor = nullptr; }
};

// A voice's fill that began on the loading thread reads its sound after the
// voice was reset: whoever takes the sound away off the loading thread (a
// synchronous edit of the map, a clear, the sampler's end) waits for that
// read, and the sound lives until it ended.
TEST_F (ASoundLeavesOnlyOnceItsFillEnded, WhateverTakesItAway)
{
    struct Road
    {
        const char* name;
        std::function<void (ASoundLeavesOnlyOnceItsFillEnded&, juce::ValueTree&)> takeAway;
    };

    const Road roads[] = {
        { "a synchronous edit takes the sample out of the map", [] (auto&, juce::ValueTree& map) { map.removeChild (0, nullptr); } },
        { "every sound is deleted", [] (auto& f, juce::ValueTree&) { f.sampler->deleteAllSamplerSounds(); } },
        { "the sampler is deleted", [] (auto& f, juce::ValueTree&) { f.sampler = nullptr; } },
    };

    for (const auto& road : roads)
    {
        auto map = loadAStreamedSampleForSynchronousEdits ("streamed.wav");

        // The test keeps the sample the fill reads, so that a sound that
        // goes too early fails here instead of ending the program.
        juce::WeakReference<ModulatorSamplerSound> sound (soundAt (*sampler, 0).get());
        ASSERT_NE (sound.get(), nullptr) << road.name;
        const juce::ReferenceCountedObjectPtr<StreamingSamplerSound> streaming (sound->getSampleForMicPosition (0));
        ASSERT_FALSE (streaming->isEntireSampleLoaded()) << road.name << ": the voice must stream";

        const auto held = std::make_shared<HeldRead>();
        streaming->readHookForTesting = [held]
        {
            if (held->holding.exchange (false))
            {
                held->entered.signal();
                held->released.wait();
            }
        };

        noteOn (60);
        renderBlock();

        {
            const Watchdog watchdog ("the voice's first fill on the loading thread", 120);
            held->entered.wait();
        }

        fillWaitedFor = false;
        std::atomic<bool> tookItAway { false };
        std::thread taker ([&]
        {
            road.takeAway (*this, map);
            tookItAway = true;
        });

        {
            const Watchdog watchdog ("the sound taken away or its taker waiting for the fill", 120);

            while (! tookItAway && ! fillWaitedFor && sound.get() != nullptr)
                std::this_thread::yield();
        }

        EXPECT_NE (sound.get(), nullptr) << road.name << ": the sound went while a fill still read it";
        EXPECT_FALSE (tookItAway) << road.name;
        EXPECT_TRUE (fillWaitedFor) << road.name;

        held->released.signal();
        taker.join();
        EXPECT_TRUE (tookItAway) << road.name;

        if (sampler == nullptr)
            sampler = makeSampler ("Sampler", 8);
        else
            waitForLoadingThread (*mc->getSampleThreadPool());
    }
}

} // namespace a_sound_leaves_only_once_its_fill_ended
