#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <unordered_map>
#include <vector>

/** The note pairs of a MIDI sequence, made in one pass over its events. JUCE
    pairs each note-on by looking ahead for the next note event of its
    channel and note, and gives one that another note-on of its key ends a
    note-off of its own, inserted before that note-on by moving every later
    event: a file of one note struck again and again took the square of its
    notes to read. Its copy of a sequence found each note-off by a walk from
    its note-on. The pairs here are JUCE's, at a cost in line with the
    events. Header-only, for JUCE's fixed copy of the sequence; any thread
    but the audio thread. */
namespace taiv::midiPairs
{

using Holder = juce::MidiMessageSequence::MidiEventHolder;

/** Every note-on of the list gets as its note-off the next note event of its
    channel and note: that note-off, or, where it is a note-on, a note-off
    made at its time (makeNoteOff (channel, note, time), a new holder) and
    placed just before it; a note-on with no later note event of its key
    gets none. Other events keep what they point to. */
template <typename MakeNoteOff>
void match (juce::OwnedArray<Holder>& list, MakeNoteOff&& makeNoteOff)
{
    // A note event has a channel of 1 to 16; its note is the byte as read.
    constexpr int notesPerChannel = 256;
    std::vector<int> waiting (16 * notesPerChannel, -1); // a key's note-on in `paired`, waiting for its end
    std::vector<Holder*> paired;
    paired.reserve ((size_t) list.size());
    bool made = false;

    for (auto* h : list)
    {
        const auto& m = h->message;
        const bool isOff = m.isNoteOff(), isOn = m.isNoteOn();

        if (isOff || isOn)
        {
            auto& w = waiting[(size_t) ((m.getChannel() - 1) * notesPerChannel + m.getNoteNumber())];

            if (w >= 0)
            {
                auto* on = paired[(size_t) w];

                if (isOff)
                {
                    on->noteOffObject = h;
                }
                else
                {
                    auto* off = makeNoteOff (on->message.getChannel(), on->message.getNoteNumber(), m.getTimeStamp());
                    paired.push_back (off);
                    on->noteOffObject = off;
                    made = true;

                    // The note-off made names the note of seven bits, which
                    // differs from a damaged file's note byte past 127;
                    // JUCE's look-ahead took it for the end of a note-on of
                    // that note struck after this one's on.
                    const auto& o = off->message;

                    if (o.getNoteNumber() != m.getNoteNumber() || o.getChannel() != m.getChannel())
                    {
                        auto& later = waiting[(size_t) ((o.getChannel() - 1) * notesPerChannel + o.getNoteNumber())];

                        if (later > w)
                        {
                            paired[(size_t) later]->noteOffObject = off;
                            later = -1;
                        }
                    }
                }

                w = -1;
            }

            if (isOn)
            {
                h->noteOffObject = nullptr;
                w = (int) paired.size();
            }
        }

        paired.push_back (h);
    }

    if (! made)
        return;

    list.clearQuick (false);
    list.ensureStorageAllocated ((int) paired.size());

    for (auto* h : paired)
        list.add (h);
}

/** The pairs of `from` in `to`, which holds copies of its events in the same
    order: an event that points to one at or after it in `from` points to
    that one's copy; any other points to none (JUCE's left it pointing into
    `from`). */
inline void copy (const juce::OwnedArray<Holder>& from, juce::OwnedArray<Holder>& to)
{
    jassert (from.size() == to.size());

    // The copies waiting for the event of `from` they are to point to.
    std::unordered_multimap<const Holder*, int> waiting;

    for (int i = 0; i < from.size(); ++i)
    {
        auto* source = from.getUnchecked (i);
        auto* made = to.getUnchecked (i);
        made->noteOffObject = nullptr;

        if (source->noteOffObject != nullptr)
            waiting.emplace (source->noteOffObject, i);

        if (waiting.empty())
            continue;

        const auto found = waiting.equal_range (source);

        for (auto it = found.first; it != found.second; ++it)
            to.getUnchecked (it->second)->noteOffObject = made;

        waiting.erase (found.first, found.second);
    }
}

} // namespace taiv::midiPairs
