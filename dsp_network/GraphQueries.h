#pragma once

#include "dsp_network/DspNetwork.h"

namespace scriptnode
{

/** The network's nodes of type T that really are in its node tree: the root
    and every node whose tree lies below the root's. Nodes the network keeps
    for undo or reuse, outside the tree, are left out. Changes nothing. */
template <typename T = NodeBase> juce::Array<juce::WeakReference<T>> getNodesInRootTree (const DspNetwork& network)
{
    juce::Array<juce::WeakReference<T>> list;
    auto* root = network.getRootNode();

    if (root == nullptr)
        return list;

    const auto rootTree = root->getValueTree();

    for (auto* n : network.getNodeList())
    {
        if (n == nullptr)
            continue;

        bool inTree = n == root;

        for (auto p = n->getValueTree().getParent(); p.isValid() && ! inTree; p = p.getParent())
            inTree = p == rootTree;

        if (inTree)
            if (auto* typed = dynamic_cast<T*> (n))
                list.add (typed);
    }

    return list;
}

/** The nearest tree that is a or an ancestor of a and a strict ancestor of b;
    invalid when there is none. Two equal trees give their parent. */
inline juce::ValueTree findCommonParent (juce::ValueTree a, const juce::ValueTree& b)
{
    for (; a.isValid(); a = a.getParent())
        for (auto p = b.getParent(); p.isValid(); p = p.getParent())
            if (p == a)
                return a;

    return {};
}

} // namespace scriptnode
