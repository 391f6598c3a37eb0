#include "controller/PresetBrowserFiles.h"

#include "controller/UserPresetFileFormat.h"
#include "core/util/Utf8.h"

namespace taiv::PresetBrowserFiles
{

juce::Array<juce::File> cleanFileList (MainController* mc, const juce::Array<juce::File>& files)
{
    juce::Array<juce::File> result;

    for (const auto& f : files)
    {
        if (f.isHidden() || f.getFileName().startsWithChar ('.') || f.getFileExtension() != ".preset")
            continue;

        // Expansions are off in this product, so a preset that needs one
        // needs one that is not installed.
        if (mc != nullptr)
            if (const auto xml = utf8::parseXmlFile (f);
                xml != nullptr && xml->getStringAttribute ("RequiredExpansions").isNotEmpty())
                continue;

        result.add (f);
    }

    return result;
}

juce::Array<juce::File> findPresetFiles (MainController* mc, const juce::File& folder, bool recursive)
{
    if (! folder.isDirectory())
        return {};

    auto files = cleanFileList (mc, folder.findChildFiles (juce::File::findFiles, recursive, "*.preset"));

    struct ByPath
    {
        static int compareElements (const juce::File& a, const juce::File& b)
        {
            return a.getFullPathName().compareIgnoreCase (b.getFullPathName());
        }
    } byPath;

    files.sort (byPath);
    return files;
}

static std::unique_ptr<juce::XmlElement> readRoot (const juce::File& file)
{
    return utf8::parseXmlFile (file);
}

juce::StringArray readTagsFromPresetFile (const juce::File& file)
{
    juce::StringArray tags;

    if (const auto xml = readRoot (file))
        tags.addTokens (xml->getStringAttribute ("Tags"), ";", "");

    tags.removeEmptyStrings();
    return tags;
}

juce::String readNotesFromPresetFile (const juce::File& file)
{
    if (const auto xml = readRoot (file))
        return xml->getStringAttribute ("Notes");

    return {};
}

static juce::Result writeAttribute (const juce::File& file, const juce::String& name, const juce::String& value)
{
    auto tree = UserPresetFiles::readPresetFile (file);

    if (! tree.isValid())
        return juce::Result::fail ("No preset: " + file.getFullPathName());

    tree.setProperty (name, value, nullptr);
    return UserPresetFiles::replaceFileAtomically (file, UserPresetFiles::toFileText (tree));
}

juce::Result writeTagsToPresetFile (const juce::File& file, const juce::StringArray& tags)
{
    return writeAttribute (file, "Tags", tags.joinIntoString (";"));
}

juce::Result writeNotesToPresetFile (const juce::File& file, const juce::String& notes)
{
    return writeAttribute (file, "Notes", notes);
}

std::shared_ptr<TagCache> TagCache::getShared()
{
    static std::shared_ptr<TagCache> cache = std::make_shared<TagCache>();
    return cache;
}

juce::int64 TagCache::hashPath (const juce::String& path) noexcept
{
    juce::uint64 h = 0;

    for (auto t = path.getCharPointer(); ! t.isEmpty(); ++t)
        h = h * 101 + (juce::uint64) *t;

    return (juce::int64) h;
}

void TagCache::rebuild (bool force)
{
    if (! force && ! dirty)
        return;

    entries.clear();

    for (const auto& f : findPresetFiles (nullptr, rootFolder, true))
    {
        Entry e;
        e.pathHash = hashPath (f.getFullPathName());

        for (const auto& t : readTagsFromPresetFile (f))
            e.tags.add (juce::Identifier (t));

        entries.add (e);
    }

    dirty = false;
}

} // namespace taiv::PresetBrowserFiles
