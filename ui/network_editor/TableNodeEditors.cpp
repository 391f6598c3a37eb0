/*
 * Registers and lays out the editors of two nodes that own complex data. Each factory receives the
 * untyped node object, finds the data slot that belongs to it and hands both to an editor, which
 * stacks a slot editor with a second control.
 */
#include "ui/network_editor/TableNodeEditors.h"

#include "dsp_network/NodeEditorRegistry.h"
#include "dsp_network/data/DataWrapper.h"
#include "ui/network_editor/DataNodeEditors.h"
#include "widgets/data_editors/MultiChannelAudioBufferDisplay.h"
#include "widgets/data_editors/SliderPack.h"

namespace scriptnode
{

void registerTableNodeEditors()
{
    using namespace control;
    using Bank = wrap::data<sliderbank, sliderbank_pack>;
    using Analyser = wrap::data<file_analyser, data::dynamic::audiofile>;

    // The key is the wrapper's type, but o is cast to the inner sliderbank. A static_cast from
    // void* checks nothing, so o must point at that inner object.
    NodeEditorRegistry::add (typeid (Bank), [] (void* o, taiv::PooledUIUpdater* u) -> juce::Component*
    {
        return new sliderbank_editor (static_cast<sliderbank*> (o), data::getSlotOfWrappedObject<Bank> (o), u);
    });

    NodeEditorRegistry::add (typeid (Analyser), [] (void* o, taiv::PooledUIUpdater* u) -> juce::Component*
    {
        return new file_analyser_editor (static_cast<file_analyser*> (o), data::getSlotOfWrappedObject<Analyser> (o), u);
    });
}

namespace control
{

sliderbank_editor::sliderbank_editor (sliderbank* o, data::pimpl::dynamic_base* slot, taiv::PooledUIUpdater* updater)
    : packEditor (slot, updater),
      outputList (o != nullptr ? &o->getParameter() : nullptr, updater)
{
    addAndMakeVisible (packEditor);
    addAndMakeVisible (outputList);
    setSize (256, 200);
}

void sliderbank_editor::resized()
{
    auto b = getLocalBounds();
    // At the default height of 200 the pack gets 130 and the list 70; at 130 or less the list has
    // no height.
    packEditor.setBounds (b.removeFromTop (juce::jmin (130, b.getHeight())));
    outputList.setBounds (b);
}

file_analyser_editor::file_analyser_editor (file_analyser* o, data::pimpl::dynamic_base* slot, taiv::PooledUIUpdater* updater)
    : fileEditor (slot, updater)
{
    // Without an object there is no node to bind to, so the mode box is left without its modes.
    if (o != nullptr)
        mode.setupModes (file_analysers::dynamic::getModeNames(), o->obj.node.get());

    addAndMakeVisible (mode);
    addAndMakeVisible (fileEditor);
    setSize (500, 128);
}

void file_analyser_editor::resized()
{
    auto b = getLocalBounds();
    // At the default height of 128 the box takes 28 and the file editor the other 100.
    mode.setBounds (b.removeFromTop (juce::jmin (28, b.getHeight())));
    fileEditor.setBounds (b);
}

} // namespace control
} // namespace scriptnode
