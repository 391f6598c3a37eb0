// Standard MIDI files that a script loads with File.loadAsMidiFile.
#include "fuzz/FuzzTarget.h"

#include "scripting/objects/ScriptFile.h"
#include "scripting/objects/ScriptingMessageHolder.h"

// Named after the target: the replay program compiles all targets together.
namespace fuzz_midi_file
{
int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();

    if (size > 1 << 18)
        return 0;

    static const auto file = taiv::fuzz::getPrivateFolder().getChildFile ("input.mid");
    taiv::fuzz::writeInputFile (file, data, size);

    juce::ReferenceCountedObjectPtr<taiv::ScriptingObjects::ScriptFile> f (new taiv::ScriptingObjects::ScriptFile (nullptr, file));

    // The first byte picks the track, including ones the file doesn't have.
    const auto result = f->loadAsMidiFile (size > 0 ? (int) data[0] % 4 - 1 : 0);

    // What was read must write back as a file.
    if (auto* events = result["Events"].getArray(); events != nullptr && ! events->isEmpty())
    {
        static const auto out = taiv::fuzz::getPrivateFolder().getChildFile ("output.mid");
        juce::ReferenceCountedObjectPtr<taiv::ScriptingObjects::ScriptFile> target (new taiv::ScriptingObjects::ScriptFile (nullptr, out));
        juce::ignoreUnused (target->writeMidiFile (result["Events"], result["TimeSignature"]));
    }

    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (3, 4), 0.0);
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 960.0);
    track.addEvent (juce::MidiMessage::controllerEvent (1, 74, 20), 480.0);
    track.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 1200.0);
    track.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);
    file.addTrack (track);
    file.addTrack (track);

    juce::MemoryOutputStream out;
    file.writeTo (out);
    sink ("two_tracks.mid", out.getMemoryBlock());

    juce::MidiFile empty;
    empty.setTicksPerQuarterNote (96);
    juce::MemoryOutputStream emptyOut;
    empty.writeTo (emptyOut);
    sink ("no_tracks.mid", emptyOut.getMemoryBlock());

    // A signature whose denominator power JUCE would shift out of range.
    const juce::uint8 signature[] = { 0xff, 0x58, 0x04, 3, 40, 24, 8 };
    juce::MidiMessageSequence forged (track);
    forged.addEvent (juce::MidiMessage (signature, (int) sizeof (signature)), 0.0);
    juce::MidiFile forgedFile;
    forgedFile.setTicksPerQuarterNote (960);
    forgedFile.addTrack (forged);
    juce::MemoryOutputStream forgedOut;
    forgedFile.writeTo (forgedOut);
    sink ("signature_power_40.mid", forgedOut.getMemoryBlock());
}

TAIV_FUZZ_TARGET ("midi_file", run, writeSeeds)
} // namespace fuzz_midi_file
