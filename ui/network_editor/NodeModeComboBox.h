#pragma once

#include "dsp_network/control/ComboBoxWithModeProperty.h"
#include "widgets/look_and_feel/ScriptnodeComboBoxLookAndFeel.h"

namespace scriptnode
{

/** A node editor's mode box drawn in the node editors' combo-box style; it
    owns that style, so it can be a plain member of any editor. Message thread. */
class NodeModeComboBox : public ComboBoxWithModeProperty
{
public:
    NodeModeComboBox (const juce::String& defaultValue, const juce::Identifier& propertyId)
        : ComboBoxWithModeProperty (defaultValue, propertyId)
    {
        setLookAndFeel (&style);
    }

    ~NodeModeComboBox() override { setLookAndFeel (nullptr); }

private:
    taiv::ScriptnodeComboBoxLookAndFeel style;
};

} // namespace scriptnode
