/*
 * Loads and clears whole container trees, where the modules themselves are replaced, unlike a user
 * preset, which sets values on modules that stay. The trees to load are mostly built under a
 * second RootController, exported and then loaded into the fixture's controller with
 * loadPresetInternal. Loading and clearing can leave work on the message queue, so tests usually
 * pump messages before they look at the result. The test on rebuild marks checks before pumping,
 * since there the effect has to be immediate.
 */
#include "tests/core/presets/PresetFixture.h"

#include "core/notify/CustomKeyboardState.h"
#include "controller/SampleManager.h"
#include "pools/ExpansionHandler.h"
#include "pools/PoolCollection.h"
#include "modules/effects/DelayEffect.h"
#include "modules/modulators/GlobalModulatorContainer.h"
#include "modules/modulators/GlobalModulators.h"
#include "modules/modulators/LfoModulator.h"

#include <thread>

namespace taiv::test
{
namespace
{

/** The tree of another container holding one generator, set up as the test asks. */
juce::ValueTree exportContainerWithOneGenerator (const juce::String& id,
                                                 const std::function<void (RootController&, TestGenerator&)>& setUp = {})
{
    // The controller and the chain end with this function. The returned tree is reference counted
    // and holds plain data, so it outlives them.
    RootController other;
    ModulatorSynthChain source (&other, "Source", 4);
    source.setFactoryType (new TestGeneratorFactory (&source));
    auto* generator = new TestGenerator (&other, id);
    source.getHandler()->add (generator, nullptr);

    // The default argument is an empty std::function, and calling that would throw.
    if (setUp)
        setUp (other, *generator);

    return source.exportAsValueTree();
}

TEST (WholePreset, ATreeThatIsNoContainerIsRefusedAndChangesNothing)
{
    // An invalid tree is refused, and so are two bare trees that have a type name and no
    // properties.
    for (const auto& tree : { juce::ValueTree(), juce::ValueTree ("Preset"), juce::ValueTree ("SynthChain") })
    {
        PresetFixture f;
        f.mc.loadPresetInternal (tree);
        pumpMessages();

        // Exactly one dialog is expected, and the size is asserted before its fields are read.
        ASSERT_EQ (f.dialogs->asked.size(), 1u);
        EXPECT_EQ (f.dialogs->asked[0].title, "No valid container");
        EXPECT_EQ (f.dialogs->asked[0].message, "This preset is not a container file");
        EXPECT_EQ (f.dialogs->asked[0].icon, 3);
        // The three modules of the fixture must still be there: the refusal has to come before the
        // old tree is cleared.
        EXPECT_EQ (f.root->getHandler()->getNumProcessors(), 3);
        EXPECT_EQ (f.root->getId(), "Master Chain");
    }
}

TEST (WholePreset, ClearingEmptiesTheTreeAndResetsTheRoot)
{
    PresetFixture f;
    // Root settings, routing, a macro name, a key colour and a global variable are changed first,
    // so that the checks below see a reset and not untouched defaults.
    f.root->setAttribute (ModulatorSynth::Gain, 0.5f, juce::dontSendNotification);
    f.root->setAttribute (ModulatorSynth::VoiceLimit, 12.0f, juce::dontSendNotification);
    f.root->getMatrix().setNumSourceChannels (4, juce::dontSendNotification);
    f.root->getMacroControlData (2)->name = "Cutoff";
    f.mc.getKeyboardState().setKeyColour (126, juce::Colours::red);
    f.mc.getGlobalVariableObject()->setProperty ("x", 1);

    f.mc.clearPreset();
    pumpMessages();

    EXPECT_EQ (f.root->getHandler()->getNumProcessors(), 0);
    EXPECT_FLOAT_EQ (f.root->getAttribute (ModulatorSynth::Gain), 1.0f);
    EXPECT_FLOAT_EQ (f.root->getAttribute (ModulatorSynth::Balance), 0.0f);
    EXPECT_FLOAT_EQ (f.root->getAttribute (ModulatorSynth::VoiceLimit), 64.0f);
    EXPECT_FLOAT_EQ (f.root->getAttribute (ModulatorSynth::KillFadeTime), 20.0f);
    // The four source channels go back to two, connected straight through: 0 to 0 and 1 to 1.
    EXPECT_EQ (f.root->getMatrix().getNumSourceChannels(), 2);
    EXPECT_EQ (f.root->getMatrix().getConnectionForSourceChannel (0), 0);
    EXPECT_EQ (f.root->getMatrix().getConnectionForSourceChannel (1), 1);
    // Macro names count from one, so index 2 goes back to "Macro 3".
    EXPECT_EQ (f.root->getMacroControlData (2)->name, "Macro 3");
    EXPECT_EQ (f.mc.getKeyboardState().getColourForSingleKey (126), juce::Colours::transparentBlack);
    EXPECT_EQ (f.mc.getGlobalVariableObject()->getProperties().size(), 0);
}

// Rebuilds asked for off the message thread wait there; a clear drops them
// at once, before the tree they name goes.
TEST (WholePreset, ClearingDropsTheRebuildMarksOfTheTree)
{
    PresetFixture f;
    auto* midiChain = f.root->getMidiProcessorChain();

    // The thread is joined at once, so nothing runs in parallel here. It is there to make the
    // requests come from off the message thread, where they are kept as pending.
    std::thread ([&]
    {
        midiChain->sendRebuildMessage (false);
        f.root->sendRebuildMessage (false);
    }).join();

    // Without this check the test would also pass if no mark had ever been set.
    ASSERT_TRUE (midiChain->isRebuildPending() && f.root->isRebuildPending());
    f.mc.clearPreset();
    // Checked before messages are pumped, since pumping could carry out the rebuilds and clear the
    // marks in another way.
    EXPECT_FALSE (midiChain->isRebuildPending());
    EXPECT_FALSE (f.root->isRebuildPending());
    pumpMessages();
}

TEST (WholePreset, TheCurrentSampleMapPoolIsTheProjectsOwn)
{
    PresetFixture f;
    auto* pools = f.mc.getProjectFileHandler().getPoolCollection();
    ASSERT_NE (pools, nullptr);
    // Two null pointers would compare equal, so the pool is checked for null before it is
    // compared.
    EXPECT_NE (f.mc.getCurrentSampleMapPool(), nullptr);
    EXPECT_EQ (f.mc.getCurrentSampleMapPool(), pools->getSampleMapPool());
}

// A generator's bypass flag is restored before its effect chain, so the master
// effects built after it would keep playing without the closing refresh.
TEST (WholePreset, ABypassedGeneratorSilencesTheMasterEffectsRestoredAfterIt)
{
    // The playing case guards against an effect that is silent whatever the flag says.
    for (const bool bypassed : { true, false })
    {
        PresetFixture f;
        // The loading root needs a factory that knows the test generator, matching the one the
        // source chain used.
        f.root->setFactoryType (new TestGeneratorFactory (f.root.get()));

        const auto tree = exportContainerWithOneGenerator ("Muted", [bypassed] (RootController& other, TestGenerator& g)
        {
            g.getEffectChain().getHandler()->add (new DelayEffect (&other, "Echo"), nullptr);
            // The qualified name calls the base class version directly and passes over any
            // override in the generator.
            g.Processor::setBypassed (bypassed, juce::dontSendNotification);
        });

        f.mc.loadPresetInternal (tree);
        pumpMessages();

        SCOPED_TRACE (bypassed ? "bypassed" : "playing");
        ASSERT_EQ (f.root->getHandler()->getNumProcessors(), 1);
        auto* generator = dynamic_cast<ModulatorSynth*> (f.root->getHandler()->getProcessor (0));
        ASSERT_NE (generator, nullptr);
        ASSERT_EQ (generator->getEffectChain().getNumChildProcessors(), 1);
        auto* echo = dynamic_cast<MasterEffectProcessor*> (generator->getEffectChain().getChildProcessor (0));
        ASSERT_NE (echo, nullptr);

        EXPECT_EQ (generator->isBypassed(), bypassed);
        EXPECT_EQ (generator->isSoftBypassed(), bypassed);
        // Both sides are bools: a bypassed generator needs an effect in any state but Running, a
        // playing one needs exactly Running.
        EXPECT_EQ (echo->getSoftBypassState() != MasterEffectProcessor::Running, bypassed);
    }
}

TEST (WholePreset, LoadingReplacesTheTreeAndNamesARootWithoutId)
{
    PresetFixture f;
    f.root->setFactoryType (new TestGeneratorFactory (f.root.get()));

    auto tree = exportContainerWithOneGenerator ("Lonely");
    // Without the id the load has no name for the root and falls back to "MainSynthChain"; the
    // generator below keeps its own.
    tree.removeProperty ("ID", nullptr);

    f.mc.loadPresetInternal (tree);
    pumpMessages();

    EXPECT_TRUE (f.dialogs->asked.empty());
    EXPECT_EQ (f.root->getId(), "MainSynthChain");
    ASSERT_EQ (f.root->getHandler()->getNumProcessors(), 1);
    EXPECT_EQ (f.root->getHandler()->getProcessor (0)->getId(), "Lonely");
    EXPECT_EQ (f.mc.getSampleManager().getPreloadMessage(), "Compiling scripts...");
    // No MIDI automation may be left waiting once the load is through.
    EXPECT_FALSE (f.mc.getMidiControllerAutomationHandler().getPendingAutomationTree().isValid());
}

// The gain chain is restored before the container it reads from; the load
// connects it afterwards, as start-up does, without an audio preparation.
TEST (WholePreset, LoadingConnectsGlobalModulatorsRestoredBeforeTheirSource)
{
    // Declared outside the block, so that the tree remains when the source modules are gone and
    // the load has nothing but data to work from.
    juce::ValueTree tree;

    {
        RootController other;
        ModulatorSynthChain source (&other, "Source", 4);
        // Connecting by name searches the controller's tree, so the source chain has to be its
        // root by then.
        other.root = &source;

        auto* container = new GlobalModulatorContainer (&other, "GC", 4);
        source.getHandler()->add (container, nullptr);
        container->getGlobalChain()->getHandler()->add (new LfoModulator (&other, "LFO", 1, Modulation::GlobalMode), nullptr);

        auto* member = new GlobalTimeVariantModulator (&other, "member", 1, Modulation::GainMode);
        source.getGainChain()->getHandler()->add (member, nullptr);
        // The name is made of the container's id and the modulator's id. The connection is made
        // before the export, so the tree carries it.
        ASSERT_TRUE (member->connectToGlobalModulator ("GC:LFO"));

        tree = source.exportAsValueTree();
        // Locals are destroyed in reverse order, so the chain goes before its controller, which
        // must not keep a pointer to it.
        other.root = nullptr;
    }

    PresetFixture f;
    // A sample rate of zero or less shows that audio was never prepared, so a connection found
    // below was made by the load itself.
    ASSERT_LE (f.mc.getProcessingSampleRate(), 0.0) << "no preparation reconnects it";
    f.mc.loadPresetInternal (tree);
    pumpMessages();

    ASSERT_EQ (f.root->getGainChain()->getHandler()->getNumProcessors(), 1);
    auto* member = dynamic_cast<GlobalTimeVariantModulator*> (f.root->getGainChain()->getHandler()->getProcessor (0));
    ASSERT_NE (member, nullptr);
    // An empty pending connection means the name has been resolved, and the source is then checked
    // to be the loaded LFO.
    EXPECT_EQ (member->getPendingConnection(), "");
    ASSERT_NE (member->getSourceModulator(), nullptr);
    EXPECT_EQ (member->getSourceModulator()->getId(), "LFO");
}

TEST (WholePreset, ClearingReleasesTheIncludedScriptFiles)
{
    PresetFixture f;
    const auto scripts = f.folder.get().getChildFile ("Scripts");
    // Asking for a path registers it, so two different paths give two entries for the clear to
    // release.
    f.mc.findOrCreateExternalScriptFile (scripts.getChildFile ("a.js"));
    f.mc.findOrCreateExternalScriptFile (scripts.getChildFile ("b.js"));
    ASSERT_EQ (f.mc.getExternalScriptFiles().size(), 2);

    f.mc.clearPreset();
    pumpMessages();
    EXPECT_EQ (f.mc.getExternalScriptFiles().size(), 0);
}

/** Records each rebuild of the root and each preset-load message with the
    preload message shown at that moment. */
struct InterfaceRebuildRecorder : public Processor::DeleteListener,
                                  public MainController::LockFreeDispatcher::PresetLoadListener
{
    explicit InterfaceRebuildRecorder (MainController& c) : mc (c) {}

    // DeleteListener requires this override; deletions are of no interest here.
    void moduleDeleted (Processor*) override {}
    void rebuildChildList (bool force) override
    {
        // The clear rebuilds the emptied tree; what comes after the load counts here.
        if (message() != "Closing...")
            events.add ("rebuild " + juce::String (force ? "forced" : "plain") + ": " + message());
    }

    void presetLoaded() override { events.add ("loaded: " + message()); }

    // Read at the time of each event, so an entry shows which stage the load had reached.
    juce::String message() const { return mc.getSampleManager().getPreloadMessage(); }

    MainController& mc;
    juce::StringArray events;
};

// A project whose expansions are whole instruments rebuilds its interface
// after a whole preset, on the message thread; others leave that to the
// interface they have.
TEST (WholePreset, AFullExpansionProjectRebuildsTheInterfaceAfterTheLoad)
{
    // The expected events are joined with "|" in the order they came, and an empty text means
    // none. With "Full" there is one forced rebuild during "Building UI..." and then the loaded
    // message at "Done...".
    struct Case { const char* setting; const char* events; const char* lastMessage; };
    const Case cases[] = {
        { "Full", "rebuild forced: Building UI...|loaded: Done...", "Done..." },
        { "FilesOnly", "", "Compiling scripts..." },
        { "Disabled", "", "Compiling scripts..." },
    };

    for (const auto& c : cases)
    {
        PresetFixture f;
        f.root->setFactoryType (new TestGeneratorFactory (f.root.get()));
        // The expansion type has to be set before the load, which decides by it whether to rebuild
        // the interface.
        ExpansionHandler handler (&f.mc);
        handler.setExpansionTypeFromSetting (c.setting);

        InterfaceRebuildRecorder recorder (f.mc);
        // The load replaces what the root contains and not the root itself, so a listener on it
        // sees the rebuilds that follow.
        f.root->addDeleteListener (&recorder);
        f.mc.getLockFreeDispatcher().addPresetLoadListener (&recorder);

        f.mc.loadPresetInternal (exportContainerWithOneGenerator ("Lonely"));
        pumpMessages();

        EXPECT_EQ (recorder.events.joinIntoString ("|"), c.events) << c.setting;
        EXPECT_EQ (recorder.message(), c.lastMessage) << c.setting;
        ASSERT_EQ (f.root->getHandler()->getNumProcessors(), 1) << c.setting;

        // The recorder is destroyed before the fixture, so it must be off both lists by the end of
        // each round.
        f.mc.getLockFreeDispatcher().removePresetLoadListener (&recorder);
        f.root->removeDeleteListener (&recorder);
    }
}

} // namespace
} // namespace taiv::test
