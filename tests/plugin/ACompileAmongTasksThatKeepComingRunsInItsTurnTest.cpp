// A compile a host's thread asks while the road works off the script's
// tasks, each of which has the next one asked before it ends (a host that
// moves a parameter faster than the road runs its callbacks): the compile
// runs in its turn, before the tasks asked after it, not once they stop
// coming; a stream that never stops would hold it, its callback and every
// road task queued behind it (a host's restore) for good.
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/DrivenClock.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace taiv::test::aCompileAmongTasksThatKeepComing
{
namespace
{
/** A thread of the host's that runs what it is handed, one at a time, and
    tells each hander once its own ran: a road task hands it the next ask and
    waits for it, holding nothing it needs. The road may hand it the next
    while the one before still runs: it waits its turn, never in its place. */
class HostThread
{
public:
    HostThread() : thread ([this] { run(); }) {}

    ~HostThread()
    {
        {
            const std::lock_guard<std::mutex> l (mutex);
            quit = true;
        }

        changed.notify_all();
        thread.join();
    }

    void runAndWait (std::function<void()> f)
    {
        std::unique_lock<std::mutex> l (mutex);
        changed.wait (l, [this] { return ! job; });
        job = std::move (f);
        const auto mine = ++handed;
        changed.notify_all();
        changed.wait (l, [this, mine] { return ran >= mine; });
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> l (mutex);

        for (;;)
        {
            changed.wait (l, [this] { return quit || job; });

            if (quit)
                return;

            auto next = std::exchange (job, {});
            changed.notify_all();
            l.unlock();
            next();
            l.lock();
            ++ran;
            changed.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> job;
    int handed = 0, ran = 0;
    bool quit = false;
    std::thread thread;
};

/** The drawn knob's face, whose onInit notes how many of the stream's tasks
    had run when it ran. */
FacePlugin::Callbacks faceThatNotesTheTasksRunAtItsCompile()
{
    auto callbacks = FacePlugin::drawnKnobFace();

    for (auto& [which, code] : callbacks)
        if (which == JMP::onInit)
            code << "Globals.compiledAfter = Globals.tasksRun;\n";

    return callbacks;
}
} // namespace

TEST (ACompileAmongTasksThatKeepComing, RunsBeforeTheTasksAskedAfterIt)
{
    FacePlugin p (faceThatNotesTheTasksRunAtItsCompile());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();

    // The host stopped playing a while ago: a compile on the road is
    // suspended at once, and no block comes between the tasks.
    p.plugin->getKillStateHandler().setClock (DrivenClock::read, DrivenClock::sleep);
    p.playOnceInCallbacks();
    DrivenClock::advance (60.0);
    ASSERT_TRUE (p.plugin->getKillStateHandler().isActive()) << "a host thread's compile goes to the road";

    constexpr int compileAskedInTask = 2, tasksInTheStream = 12;
    std::atomic<bool> compiled { false };
    HostThread host;
    auto* globals = p.plugin->getGlobalVariableObject();
    auto& pool = p.plugin->getJavascriptThreadPool();

    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        globals->setProperty ("tasksRun", 0);
        globals->removeProperty ("compiledAfter");
    }

    // Each task of the stream has the host ask the next before it ends, the
    // compile just before the next once it is the second.
    std::function<void (int)> askTask = [&] (int n)
    {
        pool.addJob (JavascriptThreadPool::Task::HighPriority, &p.script(), [&, n] (JavascriptProcessor*)
        {
            globals->setProperty ("tasksRun", n);

            if (n < tasksInTheStream)
            {
                host.runAndWait ([&, n]
                {
                    if (n == compileAskedInTask)
                        p.script().compileScript ([&compiled] (const JavascriptProcessor::SnippetResult&) { compiled.store (true); });

                    askTask (n + 1);
                });
            }

            return juce::Result::ok();
        });
    };

    {
        const Watchdog watchdog ("the compile among the stream of tasks", 60);
        host.runAndWait ([&] { askTask (1); });

        while (! compiled.load())
        {
            pumpMessages();
            std::this_thread::yield();
        }

        p.settle();
    }

    EXPECT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();

    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
    EXPECT_EQ ((int) globals->getProperty ("compiledAfter"), compileAskedInTask)
        << "tasks of the stream run before the compile asked before them";
}
} // namespace taiv::test::aCompileAmongTasksThatKeepComing
