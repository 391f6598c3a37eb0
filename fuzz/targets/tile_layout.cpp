// Floating-tile layout JSON from outside (a script's floating tile, a tab
// pasted from the clipboard): parsed, read into a root tile and written back;
// what is written reads back to the same text. Rows, columns, tabs and toggle
// bars build their children; a description too deep or too large is refused.
#include "fuzz/FuzzTarget.h"

#include "core/util/Utf8.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/floating_tiles/FloatingTileContainer.h"

#include <cstdlib>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_tile_layout
{
juce::String readAndWrite (const juce::var& description)
{
    taiv::FloatingTile tile (nullptr, nullptr, description);
    tile.setSize (400, 300);
    return juce::JSON::toString (tile.getLayoutJson(), true);
}

int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();
    juce::String text;

    if (! taiv::utf8::toString (data, size, text))
        return 0;

    juce::var description;

    if (taiv::FloatingTile::parseLayoutJson (text, description).failed())
        return 0;

    const auto first = readAndWrite (description);

    juce::var again;

    if (taiv::FloatingTile::parseLayoutJson (first, again).failed())
        std::abort();

    if (readAndWrite (again) != first)
        std::abort();

    taiv::fuzz::deliverPostedMessages();
    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    const char* layouts[] = {
        "{}",
        R"({"Type": "Note", "Title": "Notes", "Font": "Oxygen", "FontSize": 16, "LayoutData": {"ID": "n", "Size": 72, "Folded": 1}})",
        R"({"Type": "HorizontalTile", "Dynamic": false, "ColourData": {"bgColour": "ff202020", "itemColour3": "0x123456"}, "Content": [
            {"Type": "VerticalTile", "Content": [{"Type": "Keyboard", "LayoutData": {"Size": -1}}, {"Type": "Spacer"}]},
            {"Type": "Tabs", "Content": [{"Type": "PresetBrowser"}, {"Type": "MarkdownPanel"}], "CurrentTab": 1},
            {"Type": "VisibilityToggleBar", "Alignment": 33, "IconIds": ["n"]},
            {"Type": "NoSuchPanel", "LayoutData": {"Visible": false, "ForceShowTitle": 2, "MinSize": 20}}]})",
        R"({"Type": "InterfacePanel", "StyleData": {"a": [1, 2.5, "x"]}, "ColourData": {"textColour": 4278190080}})",
        R"([1, {"Type": "Empty"}])",
        R"({"Type": "VerticalTile", "Content": [
            {"Type": "VisibilityToggleBar", "IconIds": ["a", "b", "missing"], "Alignment": 36},
            {"Type": "Note", "LayoutData": {"ID": "a", "Size": -0.3, "Folded": 1}},
            {"Type": "Tabs", "Dynamic": false, "CurrentTab": 7, "LayoutData": {"ID": "b", "Size": 10, "MinSize": 40},
             "Content": [{"Type": "Tabs", "Content": []}, {"Type": "Spacer", "LayoutData": {"Visible": false}}]},
            {"Type": "HorizontalTile", "LayoutData": {"ForceFoldButton": 1, "ForceShowTitle": 2},
             "Content": [{"Type": "VisibilityToggleBar", "IconIds": ["", "a"]}, {"Type": "Note", "LayoutData": {"Size": -1e300}}]}]})",
    };

    int index = 0;

    for (const auto* layout : layouts)
        sink ("layout_" + juce::String (index++), juce::MemoryBlock (layout, strlen (layout)));

    // Containers one level deeper than allowed, and one tile too many.
    auto nest = [] (int depth)
    {
        juce::String text = R"({"Type": "Note"})";

        for (int i = 0; i < depth; ++i)
            text = R"({"Type": ")" + juce::String (i % 3 == 0 ? "Tabs" : (i % 3 == 1 ? "VerticalTile" : "HorizontalTile"))
                 + R"(", "Content": [)" + text + "]}";

        return text;
    };

    juce::String wide = R"({"Type": "HorizontalTile", "Content": [)";

    for (int i = 0; i < taiv::FloatingTile::maxTilesPerDescription; ++i)
        wide << (i > 0 ? ", " : "") << "{}";

    wide << "]}";

    for (const auto& text : { nest (taiv::FloatingTileContainer::maxNestingDepth), nest (taiv::FloatingTileContainer::maxNestingDepth + 1), wide })
    {
        const auto utf8 = text.toStdString();
        sink ("layout_" + juce::String (index++), juce::MemoryBlock (utf8.data(), utf8.size()));
    }
}

TAIV_FUZZ_TARGET ("tile_layout", run, writeSeeds)
} // namespace fuzz_tile_layout
