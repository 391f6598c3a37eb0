#pragma once

#include "dsp_network/NodeBase.h"
#include "widgets/look_and_feel/QxPropertyPanelLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace scriptnode
{

/** The row of one node property (a "Property" tree with "ID" and "Value"):
    a toggle for the boolean node properties, the one-argument inline
    functions of the owning script for "Callback", a text field otherwise.
    Writes "Value" through the network's undo manager. Message thread. */
class NodePropertyComponent : public juce::PropertyComponent
{
public:
    class Comp : public juce::Component,
                 public juce::ComboBox::Listener,
                 public juce::Value::Listener,
                 public juce::TextEditor::Listener
    {
    public:
        Comp (NodeBase* node, juce::ValueTree propertyTree);
        ~Comp() override;

        void resized() override;
        void textEditorReturnKeyPressed (juce::TextEditor&) override;
        void textEditorEscapeKeyPressed (juce::TextEditor&) override;
        void textEditorFocusLost (juce::TextEditor&) override;
        void valueChanged (juce::Value&) override;
        void comboBoxChanged (juce::ComboBox*) override;

        /** Writes the text field into "Value" when it differs from what is stored. */
        void commitText();

        juce::Value value;
        std::unique_ptr<juce::Component> editor;
        taiv::QxPropertyPanelLookAndFeel laf;
    };

    NodePropertyComponent (NodeBase* node, juce::ValueTree propertyTree);

    void refresh() override {}

    /** The one-argument inline functions of the script that owns the node's
        network; empty when it is not a script processor. */
    static juce::StringArray getCallbackNames (NodeBase* node);

    Comp comp;
};

} // namespace scriptnode
