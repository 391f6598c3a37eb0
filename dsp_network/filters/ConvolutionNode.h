#pragma once

#include "dsp/convolution/ConvolutionEffectBase.h"
#include "dsp_network/ParameterRange.h"
#include "dsp_network/ProcessData.h"
#include "dsp_network/data/DataSlots.h"

namespace scriptnode::filters
{

/** The node "filters.convolution": the convolution engine over the node's audio
    file, wet only (the dry gain stays 0), the wet entering at half level. Frame
    processing is refused at prepare. Setters run on any thread, the audio
    thread included: Damping and HiCut post their rebuild, Multithread only
    stores the wanted state (threads switch on the message thread). */
class convolution : public data::base,
                    public taiv::ConvolutionEffectBase
{
public:
    enum Parameters
    {
        Gate = 0,
        Predelay,
        Damping,
        HiCut,
        Multithread,
        numParameters
    };

    static juce::Identifier getStaticId() { return "convolution"; }
    static const char* getDescription() { return "A convolution reverb node"; }

    convolution() = default;
    ~convolution() override = default;

    void prepare (PrepareSpecs ps);
    void reset() noexcept { resetConvolution(); }
    void process (ProcessBlockData& d) noexcept { processConvolution (d.channels, d.numSamples, d.numChannels); }

    /** Frames pass unchanged: prepare refuses frame processing. */
    void processFrame (float*, int) noexcept {}

    /** Keeps the record, refuses multi-sample references and rebuilds at once when prepared. */
    void attachExternalData (const snex::ExternalData& d, int index) override;

    taiv::MultiChannelAudioBuffer* getImpulseBuffer() override;

    void setGate (double v);
    void setPredelay (double ms);
    void setDamping (double dB);
    void setHiCut (double hz);
    void setMultithread (double v);

    void createParameters (juce::Array<ParameterSpec>& list);
};

} // namespace scriptnode::filters
