/*
 * Checks a script's global cable reference from both ends: a script creates it and registers its
 * callbacks or macro connections, then C++ sends values and looks at what arrived. The two sides
 * meet in Globals, where run() leaves the reference as Globals.c and the callbacks append to
 * Globals.log. Synchronous callbacks need no help to arrive, while asynchronous ones need tick().
 * Range mapping, macro targets and target names are read from the reference or from the cable
 * behind it.
 */
#include "tests/scripting/objects/ObjectsFixture.h"

#include "modules/MacroControlBroadcaster.h"
#include "scripting/objects/ScriptGlobalCable.h"

namespace taiv::test
{
namespace
{

struct GlobalCableReferenceTest : public ObjectsFixture
{
    // The macro test stores the address of a local broadcaster here, so the pointer has to be
    // cleared before the base fixture is torn down.
    ~GlobalCableReferenceTest() override { mc.getMacroLearnState().macroOwner = nullptr; }

    ScriptingObjects::GlobalCableReference* cable()
    {
        return globalObject<ScriptingObjects::GlobalCableReference> ("c");
    }

    void run (const juce::String& code)
    {
        // Globals.c and Globals.log are set before the test's own code, so that code can use c at
        // once and always appends to an empty log.
        runInit ("const var rm = Engine.getGlobalRoutingManager();"
                 "const var c = rm.getCable(\"cable\"); Globals.c = c; Globals.log = \"\";" + code);
    }

    /** Ticks the pooled interface timers once. */
    void tick()
    {
        // Calling the timer by hand makes a tick happen exactly when the test wants it; the pump
        // afterwards lets queued script calls finish before the log is read.
        mc.getGlobalUIUpdater()->timerCallback();
        pumpMessages();
    }
};

TEST_F (GlobalCableReferenceTest, RangesMapBothWays)
{
    run ("");
    auto* c = cable();
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->getObjectName().toString(), "GlobalCable");

    struct Case { double min, max, step, mid, sent, stored, read; };
    // For example, 7 in 0 to 10 with step 3 snaps to 6 and is stored as 0.6, 150 in 0 to 100 is
    // limited to 100 and stored as 1.0, and the skewed row puts its middle value 1000 at exactly
    // 0.5.
    const Case cases[] = {
        { 0, 1, 0, -1, 0.3, 0.3, 0.3 },
        { 0, 100, 0, -1, 150, 1.0, 100 },
        { 0, 100, 0, -1, -10, 0.0, 0 },
        { 0, 10, 3, -1, 7, 0.6, 6 },
        { 20, 20000, 0, 1000, 1000, 0.5, 1000 },
    };

    for (const auto& k : cases)
    {
        // A mid of -1 marks a row without skew, which uses the step instead.
        if (k.mid > 0)
            c->setRangeWithSkew (k.min, k.max, k.mid);
        else
            c->setRange (k.min, k.max, k.step, 1.0);

        c->setValue (k.sent);
        EXPECT_NEAR (c->getValueNormalised(), k.stored, 1e-9) << k.sent;
        EXPECT_NEAR (c->getValue(), k.read, 1e-6) << k.sent;
    }
}

TEST_F (GlobalCableReferenceTest, AsynchronousCallbacksGetTheLatestValueOncePerTick)
{
    run ("c.registerCallback(function(v){ Globals.log += v + \" \"; }, false);");
    ASSERT_EQ (cable()->getNumCallbacks(), 1);

    tick();
    EXPECT_EQ (global ("log").toString(), "") << "a first 0 is not delivered";

    // Both values arrive before the next tick, so 0.25 is overwritten and only 0.75 is delivered.
    // The second tick finds nothing new and adds nothing.
    cable()->setValueNormalised (0.25);
    cable()->setValueNormalised (0.75);
    tick();
    tick();
    EXPECT_EQ (global ("log").toString(), "0.75 ");
}

TEST_F (GlobalCableReferenceTest, SynchronousCallbacksGetEveryValue)
{
    // The cable already holds 0.5, which is delivered on registration. The 7 is no function and is
    // not counted, and the repeated 0.25 is logged twice because callbacks do not drop repeats.
    run ("c.setValueNormalised(0.5); c.registerCallback(function(v){ Globals.log += v + \" \"; }, true); c.registerCallback(7, true);");
    EXPECT_EQ (cable()->getNumCallbacks(), 1);
    cable()->setValueNormalised (0.25);
    cable()->setValueNormalised (0.25);
    pumpMessages();
    EXPECT_EQ (global ("log").toString(), "0.5 0.25 0.25 ");
}

TEST_F (GlobalCableReferenceTest, MacroTargetsAreOnePerSlotAndOwnedByTheCable)
{
    MacroControlBroadcaster macros (synth.get());
    mc.getMacroLearnState().macroOwner = &macros;

    // Three calls leave one macro target: the second repeats slot 2, and the third passes false as
    // its second argument and leaves none for slot 3.
    run ("c.connectToMacroControl(2, true, true); c.connectToMacroControl(2, true, true); c.connectToMacroControl(3, false, true);");
    auto* cab = cable()->getCable();
    ASSERT_NE (cab, nullptr);
    // The script reference's own entry and one macro target.
    EXPECT_EQ (cab->getNumTargets(), 2);

    cable()->setValueNormalised (0.5);
    // Macro slots run from 0 to 127, so 0.5 arrives as 0.5 * 127 = 63.5.
    EXPECT_FLOAT_EQ (macros.getMacroControlData (2)->value, 63.5f);

    // Dropped repeat: a changed slot value stays.
    macros.getMacroControlData (2)->value = 1.0f;
    cable()->setValueNormalised (0.5);
    EXPECT_FLOAT_EQ (macros.getMacroControlData (2)->value, 1.0f);

    // Slot -1 stands for all slots; only the reference's own entry is left.
    cable()->connectToMacroControl (-1, true, false);
    EXPECT_EQ (cab->getNumTargets(), 1);

    // The connection outlives the reference that made it.
    cable()->connectToMacroControl (1, true, false);
    // This counted pointer keeps cab valid once the script reference is gone.
    scriptnode::routing::GlobalRoutingManager::Cable::Ptr keep (cab);
    // Globals and the last script both hold the reference, so the property is removed and an empty
    // script is compiled to release both.
    mc.getGlobalVariableObject()->removeProperty ("c");
    runInit ("");
    cab->unregisterTarget (nullptr);
    ASSERT_EQ (cab->getNumTargets(), 1);
    cab->sendValue (1.0, nullptr);
    EXPECT_FLOAT_EQ (macros.getMacroControlData (1)->value, 127.0f);

    // Another reference on the same cable replaces it, and -1 removes every one.
    struct Step { const char* code; int numTargets; };
    // The steps build on each other, and each run adds its own reference entry to the count: with
    // slot 1 that is 2, with slots 1 and 4 it is 3, and after -1 only the entry itself remains.
    const Step steps[] = {
        { "c.connectToMacroControl(1, true, false);", 2 },
        { "c.connectToMacroControl(4, true, false);", 3 },
        { "c.connectToMacroControl(-1, true, false);", 1 },
    };

    for (const auto& step : steps)
    {
        run (step.code);
        EXPECT_EQ (cable()->getCable(), cab);
        EXPECT_EQ (cab->getNumTargets(), step.numTargets) << step.code;
    }
}

TEST_F (GlobalCableReferenceTest, CallbacksAreNamedAfterTheScriptAndAnInlineFunction)
{
    // An inline function carries a name and an anonymous one does not, so the second callback's id
    // ends right after the dot.
    run ("inline function onCable(v) { Globals.log += v; }\n"
         "c.registerCallback(onCable, true); c.registerCallback(function(v) {}, true);");
    auto* cab = cable()->getCable();
    ASSERT_NE (cab, nullptr);

    juce::StringArray names;

    // An entry may have lost its target, so null ones are skipped; the rest are compared in
    // registration order.
    for (auto& t : cab->getTargetList())
        if (auto* target = t.get())
            names.add (target->getTargetId());

    const auto id = processor->getId();
    juce::StringArray expected;
    expected.add (id + ".GlobalCable (Script Reference)");
    expected.add (id + ".onCable");
    expected.add (id + ".");
    EXPECT_EQ (names, expected);
}

} // namespace
} // namespace taiv::test
