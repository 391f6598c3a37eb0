// A ".preset" file as a user drops it into the presets folder or a browser
// hands it over, loaded into one running instance of the product.
#include "fuzz/ProductInstance.h"

#include "controller/UserPresetFileFormat.h"
#include "controller/UserPresetHandler.h"
#include "scripting/objects/PresetJson.h"

#include <cstdlib>
#include <cstring>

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

    // After a UTF-8 byte-order mark the file reads as its bytes without it.
    if (size >= 3 && std::memcmp (data, "\xef\xbb\xbf", 3) == 0)
    {
        const auto withMark = taiv::UserPresetFiles::readPresetFile (file);
        const auto unmarked = file.getSiblingFile ("unmarked.preset");

        if (taiv::fuzz::writeInputFile (unmarked, data + 3, size - 3)
            && ! withMark.isEquivalentTo (taiv::UserPresetFiles::readPresetFile (unmarked)))
            std::abort();
    }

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
    {
        sink ("current", juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));

        // As an editor saves it, after a byte-order mark: UTF-8, UTF-16 of both orders.
        juce::MemoryOutputStream utf8, little, big;
        utf8.write ("\xef\xbb\xbf", 3);
        utf8 << text;
        little.write ("\xff\xfe", 2);
        big.write ("\xfe\xff", 2);
        const auto units = text.toUTF16();

        for (auto* u = units.getAddress(); *u != 0; ++u)
        {
            little.writeShort ((short) *u);
            big.writeShortBigEndian ((short) *u);
        }

        sink ("current_utf8_mark", utf8.getMemoryBlock());
        sink ("current_utf16le", little.getMemoryBlock());
        sink ("current_utf16be", big.getMemoryBlock());
    }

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
