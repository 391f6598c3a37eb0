#pragma once

#include "core/platform/Platform.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

namespace taiv::ScriptingObjects
{

/** A zip archive from outside, read through the descriptor checked (only a
    regular file: a folder's reads fail, a device or a pipe never ends) and
    through its directory, record by record, never whole; archives of more
    than 65,535 entries or 4 GB (the format's 64-bit records) included. An
    entry's data is read only when it is written out, and only what the
    directory says of it is written: an entry whose data lies outside the
    file, runs past its end, is packed by an unknown method or encrypted,
    does not inflate, or comes to another size or check sum than the
    directory states, fails with a message naming it. One thread at a time. */
class ZipArchive
{
public:
    struct Entry
    {
        /** The entry's path in the archive: UTF-8, or without the UTF-8 flag
            and where it is no UTF-8, the DOS code page 437; empty when its
            bytes are neither (or hold a zero byte), which hasValidName tells. */
        juce::String name;
        bool hasValidName = false;
        bool isSymbolicLink = false;
        juce::Time fileTime;
        juce::int64 compressedSize = 0, uncompressedSize = 0;
        juce::int64 headerOffset = 0;
        /** Where the data starts, after the local record's own name and extra
            field; -1 where no local record lies at headerOffset. */
        juce::int64 dataStart = -1;
        int method = 0, flags = 0;
        juce::uint32 crc = 0;
    };

    /** The most bytes of names and fixed fields a directory may hold; the
        entries' comments and extra fields are skipped unread. */
    static constexpr juce::int64 maxDirectoryBytes = 64 * 1024 * 1024;

    /** The archive at a path: a file that is no archive is an archive without
        entries. Fails, with an archive without entries, when the file fails
        the check or the directory's names and fixed fields come to more than
        maxDirectoryBytes, when a file that begins as an archive ends before
        its directory's end record (cut short), when its directory holds fewer
        records than its end record states, when two entries share their data,
        or when the entries state more bytes than the archive can inflate to;
        isFile tells whether the file passed the check. */
    static juce::Result open (const juce::File& file, std::unique_ptr<ZipArchive>& result, bool& isFile);
    static juce::Result open (const juce::File& file, std::unique_ptr<ZipArchive>& result);

    /** The most bytes deflate's data may come to for each of its own. */
    static constexpr juce::int64 maxPackingRatio = 1032;

    int getNumEntries() const noexcept { return (int) entries.size(); }

    /** The bytes all entries state, limited to what an int64 holds. */
    juce::int64 getTotalSize() const noexcept { return totalSize (entries); }

    /** Null outside 0 ... getNumEntries() - 1. */
    const Entry* getEntry (int index) const noexcept;

    /** Writes the data of an entry, as stored or inflated, to a stream;
        fraction follows the bytes written (of those the directory states).
        On a failure the stream may hold part of the data. */
    juce::Result writeEntry (int index, juce::OutputStream& out, std::atomic<double>& fraction);

private:
    ZipArchive() = default;

    static juce::int64 totalSize (const std::vector<Entry>& entries) noexcept;

    /** No entry's record and data run into another entry's record, and all
        of them state no more than the archive's bytes can inflate to. */
    static juce::Result checkData (const std::vector<Entry>& entries, juce::int64 archiveBytes, const juce::String& name);

    /** Where the entry's data starts, after its local record; -1 when there
        is no such record in the file. */
    static juce::int64 findData (platform::RegularFileStream& in, const Entry& entry);

    std::unique_ptr<platform::RegularFileStream> source;
    std::vector<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE (ZipArchive)
};

} // namespace taiv::ScriptingObjects
