#include "core/threads/LaunchThread.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

namespace taiv::test
{
namespace
{

// A job that ends at once used to let its thread delete itself while the
// start still held that thread's lock: the thread sanitizer saw the lock
// destroyed while held, and memory used after it went.
TEST (LaunchThread, ShortJobsEachRunOnceAndTheirThreadsEndOnTheirOwn)
{
    constexpr int numJobs = 200;
    auto ran = std::make_shared<std::atomic<int>> (0);
    auto allRan = std::make_shared<juce::WaitableEvent> (true);

    for (int i = 0; i < numJobs; ++i)
    {
        ASSERT_TRUE (launchThread ([ran, allRan]
        {
            if (ran->fetch_add (1) + 1 == numJobs)
                allRan->signal();
        }));
    }

    {
        const Watchdog watchdog ("every launched thread's job", 120, [ran]
        {
            return std::to_string (ran->load()) + " of " + std::to_string (numJobs) + " ran";
        });

        allRan->wait();
    }

    EXPECT_EQ (ran->load(), numJobs);
}

TEST (LaunchThread, AnEmptyJobStartsAThreadThatEnds)
{
    EXPECT_TRUE (launchThread ({}));
}

} // namespace
} // namespace taiv::test
