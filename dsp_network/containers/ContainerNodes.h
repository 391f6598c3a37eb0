#pragma once

#include "dsp_network/containers/FramePlan.h"
#include "dsp_network/containers/NodeContainer.h"
#include "dsp_network/data/DataSlots.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace scriptnode
{

/** Children in series, in place. */
class ChainNode : public SerialNode
{
public:
    ChainNode (DspNetwork* network, juce::ValueTree nodeTree);

    juce::String getNodeDescription() const override { return "A container for serial processing of nodes"; }

    void process (ProcessBlockData& d) override;
    void processFrame (FrameData& f) override;
    void processMonoFrame (float* frame) override;
    void processStereoFrame (float* frame) override;
    void processMeasuredFrame (float* frame, int numChannels, uint32_t block) noexcept override;
    void reset() override { resetChildren(); }
    void handleEvent (taiv::TaivEvent& e) override { sendEventToChildren (e); }
};

/** Every child on its own copy of the input; the outputs are summed. The first
    child works in place, the others on a copy that is added afterwards. */
class SplitNode : public ParallelNode
{
public:
    SplitNode (DspNetwork* network, juce::ValueTree nodeTree);

    juce::String getNodeDescription() const override { return "Processes each node independently and sums up the output."; }

    void prepare (PrepareSpecs specs) override;
    void process (ProcessBlockData& d) override;
    void processFrame (FrameData& f) override;
    void processMonoFrame (float* frame) override;
    void processStereoFrame (float* frame) override;
    void processMeasuredFrame (float* frame, int numChannels, uint32_t block) noexcept override;
    void reset() override { resetChildren(); }
    void handleEvent (taiv::TaivEvent& e) override { sendEventToChildren (e); }

private:
    void processPiece (ProcessBlockData& d);
    template <int N, bool Measured = false> void processFrameT (float* frame, uint32_t block = 0) noexcept;

    std::vector<float> inputCopy, workCopy;
    int bufferChannels = 0, bufferSamples = 0;
};

/** Each child gets its own group of channels. */
class MultiChannelNode : public ParallelNode
{
public:
    MultiChannelNode (DspNetwork* network, juce::ValueTree nodeTree);

    juce::String getNodeDescription() const override { return "Process every channel with a different child node"; }

    void prepare (PrepareSpecs specs) override;
    void process (ProcessBlockData& d) override;
    void processFrame (FrameData& f) override;
    void reset() override { resetChildren(); }
    void handleEvent (taiv::TaivEvent& e) override { sendEventToChildren (e); }

private:
    float* channelPointers[16] = {};
    std::pair<int, int> channelRanges[16] = {};
};

/** Children run on a silent mono channel (modulation sources); the audio passes. */
class ModulationChainNode : public SerialNode
{
public:
    ModulationChainNode (DspNetwork* network, juce::ValueTree nodeTree);

    juce::String getNodeDescription() const override { return "a serial chain optimized for modulation sources"; }

    void prepare (PrepareSpecs specs) override;
    void process (ProcessBlockData& d) override;
    void processFrame (FrameData& f) override;
    void reset() override { resetChildren(); }
    void handleEvent (taiv::TaivEvent& e) override { sendEventToChildren (e); }

private:
    bool inFrameContext = false;
    std::vector<float> monoBuffer;
};

/** Cuts the block at its events and hands each event to the children in between. */
class MidiChainNode : public SerialNode
{
public:
    MidiChainNode (DspNetwork* network, juce::ValueTree nodeTree);

    juce::String getNodeDescription() const override { return "Sends MIDI events to child nodes"; }

    void prepare (PrepareSpecs specs) override;
    void process (ProcessBlockData& d) override;
    void processFrame (FrameData& f) override { processChildrenFrame (f); }
    void reset() override { resetChildren(); }
    void handleEvent (taiv::TaivEvent& e) override { sendEventToChildren (e); }
    bool isProcessingTaivEvent() const override { return true; }
};

/** The common part of the frame containers: the block size the children were
    last prepared for decides the path, so a bypass change that could not
    re-prepare yet never runs children on blocks they are not ready for. */
class FrameContainerBase : public SerialNode
{
public:
    FrameContainerBase (DspNetwork* network, juce::ValueTree nodeTree);

    void handleEvent (taiv::TaivEvent& e) override { sendEventToChildren (e); }
    void reset() override { resetChildren(); }
    int getChildBlockSize() const override { return isBypassed() ? containerBlockSize : 1; }

    /** Stores the state and re-prepares a prepared container inside the write
        scope; on the audio thread only the state is stored and the switch waits
        for the next preparation. */
    void setBypassed (bool shouldBeBypassed) override;

    /** Works the block plan out again after a change below; inside the write scope. */
    void rebuildPlan();

    /** Whether the next block of this size would run through the block plan. */
    bool runsBlockPlan (int numChannels, int numSamples) const noexcept
    {
        return ! childrenRunBlocks && plan.canProcess (numChannels, numSamples);
    }

    const FramePlan& getPlan() const noexcept { return plan; }

    /** Off: every block goes the per-sample way (to compare the two). */
    void setBlockPlanAllowed (bool shouldBeAllowed);

protected:
    void prepareFrameContainer (PrepareSpecs specs);

    /** The channel count a block plan is built for; 0 for none. */
    virtual int getPlanChannels() const { return 0; }

    FramePlan plan;
    bool planAllowed = true;

    /** One frame through every child: a plain loop over the child pointers.
        Measured: each child records its frame as it enters and leaves it
        (and chains and splits their children's) for the signal display's
        block `block`. */
    template <int N, bool Measured = false> void processFrameThroughChildren (float* frame, uint32_t block = 0) noexcept
    {
        juce::ignoreUnused (block);
        auto* const* c = childList.getRawDataPointer();
        const int numChildren = childList.size();

        for (int k = 0; k < numChildren; ++k)
        {
            if constexpr (Measured)
                c[k]->processMeasuredFrame (frame, N, block);
            else if constexpr (N == 2)
                c[k]->processStereoFrame (frame);
            else
                c[k]->processMonoFrame (frame);
        }
    }

    bool childrenRunBlocks = false;
    bool inReprepare = false;
};

/** Per-sample processing for exactly N channels: a missing channel is silence
    in every frame, channels beyond N pass untouched. */
template <int N> class SingleSampleBlock : public FrameContainerBase
{
public:
    SingleSampleBlock (DspNetwork* network, juce::ValueTree nodeTree);

    juce::String getNodeDescription() const override
    {
        return "Per sample processing for " + juce::String (N) + " audio channels";
    }

    void prepare (PrepareSpecs specs) override { prepareFrameContainer (specs); }
    void process (ProcessBlockData& d) override;
    void processFrame (FrameData& f) override;
    void processMonoFrame (float* frame) override;
    void processStereoFrame (float* frame) override;

protected:
    int getPlanChannels() const override { return N; }

private:
    // Out of line: a planned block then saves no registers for the frame loops.
    TAIV_OUT_OF_LINE void processUnplanned (ProcessBlockData& d);
    template <bool Measured> void processFrames (ProcessBlockData& d, uint32_t block) noexcept;
};

/** Per-sample processing that follows the block's channel count (1 or 2). */
class SingleSampleBlockX : public FrameContainerBase
{
public:
    SingleSampleBlockX (DspNetwork* network, juce::ValueTree nodeTree);

    juce::String getNodeDescription() const override { return "Enables per sample processing for the child nodes."; }

    void prepare (PrepareSpecs specs) override { prepareFrameContainer (specs); }
    void process (ProcessBlockData& d) override;
    void processFrame (FrameData& f) override { processChildrenFrame (f); }

private:
    template <bool Measured> void processFrames (ProcessBlockData& d, uint32_t block) noexcept;
};

/** Leaves the network's audio alone; renders audio handed to it through its
    children in pieces of 512 samples. Its audio-file slot hands it audio: a
    buffer that gets content is rendered and loaded back with the result. */
class OfflineChainNode : public SerialNode,
                         public data::base,
                         public data::pimpl::provider_base
{
public:
    static constexpr int PieceSize = 512;

    OfflineChainNode (DspNetwork* network, juce::ValueTree nodeTree);

    /** Renders the attached audio file (not during a rendering, not empty) and
        loads the result into it; message or loading thread. */
    void attachExternalData (const snex::ExternalData& d, int index) override;

    data::pimpl::dynamic_base* getDataHandler() override { return &slot; }

    void process (ProcessBlockData&) override {}
    void processFrame (FrameData&) override {}
    void reset() override {}

    /** Resets the children and runs them over the channels in place. False when
        the data is empty or a rendering is already running. */
    bool renderOffline (float* const* channels, int numChannels, int numSamples);

    bool isRendering() const noexcept { return isProcessing; }

private:
    bool isProcessing = false;
    data::dynamic::audiofile slot { *this, 0 };
};

/** A chain that crossfades over 20 ms when it is bypassed or comes back: the
    children get the input faded by the ramp gain and their output is faded by
    it again onto the dry signal faded by its complement. Coming back resets the
    children and starts at gain 0. Never prepared (ramp length 0), it switches at
    once. The ramp starts inside the network's write scope; its buffers are sized
    in prepare. */
class SoftBypassNode : public SerialNode
{
public:
    SoftBypassNode (DspNetwork* network, juce::ValueTree nodeTree);

    juce::String getNodeDescription() const override { return "Allows soft bypassing without clicks"; }

    void prepare (PrepareSpecs specs) override;
    void process (ProcessBlockData& d) override;
    void processFrame (FrameData& f) override;
    void processMonoFrame (float* frame) override;
    void processStereoFrame (float* frame) override;
    void reset() override;
    void handleEvent (taiv::TaivEvent& e) override { sendEventToChildren (e); }
    void setBypassed (bool shouldBeBypassed) override;

    /** 20 ms in samples, the nearest integer with ties to even; 0 for no rate. */
    static int getRampLengthForSampleRate (double sampleRate) noexcept;

    int getRampLength() const noexcept { return rampLength; }
    int getStepsLeft() const noexcept { return stepsLeft; }
    float getRampValue() const noexcept { return rampValue; }

private:
    void startRamp (bool shouldBeBypassed);
    void processRamp (ProcessBlockData& d);
    template <int C> void processFrameT (float* frame);

    float rampValue = 0.0f, rampTarget = 0.0f, rampStep = 0.0f, stepDivisor = 0.0f;
    int rampLength = 0, stepsLeft = 0;
    bool softBypassed = false;

    std::vector<float> gains, scratch;
    int scratchChannels = 0, scratchSamples = 0;
};

/** A chain that keeps events handed to it one by one from its children; the
    events of a block still reach them with the block. It ignores its bypass. */
class NoMidiChainNode : public SerialNode
{
public:
    NoMidiChainNode (DspNetwork* network, juce::ValueTree nodeTree);

    juce::String getNodeDescription() const override { return "Prevents child nodes from processing MIDI events"; }

    void process (ProcessBlockData& d) override { processChildren (d); }
    void processFrame (FrameData& f) override { processChildrenFrame (f); }
    void processMonoFrame (float* frame) override;
    void processStereoFrame (float* frame) override;
    void reset() override { resetChildren(); }
    void handleEvent (taiv::TaivEvent&) override {}
};

} // namespace scriptnode
