/*
 * Turns a tree of chains and splits into a flat list of steps and runs audio blocks through it.
 * build() walks the tree once with flatten(), which hands out buffer numbers, and lays out memory
 * only afterwards, when the number of buffers is known. For a block, canProcess() has to agree
 * first; process() then points buffer 0 at the block's own channels, has selectRunSteps() filter
 * the steps if a bypass state changed, and passes the result to PlanStep::run().
 */
#include "dsp_network/containers/BlockPlan.h"

#include "dsp_network/containers/ContainerNodes.h"

#include <cstring>
#include <typeinfo>

namespace scriptnode
{

void BlockPlan::clear()
{
    built = false;
    steps.clear();
    splitChildren.clear();
    records.clear();
    runSteps.clear();
    numRunSteps = 0;
    runStepsValid = false;
    root = nullptr;
    numBuffers = 1;
}

// Appends the steps of one node that works in place on the given buffer, going down into chains
// and splits. A split of three leaves A, B, C on buffer 0 gives: Skip, Copy 0 to 1, A on 0, Copy 1
// to 2, B on 2, Add 2 to 0, C on 1, Add 1 to 0.
bool BlockPlan::flatten (NodeBase* node, int buffer)
{
    auto add = [this] (StepType type, int target, int source, NodeBase* n)
    {
        Step s;
        s.type = type;
        s.buffer = target;
        s.source = source;
        s.node = n;
        s.leaf = type == StepType::Leaf ? n->getDirectLeaf() : nullptr;
        steps.push_back (s);
        // An index, not a pointer: later push_back calls can move the steps.
        return steps.size() - 1;
    };

    // Only these two exact types: anything derived from them may process differently.
    const bool isChain = typeid (*node) == typeid (ChainNode);
    const bool isSplit = typeid (*node) == typeid (SplitNode);

    if (! isChain && ! isSplit)
    {
        add (node->getDirectLeaf() != nullptr ? StepType::Leaf : StepType::Node, buffer, 0, node);
        return true;
    }

    auto& container = *dynamic_cast<NodeContainer*> (node);
    const auto& children = container.getChildList();
    // Recorded even when it has no children, so that a child added later makes the plan stale.
    record (container);

    const auto skip = add (StepType::Skip, 0, 0, node);

    if (isChain)
    {
        for (auto* c : children)
            flatten (c, buffer);
    }
    else if (children.size() == 1)
    {
        // One child that runs: nothing to sum, it works in place.
        splitChildren.push_back (children.getFirst());
        flatten (children.getFirst(), buffer);
    }
    else if (children.size() > 1)
    {
        // As the split does it: the first child in place, the ones between on a
        // copy of the input, the last on the input copy itself, each summed in order.
        const int input = numBuffers++;
        // Taken before the first child runs, because that child overwrites the buffer in place.
        add (StepType::Copy, input, buffer, nullptr);
        const int last = children.size() - 1;

        for (int k = 0; k <= last; ++k)
        {
            auto* c = children.getUnchecked (k);
            splitChildren.push_back (c);
            int target = buffer;

            if (k > 0 && k < last)
            {
                target = numBuffers++;
                add (StepType::Copy, target, input, nullptr);
            }
            else if (k == last)
            {
                // No later child reads the input copy, so the last one may overwrite it.
                target = input;
            }

            flatten (c, target);

            if (k > 0)
                add (StepType::Add, buffer, target, nullptr);
        }
    }

    // Known only now that the children's steps are in; an empty container just points past its own
    // Skip.
    steps[skip].next = (int) steps.size();
    return true;
}

bool BlockPlan::build (NodeBase& rootNode, int channels, int maxBlockSize)
{
    clear();

    if (channels < 1 || channels > 16 || maxBlockSize < 2)
        return false;

    if (typeid (rootNode) != typeid (ChainNode) && typeid (rootNode) != typeid (SplitNode))
        return false;

    numChannels = channels;
    maxSamples = maxBlockSize;
    structureGeneration = ChildNodeList::getChangeCount();

    flatten (&rootNode, 0);

    // Buffer 0 gets no storage, as it is the caller's block. With 3 buffers, 2 channels and 512
    // samples this is 2048 floats, and buffer 2, channel 1 starts at (1 * 2 + 1) * 512 = 1536.
    storage.assign ((size_t) (numBuffers - 1) * (size_t) numChannels * (size_t) maxSamples, 0.0f);
    bufferChannels.assign ((size_t) numBuffers * (size_t) numChannels, nullptr);

    for (int b = 1; b < numBuffers; ++b)
        for (int c = 0; c < numChannels; ++c)
            bufferChannels[(size_t) (b * numChannels + c)] = storage.data() + ((size_t) ((b - 1) * numChannels + c)) * (size_t) maxSamples;

    // The steps point into bufferChannels, which has its final size by now; process() can exchange
    // buffer 0's pointers without touching a step.
    for (auto& s : steps)
        s.channels = channelsOf (s.buffer);

    // Full size up front, so selectRunSteps() writes without allocating on the audio thread.
    runSteps.assign (steps.size(), PlanStep());
    runStepsValid = false;

    root = &rootNode;
    built = true;
    return true;
}

bool BlockPlan::anySplitChildBypassed() const noexcept
{
    for (auto* c : splitChildren)
        if (c->isBypassed())
            return true;

    return false;
}

bool BlockPlan::canProcess (const NodeBase* rootNode, const ProcessBlockData& d) const noexcept
{
    if (! built || rootNode != root || d.numChannels != numChannels || d.numSamples > maxSamples)
        return false;

    // The split children's states are known while no bypass state changed since the steps were chosen.
    if ((runStepsValid && NodeBase::getBypassChangeCount() == runStepsBypassCount) ? splitChildBypassed : anySplitChildBypassed())
        return false;

    // No child list anywhere changed since the build: the walk over them is not needed.
    return ChildNodeList::getChangeCount() == structureGeneration || ChildListRecord::allUnchanged (records);
}

void BlockPlan::selectRunSteps (uint32_t bypassCount) noexcept
{
    // The count first, the flags after: a change while this runs counts again.
    runStepsBypassCount = bypassCount;
    splitChildBypassed = anySplitChildBypassed();
    numRunSteps = 0;

    const auto* first = steps.data();
    const auto* end = first + steps.size();

    for (const auto* step = first; step != end; ++step)
    {
        PlanStep r;
        r.channels = step->channels;

        switch (step->type)
        {
            case StepType::Skip:
                // Going to next - 1 lets the loop's increment land on next: a container at step 2
                // with next 6 sets step 5, then goes on at 6.
                if (step->node->isBypassed())
                    step = first + step->next - 1;

                continue;

            case StepType::Leaf:
                if (step->leaf->isBypassed())
                    continue;

                r.kind = PlanStep::Kind::Leaf;
                r.leaf = step->leaf;
                break;

            case StepType::Node:
                // Kept even if the node is bypassed; no flag is checked for it here.
                r.kind = PlanStep::Kind::Node;
                r.node = step->node;
                break;

            case StepType::Copy:
            case StepType::Add:
                r.kind = step->type == StepType::Copy ? PlanStep::Kind::Copy : PlanStep::Kind::Add;
                r.source = bufferChannels.data() + step->source * numChannels;
                break;
        }

        runSteps[(size_t) numRunSteps++] = r;
    }

    runStepsValid = true;
}

void BlockPlan::process (ProcessBlockData& d) noexcept
{
    for (int c = 0; c < numChannels; ++c)
        bufferChannels[(size_t) c] = d.channels[c];

    if (const auto bypassCount = NodeBase::getBypassChangeCount(); ! runStepsValid || bypassCount != runStepsBypassCount)
        selectRunSteps (bypassCount);

    PlanStep::run (runSteps.data(), runSteps.data() + numRunSteps, d);
}

} // namespace scriptnode
