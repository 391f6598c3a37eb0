/*
 * Hands the parameter behind a pressed knob to the script component that waits for a connection.
 * The press looks up the script processor that owns the knob's network, gathers the parameter's
 * data into a link description and writes that into the component's properties. The waiting
 * pointer in the processor's holder is the shared state: without it the press has no effect, and a
 * completed transfer clears it.
 */
#include "ui/network_editor/ParameterTransfer.h"

#include "dsp_network/DspNetwork.h"
#include "dsp_network/Parameter.h"
#include "modules/Processor.h"
#include "scripting/processors/JavascriptProcessor.h"

#include <cmath>

namespace scriptnode
{

void applyParameterToScriptComponent (taiv::PendingParameterConnection& holder,
                                      const ParameterSlider::ParameterLinkInfo& d)
{
    using Content = taiv::ScriptingApi::Content;

    auto* c = holder.getWaitingComponent();

    if (c == nullptr)
        return;

    c->setControlCallback (juce::var());

    auto* slider = dynamic_cast<Content::ScriptSlider*> (c);

    if (slider != nullptr && d.mode.isNotEmpty())
        c->setScriptObjectPropertyWithChangeMessage ("mode", d.mode);

    if (dynamic_cast<Content::ScriptComboBox*> (c) != nullptr)
        c->setScriptObjectPropertyWithChangeMessage ("items", d.valueNames.joinIntoString ("\n"));

    c->setScriptObjectPropertyWithChangeMessage ("text", d.text);
    c->setScriptObjectPropertyWithChangeMessage ("min", d.range.start);
    c->setScriptObjectPropertyWithChangeMessage ("max", d.range.end);

    // The value in the middle of the knob's travel.
    if (slider != nullptr && d.range.skew != 1.0)
    {
        // A proportion p maps to start + (end - start) * p^(1 / skew), and p = 0.5 gives this
        // line. For 0 to 1000 with skew 0.5 the factor is exp (-0.693 / 0.5) = 0.25, so the middle
        // is 250.
        const auto middle = d.range.start + (d.range.end - d.range.start) * std::exp (-std::log (2.0) / d.range.skew);
        c->setScriptObjectPropertyWithChangeMessage ("middlePosition", middle);
    }

    c->setValue (d.value);
    c->setScriptObjectPropertyWithChangeMessage ("processorId", d.processorId);
    c->setScriptObjectPropertyWithChangeMessage ("parameterId", d.parameterId);

    // Cleared last, so that a second press finds no waiting component and leaves the finished
    // connection alone.
    holder.setWaitingComponent (nullptr);
}

namespace
{
taiv::JavascriptProcessor* getOwningScriptProcessor (NodeBase* n)
{
    // Any link of this chain may be null. The cast also yields null when the network's owner is no
    // script processor, so the caller needs a single check.
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;
    auto* holder = network != nullptr ? network->getParentHolder() : nullptr;
    return holder != nullptr ? dynamic_cast<taiv::JavascriptProcessor*> (holder->getNetworkOwner()) : nullptr;
}
} // namespace

ParameterSlider::ParameterLinkInfo createParameterDescription (ParameterSlider& knob)
{
    ParameterSlider::ParameterLinkInfo info;
    auto* n = knob.node.get();
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;

    if (auto* holder = network != nullptr ? network->getParentHolder() : nullptr)
        if (auto* owner = holder->getNetworkOwner())
            info.processorId = owner->getId();

    auto* p = knob.parameter.get();
    // A knob without a live parameter still gives a description: its name serves as id and label,
    // and its own position as the value.
    info.parameterId = p != nullptr ? p->getId() : knob.getName();
    info.text = info.parameterId;
    info.value = (float) (p != nullptr ? p->getValue() : knob.getValue());

    const auto r = RangeHelpers::getDoubleRange (knob.parameterTree);
    info.range = juce::NormalisableRange<double> (r.rng.start, r.rng.end, r.rng.interval, r.rng.skew);

    if (p != nullptr)
        info.valueNames = p->valueNames;

    return info;
}

bool applyParameterToWaitingScriptComponent (ParameterSlider& knob)
{
    auto* jp = getOwningScriptProcessor (knob.node.get());

    if (jp == nullptr)
        return false;

    auto& pending = jp->getPendingParameterConnection();

    if (pending.getWaitingComponent() == nullptr)
        return false;

    applyParameterToScriptComponent (pending, createParameterDescription (knob));
    return true;
}

} // namespace scriptnode
