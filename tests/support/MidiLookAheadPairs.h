#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>
#include <unordered_map>
#include <vector>

namespace taiv::test
{

/** JUCE's pairing of a sequence's notes as it was, as a model: from each
    note-on, the next note event of its channel and note; a note-on there
    gets a note-off of its own inserted before it. Its cost grows with the
    square of the events: for sequences of a few thousand. */
struct LookAheadPairs
{
    struct Event
    {
        juce::MidiMessage message;
        int noteOff = -1;
    };

    explicit LookAheadPairs (const juce::MidiMessageSequence& s)
    {
        for (auto* h : s)
            events.push_back ({ h->message, -1 });

        for (size_t i = 0; i < events.size(); ++i)
        {
            if (! events[i].message.isNoteOn())
                continue;

            const auto note = events[i].message.getNoteNumber(), channel = events[i].message.getChannel();

            for (size_t j = i + 1; j < events.size(); ++j)
            {
                const auto& m = events[j].message;

                if (m.getNoteNumber() != note || m.getChannel() != channel)
                    continue;

                if (m.isNoteOff())
                {
                    events[i].noteOff = (int) j;
                    break;
                }

                if (m.isNoteOn())
                {
                    auto off = juce::MidiMessage::noteOff (channel, note);
                    off.setTimeStamp (m.getTimeStamp());
                    events.insert (events.begin() + (std::ptrdiff_t) j, { off, -1 });

                    // The pairs already made past the insertion move with it.
                    for (size_t k = 0; k < i; ++k)
                        if (events[k].noteOff >= (int) j)
                            ++events[k].noteOff;

                    events[i].noteOff = (int) j;
                    break;
                }
            }
        }
    }

    /** The first event where the sequence differs from the model (its
        message or the index of its note-off), the number of events where
        one of the two holds more; -1 where they are alike. */
    int firstDifference (const juce::MidiMessageSequence& s) const
    {
        std::unordered_map<const void*, int> indexes;

        for (int i = 0; i < s.getNumEvents(); ++i)
            indexes.emplace (s.getEventPointer (i), i);

        const auto n = juce::jmin ((int) events.size(), s.getNumEvents());

        for (int i = 0; i < n; ++i)
        {
            const auto* h = s.getEventPointer (i);
            const auto& a = h->message;
            const auto& b = events[(size_t) i].message;
            const auto found = h->noteOffObject != nullptr ? indexes.find (h->noteOffObject) : indexes.end();
            const auto noteOff = found != indexes.end() ? found->second : -1;

            if (a.getTimeStamp() != b.getTimeStamp() || a.getRawDataSize() != b.getRawDataSize()
                || std::memcmp (a.getRawData(), b.getRawData(), (size_t) a.getRawDataSize()) != 0
                || noteOff != events[(size_t) i].noteOff)
                return i;
        }

        return (int) events.size() == s.getNumEvents() ? -1 : n;
    }

    std::vector<Event> events;
};

} // namespace taiv::test
