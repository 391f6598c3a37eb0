#pragma once

#include "core/events/TaivEventBuffer.h"
#include "modules/EffectProcessorChain.h"
#include "modules/RoutableProcessor.h"

#include <memory>

namespace taiv
{

/** A sound generator: owns its effect chain, its event buffer and the internal
    buffer its channels are summed into, and adds that buffer to the output
    through its routing matrix. This is only the part the effect path needs;
    voices, the MIDI chain and the gain and pitch chains come with the sound
    generators themselves. Rendered on the audio thread under the audio lock,
    without allocation; prepared under the audio lock. */
class ModulatorSynth : public Processor,
                       public RoutableProcessor
{
public:
    ModulatorSynth (MainController* mc, const juce::String& id, int numVoices);
    ~ModulatorSynth() override;

    Processor* getChildProcessor (int index) override { return index == 0 ? effectChain.get() : nullptr; }
    const Processor* getChildProcessor (int index) const override { return index == 0 ? effectChain.get() : nullptr; }
    int getNumChildProcessors() const override { return 1; }
    int getNumInternalChains() const override { return 1; }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** Sizes the internal buffer to the matrix's source channels, then prepares the effects. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    /** The internal buffer takes the new channel count and every routable
        effect is told the same number. */
    void numSourceChannelsChanged() override;

    /** Audio thread: one block into the output buffer. Without voices this
        computes the effects' chains, renders the master effects over the
        internal buffer and adds it to the output through the matrix. */
    virtual void renderNextBlockWithModulators (juce::AudioBuffer<float>& outputBuffer, const TaivEventBuffer& events);

    /** The output levels of the last block, for the interface. */
    void updateOutputPeakValues (const juce::AudioBuffer<float>& b, int startSample, int numSamples);

    EffectProcessorChain& getEffectChain() noexcept { return *effectChain; }
    TaivEventBuffer& getEventBuffer() noexcept { return eventBuffer; }
    juce::AudioBuffer<float>& getInternalBuffer() noexcept { return internalBuffer; }

protected:
    /** Adds each internal channel to the output channel its connection names. */
    void addInternalChannelsToOutput (juce::AudioBuffer<float>& outputBuffer, int numSamples);

    juce::AudioBuffer<float> internalBuffer;
    TaivEventBuffer eventBuffer;
    std::unique_ptr<EffectProcessorChain> effectChain;
};

} // namespace taiv
