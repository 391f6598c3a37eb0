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
    categories and "PresetFile" elements holding each preset's tree). */
juce::Result readUserPresetTree (const juce::File& projectFolder, juce::ValueTree& tree);

/** The 28-byte stream of a pool without entries. */
juce::MemoryBlock createEmptyPoolStream();

/** Writes every embedded block into the output folder and checks that each
    expands to the tree it was made from. Host-side build tool; one call at
    a time. */
juce::Result packProject (const juce::File& projectFolder, const juce::File& outputFolder);

/** The block files packProject writes, in the order the plug-in reads them. */
juce::StringArray getBlockFileNames();

} // namespace taiv::ProjectPacker
