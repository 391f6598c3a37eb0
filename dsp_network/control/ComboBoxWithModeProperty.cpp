/*
 * Keeps a combo box and one text property of a node in step. A pick by the user goes through
 * comboBoxChanged into the property; a change of the property comes back through
 * valueTreeCallback. Until setupModes has bound a node, picks are not stored.
 */
#include "dsp_network/control/ComboBoxWithModeProperty.h"

#include "data/ComplexDataUIBase.h"
#include "dsp_network/NodeBase.h"

namespace scriptnode
{

ComboBoxWithModeProperty::ComboBoxWithModeProperty (const juce::String& defaultValue, const juce::Identifier& propertyId)
    : juce::ComboBox (juce::String()),
      mode (propertyId, defaultValue)
{
    addListener (this);
    setColour (juce::ComboBox::textColourId, juce::Colour (textColour));
}

ComboBoxWithModeProperty::~ComboBoxWithModeProperty()
{
    removeListener (this);
    masterReference.clear();
}

void ComboBoxWithModeProperty::setupModes (const juce::StringArray& modes, NodeBase* node)
{
    if (initialised || node == nullptr)
        return;

    clear (juce::dontSendNotification);
    // Item ids start at 1 because JUCE keeps 0 for no selection.
    addItemList (modes, 1);

    undoManager = node->getUndoManager();
    mode.initialise (node);
    mode.setChangeCallback ([this] (juce::Identifier id, juce::var v) { valueTreeCallback (id, v); }, true);
    initialised = true;
}

void ComboBoxWithModeProperty::valueTreeCallback (const juce::Identifier&, const juce::var& newValue)
{
    const auto text = newValue.toString();

    taiv::SafeAsyncCall::call<ComboBoxWithModeProperty> (this, [text] (ComboBoxWithModeProperty& box)
    {
        // Silent, or showing the stored value would call comboBoxChanged and write it back to the
        // property.
        box.setText (text, juce::dontSendNotification);
    });
}

void ComboBoxWithModeProperty::comboBoxChanged (juce::ComboBox*)
{
    // The box's own property stays silent; the node's property follows the tree.
    if (initialised)
        mode.writeValue (getText(), undoManager);
}

} // namespace scriptnode
