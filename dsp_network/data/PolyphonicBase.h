#pragma once

#include "dsp_network/DynamicParameter.h"
#include "dsp_network/ProcessData.h"

namespace scriptnode
{

/** Base of node classes that exist with one voice and with 256: constructing it
    records the node id under "IsPolyphonic" in the flag registry. */
struct polyphonic_base
{
    explicit polyphonic_base (const juce::Identifier& nodeId)
    {
        NodeFlagRegistry::addNodeId (nodeId.toString(), getFlagId());
    }

    virtual ~polyphonic_base() = default;

    static juce::Identifier getFlagId()
    {
        static const juce::Identifier id ("IsPolyphonic");
        return id;
    }
};

/** Per-voice state of a polyphonic node form: NV entries, written to all of them
    while the calling thread renders no voice (or writes to all voices), else to
    the current voice's; read from the current voice's, entry 0 outside a voice. */
struct VoiceIndex
{
    /** The index the handler reports for the calling thread: -1 for all voices. */
    static int get (const snex::Types::PolyHandler* h) noexcept
    {
        if (h == nullptr)
            return -1;

        const int enabled = h->isEnabled() ? 1 : 0;

        if (h->getAllVoiceThread() == juce::Thread::getCurrentThreadId())
            return -enabled;

        return h->getVoiceIndex() * enabled;
    }
};

} // namespace scriptnode
