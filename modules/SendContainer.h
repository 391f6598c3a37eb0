#pragma once

#include "modules/ModulatorSynth.h"

namespace taiv
{

/** A sound generator without voices that receives what send effects add to
    its internal buffer during a block, renders its own master effects over it
    and adds the result to its parent's output. Rendered on the audio thread;
    send effects hold it only weakly, so deleting it is safe. */
class SendContainer : public ModulatorSynth
{
public:
    SendContainer (MainControllerBase* mc, const juce::String& id);

    juce::Identifier getType() const override { return "SendContainer"; }
    juce::String getName() const override { return "Send Container"; }
    juce::String getDescription() const override { return "A signal chain tool that allows to receive the signal from a Send FX"; }
    float getAttribute (int) const override { return 1.0f; }
    void setInternalAttribute (int, float) override {}

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void numSourceChannelsChanged() override;

    /** Audio thread: master effects over what the sends delivered, then into
        the output through the matrix; the internal buffer is emptied after. */
    void renderNextBlockWithModulators (juce::AudioBuffer<float>& outputBuffer, const TaivEventBuffer& events) override;
};

} // namespace taiv
