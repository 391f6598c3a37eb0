#pragma once

#include "dsp_network/data/PolyphonicBase.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace scriptnode
{

/** The per-voice states of a node object: one for the monophonic form, 256 for
    the polyphonic one. Settings reach every state when no single voice is
    addressed; audio paths use the rendered voice's state (state 0 outside a
    voice). Lives inside the object, so nothing allocates after creation. */
template <typename T, int NV> struct VoiceStateArray
{
    static_assert (NV == 1 || NV == 256, "one voice or 256");

    void prepare (const PrepareSpecs& ps) noexcept { handler.store (ps.voiceIndex, std::memory_order_relaxed); }

    /** The voice the calling thread addresses: -1 for all of them. Keeps no
        record, so setters on other threads may ask while audio renders. */
    int resolveVoice() const noexcept
    {
        if constexpr (NV == 1)
        {
            return 0;
        }
        else
        {
            auto* h = handler.load (std::memory_order_relaxed);

            if (h == nullptr)
                return -1;

            const auto v = VoiceIndex::get (h);
            return v == -1 ? -1 : juce::jlimit (0, NV - 1, v);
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

    // Written by prepare while setters on other threads may read it.
    std::atomic<snex::Types::PolyHandler*> handler { nullptr };
    T states[NV] {};
};

} // namespace scriptnode
