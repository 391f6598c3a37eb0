#pragma once

#include "data/MultiChannelAudioBuffer.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** The small key/velocity map of a multi-sample slot: one rounded rectangle
    per zone, keys left to right, high velocities at the top. A double click
    empties the slot. Message thread; rebuilds from the buffer's events. */
class SimpleSampleMapDisplay : public juce::Component,
                               public ComplexDataUIBase::EditorBase,
                               public ComplexDataUIUpdaterBase::EventListener
{
public:
    SimpleSampleMapDisplay();
    ~SimpleSampleMapDisplay() override;

    /** Keeps a weak reference when the data is an audio-file object. */
    void setComplexDataUIBase (ComplexDataUIBase* newData) override;

    /** Display-index events change nothing; any other event rebuilds the map. */
    void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, const juce::var&) override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    MultiChannelAudioBuffer* getBuffer() const noexcept { return buffer.get(); }
    const juce::Path& getMapPath() const noexcept { return mapPath; }
    juce::Rectangle<float> getMapArea() const noexcept { return area; }

private:
    void rebuildMap();

    juce::WeakReference<MultiChannelAudioBuffer> buffer;
    juce::Rectangle<float> area;
    juce::Path mapPath;
};

} // namespace taiv
