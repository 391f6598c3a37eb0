#pragma once

#include "widgets/data_editors/MultiChannelAudioBufferDisplay.h"

#include <functional>
#include <map>

namespace taiv
{

/** The editor of an audio-file slot that may also hold a multi-sample set: a
    row of mode buttons ("Single Sample" and one per available provider) over
    the mode's editor, the buffer display or the editor the provider's creator
    makes. Holds the buffer weakly. Message thread. */
class XYZMultiChannelAudioBufferEditor : public juce::Component,
                                         public ComplexDataUIBase::EditorBase,
                                         public juce::Button::Listener
{
public:
    /** Makes the editor of a provider's mode for the buffer. */
    using EditorCreator = std::function<std::unique_ptr<juce::Component> (MultiChannelAudioBuffer&)>;

    static constexpr int radioGroup = 912451;

    XYZMultiChannelAudioBufferEditor();
    ~XYZMultiChannelAudioBufferEditor() override;

    /** Registers the editor of a provider id (process-wide); replaces an earlier one. */
    static void setEditorCreator (const juce::Identifier& providerId, EditorCreator creator);

    void setComplexDataUIBase (ComplexDataUIBase* newData) override;
    void buttonClicked (juce::Button* b) override;
    void paint (juce::Graphics&) override {}
    void resized() override;

    int getNumButtons() const noexcept { return buttons.size(); }
    juce::TextButton* getButton (int index) const { return buttons[index]; }
    juce::Component* getContent() const noexcept { return content.get(); }

private:
    void rebuildContent();

    juce::OwnedArray<juce::TextButton> buttons;
    std::unique_ptr<juce::Component> content;
    juce::WeakReference<MultiChannelAudioBuffer> buffer;
};

} // namespace taiv
