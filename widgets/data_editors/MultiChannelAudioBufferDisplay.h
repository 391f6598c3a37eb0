#pragma once

#include "data/MultiChannelAudioBuffer.h"
#include "widgets/data_editors/AudioDisplayComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

class DialogService;

/** The editor of an audio file: the whole file as a waveform, one area for
    the used range, the file name, the loop and the play position. A drop or
    the browser (right click) loads a file, a double click unloads it; every
    change goes to the buffer as text or range and comes back through its
    events, which may arrive on any thread and only post a refresh. Holds the
    buffer weakly. Message thread. */
class MultiChannelAudioBufferDisplay : public AudioDisplayComponent,
                                       public juce::FileDragAndDropTarget,
                                       public juce::DragAndDropTarget,
                                       public ComplexDataUIBase::EditorBase,
                                       public MultiChannelAudioBuffer::Listener,
                                       public AudioDisplayComponent::Listener
{
public:
    enum ColourIds
    {
        bgColour = 0
    };

    class BufferLookAndFeel : public juce::LookAndFeel_V3,
                              public TaivAudioThumbnail::LookAndFeelMethods
    {
    };

    static constexpr const char* dropHint = "Drop audio file or Right click to open browser";
    static constexpr const char* fileWildcard = "*.wav;*.aif;*.aiff;*.WAV;*.AIFF;*.brik;*.flac;*.BRIK;*.FLAC";

    explicit MultiChannelAudioBufferDisplay (MultiChannelAudioBuffer* b = nullptr);
    ~MultiChannelAudioBufferDisplay() override;

    void setComplexDataUIBase (ComplexDataUIBase* newData) override;
    void setSpecialLookAndFeel (juce::LookAndFeel* l, bool shouldOwn) override;

    /** Connects to a buffer; null disconnects. */
    void connectToBuffer (MultiChannelAudioBuffer* b);
    void setAudioBuffer (MultiChannelAudioBuffer* b) { connectToBuffer (b); }
    MultiChannelAudioBuffer* getAudioBuffer() const noexcept { return shownBuffer.get(); }

    /** The browser asks through this service; without one right clicks do nothing. */
    void setDialogService (DialogService* d) noexcept { dialogs = d; }

    void setFileNameVisible (bool shouldShow);
    bool isFileNameVisible() const noexcept { return fileNameVisible; }

    bool isLoopVisible() const noexcept { return loopVisible; }
    juce::Range<float> getLoopPixelRange() const noexcept { return loopPixelRange; }
    bool isDragHighlighted() const noexcept { return dragHighlight; }

    /** The name shown for a reference: its last part, nothing for "-1". */
    static juce::String getDisplayedFileName (const juce::String& reference);

    /** An existing file (absolute path) of a format the engine reads. */
    static bool acceptsAudioFile (const juce::String& path);

    void bufferWasLoaded() override;
    void bufferWasModified() override { readRanges (nullptr); }
    void sampleIndexChanged (int sampleIndex) override;

    void readRanges (SampleArea* skip) override;
    double getSampleRate() const override;
    void areaChanged (AudioDisplayComponent* display, int areaIndex) override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

private:
    void refresh();
    void setShowLoop (bool shouldShow);

    juce::WeakReference<MultiChannelAudioBuffer> shownBuffer;
    DialogService* dialogs = nullptr;
    bool dragHighlight = false;
    bool loopVisible = false;
    bool fileNameVisible = true;
    juce::Path loopIcon;
    juce::Range<float> loopPixelRange;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MultiChannelAudioBufferDisplay)
    JUCE_DECLARE_NON_COPYABLE (MultiChannelAudioBufferDisplay)
};

} // namespace taiv
