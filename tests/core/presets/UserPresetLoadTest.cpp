/*
 * Feeds user preset trees to the preset handler and reads back what arrived in the interface, the
 * modules, the MIDI and MPE state and the registered listeners. The usual path is a tree from
 * presetWithKnob, extended with "Modules", "MidiAutomation" or other children, passed to
 * loadUserPreset and then compared with live values. The applied notification arrives through the
 * message queue, so tests that count it pump messages first. Recording listeners are stack objects
 * registered by address, and the tests unregister them before they go. The last two tests cover
 * module ids, by which presets find their modules.
 */
#include "tests/core/presets/PresetFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/modules/tree/ModuleTreeText.h"

#include "modules/ModuleTreeQueries.h"
#include "core/threads/ListenerDelivery.h"
#include "core/threads/LockFreeDispatcher.h"

#include <thread>

namespace taiv::test
{
namespace
{

// Attribute 0 of the interface is the value presetWithKnob puts in a preset, so this reads back
// what a load applied.
float knobOf (PresetFixture& f) { return f.iface->getAttribute (0); }

TEST (UserPresetLoad, AppliesContentModulesAutomationAndTellsListeners)
{
    PresetFixture f;
    RecordingPresetListener listener;
    f.presets().addListener (&listener);
    // The load gets a tree and no file, so the file the listener is later told about has to be set
    // here.
    f.presets().setCurrentlyLoadedFile (f.folder.get().getChildFile ("Current.preset"));

    // A module has to be registered before its state in a preset counts; states of unregistered
    // modules are refused.
    f.presets().addStoredModuleData ("Osc", f.osc);

    auto preset = f.presetWithKnob (0.3f);
    juce::ValueTree modules ("Modules");
    auto oscState = f.osc->exportAsValueTree();
    // The edit goes to the exported tree and leaves the module alone, so the module gets this gain
    // through the load.
    oscState.setProperty ("Gain", 0.7f, nullptr);
    modules.appendChild (oscState, nullptr);
    preset.appendChild (modules, nullptr);

    // MPE is switched on first, as otherwise finding it off after the load would prove nothing.
    f.mc.getMidiControllerAutomationHandler().getMPEData().setMpeMode (true);
    f.presets().loadUserPreset (preset, true);

    // Comparing the whole log also shows that the content was restored exactly once.
    EXPECT_EQ (f.access.log, juce::StringArray ({ "content:0.30" }));
    EXPECT_NEAR (knobOf (f), 0.3f, 1e-6f);
    EXPECT_NEAR (f.osc->getAttribute (0), 0.7f, 1e-6f);

    // No "MPEData": MPE goes off.
    EXPECT_FALSE (f.mc.getMidiControllerAutomationHandler().getMPEData().isMpeEnabled());

    // The listeners hear it on the message thread, with the file current before.
    EXPECT_TRUE (listener.applied.isEmpty() || juce::MessageManager::getInstance()->isThisTheMessageThread());
    pumpMessages();
    // The size is asserted before the element is read, so a missing notification ends the test
    // here instead of reading past the end.
    ASSERT_EQ (listener.applied.size(), 1);
    EXPECT_EQ (listener.applied[0].getFileName(), "Current.preset");

    f.presets().removeListener (&listener);
}

TEST (UserPresetLoad, AFilterReplacesThePresetForTheNextListenerToo)
{
    PresetFixture f;
    RecordingPresetListener first, second;
    // The order of registration matters: the preset goes in with 0.1, the first listener hands
    // back the 0.9 tree, the second listener is shown that tree, and the knob ends at 0.9.
    first.replacement = f.presetWithKnob (0.9f);
    f.presets().addListener (&first);
    f.presets().addListener (&second);

    f.presets().loadUserPreset (f.presetWithKnob (0.1f), false);

    EXPECT_NEAR (knobOf (f), 0.9f, 1e-6f);
    ASSERT_EQ (second.seen.size(), 1);
    // isEquivalentTo compares content, so the second listener may be given either the same tree or
    // an equal copy.
    EXPECT_TRUE (second.seen[0].isEquivalentTo (first.replacement));

    f.presets().removeListener (&first);
    f.presets().removeListener (&second);
}

TEST (UserPresetLoad, CustomDataReachesListenersOnlyAsObjectOrArray)
{
    PresetFixture f;
    RecordingPresetListener listener;
    f.presets().addListener (&listener);
    // With this switch on, the load reads the "CustomJSON" child instead of interface values,
    // which is why the presets below carry no knob value.
    f.presets().setUseCustomDataModel (true);

    struct Case
    {
        const char* data;
        bool delivered;
    };

    // Parsing alone is not enough: 42 and "text" are valid JSON but plain values, so they are
    // dropped just as the unreadable text is. The array and the object get through.
    for (const auto& c : { Case { "42", false }, Case { "[1, 2]", true }, Case { "{\"a\": 1}", true },
                           Case { "\"text\"", false }, Case { "not json", false } })
    {
        // One listener serves all cases, so what the previous case delivered must go before the
        // count is checked.
        listener.customData.clear();
        juce::ValueTree preset ("Preset");
        juce::ValueTree custom ("CustomJSON");
        custom.setProperty ("Data", c.data, nullptr);
        preset.appendChild (custom, nullptr);

        f.presets().loadUserPreset (preset, false);
        EXPECT_EQ (listener.customData.size(), c.delivered ? 1 : 0) << c.data;
    }

    // The interface values are not touched with the custom data model.
    EXPECT_TRUE (f.access.log.isEmpty());

    // A text the reader refuses is logged with the reason.
    {
        // The capture is set up before the load, so that the message logged during it is caught.
        LogCapture log;
        juce::ValueTree preset ("Preset");
        juce::ValueTree custom ("CustomJSON");
        // The exponent is one more than a signed 32-bit integer can hold (2147483647), so the text
        // is well formed but its number cannot be read.
        custom.setProperty ("Data", "{\"a\": 1e2147483648}", nullptr);
        preset.appendChild (custom, nullptr);
        listener.customData.clear();
        f.presets().loadUserPreset (preset, false);
        EXPECT_TRUE (listener.customData.isEmpty());
        EXPECT_TRUE (log.lines.contains ("The preset's custom data is not read: The JSON text holds a number too large to read"))
            << log.lines.joinIntoString ("\n");
    }

    f.presets().removeListener (&listener);
}

// An absent "MidiAutomation" child and an empty one mean different things: the first leaves the
// current assignments, the second replaces them with none.
TEST (UserPresetLoad, MissingMidiAutomationKeepsAssignments)
{
    PresetFixture f;
    auto& automation = f.mc.getMidiControllerAutomationHandler();
    automation.restoreFromValueTree (automationTree ({ assignment (7, "Osc", "Gain") }));
    // Makes sure there is an assignment to keep or lose; without it the final zero would pass on a
    // handler that was empty all along.
    ASSERT_EQ (automation.getNumAssignments (7), 1);

    f.presets().loadUserPreset (f.presetWithKnob (0.5f), false);
    EXPECT_EQ (automation.getNumAssignments (7), 1);

    // The same knob value is used again, so the empty child is the one difference between the two
    // loads.
    auto withEmpty = f.presetWithKnob (0.5f);
    withEmpty.appendChild (juce::ValueTree ("MidiAutomation"), nullptr);
    f.presets().loadUserPreset (withEmpty, false);
    EXPECT_EQ (automation.getNumAssignments (7), 0);
}

// An exception from the interface restore must not leave loadUserPreset, and the steps after it
// still have to run: MPE goes off and the listener is told once.
TEST (UserPresetLoad, AThrowingInterfaceStillFinishesTheLoad)
{
    PresetFixture f;
    RecordingPresetListener listener;
    f.presets().addListener (&listener);
    f.access.throwOnRestore = true;

    f.mc.getMidiControllerAutomationHandler().getMPEData().setMpeMode (true);
    f.presets().loadUserPreset (f.presetWithKnob (0.5f), false);
    EXPECT_FALSE (f.mc.getMidiControllerAutomationHandler().getMPEData().isMpeEnabled());
    pumpMessages();
    EXPECT_EQ (listener.applied.size(), 1);
    f.presets().removeListener (&listener);
}

TEST (UserPresetLoad, UndoOfTwoLoadsInOneTransactionReturnsToBeforeTheFirst)
{
    PresetFixture f;
    auto* undo = f.mc.getControlUndoManager();
    // The handler setting and the second argument of loadUserPreset are both on for the undoable
    // loads; the end of the test shows that the setting by itself records nothing.
    f.presets().setUseUndoForPresetLoading (true);
    f.iface->setAttribute (0, 0.2f, juce::dontSendNotification);

    // One transaction is opened for both loads, so they are undone as one step. The knob goes 0.2,
    // 0.4, 0.6, and a single undo must lead to 0.2 and not stop at 0.4.
    undo->beginNewTransaction();
    f.presets().loadUserPreset (f.presetWithKnob (0.4f), true);
    f.presets().loadUserPreset (f.presetWithKnob (0.6f), true);
    EXPECT_NEAR (knobOf (f), 0.6f, 1e-6f);

    ASSERT_TRUE (undo->undo());
    EXPECT_NEAR (knobOf (f), 0.2f, 1e-6f);
    // Nothing may be left to undo, which shows that the second load did not open a transaction of
    // its own.
    EXPECT_FALSE (undo->canUndo());

    // Redo runs the whole step again and so ends at the value of the second load.
    ASSERT_TRUE (undo->redo());
    EXPECT_NEAR (knobOf (f), 0.6f, 1e-6f);

    // Without asking for undo no action is made.
    undo->clearUndoHistory();
    f.presets().loadUserPreset (f.presetWithKnob (0.1f), false);
    EXPECT_FALSE (undo->canUndo());
}

// A removed property is neither written to a preset nor taken from one. The load puts it back to
// the value the module had when it was registered.
TEST (UserPresetLoad, ExcludedPropertiesKeepTheirCreationValues)
{
    PresetFixture f;
    // This is the value to be remembered, so it has to be set before addStoredModuleData is
    // called.
    f.osc->setAttribute (1, 0.25f, juce::dontSendNotification); // Balance
    // The object is reference counted, and the juce::var made from it below takes over its
    // lifetime, so it is not deleted by hand.
    auto* description = new juce::DynamicObject();
    description->setProperty ("ID", "Osc");
    // The second name matches no property of the module and must be tolerated without disturbing
    // the first.
    description->setProperty ("RemovedProperties", juce::Array<juce::var> { "Balance", "NoSuchProperty" });
    f.presets().addStoredModuleData (juce::var (description), f.osc);

    // The tree starts out invalid and is filled by writeModuleStates through the reference.
    juce::ValueTree written;
    f.presets().writeModuleStates (written, f.root.get());
    ASSERT_EQ (written.getNumChildren(), 1);
    EXPECT_FALSE (written.getChild (0).hasProperty ("Balance"));
    // The state of the editors is not part of what a preset stores for a module, so it must be
    // missing from the written child.
    EXPECT_FALSE (written.getChild (0).getChildWithName ("EditorStates").isValid());

    // Balance now has three candidates: 0.25 from registration, -0.5 as the live value and 0.9 in
    // the preset. Distinct numbers make clear which one wins, and it must be 0.25.
    f.osc->setAttribute (1, -0.5f, juce::dontSendNotification);
    auto preset = f.presetWithKnob (0.5f);
    juce::ValueTree modules ("Modules");
    auto state = f.osc->exportAsValueTree();
    state.setProperty ("Balance", 0.9f, nullptr);
    state.setProperty ("Gain", 0.4f, nullptr);
    modules.appendChild (state, nullptr);

    // Another module type under the same id is left alone.
    auto foreign = state.createCopy();
    // The foreign state is appended after the real one, so if it were applied by id alone, its
    // 0.01 would overwrite the 0.4 expected below.
    foreign.setProperty ("Type", "Other", nullptr);
    foreign.setProperty ("Gain", 0.01f, nullptr);
    modules.appendChild (foreign, nullptr);
    preset.appendChild (modules, nullptr);

    f.presets().loadUserPreset (preset, false);
    EXPECT_NEAR (f.osc->getAttribute (1), 0.25f, 1e-6f);
    EXPECT_NEAR (f.osc->getAttribute (0), 0.4f, 1e-6f);
}

juce::String loggedText (MainController& mc)
{
    auto& logger = mc.getDebugLogger();
    // The timer callback is run by hand so that messages still waiting are in the file before it
    // is read, without waiting for the timer.
    logger.timerCallback();
    return logger.getLogFile().loadFileAsString();
}

// A preset from elsewhere restores only the modules the project stores with
// presets: another module's child is refused in the debug log, and the rest
// of the preset still loads.
TEST (UserPresetLoad, AModuleTheProjectDoesNotStoreIsRefusedInTheLogAndTheRestLoads)
{
    PresetFixture f;
    auto& logger = f.mc.getDebugLogger();
    // The log is read back from its file, so the file has to be open before the load writes the
    // refusals.
    ASSERT_TRUE (logger.openLogFile().wasOk());
    // Of the three modules whose states go into the preset, this is the one that is registered.
    f.presets().addStoredModuleData ("Noise", f.noise);

    auto preset = f.presetWithKnob (0.3f);
    juce::ValueTree modules ("Modules");

    // The casts give the braced list a single element type, which the range loop needs to deduce
    // it.
    for (auto* m : { static_cast<Processor*> (f.osc), static_cast<Processor*> (f.noise) })
    {
        auto state = m->exportAsValueTree();
        state.setProperty ("Gain", 0.2f, nullptr);
        modules.appendChild (state, nullptr);
    }

    auto root = f.root->exportAsValueTree();
    root.setProperty ("Gain", 0.1f, nullptr);
    // Without its children the root's state carries just its own values, so a refusal of it is
    // told apart from one of the modules below it.
    root.getChildWithName ("ChildProcessors").removeAllChildren (nullptr);
    modules.appendChild (root, nullptr);
    preset.appendChild (modules, nullptr);

    // Structure and gains are recorded before the load, so the checks compare with the real
    // earlier state and not with assumed defaults.
    const auto tree = describeModuleTree (*f.root);
    const auto oscGain = f.osc->getAttribute (0), rootGain = f.root->getAttribute (0);
    f.presets().loadUserPreset (preset, false);

    EXPECT_NEAR (f.osc->getAttribute (0), oscGain, 1e-6f);
    EXPECT_NEAR (f.root->getAttribute (0), rootGain, 1e-6f);
    EXPECT_EQ (describeModuleTree (*f.root), tree);
    EXPECT_NEAR (f.noise->getAttribute (0), 0.2f, 1e-6f);
    // The refused states must not stop the rest: the interface value still arrives.
    EXPECT_NEAR (knobOf (f), 0.3f, 1e-6f);

    const auto log = loggedText (f.mc);
    EXPECT_TRUE (log.contains ("Module state \"Osc\" refused")) << log;
    EXPECT_TRUE (log.contains ("Module state \"Master Chain\" refused")) << log;
    EXPECT_FALSE (log.contains ("\"Noise\" refused")) << log;
    logger.closeLog();
}

// Even a stored module takes values only: a chain keeps its modules, the
// modules keep their own, and each takes the values carried for it by id.
TEST (UserPresetLoad, AStoredChainKeepsItsModulesAndTakesTheirValues)
{
    PresetFixture f;
    // The root itself is registered here, so its exported state, children included, is accepted
    // under its id.
    f.presets().addStoredModuleData ("Master Chain", f.root.get());

    auto state = f.root->exportAsValueTree();
    state.setProperty ("Gain", 0.5f, nullptr);
    auto children = state.getChildWithName ("ChildProcessors");
    // A ValueTree is a handle to shared data, so changing the child found here changes the state
    // that goes into the preset.
    children.getChildWithProperty ("ID", "Osc").setProperty ("Gain", 0.6f, nullptr);
    children.getChildWithProperty ("ID", "Osc").setProperty ("Bypassed", true, nullptr);
    // The interface is missing from the state but must stay in the tree. Its knob still gets 0.4,
    // which comes from the preset's own content and not from this chain state.
    children.removeChild (children.getChildWithProperty ("ID", "Interface"), nullptr);

    // Another type under a module's id gives it nothing.
    children.getChildWithProperty ("ID", "Noise").setProperty ("Type", "SineSynth", nullptr);
    children.getChildWithProperty ("ID", "Noise").setProperty ("Gain", 0.01f, nullptr);

    // This is a valid module state under an id the chain does not have. No module may be created
    // for it.
    auto stranger = f.osc->exportAsValueTree();
    stranger.setProperty ("ID", "Stranger", nullptr);
    children.appendChild (stranger, nullptr);

    auto preset = f.presetWithKnob (0.4f);
    juce::ValueTree modules ("Modules");
    modules.appendChild (state, nullptr);
    preset.appendChild (modules, nullptr);

    const auto tree = describeModuleTree (*f.root);
    const auto noiseGain = f.noise->getAttribute (0);
    f.presets().loadUserPreset (preset, false);

    // An equal description covers both directions: no module left out of the state was removed,
    // and none was added from it.
    EXPECT_EQ (describeModuleTree (*f.root), tree);
    EXPECT_EQ (ModuleTreeQueries::getFirstProcessorWithId (f.root.get(), "Stranger"), nullptr);
    EXPECT_NEAR (f.root->getAttribute (0), 0.5f, 1e-6f);
    EXPECT_NEAR (f.osc->getAttribute (0), 0.6f, 1e-6f);
    EXPECT_TRUE (f.osc->isBypassed());
    EXPECT_NEAR (f.noise->getAttribute (0), noiseGain, 1e-6f);
    EXPECT_NEAR (knobOf (f), 0.4f, 1e-6f);
}

// One step from the file named by current, forwards if next is true, and the file it must land on;
// names are without extension.
struct SteppingCase
{
    const char* current;
    bool next;
    const char* expected;
};

TEST (UserPresetLoad, SteppingWrapsThroughTheFolder)
{
    // C is last and A is first, so a step past either end comes out at the other. "Gone" names a
    // file that was never written, and from there both directions lead to the first preset.
    for (const auto& c : { SteppingCase { "C", true, "A" }, SteppingCase { "C", false, "B" }, SteppingCase { "A", false, "C" },
                           SteppingCase { "Gone", true, "A" }, SteppingCase { "Gone", false, "A" } })
    {
        PresetFixture f;

        for (auto name : { "A", "B", "C" })
            UserPresetFiles::writePresetFile (f.mc, f.folder.get().getChildFile (juce::String (name) + ".preset"), false);

        f.presets().setCurrentlyLoadedFile (f.folder.get().getChildFile (juce::String (c.current) + ".preset"));
        // The second argument is false here, so the step is not held to one category; the next
        // test passes true.
        f.presets().stepUserPreset (c.next, false);
        EXPECT_EQ (f.presets().getCurrentlyLoadedFile().getFileNameWithoutExtension(), c.expected) << c.current;
    }
}

TEST (UserPresetLoad, OnePresetStepsNowhereAndSameFolderStaysInItsCategory)
{
    PresetFixture f;
    const auto pads = f.folder.get().getChildFile ("Pads");
    const auto keys = f.folder.get().getChildFile ("Keys");
    pads.createDirectory();
    keys.createDirectory();
    UserPresetFiles::writePresetFile (f.mc, pads.getChildFile ("P1.preset"), false);
    UserPresetFiles::writePresetFile (f.mc, pads.getChildFile ("P2.preset"), false);
    UserPresetFiles::writePresetFile (f.mc, keys.getChildFile ("K1.preset"), false);

    // P2 is the last preset in Pads. With the step held to the folder, it wraps to P1 and does not
    // cross to K1.
    f.presets().setCurrentlyLoadedFile (pads.getChildFile ("P2.preset"));
    f.presets().stepUserPreset (true, true);
    EXPECT_EQ (f.presets().getCurrentlyLoadedFile().getFileName(), "P1.preset");

    // K1 is alone in its folder, so the step comes back to it, although other folders have
    // presets.
    f.presets().setCurrentlyLoadedFile (keys.getChildFile ("K1.preset"));
    f.presets().stepUserPreset (true, true);
    EXPECT_EQ (f.presets().getCurrentlyLoadedFile().getFileName(), "K1.preset");
}

TEST (UserPresetLoad, LoadFromAnotherThreadWhileTheMessageThreadEdits)
{
    PresetFixture f;
    // The flag is atomic because the loader thread sets it while this thread polls it.
    std::atomic<bool> done { false };

    std::thread loader ([&]
    {
        for (int i = 0; i < 20; ++i)
            f.presets().loadUserPreset (f.presetWithKnob ((float) i / 20.0f), false);

        done = true;
    });

    RecordingPresetListener listener;

    // The listener list and the current file are changed while loads run on the other thread, and
    // the queue is pumped in between. The listener is removed again in each round, so it is not
    // registered when it goes out of scope.
    while (! done)
    {
        f.presets().addListener (&listener);
        f.presets().setCurrentlyLoadedFile (f.folder.get().getChildFile ("X.preset"));
        f.presets().removeListener (&listener);
        pumpMessages();
    }

    // The thread is joined and the queue emptied before the knob is read, so the last load has
    // taken effect: i ends at 19, which gives 0.95.
    loader.join();
    pumpMessages();
    EXPECT_NEAR (knobOf (f), 19.0f / 20.0f, 1e-6f);
}

/** A preset listener whose follow-up is handed on past the delivery, as the
    script's post-load callback and the host report are, and one told later. */
struct HandingOnListener : public MainController::UserPresetHandler::Listener
{
    HandingOnListener (juce::StringArray& e, juce::String w) : events (e), what (std::move (w)) {}

    void onUserPresetApplied (const juce::File&) override
    {
        // The lambda captures this, so the listener has to live until the outermost delivery has
        // ended and the call has run.
        ListenerDelivery::callAfterDelivery ([this] { events.add (what); });
    }

    void onUserPresetListChanged() override {}

    juce::StringArray& events;
    juce::String what;
};

// Notes its event directly within the delivery. Registered last, it marks the point where every
// listener has had its turn, which the handed-on entries must follow.
struct ToldListener : public MainController::UserPresetHandler::Listener
{
    explicit ToldListener (juce::StringArray& e) : events (e) {}
    void onUserPresetApplied (const juce::File&) override { events.add ("later listener told"); }
    void onUserPresetListChanged() override {}
    juce::StringArray& events;
};

// Serves as a negative check: its entry is in none of the expected lists, so one call from the
// dispatcher makes the comparison fail.
struct PresetLoadedRecorder : public MainController::LockFreeDispatcher::PresetLoadListener
{
    explicit PresetLoadedRecorder (juce::StringArray& e) : events (e) {}
    void presetLoaded() override { events.add ("preset loaded"); }
    juce::StringArray& events;
};

// The post-load step inside another delivery on the message thread (a pool's
// or another handler's listener that loads a preset): what its listeners hand
// on waits for the outer delivery and keeps its order. A user preset leaves the
// interface standing, so the dispatcher's preset-loaded listeners (which rebuild
// it) hear nothing.
TEST (UserPresetLoad, ThePostLoadCallbackAndHostReportComeAfterEveryListenerInOrder)
{
    struct Case
    {
        const char* name;
        bool insideAnotherDelivery;
        juce::StringArray expected;
    };

    // The two handing-on listeners are registered first, yet their entries come last and in order
    // of registration. In the nested case they also wait for the entry the outer delivery adds
    // after the load step.
    const Case cases[] = {
        { "alone", false, { "later listener told", "post-load callback", "host report" } },
        { "inside another delivery", true,
          { "later listener told", "outer delivery's later listener", "post-load callback", "host report" } },
    };

    for (const auto& c : cases)
    {
        PresetFixture f;
        juce::StringArray events;
        HandingOnListener callback (events, "post-load callback"), report (events, "host report");
        ToldListener later (events);
        PresetLoadedRecorder loaded (events);
        f.presets().addListener (&callback);
        f.presets().addListener (&report);
        f.presets().addListener (&later);
        f.mc.getLockFreeDispatcher().addPresetLoadListener (&loaded);

        const auto postLoad = [&]
        {
            f.presets().postPresetLoad();
            // The dispatcher's timer is run by hand, so a preset-loaded message, had one been
            // queued, would show up in the events now.
            f.mc.getLockFreeDispatcher().timerCallback();
        };

        if (c.insideAnotherDelivery)
        {
            // The delivery lasts as long as this object, so it needs a name: a temporary would end
            // on the same line. The calls handed on run when the block closes, before the events
            // are compared.
            const ListenerDelivery outer;
            postLoad();
            events.add ("outer delivery's later listener");
        }
        else
        {
            postLoad();
        }

        EXPECT_EQ (events.joinIntoString (", "), c.expected.joinIntoString (", ")) << c.name;

        f.mc.getLockFreeDispatcher().removePresetLoadListener (&loaded);
        f.presets().removeListener (&later);
        f.presets().removeListener (&report);
        f.presets().removeListener (&callback);
    }
}

TEST (ModuleIds, BlanksAndEmptyIdsGiveNoPooledId)
{
    PresetFixture f;

    struct Case
    {
        const char* id;
        bool pooled;
    };

    // The id is kept as given in every case; what differs is whether an Identifier is made of it.
    // A blank or an empty text gives an invalid one, while the punctuation in the last case is
    // accepted.
    for (const auto& c : { Case { "Osc 2", false }, Case { "", false }, Case { "Osc_2", true }, Case { "a#b@c$d%e:f-g", true } })
    {
        f.osc->setModuleId (c.id, juce::dontSendNotification);
        EXPECT_EQ (f.osc->getId(), c.id);
        EXPECT_EQ (f.osc->getIDAsIdentifier().isValid(), c.pooled) << c.id;
    }
}

TEST (ModuleIds, NewSynthContainerNumbersItsGeneratorsAndTheirChains)
{
    PresetFixture f;
    auto* group = new ModulatorSynthChain (&f.mc, "Container", 4);
    auto* a = new TestGenerator (&f.mc, "Osc");
    auto* b = new TestGenerator (&f.mc, "Osc");
    group->getHandler()->add (a, nullptr);
    group->getHandler()->add (b, nullptr);
    auto* groupEffect = new HalvingMonoEffect (&f.mc, "Gain");
    group->getEffectChain().getHandler()->add (groupEffect, nullptr);
    auto* voiceEffect = new HalvingMonoEffect (&f.mc, "Gain");
    a->getEffectChain().getHandler()->add (voiceEffect, nullptr);
    // The group joins the tree before its ids are made unique, so the "Osc" that the fixture
    // already holds counts as taken.
    f.root->getHandler()->add (group, nullptr);

    ModuleTreeQueries::makeIdsUnique (group);

    // The two generators follow the fixture's "Osc" and become Osc2 and Osc3. The group's effect
    // is the first "Gain" and keeps its name, so the one inside the generator's chain becomes
    // Gain2.
    EXPECT_EQ (group->getId(), "Container1");
    EXPECT_EQ (a->getId(), "Osc2");
    EXPECT_EQ (b->getId(), "Osc3");
    EXPECT_EQ (groupEffect->getId(), "Gain");
    EXPECT_EQ (voiceEffect->getId(), "Gain2");

    // The root keeps its id.
    ModuleTreeQueries::makeIdsUnique (f.root.get());
    EXPECT_EQ (f.root->getId(), "Master Chain");
}

} // namespace
} // namespace taiv::test
