/*
 * Drives a script-made timer from both sides: scripts compiled as onInit create it and leave it in
 * Globals.t, and the C++ code then fetches that object and calls it directly. Ticks are made by
 * calling timerCallback() by hand, so no check has to wait for a real one. The cases cover the
 * lowest interval accepted, what a tick does with a live, dead or absent callback, the stop at
 * controller shutdown, the stopwatch and the debug entries. A pointer from timer() belongs to the
 * script run that last set Globals.t and is fetched again after the next.
 */
#include "tests/scripting/objects/ObjectsFixture.h"

#include "core/ControllerDestructionListener.h"
#include "scripting/objects/TimerObject.h"

namespace taiv::test
{
namespace
{
using ScriptingObjects::TimerObject;

struct ScriptTimer : public ApiFixture
{
    // Null when Globals.t is missing or holds another type. The pointer owns nothing: the object
    // lives only as long as something refers to it.
    TimerObject* timer() const { return dynamic_cast<TimerObject*> (global ("t").getObject()); }
};
} // namespace

TEST_F (ScriptTimer, IntervalsBelowElevenAreRefused)
{
    // Globals.t is set before the failing call, so the timer can still be looked up after the
    // error has ended onInit.
    setCallback (JMP::onInit, "const var t = Engine.createTimerObject();\nGlobals.t = t;\nt.startTimer(10);");
    const auto r = compile();
    EXPECT_TRUE (r.r.failed());
    EXPECT_TRUE (r.r.getErrorMessage().contains ("Go easy on the timer")) << r.r.getErrorMessage();
    ASSERT_NE (timer(), nullptr);
    EXPECT_FALSE (timer()->isTimerRunning()) << "keeps its previous state";

    runInit ("const var t = Engine.createTimerObject();\n"
             "Globals.t = t;\n"
             "Globals.before = t.isTimerRunning();\n"
             "t.startTimer(11);\n"
             "Globals.running = t.isTimerRunning();");
    EXPECT_FALSE ((bool) global ("before"));
    EXPECT_TRUE ((bool) global ("running"));
    EXPECT_EQ (timer()->getObjectName().toString(), "Timer");
    EXPECT_EQ (functionNames (*timer(), 0), "isTimerRunning stopTimer resetCounter getMilliSecondsSinceCounterReset");
    EXPECT_EQ (functionNames (*timer(), 1), "startTimer setTimerCallback");

    timer()->stopTimer();
    EXPECT_FALSE (timer()->isTimerRunning());
    timer()->startTimer (20);
    EXPECT_TRUE (timer()->isTimerRunning());
}

TEST_F (ScriptTimer, IntervalsThatAreNoNumberAreRefusedAndHugeOnesClamp)
{
    struct Case { const char* interval; bool runs; };
    // 0.0 / 0.0 gives NaN, which is neither above nor below a limit, so a plain "too small"
    // comparison would let it through. 1.0e30 is finite but far beyond an int: it is clamped and
    // runs, while -1.0e30 lies below the minimum and is refused.
    const Case cases[] = { { "0.0 / 0.0", false }, { "1.0 / 0.0", false }, { "-1.0 / 0.0", false },
                           { "1.0e30", true }, { "-1.0e30", false } };

    for (const auto& c : cases)
    {
        setCallback (JMP::onInit, juce::String ("const var t = Engine.createTimerObject();\nGlobals.t = t;\nt.startTimer(")
                                      + c.interval + ");");
        const auto r = compile();
        EXPECT_EQ (r.r.failed(), ! c.runs) << c.interval;
        ASSERT_NE (timer(), nullptr) << c.interval;
        EXPECT_EQ (timer()->isTimerRunning(), c.runs) << c.interval;

        if (! c.runs)
        {
            EXPECT_TRUE (r.r.getErrorMessage().contains ("Go easy on the timer")) << r.r.getErrorMessage();
        }

        timer()->stopTimer();
    }
}

TEST_F (ScriptTimer, EachTickRunsTheCallbackWithTheTimerAsThis)
{
    runInit ("const var t = Engine.createTimerObject();\n"
             "Globals.t = t;\n"
             "Globals.ticks = 0;\n"
             "t.setTimerCallback(function() { Globals.ticks = Globals.ticks + 1; Globals.self = this; });\n"
             "t.startTimer(60000);");

    auto* t = timer();
    ASSERT_NE (t, nullptr);
    EXPECT_TRUE (t->getTimerCallback().keepsFunctionAlive()) << "the inline function survives onInit";
    EXPECT_FALSE (t->getTimerCallback().isHighPriority());

    // Before the audio starts a posted task runs at once. The interval is long
    // enough that the real timer adds no tick of its own, however slow the run.
    t->timerCallback();
    t->timerCallback();

    EXPECT_EQ ((int) global ("ticks"), 2);
    EXPECT_EQ (global ("self").getObject(), t);
    EXPECT_TRUE (t->isTimerRunning());
}

TEST_F (ScriptTimer, DeadCallbackOrNoneStopsAtTheNextTick)
{
    runInit ("const var t = Engine.createTimerObject();\nGlobals.t = t;\nt.startTimer(60000);");
    // startTimer accepts a timer without a callback; it is the tick that finds nothing to call and
    // stops the timer.
    timer()->timerCallback();
    EXPECT_FALSE (timer()->isTimerRunning()) << "never given a callback";

    runInit ("const var t = Engine.createTimerObject();\n"
             "Globals.t = t;\n"
             "t.setTimerCallback(function() {});\n"
             "t.startTimer(60000);");
    // This reference keeps the old timer alive once Globals.t is overwritten; without it the raw
    // pointer below could dangle.
    juce::var keep = global ("t");
    auto* old = timer();

    runInit ("Globals.t = 0;");
    EXPECT_TRUE (old->isTimerRunning());
    // The recompile does not stop the timer by itself. It runs on until a tick notices that the
    // callback's engine is gone.
    old->timerCallback();
    EXPECT_FALSE (old->isTimerRunning()) << "the recompile left its engine dead";
}

TEST_F (ScriptTimer, ControllerShutdownStopsIt)
{
    runInit ("const var t = Engine.createTimerObject();\nGlobals.t = t;\nt.startTimer(60000);");
    ASSERT_TRUE (timer()->isTimerRunning());
    EXPECT_GE (ControllerDestructionListener::getNumListeners (&mc), 1);

    // Only the notification is sent. mc itself stays alive, so the timer and the listener count
    // can still be asked afterwards.
    ControllerDestructionListener::notifyControllerDestroyed (&mc);
    EXPECT_FALSE (timer()->isTimerRunning());
    EXPECT_EQ (ControllerDestructionListener::getNumListeners (&mc), 0);
}

TEST_F (ScriptTimer, StopwatchCountsFromCreationStartAndReset)
{
    runInit ("const var t = Engine.createTimerObject();\n"
             "Globals.t = t;\n"
             "Globals.fresh = t.getMilliSecondsSinceCounterReset();\n"
             "t.resetCounter();\n"
             "Globals.reset = t.getMilliSecondsSinceCounterReset();");

    EXPECT_TRUE (global ("fresh").isInt64());
    EXPECT_GE ((juce::int64) global ("fresh"), 0);
    EXPECT_LT ((juce::int64) global ("reset"), 1000);

    auto* t = timer();
    juce::int64 last = 0;

    for (int i = 0; i < 5; ++i)
    {
        // Equal readings are allowed, since several calls can fall into the same millisecond.
        const auto now = t->getMilliSecondsSinceCounterReset();
        EXPECT_GE (now, last);
        last = now;
    }
}

TEST_F (ScriptTimer, DebugViewShowsStopwatchAndLiveCallback)
{
    runInit ("const var t = Engine.createTimerObject();\nGlobals.t = t;");
    auto* t = timer();
    EXPECT_EQ (t->getNumChildElements(), 2);
    EXPECT_EQ (t->getChildElement (0)->getTextForName(), "%PARENT%.durationSinceReset");
    // The count is 2 even with no callback set: the second entry then comes back null, so code
    // that walks the children has to check each one.
    EXPECT_EQ (t->getChildElement (1), nullptr) << "no callback yet";
    EXPECT_EQ (t->getChildElement (2), nullptr);

    runInit ("const var t = Engine.createTimerObject();\nGlobals.t = t;\nt.setTimerCallback(function() {});");
    auto entry = timer()->getChildElement (1);
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->getTextForName(), "%PARENT%.timerCallback");
    EXPECT_EQ (entry->getType(), 5);
}

} // namespace taiv::test
