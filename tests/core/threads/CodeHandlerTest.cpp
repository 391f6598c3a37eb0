/*
 * Writes console messages into a CodeHandler, from four threads at once or for a module that is
 * then deleted, fires the handler's timer callback by hand and reads the messages back. The tick
 * clears the pending-update flag but leaves the messages queued; takePendingMessages hands them
 * out and empties the queue. Both tests therefore write, tick and take in that order.
 */
#include "core/threads/CodeHandler.h"
#include "modules/Processor.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <thread>

using namespace taiv;

namespace
{
struct TickableCodeHandler : public CodeHandler
{
    using CodeHandler::CodeHandler;
    void tick() { getTimer().timerCallback(); }
};

TEST (CodeHandler, MessagesFromAnyThreadStayQueuedAfterTheTick)
{
    TickableCodeHandler h (nullptr);
    Processor p (nullptr);

    // Together more than the ring holds: the rest take heap nodes.
    constexpr int perThread = CodeHandler::queueCapacity;
    std::vector<std::thread> writers;

    for (int t = 0; t < 4; ++t)
        writers.emplace_back ([&, t] { for (int i = 0; i < perThread; ++i) h.writeToConsole ("m" + juce::String (t) + " " + juce::String (i), 0, &p); });

    for (auto& w : writers)
        w.join();

    EXPECT_TRUE (h.isUpdatePending());
    h.tick();
    EXPECT_FALSE (h.isUpdatePending());
    EXPECT_EQ (h.getNumPendingMessages(), 4 * perThread);

    // Each writer's messages come out in the order it wrote them.
    int next[4] = {};
    h.takePendingMessages ([&] (CodeHandler::ConsoleMessage& m)
    {
        // For "m2 17" this gives writer 2, from the one character after the m; the text after the
        // space gives its count, 17. Order is checked per writer only, since the threads may
        // interleave.
        const auto t = m.message.substring (1, 2).getIntValue();
        EXPECT_EQ (m.message.fromFirstOccurrenceOf (" ", false, false).getIntValue(), next[t]++) << m.message;
    });

    for (auto n : next)
        EXPECT_EQ (n, perThread);
}

TEST (CodeHandler, MessageOfADeletedModuleStaysQueuedWithANullWriter)
{
    TickableCodeHandler h (nullptr);
    auto p = std::make_unique<Processor> (nullptr);
    h.writeToConsole ("New Buffer Specifications: Samplerate: 48000.0, Buffersize: 512", 0, p.get());
    h.writeToConsole ("no writer", 1, nullptr);
    // Deleted between the write and the tick, so that the queued message outlives its writer.
    p.reset();
    h.tick();

    juce::StringArray seen;
    h.takePendingMessages ([&] (CodeHandler::ConsoleMessage& m)
    {
        seen.add (juce::String (m.level) + (m.processor.get() == nullptr ? " null " : " live ") + m.message);
    });

    EXPECT_EQ (seen.joinIntoString ("|"),
               "0 null New Buffer Specifications: Samplerate: 48000.0, Buffersize: 512|1 null no writer");
    EXPECT_EQ (h.getNumPendingMessages(), 0);
}

} // namespace
