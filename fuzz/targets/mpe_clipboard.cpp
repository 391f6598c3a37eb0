// Any text pasted as values into an MPE modulator from the clipboard: only an
// MPE modulator's state changes it, and then only under its own id.
#include "fuzz/FinishInput.h"

#include "controller/MainController.h"
#include "core/util/Utf8.h"
#include "modules/modulators/MpeValuesText.h"

#include <cstdlib>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_mpe_clipboard
{
struct Target
{
    taiv::MainController mc;
    taiv::MPEModulator modulator { &mc, "MPETarget", 8, taiv::Modulation::PanMode };
};

Target& getTarget()
{
    static auto* target = []
    {
        taiv::fuzz::initialiseJuce();
        auto* t = new Target();
        taiv::fuzz::getShutdownCalls().push_back ([t] { delete t; });
        return t;
    }();

    return *target;
}

int run (const uint8_t* data, size_t size)
{
    auto& t = getTarget();
    juce::String text;

    // Clipboard text is always valid text; other bytes never reach the paste.
    if (! taiv::utf8::toString (data, size, text))
        return 0;

    const auto before = t.modulator.exportAsValueTree();
    const auto accepted = taiv::MpeValuesText::isValid (text);
    const auto result = taiv::MpeValuesText::paste (t.modulator, text);

    if (result.wasOk() != accepted || t.modulator.getId() != "MPETarget")
        std::abort();

    // A refused text leaves the modulator exactly as it was.
    if (result.failed() && ! t.modulator.exportAsValueTree().isEquivalentTo (before))
        std::abort();

    taiv::fuzz::finishInput (t.mc);
    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    auto& t = getTarget();

    auto add = [&] (const juce::String& name, const juce::String& text)
    {
        sink (name, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    };

    add ("own_values", taiv::MpeValuesText::write (t.modulator));
    add ("other_module", "<Processor Type=\"LFO\" ID=\"X\" Frequency=\"3\"/>");
    add ("no_id", "<Processor Type=\"MPEModulator\" SmoothingTime=\"5\"/>");
    add ("huge_values", "<Processor Type=\"MPEModulator\" ID=\"X\" GestureCC=\"1e38\" SmoothingTime=\"-1e38\" "
                        "DefaultValue=\"nan\" SmoothedIntensity=\"inf\" Table=\"24..zz\"/>");
    add ("with_children", "<Processor Type=\"MPEModulator\" ID=\"X\"><A><B/></A></Processor>");
    add ("not_xml", "<Processor");
}

TAIV_FUZZ_TARGET ("mpe_clipboard", run, writeSeeds)
} // namespace fuzz_mpe_clipboard
