// Every parameter of every container set from another thread while the
// container's network renders: its own parameters, and a macro parameter that
// drives a parameter of each of its two children. Under the thread sanitizer
// this shows that no parameter change, nor what a macro passes on, writes
// what a block reads meanwhile.
#include "core/ids/NetworkTreeIds.h"
#include "tests/dsp_network/support/ParameterRace.h"

namespace
{
namespace ids = scriptnode::NetworkTreeIds;

juce::ValueTree child (const juce::String& id, const juce::String& path)
{
    return scriptnode::test::NodeHarness::makeNodeTree (path, id);
}

juce::ValueTree containerWithMacro (const juce::String& path)
{
    auto c = scriptnode::test::NodeHarness::makeNodeTree (path, "node");
    auto nodes = c.getOrCreateChildWithName (ids::Nodes, nullptr);
    nodes.addChild (child ("gain", "core.gain"), -1, nullptr);
    nodes.addChild (child ("add", "math.add"), -1, nullptr);

    juce::ValueTree macro (ids::Parameter);
    macro.setProperty (ids::ID, "Macro", nullptr);
    macro.setProperty (ids::MinValue, 0.0, nullptr);
    macro.setProperty (ids::MaxValue, 1.0, nullptr);
    macro.setProperty (ids::Value, 0.5, nullptr);

    auto connections = macro.getOrCreateChildWithName (ids::Connections, nullptr);

    for (auto* target : { "gain.Gain", "add.Value" })
    {
        juce::ValueTree con (ids::Connection);
        con.setProperty (ids::NodeId, juce::String (target).upToFirstOccurrenceOf (".", false, false), nullptr);
        con.setProperty (ids::ParameterId, juce::String (target).fromFirstOccurrenceOf (".", false, false), nullptr);
        connections.addChild (con, -1, nullptr);
    }

    c.getOrCreateChildWithName (ids::Parameters, nullptr).addChild (macro, -1, nullptr);
    return c;
}
} // namespace

TEST (ContainerParameterRace, EveryParameterSetFromAnotherThreadWhileRendering)
{
    scriptnode::test::raceEveryNodeOfFamily ("container", containerWithMacro);
}

// A compressor's gain reduction drives a gain through a scaled chain on the
// audio thread, which reads the target's range with every value, while
// another thread edits that range: the edit must not meet a block.
TEST (ContainerParameterRace, ARangeEditedWhileModulationRunsNeverMeetsABlock)
{
    auto c = scriptnode::test::NodeHarness::makeNodeTree ("container.chain", "node");
    auto nodes = c.getOrCreateChildWithName (ids::Nodes, nullptr);
    auto comp = child ("comp", "dynamics.comp");
    juce::ValueTree target (ids::Connection);
    target.setProperty (ids::NodeId, "gain", nullptr);
    target.setProperty (ids::ParameterId, "Gain", nullptr);
    comp.getOrCreateChildWithName (ids::ModulationTargets, nullptr).addChild (target, -1, nullptr);
    nodes.addChild (comp, -1, nullptr);
    nodes.addChild (child ("gain", "core.gain"), -1, nullptr);

    scriptnode::test::NodeHarness h (c);
    h.prepare (44100.0, 64, 2);
    auto* gain = h.network().findNodeById ("gain")->getParameterFromName ("Gain");
    ASSERT_NE (gain, nullptr);

    std::atomic<bool> editing { true };

    std::thread renderer ([&]
    {
        juce::AudioBuffer<float> b (2, 64);

        for (int block = 0; block < 200 || editing.load(); ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 64; ++i)
                    b.setSample (ch, i, 0.9f * std::sin (0.1f * (float) (i + 64 * block)));

            h.process (b);
        }
    });

    for (int round = 0; round < 200; ++round)
    {
        gain->data.setProperty (ids::MinValue, -100.0 + (round % 50), nullptr);
        gain->data.setProperty (ids::MaxValue, (double) (round % 7), nullptr);
    }

    editing.store (false);
    renderer.join();

    // The last edit holds: -100 + 199 % 50 to 199 % 7.
    EXPECT_EQ (gain->getDynamicParameter()->getRange().rng.start, -51.0);
    EXPECT_EQ (gain->getDynamicParameter()->getRange().rng.end, 3.0);
}
