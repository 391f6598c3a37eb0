#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace taiv
{
namespace platform
{
class OpenFolder;
}

class MainController;
class Processor;
} // namespace taiv

/** The ".preset" file: a "Preset" tree written as XML with a UTF-8
    declaration, attribute lists wrapped at 60 characters and "\n" line ends. */
namespace taiv::UserPresetFiles
{

/** "User Presets" in the product data folder. */
juce::File getFolder();

/** Whether file lies inside folder (at any depth); paths compare as the file
    system compares names (with their case on Linux). */
bool isInside (const juce::File& file, const juce::File& folder);

/** A name a preset or folder may have: not empty, no separators, no "..". */
bool isValidFileName (const juce::String& name);

/** The "Preset" tree of the current state, or an invalid tree without an
    interface script module. Custom data its reader would refuse is left
    out, the reason set into `refusal` when given. */
juce::ValueTree createPresetTree (MainController& mc, Processor* root, juce::Result* refusal = nullptr);

/** The file text of a tree; empty for an invalid one. */
juce::String toFileText (const juce::ValueTree& tree);

/** The "Preset" tree of a file; invalid when it is no readable preset. */
juce::ValueTree readPresetFile (const juce::File& file);

/** Replaces target's content through a temporary file in the same folder
    that is renamed over it: a failed write leaves the old file as it was. */
juce::Result replaceFileAtomically (const juce::File& target, const juce::String& text);

/** A preset as toFileText() writes it, replacing the target as above; a
    preset readPresetFile() would not read back (a text its XML reader
    refuses, more than its bytes) is not written, and the reason returned. */
juce::Result writePresetFile (const juce::File& target, const juce::ValueTree& preset);

/** Writes a folder tree ("Bank"/"Category" folders, "PresetFile" elements
    holding a preset) into an opened folder, each folder below it opened from
    it down without following a link, and each file made and renamed in the
    folder opened: a folder link in the target (a user's, or one another
    program swaps in) is never written through. Existing files are
    overwritten; names with separators or ".." are skipped with their
    content; each folder written into is first cleared of what an earlier
    writer cut off left there. What is not written (a folder link, a file the
    folder does not take, a preset the reader would not read back) is left
    out, the rest written, and the failure names each. */
juce::Result extractFolderTree (const juce::ValueTree& tree, const platform::OpenFolder& folder);

/** Writes the current state to target. An existing file is only replaced
    after the user said OK (its note and tags are kept); a written file with
    notify becomes the current preset and the listeners hear that the list
    changed. onDone hears the result on the message thread (or at once when no
    question was asked); failures are also logged and shown. */
void writePresetFile (MainController& mc, const juce::File& target, bool notify,
                      std::function<void (const juce::Result&)> onDone = {});

} // namespace taiv::UserPresetFiles
