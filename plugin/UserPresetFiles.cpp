#include "plugin/UserPresetFiles.h"

#include "codec/zstd/EmbeddedFrame.h"
#include "core/platform/Platform.h"

namespace taiv::UserPresetFiles
{

juce::File getFolder()
{
    return platform::getProductDataFolder().getChildFile ("User Presets");
}

bool isInside (const juce::File& file, const juce::File& folder)
{
    const auto path = file.getFullPathName();
    const auto root = folder.getFullPathName();

    if (root.isEmpty() || ! juce::File::isAbsolutePath (path))
        return false;

    // No "." or ".." steps: a path must not climb out of the folder.
    juce::StringArray steps;
    steps.addTokens (path, juce::String::charToString (juce::File::getSeparatorChar()), {});

    if (steps.contains (".") || steps.contains (".."))
        return false;

    const auto prefix = root.endsWithChar (juce::File::getSeparatorChar()) ? root
                                                                           : root + juce::File::getSeparatorChar();
    return path.length() > prefix.length() && path.startsWithIgnoreCase (prefix);
}

void extractFolderTree (const juce::ValueTree& tree, const juce::File& folder)
{
    for (const auto& child : tree)
    {
        const auto name = child.getProperty ("FileName").toString();

        // Names come from a tree: never let one leave the folder.
        if (name.isEmpty() || name.containsAnyOf ("/\\") || name == "." || name == "..")
            continue;

        if ((bool) child.getProperty ("isDirectory"))
        {
            const auto sub = folder.getChildFile (name);

            if (sub.createDirectory())
                extractFolderTree (child, sub);

            continue;
        }

        juce::String text;

        if (child.getNumChildren() > 0)
            if (const auto xml = child.getChild (0).createXml())
            {
                juce::XmlElement::TextFormat format;
                format.lineWrapLength = 60;
                format.newLineChars = "\n";
                text = xml->toString (format);
            }

        folder.getChildFile (name + ".preset").replaceWithText (text, false, false, "\n");
    }
}

juce::Result writeFactoryPresetsIfMissing (const void* frame, size_t numBytes, const juce::File& folder)
{
    if (folder.getFullPathName().isEmpty() || folder.isDirectory())
        return juce::Result::ok();

    juce::ValueTree presets;
    const auto result = zstd::expandEmbeddedFrame<UserPresetDictionaryProvider> (frame, numBytes, "factory presets", presets);

    if (result.failed())
        return result;

    if (! presets.isValid())
        return juce::Result::fail ("Embedded factory presets: no folder tree");

    const auto created = folder.createDirectory();

    if (created.failed())
        return juce::Result::fail ("Can't create " + folder.getFullPathName() + ": " + created.getErrorMessage());

    extractFolderTree (presets, folder);
    return juce::Result::ok();
}

} // namespace taiv::UserPresetFiles
