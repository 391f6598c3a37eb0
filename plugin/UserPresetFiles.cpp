/*
 * Unpacks the factory presets on a first start and translates between preset files and the text
 * that names them in a saved state. toStateReference passes its short name through
 * fromStateReference before using it, so the two must change together: a name is only shortened if
 * the reader accepts it.
 */
#include "plugin/UserPresetFiles.h"

#include "codec/zstd/EmbeddedFrame.h"
#include "core/platform/OpenFolder.h"
#include "core/platform/Platform.h"

namespace taiv::UserPresetFiles
{

juce::Result writeFactoryPresetsIfMissing (const void* frame, size_t numBytes, const juce::File& folder)
{
    // An existing folder counts as done even when it is empty, so presets the user deleted do not
    // come back.
    if (folder.getFullPathName().isEmpty() || folder.isDirectory())
        return juce::Result::ok();

    juce::ValueTree presets;
    const auto result = zstd::expandEmbeddedFrame<UserPresetDictionaryProvider> (frame, numBytes, "factory presets", presets);

    if (result.failed())
        return result;

    // Checked before the folder is created, because once it exists the test at the top ends later
    // calls early.
    if (! presets.isValid())
        return juce::Result::fail ("Embedded factory presets: no folder tree");

    const auto created = folder.createDirectory();

    if (created.failed())
        return juce::Result::fail ("Can't create " + folder.getFullPathName() + ": " + created.getErrorMessage());

    platform::OpenFolder opened;

    if (const auto r = platform::OpenFolder::open (folder, opened); r.failed())
        return r;

    return extractFolderTree (presets, opened);
}

juce::String toStateReference (const juce::File& preset, const juce::File& folder)
{
    if (preset == juce::File())
        return {};

    // With the folder /p, the preset /p/Bank/Lead becomes Bank/Lead. Windows separators turn into
    // "/" so that the text does not depend on the platform.
    const auto relative = preset.getRelativePathFrom (folder).replaceCharacter ('\\', '/');

    // A name the reader would refuse keeps the full path, as states always did.
    if (! isInside (preset, folder) || fromStateReference (relative, folder) == juce::File())
        return preset.getFullPathName();

    return relative;
}

juce::File fromStateReference (const juce::String& reference, const juce::File& folder)
{
    if (reference.isEmpty() || folder == juce::File())
        return {};

    if (juce::File::isAbsolutePath (reference))
    {
        const auto file = platform::fileOfAbsolutePath (reference);
        return file != juce::File() && isInside (file, folder) ? file : juce::File();
    }

    // Splits at both separators, so a reference written with either one resolves.
    juce::StringArray steps;
    steps.addTokens (reference, "/\\", {});

    // Every step a plain name: getChildFile would follow a "..".
    for (const auto& step : steps)
        if (! isValidFileName (step))
            return {};

    const auto file = folder.getChildFile (steps.joinIntoString ("/"));
    return isInside (file, folder) ? file : juce::File();
}

} // namespace taiv::UserPresetFiles
