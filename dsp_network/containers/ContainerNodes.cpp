/*
 * Implements the containers that decide how audio, single frames and events reach their child
 * nodes: in series, summed, divided by channel, on silence, cut at events, frame by frame, offline
 * or faded in and out. A container is first prepared, which fixes the specs of its children and
 * sizes its scratch buffers, and then receives blocks or frames. Blocks longer than a scratch
 * buffer are cut into pieces that fit. Several prepare methods throw an Error for specs they
 * cannot run with, so the caller has to expect that. Changes that touch running state take the
 * network's write scope off the audio thread.
 */
#include "dsp_network/containers/ContainerNodes.h"

#include "dsp_network/DspNetwork.h"

namespace scriptnode
{

namespace
{
// Returns 0 without a network. The callers take 0 as "not known yet" and then skip their rate
// check.
double getNetworkSampleRate (NodeBase& n)
{
    if (auto* net = n.getRootNetwork())
        return net->getPreparedSampleRate();

    return 0.0;
}
} // namespace

//==============================================================================
ChainNode::ChainNode (DspNetwork* n, juce::ValueTree t) : SerialNode (n, t)
{
    initListeners (true);
}

void ChainNode::process (ProcessBlockData& d)
{
    if (isBypassed())
        return;

    processChildren (d);
}

// Frames with any other channel count than 1 or 2 pass unchanged.
void ChainNode::processFrame (FrameData& f)
{
    if (f.numChannels == 2)
        processStereoFrame (f.data);
    else if (f.numChannels == 1)
        processMonoFrame (f.data);
}

// The frame paths go straight to the children's frame entry points: one call per
// child and sample, no frame record in between.
void ChainNode::processMonoFrame (float* frame)
{
    if (isBypassed())
        return;

    for (auto* c : childList)
        c->processMonoFrame (frame);
}

void ChainNode::processStereoFrame (float* frame)
{
    if (isBypassed())
        return;

    for (auto* c : childList)
        c->processStereoFrame (frame);
}

// Peaks are recorded before and after the children even when the chain is bypassed, so a display
// then shows the same level on both sides.
void ChainNode::processMeasuredFrame (float* frame, int numChannels, uint32_t block) noexcept
{
    recordFramePeaks (frame, numChannels, block, false);

    if (! isBypassed())
        for (auto* c : childList)
            c->processMeasuredFrame (frame, numChannels, block);

    recordFramePeaks (frame, numChannels, block, true);
}

//==============================================================================
SplitNode::SplitNode (DspNetwork* n, juce::ValueTree t) : ParallelNode (n, t)
{
    initListeners (true);
}

// Allocates only for real blocks. With a block size of 1 the frame path runs, which keeps its
// copies on the stack.
void SplitNode::prepare (PrepareSpecs specs)
{
    NodeBase::prepare (specs);
    prepareContainer (specs);

    if (specs.blockSize >= 2)
    {
        auto needed = (size_t) juce::jmax (0, specs.numChannels) * (size_t) specs.blockSize;

        // The second copy serves only the children between the first and the
        // last; a child added later prepares the split again.
        const auto workNeeded = childList.size() > 2 ? needed : (size_t) 0;

        // The buffers only grow; a smaller spec reuses the larger memory, and the channel distance
        // comes from bufferSamples below.
        if (inputCopy.size() < needed)
            inputCopy.assign (needed, 0.0f);

        if (workCopy.size() < workNeeded)
            workCopy.assign (workNeeded, 0.0f);

        bufferChannels = specs.numChannels;
        bufferSamples = specs.blockSize;
    }
}

void SplitNode::process (ProcessBlockData& d)
{
    // Without buffers, or with more channels than they were prepared for, the block passes
    // unchanged.
    if (isBypassed() || bufferSamples == 0 || d.numChannels > bufferChannels)
        return;

    ContainerHelpers::forEachPiece (d, bufferSamples, [this] (ProcessBlockData& piece) { processPiece (piece); });
}

// Sums the outputs of the children that are not bypassed, each fed with the same input. The first
// one works in the block itself and the last one in the input copy, so only those in between need
// the work copy. With three children of which the first is bypassed, the second runs in place, the
// third on the input copy, and no work copy is touched.
void SplitNode::processPiece (ProcessBlockData& d)
{
    const int numChannels = d.numChannels;
    const int numSamples = d.numSamples;
    auto* const* children = childList.getRawDataPointer();
    const int numChildren = childList.size();

    int first = 0;

    while (first < numChildren && children[first]->isBypassed())
        ++first;

    // If every child is bypassed the input passes instead of turning into silence.
    if (first == numChildren)
        return;

    int last = numChildren - 1;

    // Needs no lower bound, because the loop above has already found a child that runs.
    while (children[last]->isBypassed())
        --last;

    // One child that runs: nothing to sum, it works in place.
    if (first == last)
    {
        childList.process (first, d);
        return;
    }

    float* inputs[16];
    float* works[16];

    for (int c = 0; c < numChannels; ++c)
    {
        inputs[c] = inputCopy.data() + (size_t) c * (size_t) bufferSamples;
        // The pointer is null when there are at most two children. It is then never used, since
        // only a child between the first and the last one reads it.
        works[c] = workCopy.empty() ? nullptr : workCopy.data() + (size_t) c * (size_t) bufferSamples;
        // Must happen before the first child runs, because that child overwrites the block.
        juce::FloatVectorOperations::copy (inputs[c], d.channels[c], numSamples);
    }

    childList.process (first, d);

    // The last child that runs works on the input copy itself: nothing reads the
    // input after it. A child whose bypass goes off behind it waits for the next block.
    for (int k = first + 1; k <= last; ++k)
    {
        if (k < last && children[k]->isBypassed())
            continue;

        if (k < last)
            for (int c = 0; c < numChannels; ++c)
                juce::FloatVectorOperations::copy (works[c], inputs[c], numSamples);

        // Copies the block's other fields, so only the channel pointers differ for this child.
        ProcessBlockData w = d;
        w.channels = k < last ? works : inputs;
        childList.process (k, w);

        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::add (d.channels[c], w.channels[c], numSamples);
    }
}

void SplitNode::processFrame (FrameData& f)
{
    if (f.numChannels == 2)
        processFrameT<2> (f.data);
    else if (f.numChannels == 1)
        processFrameT<1> (f.data);
}

void SplitNode::processMonoFrame (float* frame) { processFrameT<1> (frame); }
void SplitNode::processStereoFrame (float* frame) { processFrameT<2> (frame); }

// Anything other than two channels is handled as mono.
void SplitNode::processMeasuredFrame (float* frame, int numChannels, uint32_t block) noexcept
{
    recordFramePeaks (frame, numChannels, block, false);

    if (numChannels == 2)
        processFrameT<2, true> (frame, block);
    else
        processFrameT<1, true> (frame, block);

    recordFramePeaks (frame, numChannels, block, true);
}

// Calls the children on separate copies of the frame and adds the results, chosen at compile time
// for one or two channels and with or without peak recording. For an input of 0.5, one child that
// doubles it and one bypassed child, the frame becomes 1.0 + 0.5 = 1.5, whereas processPiece
// leaves bypassed children out of the sum.
template <int N, bool Measured> void SplitNode::processFrameT (float* frame, uint32_t block) noexcept
{
    juce::ignoreUnused (block);
    const int numChildren = childList.size();

    if (isBypassed() || numChildren == 0)
        return;

    auto* const* c = childList.getRawDataPointer();
    float input[N];

    // Saved first, since the first child changes the frame in place.
    for (int k = 0; k < N; ++k)
        input[k] = frame[k];

    // Children are not asked for their bypass state here: a bypassed child
    // leaves its frame unchanged and so adds its input, as stored networks expect.
    if constexpr (Measured)
        c[0]->processMeasuredFrame (frame, N, block);
    else if constexpr (N == 2)
        c[0]->processStereoFrame (frame);
    else
        c[0]->processMonoFrame (frame);

    for (int i = 1; i < numChildren; ++i)
    {
        float w[N];

        for (int k = 0; k < N; ++k)
            w[k] = input[k];

        if constexpr (Measured)
            c[i]->processMeasuredFrame (w, N, block);
        else if constexpr (N == 2)
            c[i]->processStereoFrame (w);
        else
            c[i]->processMonoFrame (w);

        for (int k = 0; k < N; ++k)
            frame[k] += w[k];
    }
}

//==============================================================================
MultiChannelNode::MultiChannelNode (DspNetwork* n, juce::ValueTree t) : ParallelNode (n, t)
{
    initListeners (true);
}

// Gives each child an equal share of the channels, rounded down. With 8 channels and 3 children
// each gets 2, the ranges are 0-2, 2-4 and 4-6, and the last two channels pass unchanged.
void MultiChannelNode::prepare (PrepareSpecs specs)
{
    const int k = childList.size();
    const int c = specs.numChannels;

    // Thrown before anything is stored. It also guarantees that the share is at least 1 and that
    // the last range ends within the channels.
    if (k > c)
        Error::throwError (Error::TooManyChildNodes, c, k);

    const int perChild = k == 0 ? 1 : juce::jmax (1, c / k);

    NodeBase::prepare (specs);
    // The specs are only stored here; the children are prepared in the loop below, because they
    // need a smaller channel count than the container.
    storeContainerSpecs (specs);

    auto childSpecs = specs;
    childSpecs.sampleRate = getChildSampleRate();
    childSpecs.blockSize = getChildBlockSize();
    childSpecs.numChannels = perChild;

    // Clears ranges left from an earlier prepare, so an unused slot reads as empty in
    // processFrame.
    for (auto& r : channelRanges)
        r = { 0, 0 };

    for (int i = 0; i < juce::jmin (k, 16); ++i)
    {
        childList.getUnchecked (i)->prepare (childSpecs);
        channelRanges[i] = { i * perChild, (i + 1) * perChild };
    }
}

void MultiChannelNode::process (ProcessBlockData& d)
{
    if (isBypassed())
        return;

    int offset = 0;

    for (auto* child : childList)
    {
        // The width comes from the child's own last specs, so a child that was never given
        // channels is skipped.
        const int w = child->getLastSpecs().numChannels;

        if (w > 0 && offset + w <= d.numChannels && w <= 16)
        {
            // The child sees its channels as 0 to w - 1; the samples stay in the block and are
            // changed in place.
            for (int c = 0; c < w; ++c)
                channelPointers[c] = d.channels[offset + c];

            ProcessBlockData g = d;
            g.channels = channelPointers;
            g.numChannels = w;
            childList.processChild (*child, g);
        }

        // Advances even when the child was skipped, so the children after it keep their own
        // channels.
        offset += w;
    }
}

void MultiChannelNode::processFrame (FrameData& f)
{
    if (isBypassed())
        return;

    const int k = juce::jmin (childList.size(), 16);

    for (int i = 0; i < k; ++i)
    {
        auto [start, end] = channelRanges[i];

        // A frame narrower than the child's range is left alone rather than read past.
        if (end <= start || end > f.numChannels)
            continue;

        FrameData sub { f.data + start, end - start };
        childList.getUnchecked (i)->processFrame (sub);
    }
}

//==============================================================================
ModulationChainNode::ModulationChainNode (DspNetwork* n, juce::ValueTree t) : SerialNode (n, t)
{
    initListeners (true);
}

// The children run at the network's rate, on one channel whatever the container itself receives.
void ModulationChainNode::prepare (PrepareSpecs specs)
{
    auto networkRate = getNetworkSampleRate (*this);

    // The rate is only compared once the network has one; before that it reads as 0.
    if (networkRate > 0.0 && specs.sampleRate != networkRate)
        Error::throwError (Error::SampleRateMismatch, (int) networkRate, (int) specs.sampleRate);

    NodeBase::prepare (specs);

    auto mono = specs;
    mono.numChannels = 1;
    prepareContainer (mono);

    // With a block size of 1 frames are used, and those need no buffer.
    inFrameContext = specs.blockSize == 1;

    if (! inFrameContext && monoBuffer.size() < (size_t) specs.blockSize)
        monoBuffer.assign ((size_t) specs.blockSize, 0.0f);
}

// Runs the children on a silent mono buffer and drops what they write there, so the audio of the
// block passes unchanged.
void ModulationChainNode::process (ProcessBlockData& d)
{
    if (isBypassed() || monoBuffer.empty())
        return;

    ContainerHelpers::forEachPiece (d, (int) monoBuffer.size(), [this] (ProcessBlockData& piece)
    {
        float* mono = monoBuffer.data();
        // Cleared for each piece, because the children wrote into it during the last one.
        juce::FloatVectorOperations::clear (mono, piece.numSamples);

        ProcessBlockData m = piece;
        m.channels = &mono;
        m.numChannels = 1;
        processChildren (m);
    });
}

void ModulationChainNode::processFrame (FrameData&)
{
    if (isBypassed())
        return;

    // The frame variant of the same idea: the children get a silent sample of their own and the
    // caller's frame is not touched.
    float silent = 0.0f;
    FrameData m { &silent, 1 };
    processChildrenFrame (m);
}

//==============================================================================
MidiChainNode::MidiChainNode (DspNetwork* n, juce::ValueTree t) : SerialNode (n, t)
{
    initListeners (true);
}

// Refuses frame processing, since the block is cut at event positions and a single frame leaves
// nothing to cut.
void MidiChainNode::prepare (PrepareSpecs specs)
{
    if (specs.blockSize == 1)
        Error::throwError (Error::FrameProcessingNotSupported, 0, 0);

    auto networkRate = getNetworkSampleRate (*this);

    if (networkRate > 0.0 && specs.sampleRate != networkRate)
        Error::throwError (Error::SampleRateMismatch, (int) networkRate, (int) specs.sampleRate);

    NodeBase::prepare (specs);
    prepareContainer (specs);
}

// Cuts the block at the events so that an event reaches the children exactly before the samples it
// applies to. With 512 samples and events at 100 and 300 the pieces are 100, 200 and 212 samples
// long. Without events, or when bypassed, the children get the block in one go.
void MidiChainNode::process (ProcessBlockData& d)
{
    if (isBypassed() || d.numEvents < 1 || d.events == nullptr)
    {
        processChildren (d);
        return;
    }

    float* pointers[16];
    const int numChannels = juce::jmin (d.numChannels, 16);

    // The pointers are copied because they move forward with each piece, while the block's own
    // must stay where they are.
    for (int c = 0; c < numChannels; ++c)
        pointers[c] = d.channels[c];

    int position = 0;
    int remaining = d.numSamples;

    auto processPiece = [&] (int length)
    {
        // Built from scratch and without the block's events, since those are sent one by one in
        // the loop below.
        ProcessBlockData piece;
        piece.channels = pointers;
        piece.numChannels = numChannels;
        piece.numSamples = length;
        processChildren (piece);

        for (int c = 0; c < numChannels; ++c)
            pointers[c] += length;

        remaining -= length;
    };

    for (int i = 0; i < d.numEvents; ++i)
    {
        auto& e = d.events[i];

        if (e.isIgnored())
            continue;

        const int t = e.getTimestamp();
        // Zero for events at the same position and negative for one that lies before it; both are
        // sent without running samples first. An event past the end gets at most the samples that
        // remain.
        const int length = juce::jmin (t - position, remaining);

        if (length > 0)
            processPiece (length);

        sendEventToChildren (e);
        // Never moves back, so an event out of order cannot make samples run twice.
        position = juce::jmax (position, t);
    }

    if (remaining > 0)
        processPiece (remaining);
}

//==============================================================================
FrameContainerBase::FrameContainerBase (DspNetwork* n, juce::ValueTree t) : SerialNode (n, t)
{
}

// childrenRunBlocks records the bypass state the children were prepared with. Processing goes by
// this flag and not by the live one, because a bypass change on the audio thread does not prepare
// them again. It has to be set before the plan is rebuilt, which reads it.
void FrameContainerBase::prepareFrameContainer (PrepareSpecs specs)
{
    NodeBase::prepare (specs);
    prepareContainer (specs);
    childrenRunBlocks = isBypassed();
    rebuildPlan();
}

// The write scope keeps blocks from running while the plan is replaced.
void FrameContainerBase::setBlockPlanAllowed (bool shouldBeAllowed)
{
    NetworkWriteScope scope (getRootNetwork());
    planAllowed = shouldBeAllowed;
    rebuildPlan();
}

// A plan is only built for blocks of at least 2 samples that run frame by frame with a known
// channel count. Otherwise the old plan is cleared, so that process cannot use one that no longer
// fits.
void FrameContainerBase::rebuildPlan()
{
    if (! planAllowed || childrenRunBlocks || containerBlockSize < 2 || getPlanChannels() == 0)
        plan.clear();
    else
        plan.build (*this, getPlanChannels(), containerBlockSize);
}

// Changes the flag and then prepares the children again, because they run whole blocks when
// bypassed and single frames when not.
void FrameContainerBase::setBypassed (bool shouldBeBypassed)
{
    NodeBase::setBypassed (shouldBeBypassed);

    // A block size of 0 means it was never prepared, so there is nothing to renew. The second
    // condition stops a nested call from preparing again.
    if (containerBlockSize == 0 || inReprepare)
        return;

    auto* network = getRootNetwork();

    // Preparing may allocate and takes the write scope, so on the audio thread only the flag
    // changes.
    if (NetworkWriteScope::isAudioThread (network))
        return;

    {
        NetworkWriteScope scope (network);
        juce::ScopedValueSetter<bool> svs (inReprepare, true);

        // Children can refuse their specs by throwing; the error goes into the network's list
        // instead of reaching whoever toggled the bypass.
        try
        {
            prepareFrameContainer (getStoredSpecs());
        }
        catch (Error& e)
        {
            if (network != nullptr)
                network->getErrorList().reportError (this, e);
        }
    }

    // Comes after the inner block so that the write scope is released first.
    if (network != nullptr)
        network->runPendingInitialisers();
}

//==============================================================================
template <int N>
SingleSampleBlock<N>::SingleSampleBlock (DspNetwork* n, juce::ValueTree t) : FrameContainerBase (n, t)
{
    initListeners (true);
}

template <int N> void SingleSampleBlock<N>::process (ProcessBlockData& d)
{
    // The signal display records every child's frames, which the plan does not visit.
    if (! childrenRunBlocks && childList.getMeasuredBlock() == 0 && d.numChannels == N && plan.canProcess (N, d.numSamples))
    {
        plan.process (d.channels, d.numSamples);
        return;
    }

    processUnplanned (d);
}

// A measured block of 0 means that no display is recording; any other value is passed on to the
// children's peak recording.
template <int N> void SingleSampleBlock<N>::processUnplanned (ProcessBlockData& d)
{
    if (childrenRunBlocks)
        processChildren (d);
    else if (const auto block = childList.getMeasuredBlock())
        processFrames<true> (d, block);
    else
        processFrames<false> (d, 0);
}

// Gathers one sample of each channel into a small frame, runs the children on it and writes it
// back. Channels beyond N are left unchanged.
template <int N> template <bool Measured> void SingleSampleBlock<N>::processFrames (ProcessBlockData& d, uint32_t block) noexcept
{
    const int numSamples = d.numSamples;

    if constexpr (N == 2)
    {
        auto* l = d.channels[0];

        if (d.numChannels >= 2)
        {
            auto* r = d.channels[1];

            for (int i = 0; i < numSamples; ++i)
            {
                float frame[2] = { l[i], r[i] };
                processFrameThroughChildren<2, Measured> (frame, block);
                l[i] = frame[0];
                r[i] = frame[1];
            }
        }
        else if (d.numChannels == 1)
        {
            // The missing channel is silence at every sample; what the children
            // write into it is dropped, so no buffer of block length is needed.
            for (int i = 0; i < numSamples; ++i)
            {
                float frame[2] = { l[i], 0.0f };
                processFrameThroughChildren<2, Measured> (frame, block);
                l[i] = frame[0];
            }
        }
    }
    else
    {
        if (d.numChannels < 1)
            return;

        auto* m = d.channels[0];

        // A mono frame is one float, so the children can work directly in the channel without a
        // copy.
        for (int i = 0; i < numSamples; ++i)
            processFrameThroughChildren<1, Measured> (m + i, block);
    }
}

template <int N> void SingleSampleBlock<N>::processFrame (FrameData& f)
{
    // In a wider frame only the first N channels are processed; the others stay as they are.
    if (f.numChannels >= N)
    {
        processFrameThroughChildren<N> (f.data);
        return;
    }

    // A narrower frame is padded with silence here; only its own channels go back.
    float frame[N] = {};

    for (int k = 0; k < f.numChannels; ++k)
        frame[k] = f.data[k];

    processFrameThroughChildren<N> (frame);

    for (int k = 0; k < f.numChannels; ++k)
        f.data[k] = frame[k];
}

// Goes through processFrame and not straight to the children, so that a two-channel container pads
// the mono frame instead of reading past it.
template <int N> void SingleSampleBlock<N>::processMonoFrame (float* frame)
{
    FrameData f { frame, 1 };
    processFrame (f);
}

template <int N> void SingleSampleBlock<N>::processStereoFrame (float* frame)
{
    FrameData f { frame, 2 };
    processFrame (f);
}

// The member templates are defined in this source file, so the two widths in use have to be
// instantiated here for other files to link.
template class SingleSampleBlock<1>;
template class SingleSampleBlock<2>;

//==============================================================================
SingleSampleBlockX::SingleSampleBlockX (DspNetwork* n, juce::ValueTree t) : FrameContainerBase (n, t)
{
    initListeners (true);
}

void SingleSampleBlockX::process (ProcessBlockData& d)
{
    if (childrenRunBlocks)
    {
        processChildren (d);
        return;
    }

    if (const auto block = childList.getMeasuredBlock())
        processFrames<true> (d, block);
    else
        processFrames<false> (d, 0);
}

// Takes the width from the block rather than from a template argument. Blocks with other than 1 or
// 2 channels pass unchanged.
template <bool Measured> void SingleSampleBlockX::processFrames (ProcessBlockData& d, uint32_t block) noexcept
{
    const int numSamples = d.numSamples;

    if (d.numChannels == 2)
    {
        auto* l = d.channels[0];
        auto* r = d.channels[1];

        for (int i = 0; i < numSamples; ++i)
        {
            float frame[2] = { l[i], r[i] };
            processFrameThroughChildren<2, Measured> (frame, block);
            l[i] = frame[0];
            r[i] = frame[1];
        }
    }
    else if (d.numChannels == 1)
    {
        auto* m = d.channels[0];

        for (int i = 0; i < numSamples; ++i)
            processFrameThroughChildren<1, Measured> (m + i, block);
    }
}

//==============================================================================
OfflineChainNode::OfflineChainNode (DspNetwork* n, juce::ValueTree t) : SerialNode (n, t)
{
    initListeners (true);
    slot.initialise (this);
}

// Renders the attached audio through the children once and loads the result back into the file
// object.
void OfflineChainNode::attachExternalData (const snex::ExternalData& d, int index)
{
    data::base::attachExternalData (d, index);

    // isProcessing is set while the result is loaded, so a notification that leads back here does
    // not start another render.
    if (isProcessing || d.isEmpty() || d.isXYZ != 0 || d.numChannels <= 0 || d.data == nullptr)
        return;

    auto* audioFile = dynamic_cast<taiv::MultiChannelAudioBuffer*> (d.obj);

    // Rendered on a copy: displays keep reading the file's own samples until
    // the result is loaded in one swap.
    const int numChannels = juce::jmin (d.numChannels, 16);
    juce::AudioBuffer<float> rendered (numChannels, d.numSamples);
    auto* const* source = static_cast<float* const*> (d.data);

    for (int c = 0; c < numChannels; ++c)
        rendered.copyFrom (c, 0, source[c], d.numSamples);

    // A refused render leaves the file as it was.
    if (! renderOffline (rendered.getArrayOfWritePointers(), numChannels, d.numSamples))
        return;

    if (audioFile != nullptr)
    {
        const juce::ScopedValueSetter<bool> svs (isProcessing, true);
        audioFile->loadBuffer (rendered, d.sampleRate);
    }
}

// Runs the children over the given channels in place, in pieces of at most PieceSize samples, and
// returns false if nothing was rendered.
bool OfflineChainNode::renderOffline (float* const* channels, int numChannels, int numSamples)
{
    if (isProcessing || channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return false;

    juce::ScopedValueSetter<bool> svs (isProcessing, true);
    // Starts from a fresh state, so the same input does not depend on what was rendered before.
    resetChildren();

    float* pointers[16];
    const int n = juce::jmin (numChannels, 16);

    for (int c = 0; c < n; ++c)
        pointers[c] = channels[c];

    ProcessBlockData d;
    d.channels = pointers;
    d.numChannels = n;
    d.numSamples = numSamples;

    ContainerHelpers::forEachPiece (d, PieceSize, [this] (ProcessBlockData& piece) { processChildren (piece); });
    return true;
}

//==============================================================================
SoftBypassNode::SoftBypassNode (DspNetwork* n, juce::ValueTree t) : SerialNode (n, t)
{
    initListeners (true);
}

// Gives the number of samples in 20 ms: at 44100 Hz that is 882, at 48000 Hz 960.
int SoftBypassNode::getRampLengthForSampleRate (double sampleRate) noexcept
{
    // Written as a negated comparison so that NaN is caught together with zero and negative rates.
    if (! (sampleRate > 0.0))
        return 0;

    // The default rounding mode rounds halves to even.
    return (int) std::nearbyint (20.0 / (1000.0 / sampleRate));
}

void SoftBypassNode::prepare (PrepareSpecs specs)
{
    NodeBase::prepare (specs);
    prepareContainer (specs);

    rampLength = getRampLengthForSampleRate (specs.sampleRate);
    stepDivisor = rampLength > 0 ? 1.0f / (float) rampLength : 0.0f;
    // Starts settled on the current state, 1 for active and 0 for bypassed, so preparing never
    // begins with a fade.
    rampValue = rampTarget = softBypassed ? 0.0f : 1.0f;
    rampStep = 0.0f;
    stepsLeft = 0;

    // Frame processing needs no scratch memory, so the buffers are left alone for a block size of
    // 1.
    if (specs.blockSize > 1)
    {
        scratchChannels = juce::jlimit (1, 16, specs.numChannels);
        scratchSamples = specs.blockSize;
        gains.assign ((size_t) scratchSamples, 0.0f);
        scratch.assign ((size_t) scratchSamples * (size_t) scratchChannels, 0.0f);
    }
}

void SoftBypassNode::setBypassed (bool shouldBeBypassed)
{
    auto* network = getRootNetwork();

    if (network == nullptr || NetworkWriteScope::isAudioThread (network))
    {
        NodeBase::setBypassed (shouldBeBypassed);
        startRamp (shouldBeBypassed);
        return;
    }

    // The ramp fields and the children's reset change while no block runs.
    NetworkWriteScope scope (network);
    NodeBase::setBypassed (shouldBeBypassed);
    startRamp (shouldBeBypassed);
}

// Starts a fade from the current gain, so a change in the middle of a fade does not jump.
// Bypassing at gain 0.5 with 882 steps gives a step of -0.5 / 882, and the fade still takes the
// full 882 samples.
void SoftBypassNode::startRamp (bool shouldBeBypassed)
{
    // Repeating the current state must not restart the fade or reset the children.
    if (shouldBeBypassed == softBypassed)
        return;

    softBypassed = shouldBeBypassed;
    rampTarget = shouldBeBypassed ? 0.0f : 1.0f;

    if (rampLength != 0)
    {
        rampStep = (rampTarget - rampValue) * stepDivisor;
    }
    else
    {
        // Without a ramp length the gain jumps, and stepsLeft becomes 0 below.
        rampValue = rampTarget;
        rampStep = 0.0f;
    }

    stepsLeft = rampLength;

    // Children that stood still during the bypass would otherwise continue with old tails or
    // filter states.
    if (! shouldBeBypassed)
        resetChildren();
}

// Ends a running fade at its target before the children are reset.
void SoftBypassNode::reset()
{
    stepsLeft = 0;
    rampValue = rampTarget;
    rampStep = 0.0f;
    resetChildren();
}

// While a fade runs the children are processed even if the node is already bypassed; they stop
// once stepsLeft reaches 0.
void SoftBypassNode::process (ProcessBlockData& d)
{
    if (stepsLeft == 0)
    {
        if (! softBypassed)
            processChildren (d);

        return;
    }

    ContainerHelpers::forEachPiece (d, scratchSamples, [this] (ProcessBlockData& piece) { processRamp (piece); });
}

void SoftBypassNode::processRamp (ProcessBlockData& d)
{
    const int numChannels = d.numChannels;
    const int numSamples = d.numSamples;

    // Without room for the crossfade (never prepared for blocks, or more
    // channels than prepared) the ramp ends at once rather than reading past
    // its buffers.
    if (numChannels > scratchChannels || numSamples > scratchSamples || numSamples <= 0)
    {
        rampValue = rampTarget;
        rampStep = 0.0f;
        stepsLeft = 0;

        if (! softBypassed)
            processChildren (d);

        return;
    }

    auto* g = gains.data();

    // The gains are worked out once and shared by the channels, which keeps the fade equal on all
    // of them and advances the ramp once per sample.
    for (int i = 0; i < numSamples; ++i)
    {
        // Clamped because the added steps can drift slightly past 0 or 1.
        g[i] = juce::jlimit (0.0f, 1.0f, rampValue);

        if (stepsLeft > 0)
        {
            rampValue += rampStep;
            --stepsLeft;

            if (stepsLeft == 0)
                rampValue = rampTarget;
        }
    }

    float* copies[16];

    for (int c = 0; c < numChannels; ++c)
    {
        copies[c] = scratch.data() + (size_t) c * (size_t) scratchSamples;
        juce::FloatVectorOperations::multiply (copies[c], d.channels[c], g, numSamples);
    }

    // The children work on the scaled copy, because the dry input in the block is still needed for
    // the mix.
    ProcessBlockData w = d;
    w.channels = copies;
    processChildren (w);

    for (int c = 0; c < numChannels; ++c)
    {
        auto* out = d.channels[c];
        const auto* wet = copies[c];

        for (int i = 0; i < numSamples; ++i)
            out[i] = out[i] * (1.0f - g[i]) + wet[i] * g[i];
    }
}

// The same fade for one frame: the gain is read before the ramp advances, as in processRamp, and
// the mix uses that one gain for both channels.
template <int C> void SoftBypassNode::processFrameT (float* frame)
{
    if (stepsLeft == 0)
    {
        if (! softBypassed)
        {
            FrameData f { frame, C };
            processChildrenFrame (f);
        }

        return;
    }

    const float g = rampValue;
    rampValue += rampStep;

    if (--stepsLeft == 0)
        rampValue = rampTarget;

    // A stack copy keeps the dry frame available for the mix below.
    float wet[C];

    for (int c = 0; c < C; ++c)
        wet[c] = frame[c] * g;

    FrameData f { wet, C };
    processChildrenFrame (f);

    for (int c = 0; c < C; ++c)
        frame[c] = wet[c] * g + frame[c] * (1.0f - g);
}

void SoftBypassNode::processFrame (FrameData& f)
{
    if (f.numChannels == 1)
        processFrameT<1> (f.data);
    else if (f.numChannels == 2)
        processFrameT<2> (f.data);
}

void SoftBypassNode::processMonoFrame (float* frame) { processFrameT<1> (frame); }
void SoftBypassNode::processStereoFrame (float* frame) { processFrameT<2> (frame); }

//==============================================================================
NoMidiChainNode::NoMidiChainNode (DspNetwork* n, juce::ValueTree t) : SerialNode (n, t)
{
    initListeners (true);
}

// Wraps the bare pointer in a frame record with its width, so that mono and stereo take the same
// path through the children.
void NoMidiChainNode::processMonoFrame (float* frame)
{
    FrameData f { frame, 1 };
    processChildrenFrame (f);
}

void NoMidiChainNode::processStereoFrame (float* frame)
{
    FrameData f { frame, 2 };
    processChildrenFrame (f);
}

} // namespace scriptnode
