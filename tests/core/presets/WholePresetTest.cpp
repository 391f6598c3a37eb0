#include "tests/core/presets/PresetFixture.h"

#include "core/notify/CustomKeyboardState.h"
#include "core/threads/SampleManager.h"

namespace taiv::test
{
namespace
{

TEST (WholePreset, ATreeThatIsNoContainerIsRefusedAndChangesNothing)
{
    for (const auto& tree : { juce::ValueTree(), juce::ValueTree ("Preset"), juce::ValueTree ("SynthChain") })
    {
        PresetFixture f;
        f.mc.loadPresetInternal (tree);
        pumpMessages();

        ASSERT_EQ (f.dialogs->asked.size(), 1u);
        EXPECT_EQ (f.dialogs->asked[0].title, "No valid container");
        EXPECT_EQ (f.dialogs->asked[0].message, "This preset is not a container file");
        EXPECT_EQ (f.dialogs->asked[0].icon, 3);
        EXPECT_EQ (f.root->getHandler()->getNumProcessors(), 3);
        EXPECT_EQ (f.root->getId(), "Master Chain");
    }
}

TEST (WholePreset, ClearingEmptiesTheTreeAndResetsTheRoot)
{
    PresetFixture f;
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
    EXPECT_EQ (f.root->getMatrix().getNumSourceChannels(), 2);
    EXPECT_EQ (f.root->getMatrix().getConnectionForSourceChannel (0), 0);
    EXPECT_EQ (f.root->getMatrix().getConnectionForSourceChannel (1), 1);
    EXPECT_EQ (f.root->getMacroControlData (2)->name, "Macro 3");
    EXPECT_EQ (f.mc.getKeyboardState().getColourForSingleKey (126), juce::Colours::transparentBlack);
    EXPECT_EQ (f.mc.getGlobalVariableObject()->getProperties().size(), 0);
}

TEST (WholePreset, LoadingReplacesTheTreeAndNamesARootWithoutId)
{
    PresetFixture f;
    f.root->setFactoryType (new TestGeneratorFactory (f.root.get()));

    // The tree of another container with one generator.
    juce::ValueTree tree;
    {
        RootController other;
        ModulatorSynthChain source (&other, "Source", 4);
        source.setFactoryType (new TestGeneratorFactory (&source));
        source.getHandler()->add (new TestGenerator (&other, "Lonely"), nullptr);
        tree = source.exportAsValueTree();
    }
    tree.removeProperty ("ID", nullptr);

    f.mc.loadPresetInternal (tree);
    pumpMessages();

    EXPECT_TRUE (f.dialogs->asked.empty());
    EXPECT_EQ (f.root->getId(), "MainSynthChain");
    ASSERT_EQ (f.root->getHandler()->getNumProcessors(), 1);
    EXPECT_EQ (f.root->getHandler()->getProcessor (0)->getId(), "Lonely");
    EXPECT_EQ (f.mc.getSampleManager().getPreloadMessage(), "Compiling scripts...");
    EXPECT_FALSE (f.mc.getMidiControllerAutomationHandler().getPendingAutomationTree().isValid());
}

} // namespace
} // namespace taiv::test
