#pragma once

#include "core/platform/CodeLayout.h"
#include "dsp_network/DynamicParameter.h"
#include "dsp_network/NodeBase.h"
#include "dsp_network/containers/ChildListRecord.h"
#include "dsp_network/containers/PlanStep.h"

#include <cstdint>
#include <vector>

namespace scriptnode
{

class NodeContainer;
class InterpretedModNode;
class InterpretedNode;

/** Runs the subtree of a per-sample container a block at a time wherever that
    gives every sample the result of the per-sample order.

    The subtree (chains, splits and leaves) is flattened into buffer steps in
    the order the frame path visits them. Within one sample, audio only flows
    forward through these steps; samples only meet where a node inside sends a
    modulation value to another node inside. The steps between the first and the
    last such node ("the span") run sample by sample; everything before and after
    it, and every step of the span that shares no buffer with the steps kept in
    it, runs as a block. A modulation source opening the span runs as a block
    too: its value after every sample is recorded and replayed into its targets
    sample by sample, in their place in the order.

    Built on the editing thread inside the network's write scope; processing
    checks that the tree and the network's connections are still those the plan
    was built for and otherwise leaves the block to the per-sample path. Which
    block steps run is worked out again only when a bypass state changed or the
    network starts or stops profiling. */
class FramePlan
{
public:
    /** Empties the plan and tries to build it; false when the subtree holds a
        node or a connection the plan cannot run (the per-sample path then runs). */
    bool build (NodeContainer& root, int numChannels, int maxBlockSize);

    void clear();

    bool isBuilt() const noexcept { return built; }

    /** Whether this block can run through the plan: built for this channel count,
        the block fits and nothing changed since the build. Audio thread. */
    bool canProcess (int numChannels, int numSamples) const noexcept;

    /** Runs one block in place. Audio thread; allocation-free. */
    void process (float* const* channels, int numSamples) noexcept;

    /** Steps that run sample by sample (for tests and measurements). */
    int getNumPerSampleSteps() const noexcept { return (int) spanSteps.size(); }

    /** Buffers the steps work on, the block itself included (for tests). */
    int getNumBuffers() const noexcept { return numBuffers; }

    /** Whether the span is a recorded source and one target node that takes the
        recorded values as a block (for tests and measurements). */
    bool streamsSpan() const noexcept { return streamLeaf != nullptr; }

private:
    enum class StepType { Leaf, Copy, Add, Send };

    struct Step
    {
        StepType type = StepType::Leaf;
        NodeBase* node = nullptr;
        int buffer = 0;      // the buffer a leaf works on, or the destination of Copy/Add
        int source = 0;      // the source buffer of Copy/Add
        int guardStart = 0;  // containers whose bypass skips this step, in `guards`
        int guardEnd = 0;
        int leafIndex = -1;
        DirectLeaf* leaf = nullptr; // run directly while the network does not profile
    };

    bool flatten (NodeBase* node, int buffer, std::vector<NodeBase*>& guardStack);
    int addBuffer();
    bool isActive (const Step& s) const noexcept;
    // Taken only after a bypass change: kept away from the code of a steady block.
    TAIV_COLD void selectRunSteps (uint32_t bypassCount, bool profiled) noexcept;
    void runSampleStep (const Step& s, int index) noexcept;
    void findStreamTarget();
    bool processStream (int numSamples) noexcept;
    // Out of line: with a streamed span a block runs no step sample by sample.
    TAIV_OUT_OF_LINE void processSpanBySamples (int numSamples) noexcept;

    std::vector<Step> steps;           // in frame order, before the span is cut out
    std::vector<Step> preSteps, hoistedSteps, spanSteps, postSteps;
    std::vector<uint8_t> spanActive;
    std::vector<NodeBase*> guards;
    std::vector<NodeBase*> guardNodes; // each container in `guards` once
    bool noGuardBypassed = true;           // when the run steps were chosen

    // The block steps that run: the first preEnd before the span, up to
    // hoistedEnd ahead of it, up to postEnd after it.
    std::vector<PlanStep> runSteps;
    int preEnd = 0, hoistedEnd = 0, postEnd = 0;
    uint32_t runStepsBypassCount = 0;
    bool runStepsProfiled = false;
    bool runStepsValid = false;
    bool capturedActive = false;
    std::vector<NodeBase*> leaves;
    std::vector<ChildListRecord> records;

    int numChannels = 0;
    int maxSamples = 0;
    int numBuffers = 1;
    std::vector<float> storage;
    std::vector<float*> bufferChannels; // numBuffers * numChannels; buffer 0 is the block

    InterpretedModNode* captured = nullptr;
    std::vector<double> capturedValues;
    std::vector<uint8_t> capturedSent;
    bool outputBatched = false;

    // A span of the recorded source and one leaf whose parameter takes the
    // values as a block: the parameter's callable captures while they are sent.
    InterpretedNode* streamLeaf = nullptr;
    parameter::dynamic_base::Ptr streamTarget;
    std::vector<double> streamValues;

    // The outputs of the sources here, with their target changes at the build;
    // a source without one output is followed through every holder's count.
    std::vector<std::pair<parameter::dynamic_base_holder*, uint32_t>> outputs;
    bool followAllOutputs = false;
    const std::atomic<bool>* profiling = nullptr;
    uint32_t generation = 0;
    uint32_t structureGeneration = 0; // the child lists' change count at the build
    bool built = false;
};

} // namespace scriptnode
