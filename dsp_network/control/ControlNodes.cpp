#include "dsp_network/NodeFactory.h"
#include "dsp_network/control/MultiParameter.h"
#include "dsp_network/control/Xfader.h"

namespace scriptnode::control
{

namespace
{
template <typename Logic> NodeFactory::CreateFunction poly() { return createCableNode<multi_parameter<256, Logic>, true>; }
template <typename Logic> NodeFactory::CreateFunction mono() { return createCableNode<multi_parameter<1, Logic>, false>; }
} // namespace

void registerNodes (NodeFactory& f)
{
    // Types whose nodes come later keep their place in the lists and create
    // nothing, so a path to them reports that the node cannot be created.
    const NodeFactory::CreateFunction notBuilt;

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
    f.registerMonoItem ("pack_resizer", notBuilt);
    f.registerMonoItem ("sliderbank", notBuilt);
    f.registerMonoItem ("cable_pack", notBuilt);
    f.registerMonoItem ("cable_table", notBuilt);
    f.registerMonoItem ("normaliser", notBuilt);
    f.registerMonoItem ("input_toggle", notBuilt);
    f.registerMonoItem ("converter", notBuilt);
    f.registerMonoItem ("clone_cable", notBuilt);
    f.registerMonoItem ("clone_pack", notBuilt);
    f.registerMonoItem ("xfader", createCableNode<xfader, false>);
    f.registerMonoItem ("xy", notBuilt);
    f.registerMonoItem ("resetter", notBuilt);
    both ("smoothed_parameter", notBuilt, notBuilt);
    both ("smoothed_parameter_unscaled", notBuilt, notBuilt);
    f.registerMonoItem ("midi", notBuilt);
    both ("timer", notBuilt, notBuilt);
    f.registerMonoItem ("midi_cc", notBuilt);
    f.registerMonoItem ("voice_bang", notBuilt);
    f.registerMonoItem ("file_analyser", notBuilt);
    both ("tempo_sync", notBuilt, notBuilt);
}

} // namespace scriptnode::control
