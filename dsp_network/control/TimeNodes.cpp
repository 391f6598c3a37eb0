#include "dsp_network/control/TimeNodes.h"

#include "dsp_network/NodeBase.h"

namespace scriptnode::control
{

namespace
{
/** Steps a timer's own generator; drawn from without a lock by any thread (the
    voices of one node share it): the state steps with a compare-and-swap, so
    concurrent draws never tear it. */
double nextTimerRandom (std::atomic<juce::int64>& state) noexcept
{
    auto s = state.load (std::memory_order_relaxed);
    juce::int64 next;

    do
    {
        // Unsigned: the product leaves the 64-bit range, and only its low 48 bits count.
        next = (juce::int64) (((juce::uint64) s * 0x5deece66dULL + 11) & 0xffffffffffffULL);
    } while (! state.compare_exchange_weak (s, next, std::memory_order_relaxed));

    // The top 32 of the 48 bits, as juce::Random takes them.
    return (double) (juce::uint32) (next >> 16) / (double) 0x100000000LL;
}
} // namespace

const juce::StringArray& snex_timer::getModeNames()
{
    static const juce::StringArray names { "Ping", "Toggle", "Random", "Custom" };
    return names;
}

void snex_timer::initialise (NodeBase* n)
{
    mode.initialise (n);
    mode.setChangeCallback ([this] (juce::Identifier id, juce::var v) { updateMode (id, v); }, true);
}

juce::Identifier snex_timer::getId() const
{
    static const juce::Identifier id ("timer");
    return id;
}

void snex_timer::updateMode (const juce::Identifier&, const juce::var& newValue)
{
    const int index = getModeNames().indexOf (newValue.toString(), false);
    modeIndex.store (index, std::memory_order_relaxed);

    if (index == Toggle)
        clearToggle();
}

int snex_timer::resolveVoice() const noexcept
{
    auto* h = handler.load (std::memory_order_relaxed);

    if (h == nullptr)
        return -1;

    const int v = VoiceIndex::get (h);
    return v == -1 ? -1 : juce::jlimit (0, 255, v);
}

void snex_timer::clearToggle() noexcept
{
    const int v = resolveVoice();

    if (v == -1)
    {
        for (auto& s : toggleStates)
            s.store (0.0, std::memory_order_relaxed);
    }
    else
    {
        toggleStates[v].store (0.0, std::memory_order_relaxed);
    }
}

double snex_timer::getTimerValue() noexcept
{
    switch (getModeIndex())
    {
        case Ping:
            return 1.0;

        case Toggle:
        {
            const int v = resolveVoice();
            double last = 0.0;

            for (int i = (v == -1 ? 0 : v); i <= (v == -1 ? 255 : v); ++i)
            {
                last = 1.0 - toggleStates[i].load (std::memory_order_relaxed);
                toggleStates[i].store (last, std::memory_order_relaxed);
            }

            return last;
        }

        case Random:
            return nextTimerRandom (randomState);

        default:
            return 0.0;
    }
}

} // namespace scriptnode::control
