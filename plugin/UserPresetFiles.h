#pragma once

#include "controller/UserPresetFileFormat.h"

namespace taiv::UserPresetFiles
{

/** First start: when folder is no directory yet, expands the factory frame
    and, only when that gives a folder tree, creates the folder and writes the
    presets into it. A frame that does not expand leaves nothing behind, so a
    later start tries again. Message thread. */
juce::Result writeFactoryPresetsIfMissing (const void* frame, size_t numBytes, const juce::File& folder);

/** How the state block names a preset: its path below folder with "/"
    between the steps, so that it resolves on any machine; a file outside
    folder by its full path; nothing for no file. */
juce::String toStateReference (const juce::File& preset, const juce::File& folder);

/** The preset a state block names, below folder; none for a name that would
    leave it. A full path (as older states hold) counts only inside folder.
    The file need not exist. */
juce::File fromStateReference (const juce::String& reference, const juce::File& folder);

} // namespace taiv::UserPresetFiles
