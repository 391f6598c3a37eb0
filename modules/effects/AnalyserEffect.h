#pragma once

#include "modules/EffectProcessor.h"
#include "modules/ProcessorWithExternalData.h"

namespace taiv
{

/** Leaves its audio alone and copies it into a stereo ring buffer that the
    goniometer, oscilloscope and spectrum displays read. The audio thread only
    writes the buffer (which drops a block while a resize holds it); the size
    and the display kind change from the message thread. */
class AnalyserEffect : public MasterEffectProcessor,
                       public ProcessorWithStaticExternalData
{
public:
    enum Parameters
    {
        PreviewType = 0,
        BufferSize,
        numParameters
    };

    static constexpr int defaultBufferSize = 8192;

    AnalyserEffect (MainControllerBase* mc, const juce::String& id);
    ~AnalyserEffect() override;

    juce::Identifier getType() const override { return "Analyser"; }
    juce::String getName() const override { return "Analyser"; }
    juce::String getDescription() const override { return "A audio analysis module"; }

    /** The preview type for 0, the buffer length for 1, -1 otherwise. */
    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
    int getNumInternalChains() const override { return 0; }
    bool hasTail() const override { return false; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void applyEffect (juce::AudioBuffer<float>& b, int startSample, int numSamples) override;

    SimpleRingBuffer* getRingBuffer() const noexcept { return ringBuffer.get(); }

private:
    void setPreviewType (int newType);
    void setBufferSize (float newSize);

    SimpleRingBuffer::Ptr ringBuffer;
    int previewType = 1;

};

} // namespace taiv
