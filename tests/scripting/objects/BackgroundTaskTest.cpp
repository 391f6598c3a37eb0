/*
 * Sets up a background task from an init script, then reads the same object from C++ through the
 * global t and waits on its thread. Two script functions kept in Globals serve as work: one spins
 * until it is told to stop, the other returns at once. The finish callback adds to a log string,
 * which the tests read after the worker has ended and the script thread and messages have been
 * given their turn.
 */
#include "tests/scripting/objects/ObjectsFixture.h"

#include "controller/SampleManager.h"
#include "scripting/objects/ScriptBackgroundTask.h"
#include "tests/support/Watchdog.h"

namespace taiv::test
{
namespace
{

struct BackgroundTask : public ObjectsFixture
{
    // The wait function spins as long as its property is set, so a test that ends early could
    // leave the worker running. This blocking abort comes before the base fixture is torn down.
    ~BackgroundTask() override
    {
        if (auto* t = task())
            t->sendAbortSignal (true);
    }

    void run (const juce::String& code)
    {
        runInit ("const var t = Engine.createBackgroundTask(\"Worker\"); Globals.t = t; Globals.log = \"\";"
                 "t.setFinishCallback(function(done, cancelled){ Globals.log += done + \"/\" + cancelled + \" \"; });"
                 "Globals.wait = function(task){ while (!task.shouldAbort() && task.getProperty(\"wait\")) {} };"
                 "Globals.quick = function(task){ task.setStatusMessage(\"done\"); };" + code);
    }

    ScriptingObjects::ScriptBackgroundTask* task() { return globalObject<ScriptingObjects::ScriptBackgroundTask> ("t"); }
};

TEST_F (BackgroundTask, ValuesAndPropertiesAreKept)
{
    // Progress 1.5 reads back as 1.0, the upper limit, and the property b, which was never set,
    // reads as null.
    run ("t.setProgress(1.5); t.setProperty(\"a\", 5); t.setStatusMessage(\"busy\");"
         "Globals.r = [t.getProgress(), t.getProperty(\"a\"), t.getProperty(\"b\"), t.getStatusMessage()];");
    EXPECT_EQ (globalJson ("r"), "[1.0, 5, null, \"busy\"]");
    EXPECT_EQ (task()->getObjectName().toString(), "BackgroundTask");
    EXPECT_EQ (task()->getThreadName(), "Worker");

    task()->setForwardStatusToLoadingThread (true);
    task()->setStatusMessage ("loading");
    task()->setProgress (0.25);
    EXPECT_EQ (mc.getSampleManager().getPreloadMessage(), "loading");
    EXPECT_DOUBLE_EQ (mc.getSampleManager().getPreloadProgress(), 0.25);
}

TEST_F (BackgroundTask, ARestartStopsTheOldRunFirst)
{
    run ("t.setProperty(\"wait\", true); t.callOnBackgroundThread(Globals.wait);");
    auto* t = task();
    EXPECT_TRUE (t->isThreadRunning());

    // The wait property is still true, so the first run can end only because this start makes
    // shouldAbort true.
    t->callOnBackgroundThread (global ("quick"));
    {
        // The wait below has no time limit of its own; the watchdog bounds it.
        const Watchdog watchdog ("the background task's end", 60);
        ASSERT_TRUE (t->waitForThreadToExit (-1));
    }
    waitForTheScriptThread();
    pumpMessages();

    // Both starts are told in order; the ends are posted from the worker.
    EXPECT_TRUE (global ("log").toString().startsWith ("0/0 0/0 ")) << global ("log").toString();
    EXPECT_EQ (t->getStatusMessage(), "done");
}

TEST_F (BackgroundTask, ABlockingAbortReturnsWithinTheTimeOut)
{
    run ("t.setTimeOut(100); t.setProperty(\"wait\", true); t.callOnBackgroundThread(Globals.wait);");
    auto* t = task();
    t->sendAbortSignal (true);
    EXPECT_FALSE (t->isThreadRunning());
    waitForTheScriptThread();
    pumpMessages();
    EXPECT_TRUE (global ("log").toString().startsWith ("0/0 ")) << global ("log").toString();

    // Not a function: nothing starts.
    t->callOnBackgroundThread (5);
    EXPECT_FALSE (t->isThreadRunning());
}

TEST_F (BackgroundTask, KilledVoicesCallsRunAtOnceBeforeAudio)
{
    // The callback has already run when the init script ends, so ran is 1 with no waiting. The
    // number 3 is no function and is refused with false.
    run ("Globals.ran = 0; Globals.r = t.killVoicesAndCall(function(){ Globals.ran = 1; });"
         "Globals.n = t.killVoicesAndCall(3);");
    EXPECT_TRUE ((bool) global ("r"));
    EXPECT_EQ ((int) global ("ran"), 1);
    EXPECT_FALSE ((bool) global ("n"));
}

} // namespace
} // namespace taiv::test
