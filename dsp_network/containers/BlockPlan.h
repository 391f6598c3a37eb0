#pragma once

#include <vector>

#include "core/platform/CodeLayout.h"
#include "dsp_network/NodeBase.h"
#include "dsp_network/containers/ChildListRecord.h"
#include "dsp_network/containers/PlanStep.h"

#include <atomic>
#include <cstdint>
#include <utility>

namespace scriptnode
{

class NodeContainer;

/** Runs a network's tree of chains and splits as one list of steps: the leaves
    in order, the copies and sums of the splits, and a bypass check at the start
    of each container that skips to its end. Any other container is one step
    that runs through its own process. A block gets exactly what the nested
    containers would give it, without their dispatch.

    Built inside the network's write scope. A block runs through the plan only
    while the child lists are those it was built from and no child of a split is
    bypassed (a split leaves a bypassed child out of its sum); otherwise the
    containers run it as before. The steps that run (no bypassed leaf, nothing
    below a bypassed container) are worked out on the audio thread whenever a
    bypass state changed anywhere, so a block asks no bypass flag. */
class BlockPlan
{
public:
    /** Empties the plan and builds it for the root; false (and empty) when the
        root is neither a chain nor a split or the specs leave a split no buffers. */
    bool build (NodeBase& root, int numChannels, int maxBlockSize);

    void clear();

    bool isBuilt() const noexcept { return built; }

    /** Whether this block of this root can run through the plan (the network
        sends blocks it measures node by node the nested way). Audio thread. */
    bool canProcess (const NodeBase* root, const ProcessBlockData& d) const noexcept;

    /** Runs one block in place. Audio thread; allocation-free. */
    void process (ProcessBlockData& d) noexcept;

    /** Steps of the plan (for tests). */
    int getNumSteps() const noexcept { return (int) steps.size(); }

    /** Steps the last block ran (for tests). */
    int getNumRunSteps() const noexcept { return numRunSteps; }

private:
    enum class StepType : uint8_t { Skip, Leaf, Node, Copy, Add };

    struct Step
    {
        StepType type = StepType::Leaf;
        int buffer = 0;         // the buffer a node works on, or the destination of Copy/Add
        int source = 0;         // the source buffer of Copy/Add
        int next = 0;           // Skip: the step after the container
        NodeBase* node = nullptr;
        DirectLeaf* leaf = nullptr;
        float** channels = nullptr; // the channels of `buffer`
    };

    bool flatten (NodeBase* node, int buffer);
    bool anySplitChildBypassed() const noexcept;
    // Taken only after a bypass change: kept away from the code of a steady block.
    TAIV_COLD void selectRunSteps (uint32_t bypassCount) noexcept;
    void record (const NodeContainer& c) { records.push_back (ChildListRecord::of (c)); }
    float** channelsOf (int buffer) noexcept { return bufferChannels.data() + buffer * numChannels; }

    std::vector<Step> steps;
    std::vector<PlanStep> runSteps; // as many as `steps`; the first numRunSteps run
    int numRunSteps = 0;
    uint32_t runStepsBypassCount = 0;
    bool runStepsValid = false;
    bool splitChildBypassed = false;
    std::vector<NodeBase*> splitChildren;
    std::vector<ChildListRecord> records;

    int numChannels = 0;
    int maxSamples = 0;
    int numBuffers = 1;
    std::vector<float> storage;
    std::vector<float*> bufferChannels; // numBuffers * numChannels; buffer 0 is the block

    const NodeBase* root = nullptr;
    uint32_t structureGeneration = 0;
    bool built = false;
};

} // namespace scriptnode
