#include "core/audio/HostPositionObject.h"

namespace taiv
{

namespace
{
/** The properties in slot order, which is the order scripts list them in. */
const std::array<juce::Identifier, HostPositionObject::numValues>& valueIds()
{
    static const std::array<juce::Identifier, HostPositionObject::numValues> ids {
        juce::Identifier ("bpm"),           juce::Identifier ("timeSigNumerator"), juce::Identifier ("timeSigDenominator"),
        juce::Identifier ("timeInSamples"), juce::Identifier ("timeInSeconds"),    juce::Identifier ("editOriginTime"),
        juce::Identifier ("ppqPosition"),   juce::Identifier ("ppqPositionOfLastBarStart"),
        juce::Identifier ("isPlaying"),     juce::Identifier ("isRecording"),      juce::Identifier ("ppqLoopStart"),
        juce::Identifier ("ppqLoopEnd"),    juce::Identifier ("isLooping")
    };

    return ids;
}

constexpr bool isFlag (int index) noexcept { return index == 8 || index == 9 || index == 12; }
} // namespace

HostPositionObject::HostPositionObject()
{
    for (auto& s : slots)
        s.store (0.0, std::memory_order_relaxed);

    // The set is made once, with every name in slot order; nothing but the
    // slots' values reaches it afterwards.
    auto& values = getProperties();

    for (int i = 0; i < numValues; ++i)
        values.set (valueIds()[(size_t) i], isFlag (i) ? juce::var (false) : juce::var (0.0));

    juce::AudioPlayHead::CurrentPositionInfo defaults;
    defaults.resetToDefault();
    fill (defaults);
    publish();
}

void HostPositionObject::fill (const juce::AudioPlayHead::CurrentPositionInfo& p) noexcept
{
    const double values[] = { p.bpm, (double) p.timeSigNumerator, (double) p.timeSigDenominator, (double) p.timeInSamples,
                              p.timeInSeconds, p.editOriginTime, p.ppqPosition, p.ppqPositionOfLastBarStart,
                              p.isPlaying ? 1.0 : 0.0, p.isRecording ? 1.0 : 0.0, p.ppqLoopStart, p.ppqLoopEnd,
                              p.isLooping ? 1.0 : 0.0 };

    for (int i = 0; i < numValues; ++i)
        slots[(size_t) i].store (values[i], std::memory_order_relaxed);

    if (getReferenceCount() > 1)
        publish();
}

juce::var HostPositionObject::shareWithScript()
{
    // Held by nobody else, the object was left alone by the chunks since.
    if (getReferenceCount() <= 1)
        publish();

    return juce::var (this);
}

const juce::var& HostPositionObject::getProperty (const juce::Identifier& name) const
{
    if (getReferenceCount() <= 1)
    {
        const auto& ids = valueIds();

        for (int i = 0; i < numValues; ++i)
        {
            if (ids[(size_t) i] == name)
            {
                if (auto* v = const_cast<HostPositionObject*> (this)->getProperties().getVarPointer (name))
                    publish (i, *v);

                break;
            }
        }
    }

    return juce::DynamicObject::getProperty (name);
}

void HostPositionObject::publish() noexcept
{
    // Two threads handing the object out at once: one copies.
    if (publishing.exchange (true, std::memory_order_acquire))
        return;

    auto& values = getProperties();
    const auto& ids = valueIds();

    for (int i = 0; i < numValues; ++i)
    {
        // The set keeps slot order, so the name at the slot's index is the
        // slot's own and no name is searched for.
        auto* v = i < values.size() && values.getName (i) == ids[(size_t) i] ? values.getVarPointerAt (i)
                                                                              : values.getVarPointer (ids[(size_t) i]);

        if (v != nullptr)
            publish (i, *v);
    }

    publishing.store (false, std::memory_order_release);
}

void HostPositionObject::publish (int index, juce::var& target) const noexcept
{
    // Numbers are held as doubles throughout, so no store changes a value's kind.
    const double value = slots[(size_t) index].load (std::memory_order_relaxed);

    if (isFlag (index))
        target = value != 0.0;
    else
        target = value;
}

} // namespace taiv
