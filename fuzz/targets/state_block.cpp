// The plug-in's state block as a host hands it back from a saved session,
// restored into one running instance of the product (headless, no window).
#include "fuzz/ProductInstance.h"

#include "core/ids/StateIds.h"
#include "core/valuetree/ValueTreeStream.h"
#include "plugin/UserPresetFiles.h"

#include <limits>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_state_block
{
using taiv::fuzz::getProduct;

int run (const uint8_t* data, size_t size)
{
    auto& p = getProduct();

    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;

    // A state carries values: whatever it holds, no script, network or module changes.
    const auto code = taiv::fuzz::describeCodeAndTree (p);
    p.setStateInformation (data, (int) size);
    taiv::fuzz::deliverPostedMessages();
    taiv::fuzz::checkCodeAndTreeUnchanged (p, code);

    // What was taken in must write out again.
    juce::MemoryBlock written;
    p.getStateInformation (written);
    taiv::fuzz::finishInput (p);
    taiv::fuzz::checkKnobsWithinRanges (p);
    taiv::fuzz::checkFiniteOutput (p);
    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    auto& p = getProduct();
    juce::MemoryBlock fresh;
    p.getStateInformation (fresh);
    sink ("fresh", fresh);

    juce::ValueTree v;

    if (taiv::ValueTreeStream::read (fresh.getData(), fresh.getSize(), v).failed())
        return;

    namespace Ids = taiv::StateIds;
    v.setProperty (Ids::UserPreset, taiv::UserPresetFiles::getFolder().getChildFile ("Factory/Init.preset").getFullPathName(), nullptr);
    v.setProperty (Ids::MidiChannelFilterData, 3, nullptr);
    v.setProperty (Ids::HostTempo, 133.5, nullptr);
    v.setProperty (Ids::Program, 2, nullptr);

    juce::ValueTree automation (Ids::MidiAutomation);
    juce::ValueTree entry ("Controller");
    entry.setProperty ("Controller", 1, nullptr);
    entry.setProperty ("Processor", "Master Chain", nullptr);
    entry.setProperty ("MacroIndex", -1, nullptr);
    entry.setProperty ("Start", 0.0, nullptr);
    entry.setProperty ("End", 1.0, nullptr);
    entry.setProperty ("Attribute", "Gain", nullptr);
    automation.appendChild (entry, nullptr);
    v.appendChild (automation, nullptr);
    v.appendChild (juce::ValueTree (Ids::MPEData), nullptr);

    juce::MemoryOutputStream out;
    v.writeToStream (out);
    sink ("settings", out.getMemoryBlock());

    for (const auto& [name, modules] : taiv::fuzz::makeCarriedCodeModules (p))
    {
        auto carried = v.createCopy();
        carried.appendChild (modules, nullptr);
        juce::MemoryOutputStream carriedStream;
        carried.writeToStream (carriedStream);
        sink (name, carriedStream.getMemoryBlock());
    }

    // Every control far beyond its range, and a controller learned for one
    // with a range far beyond the control's.
    auto farOut = v.createCopy();

    for (auto content : farOut.getChildWithName ("InterfaceData"))
        for (auto control : content)
            control.setProperty ("value", 1.0e10, nullptr);

    auto learned = entry.createCopy();
    learned.setProperty ("Processor", "Interface", nullptr);
    learned.setProperty ("Attribute", "Output", nullptr);
    learned.setProperty ("End", 1.0e10, nullptr);
    farOut.getChildWithName (Ids::MidiAutomation).removeAllChildren (nullptr);
    farOut.getChildWithName (Ids::MidiAutomation).appendChild (learned, nullptr);

    juce::MemoryOutputStream farOutStream;
    farOut.writeToStream (farOutStream);
    sink ("far_out", farOutStream.getMemoryBlock());

    // Numbers in the forms a state may store them in, and numbers that are none.
    auto forms = v.createCopy();
    const juce::var values[] = { "JSON5", 1.0e308, std::numeric_limits<double>::quiet_NaN(), "JSON1e999", "-inf", "JSON-3", "0x10", "Release" };
    int i = 0;

    for (auto content : forms.getChildWithName ("InterfaceData"))
        for (auto control : content)
            control.setProperty ("value", values[i++ % (int) std::size (values)], nullptr);

    juce::MemoryOutputStream formsStream;
    forms.writeToStream (formsStream);
    sink ("number_forms", formsStream.getMemoryBlock());
}

TAIV_FUZZ_TARGET ("state_block", run, writeSeeds)
} // namespace fuzz_state_block
