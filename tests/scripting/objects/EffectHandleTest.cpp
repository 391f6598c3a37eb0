/*
 * Tests the handle a script gets from Synth.getEffect, both from compiled scripts and by calling
 * its method table from C++. A script stores the handle in Globals, the test fetches it from
 * there, and a recording effect named "Seven" shows which values, threads, locks and IDs arrived.
 * Handles with no effect behind them must answer with neutral values. The restore tests depend on
 * which thread restores and whether audio is running, so they drive the clock and the host thread
 * by hand. The last test joins an interface script, a script effect and a timer.
 */
#include "tests/scripting/objects/ObjectsFixture.h"

#include "core/platform/Platform.h"
#include "core/threads/KillStateHandler.h"
#include "scripting/objects/ScriptingEffect.h"
#include "scripting/objects/ScriptingModulator.h"
#include "scripting/objects/TimerObject.h"
#include "tests/core/threads/ThreadTestHelpers.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/DrivenClock.h"

#include <thread>

namespace taiv::test
{
namespace
{
using ScriptingObjects::ScriptingEffect;

struct EffectHandle : public ObjectsFixture
{
    ScriptingEffect* handle (const char* name) const { return globalObject<ScriptingEffect> (name); }

    // Finds the method's slot and argument count by name, then calls by slot, so a test passes
    // through the method table and not straight to the C++ method. The count has to match the
    // arguments given, as that many are read from args.
    static juce::var call (ApiClass& o, const char* method, juce::Array<juce::var> args = {})
    {
        int slot = -1, numArgs = -1;
        EXPECT_TRUE (o.findFunction (method, slot, numArgs)) << method;
        EXPECT_EQ (numArgs, args.size()) << method;
        return o.callFunction (slot, args.begin(), numArgs);
    }

    // Keeps the order in which the object lists its constants, which the tests compare as well.
    static juce::StringArray constantNames (const ApiClass& o)
    {
        juce::Array<juce::Identifier> ids;
        o.getAllConstants (ids);
        juce::StringArray names;

        for (auto& id : ids)
            names.add (id.toString());

        return names;
    }
};

/** Records what a script puts on the clipboard while it lives. */
struct ScopedClipboard
{
    // The callback captures this, so the destructor has to take it out again before texts is gone;
    // otherwise a later copy would write into a dead object.
    ScopedClipboard() { platform::setClipboard ([this] (const juce::String& t) { texts.add (t); }); }
    ~ScopedClipboard() { platform::setClipboard ({}); }
    juce::StringArray texts;
};
} // namespace

TEST_F (EffectHandle, MethodTableInOrder)
{
    runInit ("Globals.fx = Synth.getEffect(\"Seven\");");
    auto* fx = handle ("fx");
    ASSERT_NE (fx, nullptr);

    EXPECT_EQ (fx->getObjectName().toString(), "Effect");
    // The names are grouped by number of arguments and compared as one text, so a renamed or
    // reordered method fails, as does one whose argument count changed.
    EXPECT_EQ (functionNames (*fx, 0), "getId isBypassed exportState exportScriptControls getNumAttributes");
    EXPECT_EQ (functionNames (*fx, 1), "setBypassed getAttribute getAttributeId getAttributeIndex getCurrentLevel restoreState "
                                       "restoreScriptControls getModulatorChain");
    EXPECT_EQ (functionNames (*fx, 2), "setAttribute");
    EXPECT_EQ (functionNames (*fx, 3), "addModulator addGlobalModulator addStaticGlobalModulator");

    // An effect without child chains: a handle on nothing, and nothing added.
    auto chain = call (*fx, "getModulatorChain", { 0 });
    ASSERT_NE (dynamic_cast<ScriptingObjects::ScriptingModulator*> (chain.getObject()), nullptr);
    // The script still gets an object of the expected type; only checkValidObject tells that
    // nothing stands behind it.
    EXPECT_FALSE (dynamic_cast<ScriptingObjects::ScriptingModulator*> (chain.getObject())->checkValidObject());
    EXPECT_TRUE (call (*fx, "addModulator", { 0, "LFO", "x" }).isVoid());
}

TEST_F (EffectHandle, UnknownNameGivesAnInvalidHandle)
{
    // The calls on the bad handle must not stop the script: an error in one of them would leave
    // the Globals of the later lines unset.
    runInit ("const var bad = Synth.getEffect(\"nope\");\n"
             "bad.setAttribute(0, 0.5);\n"
             "Globals.bad = bad;\n"
             "Globals.id = bad.getId();\n"
             "Globals.state = bad.exportState();\n"
             "Globals.value = bad.getAttribute(0);\n"
             "Globals.num = bad.getNumAttributes();\n"
             "Globals.bypassed = bad.isBypassed();\n"
             "Globals.index = bad.getAttributeIndex(\"A\");");

    auto* bad = handle ("bad");
    ASSERT_NE (bad, nullptr);
    EXPECT_EQ (bad->getInstanceName().toString(), "Invalid Effect");
    EXPECT_EQ (global ("id").toString(), "");
    EXPECT_EQ (global ("state").toString(), "");
    EXPECT_EQ ((double) global ("value"), 0.0);
    EXPECT_EQ ((int) global ("num"), 0);
    EXPECT_FALSE ((bool) global ("bypassed"));
    EXPECT_EQ ((int) global ("index"), -1);
    EXPECT_TRUE (constantNames (*bad).isEmpty()) << "not even ScriptParameters";
    EXPECT_EQ (bad->getDebugName(), "Invalid");
    // The setAttribute call in the script did not land on the one effect that does exist.
    EXPECT_EQ (seven->lastIndex, -1);
}

TEST_F (EffectHandle, LookupsWorkOnlyInOnInit)
{
    // The names are matched as regular expressions. "[" is a malformed one and gives an empty
    // array, not an error.
    runInit ("Globals.all = Synth.getAllEffects(\"^Sev\");\n"
             "Globals.none = Synth.getAllEffects(\"[\");");
    EXPECT_EQ (global ("all").size(), 1);
    EXPECT_EQ (global ("none").size(), 0);

    // After onInit the lookups answer a handle on nothing and void.
    auto* synthObject = processor->getSynthObject();
    // Called from C++ once runInit has returned, which puts it outside onInit although the name is
    // the same valid one as before.
    auto later = call (*synthObject, "getEffect", { "Seven" });
    auto* h = dynamic_cast<ScriptingEffect*> (later.getObject());
    ASSERT_NE (h, nullptr);
    EXPECT_FALSE (h->checkValidObject());
    EXPECT_TRUE (call (*synthObject, "getAllEffects", { ".*" }).isVoid());
}

TEST_F (EffectHandle, ConstantsAreTheAttributesAndScriptParameters)
{
    runInit ("const var fx = Synth.getEffect(\"Seven\");\n"
             "Globals.fx = fx;\n"
             "Globals.e = fx.E;");
    auto* fx = handle ("fx");
    ASSERT_NE (fx, nullptr);

    // ScriptParameters takes slot 0, so a constant's index is the attribute index plus one: E is
    // attribute 4 but constant 5, and seven attributes make eight constants.
    EXPECT_EQ (constantNames (*fx).joinIntoString (" "), "ScriptParameters A B C D E F G");
    EXPECT_EQ ((int) global ("e"), 4);
    EXPECT_EQ (fx->getNumConstants(), 8);
    EXPECT_EQ (juce::JSON::toString (fx->getConstantValue (0), true), "{}");
    EXPECT_EQ (fx->getInstanceName().toString(), "Seven");
    EXPECT_EQ (fx->getDebugName(), "Seven");
    EXPECT_EQ (fx->getDebugDataType(), "Effect");
}

TEST_F (EffectHandle, SetAttributePassesTheFloatOnTheCallingThread)
{
    // Held, or a slow run lets the interface timer deliver the change message during the compile.
    mc.getGlobalUIUpdater()->suspendTimer (true);

    runInit ("const var fx = Synth.getEffect(\"Seven\");\n"
             "Globals.fx = fx;\n"
             "fx.setAttribute(fx.C, 0.7);\n"
             "Globals.c = fx.getAttribute(fx.C);\n"
             "fx.setAttribute(fx.D, 5.0);");

    // The script's double 0.7 is narrowed to the nearest float, about 0.699999988. Reading it back
    // gives that float as a double, so comparing with a plain 0.7 would fail.
    EXPECT_EQ (seven->values[2], 0.7f);
    EXPECT_EQ ((double) global ("c"), (double) 0.7f) << "read back as the float widened";
    EXPECT_EQ (seven->values[3], 5.0f) << "not clamped";
    // The value is set directly within the script's call and not posted to another thread.
    EXPECT_EQ (seven->lastThread, juce::Thread::getCurrentThreadId());
    // With the updater's timer suspended, the message is still waiting here; once delivered, it
    // would no longer be pending.
    EXPECT_TRUE (seven->isPending()) << "one pooled change message";
    // Setting an attribute from a script leaves no undo step.
    EXPECT_FALSE (mc.getControlUndoManager()->canUndo());

    auto* fx = handle ("fx");
    EXPECT_EQ (fx->getAttributeId (6), "G");
    EXPECT_EQ (fx->getAttributeIndex ("G"), 6);
    EXPECT_EQ (fx->getAttributeIndex ("Z"), -1);
    EXPECT_EQ (fx->getNumAttributes(), 7);
}

TEST_F (EffectHandle, BypassAndLevels)
{
    runInit ("Globals.fx = Synth.getEffect(\"Seven\");");
    auto* fx = handle ("fx");
    // Two different numbers show which display value each flag reads: value 1 answers true and
    // value 3 answers false.
    seven->setDisplayValue (1, 0.5f);
    seven->setDisplayValue (3, 0.25f);
    EXPECT_EQ (fx->getCurrentLevel (true), 0.5);
    EXPECT_EQ (fx->getCurrentLevel (false), 0.25);

    call (*fx, "setBypassed", { true });
    EXPECT_TRUE (seven->isBypassed());
    EXPECT_TRUE ((bool) call (*fx, "isBypassed"));
    // The display values were not touched in between, so the zeros come from the bypass state
    // alone.
    EXPECT_EQ (fx->getCurrentLevel (true), 0.0);
    EXPECT_EQ (fx->getCurrentLevel (false), 0.0);
}

TEST_F (EffectHandle, ExportAndRestoreKeepTheTargetId)
{
    auto* other = new SevenAttributeEffect (&mc, "Other");
    synth->getEffectChain().getHandler()->add (other, nullptr);
    other->values[0] = 0.25f;

    runInit ("Globals.fx = Synth.getEffect(\"Seven\");\n"
             "Globals.other = Synth.getEffect(\"Other\");");

    auto* fx = handle ("fx");
    const auto text = call (*handle ("other"), "exportState").toString();
    // The exported text is a positive number, a dot and the data. The restore checks below feed it
    // broken versions of this form.
    EXPECT_TRUE (text.matchesWildcard ("*.*", false));
    EXPECT_GT (text.upToFirstOccurrenceOf (".", false, false).getIntValue(), 0);

    // Puts the state of "Other" into "Seven": the value 0.25 moves over, while the ID has to stay.
    call (*fx, "restoreState", { text });
    EXPECT_EQ (seven->values[0], 0.25f);
    EXPECT_EQ (seven->getId(), "Seven");
    EXPECT_EQ (seven->idDuringRestore, "Other") << "restored under the stored ID, then renamed back";

    // Garbage and the empty text change nothing.
    const auto restores = seven->numRestores;
    // Three ways to be wrong: no text at all, a plausible number with unusable data, and a number
    // beyond the 32-bit limit of 2147483647. None of them may get as far as the effect's own
    // restore.
    call (*fx, "restoreState", { "" });
    call (*fx, "restoreState", { "12.garbage" });
    call (*fx, "restoreState", { "99999999999.x" });
    EXPECT_EQ (seven->numRestores, restores);
}

TEST_F (EffectHandle, ExportStateCopiesOnlyToAnInstalledClipboard)
{
    runInit ("Globals.fx = Synth.getEffect(\"Seven\");");
    auto* fx = handle ("fx");

    // Exporting works without a clipboard and still returns the text; the copy is an extra.
    const auto withoutClipboard = fx->exportState();
    EXPECT_TRUE (withoutClipboard.isNotEmpty());

    ScopedClipboard clipboard;
    const auto text = fx->exportState();
    // The clipboard gets the text in quotes, ready to paste as a string literal, and gets it once.
    // The earlier export is absent because nothing was installed then.
    EXPECT_EQ (clipboard.texts, juce::StringArray ("\"" + text + "\""));

    fx->exportScriptControls();
    EXPECT_EQ (clipboard.texts.size(), 1) << "script controls never go to the clipboard";
}

// Mend: a restore on a thread that may not wait for the voices rebuilt the
// module while the audio thread could render it.
TEST_F (EffectHandle, RestoreOnTheMessageThreadHoldsTheAudioLock)
{
    runInit ("Globals.fx = Synth.getEffect(\"Seven\");");
    auto* fx = handle ("fx");
    const auto text = fx->exportState();

    fx->restoreState (text);
    // The effect noted the lock state during its restore, since afterwards the lock has been
    // released, as the next line checks.
    EXPECT_TRUE (seven->restoredUnderAudioLock);
    EXPECT_FALSE (LockHelpers::ownsLockOfType (&mc, LockHelpers::Type::AudioLock));
}

// On the loading thread a restore waits for the voices to be killed, so it
// needs no audio lock: while the host plays, and (without waiting for a kill
// nobody would do) once it stopped calling.
struct LoadingThreadRestore : public EffectHandle
{
    /** The script's handle and the state it restores, made while no audio runs. */
    void prepare()
    {
        runInit ("Globals.fx = Synth.getEffect(\"Seven\");");
        fx = handle ("fx");
        text = fx->exportState();
    }

    // The checks follow directly, so the restore has to be finished when runOnLoadingThread
    // returns. The count of 1 means a test may call this once, and the two other values were
    // recorded by the effect inside its restore.
    void restoreOnTheLoadingThread()
    {
        runOnLoadingThread (mc, [this] { fx->restoreState (text); });

        EXPECT_EQ (seven->numRestores, 1);
        EXPECT_FALSE (seven->restoredUnderAudioLock);
        EXPECT_EQ (seven->killStateInRestore, (int) KillState::Suspended);
    }

    // Bound to the handler of mc, which belongs to the base fixture and so exists before this
    // member is initialised.
    KillState& ksh = mc.getKillStateHandler();
    ScriptingEffect* fx = nullptr;
    juce::String text;
};

TEST_F (LoadingThreadRestore, WhileTheHostPlays)
{
    // Runs before the host thread starts, so compiling and exporting do not compete with audio
    // blocks.
    prepare();
    holdTheClock();
    std::atomic<bool> hostPlays { true };
    std::thread host ([&]
    {
        while (hostPlays.load())
        {
            playABlock();
            std::this_thread::yield();
        }

        // Done on the host's own thread after its last block, because that is the thread that was
        // registered as the audio thread.
        ksh.unregisterAudioThread();
    });

    // The host plays once its thread has stepped a block: on a busy machine
    // the restore could otherwise come first and find no audio running. On
    // the held clock it keeps playing, however slowly this thread runs.
    while (! ksh.isAudioRunning())
        std::this_thread::yield();

    restoreOnTheLoadingThread();

    // Stopped only after the restore has returned: the restore waits for the voices to be killed,
    // and that needs a host that still plays blocks.
    hostPlays.store (false);
    host.join();
    resumeAudio();
}

TEST_F (LoadingThreadRestore, AfterTheHostStoppedCalling)
{
    // The driven clock goes in before the block is stepped, so that block's time is taken from the
    // same clock that is then advanced. One block makes the host look active; the jump afterwards
    // makes it look long gone.
    ksh.setClock (DrivenClock::read, DrivenClock::sleep);
    stepAudio (1);
    DrivenClock::advance (DrivenClock::hostStoppedLongAgo);
    // Reset here so that the check below counts only sleeps from the preparation and the restore.
    DrivenClock::sleeps = 0;

    prepare();
    restoreOnTheLoadingThread();
    EXPECT_EQ (DrivenClock::sleeps.load(), 0) << "waits of 20 ms for voices nobody kills";
    // The restore suspended the state while it worked and has to leave it running again.
    EXPECT_EQ (ksh.getState(), KillState::Running);
}

TEST_F (EffectHandle, RemovedModuleLeavesAnInertHandle)
{
    runInit ("Globals.fx = Synth.getEffect(\"Seven\");");
    auto* fx = handle ("fx");

    synth->getEffectChain().getHandler()->remove (seven, true);
    // The pointer is cleared along with the removal, so nothing below can reach the effect through
    // the fixture; the script's handle is all that is left.
    seven = nullptr;

    EXPECT_EQ (call (*fx, "getId").toString(), "");
    // Setting, bypassing and restoring are silently ignored, and the getters give the same neutral
    // values as a handle for an unknown name.
    call (*fx, "setAttribute", { 0, 1.0 });
    call (*fx, "setBypassed", { true });
    call (*fx, "restoreState", { "1.x" });
    EXPECT_EQ ((double) call (*fx, "getAttribute", { 0 }), 0.0);
    EXPECT_EQ (fx->getConstantIndex ("G"), 7) << "constants stay";
    EXPECT_EQ (fx->getDebugName(), "Invalid");
}

TEST_F (EffectHandle, AttributeCallsFromTheAudioThreadAllocateNothing)
{
    runInit ("Globals.fx = Synth.getEffect(\"Seven\");");
    auto* fx = handle ("fx");
    // Made outside the counted part, so building the arguments does not show up as heap use.
    const juce::var index (2), value (0.3);
    // Starts at 1 so that the test fails if the thread never stores its count.
    size_t heapCalls = 1;

    // Warm up: the first pooled change message may create the weak-reference master.
    call (*fx, "setAttribute", { index, value });

    std::thread audio ([&]
    {
        // Registers this thread as the audio thread, so the calls below take the path they would
        // take while rendering.
        mc.getKillStateHandler().registerAudioThread();
        int setSlot = -1, getSlot = -1, n = -1;
        // The slots are looked up before counting starts. The loop then calls by slot alone, with
        // no lookup by name.
        fx->findFunction ("setAttribute", setSlot, n);
        fx->findFunction ("getAttribute", getSlot, n);
        const juce::var args[] = { index, value };

        ScopedAllocationCounter counter;

        for (int i = 0; i < 10; ++i)
        {
            fx->callFunction (setSlot, args, 2);
            // Passes the same array but a count of 1, so getAttribute sees only the index.
            const auto v = fx->callFunction (getSlot, args, 1);
            juce::ignoreUnused (v);
        }

        // Read before unregistering, which is not part of what is measured.
        heapCalls = counter.getNumHeapCalls();
        mc.getKillStateHandler().unregisterAudioThread();
    });

    audio.join();
    EXPECT_EQ (heapCalls, 0u);
    // Shows that the calls had a real effect; calls that did nothing would allocate nothing
    // either.
    EXPECT_EQ (seven->values[2], 0.3f);
}

//==============================================================================
/** The product's road: the interface script drives a script effect whose
    attributes are its network's root parameters, from a control callback and
    a 12 ms timer. */
TEST_F (EffectHandle, InterfaceScriptDrivesTheScriptEffect)
{
    auto* comp = addScriptFx ("CompFX", { "INPUT", "OUTPUT", "VUMETER" });
    auto* network = comp->getActiveNetwork();
    ASSERT_NE (network, nullptr);
    // The three root parameters of the network appear as the effect's attributes, which is what
    // makes names such as fx.INPUT available to the script.
    ASSERT_EQ (comp->getNumAttributes(), 3);

    // The knob is the first component, so index 0 addresses it below. The timer callback appends
    // one reading to Globals.levels per tick.
    runInit ("const var fx = Synth.getEffect(\"CompFX\");\n"
             "Globals.fx = fx;\n"
             "const var input = Content.addKnob(\"Input\", 0, 0);\n"
             "inline function onInput(component, value) { fx.setAttribute(fx.INPUT, value); }\n"
             "input.setControlCallback(onInput);\n"
             "const var meter = Engine.createTimerObject();\n"
             "Globals.meter = meter;\n"
             "Globals.levels = [];\n"
             "meter.setTimerCallback(function() { Globals.levels.push(fx.getAttribute(fx.VUMETER)); });\n"
             "meter.startTimer(12);");

    auto* fx = handle ("fx");
    ASSERT_NE (fx, nullptr);
    // Index and value differ by one: INPUT is constant 1, after ScriptParameters at 0, but its
    // value is attribute index 0, which is what setAttribute needs.
    EXPECT_EQ (fx->getConstantIndex ("INPUT"), 1);
    EXPECT_EQ ((int) fx->getConstantValue (fx->getConstantIndex ("INPUT")), 0);
    EXPECT_EQ ((int) fx->getConstantValue (fx->getConstantIndex ("OUTPUT")), 1);
    EXPECT_EQ ((int) fx->getConstantValue (fx->getConstantIndex ("VUMETER")), 2);
    EXPECT_EQ (fx->getConstantIndex ("ScriptParameters"), 0);

    // The knob's control callback sets the network's INPUT parameter.
    processor->setControlValue (0, 0.8f);
    // The control callback has run once the messages are pumped; the network's value is read only
    // after that.
    pumpMessages();
    // The knob's value is a float on its way here, so the expected number is 0.8f widened to
    // double and not 0.8 itself.
    EXPECT_DOUBLE_EQ (network->getRootNode()->getParameterFromName ("INPUT")->getValue(), (double) 0.8f);

    // The meter reads what the network reports, tick by tick.
    network->getRootNode()->getParameterFromName ("VUMETER")->setValueSync (0.25);
    auto* meter = globalObject<ScriptingObjects::TimerObject> ("meter");
    ASSERT_NE (meter, nullptr);
    EXPECT_TRUE (meter->isTimerRunning());
    EXPECT_EQ (meter->getTimerInterval(), 12);

    // The real timer may have ticked while messages were pumped: only the
    // hand-driven ticks below are looked at.
    const auto before = global ("levels").size();
    // Called by hand, so the first reading is sure to see 0.25 and the second 0.5, whatever the
    // real timer does.
    meter->timerCallback();
    network->getRootNode()->getParameterFromName ("VUMETER")->setValueSync (0.5);
    meter->timerCallback();

    const auto levels = global ("levels");
    // No messages are pumped between taking the count and this check, so the array has grown by
    // exactly the two ticks made by hand.
    ASSERT_EQ (levels.size(), before + 2);
    EXPECT_EQ ((double) levels[before], 0.25);
    EXPECT_EQ ((double) levels[before + 1], 0.5);
}

} // namespace taiv::test
