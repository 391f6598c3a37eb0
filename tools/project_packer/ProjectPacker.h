#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace taiv::ProjectPacker
{

/** The authored module tree: "ModuleTree.xml" of the project folder. */
juce::Result readModuleTree (const juce::File& projectFolder, juce::ValueTree& tree);

/** The tree of embedded scripts, networks, fonts and documents, with the
    children "Networks", "ExternalScripts", "CustomFonts" and "MarkdownDocs". */
juce::Result readScriptTree (const juce::File& projectFolder, juce::ValueTree& tree);

/** The folder tree of the factory user presets ("UserPresets" with banks,
    categories and "PresetFile" elements holding each preset's tree). A
    preset table ("<folder>.tsv", see PresetTable) stands for a folder. */
juce::Result readUserPresetTree (const juce::File& projectFolder, juce::ValueTree& tree);

/** A folder of presets written as one table: a header "Name" followed by the
    interface's stored control ids (or "id:type", sliders otherwise), then one
    row of values per preset, cells separated by tabs; "#" starts a comment
    line. Each row becomes a "PresetFile" holding a "Preset" whose "Content"
    belongs to the interface processor "Interface". */
namespace PresetTable
{
    inline constexpr const char* interfaceProcessorId = "Interface";
    inline constexpr const char* presetVersion = "1.0.0";

    /** Appends one "PresetFile" per row to the folder; fails on the first bad
        line with its number, adding nothing further. */
    juce::Result parse (const juce::String& text, juce::ValueTree& folder);
}

/** The 28-byte stream of a pool without entries. */
juce::MemoryBlock createEmptyPoolStream();

/** An image pool stream of every PNG, JPEG and GIF file in the folders, in name
    order, each entry "{PROJECT_FOLDER}" + its path below its folder and its
    file bytes as they are. Fails on a file that decodes to no image or a name
    two folders share. */
juce::Result createImagePoolStream (const juce::Array<juce::File>& imageFolders, juce::MemoryBlock& stream);

/** Writes every embedded block into the output folder and checks that each
    expands to the tree it was made from. Images come from the project's
    "Images" folder and the extra folders (images drawn at build time).
    Host-side build tool; one call at a time. */
juce::Result packProject (const juce::File& projectFolder, const juce::File& outputFolder,
                          const juce::Array<juce::File>& extraImageFolders = {});

/** The block files packProject writes, in the order the plug-in reads them. */
juce::StringArray getBlockFileNames();

} // namespace taiv::ProjectPacker
