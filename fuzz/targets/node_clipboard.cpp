// Node text from the clipboard ("ScriptNode" and a base-64 GZIP node tree), as
// the node-creation popup reads it for its clipboard row and for a paste; a
// tree that reads is then built into a network, as the paste builds it.
#include "fuzz/FuzzTarget.h"
#include "fuzz/ProductInstance.h"

#include "controller/MainController.h"
#include "core/util/Utf8.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/NodeClipboard.h"

// Named after the target: the replay program compiles all targets together.
namespace fuzz_node_clipboard
{
taiv::MainController& getController()
{
    static auto& controller = taiv::fuzz::makeKeptController();
    return controller;
}

int run (const uint8_t* data, size_t size)
{
    auto& mc = getController();
    juce::String text;

    if (! taiv::utf8::toString (data, size, text))
        return 0;

    const auto tree = scriptnode::NodeClipboard::read (text);

    if (! tree.isValid())
        return 0;

    juce::ignoreUnused (tree[juce::Identifier ("ID")].toString());

    juce::ValueTree networkTree ("Network");
    networkTree.setProperty ("ID", "fuzz", nullptr);
    juce::ValueTree root ("Node");
    root.setProperty ("ID", "fuzz", nullptr);
    root.setProperty ("FactoryPath", "container.chain", nullptr);
    networkTree.addChild (root, -1, nullptr);

    scriptnode::DspNetwork::Ptr network (new scriptnode::DspNetwork (&mc, networkTree, false));

    if (auto* n = network->createNodeFromTree (false, tree, true))
    {
        auto nodes = network->getRootNode()->getValueTree().getOrCreateChildWithName ("Nodes", nullptr);
        nodes.addChild (n->getValueTree(), -1, nullptr);
    }

    network = nullptr;
    return 0;
}

juce::MemoryBlock textBlock (const juce::String& text)
{
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::String nodeText (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;

    {
        juce::GZIPCompressorOutputStream zipper (out);
        tree.writeToStream (zipper);
    }

    return juce::String (scriptnode::NodeClipboard::prefix) + out.getMemoryBlock().toBase64Encoding();
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    juce::ValueTree gain ("Node");
    gain.setProperty ("ID", "gain", nullptr);
    gain.setProperty ("FactoryPath", "core.gain", nullptr);
    sink ("gain", textBlock (nodeText (gain)));

    juce::ValueTree chain ("Node");
    chain.setProperty ("ID", "chain", nullptr);
    chain.setProperty ("FactoryPath", "container.chain", nullptr);
    chain.getOrCreateChildWithName ("Nodes", nullptr).addChild (gain.createCopy(), -1, nullptr);
    sink ("chain", textBlock (nodeText (chain)));

    sink ("forged_count", textBlock ("ScriptNode-1.abcd"));
}

TAIV_FUZZ_TARGET ("node_clipboard", run, writeSeeds)
} // namespace fuzz_node_clipboard
