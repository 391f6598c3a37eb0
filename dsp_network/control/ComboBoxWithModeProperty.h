#pragma once

#include "dsp_network/NodeProperty.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace scriptnode
{

class NodeBase;

/** The mode box of a node editor: lists the node's modes, writes the chosen name
    into the node's mode property (once, with undo) and follows changes of the
    property made elsewhere. Message thread only; tree changes reach the box
    through posted calls that are dropped once the box is gone. */
class ComboBoxWithModeProperty : public juce::ComboBox,
                                 private juce::ComboBox::Listener
{
public:
    static constexpr juce::uint32 textColour = 0xffaaaaaa;

    ComboBoxWithModeProperty (const juce::String& defaultValue, const juce::Identifier& propertyId);
    ~ComboBoxWithModeProperty() override;

    /** Lists the modes in display order and binds the box to the node's property;
        later calls change nothing. */
    void setupModes (const juce::StringArray& modes, NodeBase* node);

    /** Shows a new stored value (posted to the message thread). */
    void valueTreeCallback (const juce::Identifier& id, const juce::var& newValue);

    bool isInitialised() const noexcept { return initialised; }

private:
    void comboBoxChanged (juce::ComboBox*) override;

    bool initialised = false;
    juce::UndoManager* undoManager = nullptr;
    NodePropertyT<juce::String> mode;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ComboBoxWithModeProperty)
};

} // namespace scriptnode
