#include "data/SliderPackData.h"
#include "tests/data/objects/DataTestHelpers.h"
#include "tests/support/CallsOnOtherThreads.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <thread>

// A hub's listener may run a script's callback at once, which takes locks
// that another thread holds while it joins or leaves the hub: the hub tells
// its listeners with its lock let go, and still lets none go while it is told.

namespace taiv
{
namespace
{

using EventType = ComplexDataUIUpdaterBase::EventType;

TEST (HubListenerThreads, AnotherThreadJoinsAndLeavesWhileAListenerIsTold)
{
    struct Case
    {
        const char* road;
        std::function<void (SliderPackData&, test::ManualUpdater&)> deliver;
    };

    const Case cases[] = {
        { "a synchronous send", [] (SliderPackData& d, test::ManualUpdater&)
          { d.getUpdater().sendEvent (EventType::ContentEdit, 3, juce::sendNotificationSync, true); } },
        { "the pooled tick", [] (SliderPackData& d, test::ManualUpdater& u)
          {
              d.getUpdater().sendEvent (EventType::ContentEdit, 3, juce::sendNotificationAsync);
              u.tick();
          } },
        { "a replaced buffer", [] (SliderPackData& d, test::ManualUpdater&) { d.setNumSliders (9); } },
    };

    for (const auto& c : cases)
    {
        test::ManualUpdater updater;
        SliderPackData data;
        data.setGlobalUIUpdater (&updater);
        test::EventRecorder told, other;
        test::CallsOnOtherThreads others;
        int numTold = 0;
        bool joinedInTime = true;

        told.onEvent = [&] (EventType t, const juce::var&)
        {
            if (t == EventType::DisplayValue)
                return;

            ++numTold;
            joinedInTime = others.finishesWithin ([&]
            {
                data.getUpdater().addEventListener (&other);
                data.getUpdater().removeEventListener (&other);
            });
        };

        data.getUpdater().addEventListener (&told);
        c.deliver (data, updater);

        EXPECT_EQ (numTold, 1) << c.road;
        EXPECT_TRUE (joinedInTime) << c.road << ": another thread's add and remove waited for a listener's call, "
                                               "which the hub made under its lock";
        data.getUpdater().removeEventListener (&told);
    }
}

// The lock no longer keeps a listener alive through its call: its removal on
// another thread waits for the call instead, and it is told nothing after.
TEST (HubListenerThreads, AListenerRemovedOnAnotherThreadWhileToldIsWaitedForAndToldNoMore)
{
    ComplexDataUIUpdaterBase hub;
    test::EventRecorder told;
    test::CallsOnOtherThreads others;
    bool removalWaited = false;

    told.onEvent = [&] (EventType t, const juce::var&)
    {
        if (t != EventType::ContentEdit)
            return;

        others.start ([&] { hub.removeEventListener (&told); });

        {
            // The removal takes the listener off the list before it waits for this call.
            const test::Watchdog watchdog ("the removal's start on the other thread", 120);

            while (hub.getNumListeners() > 0)
                std::this_thread::yield();
        }

        removalWaited = ! others.waitForLast (200);
    };

    hub.addEventListener (&told);
    hub.sendEvent (EventType::ContentEdit, 1, juce::sendNotificationSync, true);
    ASSERT_TRUE (others.waitForLast());

    EXPECT_TRUE (removalWaited) << "the removal returned while the listener was still being told";

    // The display value that follows an edit went to no listener left.
    ASSERT_EQ (told.calls.size(), 1u);
    EXPECT_EQ (told.calls[0].first, (int) EventType::ContentEdit);
    hub.sendEvent (EventType::ContentEdit, 2, juce::sendNotificationSync, true);
    EXPECT_EQ (told.calls.size(), 1u);
}

} // namespace
} // namespace taiv
