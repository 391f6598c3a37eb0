#pragma once

#include "core/ids/IdentifierTable.h"

/** The names of the plug-in's state block and of the root chain's own part of
    it; the front end and the root chain write and read the same tree. */
namespace taiv::StateIds
{
#define TAIV_STATE_IDS(X) \
    X (ControlData) X (CurrentExpansion) X (MidiChannelFilterData) X (Program) X (HostTempo) X (UserPreset) \
    X (Version) X (Modules) X (MidiAutomation) X (InterfaceData) X (MPEData) X (packageName) X (Enabled)

TAIV_DECLARE_IDENTIFIERS (TAIV_STATE_IDS)
} // namespace taiv::StateIds
