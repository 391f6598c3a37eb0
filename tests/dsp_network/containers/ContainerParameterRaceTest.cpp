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
