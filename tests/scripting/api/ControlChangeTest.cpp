/*
 * Drives a knob's value changes from different threads and checks when the script's onControl
 * callback runs and which value it sees. compileCounting() compiles a script whose callback writes
 * to shared globals; a test then changes the knob and reads the effect back through calls() and
 * the global "last". A changed() on the message thread only leaves a request until tick() fires
 * the dispatcher, and with audio running the tick passes the job on to the script thread. Such a
 * test must therefore call tick(), then drainScriptThread(), before it reads the globals.
 */
#include "tests/scripting/api/ApiFixture.h"
#include "tests/support/CountingAllocator.h"

#include <thread>

namespace taiv::test
{
namespace
{

using SC = ScriptingApi::Content::ScriptComponent;

/** An interface with one knob whose onControl counts its calls and keeps the
    last value; the values the compile put back are not counted. */
struct ControlChangeFixture : public ApiFixture
{
    // extraInit is appended after the knob exists and callsInInit has been stored, so it can use
    // the knob without altering that count.
    void compileCounting (const juce::String& extraInit = {})
    {
        setCallback (JMP::onControl, "function onControl(number, value)\n{\nGlobals.calls++;\nGlobals.last = value;\n}\n");
        runInit ("Globals.calls = 0;\nconst knob = Content.addKnob(\"Knob\", 0, 0);\nknob.changed();\n"
                 "Globals.callsInInit = Globals.calls;\n" + extraInit);
        // Lets each test count from zero. "last" is not reset, so it means something only once a
        // counted callback has run.
        mc.getGlobalVariableObject()->setProperty ("calls", 0);
    }

    // Index 0 is the knob the script adds first; components from extraInit come after it.
    SC* knob() { return processor->getScriptingContent()->getComponent (0); }
    int calls() const { return (int) global ("calls"); }
    // Calls the timer's function directly on the calling thread, so no test waits for a real
    // timer.
    void tick() { processor->getScriptingContent()->getUpdateDispatcher().timerCallback(); }

    /** Returns once every task queued on the script thread before it has run. */
    void drainScriptThread()
    {
        // The task writes to this local by reference, so the function must not return before the
        // task has run.
        std::atomic<bool> done { false };
        mc.getJavascriptThreadPool().pushTask (JavascriptThreadPool::Task::HighPriority, nullptr,
                                               [&] (JavascriptProcessor*)
                                               {
                                                   done = true;
                                                   return juce::Result::ok();
                                               });

        // There is no timeout. Called on the script thread itself, this would wait forever for a
        // task queued behind it.
        while (! done.load())
            std::this_thread::yield();
    }
};

TEST_F (ControlChangeFixture, ChangedDoesNothingDuringOnInit)
{
    compileCounting();
    // Reads the copy the script took right after knob.changed(), because compileCounting() has
    // already set the live counter back to 0.
    EXPECT_EQ ((int) global ("callsInInit"), 0);
}

TEST_F (ControlChangeFixture, ChangesOnTheMessageThreadBeforeATickGiveOneCallbackWithTheLatestValue)
{
    compileCounting();

    knob()->setValue (0.2);
    knob()->changed();
    knob()->setValue (0.7);
    knob()->changed();
    EXPECT_EQ (calls(), 0) << "nothing runs before the tick";

    // No audio runs: the job runs at once on the message thread.
    tick();
    // The two requests merge: calls goes from 0 to 1, not 2, and the callback reads the value when
    // it runs, so it sees 0.7 and never 0.2.
    EXPECT_EQ (calls(), 1);
    EXPECT_DOUBLE_EQ ((double) global ("last"), 0.7);

    tick();
    EXPECT_EQ (calls(), 1) << "a tick without a request runs nothing";

    // The value is still 0.7 here; changed() asks for a callback even when nothing new was set.
    knob()->changed();
    tick();
    EXPECT_EQ (calls(), 2) << "the request is free again after the callback";
}

// A change asked on another thread (an audio thread's note) while the
// message thread's tick is still busy with the callback of an earlier one,
// here as it tells the module's listeners after that callback: the later
// change gets a callback of its own, with its value.
TEST_F (ControlChangeFixture, AChangeAskedWhileATickRunsAnEarlierOnesCallbackGetsItsOwn)
{
    compileCounting();

    struct WhileTheTickTells : public SafeChangeListener
    {
        void changeListenerCallback (SafeChangeBroadcaster*) override
        {
            // Empties the hook before calling it, so later notifications do nothing and an empty
            // hook proves that it ran.
            if (auto f = std::exchange (once, nullptr))
                f();
        }

        std::function<void()> once;
    } whileTheTickTells;

    whileTheTickTells.once = [this]
    {
        // Joining inside the listener holds the first tick open until the other thread has made
        // its request, which fixes the order of events without any sleep.
        std::thread ([this]
        {
            mc.getKillStateHandler().registerAudioThread();
            knob()->setValue (0.7);
            knob()->changed();
            mc.getKillStateHandler().unregisterAudioThread();
        }).join();
    };

    // Added only after the compile, since a notification sent during it could use up the one-shot
    // hook.
    processor->addChangeListener (&whileTheTickTells);
    knob()->setValue (0.2);
    knob()->changed();
    tick();
    // The later change may be served by this second tick or by the script thread, so the test
    // allows for both before it checks.
    tick();
    drainScriptThread();
    processor->removeChangeListener (&whileTheTickTells);

    EXPECT_EQ (whileTheTickTells.once, nullptr) << "the later change was asked while the tick ran";
    EXPECT_NEAR ((double) knob()->getValue(), 0.7, 1.0e-6);
    EXPECT_NEAR ((double) global ("last"), 0.7, 1.0e-6) << "the later change's callback";
}

TEST_F (ControlChangeFixture, WhileAudioRunsTheMessageThreadHandsTheCallbackToTheScriptThread)
{
    compileCounting();
    // Stepping a block makes the audio count as running; without it the tick would run the
    // callback itself.
    mc.getKillStateHandler().stepAudioBlock();

    knob()->setValue (0.4);
    knob()->changed();
    tick();
    drainScriptThread();

    EXPECT_EQ (calls(), 1);
    EXPECT_DOUBLE_EQ ((double) global ("last"), 0.4);
}

TEST_F (ControlChangeFixture, OnTheScriptingThreadTheCallbackRunsBeforeChangedReturns)
{
    compileCounting();
    mc.getKillStateHandler().stepAudioBlock();

    // Starts at -1 so that a task that never ran differs from one that saw 0 callbacks.
    std::atomic<int> callsRightAfter { -1 };
    mc.getJavascriptThreadPool().pushTask (JavascriptThreadPool::Task::HighPriority, processor,
                                           [&] (JavascriptProcessor* p)
                                           {
                                               knob()->setValue (0.9);
                                               knob()->changed();
                                               // Read inside the task, so a callback queued for
                                               // later would not be counted.
                                               callsRightAfter = calls();
                                               return p->getLastResult();
                                           });
    drainScriptThread();

    EXPECT_EQ (callsRightAfter.load(), 1);
    EXPECT_DOUBLE_EQ ((double) global ("last"), 0.9);
}

TEST_F (ControlChangeFixture, AnAudioThreadRunsTheCallbackAtOnce)
{
    compileCounting();

    std::thread ([&]
    {
        mc.getKillStateHandler().registerAudioThread();
        processor->setControlValue (0, 0.3f);
        mc.getKillStateHandler().unregisterAudioThread();
    }).join();

    // Neither a tick nor a drain comes before this check, so the callback must have run within
    // setControlValue().
    EXPECT_EQ (calls(), 1);
    EXPECT_FLOAT_EQ ((float) global ("last"), 0.3f);
}

TEST_F (ControlChangeFixture, TheCustomCallbackTakesOverAndUndefinedGivesOnControlBack)
{
    compileCounting ("inline function custom(c, v) { Globals.custom = v; }\nknob.setControlCallback(custom);");

    processor->setControlValue (0, 0.5f);
    EXPECT_EQ (calls(), 0);
    EXPECT_FLOAT_EQ ((float) global ("custom"), 0.5f);

    knob()->setControlCallback (juce::var::undefined());
    processor->setControlValue (0, 0.6f);
    // The first change reached only the custom function, so this second one takes calls from 0 to
    // 1.
    EXPECT_EQ (calls(), 1);
}

TEST_F (ControlChangeFixture, SetValueWithUndoAndItsUndoBothRunTheCallback)
{
    compileCounting();
    // Gives the undo a known value to return to. This change runs the callback too, hence the
    // reset of the counter below.
    processor->setControlValue (0, 0.1f);
    mc.getGlobalVariableObject()->setProperty ("calls", 0);

    knob()->setValueWithUndo (0.5);
    EXPECT_EQ (calls(), 1);
    EXPECT_FLOAT_EQ ((float) (double) knob()->getValue(), 0.5f);

    // The undo takes the value from 0.5 back to 0.1 and calls from 1 to 2, again without a tick.
    ASSERT_TRUE (mc.getControlUndoManager()->undo());
    EXPECT_EQ (calls(), 2);
    EXPECT_FLOAT_EQ ((float) (double) knob()->getValue(), 0.1f);
}

TEST_F (ControlChangeFixture, AValueChangeReachesLinkedComponentsAndNotifiesOnce)
{
    runInit ("const a = Content.addKnob(\"A\", 0, 0);\nconst b = Content.addKnob(\"B\", 0, 0);\n"
             "const c = Content.addKnob(\"C\", 0, 0);\nb.set(\"linkedTo\", \"A\");\nc.set(\"linkedTo\", \"A\");");

    auto* content = processor->getScriptingContent();
    auto* a = content->getComponent (0);
    // No changed() follows: setValue() alone updates the linked knobs and leaves a request
    // pending.
    a->setValue (0.25);
    a->setValue (0.5);

    EXPECT_DOUBLE_EQ ((double) content->getComponent (1)->getValue(), 0.5);
    EXPECT_DOUBLE_EQ ((double) content->getComponent (2)->getValue(), 0.5);
    EXPECT_TRUE (a->UpdateDispatcher::Listener::isPending()) << "one request for both changes";

    tick();
    EXPECT_FALSE (a->UpdateDispatcher::Listener::isPending());
}

TEST_F (ControlChangeFixture, ANumberChangeAndItsRequestsTouchNoHeap)
{
    // The linked knob makes the loop below measure the passing on of values as well.
    compileCounting ("const other = Content.addKnob(\"Other\", 0, 0);\nother.set(\"linkedTo\", \"Knob\");");
    auto* k = knob();

    // The first requests make the weak-reference anchors the queue holds.
    k->setValue (0.1);
    k->changed();
    // Frees the warm-up request, so the loop covers both making a new request and repeating one
    // that is still pending.
    tick();

    ScopedAllocationCounter counter;

    for (int i = 0; i < 100; ++i)
    {
        // Plain numbers are stored inside the juce::var itself; a string or array here would
        // allocate by its nature.
        k->setValue (i * 0.01);
        juce::ignoreUnused ((double) k->getValue());
        k->changed();
    }

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}

TEST_F (ControlChangeFixture, ReadersNeverSeeAValueBeingReleased)
{
    compileCounting();
    auto* k = knob();
    std::atomic<bool> stop { false };

    std::thread reader ([&]
    {
        while (! stop.load())
        {
            // toString() walks the contents of the copy, so a string or array released too early
            // would be read after it was freed.
            const auto v = k->getValue();
            juce::ignoreUnused (v.toString().length());
        }
    });

    // Rotates the kind of value: 0 gives "text 0", 1 gives the array [1, "x"], 2 gives 2.0.
    // Strings and arrays live on the heap with a reference count, so each step replaces or
    // releases shared data under the reader.
    for (int i = 0; i < 20000; ++i)
    {
        if (i % 3 == 0)
            k->setValue (juce::String ("text ") + juce::String (i));
        else if (i % 3 == 1)
            k->setValue (juce::var (juce::Array<juce::var> { i, "x" }));
        else
            k->setValue ((double) i);
    }

    k->setValue ("last");
    stop = true;
    // The reader uses locals by reference and must end before they do.
    reader.join();
    EXPECT_EQ (k->getValue().toString(), "last");
}

} // namespace
} // namespace taiv::test
