#include "tests/scripting/processors/ScriptProcessorFixture.h"
#include "tests/support/Watchdog.h"

#include <memory>
#include <string>
#include <thread>

namespace taiv::test
{
namespace
{

/** Run under ThreadSanitizer too: the audio thread's callbacks and host
    automation meet script tasks on the "Javascript Thread" and deferred
    timers and jobs on the message thread. */
TEST_F (ScriptProcessorFixture, AudioCallbacksHostAutomationAndScriptTasksMeetSafely)
{
    setCallback (JMP::onNoteOn, "function onNoteOn()\n{\n\tGlobals.notes++;\n}\n");
    setCallback (JMP::onControl, "function onControl(number, value)\n{\n\tGlobals.controls++;\n}\n");
    ASSERT_TRUE (compileWith ("Globals.notes = 0; Globals.controls = 0; const knob = Content.addKnob(\"Knob\", 0, 0);").r.wasOk());

    // The audio runs from now on: message-thread work goes to the script thread.
    mc.getKillStateHandler().stepAudioBlock();

    std::atomic<bool> stop { false };
    std::atomic<int> audioRounds { 0 }, hostRounds { 0 };

    // Tasks still queued when this body ends run until the fixture deletes the
    // processor: what they count must outlive the body's stack frame.
    const auto tasksRun = std::make_shared<std::atomic<int>> (0);

    std::thread audio ([&]
    {
        mc.getKillStateHandler().registerAudioThread();

        while (! stop.load())
        {
            TaivEvent on (TaivEvent::Type::NoteOn, 1, 60, 100), off (TaivEvent::Type::NoteOff, 1, 60, 0);
            processor->processEvent (on);
            processor->processEvent (off);
            processor->setControlValue (0, (float) (audioRounds.load() % 10) / 10.0f);
            ++audioRounds;
            std::this_thread::yield();
        }

        mc.getKillStateHandler().unregisterAudioThread();
    });

    // The message thread and the host post script tasks only while few wait:
    // posting faster than the script thread runs them would grow the queue
    // without end, and its drain would never reach the host's tasks.
    auto& pool = mc.getJavascriptThreadPool();
    const auto fewWaiting = [&pool] { return pool.getNumPendingJobs() < 64; };

    std::thread host ([&]
    {
        while (! stop.load())
        {
            processor->setControlValue (0, 0.5f);

            if (fewWaiting())
                pool.addJob (JavascriptThreadPool::Task::HighPriority, processor,
                             [tasksRun] (JavascriptProcessor* p)
                             {
                                 ++*tasksRun;
                                 return p->getLastResult();
                             });

            ++hostRounds;
            std::this_thread::yield();
        }
    });

    // Each road runs a counted number of rounds beside the others.
    constexpr int enoughRounds = 8000;
    int messageRounds = 0;

    {
        const Watchdog watchdog ("the audio, host and message threads' rounds beside the script tasks", 120, [&]
        {
            return "audio rounds " + std::to_string (audioRounds.load()) + ", host rounds " + std::to_string (hostRounds.load())
                 + ", message rounds " + std::to_string (messageRounds) + ", script tasks " + std::to_string (tasksRun->load());
        });

        while (messageRounds < enoughRounds || audioRounds.load() < enoughRounds || hostRounds.load() < enoughRounds
               || tasksRun->load() < 10)
        {
            if (fewWaiting())
                processor->setControlValue (0, 0.25f); // deferred to the script thread

            pumpMessages();
            ++messageRounds;
            std::this_thread::yield();
        }
    }

    stop = true;
    audio.join();
    host.join();

    EXPECT_GE (audioRounds.load(), enoughRounds);
    EXPECT_GE (hostRounds.load(), enoughRounds);
    EXPECT_GE (tasksRun->load(), 10);

    // Script tasks may still run: the last result is read under the script lock.
    const juce::ScopedLock sl (mc.getScriptLock());
    EXPECT_TRUE (processor->getLastResult().wasOk()) << processor->getLastResult().getErrorMessage();
}

} // namespace
} // namespace taiv::test
