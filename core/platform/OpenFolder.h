#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <set>

namespace taiv::platform
{

/** A folder held by its descriptor, for the unpackers, which write into a
    folder that another program may change meanwhile (a sync client, a second
    extraction): each folder below it is opened without following a link, and
    what is made, written, renamed and removed is named relative to the folder
    opened, never by a path text again. A folder swapped for a link after it
    was opened is never written through. Used by one thread at a time; any
    number may hold the same folder. */
class OpenFolder
{
public:
    OpenFolder() = default;
    ~OpenFolder();
    OpenFolder (OpenFolder&& other) noexcept;
    OpenFolder& operator= (OpenFolder&& other) noexcept;

    /** The folder at a path. A link on the way to it, or the path itself being
        a link, is followed: the caller chose it. */
    static juce::Result open (const juce::File& folder, OpenFolder& result);

    bool isOpen() const noexcept { return fd >= 0; }

    /** The path it was opened by, as its levels were named: for messages. */
    const juce::String& getPath() const noexcept { return path; }

    /** The path text of a name in this folder, for messages. */
    juce::String pathOf (const juce::String& name) const { return path + "/" + name; }

    enum class Kind { none, file, folder, other };

    /** What a name leads to, a link followed; for decisions that only read,
        such as whether a file the user has is kept. */
    Kind kindOf (const juce::String& name) const;

    /** The modification time of what a name leads to, a link followed; none
        when nothing is there. */
    juce::Time getLastModificationTime (const juce::String& name) const;

    enum class Level { opened, missing, link, failed };

    /** Opens the folders of `names` from this one down, each without following
        a link; with `make`, a missing one is made first, and one that another
        writer made meanwhile is as good. `reached` is the path of the last
        level tried: the one that failed, or the one opened. */
    Level openFolders (const juce::StringArray& names, bool make, OpenFolder& result, juce::String& reached) const;

    /** Fills what it is given with a file's content, or fails. */
    using WriteFunction = std::function<juce::Result (juce::OutputStream&)>;

    /** Writes the file `name` whole or not at all: `write` fills a file of a
        fresh name beside it, short enough for any file system and made
        exclusively (not even a dangling link was there), which then takes the
        name's place (a file or a link of that name is replaced, never what a
        link points to), with the modification time given unless that is none.
        Where anything fails, the fresh file is removed again. `fileFailed`
        tells whether the failure lay with the file (its making, a write, its
        rename) rather than with what `write` gave. */
    juce::Result writeFile (const juce::String& name, const WriteFunction& write, juce::Time modificationTime,
                            bool& fileFailed) const;

    /** Moves the file `name` of this folder to `newName` in `destination`,
        which may be this folder or lie on another file system (the bytes are
        then copied and the file here removed once they are whole there). What
        had `newName` stays as it was until the new file is complete. Only a
        regular file moves, never a link or what it points to. */
    juce::Result moveFile (const juce::String& name, const OpenFolder& destination, const juce::String& newName) const;

    /** Removes the file or link `name` (never what a link points to); none
        there is as good. */
    juce::Result removeFile (const juce::String& name) const;

    /** Removes the fresh files writeFile() left here when its writer was cut
        off (a crash, a power loss, a full disk at the close), so that the next
        extraction into the folder clears what an earlier one left. A file a
        writer still fills, in this process or another, is held by a lock and
        kept; only files named as writeFile() names them are looked at. */
    void removeLeftovers() const;

    /** The levels of a relative path ('/' between them), empty and "." levels
        dropped; ".." takes back the level before when climbing is allowed.
        False for an absolute path (a leading '/' or '~'), a path that climbs
        above its start, or one with ".." where climbing is not allowed. */
    static bool splitRelativePath (const juce::String& text, bool allowClimbing, juce::StringArray& levels);

private:
    OpenFolder (int descriptor, const juce::String& path) noexcept : fd (descriptor), path (path) {}

    void close() noexcept;

    int fd = -1;
    juce::String path;

    JUCE_DECLARE_NON_COPYABLE (OpenFolder)
};

/** The folders an extraction has cleared of leftovers: each is cleared once,
    before the first file it takes. */
class LeftoverSweep
{
public:
    void sweepOnce (const OpenFolder& folder)
    {
        if (folder.isOpen() && swept.insert (folder.getPath()).second)
            folder.removeLeftovers();
    }

private:
    std::set<juce::String> swept;
};

} // namespace taiv::platform
