/*
 * Checks how a node tree is read back from clipboard text, and how a scope redirects node creation
 * and lookup to another holder. The clipboard tests build their text by zipping a tree, encoding
 * it and putting a prefix before it, then expect either an equal tree or an invalid one. The scope
 * tests start from a restored network with a cleared undo history and compare its active holder,
 * node list and undo manager inside a scope, after it and on another thread.
 */
#include "dsp_network/NodeClipboard.h"
#include "tests/dsp_network/model/NetworkTestDoubles.h"

#include <gtest/gtest.h>

#include <thread>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
juce::String compress (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;

    {
        // The block ends the compressor's life before the buffer is read: its destructor flushes
        // the last bytes into out, without which the stream would be cut short.
        juce::GZIPCompressorOutputStream zipper (out);
        tree.writeToStream (zipper);
    }

    return out.getMemoryBlock().toBase64Encoding();
}

struct HolderScopes : public ::testing::Test
{
    HolderScopes()
    {
        juce::ValueTree state ("Processor");
        state.getOrCreateChildWithName ("Networks", nullptr)
            .addChild (makeNetwork ("net", { makeNode ("gain", "core.gain") }), -1, nullptr);
        holder.restoreNetworks (state);
        network = holder.getActiveNetwork();
        // Undo is on and its history empty, so a null manager seen later comes from an active
        // scope, and an undoable step from the test itself.
        network->setEnableUndoManager (true);
        network->getUndoManager()->clearUndoHistory();
    }

    ScopedTestFactories factories;
    taiv::MainController mc;
    // Takes the address of mc, so it has to be declared after it.
    TestHolder holder { &mc };
    DspNetwork* network = nullptr;
};
} // namespace

TEST (NodeClipboard, ReadsTheNodeTreeOfAClipboardText)
{
    auto node = makeNode ("copied", "core.gain");
    node.setProperty ("Extra", 3, nullptr);

    const auto tree = NodeClipboard::read ("ScriptNode" + compress (node));
    ASSERT_TRUE (tree.isValid());
    EXPECT_TRUE (tree.isEquivalentTo (node));
    // Only the prefix is looked at, case included: the bare word passes here although read finds
    // no tree in it.
    EXPECT_TRUE (NodeClipboard::isNodeText ("ScriptNode"));
    EXPECT_FALSE (NodeClipboard::isNodeText ("scriptnode"));
}

TEST (NodeClipboard, AnythingElseReadsAsNoTree)
{
    juce::MemoryOutputStream notZipped;
    makeNode ("x", "core.gain").writeToStream (notZipped);

    // JUCE's encoding starts with the byte count and a dot, so the texts include a negative count,
    // one beyond int and one with no data after it. The later ones decode but are not zipped, hold
    // a tree of another type, or lack the prefix.
    const juce::String texts[] = {
        "",
        "ScriptNode",
        "ScriptNodegarbage",
        "ScriptNode-1.abc",
        "ScriptNode99999999999.abc",
        "ScriptNode12.",
        "ScriptNode" + notZipped.getMemoryBlock().toBase64Encoding(),
        "ScriptNode" + compress (juce::ValueTree ("Network")),
        "Something" + compress (makeNode ("x", "core.gain")).substring (1),
    };

    for (auto& t : texts)
        EXPECT_FALSE (NodeClipboard::read (t).isValid()) << t.substring (0, 40);
}

TEST (NodeClipboard, ATreeThatInflatesBeyondTheLimitIsRefused)
{
    auto node = makeNode ("big", "core.gain");
    // The padding alone has as many characters as the limit has bytes, so the rest of the tree
    // takes it over.
    node.setProperty ("Padding", juce::String::repeatedString ("x", (int) NodeClipboard::maxTreeBytes), nullptr);

    const auto text = "ScriptNode" + compress (node);
    // One repeated letter zips to very little. The text passes the length limit, so the refusal
    // has to come from the inflated size.
    EXPECT_LT (text.length(), NodeClipboard::maxTextLength);
    EXPECT_FALSE (NodeClipboard::read (text).isValid());
}

//==============================================================================
TEST_F (HolderScopes, NodesMadeInAScopeGoToTheHolderWithoutUndo)
{
    const auto numNodes = network->getNodeList().size();
    // Declared outside the block so that it outlives the scope pointing to it.
    NodeBase::Holder preview;

    {
        DspNetwork::ActiveHolderScope scope (*network, &preview);
        EXPECT_EQ (network->getActiveHolder(), &preview);

        // Ids are looked up in the holder: "gain" is free there.
        auto made = network->create ("core.gain", "gain");
        auto* n = dynamic_cast<NodeBase*> (made.getObject());
        ASSERT_NE (n, nullptr);
        EXPECT_EQ (n->getId(), "gain");
        EXPECT_EQ (preview.getNodeList().size(), 1);
        // With no undo manager given out here, making a preview node leaves no step in the
        // history, as checked at the end.
        EXPECT_EQ (network->getUndoManager(), nullptr);

        // The network's id still names its root.
        EXPECT_EQ (network->get ("net").getObject(), network->getRootNode());
    }

    EXPECT_EQ (network->getActiveHolder(), network);
    EXPECT_EQ (network->getNodeList().size(), numNodes);
    EXPECT_EQ (network->findNodeById ("gain")->getValueTree().getParent().isValid(), true);
    EXPECT_FALSE (network->getUndoManager()->canUndo());
}

TEST_F (HolderScopes, ScopesNestAndAGoneHolderLeavesTheNetworkItsOwn)
{
    NodeBase::Holder outer;

    {
        DspNetwork::ActiveHolderScope a (*network, &outer);

        {
            auto inner = std::make_unique<NodeBase::Holder>();
            DspNetwork::ActiveHolderScope b (*network, inner.get());
            EXPECT_EQ (network->getActiveHolder(), inner.get());

            {
                DspNetwork::ActiveHolderScope self (*network, network);
                EXPECT_EQ (network->getActiveHolder(), network);
            }

            EXPECT_EQ (network->getActiveHolder(), inner.get());
            // The holder dies while its scope is still open. The network must then fall back to
            // itself, not to the dead holder and not to the outer one, which returns only when the
            // inner scope closes.
            inner = nullptr;
            EXPECT_EQ (network->getActiveHolder(), network);
        }

        EXPECT_EQ (network->getActiveHolder(), &outer);
    }

    EXPECT_EQ (network->getActiveHolder(), network);
}

TEST_F (HolderScopes, AnotherThreadKeepsTheNetworksOwnHolder)
{
    NodeBase::Holder preview;
    DspNetwork::ActiveHolderScope scope (*network, &preview);
    ASSERT_EQ (network->getActiveHolder(), &preview);

    NodeBase::Holder* seenElsewhere = nullptr;
    juce::UndoManager* undoElsewhere = nullptr;
    bool foundGainElsewhere = false;

    // The scope counts only for the thread that opened it. The plain variables can be read after
    // join, which orders the writes before the checks.
    std::thread other ([&]
    {
        seenElsewhere = network->getActiveHolder();
        undoElsewhere = network->getUndoManager();
        foundGainElsewhere = network->findNodeById ("gain") != nullptr;
    });
    other.join();

    EXPECT_EQ (seenElsewhere, network);
    EXPECT_NE (undoElsewhere, nullptr);
    EXPECT_TRUE (foundGainElsewhere);

    // Here the holder is empty: "gain" names nothing.
    EXPECT_EQ (network->findNodeById ("gain"), nullptr);
}
