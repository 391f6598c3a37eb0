#pragma once

#include "dsp_network/DspNetwork.h"
#include "dsp_network/DynamicParameter.h"

namespace scriptnode::test
{

/** What the audio thread does first when it enters a network's nodes (a
    block, a voice start, an event): the changes other threads left for a
    prepared network reach its nodes there. */
inline void applyWaitingChanges (DspNetwork& network)
{
    DspNetwork::AudioEntry entry (network);
}

/** A value sent to a callback inside a block: it reaches the node at once, on
    this thread, for the voices the network's handler names. */
inline void callInsideABlock (DspNetwork& network, parameter::dynamic_base& callback, double value)
{
    DspNetwork::AudioEntry entry (network);
    callback.call (value);
}

} // namespace scriptnode::test
