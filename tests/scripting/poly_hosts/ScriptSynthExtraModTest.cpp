/*
 * Checks that a bridge node inside a script synthesiser's network reads the extra modulation
 * chains of the synthesiser that hosts it. The fixture fills one extra chain and leaves the other
 * empty; makeNetwork() then compiles the script, prepares again and hands back the bridge. The
 * test plays one note, compares the bridge's value with the chain's own, moves the bridge to the
 * empty chain and finally counts allocations while the voice renders on.
 */
#include "tests/scripting/poly_hosts/PolyHostFixture.h"

#include "dsp_network/WrapperNode.h"
#include "dsp_network/core/ModulationBridgeNodes.h"
#include "modules/ModulatorChain.h"
#include "modules/modulators/VoiceStartModulators.h"
#include "scripting/processors/JavascriptSynthesiser.h"
#include "tests/dsp_network/support/NetworkEntries.h"
#include "tests/support/CountingAllocator.h"

namespace taiv::test
{
namespace
{

using Type = TaivEvent::Type;
using JS = JavascriptSynthesiser;

/** A script synthesiser whose network holds an extra_mod node, with a
    velocity modulator in "Extra1" and nothing in "Extra2". */
struct ScriptSynthExtraMod : public ::testing::Test
{
    ScriptSynthExtraMod()
    {
        JS::registerModuleCreator();
        synth = std::make_unique<JS> (&mc, "Script Synth", 8);
        mc.root = synth.get();
        synth->getGainChain()->getHandler()->add (new ScriptnodeVoiceKiller (&mc, "Killer", 8), nullptr);

        auto* extra1 = dynamic_cast<ModulatorChain*> (synth->getChildProcessor (JS::Extra1));
        extra1->getHandler()->add (new VelocityModulator (&mc, "Velocity", 8, Modulation::GainMode), nullptr);
        synth->prepareToPlay (44100.0, 64);
    }

    ~ScriptSynthExtraMod() override
    {
        synth = nullptr;
        mc.root = nullptr;
        pumpMessages();
    }

    // Returns null if the script fails, no network becomes active or the node is not a wrapper, so
    // callers must check before use.
    scriptnode::core::extra_mod* makeNetwork()
    {
        juce::ValueTree state ("Processor");
        state.getOrCreateChildWithName ("Networks", nullptr)
            .addChild (scriptnode::test::makeNetwork ("poly", { scriptnode::test::makeNode ("extra", "core.extra_mod"),
                                                                scriptnode::test::makeNode ("rec", "core.voicerec") }),
                       -1, nullptr);
        synth->restoreNetworks (state);

        synth->getSnippet (JS::onInit)->replaceContentWithoutUndo ("Engine.createDspNetwork(\"poly\");");
        JavascriptProcessor::SnippetResult r { juce::Result::fail ("not completed"), -1 };
        synth->compileScript ([&r] (const JavascriptProcessor::SnippetResult& result) { r = result; });
        pumpMessages();

        network = synth->getActiveNetwork();

        if (! r.r.wasOk() || network == nullptr)
            return nullptr;

        // The constructor's preparation ran before there was a network, so only this one gives it
        // the sample rate and block size.
        synth->prepareToPlay (44100.0, 64);
        auto* w = dynamic_cast<scriptnode::WrapperNode*> (network->findNodeById ("extra"));
        // The object pointer carries no type, so this cast is unchecked; it holds because the node
        // was made as "core.extra_mod".
        return w != nullptr ? static_cast<scriptnode::core::extra_mod*> (w->getObjectPtr()) : nullptr;
    }

    void render (std::initializer_list<TaivEvent> events)
    {
        hostBlock.clear();
        synth->renderNextBlockWithModulators (hostBlock, makeEvents (events));
    }

    juce::AudioBuffer<float> hostBlock { 2, 64 }; // the host's, made before any counting

    ScopedVoiceRecorderFactory factories;
    RootController mc;
    std::unique_ptr<JS> synth;
    scriptnode::DspNetwork* network = nullptr;
};

TEST_F (ScriptSynthExtraMod, ReadsTheSynthesisersExtraChains)
{
    auto* bridge = makeNetwork();
    ASSERT_NE (bridge, nullptr);
    EXPECT_TRUE (network->getErrorList().isEmpty()) << network->getErrorList().getCustomMessage();
    EXPECT_TRUE (bridge->hasSource());
    EXPECT_EQ (bridge->getPositionStep(), 1.0);
    EXPECT_EQ (bridge->getWrapLength(), 64.0);

    render ({ makeEvent (Type::NoteOn, 60, 32, 0, 1) });
    ASSERT_EQ (synth->getNumActiveVoices(), 1);

    // "Extra1" holds the velocity's value, "Extra2" its neutral 1.
    const float velocityValue = synth->getModulationChains()[2].getConstantVoiceValue (0);
    // The played velocity of 32 is low so that the value stays clear of 1; otherwise it could not
    // be told from the empty chain's neutral value.
    EXPECT_LT (velocityValue, 0.99f);
    EXPECT_FLOAT_EQ ((float) bridge->getModulationValue (10), velocityValue);

    // "Index" counts the extra chains from 0, while getChainIndex() counts all modulation chains:
    // index 0 read entry 2 above, so index 1 gives 3.
    network->findNodeById ("extra")->getParameterFromName ("Index")->setValueSync (1.0);
    scriptnode::test::applyWaitingChanges (*network);
    EXPECT_EQ (bridge->getChainIndex(), 3);
    EXPECT_FLOAT_EQ ((float) bridge->getModulationValue (10), 1.0f);

    // Rendering the voice with the bridge in its network allocates nothing.
    ScopedAllocationCounter counter;
    render ({});
    render ({});
    EXPECT_EQ (counter.getNumAllocations(), 0);
}

} // namespace
} // namespace taiv::test
