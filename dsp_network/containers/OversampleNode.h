#pragma once

#include "dsp_network/containers/NodeContainer.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>

namespace scriptnode
{

/** Runs its children at `factor` times the network's rate: each block is
    upsampled with polyphase IIR half-band stages, processed and brought back.
    N is 2, 4, 8 or 16; -1 is the variant whose "Oversampling" parameter picks
    the factor while the network runs.

    The oversampler is built in prepare and swapped under its own lock; the audio
    thread only tries that lock and lets the block pass while a rebuild runs.
    Re-preparations started by a bypass or factor change happen inside the
    network's write scope. The latency of the filters is not reported. */
template <int N> class OversampleNode : public SerialNode
{
public:
    static_assert (N == -1 || N == 2 || N == 4 || N == 8 || N == 16, "unsupported oversampling factor");

    OversampleNode (DspNetwork* network, juce::ValueTree nodeTree);
    ~OversampleNode() override;

    juce::String getNodeDescription() const override { return "Processes the child nodes with a higher samplerate"; }
    juce::Array<ParameterSpec> getParameterDescriptions() const override;

    void prepare (PrepareSpecs specs) override;
    void process (ProcessBlockData& d) override;
    void processFrame (FrameData&) override {}
    void processMonoFrame (float*) override {}
    void processStereoFrame (float*) override {}
    void handleEvent (taiv::TaivEvent& e) override { sendEventToChildren (e); }
    void reset() override;
    void setBypassed (bool shouldBeBypassed) override;

    bool hasDynamicChildSpecs() const override { return N == -1; }

    /** The run-time variant keeps a place in the editor; the fixed ones show nothing. */
    juce::Component* createOptionComponent() override;
    double getChildSampleRate() const override { return containerSampleRate * (isBypassed() ? 1 : factor.load()); }
    int getChildBlockSize() const override { return containerBlockSize * (isBypassed() ? 1 : factor.load()); }

    /** The factor for a value of the "Oversampling" parameter: 2^clamp(trunc(v), 0, 4). */
    static int factorForValue (double v) noexcept;

    /** Sets the factor from a parameter value; a prepared container rebuilds its
        oversampler and re-prepares its children. On the audio thread only the
        value is kept: the running oversampler and children stay as prepared. */
    void setOversamplingFactor (double v);

    int getOversamplingFactor() const noexcept { return factor.load(); }

    /** The factor the running oversampler was built for; 0 without one. */
    int getActiveFactor() const noexcept { return activeFactor; }

private:
    void rebuildOversampler (const PrepareSpecs& specs);
    void reprepareInWriteScope();

    taiv::ReadWriteSpinLock oversamplerLock;
    // Written by the parameter callback, which may run on the audio thread.
    std::atomic<int> factor { N == -1 ? 1 : N };
    int activeFactor = 0;
    int preparedBlockSize = 0, preparedChannels = 0;
    PrepareSpecs wrapperSpecs;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampling;
    bool inReprepare = false;

    // How the children were last prepared, which decides the path: a bypass set
    // on the audio thread waits for the next preparation.
    bool childrenAtNetworkRate = false;
};

} // namespace scriptnode
