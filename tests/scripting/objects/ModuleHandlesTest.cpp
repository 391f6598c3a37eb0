#include "tests/scripting/objects/ObjectsFixture.h"

#include "core/threads/KillStateHandler.h"
#include "modules/ModulatorChain.h"
#include "modules/ModuleTreeQueries.h"
#include "modules/effects/SlotFX.h"
#include "modules/modulators/GlobalModulatorContainer.h"
#include "modules/modulators/VoiceStartModulators.h"
#include "scripting/objects/ScriptingEffect.h"
#include "scripting/objects/ScriptingModuleHandles.h"
#include "scripting/objects/ScriptingModulator.h"
#include "tests/support/JuceAssertionTrap.h"

#include <thread>

namespace taiv::test
{
namespace
{
using ScriptingObjects::ScriptingMidiProcessor;
using ScriptingObjects::ScriptingModulator;
using ScriptingObjects::ScriptingSynth;

/** Remembers whether its module's state came back under the audio lock. */
struct LockRecord
{
    // Has to be called from inside a restore, since lock ownership is asked for at this very
    // moment and not remembered by the controller.
    void note (Processor& p)
    {
        underAudioLock = LockHelpers::ownsLockOfType (p.getMainController(), LockHelpers::Type::AudioLock);
        ++numRestores;
    }

    // Keeps the answer of the latest restore only. False also means "never restored", so read it
    // together with numRestores.
    bool underAudioLock = false;
    int numRestores = 0;
};

// The test double for modulators. It inherits LockRecord beside the module class, so one object
// serves both as the module to restore and as the record to read afterwards.
struct RecordingVelocity : public VelocityModulator, public LockRecord
{
    // Modulation is constructed here although it is no direct base: it is a virtual base, which
    // the most derived class must initialise itself. Both initialisers pass GainMode so that the
    // two agree.
    RecordingVelocity (MainController* mc, const juce::String& id)
        : Modulation (Modulation::GainMode), VelocityModulator (mc, id, 8, Modulation::GainMode) {}

    void restoreFromValueTree (const juce::ValueTree& v) override
    {
        // The base restore comes first, so the note tells whether the lock is still held once the
        // module's state is back, not just when the restore began.
        VelocityModulator::restoreFromValueTree (v);
        note (*this);
    }
};

struct RecordingGenerator : public TestGenerator, public LockRecord
{
    RecordingGenerator (MainController* mc) : TestGenerator (mc, "RecGen") {}

    void restoreFromValueTree (const juce::ValueTree& v) override
    {
        TestGenerator::restoreFromValueTree (v);
        note (*this);
    }
};

struct RecordingMidiProcessor : public TestMidiProcessor, public LockRecord
{
    RecordingMidiProcessor (MainController* mc) : TestMidiProcessor (mc, "RecMidi") {}

    void restoreFromValueTree (const juce::ValueTree& v) override
    {
        TestMidiProcessor::restoreFromValueTree (v);
        note (*this);
    }
};

struct ModuleHandles : public ObjectsFixture
{
    // Returns the compile's error text. JUCE leaves that text empty for a result that is ok, so a
    // test looking for a phrase also fails when the script ran through.
    juce::String runInitError (const juce::String& code)
    {
        processor->getScriptingContent()->setPropertyTree (juce::ValueTree ("ContentProperties"), false);
        return compileWith (code).r.getErrorMessage();
    }

    // Finds the method by its script name and calls it through its slot, as long as the argument
    // count fits: "addModulator" with { 1, "Constant", "x" } must report 3. Script errors are
    // thrown as juce::String and pass straight through to the caller.
    static juce::var call (ApiClass& o, const char* method, juce::Array<juce::var> args = {})
    {
        int slot = -1, numArgs = -1;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and doesn't
        // compile in a function that returns one.
        EXPECT_TRUE (o.findFunction (method, slot, numArgs)) << method;
        EXPECT_EQ (numArgs, args.size()) << method;
        return o.callFunction (slot, args.begin(), numArgs);
    }

    /** A second script MIDI processor "Peer" with a knob "K" (a script gets no
        handle on itself). */
    JavascriptMidiProcessor* addPeerWithKnob()
    {
        auto* peer = addScriptProcessor<JavascriptMidiProcessor> ("Peer");
        peer->getSnippet (JavascriptMidiProcessor::onInit)->replaceContentWithoutUndo ("Content.addKnob(\"K\", 0, 0);");
        // Starts as a failure, so a compile whose callback hasn't run by the time the messages are
        // pumped can't pass for a success.
        JavascriptProcessor::SnippetResult r { juce::Result::fail ("not completed"), -1 };
        // The callback writes to a local by reference, so it has to run before this function
        // returns; pumpMessages() gives it the chance.
        peer->compileScript ([&r] (const JavascriptProcessor::SnippetResult& result) { r = result; });
        pumpMessages();
        EXPECT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
        return peer;
    }
};
} // namespace

// The method names are compared as whole strings per argument count, so a method that is added,
// dropped, reordered or given another number of arguments fails here.
TEST_F (ModuleHandles, GeneratorMethodTable)
{
    runInit (juce::String ("Globals.g = Synth.getChildSynth(\"") + synth->getId() + "\");");
    auto* g = globalObject<ScriptingSynth> ("g");
    ASSERT_NE (g, nullptr);
    EXPECT_TRUE (g->checkValidObject());
    EXPECT_EQ (g->getObjectName().toString(), "ChildSynth");
    EXPECT_EQ (g->getDebugValue(), "0 voices");
    EXPECT_EQ (functionNames (*g, 0), "getId isBypassed exportState getNumAttributes asSampler getRoutingMatrix");
    EXPECT_EQ (functionNames (*g, 1), "getAttribute getAttributeId getAttributeIndex setBypassed getChildSynthByIndex "
                                      "getCurrentLevel restoreState getModulatorChain");
    EXPECT_EQ (functionNames (*g, 2), "setAttribute");
    EXPECT_EQ (functionNames (*g, 3), "addModulator addGlobalModulator addStaticGlobalModulator");
}

// Separates two ways of getting nothing. A chain or child that isn't there gives a handle that
// fails checkValidObject(), while a refused add or a wrong cast gives void.
TEST_F (ModuleHandles, GeneratorChildrenAndChains)
{
    // Chain 1 is the gain chain. Index 3 is refused by addModulator, and the 5 given to
    // addGlobalModulator is a plain number where a modulator's handle is expected.
    runInit (juce::String ("const var g = Synth.getChildSynth(\"") + synth->getId() + "\");\n"
             "Globals.gain = g.getModulatorChain(1).getId();\n"
             "Globals.midi = g.getModulatorChain(0);\n"
             "Globals.fxAdd = g.addModulator(3, \"Constant\", \"x\");\n"
             "Globals.notHandle = g.addGlobalModulator(1, 5, \"x\");\n"
             "Globals.sampler = g.asSampler();\n"
             "Globals.child = g.getChildSynthByIndex(0);\n"
             "Globals.missing = Synth.getChildSynth(\"nope\");");

    EXPECT_EQ (global ("gain").toString(), synth->getGainChain()->getId());
    auto* midi = globalObject<ScriptingModulator> ("midi");
    ASSERT_NE (midi, nullptr) << "a handle made for no module, not void";
    EXPECT_FALSE (midi->checkValidObject());
    EXPECT_TRUE (global ("fxAdd").isVoid());
    EXPECT_TRUE (global ("notHandle").isVoid());
    EXPECT_TRUE (global ("sampler").isVoid()) << "the test generator is no sampler";

    auto* child = globalObject<ScriptingSynth> ("child");
    ASSERT_NE (child, nullptr);
    EXPECT_FALSE (child->checkValidObject()) << "the test generator is no chain";

    auto* missing = globalObject<ScriptingSynth> ("missing");
    ASSERT_NE (missing, nullptr);
    // A handle on no module still answers calls with neutral values: an empty ID, zero attributes
    // and zero voices.
    EXPECT_EQ (missing->getInstanceName().toString(), "Invalid Effect");
    EXPECT_EQ (missing->getId(), "");
    EXPECT_EQ (missing->getNumAttributes(), 0);
    EXPECT_EQ (missing->getDebugValue(), "0 voices");
    // The opposite of the valid handle above, whose asSampler() gives void because its module
    // exists but is no sampler.
    EXPECT_TRUE (missing->asSampler().isObject()) << "an unbound Sampler for an invalid handle";
}

TEST_F (ModuleHandles, LookupsOutsideOnInitGiveEmptyHandles)
{
    // Once this returns onInit is over, so the calls below come from outside it.
    runInit ("");
    auto* synthObject = processor->getSynthObject();

    for (auto* method : { "getChildSynth", "getMidiProcessor" })
    {
        auto h = call (*synthObject, method, { "Interface" });
        // The two methods return different handle types, so the check goes through their common
        // base.
        auto* handle = dynamic_cast<ScriptingObjects::ModuleHandleBase*> (h.getObject());
        ASSERT_NE (handle, nullptr) << method;
        EXPECT_FALSE (handle->checkValidObject()) << method;
    }

    auto h = call (*synthObject, "getChildSynthByIndex", { 0 });
    ASSERT_NE (dynamic_cast<ScriptingSynth*> (h.getObject()), nullptr);
    EXPECT_FALSE (dynamic_cast<ScriptingSynth*> (h.getObject())->checkValidObject());
}

TEST_F (ModuleHandles, MidiProcessorHandle)
{
    // The peer must exist before the script compiles, because the lookup by name happens in
    // onInit.
    addPeerWithKnob();
    runInit ("const var me = Synth.getMidiProcessor(\"Peer\");\n"
             "Globals.me = me;\n"
             "Globals.id = me.getId();\n"
             "Globals.player = me.asMidiPlayer();\n"
             "Globals.bad = Synth.getMidiProcessor(\"nope\");\n"
             "Globals.badState = Globals.bad.exportState();");

    auto* me = globalObject<ScriptingMidiProcessor> ("me");
    ASSERT_NE (me, nullptr);
    EXPECT_EQ (me->getObjectName().toString(), "MidiProcessor");
    EXPECT_EQ (global ("id").toString(), "Peer");
    EXPECT_TRUE (global ("player").isVoid());
    EXPECT_EQ (functionNames (*me, 0), "isBypassed exportState getId exportScriptControls getNumAttributes asMidiPlayer");
    EXPECT_EQ (functionNames (*me, 1), "getAttribute setBypassed restoreState restoreScriptControls getAttributeId getAttributeIndex");
    EXPECT_EQ (functionNames (*me, 2), "setAttribute");
    // Not the attribute's value but a fixed 1.0: index 3 gives it here, index 0 gives it on the
    // unbound handle below, and reading me["K"] in a script gives it too.
    EXPECT_EQ (me->getAssignedValue (3), juce::var (1.0));
    // -1 stands for a name that matches no attribute; the unbound handle answers the same for a
    // name it can't look up.
    EXPECT_EQ (me->resolveIndex ("NoSuchAttribute"), -1);

    auto* bad = globalObject<ScriptingMidiProcessor> ("bad");
    ASSERT_NE (bad, nullptr);
    EXPECT_EQ (bad->getInstanceName().toString(), "Invalid MidiProcessor");
    EXPECT_EQ (bad->resolveIndex ("x"), -1);
    EXPECT_EQ (bad->getAssignedValue (0), juce::var (1.0));
    // Exporting through an unbound handle gives an empty text and lets the script go on.
    EXPECT_EQ (global ("badState").toString(), "");
}

TEST_F (ModuleHandles, AddAndRemoveModulesThroughSynth)
{
    const auto error = runInitError ("Synth.addEffect(\"NoSuchType\", \"x\", 0);");
    EXPECT_TRUE (error.contains ("Module with type NoSuchType could not be generated.")) << error;

    {
        // An empty type names none, and is no identifier JUCE makes.
        JuceAssertionTrap trap;
        // The message puts the type between two blanks, so an empty type leaves two blanks in a
        // row in the expected text.
        const auto noType = runInitError ("Synth.addEffect(\"\", \"x\", 0);");
        EXPECT_TRUE (noType.contains ("Module with type  could not be generated.")) << noType;
        EXPECT_TRUE (trap.takeFired().isEmpty()) << trap.takeFired().joinIntoString (", ");
    }

    // "Seven" already exists, so the unknown type "Whatever" is never an error here. The removals
    // then try a plain number, a handle of the wrong kind and a handle on no module; only the last
    // counts as a success.
    runInit ("Globals.same = Synth.addEffect(\"Whatever\", \"Seven\", -1);\n"
             "Globals.noHandle = Synth.removeEffect(5);\n"
             "Globals.noMod = Synth.removeModulator(Synth.getEffect(\"Seven\"));\n"
             "Globals.invalid = Synth.removeEffect(Synth.getEffect(\"nope\"));");
    auto* same = globalObject<ScriptingObjects::ScriptingEffect> ("same");
    ASSERT_NE (same, nullptr);
    EXPECT_EQ (same->getEffect(), seven) << "an existing ID is returned whatever its type";
    EXPECT_FALSE ((bool) global ("noHandle"));
    EXPECT_FALSE ((bool) global ("noMod"));
    EXPECT_TRUE ((bool) global ("invalid")) << "a handle on nothing removes nothing but counts";

    auto* vel = new VelocityModulator (&mc, "Vel", 8, Modulation::GainMode);
    // The chain takes ownership of the new modulator, which is why nothing deletes it here.
    synth->getGainChain()->getHandler()->add (vel, nullptr);
    // Taken before the removal: the raw pointers dangle once the modules are deleted, while weak
    // references turn null.
    juce::WeakReference<Processor> velRef (vel), sevenRef (seven);

    runInit ("Globals.fx = Synth.removeEffect(Synth.getEffect(\"Seven\"));\n"
             "Globals.mod = Synth.removeModulator(Synth.getModulator(\"Vel\"));");
    // The modules' deletion is checked only after the pending messages have run.
    pumpMessages();

    EXPECT_TRUE ((bool) global ("fx"));
    EXPECT_TRUE ((bool) global ("mod"));
    EXPECT_EQ (sevenRef.get(), nullptr);
    EXPECT_EQ (velRef.get(), nullptr);
    EXPECT_EQ (synth->getGainChain()->getHandler()->getNumProcessors(), 0);
    // The effect is gone, so the fixture's raw pointer must not outlive it.
    seven = nullptr;
}

TEST_F (ModuleHandles, EveryAdderRefusesAnEmptyIdWithAnError)
{
    // An empty text names no module, and is no identifier JUCE makes.
    const auto g = juce::String ("const var g = Synth.getChildSynth(\"") + synth->getId() + "\");\n";
    const struct { const char* what; juce::String code; } cases[] = {
        { "Synth.addEffect", "Synth.addEffect(\"SimpleGain\", \"\", 0);" },
        { "Synth.addModulator", "Synth.addModulator(1, \"Constant\", \"\");" },
        { "a handle's addModulator", g + "g.addModulator(1, \"Constant\", \"\");" },
    };

    // Counted before the attempts, so an adder that reports the error but inserts the module all
    // the same is caught at the end.
    const auto numEffects = synth->getEffectChain().getHandler()->getNumProcessors();
    const auto numGain = synth->getGainChain()->getHandler()->getNumProcessors();

    for (const auto& c : cases)
    {
        JuceAssertionTrap trap;
        const auto error = runInitError (c.code);
        EXPECT_TRUE (error.contains ("A module can't have an empty ID")) << c.what << ": " << error;
        EXPECT_TRUE (trap.takeFired().isEmpty()) << c.what << ": " << trap.takeFired().joinIntoString (", ");
        // Runs whatever a refused call may have queued, so that a late insertion would show in the
        // counts below.
        pumpMessages();
    }

    EXPECT_EQ (synth->getEffectChain().getHandler()->getNumProcessors(), numEffects);
    EXPECT_EQ (synth->getGainChain()->getHandler()->getNumProcessors(), numGain);

    // A global modulator reaches the same adder once its source is checked.
    GlobalModulatorContainer container (&mc, "GC", 8);
    // The source sits in a container's global chain and in GlobalMode, so it passes the check of
    // the source and the empty ID is what gets refused.
    auto* source = new VelocityModulator (&mc, "Source", 8, Modulation::GlobalMode);
    container.getGlobalChain()->getHandler()->add (source, nullptr);
    const juce::var sourceHandle (new ScriptingModulator (processor, source));

    for (const bool isStatic : { false, true })
    {
        JuceAssertionTrap trap;
        juce::String error;

        try
        {
            // Called directly instead of through a script, so the error arrives as a thrown
            // juce::String. Both kinds, static and not, must refuse the ID.
            ScriptingObjects::ChildChains::addGlobalModulator (processor, synth.get(), 1, sourceHandle, "", isStatic);
        }
        catch (const juce::String& e)
        {
            error = e;
        }

        EXPECT_TRUE (error.contains ("A module can't have an empty ID")) << isStatic << ": " << error;
        EXPECT_TRUE (trap.takeFired().isEmpty()) << trap.takeFired().joinIntoString (", ");
    }

    pumpMessages();
    EXPECT_EQ (synth->getGainChain()->getHandler()->getNumProcessors(), numGain);
}

TEST_F (ModuleHandles, RemovalAndAdditionAreRefusedOnTheAudioThread)
{
    // The handle is fetched in onInit beforehand, because a lookup outside onInit gives an empty
    // one.
    runInit ("Globals.fx = Synth.getEffect(\"Seven\");");
    auto* synthObject = processor->getSynthObject();
    juce::String removeError, addError;

    // A real second thread is needed, since the refusal depends on which thread calls. Both calls
    // catch their error inside the lambda: an exception that left the thread function would end
    // the program.
    std::thread audio ([&]
    {
        auto& ksh = mc.getKillStateHandler();
        ksh.registerAudioThread();

        try { call (*synthObject, "removeEffect", { global ("fx") }); }
        catch (const juce::String& e) { removeError = e; }

        try { call (*synthObject, "addModulator", { 1, "Constant", "x" }); }
        catch (const juce::String& e) { addError = e; }

        // Registration is undone before the thread ends, so the handler isn't left with a finished
        // thread as its audio thread.
        ksh.unregisterAudioThread();
    });
    // Joining comes before the checks, as the thread writes both error strings without a lock.
    audio.join();

    EXPECT_EQ (removeError, "Effects can't be removed from the audio thread!");
    EXPECT_EQ (addError, "Modules can't be added from the audio thread!");
    // The effect still has its parent, so the refused removal didn't take it out of the chain
    // first.
    EXPECT_NE (seven->getParent(), nullptr);
}

// The numbers count from 0: with 18 constants, RingMod at 17 is the highest.
TEST_F (ModuleHandles, FilterModesByName)
{
    runInit ("const var modes = Engine.getFilterModeList();\n"
             "Globals.modes = modes;\n"
             "Globals.low = modes.LowPass;\n"
             "Globals.svlp = modes.StateVariableLP;\n"
             "Globals.ring = modes.RingMod;\n"
             "Globals.fresh = Engine.getFilterModeList() != modes;");

    auto* modes = globalObject<ConstScriptingObject> ("modes");
    ASSERT_NE (modes, nullptr);
    EXPECT_EQ (modes->getObjectName().toString(), "FilterModes");
    EXPECT_EQ (modes->getNumConstants(), 18);
    EXPECT_EQ ((int) global ("low"), 0);
    EXPECT_EQ ((int) global ("svlp"), 6);
    EXPECT_EQ ((int) global ("ring"), 17);
    EXPECT_TRUE ((bool) global ("fresh")) << "a new object on each call";
}

TEST_F (ModuleHandles, RoutingMatrix)
{
    // Two channels on each side make 0 and 1 the valid indices, so connecting source 0 to
    // destination 2 is refused while source 1 to destination 0 succeeds.
    auto& m = synth->getMatrix();
    m.setNumSourceChannels (2);
    m.setNumDestinationChannels (2);

    runInit (juce::String ("const var r = Synth.getRoutingMatrix(\"") + synth->getId() + "\");\n"
             "Globals.r = r;\n"
             "Globals.inputs = r.NumInputs;\n"
             "Globals.outOfRange = r.addConnection(0, 2);\n"
             "Globals.ok = r.addConnection(1, 0);\n"
             "Globals.gain = r.getSourceGainValue(-1);\n"
             "r.setNumChannels(17);\n"
             "const var none = Synth.getRoutingMatrix(\"Interface\");\n"
             "Globals.noInputs = none.NumInputs;\n"
             "Globals.noAdd = none.addConnection(0, 0);\n"
             "Globals.missing = Synth.getRoutingMatrix(\"nope\").NumOutputs;");

    auto* r = globalObject<ScriptingObjects::ScriptRoutingMatrix> ("r");
    ASSERT_NE (r, nullptr);
    EXPECT_EQ (r->getObjectName().toString(), "RoutingMatrix");
    EXPECT_EQ ((int) global ("inputs"), 2);
    EXPECT_FALSE ((bool) global ("outOfRange"));
    EXPECT_TRUE ((bool) global ("ok"));
    EXPECT_EQ (m.getConnectionForSourceChannel (1), 0);
    EXPECT_EQ ((double) global ("gain"), 0.0);
    // The script asked for 17 channels; the request is dropped and the count stays at 2.
    EXPECT_EQ (m.getNumSourceChannels(), 2);
    // -1 marks a matrix handle without a matrix, whether the name is unknown or, as with
    // "Interface", belongs to a module that has none. It can't be mistaken for a real count.
    EXPECT_EQ ((int) global ("missing"), -1);
    EXPECT_FALSE ((bool) global ("noAdd")) << "a MIDI processor has no routing matrix";
    EXPECT_EQ ((int) global ("noInputs"), -1);

    // Without the stereo-pair rule clear leaves nothing connected.
    m.setNumAllowedConnections (-1);
    r->clear();
    EXPECT_EQ (m.getConnectionForSourceChannel (0), -1);
    EXPECT_EQ (m.getConnectionForSourceChannel (1), -1);
}

TEST_F (ModuleHandles, SlotEffects)
{
    auto* slot = new SlotFX (&mc, "Slot");
    // Added before the script runs, as getSlotFX finds the slot by its ID; the effect chain owns
    // it from here on.
    synth->getEffectChain().getHandler()->add (slot, nullptr);

    runInit ("const var s = Synth.getSlotFX(\"Slot\");\n"
             "Globals.s = s;\n"
             "Globals.undef = s.setEffect(\"undefined\");\n"
             "Globals.id = s.getCurrentEffectId();\n"
             "Globals.list = s.getModuleList();\n"
             "Globals.current = s.getCurrentEffect();\n"
             "Globals.swapped = s.swap(5);\n"
             "Globals.notSlot = Synth.getSlotFX(\"Seven\");");

    auto* s = globalObject<ScriptingObjects::ScriptingSlotFX> ("s");
    ASSERT_NE (s, nullptr);
    EXPECT_TRUE (s->checkValidObject());
    EXPECT_EQ (s->getObjectName().toString(), "SlotFX");

    auto* undef = globalObject<ScriptingObjects::ScriptingEffect> ("undef");
    ASSERT_NE (undef, nullptr);
    EXPECT_FALSE (undef->checkValidObject()) << "\"undefined\" leaves the slot alone";
    EXPECT_EQ (global ("id").toString(), slot->getCurrentEffectId());
    EXPECT_TRUE (global ("list").isArray());
    EXPECT_FALSE ((bool) global ("swapped"));
    // "Seven" is an effect in the same chain but no slot, so the name is found and the handle
    // stays invalid.
    EXPECT_FALSE (globalObject<ScriptingObjects::ScriptingSlotFX> ("notSlot")->checkValidObject());
}

// Writing by element and reading by element aren't symmetrical. me["K"] = 0.5 sets attribute 0,
// the knob, and getAttribute(0) gives 0.5 back, but me["K"] as an expression still gives 1.0.
TEST_F (ModuleHandles, MidiProcessorElementsWriteAttributes)
{
    addPeerWithKnob();
    runInit ("const var me = Synth.getMidiProcessor(\"Peer\");\n"
             "me[\"K\"] = 0.5;\n"
             "Globals.byElement = me.getAttribute(0);\n"
             "Globals.read = me[\"K\"];\n"
             "me.setAttribute(0, 0.25);\n"
             "Globals.bySetter = me.getAttribute(0);");

    EXPECT_NEAR ((double) global ("byElement"), 0.5, 1e-6);
    EXPECT_EQ ((double) global ("read"), 1.0);
    EXPECT_NEAR ((double) global ("bySetter"), 0.25, 1e-6);
}

// A restore from a thread that may not wait for the voices rebuilds the
// module's children under the audio lock, never while a block renders them.
TEST_F (ModuleHandles, EveryHandleRestoresItsModuleUnderTheAudioLock)
{
    // The modulator and the MIDI processor are owned by the synth's chains, whereas the generator
    // below lives on the stack and belongs to no chain.
    auto* vel = new RecordingVelocity (&mc, "RecVel");
    synth->getGainChain()->getHandler()->add (vel, nullptr);
    auto* midi = new RecordingMidiProcessor (&mc);
    synth->getMidiProcessorChain()->getHandler()->add (midi, nullptr);
    RecordingGenerator generator (&mc);

    struct Case
    {
        const char* name;
        Processor* module;
        juce::var handle;
        // Kept beside the module pointer, because Processor and LockRecord are unrelated bases and
        // the one pointer doesn't convert to the other.
        LockRecord* record;
    };

    const Case cases[] = {
        { "modulator", vel, juce::var (new ScriptingModulator (processor, vel)), vel },
        { "generator", &generator, juce::var (new ScriptingSynth (processor, &generator)), &generator },
        { "MIDI processor", midi, juce::var (new ScriptingMidiProcessor (processor, midi)), midi },
    };

    for (const auto& c : cases)
    {
        // Each module is given its own exported state, so the restore fits its type and nothing
        // but the locking is in question.
        const auto state = ModuleTreeQueries::exportStateAsBase64 (c.module, false, false);
        call (*dynamic_cast<ApiClass*> (c.handle.getObject()), "restoreState", { state });

        EXPECT_EQ (c.record->numRestores, 1) << c.name;
        EXPECT_TRUE (c.record->underAudioLock) << c.name;
        // Asked on the thread that made the call, so a lock kept beyond the restore would show.
        EXPECT_FALSE (LockHelpers::ownsLockOfType (&mc, LockHelpers::Type::AudioLock)) << c.name << ": released again";
    }
}

// An insertion queued for the loading thread holds its chain weakly: once the
// chain is gone the new module is deleted, and nothing announces it.
TEST_F (ModuleHandles, AnInsertionWhoseChainWentMeanwhileDeletesTheModule)
{
    // Held by a unique_ptr so that the test can destroy the generator, and its gain chain with it,
    // while the insertion is still queued.
    auto owner = std::make_unique<TestGenerator> (&mc, "Owner");
    // Must come before the first block: only on the held clock does a block count as rendered and
    // move time on, by 512 / 44100 s or about 11.6 ms.
    holdTheClock();
    stepAudio (1);

    // The audio runs: from this thread the insertion waits for the loading
    // thread, which waits for a host that missed none of its blocks.
    auto* created = ScriptingObjects::ChildChains::addModule (owner->getGainChain(), "Constant", "Late", -1);
    ASSERT_NE (created, nullptr);
    // The only way to look at the module later, as the raw pointer is no use once it has been
    // deleted.
    juce::WeakReference<Processor> late (created);
    waitForTheLoadingThreadToSleep();
    // The wait above also returns when no tickets are left, so this tells a thread still waiting
    // from one that has given up.
    EXPECT_EQ (DrivenClock::sleeping.load(), 1) << "the loading thread ended its wait for a host that plays";
    // The module exists but has no parent yet, which proves that the insertion is still pending
    // when the chain goes.
    EXPECT_EQ (created->getParent(), nullptr);

    owner = nullptr;
    stepAudio (2); // the queued call's ticket silences the audio: its turn comes
    // Uses the fixture's synth for the marker call, which needs a module that is still alive; the
    // owner no longer is.
    drainLoadingThread (synth.get());
    pumpMessages();

    EXPECT_EQ (late.get(), nullptr);
    // The queued call left the audio suspended. It has to run again before the fixture is torn
    // down, and resumeAudio() first waits until the call's ticket is handed back.
    resumeAudio();
}

} // namespace taiv::test
