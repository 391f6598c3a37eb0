/*
 * Assigns a curve editor to each effect node type and draws the curves from the node's parameter
 * values. The editors are created with the updater alone and read their parameters by index
 * whenever a curve is built, so those indices must follow the parameter order of the nodes.
 */
#include "ui/network_editor/FxNodeEditors.h"

#include "dsp_network/NodeEditorRegistry.h"
#include "dsp_network/fx/FxEditorPaths.h"
#include "dsp_network/fx/FxNodes.h"

namespace scriptnode
{

namespace
{
// The object pointer goes unused, which lets one function per editor serve several node types.
template <typename Editor> juce::Component* makeVisualiser (void*, taiv::PooledUIUpdater* u)
{
    return new Editor (u);
}

template <typename Object, typename Editor> void addVisualiser()
{
    NodeEditorRegistry::add (typeid (Object), makeVisualiser<Editor>);
}
} // namespace

void registerFxNodeEditors()
{
    using namespace fx;
    addVisualiser<phase_delay<1>, phase_delay_editor>();
    addVisualiser<phase_delay<256>, phase_delay_editor>();
    addVisualiser<bitcrush<1>, bitcrush_editor>();
    addVisualiser<bitcrush<256>, bitcrush_editor>();
    addVisualiser<sampleandhold<1>, sampleandhold_editor>();
    addVisualiser<sampleandhold<256>, sampleandhold_editor>();
    addVisualiser<reverb, reverb_editor>();
    addVisualiser<illegal_poly<reverb>, reverb_editor>();
}

namespace fx
{

void phase_delay_editor::buildCurve (juce::Path& curve)
{
    // Fills two paths in one call: the curve passed in and the guide path, which is a member.
    EditorPaths::createPhaseDelayPaths (getParameterValue (0), curve, guidePath);
}

void bitcrush_editor::buildCurve (juce::Path& curve)
{
    curve = EditorPaths::createBitcrushPath (getParameterValue (0), getParameterValue (1));
}

void sampleandhold_editor::buildCurve (juce::Path& curve)
{
    auto* nc = NodeComponent::findAbove (this);

    // Without a node above, the path stays as it was passed in.
    if (nc == nullptr || nc->getNode() == nullptr)
        return;

    curve = EditorPaths::createSampleAndHoldPath (getParameterValue (0));
}

void reverb_editor::buildCurve (juce::Path& curve)
{
    curve = EditorPaths::createReverbPath (getParameterValue (0), getParameterValue (1), getParameterValue (2));
}

} // namespace fx
} // namespace scriptnode
