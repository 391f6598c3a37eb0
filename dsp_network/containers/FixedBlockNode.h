#pragma once

#include "dsp_network/NodeProperty.h"
#include "dsp_network/containers/NodeContainer.h"

namespace scriptnode
{

namespace FixedBlockHelpers
{
/** Runs the children over the block in chunks of chunkSize samples (one piece
    when the block is shorter). Each chunk gets the events that fall inside it,
    re-timed to its start in place and restored afterwards. Audio thread; no
    allocation. */
void processInChunks (const ChildNodeList& children, ProcessBlockData& d, int chunkSize) noexcept;

/** The chunk size for a "BlockSize" text: its leading integer when that is a
    power of two from 8 to 512, else 64. */
int parseBlockSize (const juce::String& text);
} // namespace FixedBlockHelpers

/** Hands its children chunks of N samples whatever blocks the host sends, so
    they always run with the same size. Bypassed, the children are prepared for
    and run on whole blocks; the switch re-prepares inside the network's write
    scope. */
template <int N> class FixedBlockNode : public SerialNode
{
public:
    FixedBlockNode (DspNetwork* network, juce::ValueTree nodeTree);

    juce::String getNodeDescription() const override
    {
        return "Split the audio signal into fixed length chunks of " + juce::String (N) + " samples.";
    }

    void prepare (PrepareSpecs specs) override;
    void process (ProcessBlockData& d) override;
    void processFrame (FrameData& f) override;
    void processMonoFrame (float* frame) override;
    void processStereoFrame (float* frame) override;
    void handleEvent (taiv::TaivEvent& e) override { sendEventToChildren (e); }
    void reset() override { resetChildren(); }
    void setBypassed (bool shouldBeBypassed) override;

    int getChildBlockSize() const override;

private:
    // The size the children were last prepared for: what process hands them.
    int preparedChunk = N;
    bool inReprepare = false;
};

/** Chunks of an adjustable size, the "BlockSize" property ("8" to "512";
    anything else runs 64 and keeps the text). A change re-prepares a prepared
    container inside the network's write scope; until then blocks keep the size
    the children were prepared for. */
class FixedBlockXNode : public SerialNode
{
public:
    FixedBlockXNode (DspNetwork* network, juce::ValueTree nodeTree);

    juce::String getNodeDescription() const override { return "Split the audio signal into adjustable fixed length chunks"; }

    void prepare (PrepareSpecs specs) override;
    void process (ProcessBlockData& d) override;
    void processFrame (FrameData& f) override { processChildrenFrame (f); }
    void handleEvent (taiv::TaivEvent& e) override { sendEventToChildren (e); }
    void reset() override { resetChildren(); }
    void setBypassed (bool shouldBeBypassed) override;

    int getChildBlockSize() const override;

    /** The "BlockSize" box (FixBlockXComponent). */
    juce::Component* createOptionComponent() override;

    /** The size the "BlockSize" text asks for. */
    int getBlockSize() const noexcept { return blockSize; }

    /** The chunk size the children run with now. */
    int getPreparedChunkSize() const noexcept { return preparedChunk; }

    void updateBlockSize (juce::Identifier, juce::var newValue);

private:
    void reprepare();

    NodePropertyT<juce::String> blockSizeProperty { "BlockSize", "64" };
    int blockSize = 64;
    int preparedChunk = 64;
    PrepareSpecs lastBlockSpecs;
    bool inReprepare = false;
};

} // namespace scriptnode
