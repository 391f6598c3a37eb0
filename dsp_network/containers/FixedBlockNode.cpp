/*
 * Runs a container's children on slices of the block, so that they work at a small fixed size
 * instead of the host's. The slices are made by moving channel pointers, so the audio is processed
 * in place. One node type takes its size from the template argument, the other parses it from a
 * property. In both, prepare() stores the chunk size that process() reads, and a change of bypass
 * or size takes effect through a new prepare() inside the network's write scope.
 */
#include "dsp_network/containers/FixedBlockNode.h"
#include "core/util/NumberText.h"

#include "core/ids/NetworkTreeIds.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/containers/FixBlockXComponent.h"

namespace scriptnode
{

namespace ids = NetworkTreeIds;

namespace FixedBlockHelpers
{
namespace
{
/** Runs the children on one chunk with the events that fall inside it,
    re-timed to the chunk's start in place and restored afterwards. */
void processChunkWithEvents (const ChildNodeList& children, ProcessBlockData& d, ProcessBlockData& piece, int offset) noexcept
{
    const int chunkEnd = offset + piece.numSamples;
    int i = 0, j = 0;

    // Relies on events in ascending time order: j ends at the first event of this chunk, i one
    // past its last. With offset 64, chunk size 64 and events at 10, 70 and 130, j is 1 and i is
    // 2, so the children get only the event at 70, re-timed to 6.
    while (i < d.numEvents && d.events[i].getTimestamp() < chunkEnd)
    {
        if (d.events[i].getTimestamp() < offset)
            ++j;

        ++i;
    }

    for (int k = j; k < i; ++k)
        d.events[k].addToTimestamp (-offset);

    piece.events = i > j ? d.events + j : nullptr;
    piece.numEvents = i - j;
    children.processAll (piece);

    // The events belong to the block, and the next chunk compares their timestamps in block time
    // again.
    for (int k = j; k < i; ++k)
        d.events[k].addToTimestamp (offset);
}
} // namespace

void processInChunks (const ChildNodeList& children, ProcessBlockData& d, int chunkSize) noexcept
{
    // A block shorter than one chunk goes through whole, as does every block when the size is 0.
    // That keeps single-sample blocks off the slicing path.
    if (chunkSize <= 0 || d.numSamples < chunkSize)
    {
        children.processAll (d);
        return;
    }

    const int numChannels = juce::jmin (d.numChannels, 16);
    float* pointers[16];

    for (int c = 0; c < numChannels; ++c)
        pointers[c] = d.channels[c];

    // Most blocks carry no events: their chunks go straight to the children.
    const bool hasEvents = d.events != nullptr && d.numEvents > 0;
    const int numSamples = d.numSamples;

    for (int offset = 0; offset < numSamples; offset += chunkSize)
    {
        // The last chunk takes the remainder: 100 samples in chunks of 64 run as 64 and 36.
        const int chunk = juce::jmin (chunkSize, numSamples - offset);
        ProcessBlockData piece;
        piece.channels = pointers;
        piece.numChannels = numChannels;
        piece.numSamples = chunk;

        if (hasEvents)
            processChunkWithEvents (children, d, piece, offset);
        else
            children.processAll (piece);

        for (int c = 0; c < numChannels; ++c)
            pointers[c] += chunk;
    }
}

// Accepts powers of two from 8 to 512; any other number falls back to 64, so 100 and 1024 both
// give 64.
int parseBlockSize (const juce::String& text)
{
    // Above 512 children would be prepared for chunks no block ever brings.
    const int v = taiv::numberText::readInt (text);
    return (v >= 8 && v <= 512 && juce::isPowerOfTwo (v)) ? v : 64;
}
} // namespace FixedBlockHelpers

namespace
{
void reportFixedBlockError (DspNetwork* network, NodeBase* node, Error& e)
{
    if (network != nullptr)
        network->getErrorList().reportError (node, e);
}
} // namespace

//==============================================================================
template <int N>
FixedBlockNode<N>::FixedBlockNode (DspNetwork* n, juce::ValueTree t) : SerialNode (n, t)
{
    initListeners (true);
}

// Bypassed children are prepared for the container's own block size, and a frame-based container
// keeps its size of 1.
template <int N> int FixedBlockNode<N>::getChildBlockSize() const
{
    if (isBypassed() || containerBlockSize == 1)
        return containerBlockSize;

    return N;
}

template <int N> void FixedBlockNode<N>::prepare (PrepareSpecs specs)
{
    NodeBase::prepare (specs);
    prepareContainer (specs);
    // Set last, so if preparing the children throws, the previous chunk size stays. Bypassed, the
    // 0 makes process() pass whole blocks.
    preparedChunk = isBypassed() ? 0 : N;
}

template <int N> void FixedBlockNode<N>::process (ProcessBlockData& d)
{
    FixedBlockHelpers::processInChunks (childList, d, preparedChunk);
}

template <int N> void FixedBlockNode<N>::processFrame (FrameData& f)
{
    if (f.numChannels == 1)
        processMonoFrame (f.data);
    else if (f.numChannels == 2)
        processStereoFrame (f.data);
}

template <int N> void FixedBlockNode<N>::processMonoFrame (float* frame)
{
    FrameData f { frame, 1 };
    processChildrenFrame (f);
}

template <int N> void FixedBlockNode<N>::processStereoFrame (float* frame)
{
    FrameData f { frame, 2 };
    processChildrenFrame (f);
}

template <int N> void FixedBlockNode<N>::setBypassed (bool shouldBeBypassed)
{
    // The flag is stored even when the early return below skips the preparation. process() then
    // keeps the chunk size the children were last prepared for, since it reads preparedChunk and
    // not the flag.
    NodeBase::setBypassed (shouldBeBypassed);

    auto* network = getRootNetwork();

    if (containerBlockSize == 0 || inReprepare || NetworkWriteScope::isAudioThread (network))
        return;

    {
        NetworkWriteScope scope (network);
        // Stops a bypass change made during prepare() from preparing again recursively.
        juce::ScopedValueSetter<bool> svs (inReprepare, true);

        try
        {
            prepare (getStoredSpecs());
        }
        catch (Error& e)
        {
            reportFixedBlockError (network, this, e);
        }
    }

    // Runs after the braces above have released the write scope and cleared inReprepare.
    if (network != nullptr)
        network->runPendingInitialisers();
}

// The template bodies exist only in this source file, so a size that isn't instantiated here would
// fail to link.
template class FixedBlockNode<8>;
template class FixedBlockNode<16>;
template class FixedBlockNode<32>;
template class FixedBlockNode<64>;
template class FixedBlockNode<128>;
template class FixedBlockNode<256>;

//==============================================================================
FixedBlockXNode::FixedBlockXNode (DspNetwork* n, juce::ValueTree t) : SerialNode (n, t)
{
    initListeners (true);
    blockSizeProperty.initialise (this);
    blockSizeProperty.setChangeCallback ([this] (juce::Identifier id, juce::var v) { updateBlockSize (id, v); }, true);
}

int FixedBlockXNode::getChildBlockSize() const
{
    if (isBypassed() || containerBlockSize == 1)
        return containerBlockSize;

    return blockSize;
}

juce::Component* FixedBlockXNode::createOptionComponent()
{
    return new FixBlockXComponent (this);
}

void FixedBlockXNode::prepare (PrepareSpecs specs)
{
    NodeBase::prepare (specs);
    prepareContainer (specs);
    // Reached only when the preparation didn't throw, so it holds the last specs that worked.
    // Until then a new size or bypass state is stored without preparing anything.
    lastBlockSpecs = specs;

    // Bypassed the children know the host block, which no chunk exceeds.
    preparedChunk = blockSize;
}

void FixedBlockXNode::process (ProcessBlockData& d)
{
    FixedBlockHelpers::processInChunks (childList, d, preparedChunk);
}

void FixedBlockXNode::updateBlockSize (juce::Identifier, juce::var newValue)
{
    blockSize = FixedBlockHelpers::parseBlockSize (newValue.toString());

    if (lastBlockSpecs.isValid())
        reprepare();
}

void FixedBlockXNode::setBypassed (bool shouldBeBypassed)
{
    NodeBase::setBypassed (shouldBeBypassed);

    if (containerBlockSize != 0 && lastBlockSpecs.isValid())
        reprepare();
}

void FixedBlockXNode::reprepare()
{
    auto* network = getRootNetwork();

    if (inReprepare || NetworkWriteScope::isAudioThread (network))
        return;

    {
        NetworkWriteScope scope (network);
        juce::ScopedValueSetter<bool> svs (inReprepare, true);

        try
        {
            auto s = lastBlockSpecs;
            // The channel count comes from the node's last specs, the other values from the last
            // successful preparation.
            s.numChannels = getLastSpecs().numChannels;
            prepare (s);
        }
        catch (Error& e)
        {
            reportFixedBlockError (network, this, e);
        }
    }

    if (network != nullptr)
        network->runPendingInitialisers();
}

} // namespace scriptnode
