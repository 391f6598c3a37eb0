#include "tests/scripting/objects/ObjectsFixture.h"

#include "core/threads/KillStateHandler.h"
#include "scripting/objects/TimerObject.h"
#include "tests/support/Watchdog.h"

#include <string>
#include <thread>

namespace taiv::test
{
namespace
{
/** Audio blocks on a thread of their own from now on: compiles and posted
    ticks go to the script thread, and each compile waits for the audio
    thread to fade out. */
struct AudioRunning
{
    explicit AudioRunning (MainController& c) : mc (c)
    {
        mc.getKillStateHandler().stepAudioBlock();

        thread = std::thread ([this]
        {
            mc.getKillStateHandler().registerAudioThread();

            while (! stopped.load())
            {
                mc.getKillStateHandler().stepAudioBlock();
                std::this_thread::yield();
            }

            mc.getKillStateHandler().unregisterAudioThread();
        });
    }

    ~AudioRunning() { stop(); }

    void stop()
    {
        stopped = true;

        if (thread.joinable())
            thread.join();
    }

    MainController& mc;
    std::atomic<bool> stopped { false };
    std::thread thread;
};

/** Run under ThreadSanitizer too: message-thread ticks look at callbacks whose
    engine the "Javascript Thread" replaces while it recompiles. */
TEST_F (ApiFixture, TimerTicksMeetRecompilesSafely)
{
    const auto script = "const var t = Engine.createTimerObject();\n"
                        "Globals.t = t;\n"
                        "Globals.ticks = 0;\n"
                        "t.setTimerCallback(function() { Globals.ticks = Globals.ticks + 1; });\n"
                        "t.startTimer(11);";
    runInit (script);

    AudioRunning audio (mc);

    int compilesRequested = 0, compilesDone = 0, ticksPosted = 0;
    const int compilesWanted = 10;
    juce::var current;
    const Watchdog watchdog ("the compiles beside the timer's ticks", 120,
                             [&] { return "compiles done " + std::to_string (compilesDone) + " of " + std::to_string (compilesWanted); });

    while (compilesDone < compilesWanted)
    {
        if (compilesRequested <= compilesDone)
        {
            processor->compileScript ([&compilesDone] (const Result&) { ++compilesDone; });
            ++compilesRequested;
        }

        for (int i = 0; i < 50; ++i)
        {
            {
                // Globals belongs to the script thread while it compiles.
                const juce::ScopedLock sl (mc.getScriptLock());
                current = global ("t");
            }

            if (auto* t = dynamic_cast<ScriptingObjects::TimerObject*> (current.getObject()))
            {
                if (! t->isTimerRunning())
                    t->startTimer (11);

                t->timerCallback();
                ++ticksPosted;
            }

            std::this_thread::yield();
        }

        pumpMessages();
    }

    audio.stop();

    const juce::ScopedLock sl (mc.getScriptLock());
    current = juce::var();
    EXPECT_EQ (compilesDone, compilesWanted);
    EXPECT_GT (ticksPosted, 0);
    EXPECT_TRUE (processor->getLastResult().wasOk()) << processor->getLastResult().getErrorMessage();
}

// The message thread's timer list calls a timer unlocked; a compile on the
// script thread that destroyed the timer's object meanwhile left the call in
// a destroyed object ("pure virtual method called"). Two timers tick every
// 11 ms through the message loop while compiles come one after another.
TEST_F (ApiFixture, TimersACompileDestroysWhileTheyTickAreNeverCalledInADestroyedObject)
{
    const auto script = "const var a = Engine.createTimerObject();\n"
                        "const var b = Engine.createTimerObject();\n"
                        "reg ticks = 0;\n"
                        "a.setTimerCallback(function() { ticks = ticks + 1; });\n"
                        "b.setTimerCallback(function() { ticks = ticks + 1; });\n"
                        "a.startTimer(11);\n"
                        "b.startTimer(11);";
    runInit (script);

    AudioRunning audio (mc);

    int compilesRequested = 0, compilesDone = 0;
    const int compilesWanted = 40;
    const Watchdog watchdog ("the compiles beside the two ticking timers", 120,
                             [&] { return "compiles done " + std::to_string (compilesDone) + " of " + std::to_string (compilesWanted); });

    while (compilesDone < compilesWanted)
    {
        if (compilesRequested <= compilesDone)
        {
            processor->compileScript ([&compilesDone] (const Result&) { ++compilesDone; });
            ++compilesRequested;
        }

        pumpMessages();
        std::this_thread::yield();
    }

    audio.stop();

    EXPECT_EQ (compilesDone, compilesWanted);
    EXPECT_TRUE (processor->getLastResult().wasOk()) << processor->getLastResult().getErrorMessage();
}
} // namespace
} // namespace taiv::test
