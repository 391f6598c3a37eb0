#pragma once

#include "dsp_network/core/OscillatorNode.h"

namespace taiv
{

/** Turns a display buffer into one cycle of an oscillator's waveform: 1 x 256
    whatever is asked, refilled from a copy of the oscillator's display settings
    on every read (message thread). The oscillator is held weakly; once it is
    gone the last cycle stays. Noise comes from a generator of its own, so the
    display never touches one the audio thread draws from. */
class OscillatorDisplayProvider::OscillatorDisplayObject : public SimpleRingBuffer::PropertyObject
{
public:
    static constexpr int numPoints = 256;

    explicit OscillatorDisplayObject (SimpleRingBuffer::WriterBase* w);

    int getClassIndex() const override { return DisplayClassIndex; }
    bool validateInt (const juce::Identifier& id, int& v) const override;
    bool isPlotterProperty() const override { return false; }

    /** Keeps the buffer and gives it the fixed shape. */
    void setRingBuffer (SimpleRingBuffer* b) override;

    void transformReadBuffer (juce::AudioBuffer<float>& b) override;

    /** The cycle as a line from (0, 0) through (i, -value) to (255, 0), stretched
        to fill the target box; a flat cycle stays unscaled. */
    juce::Path createPath (juce::Range<int> sampleRange, juce::Range<float> valueRange,
                           juce::Rectangle<float> targetBounds) const override;

    OscillatorDisplayProvider* getProvider() const { return provider.get(); }

private:
    juce::WeakReference<OscillatorDisplayProvider> provider;
    juce::Random noise;
};

} // namespace taiv
