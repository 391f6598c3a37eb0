#pragma once

#include "dsp_network/control/FileAnalyser.h"
#include "dsp_network/control/TableNodes.h"
#include "ui/network_editor/DisplayBufferEditor.h"
#include "ui/network_editor/DynamicListEditor.h"
#include "ui/network_editor/NodeModeComboBox.h"
#include "widgets/data_editors/MultiChannelAudioBufferDisplay.h"
#include "widgets/data_editors/SliderPack.h"

namespace scriptnode
{

/** Registers the slider bank's and the file analyser's editors; called by registerNodeEditors(). */
void registerTableNodeEditors();

namespace control
{

/** The slider bank's editor: the pack's slot editor on top, the output list below. */
class sliderbank_editor : public juce::Component
{
public:
    sliderbank_editor (sliderbank* o, data::pimpl::dynamic_base* slot, taiv::PooledUIUpdater* updater);

    void resized() override;

    data::ui::pimpl::editorT<taiv::SliderPack, true> packEditor;
    parameter::ui::dynamic_list_editor outputList;
};

/** The file analyser's editor: the mode box above the audio file's slot editor.
    It follows the slot through the slot editor's listeners, with no timer of its own. */
class file_analyser_editor : public juce::Component
{
public:
    file_analyser_editor (file_analyser* o, data::pimpl::dynamic_base* slot, taiv::PooledUIUpdater* updater);

    void resized() override;

    NodeModeComboBox mode { "Peak", "Mode" };
    data::ui::pimpl::editorT<taiv::MultiChannelAudioBufferDisplay, true> fileEditor;
};

} // namespace control
} // namespace scriptnode
