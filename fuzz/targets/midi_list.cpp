// The Base64 text of a script MIDI list, as a script restores it from a file
// or a preset.
#include "fuzz/FuzzTarget.h"

#include "core/util/Utf8.h"
#include "scripting/objects/MidiList.h"

#include <cstdlib>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_midi_list
{
int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();
    juce::String text;

    if (size > 65536 || ! taiv::utf8::toString (data, size, text))
        return 0;

    juce::ReferenceCountedObjectPtr<taiv::ScriptingObjects::MidiList> list (new taiv::ScriptingObjects::MidiList (nullptr));
    list->restoreFromBase64String (text);

    // The kept count must agree with the slots, and the text must read back the same.
    const auto count = list->getNumSetValues();
    const auto saved = list->getBase64String();
    list->restoreFromBase64String (saved);

    if (list->getNumSetValues() != count || list->getBase64String() != saved || saved.length() != 684)
        std::abort();

    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    juce::ReferenceCountedObjectPtr<taiv::ScriptingObjects::MidiList> list (new taiv::ScriptingObjects::MidiList (nullptr));

    auto add = [&] (const juce::String& name, const juce::String& text)
    {
        sink (name, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    };

    add ("empty_list", list->getBase64String());
    list->setValue (0, 5);
    list->setRange (60, 12, 100);
    add ("some_values", list->getBase64String());
    add ("cut_text", list->getBase64String().substring (0, 10));
    add ("bad_character", "BQAA!AAA");
}

TAIV_FUZZ_TARGET ("midi_list", run, writeSeeds)
} // namespace fuzz_midi_list
