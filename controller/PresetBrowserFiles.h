#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace taiv
{
class MainController;
}

/** The preset browser's file functions: which files count as presets, and
    the note and tags a preset file carries as attributes of its root. */
namespace taiv::PresetBrowserFiles
{

/** Drops hidden files, names starting with ".", files that are not
    ".preset" and, with a controller, presets whose "RequiredExpansions" names
    an expansion that is not installed (none is, while expansions are off). */
juce::Array<juce::File> cleanFileList (MainController* mc, const juce::Array<juce::File>& files);

/** The "*.preset" files below folder (recursively or not), cleaned and
    sorted by full path ignoring case. */
juce::Array<juce::File> findPresetFiles (MainController* mc, const juce::File& folder, bool recursive);

juce::StringArray readTagsFromPresetFile (const juce::File& file);
juce::String readNotesFromPresetFile (const juce::File& file);

/** Rewrite the file with the attribute set ("Tags" joined with ";"). */
juce::Result writeTagsToPresetFile (const juce::File& file, const juce::StringArray& tags);
juce::Result writeNotesToPresetFile (const juce::File& file, const juce::String& notes);

/** The tags of every preset below a root folder, rebuilt when dirty or forced;
    one cache for the whole process. */
struct TagCache
{
    struct Entry
    {
        juce::int64 pathHash = 0;
        juce::Array<juce::Identifier> tags;
        bool writtenHere = false;
    };

    static std::shared_ptr<TagCache> getShared();

    void rebuild (bool force);

    /** h = h * 101 + each code point, from 0. */
    static juce::int64 hashPath (const juce::String& path) noexcept;

    juce::File rootFolder;
    juce::Array<Entry> entries;
    bool dirty = true;
};

} // namespace taiv::PresetBrowserFiles
