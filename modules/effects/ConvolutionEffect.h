#pragma once

#include "data/MultiChannelAudioBuffer.h"
#include "dsp/convolution/ConvolutionEffectBase.h"
#include "modules/EffectProcessor.h"
#include "modules/ProcessorWithExternalData.h"

namespace taiv
{

/** Type "Convolution": the convolution reverb of the module tree, whose one
    audio file is the impulse response. The signal work is its
    ConvolutionEffectBase; attribute setters run on any thread (rebuilds are
    posted to the message thread, except FFTType), file events rebuild on the
    thread that loads. applyEffect runs on the audio thread and never
    allocates, locks or waits. No editor in this build. */
class ConvolutionEffect : public MasterEffectProcessor,
                          public AudioSampleProcessor,
                          public MultiChannelAudioBuffer::Listener,
                          public ConvolutionEffectBase
{
public:
    enum Parameters
    {
        DryGain = 0,
        WetGain,
        Latency,
        ImpulseLength,
        ProcessInput,
        UseBackgroundThread,
        Predelay,
        HiCut,
        Damping,
        FFTType,
        numParameters
    };

    ConvolutionEffect (MainControllerBase* mc, const juce::String& id);
    ~ConvolutionEffect() override;

    juce::Identifier getType() const override { return "Convolution"; }
    juce::String getName() const override { return "Convolution Reverb"; }
    juce::String getDescription() const override { return "A convolution reverb effect."; }

    float getAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void applyEffect (juce::AudioBuffer<float>& b, int startSample, int numSamples) override;
    bool hasTail() const override { return true; }
    void clearTail() override { resetConvolution(); }

    void bufferWasLoaded() override;
    void bufferWasModified() override;

    MultiChannelAudioBuffer* getImpulseBuffer() override { return getAudioFile (0); }

    int getFFTType() const noexcept { return fftType.load(); }

private:
    std::atomic<int> fftType { 0 };
};

} // namespace taiv
