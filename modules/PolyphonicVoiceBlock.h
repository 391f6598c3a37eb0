#pragma once

#include "core/events/TaivEvent.h"

#include <atomic>

namespace taiv
{

/** The voices a module that hosts a per-voice network has started: the voice
    index and the event that started it, in start order, at most 255 counted.
    Audio thread only (voice start, reset and the network's own voice resets);
    never allocates. */
class PolyphonicVoiceBlock
{
public:
    static constexpr int NumRecords = 256;
    static constexpr int MaxCount = NumRecords - 1;

    struct Record
    {
        int voiceIndex = 0;
        alignas (16) TaivEvent event;
    };

    PolyphonicVoiceBlock() noexcept { clearAll(); }

    /** Appends; a full list overwrites its spare last place without counting it. */
    void startVoice (int voiceIndex, const TaivEvent& e) noexcept
    {
        const auto n = count.load (std::memory_order_relaxed);
        records[n].voiceIndex = voiceIndex;
        records[n].event = e;
        count.store (juce::jmin (n + 1, MaxCount), std::memory_order_relaxed);
    }

    /** Removes the first record of that voice: the last one moves into its place. */
    void resetVoice (int voiceIndex) noexcept
    {
        const auto n = count.load (std::memory_order_relaxed);

        for (int i = 0; i < n; ++i)
        {
            if (records[i].voiceIndex == voiceIndex)
            {
                const auto last = juce::jmax (0, n - 1);
                records[i] = records[last];
                records[last] = {};
                count.store (last, std::memory_order_relaxed);
                return;
            }
        }
    }

    void clearAll() noexcept
    {
        for (auto& r : records)
            r = {};

        count.store (0, std::memory_order_relaxed);
    }

    /** The voices an event of the block concerns, as every host of a per-voice
        network routes it: a note-on none (it arrives with its voice's start);
        a note-off the voices its note-on started (same event id); controller
        74, pitch bend and aftertouch the voices started on its channel, or
        once with voice -1 when no voice is stored; anything else every
        stored voice. Calls deliver (voiceIndex) once per target, in record
        order. */
    template <typename Deliver>
    void forEachVoiceOfEvent (const TaivEvent& e, Deliver&& deliver) const noexcept
    {
        if (e.isNoteOn())
            return;

        const auto n = count.load (std::memory_order_relaxed);

        if (e.isNoteOff())
        {
            for (int i = 0; i < n; ++i)
                if (records[i].event.getEventId() == e.getEventId())
                    deliver (records[i].voiceIndex);

            return;
        }

        const bool perChannel = e.isPitchBend() || e.isAftertouch() || (e.isController() && e.getControllerNumber() == 74);

        if (perChannel && n == 0)
        {
            deliver (-1);
            return;
        }

        for (int i = 0; i < n; ++i)
            if (! perChannel || records[i].event.getChannel() == e.getChannel())
                deliver (records[i].voiceIndex);
    }

    int getNumActiveVoices() const noexcept { return count.load (std::memory_order_relaxed); }
    const Record& getRecord (int index) const noexcept { return records[juce::jlimit (0, MaxCount, index)]; }

    bool isActive (int voiceIndex) const noexcept
    {
        const auto n = count.load (std::memory_order_relaxed);

        for (int i = 0; i < n; ++i)
            if (records[i].voiceIndex == voiceIndex)
                return true;

        return false;
    }

private:
    Record records[NumRecords];
    std::atomic<int> count { 0 };
};

} // namespace taiv
