#pragma once

#include "modules/Processor.h"

namespace taiv::ProcessorHelpers
{

/** The name a user knows a module's parameter by: for a module with a script
    interface the "pluginParameterName" of the component at that index when it
    is set, else the attribute's id. Empty for no module. Message thread. */
juce::String getAttributeDisplayName (Processor* module, int attributeIndex);

} // namespace taiv::ProcessorHelpers
