#pragma once

#include "ui/interface/ScriptCreatedComponentWrapper.h"
#include "widgets/data_editors/MultiChannelAudioBufferDisplay.h"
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

/** A script audio waveform in the buffer display: the file, its used range
    (dragged when "enableRange" allows it) and the display flags and colours.
    Message thread. */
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

    AudioWaveformWrapper (ScriptContentComponent& content, int index);
    ~AudioWaveformWrapper() override;

    void updateComponent() override {}
    void updateComponentProperty (int index, const juce::var& newValue) override;
    void updateComplexDataConnection() override;

    /** The buffer display, or the sampler waveform for a sampler. */
    AudioDisplayComponent* getEditor() const { return dynamic_cast<AudioDisplayComponent*> (getComponent()); }

private:
    void updateColours();

};

} // namespace ScriptCreatedComponentWrappers
} // namespace taiv
