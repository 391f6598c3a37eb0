#pragma once

#include "dsp_network/ProcessData.h"

#include <juce_core/juce_core.h>

namespace scriptnode
{

/** The voice a call addresses, as the network's voice handler reports it for
    the calling thread: -1 for every voice (the all-voice writer of a polyphonic
    network, or no handler at all), else the rendered voice (0 when polyphony is
    off). Read anew at every call: one thread may render a voice while another
    writes to all of them. */
inline int getVoiceIndexForCallingThread (const snex::Types::PolyHandler* h) noexcept
{
    if (h == nullptr)
        return -1;

    const int enabled = h->isEnabled() ? 1 : 0;
    auto writer = h->getAllVoiceThread();

    if (writer != nullptr && writer == juce::Thread::getCurrentThreadId())
        return -enabled;

    return h->getVoiceIndex() * enabled;
}

/** The per-voice states of a node object: one for the monophonic form, 256 for
    the polyphonic one. Settings reach every state when no single voice is
    addressed; audio paths use the rendered voice's state (state 0 outside a
    voice). Lives inside the object, so nothing allocates after creation. */
template <typename T, int NV> struct VoiceStateArray
{
    static_assert (NV == 1 || NV == 256, "one voice or 256");

    void prepare (const PrepareSpecs& ps) noexcept { handler = ps.voiceIndex; }

    /** The addressed voice (and remembers it): -1 for all of them. */
    int resolveVoice() noexcept
    {
        if constexpr (NV == 1)
        {
            return 0;
        }
        else
        {
            if (handler == nullptr)
            {
                lastVoiceIndex = -1;
                return -1;
            }

            auto v = getVoiceIndexForCallingThread (handler);
            lastVoiceIndex = v == -1 ? -1 : juce::jlimit (0, NV - 1, v);
            return lastVoiceIndex;
        }
    }

    /** Calls f with every state the calling thread addresses. */
    template <typename F> void forEachAddressed (F&& f) noexcept
    {
        const int v = resolveVoice();

        if (v == -1)
        {
            for (auto& s : states)
                f (s);
        }
        else
        {
            f (states[v]);
        }
    }

    /** The state of the rendered voice; state 0 outside a voice. */
    T& getCurrent() noexcept
    {
        return states[juce::jmax (0, resolveVoice())];
    }

    T& operator[] (int index) noexcept { return states[index]; }
    const T& operator[] (int index) const noexcept { return states[index]; }

    T* begin() noexcept { return states; }
    T* end() noexcept { return states + NV; }

    snex::Types::PolyHandler* handler = nullptr;
    int lastVoiceIndex = -1;
    T states[NV] {};
};

} // namespace scriptnode
