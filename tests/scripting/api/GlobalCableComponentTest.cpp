/*
 * Checks a knob tied to a global cable by its processorId and parameterId: its values reach the
 * cable limited to 0..1, and its onControl stays silent. The fixture compiles a script that makes
 * the link; a test then moves the knob with setValue, changed and a tick run by hand. A recorder
 * registered at the cable shows what arrived. Test and knob meet at one slot because both look it
 * up by id under the same controller.
 */
#include "dsp_network/routing/GlobalRoutingManager.h"
#include "tests/scripting/api/ApiFixture.h"

namespace taiv::test
{
namespace
{

using SC = ScriptingApi::Content::ScriptComponent;
using Manager = scriptnode::routing::GlobalRoutingManager;

struct CableRecorder : public Manager::CableTargetBase
{
    void sendValue (double v) override { values.push_back (v); }
    juce::String getTargetId() const override { return "recorder"; }
    std::vector<double> values;
};

/** A knob linked to the cable "gain", whose onControl counts its calls. */
struct GlobalCableComponentFixture : public ApiFixture
{
    void compileLinked()
    {
        setCallback (JMP::onControl, "function onControl(number, value)\n{\nGlobals.calls++;\n}\n");
        runInit ("Globals.calls = 0;\nconst knob = Content.addKnob(\"Knob\", 0, 0);\n"
                 "knob.set(\"processorId\", \"GlobalCable\");\nknob.set(\"parameterId\", \"gain\");\n");
        // The count starts again after the compile, so that only later callbacks would show in it.
        mc.getGlobalVariableObject()->setProperty ("calls", 0);
    }

    SC* knob() { return processor->getScriptingContent()->getComponent (0); }
    void tick() { processor->getScriptingContent()->getUpdateDispatcher().timerCallback(); }

    Manager::Cable::Ptr cable (const juce::String& id)
    {
        auto m = Manager::acquireForController (&mc);
        // A missing slot is created here, so getting a cable back does not prove that the knob is
        // linked; the first test checks the knob's own connection for that.
        return dynamic_cast<Manager::Cable*> (m->findOrCreateSlot (Manager::SlotType::Cable, id).get());
    }
};

TEST_F (GlobalCableComponentFixture, ValuesGoToTheCableClampedAndNoCallbackRuns)
{
    compileLinked();
    ASSERT_NE (knob()->getGlobalCableConnection(), nullptr);

    CableRecorder recorder;
    auto c = cable ("gain");
    c->registerTarget (&recorder);
    // Drops whatever registering may have delivered, so the checks below see only what the knob
    // sent.
    recorder.values.clear();

    for (auto [in, out] : { std::pair { 1.7, 1.0 }, { 0.25, 0.25 }, { -3.0, 0.0 } })
    {
        knob()->setValue (in);
        knob()->changed();
        // Runs the dispatcher's timer callback at once, so that deferred work is done before the
        // checks.
        tick();
        ASSERT_FALSE (recorder.values.empty());
        EXPECT_EQ (recorder.values.back(), out);
        EXPECT_EQ (c->getValue(), out);
    }

    EXPECT_EQ ((int) global ("calls"), 0);
    EXPECT_EQ (knob()->getGlobalCableTargetId(),
               "Control: " + processor->getId() + ".Knob");

    // The component only sends: a value from the cable leaves it alone.
    knob()->setValue (0.5);
    c->sendValue (0.9, nullptr);
    EXPECT_EQ ((double) knob()->getValue(), 0.5);
    // The cable was given a pointer to a local, so the recorder must be taken off before it goes
    // out of scope.
    c->unregisterTarget (&recorder);
}

TEST_F (GlobalCableComponentFixture, LeavingTheCableProcessorIdDropsTheLink)
{
    compileLinked();
    auto m = Manager::acquireForController (&mc);
    // Asks for the list of ids and not for cable("gain"), which would create the very slot that
    // must be gone further down.
    EXPECT_TRUE (m->getSlotIds (Manager::SlotType::Cable).contains ("gain"));

    knob()->setScriptObjectPropertyWithChangeMessage ("processorId", " ", juce::sendNotification);
    EXPECT_EQ (knob()->getGlobalCableConnection(), nullptr);
    EXPECT_FALSE (m->getSlotIds (Manager::SlotType::Cable).contains ("gain"));
    EXPECT_FALSE (knob()->sendValueToGlobalCable (0.5));
}

} // namespace
} // namespace taiv::test
