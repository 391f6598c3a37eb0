#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace taiv::UserPresetFiles
{

/** "User Presets" in the product data folder. */
juce::File getFolder();

/** Whether file lies inside folder (at any depth); paths compare ignoring case. */
bool isInside (const juce::File& file, const juce::File& folder);

/** Writes a folder tree ("Bank"/"Category" folders, "PresetFile" elements
    holding a preset) into folder. Existing files are overwritten. */
void extractFolderTree (const juce::ValueTree& tree, const juce::File& folder);

/** First start: when folder is no directory yet, expands the factory frame
    and, only when that gives a folder tree, creates the folder and writes the
    presets into it. A frame that does not expand leaves nothing behind, so a
    later start tries again. Message thread. */
juce::Result writeFactoryPresetsIfMissing (const void* frame, size_t numBytes, const juce::File& folder);

} // namespace taiv::UserPresetFiles
