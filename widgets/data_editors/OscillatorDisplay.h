#pragma once

#include "dsp_network/core/OscillatorDisplayObject.h"
#include "widgets/ComponentWithDefinedSize.h"
#include "widgets/data_editors/RingBufferComponentBase.h"

namespace taiv
{

/** One cycle of an oscillator's waveform in a 180 pixel box centred in the
    component, rebuilt whenever its display buffer is read. */
class OscillatorDisplayProvider::osc_display : public juce::Component,
                                               public RingBufferComponentBase,
                                               public ComponentWithDefinedSize
{
public:
    static constexpr int defaultWidth = 300;
    static constexpr int defaultHeight = 60;

    osc_display();
    ~osc_display() override;

    juce::Rectangle<int> getDefinedBounds() const override { return { 0, 0, defaultWidth, defaultHeight }; }

    /** 180 wide, 6 less than the height, centred after 10 pixels off left and right. */
    juce::Rectangle<float> getDrawingBox() const;

    void refresh() override;
    void resized() override { refresh(); }
    void paint (juce::Graphics& g) override;

    const juce::Path& getWaveformPath() const noexcept { return waveform; }

private:
    juce::Path waveform;
};

} // namespace taiv
