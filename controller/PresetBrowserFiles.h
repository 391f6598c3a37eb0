#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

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

/** The root's "Tags" attribute (in a file the XML reader refuses, the first
    found by a text search, so a broken file still gives its tags) with its
    character references read, split at ";"; empty pieces between two ";"
    stay. */
juce::StringArray readTagsFromPresetFile (const juce::File& file);
juce::String readNotesFromPresetFile (const juce::File& file);

/** Rewrite the file with the attribute set ("Tags" joined with ";"); tags
    of which one holds a ";" or a '"' are not written, and the reason returned. */
juce::Result writeTagsToPresetFile (const juce::File& file, const juce::StringArray& tags);
juce::Result writeNotesToPresetFile (const juce::File& file, const juce::String& notes);

/** A name the user typed for a preset, bank or category: refused (with the
    message to show) when empty, with "/", "\\", "..", a leading "." or a control
    character, so no file operation ever leaves the folder it works in. */
juce::Result checkName (const juce::String& name);

/** A tag name the "Tags" attribute can carry: not empty, no ";" and no '"'. */
bool isValidTagName (const juce::String& name);

//==============================================================================
/** Favourites: the key a preset is stored under in "db.json" (invalid when it
    has none) and the flag read from and written into the parsed database. */
juce::Identifier getFavoriteKey (const juce::File& presetFile);
bool readFavoriteFlag (const juce::var& database, const juce::File& presetFile);

/** Sets the flag of a preset with a key (entries are never removed); false when
    the preset has no key or the database is no object. */
bool writeFavoriteFlag (juce::var& database, const juce::File& presetFile, bool favorite);

/** "db.json" of one root folder, held parsed in memory. A change schedules a
    write after a short quiet time; the write goes through a temporary file and
    a rename, so a crash never leaves a half-written database. A file that
    cannot be read is left as it is: no mark is taken and nothing is written
    over it. A mark that would make a list the reader refuses is not taken
    either. Message thread. */
class FavoriteDatabase : private juce::Timer
{
public:
    static constexpr int writeDelayMs = 500;

    /** A favourites list this large is no favourites list. */
    static constexpr juce::int64 maxFileBytes = 16 * 1024 * 1024;
    static constexpr int maxNesting = 64;

    explicit FavoriteDatabase (const juce::File& rootFolder);
    ~FavoriteDatabase() override;

    /** Writes what is pending into the old root, then reads the new root's file. */
    void setRootFolder (const juce::File& newRoot);
    const juce::File& getRootFolder() const noexcept { return root; }

    /** The parsed object (an empty one when the file is missing or cannot be read). */
    juce::var& getData() noexcept { return data; }

    /** Why the root's file could not be read; ok when it was, or is missing. */
    const juce::Result& getReadResult() const noexcept { return readResult; }

    bool isFavorite (const juce::File& presetFile) const;

    /** Fails with the reason, the mark not taken, when the file could not be
        read, the preset has no key, or the list would be one the reader
        refuses (too many presets). */
    juce::Result setFavorite (const juce::File& presetFile, bool favorite);

    /** Call after changing getData() directly. */
    void markChanged();

    bool hasPendingWrite() const noexcept { return pending; }

    /** Writes now when something is pending (and the root exists). A list
        the reader would refuse is not written: the reason is returned. */
    juce::Result writePending();

    /** The root's list, or why there is none: a missing or empty file gives an
        empty object; a file that is no JSON object, or one the reader refuses,
        is logged with its path and the reason. */
    static juce::Result readDatabase (const juce::File& rootFolder, juce::var& result);

    /** JUCE's text of a list (written with "\n" line ends), or why its
        reader would refuse it. */
    static juce::Result toFileText (const juce::File& file, const juce::var& database, juce::String& text);

private:
    void timerCallback() override;
    void read();

    juce::File root;
    juce::var data;
    juce::Result readResult = juce::Result::ok();
    bool pending = false;
};

//==============================================================================
/** Preset exchange. Both forms hold a "PresetCollection" tree whose children
    are whole presets with their "FilePath" relative to the root. Input from
    outside is capped (text and decoded size) and checked before it is read. */
namespace Exchange
{
    constexpr size_t maxDecodedBytes = 64 * 1024 * 1024;
    constexpr const char* startMarker = "[START_PRESETS]";
    constexpr const char* endMarker = "[END_PRESETS]";

    /** The tree as binary value tree, deflated at level 9 (zlib format). */
    juce::MemoryBlock compressTree (const juce::ValueTree& tree);

    /** Inflates at most maxDecodedBytes and reads a checked "PresetCollection". */
    juce::Result decompressCollection (const void* data, size_t numBytes, juce::ValueTree& result);

    juce::String createClipboardText (const juce::ValueTree& collection);

    /** Fails with the message box title: "No preset data found in clipboard" or
        "Preset Data is corrupt". */
    juce::Result parseClipboardText (const juce::String& text, juce::ValueTree& result);

    /** Every preset below searchFolder (order of the file search) with its
        "FilePath"; fails with the message of the first unreadable file. */
    juce::Result collectPresets (const juce::File& rootFolder, const juce::File& searchFolder, juce::ValueTree& result);

    /** The file with ".wvo" as its extension. */
    juce::File withCollectionExtension (const juce::File& file);

    /** Whether the import reads a collection back, or why not: more than
        maxDecodedBytes, or a tree its reader refuses. */
    juce::Result checkCollection (const juce::ValueTree& collection);

    /** Writes only a collection the import reads back. */
    juce::Result writeCollectionFile (const juce::File& file, const juce::ValueTree& collection);
    juce::Result readCollectionFile (const juce::File& file, juce::ValueTree& result);

    struct ImportCount
    {
        int imported = 0, notUpdated = 0;
    };

    /** Writes each preset below root (or flat into category when that is an
        existing folder). A path that is absolute, leaves the root, has a name
        checkName() refuses or is no ".preset" is skipped and not updated. */
    ImportCount importCollection (const juce::File& rootFolder, const juce::File& category,
                                  const juce::ValueTree& collection, bool replaceExisting);

    juce::String getImportMessage (const ImportCount& count);
} // namespace Exchange

/** The tags of every preset below a root folder, rebuilt when dirty or forced;
    one cache for the whole process. */
struct TagCache
{
    struct Entry
    {
        juce::int64 pathHash = 0;
        juce::Array<juce::Identifier> tags;
        bool writtenHere = false;
        bool shown = false;
    };

    static std::shared_ptr<TagCache> getShared();

    void rebuild (bool force);

    /** h = h * 101 + each code point, from 0. */
    static juce::int64 hashPath (const juce::String& path) noexcept;

    /** Points the cache at a root; another root marks it dirty. */
    void setRootFolder (const juce::File& newRoot);

    /** The tag names the tag bar shows, in the given order; names that
        isValidTagName() refuses are dropped and named in the failure. */
    juce::Result setTagNames (const juce::StringArray& names);

    /** Marks the entries whose tags hold every one of selected as shown (all
        of them when none is selected). */
    void updateShownFlags (const juce::Array<juce::Identifier>& selected);

    const Entry* findEntry (const juce::File& presetFile) const;

    juce::File rootFolder;
    juce::StringArray tagNames;
    juce::Array<Entry> entries;
    bool dirty = true;
};

} // namespace taiv::PresetBrowserFiles
