#pragma once

#include "data/MultiChannelAudioBuffer.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** Draws the channels of an audio buffer as one min/max line per pixel
    column; the display hands it the audio. Message thread. */
class TaivAudioThumbnail : public juce::Component
{
public:
    enum ColourIds
    {
        fillColour = 1,
        outlineColour = 2,
        textColour = 3
    };

    TaivAudioThumbnail();

    void setBuffer (const juce::AudioBuffer<float>* b);
    void setDrawHorizontalLines (bool shouldDraw);
    bool isDrawingHorizontalLines() const noexcept { return drawHorizontalLines; }

    void paint (juce::Graphics& g) override;

private:
    const juce::AudioBuffer<float>* buffer = nullptr;
    bool drawHorizontalLines = false;
};

/** Shows and edits the used range of a shared audio buffer: the whole file in
    the thumbnail, the range as a lighter area that a drag redraws. Holds the
    buffer weakly; its events may come from any thread and only post a refresh.
    Message thread only. */
class MultiChannelAudioBufferDisplay : public juce::Component,
                                       public ComplexDataUIBase::EditorBase,
                                       public MultiChannelAudioBuffer::Listener,
                                       private juce::AsyncUpdater
{
public:
    enum ColourIds
    {
        bgColour = 0
    };

    explicit MultiChannelAudioBufferDisplay (MultiChannelAudioBuffer* b = nullptr);
    ~MultiChannelAudioBufferDisplay() override;

    void setAudioBuffer (MultiChannelAudioBuffer* b);
    MultiChannelAudioBuffer* getAudioBuffer() const noexcept { return buffer.get(); }
    void setComplexDataUIBase (ComplexDataUIBase* newData) override;

    TaivAudioThumbnail& getThumbnail() noexcept { return thumbnail; }

    void setShowFileName (bool shouldShow);
    bool isShowingFileName() const noexcept { return showFileName; }

    /** Whether a drag may change the range (and the range is drawn). */
    void setRangeEnabled (bool shouldBeEnabled);
    bool isRangeEnabled() const noexcept { return rangeEnabled; }

    /** The range in editor pixels; empty without audio. */
    juce::Rectangle<int> getRangeArea() const;

    void bufferWasLoaded() override { triggerAsyncUpdate(); }
    void bufferWasModified() override { triggerAsyncUpdate(); }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override { thumbnail.setBounds (getLocalBounds()); }

private:
    void handleAsyncUpdate() override;
    int sampleAtX (float x) const;

    juce::WeakReference<MultiChannelAudioBuffer> buffer;
    TaivAudioThumbnail thumbnail;
    bool showFileName = true;
    bool rangeEnabled = true;
    int dragStartSample = 0;

    JUCE_DECLARE_NON_COPYABLE (MultiChannelAudioBufferDisplay)
};

} // namespace taiv
