#include "dsp_network/hosts/NetworkVoiceBlock.h"

namespace scriptnode
{

namespace
{
/** Sets the handler's voice index for the call and -1 after it, also when it throws. */
struct ScopedVoiceIndex
{
    ScopedVoiceIndex (snex::Types::PolyHandler& h, int voiceIndex) noexcept : handler (h)
    {
        if (handler.isEnabled())
            handler.setVoiceIndex (voiceIndex);
    }

    ~ScopedVoiceIndex()
    {
        if (handler.isEnabled())
            handler.setVoiceIndex (-1);
    }

    snex::Types::PolyHandler& handler;
};
} // namespace

void NetworkVoiceBlock::deliverEvent (DspNetwork& network, const taiv::TaivEvent& e) noexcept
{
    auto copy = e;

    if (network.getProjectNodeHolder().isEnabled())
        network.getProjectNodeHolder().getFrozenNode().handleEvent (copy);
    else if (auto* root = network.getRootNode())
        root->handleEvent (copy);
}

void NetworkVoiceBlock::startVoice (taiv::PolyphonicVoiceBlock& block, DspNetwork& network, snex::Types::PolyHandler& handler,
                                    int voiceIndex, const taiv::TaivEvent& noteOn) noexcept
{
    block.startVoice (voiceIndex, noteOn);

    // The reset and the note-on reach the nodes as a block does: what other
    // threads changed first, and none of their changes meanwhile.
    DspNetwork::AudioEntry entry (network);

    if (! entry.ok())
        return;

    ScopedVoiceIndex scope (handler, voiceIndex);

    auto* resetter = handler.getVoiceResetter();
    const auto previousStart = resetter != nullptr ? resetter->startingVoiceIndex : -1;

    if (resetter != nullptr)
        resetter->startingVoiceIndex = voiceIndex;

    // The caller's read scope covers the reset: DspNetwork::reset would take the lock again.
    if (network.getProjectNodeHolder().isEnabled())
        network.getProjectNodeHolder().getFrozenNode().reset();
    else if (auto* root = network.getRootNode())
        root->reset();

    if (resetter != nullptr)
        resetter->startingVoiceIndex = previousStart;

    deliverEvent (network, noteOn);
}

void NetworkVoiceBlock::handleEvent (const taiv::PolyphonicVoiceBlock& block, DspNetwork& network, snex::Types::PolyHandler& handler,
                                     const taiv::TaivEvent& e) noexcept
{
    DspNetwork::AudioEntry entry (network);

    if (! entry.ok())
        return;

    block.forEachVoiceOfEvent (e, [&] (int voiceIndex)
    {
        if (voiceIndex == -1)
        {
            deliverEvent (network, e);
            return;
        }

        ScopedVoiceIndex scope (handler, voiceIndex);
        deliverEvent (network, e);
    });
}

snex::Types::PolyHandler& NetworkVoiceBlock::getRootHandler (DspNetwork& network) noexcept
{
    return *network.getTopNetwork()->getPolyHandler();
}

} // namespace scriptnode
