#pragma once

#include "dsp_network/DspNetwork.h"
#include "modules/PolyphonicVoiceBlock.h"

namespace scriptnode
{

/** What a module that hosts a polyphonic network for a sound generator's
    voices does with its voice block: start a voice in the network and hand
    the block's events to the voices they concern. The caller holds the
    holder's network lock for reading; nothing here locks, waits or
    allocates. Each call is an entry into the nodes (DspNetwork::AudioEntry):
    a network not prepared yet gets nothing. The handler is the root
    network's. Audio thread. */
namespace NetworkVoiceBlock
{
    /** A copy of the event to the frozen twin when it is in use, else to the
        root node; the caller holds an entry. */
    void deliverEvent (DspNetwork& network, const taiv::TaivEvent& e) noexcept;

    /** Records the voice, resets the network's state of that voice and hands
        it the note-on, with the handler's voice index set around both and the
        resetter's starting voice set around the reset. */
    void startVoice (taiv::PolyphonicVoiceBlock& block, DspNetwork& network, snex::Types::PolyHandler& handler,
                     int voiceIndex, const taiv::TaivEvent& noteOn) noexcept;

    /** The event to each voice it concerns (PolyphonicVoiceBlock::forEachVoiceOfEvent). */
    void handleEvent (const taiv::PolyphonicVoiceBlock& block, DspNetwork& network, snex::Types::PolyHandler& handler,
                      const taiv::TaivEvent& e) noexcept;

    /** The handler of the network at the top of its parent chain. */
    snex::Types::PolyHandler& getRootHandler (DspNetwork& network) noexcept;
}

} // namespace scriptnode
