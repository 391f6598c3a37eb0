/*
 * Builds a script effect's saved state around a small gain network, loads it into a plug-in and
 * checks the sound that comes out. The state is made under a scratch controller, put into a module
 * tree and handed to the processor's constructor, so the effect under test exists only through
 * restoring. Constant blocks then go through the whole plug-in, before and after the effect's one
 * attribute changes. At the end the effect is exported again to see that the network is still in
 * its state.
 */
#include "modules/ModuleTreeQueries.h"
#include "plugin/FrontendProcessor.h"
#include "scripting/processors/JavascriptMasterEffect.h"
#include "tests/dsp_network/connections/ConnectionTestDoubles.h"
#include "tests/plugin/RootChainTree.h"

#include <gtest/gtest.h>

using namespace taiv;

namespace
{
namespace ids = scriptnode::NetworkTreeIds;

/** The stored state of a script effect "Compressor" whose onInit takes the
    network "fx": a root chain with the macro "Volume" driving a gain node. */
juce::ValueTree scriptFxState()
{
    auto network = scriptnode::test::makeNetwork ("fx", { scriptnode::test::makeNode ("gain", "core.gain") });
    auto root = network.getChild (0);
    juce::ValueTree volume (ids::Parameter);
    volume.setProperty (ids::ID, "Volume", nullptr);
    volume.setProperty (ids::MinValue, 0.0, nullptr);
    volume.setProperty (ids::MaxValue, 1.0, nullptr);
    volume.setProperty (ids::Value, 1.0, nullptr);
    juce::ValueTree connections (ids::Connections);
    juce::ValueTree c (ids::Connection);
    c.setProperty (ids::NodeId, "gain", nullptr);
    c.setProperty (ids::ParameterId, "Gain", nullptr);
    connections.addChild (c, -1, nullptr);
    volume.addChild (connections, -1, nullptr);
    root.getOrCreateChildWithName (ids::Parameters, nullptr).addChild (volume, -1, nullptr);

    // The controller and effect serve only to produce the state; the returned tree is
    // reference-counted and outlives both.
    MainController mc;
    JavascriptMasterEffect fx (&mc, "Compressor");
    // The name given here must match the network's ID, "fx".
    fx.getSnippet (JavascriptMasterEffect::onInit)->replaceContentWithoutUndo ("Engine.createDspNetwork(\"fx\");");

    juce::ValueTree state ("Processor");
    state.getOrCreateChildWithName ("Networks", nullptr).addChild (network, -1, nullptr);
    // Comes before the export, which is to carry the network along with the script.
    fx.restoreNetworks (state);
    return fx.exportAsValueTree();
}

juce::ValueTree moduleTreeWith (const juce::ValueTree& effect)
{
    const taiv::test::RootChainTree root;
    root.effects().addChild (effect, -1, nullptr);
    return root.tree;
}

// Returns the last sample of the second channel after the final block, so earlier blocks give a
// changed value time to settle. numBlocks must be at least 1, since the buffer is filled only
// inside the loop.
float renderConstant (FrontendProcessor& p, float value, int numBlocks)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (int i = 0; i < numBlocks; ++i)
    {
        // processBlock writes its output over the input, so each block needs filling afresh.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, 512);

        p.processBlock (buffer, midi);
    }

    return buffer.getSample (1, 511);
}
} // namespace

TEST (ScriptFxRoad, ThePluginRendersThroughTheEffectsNetwork)
{
    // Declared first and so destroyed last, after the plug-in that uses the network.
    scriptnode::test::ScopedConnectionFactories factories;
    const auto state = scriptFxState();
    ASSERT_TRUE (state.getChildWithName ("Networks").isValid());

    FrontendProcessor p (moduleTreeWith (state), nullptr, nullptr, nullptr, nullptr, nullptr);
    auto* fx = dynamic_cast<JavascriptMasterEffect*> (ModuleTreeQueries::getFirstProcessorWithId (p.getMainSynthChain(), "Compressor"));
    ASSERT_NE (fx, nullptr);
    ASSERT_TRUE (fx->getLastResult().wasOk()) << fx->getLastResult().getErrorMessage();
    ASSERT_NE (fx->getActiveNetwork(), nullptr);
    EXPECT_EQ (fx->getActiveNetwork()->getId(), "fx");

    p.prepareToPlay (44100.0, 512);
    EXPECT_FLOAT_EQ (renderConstant (p, 1.0f, 20), 1.0f);

    EXPECT_EQ (fx->getNumAttributes(), 1);
    EXPECT_EQ (fx->getAttributeId (0).toString(), "Volume");
    // Attribute 0 is the macro: 0.25 reaches the gain node through the connection, and an input of
    // 1.0 comes out as 0.25.
    fx->setAttribute (0, 0.25f, juce::sendNotification);
    EXPECT_FLOAT_EQ (renderConstant (p, 1.0f, 4), 0.25f);

    // The state the plug-in saves carries the network.
    auto saved = fx->exportAsValueTree().getChildWithName ("Networks");
    ASSERT_EQ (saved.getNumChildren(), 1);
    EXPECT_EQ (saved.getChild (0)[ids::ID].toString(), "fx");
}
