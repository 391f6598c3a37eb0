/*
 * Shows one node property as a row and keeps the widget in step with the stored value. The toggle
 * shares the value's binding, while the combo box and the text field use two one-way paths:
 * valueChanged pushes the stored value into the widget without notifying, and comboBoxChanged or
 * commitText write the widget's text back. Because the push is silent, a change cannot travel in a
 * circle.
 */
#include "ui/network_editor/NodePropertyComponent.h"

#include "core/ids/NetworkTreeIds.h"
#include "core/util/NumberText.h"
#include "dsp_network/DspNetwork.h"
#include "modules/Processor.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "ui/network_editor/PropertyEditor.h"

namespace scriptnode
{

namespace ids = NetworkTreeIds;

juce::StringArray NodePropertyComponent::getCallbackNames (NodeBase* node)
{
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;
    auto* holder = network != nullptr ? network->getParentHolder() : nullptr;

    // A null node, a node without a network and a network without a holder all end here with an
    // empty list.
    if (holder == nullptr)
        return {};

    if (auto* jp = dynamic_cast<taiv::JavascriptProcessor*> (holder->getNetworkOwner()))
        if (auto* engine = jp->getScriptEngine())
            return taiv::TaivJavascriptEngine::getInlineFunctionNames (engine->getRootObject(), 1);

    return {};
}

NodePropertyComponent::NodePropertyComponent (NodeBase* node, juce::ValueTree propertyTree)
    : juce::PropertyComponent (propertyTree[ids::ID].toString(), 25),
      comp (node, propertyTree)
{
    addAndMakeVisible (comp);
}

NodePropertyComponent::Comp::Comp (NodeBase* node, juce::ValueTree propertyTree)
{
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;
    // The false makes the value call its listeners asynchronously. With a null undo manager the
    // writes cannot be undone.
    value = propertyTree.getPropertyAsValue (ids::Value, network != nullptr ? network->getUndoManager() : nullptr, false);

    const auto shortId = PropertyEditor::getShortId (propertyTree[ids::ID].toString());

    if (shortId == ids::FillMode || shortId == ids::UseResetValue || shortId == ids::UseFreqDomain)
    {
        auto* b = new juce::TextButton ("Enabled");
        b->setClickingTogglesState (true);
        b->setLookAndFeel (&laf);
        // The button's state and "Value" share one binding.
        b->getToggleStateValue().referTo (value);
        editor.reset (b);
    }
    else if (shortId == ids::Callback)
    {
        auto* cb = new juce::ComboBox();
        // Item ids start at 1 because a ComboBox keeps 0 for "nothing selected".
        cb->addItemList (getCallbackNames (node), 1);
        cb->addListener (this);
        value.addListener (this);
        editor.reset (cb);
        // Adding a listener calls nothing, so the first text is loaded by hand, and only after
        // editor is set, because valueChanged looks there for the widget.
        valueChanged (value);
    }
    else
    {
        auto* te = new juce::TextEditor();
        te->setLookAndFeel (&laf);
        te->addListener (this);
        value.addListener (this);
        editor.reset (te);
        valueChanged (value);
    }

    addAndMakeVisible (*editor);
}

NodePropertyComponent::Comp::~Comp()
{
    // A half-typed text is kept when the panel closes, but an unchanged one
    // writes nothing (no undo step, no text in place of a number).
    if (dynamic_cast<juce::TextEditor*> (editor.get()) != nullptr)
        commitText();

    value.removeListener (this);

    if (auto* cb = dynamic_cast<juce::ComboBox*> (editor.get()))
        cb->removeListener (this);

    if (auto* te = dynamic_cast<juce::TextEditor*> (editor.get()))
        te->removeListener (this);

    // laf is declared after editor and would be destroyed before it, so the widget lets go of it
    // and is deleted here.
    if (editor != nullptr)
        editor->setLookAndFeel (nullptr);

    editor = nullptr;
}

void NodePropertyComponent::Comp::resized()
{
    if (editor != nullptr)
        editor->setBounds (0, 0, getWidth(), getHeight());
}

void NodePropertyComponent::Comp::commitText()
{
    if (auto* te = dynamic_cast<juce::TextEditor*> (editor.get()))
    {
        const auto text = te->getText();

        if (text != taiv::numberText::toText (value.getValue()))
            value.setValue (text);
    }
}

void NodePropertyComponent::Comp::textEditorReturnKeyPressed (juce::TextEditor&)
{
    commitText();
}

void NodePropertyComponent::Comp::textEditorFocusLost (juce::TextEditor&)
{
    commitText();
}

void NodePropertyComponent::Comp::textEditorEscapeKeyPressed (juce::TextEditor& te)
{
    // With the stored text back in the field, a later focus loss finds no difference and writes
    // nothing.
    te.setText (taiv::numberText::toText (value.getValue()), false);
}

void NodePropertyComponent::Comp::valueChanged (juce::Value&)
{
    // A stored name that is not among the items is still shown, since setText also accepts free
    // text.
    if (auto* cb = dynamic_cast<juce::ComboBox*> (editor.get()))
        cb->setText (taiv::numberText::toText (value.getValue()), juce::dontSendNotification);
    else if (auto* te = dynamic_cast<juce::TextEditor*> (editor.get()))
        te->setText (taiv::numberText::toText (value.getValue()), false);
}

void NodePropertyComponent::Comp::comboBoxChanged (juce::ComboBox* cb)
{
    // The name is stored, not the item id, so the order of the list does not matter.
    value.setValue (cb->getText());
}

} // namespace scriptnode
