// MIDI files read as the player reads them, by shapes whose reading cost the
// square of their events; "per_event" is the time of one run over the events
// of its file, flat where the work is in line with them:
// - "midi_one_note_struck/N": N note-ons of one note, never let go (each
//   ends at the next), read and made the player's sequence;
// - "midi_stored_one_note_struck/N": the same file as a stored sequence
//   (zstd and Base64, 202 characters for 400,000 notes), restored;
// - "midi_open_keys/N": every key of every channel struck, N controllers,
//   then every key let go, read and made the player's sequence; each
//   note-on looked ahead past every controller for its end;
// - "midi_copy_open_keys/N": a sequence of that shape copied;
// - "midi_text_before_notes/N": N/2 text events, then N/4 notes, read and
//   made the player's sequence (the text events taken out);
// - "midi_event_list_latest_first/N": N note events of a script's list,
//   latest first, each note-on with a transpose, made the player's track.

#include "core/events/TaivEvent.h"
#include "modules/TaivMidiSequence.h"
#include "codec/zstd/ZCompressor.h"
#include "tests/support/MidiFileShapes.h"

#include <benchmark/benchmark.h>

namespace
{
using taiv::test::midiShapes::fileOf;

juce::MidiMessageSequence oneNoteStruck (int n)
{
    juce::MidiMessageSequence track;

    for (int i = 0; i < n; ++i)
        track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), (double) i);

    return track;
}

juce::MidiMessageSequence openKeys (int numControllers)
{
    juce::MidiMessageSequence track;

    for (int c = 1; c <= 16; ++c)
        for (int k = 0; k < 128; ++k)
            track.addEvent (juce::MidiMessage::noteOn (c, k, (juce::uint8) 100), 0.0);

    for (int i = 0; i < numControllers; ++i)
        track.addEvent (juce::MidiMessage::controllerEvent (1 + i % 16, 1, i % 128), 1.0 + i);

    for (int c = 1; c <= 16; ++c)
        for (int k = 0; k < 128; ++k)
            track.addEvent (juce::MidiMessage::noteOff (c, k), 2.0 + numControllers);

    track.updateMatchedPairs();
    return track;
}

juce::MidiMessageSequence textBeforeNotes (int n)
{
    juce::MidiMessageSequence track;

    for (int i = 0; i < n / 2; ++i)
        track.addEvent (juce::MidiMessage::textMetaEvent (1, "t"), 0.0);

    for (int i = 0; i < n / 4; ++i)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10.0 + 2.0 * i);
        track.addEvent (juce::MidiMessage::noteOff (1, 60), 11.0 + 2.0 * i);
    }

    return track;
}

void perEvent (benchmark::State& state, int numEvents)
{
    state.counters["per_event"] = benchmark::Counter ((double) numEvents, benchmark::Counter::kIsIterationInvariantRate
                                                                              | benchmark::Counter::kInvert);
}

void readAsTheSequence (benchmark::State& state, const juce::MidiMessageSequence& track)
{
    const auto bytes = fileOf (track);

    for (auto _ : state)
    {
        juce::MidiFile file;
        juce::MemoryInputStream in (bytes, false);
        file.readFrom (in);
        taiv::TaivMidiSequence s;
        s.loadFrom (file);
        benchmark::DoNotOptimize (s.getNumTracks());
    }

    perEvent (state, track.getNumEvents());
}

void midi_one_note_struck (benchmark::State& state)
{
    readAsTheSequence (state, oneNoteStruck ((int) state.range (0)));
}

void midi_stored_one_note_struck (benchmark::State& state)
{
    auto block = fileOf (oneNoteStruck ((int) state.range (0)));
    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor;
    compressor.compress (block);
    juce::ValueTree stored ("MidiFile");
    stored.setProperty ("Data", block.toBase64Encoding(), nullptr);
    state.counters["stored_characters"] = (double) stored["Data"].toString().length();

    for (auto _ : state)
    {
        taiv::TaivMidiSequence s;
        benchmark::DoNotOptimize (s.restoreWithResult (stored).wasOk());
    }

    perEvent (state, (int) state.range (0));
}

void midi_open_keys (benchmark::State& state)
{
    readAsTheSequence (state, openKeys ((int) state.range (0)));
}

void midi_copy_open_keys (benchmark::State& state)
{
    const auto track = openKeys ((int) state.range (0));

    for (auto _ : state)
    {
        juce::MidiMessageSequence copy (track);
        benchmark::DoNotOptimize (copy.getNumEvents());
    }

    perEvent (state, track.getNumEvents());
}

void midi_text_before_notes (benchmark::State& state)
{
    readAsTheSequence (state, textBeforeNotes ((int) state.range (0)));
}

void midi_event_list_latest_first (benchmark::State& state)
{
    const auto n = (int) state.range (0);
    juce::Array<taiv::TaivEvent> events;

    for (int i = n / 2; --i >= 0;)
    {
        taiv::TaivEvent off (taiv::TaivEvent::Type::NoteOff, 1, 60, 0);
        off.setEventId ((uint16_t) i);
        off.setTimestamp (2 * i + 1);
        events.add (off);

        taiv::TaivEvent on (taiv::TaivEvent::Type::NoteOn, 1, 60, 100);
        on.setEventId ((uint16_t) i);
        on.setTransposeAmount (1);
        on.setTimestamp (2 * i);
        events.add (on);
    }

    for (auto _ : state)
    {
        auto list = events;
        taiv::TaivMidiSequence s;
        s.createEmptyTrack();
        s.loadFromEventList (list, taiv::TaivMidiSequence::Ticks, 120.0, 48000.0);
        benchmark::DoNotOptimize (s.getNumTracks());
    }

    perEvent (state, n);
}
} // namespace

BENCHMARK (midi_one_note_struck)->RangeMultiplier (2)->Range (25000, 400000)->Unit (benchmark::kMillisecond);
BENCHMARK (midi_stored_one_note_struck)->Arg (400000)->Unit (benchmark::kMillisecond);
BENCHMARK (midi_open_keys)->RangeMultiplier (4)->Range (1 << 14, 1 << 20)->Unit (benchmark::kMillisecond);
BENCHMARK (midi_copy_open_keys)->RangeMultiplier (4)->Range (1 << 14, 1 << 20)->Unit (benchmark::kMillisecond);
BENCHMARK (midi_text_before_notes)->RangeMultiplier (4)->Range (1 << 14, 1 << 18)->Unit (benchmark::kMillisecond);
BENCHMARK (midi_event_list_latest_first)->RangeMultiplier (4)->Range (1 << 14, 1 << 18)->Unit (benchmark::kMillisecond);
