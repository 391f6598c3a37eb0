/*
 * Finds preset files on disk, reads and writes the tags and notes stored in them, keeps a list of
 * favourites per root folder and packs presets into collections for exchange. Favourites are
 * changed in an in-memory JSON object, and a timer, a change of root or the destructor sends them
 * to "db.json". Export runs from collected files to one tree, then to compressed bytes that go
 * into a file or between clipboard markers; import runs back through the same steps and turns each
 * stored path into a checked target. The tag cache sits on top of the file search and the tag
 * reader, and has to be rebuilt before its entries reflect a new root.
 */
#include "controller/PresetBrowserFiles.h"

#include "controller/UserPresetFileFormat.h"
#include "core/platform/Platform.h"
#include "core/util/Base64.h"
#include "core/util/Inflate.h"
#include "core/util/TextRewrite.h"
#include "core/util/Utf8.h"
#include "core/valuetree/ValueTreeStream.h"
#include "core/valuetree/ValueTreeConversion.h"

namespace taiv::PresetBrowserFiles
{

// The extension test is case-sensitive, so "A.PRESET" is dropped. With a controller each remaining
// file is parsed as XML, which costs time on large folders; a file that does not parse stays in
// the list, because only a readable "RequiredExpansions" attribute excludes it. A null controller
// skips the parsing altogether.
juce::Array<juce::File> cleanFileList (MainController* mc, const juce::Array<juce::File>& files)
{
    juce::Array<juce::File> result;

    for (const auto& f : files)
    {
        // Folders stay: the bank and category columns list them, hidden or not.
        if (f.isDirectory())
        {
            result.add (f);
            continue;
        }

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
    // A missing folder, or a path that is a file, gives an empty list and not an error.
    if (! folder.isDirectory())
        return {};

    auto files = cleanFileList (mc, folder.findChildFiles (juce::File::findFiles, recursive, "*.preset"));

    // JUCE's sort takes a comparator object with compareElements(); the search itself promises no
    // useful order, so the sort is what makes the list stable for callers.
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
    // The root's attribute as the XML reader reads it; in a file it refuses,
    // the first "Tags=" a text search finds, so a broken file still gives its
    // tags (the tag cache reads every preset). Either way its character
    // references are read ("R&amp;B" is "R&B"). A pipe or a device named
    // like a preset is not read: its read would not end.
    juce::String text;

    if (platform::loadFileAsString (file, platform::maxOutsideTextBytes, text).failed())
        return {};

    juce::String value;

    if (const auto xml = utf8::parseXml (text))
    {
        value = xml->getStringAttribute ("Tags");
    }
    else
    {
        const auto start = text.indexOf ("Tags=\"");

        if (start < 0)
            return {};

        // 6 is the length of the searched text Tags=" including its quote, so the value starts
        // right behind it. With no closing quote the rest of the text is taken.
        const auto valueStart = start + 6;
        const auto end = text.indexOfChar (valueStart, '"');
        value = end < 0 ? text.substring (valueStart) : text.substring (valueStart, end);

        // Wrapping the raw value in a tiny element lets the XML parser resolve its character
        // references. If that element is refused too, the raw text is kept as it is.
        if (const auto attribute = utf8::parseXml ("<a v=\"" + value + "\"/>"))
            value = attribute->getStringAttribute ("v");
    }

    juce::StringArray tags;

    // The empty string as quote characters turns off quote handling, so "a;;b" becomes "a", "" and
    // "b". An absent or empty attribute gives no tags.
    if (value.isNotEmpty())
        tags.addTokens (value, ";", "");

    return tags;
}

// A file that cannot be parsed gives the same empty string as a preset without notes, so callers
// cannot tell the two apart.
juce::String readNotesFromPresetFile (const juce::File& file)
{
    if (const auto xml = readRoot (file))
        return xml->getStringAttribute ("Notes");

    return {};
}

// Reads the whole preset, changes one property of its root and writes the whole preset back, so
// the other content passes through the tree. A file that gives no valid tree is left untouched.
static juce::Result writeAttribute (const juce::File& file, const juce::String& name, const juce::String& value)
{
    auto tree = UserPresetFiles::readPresetFile (file);

    if (! tree.isValid())
        return juce::Result::fail ("No preset: " + file.getFullPathName());

    tree.setProperty (name, value, nullptr);
    return UserPresetFiles::writePresetFile (file, tree);
}

juce::Result writeTagsToPresetFile (const juce::File& file, const juce::StringArray& tags)
{
    // Joined at ";", a tag holding one would come back as two.
    for (const auto& t : tags)
        if (t.containsAnyOf (";\""))
            return juce::Result::fail ("The tags of " + file.getFullPathName() + " are not written: the tag " + t.quoted()
                                       + " holds a \";\" or a '\"', which a preset's tags cannot hold");

    return writeAttribute (file, "Tags", tags.joinIntoString (";"));
}

juce::Result writeNotesToPresetFile (const juce::File& file, const juce::String& notes)
{
    return writeAttribute (file, "Notes", notes);
}

// Besides typed names, importCollection() depends on this through resolveTarget(), which runs it
// on each part of a stored path. Loosening a rule here therefore also widens where an import may
// write.
juce::Result checkName (const juce::String& name)
{
    if (name.trim().isEmpty())
        return juce::Result::fail ("The name must not be empty");

    // ".." is refused anywhere in the name, so "a..b" fails as well as "../a".
    if (name.containsAnyOf ("/\\") || name.contains (".."))
        return juce::Result::fail ("The name must not contain \"/\", \"\\\" or \"..\"");

    if (name.startsWithChar ('.'))
        return juce::Result::fail ("The name must not start with \".\"");

    // The character pointer steps by code point, not by byte, so characters outside ASCII pass.
    // Tab, line feed and DEL (0x7f) are refused.
    for (auto t = name.getCharPointer(); ! t.isEmpty(); ++t)
        if (*t < 0x20 || *t == 0x7f)
            return juce::Result::fail ("The name must not contain control characters");

    return juce::Result::ok();
}

bool isValidTagName (const juce::String& name)
{
    return name.isNotEmpty() && ! name.containsAnyOf (";\"");
}

//==============================================================================
juce::Identifier getFavoriteKey (const juce::File& presetFile)
{
    // The key is built from the last three path levels: base is the folder three levels above the
    // file. For "/root/Bank/Cat/My Sound.preset" the base is "/root", the relative path without
    // its extension is "Bank/Cat/My Sound", separators become "_" and the space is dropped, which
    // gives "Bank_Cat_MySound". Changing any step changes the keys, and marks already stored in a
    // "db.json" would no longer be found.
    if (presetFile.getFileExtension() != ".preset")
        return {};

    const auto base = presetFile.getParentDirectory().getParentDirectory().getParentDirectory();
    auto key = presetFile.getRelativePathFrom (base).replaceCharacter ('\\', '/');
    key = key.upToFirstOccurrenceOf (".preset", false, false);
    key = key.replaceCharacters ("/\\'", "___").removeCharacters (" \t!+&");

    // A character outside this set leaves the preset without a key, and so without a favourite
    // mark. "v1.2.preset" is such a case, since the dot in "v1.2" is not allowed.
    static const juce::String allowed ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-:#@$%");

    if (key.isEmpty() || ! key.containsOnly (allowed))
        return {};

    return juce::Identifier (key);
}

// A preset that is missing on disk, has no key or has no entry simply counts as not marked; no
// failure is reported.
bool readFavoriteFlag (const juce::var& database, const juce::File& presetFile)
{
    if (! presetFile.existsAsFile() || ! presetFile.getFileName().endsWithIgnoreCase (".preset"))
        return false;

    // JUCE counts arrays as objects too.
    if (database.getDynamicObject() == nullptr)
        return false;

    const auto key = getFavoriteKey (presetFile);

    if (! key.isValid())
        return false;

    const auto& entry = database.getProperty (key, {});
    return entry.getDynamicObject() != nullptr && (bool) entry.getProperty ("Favorite", false);
}

// Changes the object in place. A juce::var refers to its object by reference count, so plain
// copies of the database see the change too; a caller that wants to try a mark first must pass a
// clone.
bool writeFavoriteFlag (juce::var& database, const juce::File& presetFile, bool favorite)
{
    auto* object = database.getDynamicObject();
    const auto key = getFavoriteKey (presetFile);

    if (object == nullptr || ! key.isValid())
        return false;

    // This var shares the stored object, so setting "Favorite" through it below reaches the
    // database without storing the entry again.
    auto entry = object->getProperty (key);

    // A missing entry, or one that is no object, is replaced by a new object. An existing object
    // keeps its other properties.
    if (entry.getDynamicObject() == nullptr)
    {
        entry = juce::var (new juce::DynamicObject());
        object->setProperty (key, entry);
    }

    entry.getDynamicObject()->setProperty ("Favorite", favorite);
    return true;
}

//==============================================================================
FavoriteDatabase::FavoriteDatabase (const juce::File& rootFolder)
    : root (rootFolder)
{
    read();
}

FavoriteDatabase::~FavoriteDatabase()
{
    // Flushes a change still waiting for the timer. The result is dropped, so a caller that needs
    // to know of a failure must call writePending() itself beforehand.
    writePending();
}

void FavoriteDatabase::setRootFolder (const juce::File& newRoot)
{
    if (newRoot == root)
        return;

    // This must come before root changes: writePending() uses root, data and readResult together,
    // and the old marks would otherwise go into the new folder.
    writePending();
    root = newRoot;
    read();
}

// After a failure data is still an empty object, so isFavorite() and getData() keep working, while
// the failed readResult makes setFavorite() and writePending() refuse.
void FavoriteDatabase::read()
{
    readResult = readDatabase (root, data);

    if (readResult.failed())
        data = juce::var (new juce::DynamicObject());
}

juce::Result FavoriteDatabase::readDatabase (const juce::File& rootFolder, juce::var& result)
{
    result = juce::var (new juce::DynamicObject());
    const auto file = rootFolder.getChildFile ("db.json");

    // A missing file counts as success, which is what lets the first mark in a new root create it.
    if (! file.exists())
        return juce::Result::ok();

    // A pipe or a device in its place is no list either.
    juce::String text;

    if (const auto r = platform::loadFileAsString (file, maxFileBytes, text); r.failed())
    {
        juce::Logger::writeToLog (r.getErrorMessage());
        return r;
    }

    // Nothing there, nothing to keep.
    if (text.trim().isEmpty())
        return juce::Result::ok();

    juce::var parsed;

    if (const auto r = utf8::parseJsonOfFile (file, text, parsed, maxNesting); r.failed())
        return r;

    // JUCE counts arrays as objects too.
    if (parsed.getDynamicObject() == nullptr)
    {
        const auto r = juce::Result::fail (file.getFullPathName().quoted() + ": The favourites list holds no JSON object");
        juce::Logger::writeToLog (r.getErrorMessage());
        return r;
    }

    // Assigned only after all checks have passed; on the failing paths the caller holds the empty
    // object set at the start.
    result = parsed;
    return juce::Result::ok();
}

// Uses the same nesting and size limits as readDatabase(), so the two must be changed together.
juce::Result FavoriteDatabase::toFileText (const juce::File& file, const juce::var& database, juce::String& text)
{
    return utf8::writeJsonOfFile (file, database, text, false, 15, maxNesting, maxFileBytes);
}

bool FavoriteDatabase::isFavorite (const juce::File& presetFile) const
{
    return readFavoriteFlag (data, presetFile);
}

// Changes memory and schedules a write; success here does not mean the file is written yet. The
// new state goes to disk through markChanged() and writePending().
juce::Result FavoriteDatabase::setFavorite (const juce::File& presetFile, bool favorite)
{
    const auto file = root.getChildFile ("db.json");

    if (readResult.failed())
        return juce::Result::fail (readResult.getErrorMessage() + "\nThe favourites list is left as it is: no mark is stored in it");

    const auto key = getFavoriteKey (presetFile);
    auto* object = data.getDynamicObject();

    if (object == nullptr || ! key.isValid())
        return juce::Result::fail (presetFile.getFileName().quoted() + " has no name a favourites list can hold");

    // A list its reader would refuse is not made: the mark is tried on a copy.
    auto trial = data.clone();
    // The clone is deep, so a refused mark leaves data as it was. The text made from it serves
    // only as the check and is built again when the file is written.
    writeFavoriteFlag (trial, presetFile, favorite);
    juce::String text;

    if (const auto r = toFileText (file, trial, text); r.failed())
        return juce::Result::fail (r.getErrorMessage() + "\nThe mark of " + presetFile.getFileName().quoted() + " is not stored");

    // Cannot fail here, since the object and the key were checked above.
    writeFavoriteFlag (data, presetFile, favorite);
    markChanged();
    return juce::Result::ok();
}

void FavoriteDatabase::markChanged()
{
    pending = true;
    // Starting a running JUCE timer begins its countdown anew. Marks set at 0 ms and 300 ms
    // therefore lead to a single write at about 800 ms.
    startTimer (writeDelayMs);
}

juce::Result FavoriteDatabase::writePending()
{
    // JUCE timers repeat until stopped, so this also makes the timer fire just once per series of
    // changes.
    stopTimer();

    if (! pending)
        return juce::Result::ok();

    // Cleared before the checks below, so a write that fails is not repeated by itself. The marks
    // stay in data, and the next markChanged() schedules the whole list again.
    pending = false;

    // What could not be read is no list to write over.
    if (readResult.failed())
        return readResult;

    if (! root.isDirectory())
        return juce::Result::fail ("No folder " + root.getFullPathName());

    const auto file = root.getChildFile ("db.json");
    juce::String written;

    if (const auto r = toFileText (file, data, written); r.failed())
        return juce::Result::fail (r.getErrorMessage() + "; it is not written");

    auto text = textRewrite::withLineFeeds (written);
    return UserPresetFiles::replaceFileAtomically (root.getChildFile ("db.json"), text);
}

void FavoriteDatabase::timerCallback()
{
    writePending();
}

//==============================================================================
namespace Exchange
{
juce::MemoryBlock compressTree (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    {
        // The inner scope matters: the compressor flushes its last bytes when it is destroyed, and
        // reading out before that would give a truncated stream.
        juce::GZIPCompressorOutputStream zipper (out, 9);
        tree.writeToStream (zipper);
    }
    return out.getMemoryBlock();
}

// Shared end of the file and clipboard imports. Each failure gives the same message and leaves
// result invalid, so callers need not look at the cause.
juce::Result decompressCollection (const void* data, size_t numBytes, juce::ValueTree& result)
{
    result = {};
    static const juce::Result corrupt = juce::Result::fail ("Preset Data is corrupt");

    // The decoded limit also bounds the compressed input, before any inflating starts.
    if (data == nullptr || numBytes == 0 || numBytes > maxDecodedBytes)
        return corrupt;

    juce::MemoryBlock raw;

    if (! inflate::inflateBounded (data, numBytes, raw, maxDecodedBytes))
        return corrupt;

    if (raw.getSize() == 0)
        return corrupt;

    juce::ValueTree tree;

    if (ValueTreeStream::read (raw.getData(), raw.getSize(), tree, "PresetCollection").failed())
        return corrupt;

    result = tree;
    return juce::Result::ok();
}

juce::String createClipboardText (const juce::ValueTree& collection)
{
    // toBase64Encoding() writes JUCE's own form, with the byte count and a dot in front of the
    // characters, so the decoder in parseClipboardText() has to accept that form.
    return juce::String (startMarker) + compressTree (collection).toBase64Encoding() + endMarker;
}

juce::Result parseClipboardText (const juce::String& text, juce::ValueTree& result)
{
    result = {};

    // The markers must be the very first and last characters; even a space or a line break around
    // them makes the text count as no preset data.
    if (! text.startsWith (startMarker) || ! text.endsWith (endMarker))
        return juce::Result::fail ("No preset data found in clipboard");

    const auto corrupt = juce::Result::fail ("Preset Data is corrupt");
    const auto encoded = text.fromFirstOccurrenceOf (startMarker, false, false).upToFirstOccurrenceOf (endMarker, false, false);

    juce::MemoryBlock bytes;

    if (! base64::decode (encoded, bytes, maxDecodedBytes) || bytes.getSize() == 0)
        return corrupt;

    return decompressCollection (bytes.getData(), bytes.getSize(), result);
}

// Applies the same name rules as cleanFileList() but leaves out folders and the
// "RequiredExpansions" test, so presets needing an expansion are collected too.
static juce::Array<juce::File> findCollectable (const juce::File& folder)
{
    juce::Array<juce::File> result;

    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
    {
        if (f.isDirectory())
            continue;

        if (f.isHidden() || f.getFileName().startsWithChar ('.') || f.getFileExtension() != ".preset")
            continue;

        result.add (f);
    }

    return result;
}

// All or nothing: one file that does not parse ends the collection and clears result. A folder
// without presets succeeds with a tree that has no children.
juce::Result collectPresets (const juce::File& rootFolder, const juce::File& searchFolder, juce::ValueTree& result)
{
    juce::ValueTree collection ("PresetCollection");

    for (const auto& f : findCollectable (searchFolder))
    {
        auto xml = utf8::parseXmlFile (f);

        if (xml == nullptr)
        {
            result = {};
            return juce::Result::fail ("The preset " + f.getFullPathName() + " could not be found");
        }

        // Set on the parsed copy, so the preset on disk does not change. With the root "/P", the
        // file "/P/Bank/Cat/A.preset" gets "Bank/Cat/A.preset"; forward slashes keep the path
        // usable on other platforms.
        xml->setAttribute ("FilePath", f.getRelativePathFrom (rootFolder).replaceCharacter ('\\', '/'));
        collection.appendChild (ValueTreeConversion::fromXml (*xml), nullptr);
    }

    result = collection;
    return juce::Result::ok();
}

juce::File withCollectionExtension (const juce::File& file)
{
    return file.withFileExtension ("wvo");
}

// Measures the uncompressed form, because the import's limit applies after inflating. The limit is
// 67108864 bytes: a tree of 70 million bytes is refused even if it would compress to a few.
juce::Result checkCollection (const juce::ValueTree& collection)
{
    juce::MemoryOutputStream out;
    collection.writeToStream (out);
    const auto notRead = juce::String ("The presets would not be imported again: ");

    if (out.getDataSize() > maxDecodedBytes)
        return juce::Result::fail (notRead + "they take more than " + juce::String (maxDecodedBytes) + " bytes");

    if (const auto r = ValueTreeStream::check (out.getData(), out.getDataSize()); r.failed())
        return juce::Result::fail (notRead + r.getErrorMessage());

    return juce::Result::ok();
}

juce::Result writeCollectionFile (const juce::File& file, const juce::ValueTree& collection)
{
    if (const auto r = checkCollection (collection); r.failed())
        return r;

    const auto bytes = compressTree (collection);

    // JUCE writes the data to a temporary file and then swaps it in, so a failed write does not
    // leave a partly written collection.
    if (! file.replaceWithData (bytes.getData(), bytes.getSize()))
        return juce::Result::fail ("Can't write " + file.getFullPathName());

    return juce::Result::ok();
}

juce::Result readCollectionFile (const juce::File& file, juce::ValueTree& result)
{
    result = {};
    juce::MemoryBlock bytes;

    // Read as it was when checked: a pipe or a device put in its place is not.
    if (platform::readRegularFile (file, (juce::int64) maxDecodedBytes, bytes).failed())
        return juce::Result::fail ("Preset Data is corrupt");

    return decompressCollection (bytes.getData(), bytes.getSize(), result);
}

// Returns an empty File for a path that is refused, which importCollection() counts as not
// updated. With no category folder, "Bank/Cat/A.preset" becomes that path below rootFolder; with
// an existing category "/P/X/Y" it becomes "/P/X/Y/A.preset".
static juce::File resolveTarget (const juce::File& rootFolder, const juce::File& category, const juce::String& relativePath)
{
    const auto path = relativePath.replaceCharacter ('\\', '/');

    if (path.isEmpty() || path.startsWithChar ('/') || juce::File::isAbsolutePath (path))
        return {};

    // Empty pieces are kept by the split, so "Bank//A.preset" has an empty part, which checkName()
    // refuses.
    juce::StringArray parts;
    parts.addTokens (path, "/", "");

    // Each part is a name the user could have typed: no "..", no hidden names.
    for (const auto& p : parts)
        if (checkName (p).failed())
            return {};

    if (! parts[parts.size() - 1].endsWith (".preset"))
        return {};

    // Only the file name is used here, but the folder parts have been checked by now, so a path
    // with a bad folder is refused in this mode too.
    if (category.isDirectory())
        return category.getChildFile (parts[parts.size() - 1]);

    auto target = rootFolder;

    for (const auto& p : parts)
        target = target.getChildFile (p);

    return target.isAChildOf (rootFolder) ? target : juce::File();
}

// Each child stands alone: a failure is counted and the loop goes on, and presets already written
// stay. The two counts add up to the number of children.
ImportCount importCollection (const juce::File& rootFolder, const juce::File& category,
                              const juce::ValueTree& collection, bool replaceExisting)
{
    ImportCount count;

    for (const auto& child : collection)
    {
        // A child without "FilePath" gives an empty string, which resolveTarget() refuses.
        const auto target = resolveTarget (rootFolder, category, child.getProperty ("FilePath").toString());

        if (target == juce::File())
        {
            ++count.notUpdated;
            continue;
        }

        // The path belongs to the collection and not to the preset, so it is removed before
        // writing. Working on a copy keeps the caller's tree complete for another import.
        auto preset = child.createCopy();
        preset.removeProperty ("FilePath", nullptr);

        // Tested before the folder is created, so a skipped preset touches nothing on disk.
        if (! replaceExisting && target.existsAsFile())
        {
            ++count.notUpdated;
            continue;
        }

        // createDirectory() also succeeds for a folder that exists and creates missing parents;
        // the preset is written only if it succeeded.
        if (! target.getParentDirectory().createDirectory().wasOk()
            || UserPresetFiles::writePresetFile (target, preset).failed())
        {
            ++count.notUpdated;
            continue;
        }

        ++count.imported;
    }

    return count;
}

juce::String getImportMessage (const ImportCount& count)
{
    auto text = juce::String (count.imported) + " presets were imported from the collection";

    if (count.notUpdated > 0)
        text << "\n" << juce::String (count.notUpdated) << " presets were not updated.";

    return text;
}
} // namespace Exchange

//==============================================================================
std::shared_ptr<TagCache> TagCache::getShared()
{
    // Initialised once, on the first call, even if several threads arrive together. The static
    // pointer keeps the cache alive after other holders let go.
    static std::shared_ptr<TagCache> cache = std::make_shared<TagCache>();
    return cache;
}

juce::int64 TagCache::hashPath (const juce::String& path) noexcept
{
    // Unsigned, so that long paths wrap around with defined behaviour instead of overflowing a
    // signed type. For "ab" the result is 97 * 101 + 98 = 9895.
    juce::uint64 h = 0;

    for (auto t = path.getCharPointer(); ! t.isEmpty(); ++t)
        h = h * 101 + (juce::uint64) *t;

    return (juce::int64) h;
}

void TagCache::setRootFolder (const juce::File& newRoot)
{
    if (newRoot != rootFolder)
    {
        // The old entries stay in place until rebuild() runs, so a lookup in between still answers
        // for the previous root.
        rootFolder = newRoot;
        dirty = true;
    }
}

// A failure does not mean nothing was set: from "Bass", "a;b" and "" the name "Bass" is stored and
// the other two are reported.
juce::Result TagCache::setTagNames (const juce::StringArray& names)
{
    juce::StringArray accepted, refused;

    for (const auto& n : names)
        (isValidTagName (n) ? accepted : refused).add (n);

    tagNames = accepted;

    if (refused.isEmpty())
        return juce::Result::ok();

    return juce::Result::fail ("Tag names must not be empty or contain ';' or '\"': " + refused.joinIntoString (", "));
}

// Works on the entries as they stand and does not rebuild. With "Bass" and "Dark" selected, an
// entry tagged only "Bass" is hidden, and one tagged "Bass", "Dark" and "Warm" is shown. New
// entries start hidden, so this has to run after a rebuild.
void TagCache::updateShownFlags (const juce::Array<juce::Identifier>& selected)
{
    for (auto& e : entries)
    {
        e.shown = true;

        for (const auto& t : selected)
            if (! e.tags.contains (t))
                e.shown = false;
    }
}

// Compares path hashes only, in a linear search. The returned pointer points into entries and
// becomes invalid with the next rebuild that clears them; null means the file was not there at the
// last one.
const TagCache::Entry* TagCache::findEntry (const juce::File& presetFile) const
{
    const auto h = hashPath (presetFile.getFullPathName());

    for (const auto& e : entries)
        if (e.pathHash == h)
            return &e;

    return nullptr;
}

void TagCache::rebuild (bool force)
{
    // Only a new root sets dirty again, so presets edited or added below the same root are picked
    // up only with force or after the caller sets dirty.
    if (! force && ! dirty)
        return;

    entries.clear();

    // The null controller leaves out the "RequiredExpansions" test, so such presets get entries
    // too and are not parsed an extra time.
    for (const auto& f : findPresetFiles (nullptr, rootFolder, true))
    {
        Entry e;
        e.pathHash = hashPath (f.getFullPathName());

        // Empty pieces, as in "a;;b", are skipped because a juce::Identifier must not be empty. A
        // preset without tags still gets an entry, so findEntry() finds it.
        for (const auto& t : readTagsFromPresetFile (f))
            if (t.isNotEmpty())
                e.tags.add (juce::Identifier (t));

        entries.add (e);
    }

    dirty = false;
}

} // namespace taiv::PresetBrowserFiles
