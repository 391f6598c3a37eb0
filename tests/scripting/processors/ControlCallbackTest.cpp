/*
 * Follows a control change from its entry point, setControlValue or the content parameter handler,
 * to the one place that handles it: the component's own callback, a global cable, a connected
 * module or onControl. Each case compiles a small interface whose callbacks count their calls in
 * Globals.calls and mostly note the origin or value in Globals.source, and then reads these back.
 * The thread on which a change arrives matters too, so some cases send it from a second thread or
 * while audio counts as running.
 */
#include "dsp_network/routing/GlobalRoutingManager.h"
#include "tests/scripting/processors/ScriptProcessorFixture.h"

#include <cmath>
#include <limits>
#include <thread>

namespace taiv::test
{
namespace
{

struct ControlCallbackFixture : public ScriptProcessorFixture
{
    juce::var globalValue (const char* name) { return mc.getGlobalVariableObject()->getProperty (name); }

    // Builds the interface the cases share. The order of creation fixes the indices used
    // throughout: Knob is 0, B1 is 1, B2 is 2 and B3 is 3. The extra code runs last in onInit, so
    // it can refer to these components.
    void compileInterface (const juce::String& extraInit, const juce::String& onControlBody)
    {
        const juce::String init = "const knob = Content.addKnob(\"Knob\", 0, 0);\n"
                                  "const b1 = Content.addButton(\"B1\", 0, 0);\n"
                                  "const b2 = Content.addButton(\"B2\", 0, 0);\n"
                                  "const b3 = Content.addButton(\"B3\", 0, 0);\n"
                                  "Globals.calls = 0;\n"
                                  + extraInit;

        // Tables of cases compile repeatedly on one processor, so an empty body is written out as
        // the callback's empty text and no body of an earlier case stays behind.
        if (onControlBody.isEmpty())
            setCallback (JMP::onControl, processor->getSnippet (JMP::onControl)->getEmptyText());

        const auto r = compileWith (init, onControlBody);
        // A failed assertion leaves only this helper, not the test that called it, and skips the
        // resets below.
        ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();

        // The compile put the saved values back through the callbacks.
        mc.getGlobalVariableObject()->setProperty ("calls", 0);
        // Once removed, the property reads as a void var whose text is empty. This is why a case
        // in which no callback runs expects \"\" as its source.
        mc.getGlobalVariableObject()->removeProperty ("source");
        // A case that bypassed the generator must not decide the outcome of the next one.
        synth->setBypassed (false, juce::dontSendNotification);
    }
};

TEST_F (ControlCallbackFixture, OutsideNumbersNeitherReachTheScriptNorLeaveTheFloatRange)
{
    compileInterface ("", "Globals.calls++;");
    processor->setControlValue (0, 0.25f);
    // Setting 0.25 ran the callback once, so the count starts again from 0 before the bad values
    // are sent.
    mc.getGlobalVariableObject()->setProperty ("calls", 0);

    // A host's NaN or infinity is no value: the control and the script keep theirs.
    for (auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity() })
    {
        processor->setControlValue (0, bad);
        // Both ways in are tried, the control change and the plain attribute, and after both the
        // knob must still read 0.25.
        processor->setAttribute (0, bad, juce::dontSendNotification);
        EXPECT_FLOAT_EQ (processor->getAttribute (0), 0.25f) << bad;
    }

    EXPECT_EQ ((int) globalValue ("calls"), 0);

    // A value a script gave the knob reads back as a float the host can take.
    for (const auto* code : { "knob.setValue(1e300);", "knob.setValue(-1e300);", "knob.setValue(0.0 / 0.0);", "knob.setValue(2147483648);" })
    {
        // The code runs during onInit. 1e300 is far beyond the float maximum of about 3.4e38, 0.0
        // / 0.0 is NaN, and 2147483648 is one more than the largest 32-bit int.
        compileInterface (code, "");
        EXPECT_TRUE (std::isfinite (processor->getAttribute (0))) << code;
    }
}

TEST_F (ControlCallbackFixture, ExactlyOneBranchTakesTheChange)
{
    struct Case
    {
        const char* name;
        const char* init;
        const char* onControl;
        float value;
        int expectedCalls;
        const char* expectedSource;
        bool expectBypassed;
    };

    // The connection cases keep an onControl that counts, so 0 calls shows that the module took
    // the change instead. Bypass and Enabled mirror each other: 0.75 on Bypass and 0.25 on Enabled
    // both bypass the generator, while exactly 0.5 on Bypass does not.
    const Case cases[] = {
        { "onControl gets the component and the value", "", "Globals.calls++; Globals.source = number.get(\"id\") + value;",
          0.25f, 1, "Knob0.25", false },
        { "the component's own callback wins over onControl",
          "inline function custom(c, v) { Globals.calls++; Globals.source = \"custom\" + v; }\n"
          "knob.setControlCallback(custom);",
          "Globals.calls++; Globals.source = \"onControl\";", 0.5f, 1, "custom0.5", false },
        { "an empty onControl runs nothing", "", "", 0.5f, 0, "", false },
        { "a module connection to Bypass bypasses above 0.5",
          "knob.set(\"processorId\", \"Generator\"); knob.set(\"parameterId\", \"Bypass\");",
          "Globals.calls++;", 0.75f, 0, "", true },
        { "Bypass stays off at 0.5", "knob.set(\"processorId\", \"Generator\"); knob.set(\"parameterId\", \"Bypass\");",
          "Globals.calls++;", 0.5f, 0, "", false },
        { "a module connection to Enabled bypasses below 0.5",
          "knob.set(\"processorId\", \"Generator\"); knob.set(\"parameterId\", \"Enabled\");",
          "Globals.calls++;", 0.25f, 0, "", true },
        { "a module that does not exist leaves the change to onControl",
          "knob.set(\"processorId\", \"Nobody\"); knob.set(\"parameterId\", \"Bypass\");",
          "Globals.calls++; Globals.source = \"onControl\";", 1.0f, 1, "onControl", false },
    };

    for (const auto& c : cases)
    {
        compileInterface (c.init, c.onControl);

        processor->setControlValue (0, c.value);

        EXPECT_EQ ((int) globalValue ("calls"), c.expectedCalls) << c.name;
        EXPECT_EQ (globalValue ("source").toString(), juce::String (c.expectedSource)) << c.name;
        EXPECT_EQ (synth->isBypassed(), c.expectBypassed) << c.name;
        // The component keeps the new value whichever branch handled the change.
        EXPECT_FLOAT_EQ (processor->getAttribute (0), c.value) << c.name;
    }
}

TEST_F (ControlCallbackFixture, AComponentsOwnCallbackComesBeforeItsGlobalCable)
{
    using Manager = scriptnode::routing::GlobalRoutingManager;

    // Stands in for a receiver on the cable and keeps the values in the order they arrive.
    struct Recorder : public Manager::CableTargetBase
    {
        void sendValue (double v) override { values.push_back (v); }
        juce::String getTargetId() const override { return "recorder"; }
        std::vector<double> values;
    };

    struct Case
    {
        const char* name;
        // A String rather than a char pointer, because one case joins two pieces at run time and
        // the joined text has to live as long as the table.
        juce::String init;
        int expectedCalls;
        const char* expectedSource;
        bool cableGetsTheValue;
    };

    const juce::String link = "knob.set(\"processorId\", \"GlobalCable\"); knob.set(\"parameterId\", \"gain\");\n";
    const juce::String custom = "inline function custom(c, v) { Globals.calls++; Globals.source = \"custom\" + v; }\n"
                                "knob.setControlCallback(custom);\n";

    const Case cases[] = {
        { "the cable takes the value and no callback runs", link, 0, "", true },
        { "the component's own callback runs and the cable gets nothing", link + custom, 1, "custom0.25", false },
        { "without a cable the own callback runs", custom, 1, "custom0.25", false },
    };

    auto manager = Manager::acquireForController (&mc);
    // The slot name must equal the parameterId set in link, otherwise the knob and the recorder
    // would be on different cables.
    auto cable = dynamic_cast<Manager::Cable*> (manager->findOrCreateSlot (Manager::SlotType::Cable, "gain").get());
    ASSERT_NE (cable, nullptr);
    Recorder recorder;
    cable->registerTarget (&recorder);

    for (const auto& c : cases)
    {
        compileInterface (c.init, "Globals.calls++; Globals.source = \"onControl\";");
        // Cleared after the compile, so that a value sent while the script was being set up is not
        // taken for the change under test.
        recorder.values.clear();

        processor->setControlValue (0, 0.25f);

        EXPECT_EQ ((int) globalValue ("calls"), c.expectedCalls) << c.name;
        EXPECT_EQ (globalValue ("source").toString(), juce::String (c.expectedSource)) << c.name;
        // True only if exactly one value arrived and it was 0.25, a number that float and double
        // both hold exactly, so plain equality works.
        EXPECT_EQ (recorder.values == std::vector<double> { 0.25 }, c.cableGetsTheValue) << c.name;
    }

    // The recorder is a local, so the cable has to drop its pointer before the test returns.
    cable->unregisterTarget (&recorder);
}

TEST_F (ControlCallbackFixture, ARadioButtonClearsTheOthersOfItsGroupWithoutTheirCallbacks)
{
    compileInterface ("b1.set(\"radioGroup\", 2); b2.set(\"radioGroup\", 2); b3.set(\"radioGroup\", 0);",
                      "Globals.calls++; Globals.source = number.get(\"id\");");

    auto* content = processor->getScriptingContent();
    // Setting the components directly leaves the call count at 0, as the first case relies on when
    // it expects 1. B2 and B3 start switched on, so that B1 has something to clear and something
    // to leave alone.
    content->getComponent (2)->setValue (1.0);
    content->getComponent (3)->setValue (1.0);

    struct Case
    {
        int index;
        float value;
        float b1, b2, b3;
    };

    // The rows build on each other and must stay in order. B1 at 1.0 clears B2; B2 at 0.5 leaves
    // B1 on; B2 at 1.0 then clears B1; B3 changes neither of them.
    const Case cases[] = {
        { 1, 1.0f, 1.0f, 0.0f, 1.0f }, // the group's other button goes off; group 0 is no group
        { 2, 0.5f, 1.0f, 0.5f, 1.0f }, // 0.5 is not on
        { 2, 1.0f, 0.0f, 1.0f, 1.0f },
        { 3, 1.0f, 0.0f, 1.0f, 1.0f },
    };

    int calls = 0;

    for (const auto& c : cases)
    {
        processor->setControlValue (c.index, c.value);
        EXPECT_EQ ((int) globalValue ("calls"), ++calls) << "only the target's callback runs";
        EXPECT_FLOAT_EQ (processor->getAttribute (1), c.b1);
        EXPECT_FLOAT_EQ (processor->getAttribute (2), c.b2);
        EXPECT_FLOAT_EQ (processor->getAttribute (3), c.b3);
    }
}

TEST_F (ControlCallbackFixture, ChangesOutsideTheComponentsDoNothing)
{
    compileInterface ("", "Globals.calls++;");

    // With four components the valid indices are 0 to 3, so -1 and 4 are the nearest ones outside.
    for (auto index : { -1, 4, 100 })
        processor->setControlValue (index, 1.0f);

    EXPECT_EQ ((int) globalValue ("calls"), 0);
    EXPECT_EQ (processor->getAttributeId (1).toString(), "B1");
    EXPECT_EQ (processor->getAttributeId (9).toString(), "");
    EXPECT_EQ (processor->getNumAttributes(), 4);
}

TEST_F (ControlCallbackFixture, TheContentParameterHandlerIsTheComponentsAsParameters)
{
    compileInterface ("", "Globals.calls++; Globals.source = value;");
    ScriptParameterHandler& h = processor->getContentParameterHandler();

    EXPECT_EQ (h.getNumParameters(), 4);

    struct Case
    {
        int index;
        const char* id;
    };

    for (auto c : { Case { 0, "Knob" }, Case { 3, "B3" }, Case { -1, "" }, Case { 4, "" } })
        EXPECT_EQ (h.getParameterId (c.index).toString(), c.id) << c.index;

    // One write through the handler has to show up in three places: the script's callback, the
    // handler's own reading and the processor's attribute.
    h.setParameter (0, 0.25f);
    EXPECT_EQ ((int) globalValue ("calls"), 1) << "setting a parameter runs the control callback";
    EXPECT_FLOAT_EQ ((float) globalValue ("source"), 0.25f);
    EXPECT_FLOAT_EQ (h.getParameter (0), 0.25f);
    EXPECT_FLOAT_EQ (processor->getAttribute (0), 0.25f);

    // Outside the components: nothing set, 1.0 read.
    h.setParameter (9, 0.5f);
    EXPECT_EQ ((int) globalValue ("calls"), 1);
    EXPECT_FLOAT_EQ (h.getParameter (9), 1.0f);
    EXPECT_FLOAT_EQ (h.getParameter (-1), 1.0f);
}

TEST_F (ControlCallbackFixture, TheMessageThreadDefersTheCallbackWhileAudioRunsAndOtherThreadsRunItAtOnce)
{
    compileInterface ("", "Globals.calls++; Globals.source = value;");

    // A host thread runs it at once, under the script lock.
    std::thread ([&] { processor->setControlValue (0, 0.3f); }).join();
    // No waiting is needed after the join, since the callback ran inside setControlValue on that
    // thread.
    EXPECT_EQ ((int) globalValue ("calls"), 1);

    // With audio running the message thread hands it to the script thread.
    mc.getKillStateHandler().stepAudioBlock();
    processor->setControlValue (0, 0.6f);

    // Tasks of one thread come out in order: once this one ran, the callback had.
    std::atomic<bool> done { false };
    // The task has no processor and does nothing but mark its place in the queue behind the
    // deferred callback.
    mc.getJavascriptThreadPool().pushTask (JavascriptThreadPool::Task::HighPriority, nullptr, [&] (JavascriptProcessor*)
    {
        // The flag is set on the script thread and read here, hence the atomic. It is captured by
        // reference, so the test must not return before the task has run.
        done = true;
        return juce::Result::ok();
    });

    while (! done.load())
        std::this_thread::yield();

    EXPECT_EQ ((int) globalValue ("calls"), 2);

    EXPECT_FLOAT_EQ ((float) globalValue ("source"), 0.6f);
}

// Host automation arrives on the audio thread: the connected module tells its
// interface through the pooled tick, never through a message posted from there.
TEST_F (ControlCallbackFixture, AModuleAttributeSetOnTheAudioThreadIsAnnouncedByThePooledMessage)
{
    compileInterface ("knob.set(\"processorId\", \"Generator\"); knob.set(\"parameterId\", \"Gain\");", "Globals.calls++;");
    // Ticking the updater by hand clears the announcements left by the compile, so a pending flag
    // seen later comes from the change below.
    mc.getGlobalUIUpdater()->timerCallback();
    ASSERT_FALSE (synth->isPending());

    std::thread ([&]
                 {
                     // The thread has to register itself, as that is how the controller tells the
                     // audio thread from others, and it signs off again before it ends.
                     mc.getKillStateHandler().registerAudioThread();
                     processor->setControlValue (0, 0.5f);
                     mc.getKillStateHandler().unregisterAudioThread();
                 }).join();

    EXPECT_FLOAT_EQ (synth->getAttribute (0), 0.5f);
    // The flag is still up because no tick has run since the change, so the announcement is
    // waiting to be collected.
    EXPECT_TRUE (synth->isPending());
    EXPECT_EQ ((int) globalValue ("calls"), 0) << "a module connection runs no script callback";
}

TEST_F (ControlCallbackFixture, AFailingCallbackLeavesItsMessageInTheLastResult)
{
    // The script itself compiles, as compileInterface requires. The unknown function is noticed
    // only when the callback runs.
    compileInterface ("", "undefinedCall();");
    processor->setControlValue (0, 1.0f);
    EXPECT_TRUE (processor->getLastResult().failed());

    compileInterface ("", "Globals.calls++;");
    processor->setControlValue (0, 1.0f);
    EXPECT_TRUE (processor->getLastResult().wasOk());
}

} // namespace
} // namespace taiv::test
