#pragma once

#include "data/ComplexDataUIBase.h"

#include <mutex>
#include <vector>

namespace taiv::test
{

/** Records every event a hub delivers, as (type, value). Two sending
    threads may tell it at once. */
struct EventRecorder : public ComplexDataUIUpdaterBase::EventListener
{
    using EventType = ComplexDataUIUpdaterBase::EventType;

    void onComplexDataEvent (EventType t, const juce::var& value) override
    {
        {
            const std::lock_guard<std::mutex> sl (callsLock);
            calls.push_back ({ (int) t, value });
        }

        if (onEvent)
            onEvent (t, value);
    }

    int count (EventType t) const
    {
        int n = 0;

        for (const auto& c : calls)
            n += c.first == (int) t ? 1 : 0;

        return n;
    }

    std::mutex callsLock;
    std::vector<std::pair<int, juce::var>> calls;
    std::function<void (EventType, const juce::var&)> onEvent;
};

/** A pooled updater that only ticks when a test says so. */
struct ManualUpdater : public PooledUIUpdater
{
    ManualUpdater() { suspendTimer (true); }
    void tick() { timerCallback(); }
};

} // namespace taiv::test
