#pragma once

#include "ui/interface/ScriptCreatedComponentWrapper.h"
#include "core/notify/SafeChangeBroadcaster.h"
#include "sampler/SampleMap.h"
#include "widgets/data_editors/MultiChannelAudioBufferDisplay.h"
#include "widgets/data_editors/SamplerSoundWaveform.h"
#include "widgets/data_editors/SliderPack.h"
#include "widgets/data_editors/TableEditor.h"

namespace taiv
{
namespace ScriptCreatedComponentWrappers
{

/** A script table in the engine's curve editor. The editor edits the shown
    table itself; the wrapper adds the value popup of a gesture, snap values
    and colours, and follows the component to another table. Message thread. */
class TableWrapper : public ScriptCreatedComponentWrapper,
                     public TableEditor::EditListener
{
public:
    enum Property
    {
        tableIndexIndex = numBaseProperties,
        customColoursIndex
    };

    static constexpr int processorIdIndex = 25;
    static constexpr int parameterIdIndex = 26;

    TableWrapper (ScriptContentComponent& content, int index);
    ~TableWrapper() override;

    void updateComponent() override {}
    void updateComponentProperty (int index, const juce::var& newValue) override;
    void updateComplexDataConnection() override;

    juce::Point<int> getValuePopupPosition (juce::Rectangle<int> componentBounds) const override;
    juce::String getTextForValuePopup() override { return popupText; }

    void pointDragStarted (juce::Point<int> position, float index, float value) override;
    void pointDragEnded() override;
    void pointDragged (juce::Point<int> position, float index, float value) override;
    void curveChanged (juce::Point<int> position, float curve) override;

    /** The script's popup function's text for a point, else the editor's default. */
    juce::String getTextForTablePopup (float x, float y);

    TableEditor* getEditor() const { return dynamic_cast<TableEditor*> (getComponent()); }

private:
    juce::String popupText;
    juce::Point<int> popupPosition;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TableWrapper)
};

/** A script slider pack in the engine's slider-pack editor: range and step of
    the own pack, colours, widths and display flags. Message thread. */
class SliderPackWrapper : public ScriptCreatedComponentWrapper,
                          public SliderPackData::Listener
{
public:
    enum Property
    {
        sliderAmountIndex = numBaseProperties,
        stepSizeIndex,
        flashActiveIndex,
        showValueOverlayIndex,
        sliderPackIndexIndex,
        mouseUpCallbackIndex
    };

    static constexpr int processorIdIndex = 25;

    SliderPackWrapper (ScriptContentComponent& content, int index);
    ~SliderPackWrapper() override;

    void updateComponent() override { updateColours(); }
    void updateComponentProperty (int index, const juce::var& newValue) override;
    void updateComplexDataConnection() override;

    /** The component's slider widths go to the editor (the value itself needs nothing). */
    void updateValue (const juce::var& newValue) override;

    void sliderPackChanged (SliderPackData*, int) override {}

    SliderPack* getEditor() const { return dynamic_cast<SliderPack*> (getComponent()); }

private:
    void updateColours();
    void updateRange();
    void listenTo (SliderPackData* d);

    juce::WeakReference<SliderPackData> listenedData;
};

/** A script audio waveform: for a sampler (through "processorId") the sampler
    waveform of the sample "sampleIndex" chooses, or of the one played last
    while it is -1, whose dragged range goes back into the sample; otherwise
    the buffer display of the shown audio file, with its used range dragged
    when "enableRange" allows it. The kind is chosen once, when the wrapper is
    made. Message thread. */
class AudioWaveformWrapper : public ScriptCreatedComponentWrapper
{
public:
    enum Property
    {
        itemColour3Index = numBaseProperties,
        opaqueIndex,
        showLinesIndex,
        showFileNameIndex,
        sampleIndexIndex,
        enableRangeIndex
    };

    static constexpr int processorIdIndex = 25;

    /** Keeps a sampler waveform in step with its sampler and writes dragged
        ranges back into the shown sample. */
    class SamplerListener : public SafeChangeListener,
                            public SampleMap::Listener,
                            public AudioDisplayComponent::Listener
    {
    public:
        SamplerListener (ModulatorSampler* s, SamplerSoundWaveform* w);
        ~SamplerListener() override;

        void changeListenerCallback (SafeChangeBroadcaster* b) override;
        void areaChanged (AudioDisplayComponent* display, int areaIndex) override;
        void sampleMapChanged (const PoolHelpers::Reference&) override { showFixedIndex(); }
        void samplePropertyChanged (ModulatorSamplerSound* sound, const juce::Identifier& id, const juce::var& newValue) override;
        void sampleCountChanged() override { showFixedIndex(); }

        int fixedIndex = -1;
        bool followLastPlayed = true;

    private:
        void showFixedIndex();
        ModulatorSamplerSound* findLastStartedSound() const;

        juce::WeakReference<Processor> sampler;
        juce::WeakReference<SampleMap> sampleMap;
        juce::Component::SafePointer<SamplerSoundWaveform> waveform;
        ModulatorSamplerSound::Ptr currentSound;
    };

    AudioWaveformWrapper (ScriptContentComponent& content, int index);
    ~AudioWaveformWrapper() override;

    void updateComponent() override {}
    void updateComponentProperty (int index, const juce::var& newValue) override;
    void updateComplexDataConnection() override;

    /** The buffer display, or the sampler waveform for a sampler. */
    AudioDisplayComponent* getEditor() const { return dynamic_cast<AudioDisplayComponent*> (getComponent()); }
    SamplerListener* getSamplerListener() const noexcept { return samplerListener.get(); }

private:
    void updateColours();

    std::unique_ptr<SamplerListener> samplerListener;
    int lastSampleIndex = -1;
};

} // namespace ScriptCreatedComponentWrappers
} // namespace taiv
