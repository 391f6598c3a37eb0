#include "core/threads/ListenerDelivery.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace taiv;

namespace
{

TEST (ListenerDelivery, WorkHandedOnRunsAfterTheOutermostDeliveryAndItsLock)
{
    std::recursive_mutex listenerLock;
    juce::StringArray events;

    const auto holdsLock = [&listenerLock]
    {
        // Another thread can take it only while no delivery holds it.
        bool taken = false;
        std::thread probe ([&] { if (listenerLock.try_lock()) { taken = true; listenerLock.unlock(); } });
        probe.join();
        return ! taken;
    };

    {
        const ListenerDelivery outer;
        const std::lock_guard<std::recursive_mutex> sl (listenerLock);

        ListenerDelivery::callAfterDelivery ([&] { events.add (juce::String ("first ") + (holdsLock() ? "locked" : "free")); });

        {
            // A delivery inside a listener leaves its work to the outer one.
            const ListenerDelivery inner;
            ListenerDelivery::callAfterDelivery ([&] { events.add ("inner"); });
        }

        events.add ("delivered");
    }

    EXPECT_EQ (events, juce::StringArray ({ "delivered", "first free", "inner" }));

    // Outside a delivery, and from work that delivers again, it runs at once.
    events.clear();
    ListenerDelivery::callAfterDelivery ([&] { events.add ("now"); });

    {
        const ListenerDelivery d;
        ListenerDelivery::callAfterDelivery ([&]
        {
            {
                const ListenerDelivery again;
                ListenerDelivery::callAfterDelivery ([&] { events.add ("again"); });
                events.add ("second delivery");
            }

            events.add ("after second");
        });
    }

    EXPECT_EQ (events, juce::StringArray ({ "now", "second delivery", "again", "after second" }));
}

TEST (ListenerDelivery, EachThreadHandsOnToItsOwnDelivery)
{
    std::atomic<int> ranElsewhere { 0 };
    bool ranHere = false;

    {
        const ListenerDelivery d;
        ListenerDelivery::callAfterDelivery ([&] { ranHere = true; });

        // No delivery runs on that thread: its work runs there at once.
        std::thread other ([&] { ListenerDelivery::callAfterDelivery ([&] { ++ranElsewhere; }); });
        other.join();

        EXPECT_EQ (ranElsewhere.load(), 1);
        EXPECT_FALSE (ranHere);
    }

    EXPECT_TRUE (ranHere);
}

} // namespace
