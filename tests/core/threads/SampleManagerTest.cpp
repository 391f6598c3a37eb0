/*
 * Drives the sample manager against a sampler that counts the calls it gets, covering held-back
 * preloads, disk mode switches, the listener list and the queue state. The fixture builds a
 * controller whose root processor is that sampler, which is how the manager's work reaches it.
 * Preload refreshes arrive on the loading thread, so that test waits for them, while the disk mode
 * test reads its counts right after each switch.
 */
#include "controller/SampleManager.h"
#include "sampler/ModulatorSampler.h"
#include "tests/support/AudioRoadFixtures.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <future>

namespace taiv
{
namespace
{

/** A sampler that counts what the sample manager does to it. */
struct CountingSampler : public ModulatorSampler
{
    CountingSampler (MainController* mc, int sounds)
        : ModulatorSampler (mc, "Sampler", 4), numSounds (sounds)
    {
    }

    juce::Identifier getType() const override { return "CountingSampler"; }

    int getNumSamplerSounds() const override { return numSounds; }
    int getNumSamplerVoices() const override { return 4; }
    void resetSamplerVoice (int) override { ++voiceResets; }
    void setVoiceStreamingBufferSize (int, int size) override { voiceBufferSize = size; }

    // Counts first and then runs the hook, so a test can look at the calling thread from inside
    // the refresh before the base class does its part.
    bool refreshPreloadSizes() override
    {
        ++refreshes;

        if (onRefresh)
            onRefresh();

        return ModulatorSampler::refreshPreloadSizes();
    }

    void recalculateMemoryUsage() override { ++memoryUpdates; }

    int numSounds;
    std::atomic<int> refreshes { 0 };
    int voiceResets = 0, voiceBufferSize = 0, memoryUpdates = 0;
    std::function<void()> onRefresh;
};

struct SamplerController : public MainController
{
    // The worker threads stop before the sampler member is destroyed, as a refresh still running
    // would use it.
    ~SamplerController() override { shutdownWorkerThreads(); }
    Processor* getRootProcessor() const override { return sampler.get(); }
    std::unique_ptr<CountingSampler> sampler;
};

struct SampleManagerOps : public ::testing::Test
{
    ~SampleManagerOps() override { mc.shutdownWorkerThreads(); }

    CountingSampler& makeSampler()
    {
        mc.sampler = std::make_unique<CountingSampler> (&mc, 3);
        return *mc.sampler;
    }

    SamplerController mc;
    MainController::SampleManager& manager = mc.getSampleManager();
    // Must stay below mc: members are initialised in the order declared, and makeSampler stores
    // the sampler in mc.
    CountingSampler& sampler = makeSampler();
};

TEST_F (SampleManagerOps, PreloadingRunsOncePerStateChangeOnTheLoadingThread)
{
    std::promise<bool> ran;
    // A promise takes one value only, so a second refresh would throw here as well as spoil the
    // count.
    sampler.onRefresh = [&] { ran.set_value (manager.isLoadingThread()); };
    sampler.setPreloadRefreshPending (true);

    manager.preloadEverything();
    EXPECT_EQ (sampler.refreshes.load(), 0) << "nothing was held back";

    // The first call below takes up the pending state and the second finds none left, so two calls
    // make one refresh.
    manager.setPreloadPending (true);
    manager.preloadEverything();
    manager.preloadEverything();

    auto f = ran.get_future();

    {
        const test::Watchdog watchdog ("the preload's refresh", 120);
        f.wait();
    }

    EXPECT_TRUE (f.get()) << "the refresh runs on the loading thread";
    EXPECT_FALSE (manager.isPreloadPending());

    // The promise is set while the refresh is still running. Waiting until no call is pending
    // gives a surplus refresh time to show in the count.
    while (manager.getNumPendingCalls() > 0)
        std::this_thread::yield();

    EXPECT_EQ (sampler.refreshes.load(), 1);
}

TEST_F (SampleManagerOps, DiskModeChangesTheSamplersOnlyOnAChange)
{
    manager.switchDiskMode (1);
    EXPECT_TRUE (manager.isUsingDiskMode());
    EXPECT_EQ (sampler.getPreloadMultiplier(), 2);
    EXPECT_EQ (sampler.refreshes.load(), 1);
    // One reset for each of the 4 voices; a repeated switch to the same mode must leave it at 4.
    EXPECT_EQ (sampler.voiceResets, 4);
    // The preload multiplier of 2 also scales the voices' streaming buffer; switching off brings
    // it back to the plain size.
    EXPECT_EQ (sampler.voiceBufferSize, 2 * sampler.getStreamingBufferSize());
    EXPECT_EQ (sampler.memoryUpdates, 1);

    manager.switchDiskMode (1);
    EXPECT_EQ (sampler.refreshes.load(), 1);
    EXPECT_EQ (sampler.voiceResets, 4);

    manager.switchDiskMode (3);
    EXPECT_FALSE (manager.isUsingDiskMode()) << "any mode but 1 is off";
    EXPECT_EQ (sampler.getPreloadMultiplier(), 1);
    EXPECT_EQ (sampler.voiceBufferSize, sampler.getStreamingBufferSize());
    EXPECT_EQ (sampler.memoryUpdates, 2);

    // A sampler without sounds keeps its preload sizes.
    sampler.numSounds = 0;
    // Going from off to on is a real change, yet the count stays at the 2 refreshes of the earlier
    // switches because there are no sounds to preload.
    manager.switchDiskMode (1);
    EXPECT_EQ (sampler.refreshes.load(), 2);
}

struct Listener : public MainController::SampleManager::PreloadListener
{
    void preloadStateChanged (bool) override {}
};

TEST_F (SampleManagerOps, PreloadListenersAreHeldOnce)
{
    Listener a, b;
    manager.registerPreloadListener (&a);
    // The repeat adds no second entry: three registrations leave two listeners, and one removal is
    // enough to take a out.
    manager.registerPreloadListener (&a);
    manager.registerPreloadListener (&b);
    EXPECT_EQ (manager.getNumPreloadListeners(), 2);

    manager.unregisterPreloadListener (&a);
    EXPECT_EQ (manager.getNumPreloadListeners(), 1);
    manager.unregisterPreloadListener (&b);
    EXPECT_EQ (manager.getNumPreloadListeners(), 0);
}

TEST_F (SampleManagerOps, ASamplerWithoutLoadingWorkIsNotQueued)
{
    EXPECT_FALSE (manager.isProcessorQueued (&sampler));
}


} // namespace
} // namespace taiv
