// A ".preset" file as a user drops it into the presets folder or a browser
// hands it over, loaded into one running instance of the product.
#include "fuzz/ProductInstance.h"

#include "controller/UserPresetFileFormat.h"
#include "controller/UserPresetHandler.h"
#include "scripting/objects/PresetJson.h"

// Named after the target: the replay program compiles all targets together.
namespace fuzz_preset_file
{
using taiv::fuzz::getProduct;

/** Where the inputs go, found and made once: finding the presets folder asks
    the platform for the user's data folder, which costs more than a small preset. */
const juce::File& getInputFile()
{
    static const auto file = []
    {
        getProduct();
        const auto f = taiv::UserPresetFiles::getFolder().getChildFile ("Fuzz/input.preset");
        f.getParentDirectory().createDirectory();
        return f;
    }();

    return file;
}

int run (const uint8_t* data, size_t size)
{
    auto& p = getProduct();
    const auto& file = getInputFile();

    if (! taiv::fuzz::writeInputFile (file, data, size))
        return 0;

    // A pre-load hook sees the preset as JSON and hands an edited copy back.
    if (const auto tree = taiv::UserPresetFiles::readPresetFile (file); tree.isValid())
    {
        const auto json = taiv::PresetJson::presetToJson (tree, true);
        juce::ignoreUnused (taiv::PresetJson::presetFromJson (tree, json, true));
    }

    // A preset carries values: whatever it holds, no script, network or module changes.
    const auto code = taiv::fuzz::describeCodeAndTree (p);
    p.getUserPresetHandler().loadUserPreset (file);
    taiv::fuzz::deliverPostedMessages();
    taiv::fuzz::checkCodeAndTreeUnchanged (p, code);

    // Whatever was taken in must make a preset again.
    juce::ignoreUnused (taiv::UserPresetFiles::toFileText (taiv::UserPresetFiles::createPresetTree (p, p.getMainSynthChain())));
    taiv::fuzz::finishInput (p);
    taiv::fuzz::checkKnobsWithinRanges (p);
    taiv::fuzz::checkFiniteOutput (p);
    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    auto& p = getProduct();
    const auto text = taiv::UserPresetFiles::toFileText (taiv::UserPresetFiles::createPresetTree (p, p.getMainSynthChain()));

    if (text.isNotEmpty())
        sink ("current", juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));

    for (const auto& [name, modules] : taiv::fuzz::makeCarriedCodeModules (p))
    {
        auto preset = taiv::UserPresetFiles::createPresetTree (p, p.getMainSynthChain());

        if (! preset.isValid())
            break;

        preset.appendChild (modules, nullptr);
        const auto carried = taiv::UserPresetFiles::toFileText (preset);
        sink (name, juce::MemoryBlock (carried.toRawUTF8(), carried.getNumBytesAsUTF8()));
    }

    const juce::String minimal ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<Preset Version=\"1.0.0\">\n"
                                "  <Content Processor=\"Interface\">\n"
                                "    <Control type=\"ScriptSlider\" id=\"Knob1\" value=\"0.5\"/>\n"
                                "  </Content>\n"
                                "  <MidiAutomation/>\n"
                                "  <MPEData Enabled=\"0\"/>\n"
                                "</Preset>\n");
    sink ("minimal", juce::MemoryBlock (minimal.toRawUTF8(), minimal.getNumBytesAsUTF8()));

    const juce::String farOut ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<Preset Version=\"1.0.0\">\n"
                               "  <Content Processor=\"Interface\">\n"
                               "    <Control type=\"ScriptSlider\" id=\"Input\" value=\"1e10\"/>\n"
                               "    <Control type=\"ScriptSlider\" id=\"Drive\" value=\"1e5\"/>\n"
                               "    <Control type=\"ScriptSlider\" id=\"Output\" value=\"1e10\"/>\n"
                               "  </Content>\n"
                               "</Preset>\n");
    sink ("far_out", juce::MemoryBlock (farOut.toRawUTF8(), farOut.getNumBytesAsUTF8()));

    // Numbers in the forms a file may store them in, and numbers that are none.
    const juce::String forms ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<Preset Version=\"1.0.0\">\n"
                              "  <Content Processor=\"Interface\">\n"
                              "    <Control type=\"ScriptSlider\" id=\"Input\" value=\"JSON5\"/>\n"
                              "    <Control type=\"ScriptSlider\" id=\"Release\" value=\"JSON5\"/>\n"
                              "    <Control type=\"ScriptSlider\" id=\"Drive\" value=\"1e308\"/>\n"
                              "    <Control type=\"ScriptSlider\" id=\"Mix\" value=\"nan\"/>\n"
                              "    <Control type=\"ScriptSlider\" id=\"Output\" value=\"JSON1e999\"/>\n"
                              "    <Control type=\"ScriptSlider\" id=\"SidechainHPF\" value=\"0x10\"/>\n"
                              "  </Content>\n"
                              "</Preset>\n");
    sink ("number_forms", juce::MemoryBlock (forms.toRawUTF8(), forms.getNumBytesAsUTF8()));
}

TAIV_FUZZ_TARGET ("preset_file", run, writeSeeds)
} // namespace fuzz_preset_file
