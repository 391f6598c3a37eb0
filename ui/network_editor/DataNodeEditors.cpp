/*
 * Fills the editor registry with a factory for each node type listed below. A factory gets the
 * address of a node object, steps back to the wrapper around it to find the data slot, and returns
 * a new editorT that hosts the chosen display class over that slot. registerDataNodeEditors()
 * pairs node, slot type and display, while the helper templates shorten the wrapper types and
 * flags. The key is the typeid of the complete wrapper type, so the same node in another wrapper
 * needs its own entry.
 */
#include "ui/network_editor/DataNodeEditors.h"

#include "dsp_network/NodeEditorRegistry.h"
#include "dsp_network/analyse/AnalyseNodes.h"
#include "dsp_network/control/CloneNodes.h"
#include "dsp_network/control/TableNodes.h"
#include "dsp_network/core/CoreNodes.h"
#include "dsp_network/core/FilePlayerNode.h"
#include "dsp_network/core/GranulatorNode.h"
#include "dsp_network/core/ModulationBridgeNodes.h"
#include "dsp_network/core/ModulationSourceNodes.h"
#include "dsp_network/core/OscillatorNode.h"
#include "dsp_network/core/SignalNodes.h"
#include "dsp_network/dynamics/DynamicsNodes.h"
#include "dsp_network/data/DataWrapper.h"
#include "dsp_network/filters/ConvolutionNode.h"
#include "dsp_network/filters/FilterNodes.h"
#include "dsp_network/jdsp/JLinkwitzRiley.h"
#include "ui/network_editor/DisplayBufferEditor.h"
#include "widgets/data_editors/AnalyserDisplays.h"
#include "widgets/data_editors/FilterGraph.h"
#include "widgets/data_editors/MultiChannelAudioBufferDisplay.h"
#include "widgets/data_editors/OscillatorDisplay.h"
#include "widgets/data_editors/RingBufferComponentBase.h"
#include "widgets/data_editors/SliderPack.h"
#include "widgets/data_editors/TableEditor.h"
#include "widgets/data_editors/XYZMultiChannelAudioBufferEditor.h"

namespace scriptnode
{

namespace
{
/** The slot editor of a wrapped node object, over the wrapper's slot. */
template <typename Wrapper, typename EditorClass, bool WithDragHandle> void addSlotEditor()
{
    // The lambda captures nothing: wrapper, display class and handle flag are fixed by the
    // template arguments, so each instantiation adds its own factory.
    NodeEditorRegistry::add (typeid (Wrapper), [] (void* o, taiv::PooledUIUpdater* u) -> juce::Component*
    {
        // The cast behind getSlotOfWrappedObject() is checked by a jassert alone, so o must be the
        // object inside exactly this Wrapper. A null o yields a null slot, which editor_base
        // accepts.
        return new data::ui::pimpl::editorT<EditorClass, WithDragHandle> (data::getSlotOfWrappedObject<Wrapper> (o), u);
    });
}

// An alias has the same typeid as the spelled-out wrapper, so both forms name the same registry
// key.
template <typename T> using WithDisplay = wrap::data<T, data::dynamic::displaybuffer>;
template <typename T> using WithFile = wrap::data<T, data::dynamic::audiofile>;

/** Modulation nodes show their output's plot above the output's drag handle. */
template <typename T> void addModPlotter()
{
    addSlotEditor<WithDisplay<T>, taiv::ModPlotter, true>();
}

template <class SubType> void addFilterEditors()
{
    // The 1 and 256 instantiations are unrelated types with their own typeid, so one entry does
    // not cover the other.
    addSlotEditor<filters::WithFilterData<filters::FilterNode<SubType, 1>>, taiv::FilterGraph, false>();
    addSlotEditor<filters::WithFilterData<filters::FilterNode<SubType, 256>>, taiv::FilterGraph, false>();
}
} // namespace

void registerDataNodeEditors()
{
    using namespace control;
    addSlotEditor<wrap::data<cable_table, data::dynamic::table>, taiv::TableEditor, true>();
    addSlotEditor<wrap::data<cable_pack, data::dynamic::sliderpack>, taiv::SliderPack, true>();
    addSlotEditor<wrap::data<pack_resizer, data::dynamic::sliderpack>, taiv::SliderPack, true>();
    addSlotEditor<wrap::data<clone_pack, data::dynamic::sliderpack>, taiv::SliderPack, true>();

    addSlotEditor<wrap::data<analyse::fft, data::dynamic::displaybuffer>, analyse::ui::simple_fft_display, false>();
    addSlotEditor<wrap::data<analyse::oscilloscope, data::dynamic::displaybuffer>, analyse::ui::simple_osc_display, false>();
    addSlotEditor<wrap::data<analyse::goniometer, data::dynamic::displaybuffer>, analyse::ui::simple_gon_display, false>();

    // Each call adds two entries, so these nine calls register eighteen types.
    addFilterEditors<taiv::SimpleOnePoleSubType>();
    addFilterEditors<taiv::StateVariableFilterSubType>();
    addFilterEditors<taiv::StateVariableEqSubType>();
    addFilterEditors<taiv::StaticBiquadSubType>();
    addFilterEditors<taiv::LadderSubType>();
    addFilterEditors<taiv::RingmodFilterSubType>();
    addFilterEditors<taiv::MoogFilterSubType>();
    addFilterEditors<taiv::PhaseAllpassSubType>();
    addFilterEditors<taiv::LinkwitzRiley>();
    // This node is passed as the wrapper itself, so it has to provide obj, slot and
    // getWrappedObject() just as the wrap::data types do.
    addSlotEditor<jdsp::jlinkwitzriley_node, taiv::FilterGraph, false>();
    addSlotEditor<wrap::data<filters::convolution, data::dynamic::audiofile>, taiv::XYZMultiChannelAudioBufferEditor, false>();

    addSlotEditor<wrap::data<core::table, data::dynamic::table>, taiv::TableEditor, true>();
    addModPlotter<core::peak>();
    addModPlotter<core::ramp<1>>();
    addModPlotter<core::ramp<256>>();
    addModPlotter<core::extra_mod>();
    addModPlotter<core::pitch_mod>();
    addModPlotter<core::global_mod>();
    addModPlotter<dynamics::gate>();
    addModPlotter<dynamics::comp>();
    addModPlotter<dynamics::limiter>();
    // illegal_poly around a node is a type of its own, so these three dynamics nodes are
    // registered a second time inside it.
    addModPlotter<dynamics::illegal_poly<dynamics::gate>>();
    addModPlotter<dynamics::illegal_poly<dynamics::comp>>();
    addModPlotter<dynamics::illegal_poly<dynamics::limiter>>();
    addModPlotter<dynamics::envelope_follower>();

    // The oscillators use a display buffer too, but bypass addModPlotter() because that would add
    // a drag handle.
    addSlotEditor<WithDisplay<core::oscillator<1>>, taiv::OscillatorDisplayProvider::osc_display, false>();
    addSlotEditor<WithDisplay<core::oscillator<256>>, taiv::OscillatorDisplayProvider::osc_display, false>();
    addSlotEditor<WithFile<core::file_player<1>>, taiv::XYZMultiChannelAudioBufferEditor, false>();
    addSlotEditor<WithFile<core::file_player<256>>, taiv::XYZMultiChannelAudioBufferEditor, false>();
    addSlotEditor<WithFile<core::granulator>, taiv::XYZMultiChannelAudioBufferEditor, false>();
}

} // namespace scriptnode
