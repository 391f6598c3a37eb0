/*
 * Fills the node factory with the control nodes, binding each id to a function that builds its
 * object inside a node shell. Objects that send through an output of their own use
 * createCableNode; nodes such as midi, which hold a value until it is collected, use
 * InterpretedModNode. The template arguments settle the voice count and data slot at compile time,
 * so they are chosen here.
 */
#include "dsp_network/NodeFactory.h"
#include "dsp_network/InterpretedNode.h"
#include "dsp_network/control/CloneNodes.h"
#include "dsp_network/control/FileAnalyser.h"
#include "dsp_network/control/MidiNodes.h"
#include "dsp_network/control/MultiParameter.h"
#include "dsp_network/control/TableNodes.h"
#include "dsp_network/control/TimeNodes.h"
#include "dsp_network/control/ValueNodes.h"
#include "dsp_network/control/Xfader.h"
#include "dsp_network/data/DataWrapper.h"

namespace scriptnode::control
{

namespace
{
// The voice count and the flag must change together: createCableNode copies the flag into
// isPolyphonic and does not check it against the 256 in the type.
template <typename Logic> NodeFactory::CreateFunction poly() { return createCableNode<multi_parameter<256, Logic>, true>; }
template <typename Logic> NodeFactory::CreateFunction mono() { return createCableNode<multi_parameter<1, Logic>, false>; }
template <typename T, bool Poly> NodeFactory::CreateFunction modNode() { return InterpretedModNode::createNode<T, Poly>; }
} // namespace

void registerNodes (NodeFactory& f)
{
    // Takes the polyphonic function first; swapping the two arguments would still compile, as they
    // have the same type.
    auto both = [&f] (const char* id, NodeFactory::CreateFunction poly, NodeFactory::CreateFunction mono)
    {
        f.registerPolyItem (id, std::move (poly));
        f.registerMonoItem (id, std::move (mono));
    };

    both ("bipolar", poly<multilogic::bipolar>(), mono<multilogic::bipolar>());
    both ("intensity", poly<multilogic::intensity>(), mono<multilogic::intensity>());
    both ("pma", poly<multilogic::pma>(), mono<multilogic::pma>());
    both ("pma_unscaled", poly<multilogic::pma_unscaled>(), mono<multilogic::pma_unscaled>());
    both ("minmax", poly<multilogic::minmax>(), mono<multilogic::minmax>());
    both ("logic_op", poly<multilogic::logic_op>(), mono<multilogic::logic_op>());
    both ("bang", poly<multilogic::bang>(), mono<multilogic::bang>());
    // wrap::data joins the object to its slider pack slot. If the wrapper has no output holder
    // itself, createCableNode looks for one through getWrappedObject().
    f.registerMonoItem ("pack_resizer", createCableNode<wrap::data<pack_resizer, data::dynamic::sliderpack>, false>);
    f.registerMonoItem ("sliderbank", createCableNode<wrap::data<sliderbank, sliderbank_pack>, false>);
    f.registerMonoItem ("cable_pack", createCableNode<wrap::data<cable_pack, data::dynamic::sliderpack>, false>);
    f.registerMonoItem ("cable_table", createCableNode<wrap::data<cable_table, data::dynamic::table>, false>);
    f.registerMonoItem ("normaliser", createCableNode<normaliser, false>);
    f.registerMonoItem ("input_toggle", createCableNode<input_toggle, false>);
    f.registerMonoItem ("converter", createCableNode<converter, false>);
    f.registerMonoItem ("clone_cable", createCableNode<clone_cable, false>);
    f.registerMonoItem ("clone_pack", createCableNode<wrap::data<clone_pack, data::dynamic::sliderpack>, false>);
    f.registerMonoItem ("xfader", createCableNode<xfader, false>);
    f.registerMonoItem ("xy", createCableNode<xy, false>);
    f.registerMonoItem ("resetter", createCableNode<resetter, false>);
    // The second template argument alone separates this node from the unscaled one below; voice
    // counts must match the flags here too.
    both ("smoothed_parameter", modNode<smoothed_parameter_pimpl<256, true>, true>(), modNode<smoothed_parameter_pimpl<1, true>, false>());
    both ("smoothed_parameter_unscaled", modNode<smoothed_parameter_pimpl<256, false>, true>(),
          modNode<smoothed_parameter_pimpl<1, false>, false>());
    f.registerMonoItem ("midi", modNode<midi<midi_logic::dynamic>, false>());
    both ("timer", modNode<timer<256>, true>(), modNode<timer<1>, false>());
    // midi_cc calls its own output from handleEvent, so it belongs in the cable shell, unlike midi
    // above.
    f.registerMonoItem ("midi_cc", createCableNode<midi_cc, false>);
    f.registerMonoItem ("voice_bang", createCableNode<voice_bang, false>);
    f.registerMonoItem ("file_analyser", createCableNode<wrap::data<file_analyser, data::dynamic::audiofile>, false>);
    both ("tempo_sync", modNode<tempo_sync<256>, true>(), modNode<tempo_sync<1>, false>());
}

} // namespace scriptnode::control
