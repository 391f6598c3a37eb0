#pragma once

#include "data/SimpleRingBuffer.h"
#include "dsp/envelope/AhdsrModel.h"

namespace scriptnode::envelope::pimpl
{

/** Makes a ring buffer the nine display values of an AHDSR model: one channel
    of 9 whatever is asked, and a display copy rebuilt from the model on every
    read. The model is the buffer's writer and is held weakly through it. */
struct ahdsr_base::AhdsrRingBufferProperties : public taiv::SimpleRingBuffer::PropertyObject
{
    static constexpr int ClassIndex = 2002;
    static constexpr int numValues = 9;

    explicit AhdsrRingBufferProperties (taiv::SimpleRingBuffer::WriterBase* w) : PropertyObject (w) {}

    int getClassIndex() const override { return ClassIndex; }
    bool validateInt (const juce::Identifier& id, int& v) const override;

    /** The nine display values into samples 0-8 of channel 0; unchanged once the model is gone. */
    void transformReadBuffer (juce::AudioBuffer<float>& b) override;

    /** The envelope's outline in a W x H box with a 3-pixel margin; empty
        unless the display copy holds exactly nine values. */
    juce::Path createPath (juce::Range<int> sampleRange, juce::Range<float> valueRange,
                           juce::Rectangle<float> targetBounds) const override;

    ahdsr_base* getModel() const { return dynamic_cast<ahdsr_base*> (writer.get()); }
};

} // namespace scriptnode::envelope::pimpl
