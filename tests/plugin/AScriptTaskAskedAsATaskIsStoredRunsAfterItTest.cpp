// A script task that sets the knob on the road is queued while a task that
// sets control values, asked before it, has taken its stamp and is not yet
// stored (a key switch's load or a restore inside the audio callback on the
// way to its store, a pick or a host thread's restore on the way to the
// road's list), as a busy machine may hold the asking thread there, and the
// road reaches it meanwhile: asked last, the script task runs after the task
// and its value holds on the knob and in the script's last callback. And a
// script task asked before a host thread's restore runs before it while
// more tasks asked after the restore than the pool has places for are
// stamped and not yet listed: none of those newer tasks holds it back.
#include "tests/plugin/HeldAtATasksStampOrLook.h"
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/support/Watchdog.h"

#include <condition_variable>
#include <mutex>

namespace taiv::test
{

TEST (AScriptTaskAskedAsATaskIsStored, RunsAfterItAndItsValueHolds)
{
    constexpr float before = 0.1f, ofTheScript = 0.6f, ofTheTask = 0.9f;

    for (const auto& task : valueTasks())
    {
        SCOPED_TRACE (task.name);
        FacePlugin p (knobFaceMovedByANote());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        theHostsKnobAt (p, before);

        const auto preset = presetWithTheKnobAt (p, ofTheTask);
        const auto state = stateWithTheKnobAt (p, ofTheTask);
        std::thread restoring;

        {
            PlayingHost host (p);

            // The road task asked after the script task runs the script
            // tasks asked before it that it may: once it returned, the
            // road has passed the script task by, or run it.
            const heldAtATasksStampOrLook::MeanwhileOnceStamped queued ([&p]
            {
                setTheKnobOnTheRoad (p, ofTheScript);
                p.plugin->getJavascriptThreadPool().runOnRoadAndWait ({});
            }, true, "the script task queued between the task's stamp and its store");

            if (task.ask != nullptr)
                task.ask (p, preset, state);
            else
                restoring = std::thread ([&p, &state] { p.restore (state); });

            queued.waitUntilRan();

            if (restoring.joinable())
                restoring.join();

            settleTheRoad (p);
        }

        settleTheRoad (p);

        EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), ofTheScript, 1.0e-6) << "the knob";
        EXPECT_NEAR ((double) p.plugin->getGlobalVariableObject()->getProperty ("knob"), ofTheScript, 1.0e-6)
            << "the script's last callback";
    }
}

namespace aScriptTaskAskedBeforeARestore
{
// The threads held once stamped, until let go; other threads pass.
thread_local bool holdHere = false;
std::mutex lock;
std::condition_variable changed;
int held = 0;
bool letGo = false;

void holdOnceStamped()
{
    if (! holdHere)
        return;

    std::unique_lock<std::mutex> l (lock);
    ++held;
    changed.notify_all();
    changed.wait (l, [] { return letGo; });
}

struct TasksHeldOnceStamped
{
    explicit TasksHeldOnceStamped (JavascriptThreadPool& pool, int count)
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            held = 0;
            letGo = false;
        }

        JavascriptThreadPool::onceAControlValueTaskIsStamped.store (&holdOnceStamped);

        for (int i = 0; i < count; ++i)
            threads.emplace_back ([&pool]
            {
                holdHere = true;
                const JavascriptThreadPool::ControlValueTask task (pool);
            });

        const Watchdog watchdog ("the tasks held once stamped", 60);
        std::unique_lock<std::mutex> l (lock);
        changed.wait (l, [count] { return held == count; });
    }

    ~TasksHeldOnceStamped()
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            letGo = true;
        }

        changed.notify_all();

        for (auto& t : threads)
            t.join();

        JavascriptThreadPool::onceAControlValueTaskIsStamped.store (nullptr);
    }

    std::vector<std::thread> threads;
};

/** A road task that holds the road until let go. */
struct RoadHeld
{
    explicit RoadHeld (JavascriptThreadPool& pool)
        : thread ([this, &pool] { pool.runOnRoadAndWait ([this] { inside.set_value(); gate.get_future().wait(); }); })
    {
        const Watchdog watchdog ("the road held by a task of its own", 60);
        inside.get_future().wait();
    }

    void release()
    {
        gate.set_value();
        thread.join();
    }

    std::promise<void> inside, gate;
    std::thread thread;
};
} // namespace aScriptTaskAskedBeforeARestore

TEST (AScriptTaskAskedBeforeARestore, RunsBeforeItWhileMoreTasksAskedAfterItThanThePoolHasPlacesForAreStamped)
{
    using namespace aScriptTaskAskedBeforeARestore;
    constexpr float before = 0.1f, ofTheScript = 0.6f, ofTheRestore = 0.9f;

    // Sixteen places: one more is stamped than they hold, and one fewer
    // (each newer task in a place of its own) as a case beside it.
    for (const int stamped : { 17, 15 })
    {
        SCOPED_TRACE (stamped);
        FacePlugin p (knobFaceMovedByANote());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        theHostsKnobAt (p, before);

        auto& pool = p.plugin->getJavascriptThreadPool();
        const auto state = stateWithTheKnobAt (p, ofTheRestore);

        {
            RoadHeld road (pool);

            // Asked off the message thread, which would run it at once.
            std::thread ([&p] { setTheKnobOnTheRoad (p, ofTheScript); }).join();

            std::atomic<bool> queued { false };
            static std::atomic<bool>* queuedHere = nullptr;
            queuedHere = &queued;
            JavascriptThreadPool::whileAControlValueTaskIsQueued.store ([] (bool done)
            {
                if (done)
                    queuedHere->store (true);
            });

            std::thread restoring ([&p, &state] { p.restore (state); });

            {
                const Watchdog watchdog ("the restore queued", 60);

                while (! queued.load())
                    std::this_thread::yield();
            }

            JavascriptThreadPool::whileAControlValueTaskIsQueued.store (nullptr);

            {
                const TasksHeldOnceStamped newer (pool, stamped);
                road.release();

                const Watchdog watchdog ("the restore run while newer tasks are stamped", 60);
                restoring.join();
            }
        }

        settleTheRoad (p);

        EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), ofTheRestore, 1.0e-6) << "the knob";
        EXPECT_NEAR ((double) p.plugin->getGlobalVariableObject()->getProperty ("knob"), ofTheRestore, 1.0e-6)
            << "the script's last callback";
    }
}

} // namespace taiv::test
