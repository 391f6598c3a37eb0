#pragma once

#include "controller/UserPresetFileFormat.h"

namespace taiv::UserPresetFiles
{

/** Writes a folder tree ("Bank"/"Category" folders, "PresetFile" elements
    holding a preset) into folder. Existing files are overwritten;
    names with separators or ".." are skipped with their content. */
void extractFolderTree (const juce::ValueTree& tree, const juce::File& folder);

/** First start: when folder is no directory yet, expands the factory frame
    and, only when that gives a folder tree, creates the folder and writes the
    presets into it. A frame that does not expand leaves nothing behind, so a
    later start tries again. Message thread. */
juce::Result writeFactoryPresetsIfMissing (const void* frame, size_t numBytes, const juce::File& folder);

} // namespace taiv::UserPresetFiles
