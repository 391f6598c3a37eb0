// Any text pasted into the preset browser as presets: it is refused with one
// of the two messages or gives a checked "PresetCollection".
#include "fuzz/FuzzTarget.h"

#include "controller/PresetBrowserFiles.h"
#include "core/util/Utf8.h"

#include <cstdlib>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_preset_clipboard
{
namespace ex = taiv::PresetBrowserFiles::Exchange;

int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();
    juce::String text;

    // Bytes that don't convert to a string end the run here, so the parser below is only handed
    // converted text.
    if (! taiv::utf8::toString (data, size, text))
        return 0;

    juce::ValueTree result;
    const auto r = ex::parseClipboardText (text, result);

    // Success and a valid tree must come together: a refusal that still leaves a tree in result
    // aborts just as a success without one does.
    if (r.wasOk() != result.isValid())
        std::abort();

    // The messages are compared word for word, so rewording either one in the parser means
    // changing it here too.
    if (r.failed() && r.getErrorMessage() != "No preset data found in clipboard" && r.getErrorMessage() != "Preset Data is corrupt")
        std::abort();

    if (r.wasOk())
    {
        if (result.getType().toString() != "PresetCollection")
            std::abort();

        // The values are dropped: reading the path and building the XML only has to get through
        // for whatever children were accepted, none included.
        for (const auto& child : result)
            juce::ignoreUnused (child.getProperty ("FilePath").toString(), child.createXml());
    }

    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    auto add = [&] (const juce::String& name, const juce::String& text)
    {
        // The byte count leaves out the terminating null, so a seed ends with its last character.
        sink (name, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    };

    juce::ValueTree c ("PresetCollection");
    juce::ValueTree p ("Preset");
    p.setProperty ("Tags", "Warm;Pad", nullptr);
    p.setProperty ("FilePath", "Keys/Soft/Warm Pad.preset", nullptr);
    p.appendChild (juce::ValueTree ("Content"), nullptr);
    c.appendChild (p, nullptr);

    add ("two_presets", ex::createClipboardText (c));
    add ("empty", ex::createClipboardText (juce::ValueTree ("PresetCollection")));
    add ("trailing_newline", ex::createClipboardText (c) + "\n");
    add ("no_dot", "[START_PRESETS]abc[END_PRESETS]");
    // 2000000000 still fits a signed 32-bit int, yet only three characters follow the dot.
    add ("huge_size", "[START_PRESETS]2000000000.abc[END_PRESETS]");
}

TAIV_FUZZ_TARGET ("preset_clipboard", run, writeSeeds)
} // namespace fuzz_preset_clipboard
