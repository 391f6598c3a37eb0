/*
 * Checks that overlay messages sent before a delivery merge into one, that the last one wins
 * unless a blocking message came first, and that a listener may be destroyed while registered. The
 * recorder stores what it is told, and pumpMessages runs the deliveries on the test's own thread.
 * The last test keeps pumping while four other threads send.
 */
#include "core/notify/OverlayMessageBroadcaster.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace taiv::test
{

namespace
{
struct OverlayRecorder : public OverlayMessageBroadcaster::Listener
{
    void overlayMessageSent (int state, const juce::String& message) override { received.push_back ({ state, message }); }
    std::vector<std::pair<int, juce::String>> received;
};
} // namespace

TEST (OverlayMessages, DeliversTheLastMessageOnceAndBlockingIsFinal)
{
    struct Case
    {
        std::vector<std::pair<int, const char*>> sent;
        std::pair<int, juce::String> delivered;
    };

    // In the first case the later SampleFolderMissing replaces the error; in the second
    // BlockingMessage stays, although an error is sent after it.
    const Case cases[] = {
        { { { OverlayMessageBroadcaster::DismissableError, "error" }, { OverlayMessageBroadcaster::SampleFolderMissing, "folder" } },
          { OverlayMessageBroadcaster::SampleFolderMissing, "folder" } },
        { { { OverlayMessageBroadcaster::BlockingMessage, "blocked" }, { OverlayMessageBroadcaster::DismissableError, "later" } },
          { OverlayMessageBroadcaster::BlockingMessage, "blocked" } },
        { { { OverlayMessageBroadcaster::DismissableInfo, "info" } }, { OverlayMessageBroadcaster::DismissableInfo, "info" } },
    };

    for (const auto& c : cases)
    {
        OverlayMessageBroadcaster b;
        OverlayRecorder r;
        b.addOverlayListener (&r);
        // Registering the same listener again must not double the delivery: the size check below
        // still expects one entry.
        b.addOverlayListener (&r);

        for (auto& m : c.sent)
            b.sendOverlayMessage (m.first, m.second);

        pumpMessages();
        ASSERT_EQ (r.received.size(), 1u);
        EXPECT_EQ (r.received[0], c.delivered);
    }

    EXPECT_EQ ((int) OverlayMessageBroadcaster::NoSamplesInstalled, 9);
}

TEST (OverlayMessages, ADestroyedListenerDropsOutAndOthersAreStillCalled)
{
    OverlayMessageBroadcaster b;
    OverlayRecorder kept;
    auto gone = std::make_unique<OverlayRecorder>();

    b.addOverlayListener (gone.get());
    b.addOverlayListener (&kept);
    // Destroyed without being removed first, so the broadcaster has to notice by itself that this
    // listener is gone.
    gone = nullptr;

    b.sendOverlayMessage (OverlayMessageBroadcaster::DismissableError, "x");
    pumpMessages();
    EXPECT_EQ (kept.received.size(), 1u);
}

TEST (OverlayMessages, SendersOnManyThreadsWhileDelivering)
{
    OverlayMessageBroadcaster b;
    OverlayRecorder r;
    b.addOverlayListener (&r);

    std::vector<std::thread> senders;

    for (int t = 0; t < 4; ++t)
        senders.emplace_back ([&b, t]
        {
            for (int i = 0; i < 200; ++i)
                b.sendOverlayMessage (OverlayMessageBroadcaster::DismissableError, "thread " + juce::String (t));
        });

    // How many deliveries fall into these passes depends on timing, so nothing is asserted until
    // the senders are joined.
    for (int i = 0; i < 50; ++i)
        pumpMessages();

    for (auto& s : senders)
        s.join();

    // Delivers what was sent after the last pass above. The 800 sends merge into an unknown number
    // of entries, so only the form of the last one is checked.
    pumpMessages();
    ASSERT_FALSE (r.received.empty());
    EXPECT_EQ (r.received.back().first, OverlayMessageBroadcaster::DismissableError);
    EXPECT_TRUE (r.received.back().second.startsWith ("thread "));
}

} // namespace taiv::test
