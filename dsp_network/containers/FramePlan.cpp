/*
 * Turns a tree of chains, splits and leaves into a flat list of buffer steps, then runs that list
 * over audio blocks. build flattens the tree, finds the leaves that modulate each other, cuts the
 * list into steps before, ahead of, inside and after that span, and allocates the memory that
 * processing uses. A caller asks canProcess before process, since process itself checks neither
 * channel count nor block length. The first process after a build, and later ones that see a
 * changed bypass count or profiling flag, call selectRunSteps to refill the list of active steps.
 * bufferChannels ties it together: its first entries are pointed at the incoming block on each
 * call, the rest stay on internal storage.
 */
#include "dsp_network/containers/FramePlan.h"

#include "core/ids/NetworkTreeIds.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/InterpretedNode.h"
#include "dsp_network/Parameter.h"
#include "dsp_network/containers/ContainerNodes.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace scriptnode
{

namespace ids = NetworkTreeIds;

namespace
{
/** The node ids a node's own connection lists name (modulation and switch targets). */
void collectTargetIds (const juce::ValueTree& tree, juce::StringArray& result)
{
    for (const auto& c : tree)
    {
        // A container's tree also holds its child nodes; skipping them keeps their connections
        // from being credited to this node.
        if (c.hasType (ids::Nodes))
            continue;

        if (c.hasType (ids::Connection))
            result.addIfNotAlreadyThere (c[ids::NodeId].toString());

        // Connections can sit below other subtrees, such as a list of targets, so the walk goes
        // down through everything else.
        collectTargetIds (c, result);
    }
}

bool contains (const std::vector<int>& v, int x)
{
    return std::find (v.begin(), v.end(), x) != v.end();
}
} // namespace

//==============================================================================
void FramePlan::clear()
{
    built = false;
    steps.clear();
    preSteps.clear();
    spanSteps.clear();
    hoistedSteps.clear();
    postSteps.clear();
    spanActive.clear();
    runSteps.clear();
    preEnd = hoistedEnd = postEnd = 0;
    runStepsValid = false;
    capturedActive = false;
    guards.clear();
    guardNodes.clear();
    leaves.clear();
    records.clear();
    captured = nullptr;
    streamLeaf = nullptr;
    streamTarget = nullptr;
    outputs.clear();
    followAllOutputs = false;
    profiling = nullptr;
    // Buffer 0 stands for the block passed to process, so an empty plan already counts one.
    numBuffers = 1;
}

int FramePlan::addBuffer()
{
    // Hands out an index and no memory; build allocates the storage once flattening has settled
    // how many buffers there are.
    return numBuffers++;
}

// Appends the steps for one node and what lies below it, all working on the given buffer.
// guardStack holds the containers entered so far. A false return can leave entries on that stack,
// which is why build then drops the whole plan instead of carrying on.
bool FramePlan::flatten (NodeBase* node, int buffer, std::vector<NodeBase*>& guardStack)
{
    auto guarded = [&] (Step s)
    {
        // The current stack is copied into one flat array and the step keeps the range. A leaf
        // inside two nested chains gets a range of two; a leaf directly under the root gets an
        // empty range and so no container can switch it off.
        s.guardStart = (int) guards.size();
        guards.insert (guards.end(), guardStack.begin(), guardStack.end());
        s.guardEnd = (int) guards.size();
        steps.push_back (s);
    };

    auto record = [&] (NodeContainer& c) { records.push_back (ChildListRecord::of (c)); };

    if (auto* chain = dynamic_cast<ChainNode*> (node))
    {
        // Recorded even when the container is empty, so that a child added later is noticed by
        // canProcess.
        record (*chain);
        guardStack.push_back (node);

        for (auto* c : chain->getChildList())
            if (! flatten (c, buffer, guardStack))
                return false;

        guardStack.pop_back();
        return true;
    }

    if (auto* split = dynamic_cast<SplitNode*> (node))
    {
        record (*split);
        const auto& children = split->getChildList();

        // An empty split adds no step, which leaves the buffer as it came in.
        if (children.isEmpty())
            return true;

        guardStack.push_back (node);

        // The first child in place, the ones between on a copy of the input, the
        // last on the input copy itself (nothing reads it after that), each summed
        // in order; one child alone works in place and needs no copy.
        const int last = children.size() - 1;
        // With three children on buffer 0, input becomes 1 and the steps are: copy 0 to 1, first
        // child on 0, copy 1 to 2, second child on 2, add 2 to 0, third child on 1, add 1 to 0.
        // The copy has to come first because the first child overwrites buffer 0.
        const int input = last > 0 ? addBuffer() : buffer;

        if (last > 0)
            guarded ({ StepType::Copy, nullptr, input, buffer });

        for (int i = 0; i <= last; ++i)
        {
            int work = buffer;

            if (i > 0 && i < last)
            {
                work = addBuffer();
                guarded ({ StepType::Copy, nullptr, work, input });
            }
            else if (i > 0)
            {
                work = input;
            }

            if (! flatten (children[i], work, guardStack))
                return false;

            // The sum goes in right after the child, so the additions happen in child order. The
            // first child already sits in the destination and needs none.
            if (i > 0)
                guarded ({ StepType::Add, nullptr, buffer, work });
        }

        guardStack.pop_back();
        return true;
    }

    // Any other container keeps its own per-sample behaviour.
    if (ContainerHelpers::asContainer (node) != nullptr)
        return false;

    Step s { StepType::Leaf, node, buffer };
    // The index into leaves identifies the leaf when modulation is analysed; it differs from the
    // step's position because copies and adds take up steps too.
    s.leafIndex = (int) leaves.size();
    s.leaf = node->getDirectLeaf();
    leaves.push_back (node);
    guarded (s);
    return true;
}

bool FramePlan::build (NodeContainer& root, int channels, int maxBlockSize)
{
    // Clearing first means that a refused build leaves no earlier plan behind.
    clear();

    if (channels < 1 || channels > 2 || maxBlockSize < 2)
        return false;

    numChannels = channels;
    maxSamples = maxBlockSize;
    // Both counts are read before the tree is walked, so a change that arrives during the build
    // shows up as a difference in canProcess.
    generation = parameter::dynamic_base_holder::getTargetChangeCount();
    structureGeneration = ChildNodeList::getChangeCount();

    if (auto* net = root.asNode() != nullptr ? root.asNode()->getRootNetwork() : nullptr)
        profiling = &net->enableCpuProfiling;

    // The root is a serial container: its children run one after the other.
    records.push_back (ChildListRecord::of (root));

    std::vector<NodeBase*> guardStack;

    // The root's children start on buffer 0 with no guard. The root itself is not pushed, so its
    // own bypass plays no part in choosing steps.
    for (auto* c : root.getChildList())
    {
        if (! flatten (c, 0, guardStack))
        {
            clear();
            return false;
        }
    }

    // Which leaves meet within a sample: a modulation source and its targets here.
    auto* network = root.asNode()->getRootNetwork();
    // interacting holds leaves at either end of a connection within this subtree; targetsInside
    // holds just the receiving ends. The second list decides later whether a source can run ahead
    // of the span.
    std::vector<int> interacting, targetsInside;

    for (int i = 0; i < (int) leaves.size(); ++i)
    {
        auto* source = dynamic_cast<ModulationSourceNode*> (leaves[(size_t) i]);

        if (source == nullptr)
            continue;

        // A source with its own output holder is watched through that holder's change count. Any
        // other source, and the cable node, makes the plan depend on the global count, so a target
        // change elsewhere then also stops it from being used.
        if (auto* output = source->getModulationTargetHolder(); output != nullptr && dynamic_cast<InterpretedCableNode*> (source) == nullptr)
            outputs.push_back ({ output, output->getTargetChanges() });
        else
            followAllOutputs = true;

        juce::StringArray targetIds;
        collectTargetIds (leaves[(size_t) i]->getValueTree(), targetIds);

        for (auto& id : targetIds)
        {
            auto* target = network != nullptr ? network->findNodeById (id) : nullptr;

            // An id that resolves to no node has no ordering to keep.
            if (target == nullptr)
                continue;

            auto leaf = std::find (leaves.begin(), leaves.end(), target);

            if (leaf != leaves.end())
            {
                const int t = (int) (leaf - leaves.begin());

                if (! contains (interacting, i))
                    interacting.push_back (i);

                // A leaf may be named by several sources, or be source and target at once, so both
                // lists are kept free of duplicates.
                if (! contains (interacting, t))
                    interacting.push_back (t);

                if (! contains (targetsInside, t))
                    targetsInside.push_back (t);

                continue;
            }

            // A container here driven per sample (a macro or its bypass) is left to the frame path.
            for (auto& r : records)
            {
                if (r.container->asNode() == target)
                {
                    clear();
                    return false;
                }
            }
        }
    }

    auto stepOfLeaf = [this] (int leaf)
    {
        for (int i = 0; i < (int) steps.size(); ++i)
            if (steps[(size_t) i].type == StepType::Leaf && steps[(size_t) i].leafIndex == leaf)
                return i;

        return -1;
    };

    // Starting values that lose against any real step. If the interacting leaves are steps 2 and 5
    // of 7, the span becomes 2 to 5, steps 0 and 1 go before it and step 6 after it.
    int spanStart = (int) steps.size(), spanEnd = -1;

    for (auto leaf : interacting)
    {
        const int s = stepOfLeaf (leaf);
        spanStart = std::min (spanStart, s);
        spanEnd = std::max (spanEnd, s);
    }

    if (spanEnd < 0)
    {
        // With nothing interacting, the whole list runs as blocks and the span stays empty.
        preSteps = steps;
    }
    else
    {
        preSteps.assign (steps.begin(), steps.begin() + spanStart);
        postSteps.assign (steps.begin() + spanEnd + 1, steps.end());

        // A source that opens the span and is driven by nothing inside can run
        // ahead as a block with its values recorded.
        auto first = steps[(size_t) spanStart];
        decltype (spanSteps) kept;

        if (auto* mod = dynamic_cast<InterpretedModNode*> (first.node);
            mod != nullptr && ! contains (targetsInside, first.leafIndex))
        {
            captured = mod;
            // Only the type changes. The step keeps its buffer, which process needs for the
            // recording, and its guard range, which decides whether the source is active.
            first.type = StepType::Send;
            capturedValues.assign ((size_t) maxSamples, 0.0);
            capturedSent.assign ((size_t) maxSamples, 0);
        }

        kept.push_back (first);

        std::vector<int> keptReads, keptWrites;

        auto access = [] (const Step& s, std::vector<int>& reads, std::vector<int>& writes)
        {
            switch (s.type)
            {
                case StepType::Leaf: reads.push_back (s.buffer); writes.push_back (s.buffer); break;
                case StepType::Copy: reads.push_back (s.source); writes.push_back (s.buffer); break;
                case StepType::Add: reads.push_back (s.source); reads.push_back (s.buffer); writes.push_back (s.buffer); break;
                // A send touches no audio: the source's block has already run by the time the
                // sends are replayed. Steps that read the source's buffer can therefore still be
                // hoisted.
                case StepType::Send: break;
            }
        };

        access (first, keptReads, keptWrites);

        // Steps in the span that touch no buffer of the steps kept before them
        // move ahead of the span and run as blocks.
        for (int i = spanStart + 1; i <= spanEnd; ++i)
        {
            const auto& s = steps[(size_t) i];
            std::vector<int> reads, writes;
            access (s, reads, writes);

            // Take a split with a source and a filter on buffer 0 and the source's target on
            // buffer 1. If the source is recorded, the filter meets no kept buffer and is hoisted,
            // while the target stays because it interacts. If the source had to stay as a leaf,
            // the filter would write a buffer the source uses and would stay too.
            bool conflict = s.type == StepType::Leaf && contains (interacting, s.leafIndex);

            for (auto w : writes)
                conflict = conflict || contains (keptReads, w) || contains (keptWrites, w);

            // Two steps that both merely read a buffer may swap places; reading after a kept write
            // may not, as the step would see the old samples.
            for (auto r : reads)
                conflict = conflict || contains (keptWrites, r);

            if (conflict)
            {
                kept.push_back (s);
                keptReads.insert (keptReads.end(), reads.begin(), reads.end());
                keptWrites.insert (keptWrites.end(), writes.begin(), writes.end());
            }
            else
            {
                // Hoisted steps keep their order among themselves, so dependencies between them
                // hold without a check.
                hoistedSteps.push_back (s);
            }
        }

        spanSteps = kept;
        findStreamTarget();
    }

    for (auto* g : guards)
        if (std::find (guardNodes.begin(), guardNodes.end(), g) == guardNodes.end())
            guardNodes.push_back (g);

    spanActive.assign (spanSteps.size(), 0);
    // Sized for the case where all block steps are active, so selectRunSteps can write by index on
    // the audio thread without growing it.
    runSteps.assign (preSteps.size() + hoistedSteps.size() + postSteps.size(), PlanStep());
    runStepsValid = false;
    // Buffer 0 needs no storage. For three stereo buffers of 512 samples this gives 2 * 2 * 512 =
    // 2048 floats, and channel 1 of buffer 2 starts at ((2 - 1) * 2 + 1) * 512 = 1536. The
    // pointers taken below stay valid because storage is not resized until the next build.
    storage.assign ((size_t) (numBuffers - 1) * (size_t) numChannels * (size_t) maxSamples, 0.0f);
    bufferChannels.assign ((size_t) numBuffers * (size_t) numChannels, nullptr);

    for (int b = 1; b < numBuffers; ++b)
        for (int c = 0; c < numChannels; ++c)
            bufferChannels[(size_t) (b * numChannels + c)] = storage.data() + ((size_t) ((b - 1) * numChannels + c)) * (size_t) maxSamples;

    built = true;
    return true;
}

// Looks for the case where the recorded values can go to the target leaf as a block. Each early
// return leaves streamLeaf null, and process then runs the span sample by sample.
void FramePlan::findStreamTarget()
{
    if (captured == nullptr || spanSteps.size() != 2 || spanSteps[1].type != StepType::Leaf)
        return;

    auto* leaf = dynamic_cast<InterpretedNode*> (spanSteps[1].node);

    if (leaf == nullptr)
        return;

    // The callables the recorded values go to directly.
    std::vector<parameter::dynamic_base*> direct;

    if (auto* t = captured->getOutput().getTarget())
    {
        auto addTargets = [&direct] (auto* chain)
        {
            for (int i = 0; i < chain->getNumTargets(); ++i)
                direct.push_back (chain->getTarget (i));
        };

        // One level of chain is unwrapped. A chain nested in it is listed as itself, so a
        // parameter reached through it is not counted here.
        if (auto* scaled = dynamic_cast<parameter::dynamic_chain<true>*> (t))
            addTargets (scaled);
        else if (auto* unscaled = dynamic_cast<parameter::dynamic_chain<false>*> (t))
            addTargets (unscaled);
        else
            direct.push_back (t);
    }

    // Exactly one parameter of the leaf, reached once, as a plain callable.
    parameter::dynamic_base* found = nullptr;
    int foundIndex = -1, hits = 0;

    for (int p = 0; p < leaf->getNumParameters(); ++p)
    {
        auto* parameter = leaf->getParameterFromIndex (p);
        auto* callable = parameter != nullptr ? parameter->getDynamicParameter().get() : nullptr;

        if (callable == nullptr)
            continue;

        for (auto* d : direct)
        {
            if (d == callable)
            {
                // Counts pairs, so two connected parameters of the leaf, or one parameter
                // connected twice, give two hits and rule streaming out.
                ++hits;
                found = callable;
                foundIndex = p;
            }
        }
    }

    // The exact type is compared, so a callable of a derived class is turned down. Testing hits
    // first also guarantees that found is not null when it is dereferenced.
    if (hits != 1 || typeid (*found) != typeid (parameter::dynamic_base) || ! leaf->canProcessParameterStream (foundIndex))
        return;

    streamLeaf = leaf;
    streamTarget = found;
    streamValues.assign ((size_t) maxSamples, 0.0);
}

bool FramePlan::processStream (int numSamples) noexcept
{
    auto& output = captured->getOutput();
    auto& target = *streamTarget;

    // Capturing as well: a second way to the target (a nested chain) only records.
    target.setCapturing (true);
    const bool taken = output.sendWholeBlock (capturedValues.data(), capturedSent.data(), numSamples, &target, streamValues.data());
    // Switched off before either exit, so the per-sample path and the final call below reach the
    // parameter in the normal way.
    target.setCapturing (false);

    // Another thread swaps the output's target: the per-sample way sends as it can.
    if (! taken)
        return false;

    const bool anySent = std::any_of (capturedSent.begin(), capturedSent.begin() + numSamples, [] (uint8_t s) { return s != 0; });

    const auto& step = spanSteps[1];

    // A bypassed container around the target skips its audio, yet the last value is still
    // delivered below, as the sends would do sample by sample.
    if (spanActive[1] != 0)
    {
        ProcessBlockData d;
        d.channels = const_cast<float**> (bufferChannels.data() + step.buffer * numChannels);
        d.numChannels = numChannels;
        d.numSamples = numSamples;
        streamLeaf->processParameterStream (d, streamValues.data(), capturedSent.data());
    }

    // The node keeps the last value, as after the last frame.
    if (anySent)
        target.call (target.getLastValue());

    return true;
}

bool FramePlan::canProcess (int channels, int numSamples) const noexcept
{
    // Shorter blocks than the prepared maximum pass; longer ones would overrun the buffers and
    // recorded values.
    if (! built || channels != numChannels || numSamples > maxSamples)
        return false;

    // No child list anywhere changed since the build: the walk over them is not needed.
    if (ChildNodeList::getChangeCount() != structureGeneration && ! ChildListRecord::allUnchanged (records))
        return false;

    if (followAllOutputs)
        return generation == parameter::dynamic_base_holder::getTargetChangeCount();

    for (auto& o : outputs)
        if (o.first->getTargetChanges() != o.second)
            return false;

    return true;
}

bool FramePlan::isActive (const Step& s) const noexcept
{
    // Shortcut set by selectRunSteps, which must refresh it before asking about any step.
    if (noGuardBypassed)
        return true;

    // One bypassed container anywhere above the step is enough to skip it. The leaf's own bypass
    // is not looked at here.
    for (int g = s.guardStart; g < s.guardEnd; ++g)
        if (guards[(size_t) g]->isBypassed())
            return false;

    return true;
}

void FramePlan::selectRunSteps (uint32_t bypassCount, bool profiled) noexcept
{
    // The count first, the flags after: a change while this runs counts again.
    runStepsBypassCount = bypassCount;
    runStepsProfiled = profiled;
    noGuardBypassed = std::none_of (guardNodes.begin(), guardNodes.end(), [] (NodeBase* g) { return g->isBypassed(); });

    int n = 0;

    auto add = [this, profiled, &n] (const Step& s)
    {
        if (! isActive (s))
            return;

        PlanStep r;
        // Points at the slots in bufferChannels, not at the samples. process can swap the incoming
        // block's pointers on each call and the selected steps follow without being chosen again.
        r.channels = bufferChannels.data() + s.buffer * numChannels;

        switch (s.type)
        {
            case StepType::Leaf:
                // A network that profiles measures every leaf through its own process.
                if (s.leaf != nullptr && ! profiled)
                {
                    if (s.leaf->isBypassed())
                        return;

                    r.leaf = s.leaf;
                }
                else
                {
                    r.kind = PlanStep::Kind::Node;
                    r.node = s.node;
                }

                break;
            case StepType::Copy:
            case StepType::Add:
                r.kind = s.type == StepType::Copy ? PlanStep::Kind::Copy : PlanStep::Kind::Add;
                r.source = bufferChannels.data() + s.source * numChannels;
                break;
            case StepType::Send: return;
        }

        // Active steps are packed without gaps. With two steps before the span, one of them
        // bypassed, one hoisted and one after, the ends become 1, 2 and 3.
        runSteps[(size_t) n++] = r;
    };

    for (const auto& s : preSteps)
        add (s);

    preEnd = n;

    for (const auto& s : hoistedSteps)
        add (s);

    hoistedEnd = n;

    for (const auto& s : postSteps)
        add (s);

    postEnd = n;

    for (size_t k = 0; k < spanSteps.size(); ++k)
        spanActive[k] = isActive (spanSteps[k]) ? 1 : 0;

    // When a source is captured, the span's first step is its send. Without one the span may be
    // empty, so the null test has to come first.
    capturedActive = captured != nullptr && isActive (spanSteps.front());
    runStepsValid = true;
}

void FramePlan::runSampleStep (const Step& s, int i) noexcept
{
    float* const* dst = bufferChannels.data() + s.buffer * numChannels;

    switch (s.type)
    {
        case StepType::Leaf:
        {
            if (numChannels == 2)
            {
                // Channels are stored separately while the node expects one sample of both side by
                // side, hence the copy in and out. In mono the sample's address serves directly.
                float frame[2] = { dst[0][i], dst[1][i] };
                s.node->processStereoFrame (frame);
                dst[0][i] = frame[0];
                dst[1][i] = frame[1];
            }
            else
            {
                s.node->processMonoFrame (dst[0] + i);
            }

            break;
        }
        case StepType::Copy:
        {
            float* const* src = bufferChannels.data() + s.source * numChannels;

            for (int c = 0; c < numChannels; ++c)
                dst[c][i] = src[c][i];

            break;
        }
        case StepType::Add:
        {
            float* const* src = bufferChannels.data() + s.source * numChannels;

            for (int c = 0; c < numChannels; ++c)
                dst[c][i] += src[c][i];

            break;
        }
        case StepType::Send:
        {
            // Samples for which the recording flagged no value send nothing, so the target keeps
            // what it had.
            if (capturedSent[(size_t) i] != 0)
            {
                if (outputBatched)
                    captured->getOutput().callBatched (capturedValues[(size_t) i]);
                else
                    captured->getOutput().call (capturedValues[(size_t) i]);
            }

            break;
        }
    }
}

void FramePlan::process (float* const* channels, int numSamples) noexcept
{
    // One or two channels, as built.
    bufferChannels[0] = channels[0];

    if (numChannels == 2)
        bufferChannels[1] = channels[1];

    const bool profiled = profiling != nullptr && profiling->load (std::memory_order_relaxed);

    // The count is read before the flags are examined and is stored with the selection, so a
    // bypass change during selection triggers another one on a later block.
    if (const auto bypassCount = NodeBase::getBypassChangeCount();
        ! runStepsValid || bypassCount != runStepsBypassCount || profiled != runStepsProfiled)
        selectRunSteps (bypassCount, profiled);

    ProcessBlockData d;
    d.numChannels = numChannels;
    d.numSamples = numSamples;
    const auto* run = runSteps.data();

    PlanStep::run (run, run + preEnd, d);

    if (! spanSteps.empty())
    {
        // The recording runs before the hoisted steps since they may read the audio it leaves in
        // its buffer. If the source is inactive, the flags are zeroed, otherwise the values of an
        // earlier block would be sent again.
        if (captured != nullptr)
        {
            if (capturedActive)
                captured->processFramesRecording (bufferChannels.data() + spanSteps.front().buffer * numChannels, numChannels,
                                                  numSamples, capturedValues.data(), capturedSent.data());
            else
                std::fill (capturedSent.begin(), capturedSent.begin() + numSamples, uint8_t (0));
        }

        PlanStep::run (run + preEnd, run + hoistedEnd, d);

        // When the direct hand-over is refused, the same recorded values are replayed sample by
        // sample.
        if (streamLeaf == nullptr || ! processStream (numSamples))
            processSpanBySamples (numSamples);
    }

    PlanStep::run (run + hoistedEnd, run + postEnd, d);
}

void FramePlan::processSpanBySamples (int numSamples) noexcept
{
    const size_t numSpan = spanSteps.size();

    // What sending takes is taken once for the block's recorded values.
    outputBatched = captured != nullptr && captured->getOutput().beginBatch();

    // Samples form the outer loop so that a value sent at sample i reaches its target before the
    // target processes sample i, and no later sample overtakes it.
    for (int i = 0; i < numSamples; ++i)
        for (size_t k = 0; k < numSpan; ++k)
            if (spanActive[k] != 0)
                runSampleStep (spanSteps[k], i);

    // endBatch pairs with a beginBatch that succeeded; after a refusal the values went out through
    // single calls and there is nothing to end.
    if (outputBatched)
    {
        outputBatched = false;
        captured->getOutput().endBatch();
    }
}

} // namespace scriptnode
