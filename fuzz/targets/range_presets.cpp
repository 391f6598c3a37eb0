// A range presets file from the user's data folder, which any editor or hand
// may have written: read into presets with finite ranges (start below end,
// step 0..1, skew 0.001..100); a file that cannot be read is left as it was;
// a preset saved next to a readable file is read back after the others.
#include "fuzz/FuzzTarget.h"

#include "dsp_network/RangePresets.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_range_presets
{
void checkRange (const scriptnode::ParameterRange& r)
{
    const auto& n = r.rng;

    if (! std::isfinite (n.start) || ! std::isfinite (n.end) || ! (n.start < n.end))
        std::abort();

    if (! (n.interval >= 0.0 && n.interval <= 1.0) || ! (n.skew >= 0.001 && n.skew <= 100.0))
        std::abort();
}

int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();

    const auto folder = taiv::fuzz::getPrivateFolder().getChildFile ("range_presets");
    taiv::fuzz::removeFolder (folder);
    folder.createDirectory();

    const auto file = folder.getChildFile ("RangePresets.xml");

    if (! taiv::fuzz::writeInputFile (file, data, size))
        return 0;

    juce::MemoryBlock before;
    file.loadFileAsData (before);

    scriptnode::RangePresets list (folder);

    for (int i = 0; i < list.presets.size(); ++i)
    {
        checkRange (list.presets.getReference (i).range);

        if (list.presets.getReference (i).index != i + 1)
            std::abort();
    }

    if (! list.wasFileReadable())
    {
        juce::MemoryBlock after;
        file.loadFileAsData (after);

        if (after != before)
            std::abort();
    }

    if (list.savePreset ("fuzz", scriptnode::ParameterRange (0.0, 2.0, 0.5, 2.0)).wasOk())
    {
        scriptnode::RangePresets again (folder);

        if (again.presets.isEmpty() || again.presets.getLast().id != "fuzz")
            std::abort();
    }

    taiv::fuzz::removeFolder (folder);
    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    const auto folder = taiv::fuzz::getPrivateFolder().getChildFile ("range_presets_seed");
    taiv::fuzz::removeFolder (folder);

    {
        scriptnode::RangePresets builtIns (folder);
    }

    juce::MemoryBlock written;
    folder.getChildFile ("RangePresets.xml").loadFileAsData (written);
    sink ("built_ins", written);
    taiv::fuzz::removeFolder (folder);

    const char* texts[] = {
        "<Ranges/>",
        "<Ranges><Range ID=\"same\" MinValue=\"5\" MaxValue=\"5\"/><Range MinValue=\"8\" MaxValue=\"2\" StepSize=\"2\" SkewFactor=\"0\"/></Ranges>",
        "<X><Y MinValue=\"nan\" MaxValue=\"inf\" SkewFactor=\"1e400\"/></X>",
        "<Ranges><Range ID=\"huge\" MinValue=\"-1e308\" MaxValue=\"1e308\"/></Ranges>",
        "not xml",
    };

    int index = 0;

    for (auto* t : texts)
        sink ("text_" + juce::String (index++), juce::MemoryBlock (t, std::strlen (t)));
}

TAIV_FUZZ_TARGET ("range_presets", run, writeSeeds)
} // namespace fuzz_range_presets
