#pragma once

#include "dsp_network/DynamicParameter.h"

#include <array>
#include <atomic>
#include <optional>
#include <utility>

namespace scriptnode::parameter
{

/** What a node's displays read of the parameter values that wait for the
    audio thread (the pending changes keep them while no entry comes, as with
    a host that stopped calling): the callback of each parameter that left
    one, noted by the thread that left it. A display shows a waiting value as
    the setter will take it, over what the setters gave the node, so it
    follows a knob while no block comes and the node's state stays the audio
    thread's. The callbacks are the node's own, which its parameters keep
    while the node lives. Never allocates or waits. */
template <int NumParameters> class WaitingValues
{
public:
    /** The thread that left a value for parameter `index` notes its callback. */
    void note (int index, const dynamic_base& waiting) noexcept
    {
        if (juce::isPositiveAndBelow (index, NumParameters))
            sources[(size_t) index].store (&waiting, std::memory_order_release);
    }

    /** The value that waits for parameter `index`, if one does; any thread. */
    std::optional<double> get (int index) const noexcept
    {
        if (juce::isPositiveAndBelow (index, NumParameters))
            if (auto* cb = sources[(size_t) index].load (std::memory_order_acquire))
                return cb->getWaitingValue();

        return {};
    }

    /** Has every spec of parameters 0 .. NumParameters - 1 tell its node of a
        value that starts to wait: Node::showWaitingValue (index, callback) on
        the thread that left it. The specs' callback object is the Node. */
    template <class Node> static void tellWhenWaiting (juce::Array<ParameterSpec>& specs) noexcept
    {
        static constexpr auto table = makeTable<Node> (std::make_integer_sequence<int, NumParameters>());

        for (auto& s : specs)
            if (juce::isPositiveAndBelow ((int) s.index, NumParameters))
                s.setWaitingCallback (table[(size_t) s.index]);
    }

private:
    template <class Node, int P> static void tell (void* o, const dynamic_base& waiting) noexcept
    {
        static_cast<Node*> (o)->showWaitingValue (P, waiting);
    }

    template <class Node, int... P>
    static constexpr std::array<ParameterSpec::WaitingCallback, sizeof...(P)> makeTable (std::integer_sequence<int, P...>) noexcept
    {
        return { { &tell<Node, P>... } };
    }

    std::array<std::atomic<const dynamic_base*>, (size_t) NumParameters> sources {};
};

} // namespace scriptnode::parameter
