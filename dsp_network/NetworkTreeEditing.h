#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace scriptnode
{

class NodeBase;

/** Walks and positions inside network trees, for copying, pasting and clones.
    Pure functions of the trees; any thread that owns the tree. */
namespace DuplicateHelpers
{
    /** Visits the tree and its descendants in pre-order; true stops the walk. */
    bool forEachTree (const juce::ValueTree& tree, const std::function<bool (juce::ValueTree)>& f);

    /** Position in a pre-order walk of the topmost ancestor, which counts as 1;
        a tree not found gives the element count of that root. */
    int getIndexInRoot (const juce::ValueTree& tree);

    /** 1 when a's tree comes first, -1 when b's does, 0 when equal or missing:
        a list sorted with it runs from the last position to the first. */
    int compareByIndexInRoot (const NodeBase* a, const NodeBase* b);

    /** Child indices from the container's "Nodes" element down to the tree; -1
        where a tree is not among its parent's children. */
    juce::Array<int> getIndexPathInRoot (const juce::ValueTree& containerTree, const juce::ValueTree& tree);

    /** Follows an index path from a tree, from its index `start` on; an index out of
        range gives an invalid tree. */
    juce::ValueTree followIndexPath (juce::ValueTree tree, const juce::Array<int>& path, int start = 0);
} // namespace DuplicateHelpers

/** The trees equivalent to one tree inside one clone, in every clone of a clone
    container, in clone order (the given tree's own clone left out on request). */
class CloneIterator
{
public:
    CloneIterator (const juce::ValueTree& cloneContainerTree, const juce::ValueTree& tree, bool skipSource);

    const juce::Array<juce::ValueTree>& getEquivalentTrees() const noexcept { return trees; }
    const juce::Array<int>& getIndexPath() const noexcept { return path; }

    juce::ValueTree* begin() noexcept { return trees.begin(); }
    juce::ValueTree* end() noexcept { return trees.end(); }

private:
    juce::ValueTree container;
    juce::ValueTree source;
    juce::Array<int> path;
    juce::Array<juce::ValueTree> trees;
};

} // namespace scriptnode
