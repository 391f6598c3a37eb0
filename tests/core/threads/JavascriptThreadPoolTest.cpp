#include "core/threads/JavascriptThreadPool.h"
#include "tests/core/threads/ThreadTestHelpers.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/DrivenClock.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <thread>

namespace taiv
{
namespace
{

using Task = JavascriptThreadPool::Task;
using test::TestController;

/** A script processor as the pool sees it; records the time extensions. */
struct FakeTarget : public ScriptTaskTarget
{
    JavascriptProcessor* asJavascriptProcessor() noexcept override { return nullptr; }
    void extendScriptTimeout (int ms) override { extensions.add (ms); }
    juce::Array<int> extensions;
};

struct FakePanel : public DeferredPaintTarget
{
    void repaintFromAnyThread() override { ++numRepaints; }
    int numRepaints = 0;
};

/** A pool whose thread never starts: the test thread drives its cycles. */
struct PoolFixture : public ::testing::Test
{
    PoolFixture() { pool.setConsumerThread (juce::Thread::getCurrentThreadId()); }

    /** A function that records its name and returns ok. */
    Task::Function record (const juce::String& name)
    {
        return [this, name] (JavascriptProcessor*) { log.add (name); return juce::Result::ok(); };
    }

    void startAudio()
    {
        // The first chunk initialises the handler; the message thread never counts as audio.
        mc.getKillStateHandler().stepAudioBlock();
        ASSERT_TRUE (mc.getKillStateHandler().isAudioRunning());
    }

    TestController mc;
    JavascriptThreadPool pool { &mc, false };
    FakeTarget target, other;
    juce::StringArray log;
};

TEST_F (PoolFixture, AddJobRunsQueuesOrDropsByTheCallersRoleAndTheTaskType)
{
    enum Audio { neverRan, plays, hostStopped };

    struct Case
    {
        const char* caller;
        Task::Type type;
        Audio audio;
        bool runsAtOnce;
        bool runsInCycle;
    };

    // A host that stopped calling runs no audio, as before its first block.
    const Case cases[] = {
        { "message", Task::Compile, neverRan, true, false },
        { "message", Task::HighPriority, neverRan, true, false },
        { "message", Task::LowPriority, neverRan, true, false },
        { "message", Task::Compile, plays, false, true },
        { "message", Task::HighPriority, plays, false, true },
        { "message", Task::LowPriority, plays, false, true },
        { "message", Task::Compile, hostStopped, true, false },
        { "message", Task::HighPriority, hostStopped, true, false },
        { "message", Task::LowPriority, hostStopped, true, false },
        { "other", Task::Compile, neverRan, false, true },
        { "other", Task::HighPriority, neverRan, false, true },
        { "other", Task::LowPriority, plays, false, true },
        { "other", Task::Compile, hostStopped, false, true },
        { "audio", Task::Compile, plays, false, false },
        { "audio", Task::HighPriority, plays, false, false },
        { "audio", Task::LowPriority, plays, false, false },
        { "loading", Task::Compile, neverRan, true, false },
        { "loading", Task::HighPriority, neverRan, true, false },
        { "loading", Task::LowPriority, neverRan, false, true },
        { "loading", Task::HighPriority, hostStopped, true, false },
    };

    for (const auto& c : cases)
    {
        TestController controller;
        JavascriptThreadPool p (&controller, false);
        std::atomic<int> runs { 0 };
        auto f = [&] (JavascriptProcessor*) { ++runs; return juce::Result::ok(); };
        controller.getKillStateHandler().setClock (test::DrivenClock::read, test::DrivenClock::sleep);

        if (c.audio != neverRan)
            controller.getKillStateHandler().stepAudioBlock();

        if (c.audio == hostStopped)
            test::DrivenClock::advance (test::DrivenClock::hostStoppedLongAgo);

        const juce::String caller (c.caller);

        if (caller == "message")
            p.addJob (c.type, &target, f);
        else if (caller == "other")
            std::thread ([&] { p.addJob (c.type, &target, f); }).join();
        else if (caller == "audio")
            std::thread ([&]
            {
                controller.getKillStateHandler().registerAudioThread();
                p.addJob (c.type, &target, f);
                controller.getKillStateHandler().unregisterAudioThread();
            }).join();
        else
            test::runOnLoadingThread (controller, [&] { p.addJob (c.type, &target, f); return 0; });

        const auto info = caller + " type " + juce::String ((int) c.type) + " audio " + juce::String ((int) c.audio);
        EXPECT_EQ (runs.load(), c.runsAtOnce ? 1 : 0) << info;

        p.setConsumerThread (juce::Thread::getCurrentThreadId());
        p.runCycle();
        EXPECT_EQ (runs.load(), (c.runsAtOnce || c.runsInCycle) ? 1 : 0) << info;
    }
}

TEST_F (PoolFixture, TasksThatCannotRunFailWithTheirReason)
{
    struct Case
    {
        const char* name;
        std::function<juce::Result()> run;
        const char* expected;
    };

    auto deleted = std::make_unique<FakeTarget>();
    Task orphan (Task::HighPriority, deleted.get(), record ("orphan"));
    deleted.reset();

    Task empty (Task::HighPriority, &target, {});
    Task throwsText (Task::HighPriority, &target, [] (JavascriptProcessor*) -> juce::Result { throw juce::String ("thrown text"); });
    Task throwsResult (Task::HighPriority, &target, [] (JavascriptProcessor*) -> juce::Result { throw juce::Result::fail ("thrown result"); });

    const Case cases[] = {
        { "deleted processor", [&] { return orphan.callWithResult (pool); }, "Processor deleted" },
        { "empty function", [&] { return empty.callWithResult (pool); }, "invalid function" },
        { "thrown text", [&] { return throwsText.callWithResult (pool); }, "thrown text" },
        { "thrown result", [&] { return throwsResult.callWithResult (pool); }, "thrown result" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.run().getErrorMessage(), juce::String (c.expected)) << c.name;

    EXPECT_TRUE (log.isEmpty());

    // A queued task without a function is an invalid call.
    pool.pushTask (Task::HighPriority, &target, {});
    juce::Array<juce::WeakReference<ScriptTaskTarget>> compiled;
    EXPECT_EQ (pool.executeQueue (Task::HighPriority, compiled).getErrorMessage(), "Invalid function call");

    // After the thread was told to exit, nothing runs.
    pool.signalThreadShouldExit();
    EXPECT_EQ (pool.runTaskNow (Task::HighPriority, &target, record ("late")).getErrorMessage(), "Aborted");
    EXPECT_TRUE (log.isEmpty());
}

TEST_F (PoolFixture, OneCycleRunsCompileThenHighThenLowPriorityThenPanels)
{
    FakePanel panel;
    auto gone = std::make_unique<FakePanel>();

    pool.pushTask (Task::LowPriority, &other, record ("low"));
    pool.addDeferredPaintJob (&panel);
    pool.addDeferredPaintJob (gone.get());
    gone.reset();
    pool.pushTask (Task::HighPriority, &other, record ("high"));
    pool.runCycle();

    pool.pushTask (Task::LowPriority, &other, record ("low 2"));
    pool.pushTask (Task::HighPriority, &other, record ("high 2"));
    pool.pushTask (Task::Compile, &target, record ("compile"));

    // The compile drops what was queued before it ran.
    pool.runCycle();

    EXPECT_EQ (log, juce::StringArray ({ "high", "low", "compile" }));
    EXPECT_EQ (panel.numRepaints, 1);
    EXPECT_EQ (mc.getKillStateHandler().getNumTickets(), 0);
}

// A host's restore or a preset's load waits for the tasks asked before it
// (a knob's moves queued while the audio played): run after it, they would
// undo what the host asked last. Tasks asked after it still follow it.
TEST_F (PoolFixture, ARoadTaskRunsAfterTheTasksAskedBeforeItAndBeforeThoseAskedAfter)
{
    const auto road = [this] (const char* name) { return [this, name] { log.add (name); }; };

    pool.pushTask (Task::HighPriority, &other, record ("move 1"));
    pool.pushTask (Task::LowPriority, &other, record ("low 1"));
    pool.postToRoad (road ("restore"), false);
    pool.pushTask (Task::HighPriority, &other, record ("move 2"));
    pool.postToRoad (road ("preset load"), true);
    pool.pushTask (Task::HighPriority, &other, record ("move 3"));
    pool.pushTask (Task::LowPriority, &other, record ("low 2"));
    pool.runCycle();

    EXPECT_EQ (log.joinIntoString (", "), "move 1, low 1, restore, move 2, preset load, move 3, low 2");
    EXPECT_EQ (pool.getNumPendingJobs(), 0);
    EXPECT_TRUE (pool.isIdle());
    EXPECT_EQ (mc.getKillStateHandler().getNumTickets(), 0);
}

// A thread's tasks keep the order they were asked in: those queued while the
// audio played run before a later one of the same thread that could run at
// once after the host stopped (the message thread's knob moves, the loading
// thread's calls).
TEST_F (PoolFixture, ATaskAskedAfterTheAudioStoppedRunsAfterTheSameThreadsTasksQueuedWhileItPlayed)
{
    for (const bool fromTheLoadingThread : { false, true })
    {
        SCOPED_TRACE (fromTheLoadingThread ? "loading thread" : "message thread");
        TestController controller;
        JavascriptThreadPool p (&controller, false);
        juce::StringArray order;
        juce::CriticalSection orderLock;
        auto named = [&] (const char* name)
        {
            return [&order, &orderLock, name] (JavascriptProcessor*)
            {
                const juce::ScopedLock sl (orderLock);
                order.add (name);
                return juce::Result::ok();
            };
        };

        controller.getKillStateHandler().setClock (test::DrivenClock::read, test::DrivenClock::sleep);
        controller.getKillStateHandler().stepAudioBlock();

        auto ask = [&] (Task::Type type, const char* name)
        {
            if (! fromTheLoadingThread)
                p.addJob (type, &target, named (name));
            else
                test::runOnLoadingThread (controller, [&] { p.addJob (type, &target, named (name)); return 0; });
        };

        ask (Task::LowPriority, "first");
        ask (Task::LowPriority, "second");

        test::DrivenClock::advance (test::DrivenClock::hostStoppedLongAgo);
        ASSERT_FALSE (controller.getKillStateHandler().isAudioRunning());
        ask (Task::LowPriority, "after the stop");

        {
            const juce::ScopedLock sl (orderLock);
            EXPECT_TRUE (order.isEmpty()) << order.joinIntoString (", ") << ": ran before what came first";
        }

        p.setConsumerThread (juce::Thread::getCurrentThreadId());
        p.runCycle();
        p.runCycle();
        EXPECT_EQ (order.joinIntoString (", "), "first, second, after the stop");
    }
}

TEST_F (PoolFixture, PanelRepaintsWithinTheReserveAllocateNothingAndMoreStillQueue)
{
    constexpr int reserve = JavascriptThreadPool::deferredPanelCapacity;
    std::vector<std::unique_ptr<FakePanel>> panels;
    std::vector<juce::WeakReference<DeferredPaintTarget>> references; // made up front, as a panel does

    for (int i = 0; i < 3 * reserve; ++i)
    {
        panels.push_back (std::make_unique<FakePanel>());
        references.emplace_back (panels.back().get());
    }

    // A panel that was repainted may wait again.
    pool.addDeferredPaintJob (panels[0].get());
    pool.runCycle();
    ASSERT_EQ (panels[0]->numRepaints, 1);

    {
        test::ScopedAllocationCounter allocations;

        for (int i = 0; i < reserve; ++i)
            pool.addDeferredPaintJob (panels[(size_t) i].get());

        EXPECT_EQ (allocations.getNumAllocations(), 0u);
    }

    for (int i = reserve; i < 3 * reserve; ++i)
        pool.addDeferredPaintJob (panels[(size_t) i].get());

    pool.runCycle();

    for (int i = 0; i < 3 * reserve; ++i)
        EXPECT_EQ (panels[(size_t) i]->numRepaints, i == 0 ? 2 : 1) << i;
}

// An audio callback asks for more repaints than the ring holds, a panel twice
// in a row among them, while the script thread runs its cycles: the audio
// thread never touches the heap, and each panel is repainted once per
// request that found it waiting no more, in the order asked.
TEST_F (PoolFixture, PanelRepaintsBeyondTheReserveFromTheAudioThreadTakeNoHeapAndComeInOrder)
{
    struct LoggingPanel : public DeferredPaintTarget
    {
        LoggingPanel (int n, std::vector<int>& l) : number (n), repaints (l) {}
        void repaintFromAnyThread() override { repaints.push_back (number); }
        const int number;
        std::vector<int>& repaints;
    };

    const int numPanels = 3 * JavascriptThreadPool::deferredPanelCapacity;
    std::vector<int> repaints, expected;
    std::vector<std::unique_ptr<LoggingPanel>> panels;
    repaints.reserve ((size_t) numPanels);

    for (int i = 0; i < numPanels; ++i)
    {
        panels.push_back (std::make_unique<LoggingPanel> (i, repaints));
        expected.push_back (i);
    }

    std::atomic<bool> sent { false };
    size_t heapCalls = 1;

    std::thread audio ([&]
    {
        test::ScopedAllocationCounter counter;

        for (auto& p : panels)
        {
            pool.addDeferredPaintJob (p.get());
            pool.addDeferredPaintJob (p.get());
        }

        heapCalls = counter.getNumHeapCalls();
        sent.store (true);
    });

    while (! sent.load())
        pool.runCycle();

    audio.join();
    pool.runCycle();

    EXPECT_EQ (heapCalls, 0u);

    // A request that found the panel still waiting is served by that wait.
    std::vector<int> once;

    for (size_t i = 0; i < repaints.size(); ++i)
        if (i == 0 || repaints[i] != repaints[i - 1])
            once.push_back (repaints[i]);

    EXPECT_EQ (once, expected);
    EXPECT_LE (repaints.size(), (size_t) (2 * numPanels));
}

TEST_F (PoolFixture, TasksBeyondTheReserveStillRunInOrder)
{
    const struct
    {
        Task::Type type;
        int reserve;
    } queues[] = {
        { Task::HighPriority, JavascriptThreadPool::highPriorityQueueCapacity },
        { Task::LowPriority, JavascriptThreadPool::lowPriorityQueueCapacity },
    };

    for (const auto& q : queues)
    {
        log.clear();
        juce::StringArray expected;

        for (int i = 0; i < 3 * q.reserve; ++i)
        {
            pool.pushTask (q.type, &other, record (juce::String (i)));
            expected.add (juce::String (i));
        }

        pool.runCycle();
        EXPECT_EQ (log, expected) << (int) q.type;
    }
}

TEST_F (PoolFixture, CyclesWithoutCompileWorkLeaveTheAudioRunning)
{
    // The thread runs a cycle at least every 500 ms: one that took a ticket
    // for nothing would fade out an audio block that met it.
    startAudio();
    auto& handler = mc.getKillStateHandler();
    std::atomic<bool> stop { false }, faded { false };

    std::thread audio ([&]
    {
        handler.registerAudioThread();

        while (! stop.load())
        {
            handler.stepAudioBlock();

            if (handler.getState() != test::KillState::Running)
                faded = true;
        }

        handler.unregisterAudioThread();
    });

    for (int i = 0; i < 2000 && ! faded.load(); ++i)
    {
        pool.pushTask (Task::HighPriority, &other, record ("high"));
        pool.runCycle();
    }

    stop = true;
    audio.join();

    EXPECT_FALSE (faded.load());
    EXPECT_FALSE (log.isEmpty());
}

TEST_F (PoolFixture, TasksOfAProcessorCompiledInTheSameCycleAreDropped)
{
    pool.pushTask (Task::Compile, &target, [this] (JavascriptProcessor*)
    {
        // Queued while the compile runs: they come after it in this cycle.
        pool.pushTask (Task::HighPriority, &target, record ("own high"));
        pool.pushTask (Task::LowPriority, &target, record ("own low"));
        pool.pushTask (Task::HighPriority, &other, record ("other high"));
        log.add ("compile");
        return juce::Result::ok();
    });

    pool.runCycle();
    EXPECT_EQ (log, juce::StringArray ({ "compile", "other high" }));

    // In the next cycle the processor's tasks run again.
    pool.pushTask (Task::HighPriority, &target, record ("own high, next cycle"));
    pool.runCycle();
    EXPECT_EQ (log[2], "own high, next cycle");
}

TEST_F (PoolFixture, NestedTasksRunAtOnceExceptALowPriorityTaskOutsideTheLowPass)
{
    pool.pushTask (Task::HighPriority, &target, [this] (JavascriptProcessor*)
    {
        log.add ("high");
        pool.addJob (Task::HighPriority, &target, record ("nested high"));
        pool.addJob (Task::LowPriority, &target, [this] (JavascriptProcessor*)
        {
            log.add ("low");
            pool.addJob (Task::LowPriority, &target, record ("nested low"));
            EXPECT_EQ (pool.getCurrentTaskType(), (int) Task::LowPriority);
            return juce::Result::ok();
        });
        log.add ("high end");
        return juce::Result::ok();
    });

    pool.runCycle();
    EXPECT_EQ (log, juce::StringArray ({ "high", "nested high", "high end", "low", "nested low" }));
    EXPECT_EQ (pool.getCurrentTaskType(), -1);
}

TEST_F (PoolFixture, ASleepingScriptThreadTakesOnlyCompileTasks)
{
    startAudio();
    pool.setConsumerThread (nullptr);
    pool.isSleeping = true;

    pool.addJob (Task::HighPriority, &target, record ("control callback"));
    pool.addJob (Task::LowPriority, &target, record ("paint"));
    pool.addJob (Task::Compile, &target, record ("compile"));

    pool.isSleeping = false;
    pool.setConsumerThread (juce::Thread::getCurrentThreadId());
    pool.runCycle();

    EXPECT_EQ (log, juce::StringArray ({ "compile" }));
    EXPECT_TRUE (pool.allowSleep.load());
}

TEST_F (PoolFixture, AQueuedCompileHoldsATicketUntilItRanAndExtendsTheDeadlineByItsWait)
{
    startAudio();
    pool.setConsumerThread (nullptr);
    pool.addJob (Task::Compile, &target, record ("compile"));
    EXPECT_EQ (mc.getKillStateHandler().getNumTickets(), 1);

    pool.setConsumerThread (juce::Thread::getCurrentThreadId());
    pool.runCycle();

    EXPECT_EQ (log, juce::StringArray ({ "compile" }));
    EXPECT_EQ (mc.getKillStateHandler().getNumTickets(), 0);
    ASSERT_EQ (target.extensions.size(), 1);
    EXPECT_GE (target.extensions[0], 0);
}

TEST_F (PoolFixture, DestroyingThePoolDropsQueuedTasksAndGivesTheirTicketsBack)
{
    startAudio();
    {
        JavascriptThreadPool p (&mc, false);
        std::thread ([&] { p.addJob (Task::Compile, &target, record ("never")); }).join();
        p.pushTask (Task::HighPriority, &target, record ("never"));
        EXPECT_EQ (mc.getKillStateHandler().getNumTickets(), 1);
    }

    EXPECT_EQ (mc.getKillStateHandler().getNumTickets(), 0);
    EXPECT_TRUE (log.isEmpty());
}

TEST (JavascriptThreadPool, TheControllersPoolRunsItsThreadAndTakesTheKillStateHandlersCompileCalls)
{
    TestController mc;
    auto& pool = mc.getJavascriptThreadPool();
    EXPECT_EQ (pool.getThreadName(), "Javascript Thread");
    EXPECT_TRUE (pool.isThreadRunning());
    EXPECT_NE (pool.getGlobalServer(), nullptr);
    EXPECT_EQ (pool.getGlobalServer()->getWebThread().getThreadName(), "Server Thread");
    EXPECT_FALSE (pool.getGlobalServer()->getWebThread().isThreadRunning());

    std::promise<int> role;
    pool.pushTask (Task::Compile, nullptr, [&] (JavascriptProcessor*)
    {
        role.set_value ((int) mc.getKillStateHandler().getCurrentThread());
        return juce::Result::ok();
    });

    EXPECT_EQ (role.get_future().get(), (int) test::KillState::ScriptingThread);
}

// A compile on the scripting thread after the host stopped calling: it
// suspends the audio itself instead of waiting a second for voices nobody
// kills, and the audio may run again after it.
TEST (JavascriptThreadPool, ACompileAfterTheHostStoppedCallingRunsAtOnceWithTheAudioSuspended)
{
    TestController mc;
    auto& h = mc.getKillStateHandler();
    h.setClock (test::DrivenClock::read, test::DrivenClock::sleep);
    h.stepAudioBlock();
    test::DrivenClock::advance (test::DrivenClock::hostStoppedLongAgo);
    test::DrivenClock::sleeps = 0;

    FakeTarget target;
    std::promise<int> stateInCompile;

    // From a thread of no role, so that the compile is queued with its ticket.
    std::thread ([&]
    {
        mc.getJavascriptThreadPool().addJob (Task::Compile, &target, [&] (JavascriptProcessor*)
        {
            stateInCompile.set_value ((int) h.getState());
            return juce::Result::ok();
        });
    }).join();

    EXPECT_EQ (stateInCompile.get_future().get(), (int) test::KillState::Suspended);

    // The last ticket goes first and the audio runs again just after, under
    // one lock: wait for both, since the count alone is seen in between.
    {
        const test::Watchdog watchdog ("the last ticket to go and the audio to run again", 120);

        while (h.getNumTickets() > 0 || h.getState() != test::KillState::Running)
            std::this_thread::yield();
    }

    EXPECT_EQ (test::DrivenClock::sleeps.load(), 0);
    EXPECT_EQ (h.getState(), test::KillState::Running);
}

/** Notices JUCE's log line for a thread it had to kill. */
struct ForceKillWatch : public juce::Logger
{
    ForceKillWatch() { juce::Logger::setCurrentLogger (this); }
    ~ForceKillWatch() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& m) override { killedByForce = killedByForce || m.contains ("killing thread by force"); }
    std::atomic<bool> killedByForce { false };
};

TEST (JavascriptThreadPool, ShutdownWaitsForARunningTaskHoweverLongItTakes)
{
    ForceKillWatch watch;

    TestController mc;
    auto& pool = mc.getJavascriptThreadPool();
    std::atomic<bool> finished { false };
    juce::WaitableEvent started, neverSignalled;

    // Slow native work inside a task, longer than any fixed stop time would allow.
    pool.pushTask (Task::HighPriority, nullptr, [&] (JavascriptProcessor*)
    {
        started.signal();
        neverSignalled.wait (1500);
        finished = true;
        return juce::Result::ok();
    });

    {
        const test::Watchdog watchdog ("the slow task's start", 120);
        started.wait();
    }

    mc.shutdownWorkerThreads();

    EXPECT_TRUE (finished.load());
    EXPECT_FALSE (pool.isThreadRunning());
    EXPECT_FALSE (watch.killedByForce.load());
}

TEST (JavascriptThreadPool, ShutdownWhileATaskWaitsForTheScriptLockLetsTheThreadEndWithoutRunningIt)
{
    ForceKillWatch watch;

    TestController mc;
    auto& pool = mc.getJavascriptThreadPool();
    std::atomic<bool> ran { false };
    juce::WaitableEvent locked;

    // Another thread holds the script lock while the pool's thread wakes for a
    // task and waits for it; the shutdown comes meanwhile.
    std::thread holder ([&]
    {
        const juce::ScopedLock sl (mc.getScriptLock());
        locked.signal();

        const test::Watchdog watchdog ("the shutdown's exit request while the script lock is held", 120);

        while (! pool.threadShouldExit())
            std::this_thread::yield();
    });

    ASSERT_TRUE (locked.wait (-1));
    pool.pushTask (Task::HighPriority, nullptr, [&] (JavascriptProcessor*)
    {
        ran = true;
        return juce::Result::ok();
    });

    mc.shutdownWorkerThreads();
    holder.join();

    EXPECT_FALSE (pool.isThreadRunning());
    EXPECT_FALSE (watch.killedByForce.load());
    EXPECT_FALSE (ran.load());
}

} // namespace
} // namespace taiv
