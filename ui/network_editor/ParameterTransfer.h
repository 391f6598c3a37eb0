#pragma once

#include "scripting/processors/PendingParameterConnection.h"
#include "ui/network_editor/ParameterSlider.h"

namespace scriptnode
{

/** Makes the waiting script component mirror a node parameter (mode or items,
    name, range, middle position, value) and drive it through its
    "processorId" and "parameterId"; then nothing waits any more. Does nothing
    while no component waits. Message thread. */
void applyParameterToScriptComponent (taiv::PendingParameterConnection& holder,
                                      const ParameterSlider::ParameterLinkInfo& description);

/** The description a knob gives of its parameter: the owning module's id, the
    parameter's id, value, name, range and value names. */
ParameterSlider::ParameterLinkInfo createParameterDescription (ParameterSlider& knob);

/** A press on the knob: when the script processor owning its network has a
    component waiting, that component is given the knob's parameter. True
    when a component was connected. */
bool applyParameterToWaitingScriptComponent (ParameterSlider& knob);

} // namespace scriptnode
