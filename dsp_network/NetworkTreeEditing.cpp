/*
 * Finds positions in network trees and maps a tree inside one clone to its counterparts in the
 * sibling clones. CloneIterator turns the tree into a path of child indices and replays that path
 * in each clone, so clones are expected to share one structure.
 */
#include "dsp_network/NetworkTreeEditing.h"

#include "core/ids/NetworkTreeIds.h"
#include "dsp_network/NodeBase.h"

namespace scriptnode
{

namespace ids = NetworkTreeIds;

namespace DuplicateHelpers
{

bool forEachTree (const juce::ValueTree& tree, const std::function<bool (juce::ValueTree)>& f)
{
    if (f (tree))
        return true;

    for (auto c : tree)
        if (forEachTree (c, f))
            return true;

    return false;
}

int getIndexInRoot (const juce::ValueTree& tree)
{
    auto root = tree;

    while (root.getParent().isValid())
        root = root.getParent();

    int index = 0;
    bool found = false;

    forEachTree (root, [&] (juce::ValueTree t)
    {
        // Counted before the comparison, so the root is 1 and its first child 2. Trees compare by
        // identity, not by content.
        ++index;
        found = t == tree;
        return found;
    });

    return index;
}

int compareByIndexInRoot (const NodeBase* a, const NodeBase* b)
{
    if (a == nullptr || b == nullptr || a == b)
        return 0;

    const auto ta = a->getValueTree(), tb = b->getValueTree();

    if (! ta.isValid() || ! tb.isValid())
        return 0;

    const auto ia = getIndexInRoot (ta), ib = getIndexInRoot (tb);
    return ia < ib ? 1 : (ia > ib ? -1 : 0);
}

juce::Array<int> getIndexPathInRoot (const juce::ValueTree& containerTree, const juce::ValueTree& tree)
{
    juce::Array<int> path;
    const auto nodes = containerTree.getChildWithName (ids::Nodes);

    // Climbs upwards and inserts in front, so the path reads downwards. The third node in the
    // "Nodes" list (child 0) of the second clone gives [1, 0, 2].
    for (auto t = tree; t.isValid() && t != nodes; t = t.getParent())
        path.insert (0, t.getParent().indexOf (t));

    return path;
}

juce::ValueTree followIndexPath (juce::ValueTree tree, const juce::Array<int>& path, int start)
{
    for (int i = start; i < path.size(); ++i)
        tree = tree.getChild (path.getUnchecked (i));

    return tree;
}

} // namespace DuplicateHelpers

CloneIterator::CloneIterator (const juce::ValueTree& cloneContainerTree, const juce::ValueTree& tree, bool skipSource)
    : container (cloneContainerTree), source (tree)
{
    path = DuplicateHelpers::getIndexPathInRoot (container, tree);

    // The first index picks the clone; the rest lead to the equivalent tree in each.
    for (auto clone : container.getChildWithName (ids::Nodes))
    {
        // Starts at 1 because the loop already chose the clone: [1, 0, 2] is replayed as 0, 2. A
        // clone without such a child contributes an invalid tree, so users of the list must check
        // isValid().
        auto t = DuplicateHelpers::followIndexPath (clone, path, 1);

        if (skipSource && t == source)
            continue;

        trees.add (t);
    }
}

} // namespace scriptnode
