#include "core/threads/ListenerDelivery.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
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

/** Keeps what is written to the log while it is the current logger. */
struct LogRecorder : public juce::Logger
{
    LogRecorder() { juce::Logger::setCurrentLogger (this); }
    ~LogRecorder() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& m) override { lines.add (m); }
    juce::StringArray lines;
};

// A listener throws out of the delivery: the work handed on before still runs,
// one that throws too is logged, and the listener's exception reaches the caller.
TEST (ListenerDelivery, WorkHandedOnBeforeAListenerThrowsRunsAndItsOwnThrowIsLogged)
{
    LogRecorder log;
    juce::StringArray events;
    juce::String caught;

    try
    {
        const ListenerDelivery d;
        ListenerDelivery::callAfterDelivery ([&] { events.add ("first"); throw juce::String ("work failed"); });
        ListenerDelivery::callAfterDelivery ([&] { events.add ("second"); });
        throw juce::String ("listener failed");
    }
    catch (const juce::String& e)
    {
        caught = e;
    }

    EXPECT_EQ (caught, "listener failed");
    EXPECT_EQ (events, juce::StringArray ({ "first", "second" }));
    ASSERT_EQ (log.lines.size(), 1);
    EXPECT_TRUE (log.lines[0].contains ("work failed")) << log.lines[0];

    // Without a listener's exception, the first one of the work reaches the
    // caller once all the work has run, and a later one is logged.
    events.clear();
    log.lines.clear();
    caught = {};

    try
    {
        const ListenerDelivery d;
        ListenerDelivery::callAfterDelivery ([&] { events.add ("first"); throw std::runtime_error ("first failed"); });
        ListenerDelivery::callAfterDelivery ([&] { events.add ("second"); throw juce::String ("second failed"); });
        ListenerDelivery::callAfterDelivery ([&] { events.add ("third"); });
    }
    catch (const std::runtime_error& e)
    {
        caught = e.what();
    }

    EXPECT_EQ (caught, "first failed");
    EXPECT_EQ (events, juce::StringArray ({ "first", "second", "third" }));
    ASSERT_EQ (log.lines.size(), 1);
    EXPECT_TRUE (log.lines[0].contains ("second failed")) << log.lines[0];

    // The thread delivers again afterwards.
    events.clear();

    {
        const ListenerDelivery d;
        ListenerDelivery::callAfterDelivery ([&] { events.add ("after"); });
        EXPECT_TRUE (events.isEmpty());
    }

    EXPECT_EQ (events, juce::StringArray ({ "after" }));
}

} // namespace
