/*
 * Gives the reverb its starting state and parameters and enters the fx nodes in a factory, each id
 * once for polyphonic and once for mono networks. The reverb's parameter callbacks only store a
 * value and mark it pending; prepare hands pending values to the JUCE object, as the audio calls
 * do.
 */
#include "dsp_network/fx/FxNodes.h"

#include "dsp_network/InterpretedNode.h"
#include "dsp_network/NodeFactory.h"

namespace scriptnode::fx
{

reverb::reverb()
{
    auto p = r.getParameters();
    p.dryLevel = 0.0f;
    r.setParameters (p);

    // Applying a change to one parameter writes all three, so the fields must start at the
    // reverb's own values.
    damping.store (p.damping);
    width.store (p.width);
    roomSize.store (p.roomSize);
}

void reverb::prepare (PrepareSpecs ps)
{
    // Pending values go in first: setting the sample rate makes JUCE's smoothed values jump to
    // their targets instead of ramping.
    applyPendingParameters();

    if (ps.sampleRate > 0.0)
        r.setSampleRate (ps.sampleRate);
}

void reverb::createParameters (juce::Array<ParameterSpec>& list)
{
    auto add = [&] (int index, const char* name, ParameterSpec::Callback cb)
    {
        ParameterSpec p (index, name, 0.0f, 1.0f, 0.5f);
        p.setCallback (this, cb);
        list.add (p);
    };

    add (0, "Damping", [] (void* o, double v) { static_cast<reverb*> (o)->setDamping (v); });
    add (1, "Width", [] (void* o, double v) { static_cast<reverb*> (o)->setWidth (v); });
    add (2, "Size", [] (void* o, double v) { static_cast<reverb*> (o)->setSize (v); });
}

namespace
{
template <template <int> class T> void registerPolyAndMono (NodeFactory& f, const char* id)
{
    f.registerPolyItem (id, InterpretedNode::createNode<T<256>, true>);
    f.registerMonoItem (id, InterpretedNode::createNode<T<1>, false>);
}
} // namespace

void registerNodes (NodeFactory& f)
{
    f.registerPolyItem ("reverb", InterpretedNode::createNode<illegal_poly<reverb>, true>);
    f.registerMonoItem ("reverb", InterpretedNode::createNode<reverb, false>);
    registerPolyAndMono<sampleandhold> (f, "sampleandhold");
    registerPolyAndMono<bitcrush> (f, "bitcrush");
    registerPolyAndMono<haas> (f, "haas");
    registerPolyAndMono<phase_delay> (f, "phase_delay");
}

} // namespace scriptnode::fx
