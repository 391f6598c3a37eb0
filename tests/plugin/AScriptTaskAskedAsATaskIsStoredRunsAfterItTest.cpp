// A script task that sets the knob on the road is queued while a task that
// sets control values, asked before it, has taken its stamp and is not yet
// stored (a key switch's load or a restore inside the audio callback on the
// way to its store, a pick or a host thread's restore on the way to the
// road's list), as a busy machine may hold the asking thread there, and the
// road reaches it meanwhile: asked last, the script task runs after the task
// and its value holds on the knob and in the script's last callback.
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/support/Watchdog.h"

namespace taiv::test
{
namespace aScriptTaskAskedAsATaskIsStored
{
// What runs on a thread of its own once the next task is stamped, before it
// is stored; the asking thread waits for it there.
std::function<void()> meanwhile;
std::atomic<bool> armed { false }, ran { false };

void runMeanwhile()
{
    if (! armed.exchange (false))
        return;

    std::thread (meanwhile).join();
    ran.store (true);
}

struct MeanwhileOnceStamped
{
    explicit MeanwhileOnceStamped (std::function<void()> f)
    {
        meanwhile = std::move (f);
        ran.store (false);
        armed.store (true);
        JavascriptThreadPool::onceAControlValueTaskIsStamped.store (&runMeanwhile);
    }

    ~MeanwhileOnceStamped()
    {
        armed.store (false);
        JavascriptThreadPool::onceAControlValueTaskIsStamped.store (nullptr);
    }

    void waitUntilRan() const
    {
        const Watchdog watchdog ("the script task queued between the task's stamp and its store", 60);

        while (! ran.load())
            std::this_thread::yield();
    }
};
} // namespace aScriptTaskAskedAsATaskIsStored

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
            const aScriptTaskAskedAsATaskIsStored::MeanwhileOnceStamped queued ([&p]
            {
                setTheKnobOnTheRoad (p, ofTheScript);
                p.plugin->getJavascriptThreadPool().runOnRoadAndWait ({});
            });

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

} // namespace taiv::test
