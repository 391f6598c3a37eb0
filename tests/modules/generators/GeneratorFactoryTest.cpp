/*
 * Creates generators through a synth chain's factory and checks type, id, parent and voice count.
 * The first two tests hold the results in unique_ptr because a new processor has no parent yet;
 * the last one adds them to a chain's handler and renders.
 */
#include "GeneratorRig.h"

#include "modules/SendContainer.h"

using namespace taiv;
using namespace taiv::test;

namespace
{
/** The rows a synth chain builds, by index; the rest come with their own modules. */
const int builtRows[] = { 1, 2, 4, 5, 6, 7, 8, 11, 12 };
} // namespace

TEST (GeneratorFactory, BuiltRowsCreateTheirTypeByNameAndIndex)
{
    RootController mc;
    ModulatorSynthChain chain (&mc, "Root", 256);
    auto& factory = *chain.getFactoryType();

    for (auto row : builtRows)
    {
        const auto type = factory.getTypeNames()[row].type;
        SCOPED_TRACE (type.toString());

        EXPECT_TRUE (factory.isBuilt (row));
        EXPECT_TRUE (factory.checkCanCreate (type).wasOk());

        std::unique_ptr<Processor> byIndex (factory.createProcessor (row, "a"));
        // Creation by index and by type are separate entry points, so each row goes through both.
        std::unique_ptr<Processor> byName (createProcessorOfType (factory, type, "b"));
        ASSERT_NE (byIndex, nullptr);
        ASSERT_NE (byName, nullptr);
        EXPECT_EQ (byIndex->getType(), type);
        EXPECT_EQ (byName->getId(), "b");
        EXPECT_NE (dynamic_cast<ModulatorSynth*> (byName.get()), nullptr);
        EXPECT_EQ (byIndex->getParent(), nullptr);
    }

    EXPECT_EQ (factory.createProcessor (13, "x"), nullptr);
    EXPECT_EQ (factory.createProcessor (-1, "x"), nullptr);
}

TEST (GeneratorFactory, GeneratorsTakeTheFactoryVoiceCountButTheSendContainerOne)
{
    RootController mc;
    ModulatorSynthChain chain (&mc, "Root", 256);
    // A second factory on the same chain with 24 voices, a number that differs from the chain's
    // 256, so the source of each module's voice count can be told.
    ModulatorSynthChainFactoryType factory (24, &chain);

    std::unique_ptr<Processor> sine (factory.createProcessor (1, "s"));
    std::unique_ptr<Processor> send (factory.createProcessor (11, "send"));
    std::unique_ptr<Processor> nested (factory.createProcessor (2, "c"));

    EXPECT_EQ (dynamic_cast<ModulatorSynth&> (*sine).getNumVoices(), 24);
    EXPECT_EQ (sine->getVoiceAmount(), 24);
    EXPECT_EQ (send->getVoiceAmount(), 1);
    EXPECT_EQ (dynamic_cast<SendContainer&> (*send).getModulationChains().size(), 2);
    EXPECT_EQ (nested->getType(), juce::Identifier ("SynthChain"));
    EXPECT_EQ (nested->getVoiceAmount(), 24);
}

TEST (GeneratorFactory, ANestedContainerAndASendContainerJoinTheRootChain)
{
    RootController mc;
    ModulatorSynthChain chain (&mc, "Root", 256);
    // Set by hand and cleared at the end, because mc is declared before the chain and outlives it;
    // the pointer would otherwise dangle while mc is destroyed.
    mc.root = &chain;
    chain.prepareToPlay (44100.0, 512);

    auto* nested = createProcessorOfType (*chain.getFactoryType(), "SynthChain", "Inner");
    auto* send = createProcessorOfType (*chain.getFactoryType(), "SendContainer", "Send");
    // The raw pointers are handed to the handler and not deleted here. The chain is already
    // prepared, and the test does not prepare it again after adding.
    chain.getHandler()->add (nested, nullptr);
    chain.getHandler()->add (send, nullptr);

    EXPECT_EQ (chain.getHandler()->getNumProcessors(), 2);
    EXPECT_EQ (nested->getParent(), &chain);

    juce::AudioBuffer<float> out (2, 512);
    // A new buffer's contents are undefined, so it is cleared before the silence check. No notes
    // are queued, so both containers must add nothing.
    out.clear();
    TaivEventBuffer events;
    chain.renderNextBlockWithModulators (out, events);
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);

    mc.root = nullptr;
}
