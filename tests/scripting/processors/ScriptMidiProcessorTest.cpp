/*
 * Drives a script MIDI processor with hand-made events and reads the effects back from three
 * places: the event itself, the script's Globals object and the processor's last result. Most
 * tests follow one path: compileCallbacks() puts callback bodies into the snippets and compiles
 * them, processEvent() runs the matching callback, and globalValue() reads what the script
 * counted. The deferred and lock tests split that path over threads, with ScriptLockHolder keeping
 * the script lock busy while another thread sends events or runs the timer. Callbacks have to be
 * compiled before events are sent, because the onInit text sets the counters back to 0.
 */
#include "tests/scripting/processors/ScriptProcessorFixture.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/LinearWork.h"
#include "tests/support/Watchdog.h"

#include <limits>
#include <thread>

namespace taiv::test
{
namespace
{

// Velocity 100 is the reference for "untouched": the scripts in these tests set 17, 5 or 1, so a
// changed event can be told from one that passed by.
TaivEvent note (bool on, int number, int velocity = 100)
{
    TaivEvent e (on ? TaivEvent::Type::NoteOn : TaivEvent::Type::NoteOff, 1, number, velocity);
    return e;
}

TaivEvent controller (int number, int value)
{
    return TaivEvent (TaivEvent::Type::Controller, 1, number, value);
}

/** Holds the controller's script lock on a thread of its own until released. */
struct ScriptLockHolder
{
    explicit ScriptLockHolder (MainController& mc)
        : thread ([this, &mc]
          {
              const juce::ScopedLock sl (mc.getScriptLock());
              holding = true;

              while (! shouldRelease.load())
                  std::this_thread::yield();
          })
    {
        // The constructor returns only once the other thread has the lock, so a test may rely on
        // the lock being busy from its next statement on.
        while (! holding.load())
            std::this_thread::yield();
    }

    // A second release() does nothing: the flag is already set and the thread is no longer
    // joinable. Tests can therefore release early and still leave the scope normally.
    ~ScriptLockHolder() { release(); }

    void release()
    {
        shouldRelease = true;

        if (thread.joinable())
            thread.join();
    }

    // Both flags stand before the thread because members are initialised in the order of their
    // declaration, and the thread reads and writes them as soon as it starts.
    std::atomic<bool> holding { false }, shouldRelease { false };
    std::thread thread;
};

struct MidiFixture : public ScriptProcessorFixture
{
    // A name that no script has set reads as void, which converts to 0. Tests that must tell
    // "never set" from "set to 0" ask isVoid() instead of casting.
    juce::var globalValue (const char* name) { return mc.getGlobalVariableObject()->getProperty (name); }

    // Takes bodies only and wraps each in its function header. An empty argument leaves the
    // callback's present text alone, so an onControl text set beforehand survives the call as
    // well.
    void compileCallbacks (const juce::String& noteOn, const juce::String& controllerBody = {}, const juce::String& timer = {})
    {
        setCallback (JMP::onInit, "Globals.notes = 0; Globals.ticks = 0; Globals.controllers = 0;");

        if (noteOn.isNotEmpty())
            setCallback (JMP::onNoteOn, "function onNoteOn()\n{\n" + noteOn + "\n}\n");

        if (controllerBody.isNotEmpty())
            setCallback (JMP::onController, "function onController()\n{\n" + controllerBody + "\n}\n");

        if (timer.isNotEmpty())
            setCallback (JMP::onTimer, "function onTimer()\n{\n" + timer + "\n}\n");

        const auto r = compile();
        // A fatal gtest assertion needs a function returning void, so the compile result is
        // checked here rather than handed to the caller.
        ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
    }
};

TEST_F (MidiFixture, BeforeTheFirstCompileEventsPassUntouched)
{
    auto e = note (true, 60);
    processor->processEvent (e);
    EXPECT_FALSE (e.isIgnored());
}

TEST_F (MidiFixture, NoteCallbacksRunWithTheEventAndMayChangeIt)
{
    // One text serves both notes: 60 is counted and gets velocity 17, while 61 also meets the
    // condition and is ignored. The changes show in the caller's event because processEvent()
    // works on the object it is given.
    compileCallbacks ("Globals.notes++; Globals.number = Message.getNoteNumber(); Message.setVelocity(17);"
                      "if (Message.getNoteNumber() == 61) Message.ignoreEvent(true);");

    auto e = note (true, 60);
    processor->processEvent (e);
    EXPECT_EQ ((int) globalValue ("notes"), 1);
    EXPECT_EQ ((int) globalValue ("number"), 60);
    EXPECT_EQ (e.getVelocity(), 17);

    auto ignored = note (true, 61);
    processor->processEvent (ignored);
    EXPECT_TRUE (ignored.isIgnored());
}

TEST_F (MidiFixture, ThePressedKeysFollowEveryRealNoteAndTheSustainPedalEveryController64)
{
    compileCallbacks ({}); // empty note and controller callbacks

    auto* synthObject = processor->getSynthObject();
    ASSERT_NE (synthObject, nullptr);

    struct Step
    {
        TaivEvent e;
        bool artificial;
        int keys;
        bool sustain;
    };

    // The steps build on each other, so their order matters. The key count runs 0, 1, 1, 2, 2, 2,
    // 2, 1. For controller 64, value 65 turns sustain on and 64 turns it off, which puts the limit
    // between the two; controller 1 at 127 leaves it off.
    const Step steps[] = {
        { note (false, 60), false, 0, false }, // a note-off with no key down stays at 0
        { note (true, 60), false, 1, false },
        { note (true, 62), true, 1, false },   // artificial notes are not counted
        { note (true, 64), false, 2, false },
        { controller (64, 65), false, 2, true },
        { controller (64, 64), false, 2, false },
        { controller (1, 127), false, 2, false },
        { note (false, 60), false, 1, false },
    };

    for (const auto& s : steps)
    {
        // The table is const, so the artificial flag is set on a copy, which is also what the
        // processor may change.
        auto e = s.e;

        if (s.artificial)
            e.setArtificial();

        processor->processEvent (e);
        EXPECT_EQ (synthObject->getNumPressedKeys(), s.keys);
        EXPECT_EQ (synthObject->sustainState.load(), s.sustain);
    }

    // After the last step only 64 is held: 60 was released, and 62 was artificial and so never
    // marked as down. The AllNotesOff event then takes the count from 1 to 0.
    EXPECT_TRUE (synthObject->isKeyDown (64));
    EXPECT_FALSE (synthObject->isKeyDown (60));
    EXPECT_FALSE (synthObject->isKeyDown (62));

    auto allOff = TaivEvent (TaivEvent::Type::AllNotesOff, 1, 0, 0);
    processor->processEvent (allOff);
    EXPECT_EQ (synthObject->getNumPressedKeys(), 0);
}

TEST_F (MidiFixture, SynthMethodsTakeNumbersBeyondTheirRange)
{
    // None of these fits an int: the last two lie just one beyond its largest and smallest value.
    // C++ leaves the conversion of such a double to int undefined, so the script methods have to
    // deal with the range before converting.
    const double hostile[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), 1e300, -1e300, 2147483648.0, -2147483649.0 };

    for (auto h : hostile)
    {
        // Going through Globals hands the script the exact double, NaN and the infinities
        // included, with no need to spell them in source text.
        mc.getGlobalVariableObject()->setProperty ("H", h);
        // All calls sit in onInit, so compiling already runs them. The answer of isKeyDown() is
        // wrapped in an array and read back below as result[0].
        const auto r = compileWith ("var s = Synth.getChildSynthByIndex(Globals.H); Globals.r = [Synth.isKeyDown(Globals.H)];"
                                    "Synth.startTimer(Globals.H); Synth.stopTimer();");
        ASSERT_TRUE (r.r.wasOk()) << h << ": " << r.r.getErrorMessage();

        const auto result = mc.getGlobalVariableObject()->getProperty ("r");
        EXPECT_FALSE ((bool) result[0]) << h;
    }
}

TEST_F (MidiFixture, OnlyTheProcessorsOwnTimerEventIsConsumed)
{
    compileCallbacks ({}, {}, "Globals.ticks++;");
    // A timer event's second constructor argument is matched with this index: the event with 1
    // belongs to somebody else and stays usable, the one with 2 is the processor's own.
    processor->setTimerIndex (2);

    TaivEvent other (TaivEvent::Type::TimerEvent, 1, 0, 0);
    processor->processEvent (other);
    EXPECT_EQ ((int) globalValue ("ticks"), 0);
    EXPECT_FALSE (other.isIgnored());

    TaivEvent own (TaivEvent::Type::TimerEvent, 2, 0, 0);
    processor->processEvent (own);
    EXPECT_EQ ((int) globalValue ("ticks"), 1);
    EXPECT_TRUE (own.isIgnored());

    // The first pass marked the event as ignored, and an ignored event does not run onTimer again,
    // so ticks stays at 1.
    processor->processEvent (own); // already consumed
    EXPECT_EQ ((int) globalValue ("ticks"), 1);
}

TEST_F (MidiFixture, OnTimerWaitsWhileTheLastResultHoldsAnError)
{
    // Note 1 fails and any other note succeeds, so the tests below can set and clear the error
    // through the note callback alone.
    compileCallbacks ("if (Message.getNoteNumber() == 1) undefinedCall(); Globals.notes++;", {}, "Globals.ticks++;");
    processor->setTimerIndex (0);

    auto tick = [&]
    {
        TaivEvent t (TaivEvent::Type::TimerEvent, 0, 0, 0);
        processor->processEvent (t);
    };

    tick();
    EXPECT_EQ ((int) globalValue ("ticks"), 1);

    auto failing = note (true, 1);
    processor->processEvent (failing);
    EXPECT_TRUE (processor->getLastResult().failed());

    tick();
    EXPECT_EQ ((int) globalValue ("ticks"), 1) << "skipped after the failure";

    // A note callback that succeeds replaces the failed result, and with that the timer callback
    // runs again: ticks goes 1, 1, 2.
    auto good = note (true, 2);
    processor->processEvent (good);
    tick();
    EXPECT_EQ ((int) globalValue ("ticks"), 2);
}

// A note callback that fails on the audio thread: its error is the one the
// same note's failure on the message thread reports, word for word, the
// callback runs again at the next note, and the audio thread takes nothing
// from the heap, the error included. (Today the engine throws its errors
// as C++ exceptions, whose objects the runtime takes from the heap, and
// builds their texts where they are thrown.)
TEST_F (MidiFixture, DISABLED_ANoteCallbackThatFailsOnTheAudioThreadTakesNothingFromTheHeap)
{
    // The count is raised before the failing call, so failed runs are counted too: one on the
    // message thread and two on the audio thread make the 3 expected at the end.
    compileCallbacks ("Globals.notes++;\nif (Message.getNoteNumber() == 1)\n    Globals.noSuchFunction(Globals.notes);");

    auto failing = note (true, 1);
    processor->processEvent (failing);
    ASSERT_TRUE (processor->getLastResult().failed()) << "the failure on the message thread";
    const auto reportedHere = processor->getLastResult().getErrorMessage();
    EXPECT_TRUE (reportedHere.contains ("noSuchFunction")) << reportedHere;
    // With the first failure cleared, the failed() check at the end can be met only by the audio
    // thread's run.
    processor->getLastResult() = juce::Result::ok();

    size_t heapCalls = 0;
    std::string firstHeapCall;

    std::thread audio ([&]
    {
        mc.getKillStateHandler().registerAudioThread();

        // A note that succeeds first: what the callback's own run takes is not the error's.
        auto passing = note (true, 2);
        processor->processEvent (passing);

        {
            // Counting covers just the failing note. The number is read before the description, so
            // the string that holds the description cannot add to it.
            const ScopedAllocationCounter counter;
            auto e = note (true, 1);
            processor->processEvent (e);
            heapCalls = counter.getNumHeapCalls();
            firstHeapCall = counter.describeFirstHeapCall();
        }

        mc.getKillStateHandler().unregisterAudioThread();
    });

    audio.join();

    EXPECT_EQ (heapCalls, 0u) << "heap calls on the audio thread; the first: " << firstHeapCall;
    EXPECT_EQ ((int) globalValue ("notes"), 3) << "every note ran the callback";
    ASSERT_TRUE (processor->getLastResult().failed()) << "the failure on the audio thread";
    EXPECT_EQ (processor->getLastResult().getErrorMessage(), reportedHere);
}

TEST_F (MidiFixture, AnEndlessCallbackEndsAtItsLimitAndTheEventGoesOn)
{
    // The loop has no end of its own; processEvent() returns only because the engine stops the
    // script.
    compileCallbacks ("while (true) { Globals.notes++; }");

    auto e = note (true, 60);
    // The thread's own time: what a busy machine gives others is not the loop's.
    const auto start = threadCpuSeconds();
    processor->processEvent (e);
    const auto spent = threadCpuSeconds() - start;

    EXPECT_TRUE (processor->getLastResult().getErrorMessage().contains ("Execution timed out"));
    EXPECT_LT (spent, 1.0);
}

TEST_F (MidiFixture, DeferredEventsReachTheScriptLaterAsReadOnlyCopies)
{
    // The setter comes last on purpose of order: the count and the note number are already stored
    // when setVelocity() fails on the read-only copy.
    compileCallbacks ("Globals.notes++; Globals.number = Message.getNoteNumber(); Message.setVelocity(1);");
    processor->setDeferred (true);

    auto e = note (true, 60);
    auto artificial = note (true, 61);
    artificial.setArtificial();

    {
        // Putting an event in the queue happens on the caller's thread, so it must not touch the
        // heap, whether the event is kept or, being artificial, left out.
        ScopedAllocationCounter counter;
        processor->processEvent (e);
        processor->processEvent (artificial);
        EXPECT_EQ (counter.getNumHeapCalls(), 0u);
    }

    // Velocity 100 and a count of 0 show that the callback has not run yet and that the caller's
    // event is not the one it will see.
    EXPECT_EQ (e.getVelocity(), 100);
    EXPECT_EQ ((int) globalValue ("notes"), 0);

    // The 30 ms poll finds them; with audio stopped the jobs run at once.
    while (processor->getDeferredExecutioner().getNumPending() > 0)
        pumpMessages();

    EXPECT_EQ ((int) globalValue ("notes"), 1) << "artificial events are never delivered";
    EXPECT_EQ ((int) globalValue ("number"), 60);
    EXPECT_TRUE (processor->getLastResult().failed()) << "a setter has no event to change";
}

TEST_F (MidiFixture, TheDeferredRingHoldsOneEventLessThanItsSize)
{
    compileCallbacks ("Globals.notes++;");
    processor->setDeferred (true);
    // With the poll stopped nothing drains the ring, so the pending count depends on the pushes
    // alone. Ten events more than the ring's size are sent, and the surplus does not raise the
    // count.
    processor->getDeferredExecutioner().getTimer().stopTimer();

    auto e = note (true, 60);

    for (int i = 0; i < JMP::deferredQueueSize + 10; ++i)
        processor->processEvent (e);

    EXPECT_EQ (processor->getDeferredExecutioner().getNumPending(), JMP::deferredQueueSize - 1);
}

TEST_F (MidiFixture, ABusyScriptLockLetsEventsPassAndParksHostChangesWithoutAllocating)
{
    setCallback (JMP::onControl, "function onControl(number, value)\n{\n\tGlobals.control = value;\n}\n");
    compileCallbacks ("Globals.notes++; Message.setVelocity(5);");

    // The knob comes from a second compile, so that its values are in place.
    setCallback (JMP::onInit, "Globals.notes = 0; const knob = Content.addKnob(\"Knob\", 0, 0);");
    ASSERT_TRUE (compile().r.wasOk());

    ScriptLockHolder holder (mc);

    std::thread audio ([&]
    {
        mc.getKillStateHandler().registerAudioThread();

        ScopedAllocationCounter counter;
        auto e = note (true, 60);
        processor->processEvent (e);
        EXPECT_EQ (e.getVelocity(), 100) << "passed untouched";

        // Both changes meet the busy lock. Only the later one has to arrive, so 0.6 replaces 0.9
        // as the waiting value.
        processor->setControlValue (0, 0.9f);
        processor->setControlValue (0, 0.6f);
        EXPECT_EQ (counter.getNumHeapCalls(), 0u);

        mc.getKillStateHandler().unregisterAudioThread();
    });

    // Joining before the release ensures that every call on the audio thread met a held lock.
    audio.join();
    holder.release();

    // The note is not caught up on later: its callback is skipped, unlike the control value, which
    // waits for the next tick.
    EXPECT_EQ ((int) globalValue ("notes"), 0);
    // Compiling may already have run onControl with the knob's initial value, so void and any
    // number other than 0.6 both mean that the change is still waiting.
    EXPECT_TRUE (globalValue ("control").isVoid() || (float) globalValue ("control") != 0.6f);

    // At the next tick the latest value runs as a job: never lost.
    {
        const Watchdog watchdog ("the latest control value's job", 60);

        while (globalValue ("control").isVoid() || (float) globalValue ("control") != 0.6f)
        {
            std::this_thread::yield();
            pumpMessages();
        }
    }

    EXPECT_FLOAT_EQ ((float) globalValue ("control"), 0.6f);
}

TEST_F (MidiFixture, DeferredOnTimerRunsUnderTheScriptLock)
{
    compileCallbacks ({}, {}, "Globals.ticks++;");
    processor->setDeferred (true);

    ScriptLockHolder holder (mc);

    // The timer would wait for the lock: run it on another thread and let go.
    std::atomic<bool> done { false };
    std::thread message ([&] { processor->timerCallback(); done = true; });

    // Gives the other thread many chances to run. If timerCallback() did not wait for the lock,
    // done would most likely be true by now.
    for (int i = 0; i < 1000; ++i)
        std::this_thread::yield();

    EXPECT_FALSE (done.load());
    // The release must come before the join: the timer thread waits for the lock, so joining first
    // would never return.
    holder.release();
    message.join();
    EXPECT_EQ ((int) globalValue ("ticks"), 1);
}

} // namespace
} // namespace taiv::test
