#pragma once

#include "modules/WaveformComponent.h"
#include "widgets/data_editors/RingBufferComponentBase.h"

namespace taiv
{

/** Shows one waveform table of a broadcaster (an LFO, a shaper), or the display
    copy of a ring buffer, as a filled line with one point per pixel. The
    broadcaster hands it the table on its tick; a bypassed source shows nothing.
    Message thread only. */
class WaveformDisplayComponent : public juce::Component,
                                 public RingBufferComponentBase,
                                 public WaveformComponent::Display
{
public:
    explicit WaveformDisplayComponent (WaveformComponent::Broadcaster* source = nullptr, int waveformIndex = 0);
    ~WaveformDisplayComponent() override;

    void setDisplayTable (const float* values, int numValues, float normalizeValue) override;
    void refresh() override;
    juce::Colour getDisplayColour (int colourId) const override { return findColour (colourId); }

    /** The source's bypass state: a bypassed source draws an empty path. */
    void setBypassed (bool shouldBeBypassed);

    void rebuildPath();
    const juce::Path& getPath() const noexcept { return path; }

    void paint (juce::Graphics& g) override;
    void resized() override { rebuildPath(); }

private:
    bool bypassed = false;
    bool hadBroadcaster = false;
    juce::Path path;
    juce::WeakReference<WaveformComponent::Broadcaster> broadcaster;
    const float* tableValues = nullptr;
    int numTableValues = 0;
    float normalizeValue = 1.0f;
};

} // namespace taiv
