// A sample map tells its listeners (editors, displays, a script's callback)
// with the list's lock let go: a listener may wait for a thread that joins
// or leaves meanwhile, and a removal on another thread still waits for the
// call in flight.
#include "controller/MainController.h"
#include "sampler/ModulatorSampler.h"
#include "tests/support/CallsOnOtherThreads.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace taiv;
using namespace taiv::test;

namespace
{
struct CountingMapListener : public SampleMap::Listener
{
    void sampleMapChanged (const PoolHelpers::Reference&) override
    {
        ++calls;

        if (onCall)
            onCall();
    }

    int calls = 0;
    std::function<void()> onCall;
};

struct MapListenerFixture : public ::testing::Test
{
    ~MapListenerFixture() override
    {
        sampler = nullptr;
        mc = nullptr;
        pumpMessages();
    }

    SampleMap& map() const { return *sampler->getSampleMap(); }
    void tell() const { map().getNotifier().sendMapChangeMessage (juce::sendNotificationSync); }

    std::unique_ptr<MainController> mc = std::make_unique<MainController>();
    std::unique_ptr<ModulatorSampler> sampler = std::make_unique<ModulatorSampler> (mc.get(), "Sampler", 4);
};
} // namespace

TEST_F (MapListenerFixture, AnotherThreadJoinsAndLeavesWhileAListenerIsTold)
{
    CountingMapListener told, other;
    CallsOnOtherThreads others;
    bool joinedInTime = true;

    map().addListener (&told);

    told.onCall = [&]
    {
        joinedInTime = others.finishesWithin ([&]
        {
            map().addListener (&other);
            map().removeListener (&other);
        });
    };

    tell();

    EXPECT_EQ (told.calls, 1);
    EXPECT_TRUE (joinedInTime) << "another thread's add and remove waited for a listener's call, made under the listener lock";
    map().removeListener (&told);
}

TEST_F (MapListenerFixture, AListenerRemovedOnAnotherThreadWhileToldIsWaitedFor)
{
    CountingMapListener told, next;
    CallsOnOtherThreads others;
    bool removalWaited = false;
    std::atomic<bool> nextRemoved { false };

    map().addListener (&told);
    map().addListener (&next);

    told.onCall = [&]
    {
        others.start ([&]
        {
            map().removeListener (&next);
            nextRemoved.store (true);
            map().removeListener (&told);
        });

        {
            // The listener behind this one is gone before the call ends, however late the other thread came.
            const Watchdog watchdog ("the removal of the next listener on the other thread", 120);

            while (! nextRemoved.load())
                std::this_thread::yield();
        }

        removalWaited = ! others.waitForLast (200);
    };

    tell();
    ASSERT_TRUE (others.waitForLast());

    EXPECT_TRUE (removalWaited) << "the removal returned while the listener was still being told";
    EXPECT_EQ (next.calls, 0) << "a listener removed before its turn was told";
}
