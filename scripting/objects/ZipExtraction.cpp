#include "scripting/objects/ZipExtraction.h"

#include "core/platform/Platform.h"
#include "core/util/NumberText.h"
#include "core/util/Utf8.h"
#include "scripting/objects/ScriptFile.h"

#include <cstring>
#include <limits>

namespace taiv
{

PartUpdater::PartUpdater (std::function<void()> f, int intervalMs) : function (std::move (f))
{
    startTimer (intervalMs);
}

PartUpdater::~PartUpdater()
{
    const juce::ScopedLock sl (lock);
    stopTimer();
    function = nullptr;
}

void PartUpdater::timerCallback()
{
    const juce::ScopedLock sl (lock);

    if (function)
        function();
}

namespace ScriptingObjects
{

namespace
{
const juce::Identifier zipStatusId ("Status"), zipProgressId ("Progress"), zipBytesId ("TotalBytesWritten"),
    zipCancelId ("Cancel"), zipTargetId ("Target"), zipCurrentFileId ("CurrentFile"), zipErrorId ("Error");

juce::uint32 littleEndian16 (const unsigned char* p) { return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8); }
juce::uint32 littleEndian32 (const unsigned char* p) { return littleEndian16 (p) | (littleEndian16 (p + 2) << 16); }

void putLittleEndian16 (unsigned char* p, juce::uint32 v) { p[0] = (unsigned char) v; p[1] = (unsigned char) (v >> 8); }
void putLittleEndian32 (unsigned char* p, juce::uint32 v) { putLittleEndian16 (p, v); putLittleEndian16 (p + 2, v >> 16); }

/** Up to numBytes of the file at `at`, as many as it holds there. */
int readAt (platform::RegularFileStream& in, juce::int64 at, void* dest, int numBytes)
{
    in.setPosition (at);
    int got = 0;

    while (got < numBytes)
    {
        const auto n = in.read (static_cast<char*> (dest) + got, numBytes - got);

        if (n <= 0)
            break;

        got += n;
    }

    return got;
}

/** A zip archive as JUCE's reader is shown it. JUCE reads an archive's
    directory with one read into memory of everything from the directory's
    first record to the file's end, comments included, and takes a file
    without a directory for one whose directory starts at its first byte.
    Instead the directory is read here record by record, each record's
    comment and extra field skipped unread, and the view puts the records it
    found, without those, at the directory's place, closed by an end record
    of its own: the file before the directory (the entries' data) is read as
    it is, through the descriptor checked. What the view holds is what JUCE
    keeps of each entry anyway, its name and fixed fields. */
class ArchiveView : public juce::InputStream
{
public:
    ArchiveView (std::unique_ptr<platform::RegularFileStream> s, juce::int64 directoryStart, juce::MemoryBlock records)
        : source (std::move (s)), start (directoryStart), directory (std::move (records))
    {
    }

    juce::int64 getTotalLength() override { return start + (juce::int64) directory.getSize(); }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 p) override
    {
        position = juce::jlimit ((juce::int64) 0, getTotalLength(), p);
        return position == p;
    }

    int read (void* dest, int numBytes) override
    {
        int got = 0;

        if (numBytes > 0 && position < start)
        {
            got = readAt (*source, position, dest, (int) juce::jmin ((juce::int64) numBytes, start - position));
            position += got;

            if (position < start)
                return got;
        }

        const auto n = (int) juce::jlimit ((juce::int64) 0, (juce::int64) (numBytes - got), getTotalLength() - position);

        if (n > 0)
        {
            std::memcpy (static_cast<char*> (dest) + got, static_cast<const char*> (directory.getData()) + (position - start), (size_t) n);
            position += n;
        }

        return got + n;
    }

private:
    std::unique_ptr<platform::RegularFileStream> source;
    const juce::int64 start;
    const juce::MemoryBlock directory;
    juce::int64 position = 0;
};

constexpr int endRecordBytes = 22, recordBytes = 46;

/** The position of the directory's end record, searched backwards through the
    last megabyte as JUCE searches it; -1 when there is none. */
juce::int64 findEndRecord (platform::RegularFileStream& in, juce::int64 length, juce::Result& result)
{
    const auto tail = (int) juce::jmin (length, (juce::int64) 1 << 20);
    juce::HeapBlock<unsigned char> bytes ((size_t) juce::jmax (1, tail));
    const auto tailStart = length - tail;

    if (readAt (in, tailStart, bytes.get(), tail) != tail)
    {
        result = in.getStatus().failed() ? in.getStatus() : juce::Result::fail ("Can't read " + in.getFile().getFullPathName().quoted());
        return -1;
    }

    for (int i = tail - endRecordBytes; i >= 0; --i)
        if (littleEndian32 (bytes + i) == 0x06054b50)
            return tailStart + i;

    return -1;
}
// JUCE keeps a zip entry's name bytes as they are; malformed UTF-8 must never
// reach juce::File, whose path walks then never end.
bool isValidName (const juce::String& name)
{
    const auto* bytes = name.toRawUTF8();
    return utf8::isValid (bytes, std::strlen (bytes));
}
} // namespace

ZipExtraction::ZipExtraction (const juce::File& a, const juce::File& t, bool o, ReportFunction r)
    : archive (a), target (t), overwrite (o), report (std::move (r))
{
}

juce::Result ZipExtraction::openArchive (const juce::File& archive, std::unique_ptr<juce::ZipFile>& result)
{
    bool isFile = false;
    return openArchive (archive, result, isFile);
}

juce::Result ZipExtraction::openArchive (const juce::File& archive, std::unique_ptr<juce::ZipFile>& result, bool& isFile)
{
    result = std::make_unique<juce::ZipFile> (nullptr, false);
    std::unique_ptr<platform::RegularFileStream> in;
    isFile = false;

    if (const auto r = platform::openRegularFile (archive, std::numeric_limits<juce::int64>::max(), in); r.failed())
        return r;

    isFile = true;

    const auto name = archive.getFullPathName().quoted();
    const auto length = in->getTotalLength();
    auto r = juce::Result::ok();
    const auto endAt = findEndRecord (*in, length, r);

    // A file without a directory is an archive without entries.
    if (endAt < 0)
        return r;

    unsigned char end[endRecordBytes] = {};
    readAt (*in, endAt, end, endRecordBytes);
    const auto numEntries = (int) littleEndian16 (end + 10);
    auto at = (juce::int64) littleEndian32 (end + 16);
    unsigned char record[recordBytes];

    // Some writers store the offset just past the first record's signature.
    if (at >= 4 && (readAt (*in, at, record, 4) != 4 || littleEndian32 (record) != 0x02014b50)
        && readAt (*in, at - 4, record, 4) == 4 && littleEndian32 (record) == 0x02014b50)
        at -= 4;

    const auto directoryStart = at;
    juce::MemoryOutputStream records;
    int found = 0;

    for (; found < numEntries; ++found)
    {
        if (readAt (*in, at, record, recordBytes) != recordBytes || littleEndian32 (record) != 0x02014b50)
            break;

        const auto nameLength = (int) littleEndian16 (record + 28);

        if (records.getDataSize() + (size_t) (recordBytes + nameLength) > (size_t) maxDirectoryBytes)
            return juce::Result::fail ("The directory of " + name + " holds more than "
                                       + juce::File::descriptionOfSizeInBytes (maxDirectoryBytes) + " of names");

        juce::HeapBlock<char> entryName ((size_t) juce::jmax (1, nameLength));

        if (readAt (*in, at + recordBytes, entryName.get(), nameLength) != nameLength)
            break;

        const auto skipped = (juce::int64) littleEndian16 (record + 30) + littleEndian16 (record + 32);
        putLittleEndian16 (record + 30, 0);
        putLittleEndian16 (record + 32, 0);
        records.write (record, recordBytes);
        records.write (entryName.get(), (size_t) nameLength);
        at += recordBytes + nameLength + skipped;
    }

    if (in->getStatus().failed())
        return in->getStatus();

    if (found == 0)
        return juce::Result::ok();

    unsigned char ownEnd[endRecordBytes] = {};
    putLittleEndian32 (ownEnd, 0x06054b50);
    putLittleEndian16 (ownEnd + 8, (juce::uint32) found);
    putLittleEndian16 (ownEnd + 10, (juce::uint32) found);
    putLittleEndian32 (ownEnd + 12, (juce::uint32) records.getDataSize());
    putLittleEndian32 (ownEnd + 16, (juce::uint32) directoryStart);
    records.write (ownEnd, endRecordBytes);

    result = std::make_unique<juce::ZipFile> (new ArchiveView (std::move (in), directoryStart, records.getMemoryBlock()), true);
    return juce::Result::ok();
}

juce::File ZipExtraction::targetFolderFor (const juce::var& targetValue)
{
    if (targetValue.isString())
    {
        const auto text = numberText::toText (targetValue);

        if (text.startsWith ("/") || text.startsWith ("~"))
            return juce::File (text);
    }

    if (auto* f = dynamic_cast<ScriptFile*> (targetValue.getObject()))
        return f->getFile();

    return {};
}

juce::var ZipExtraction::copyOf (const juce::var& status)
{
    return juce::var (status.getDynamicObject()->clone().get());
}

void ZipExtraction::run()
{
    std::unique_ptr<juce::ZipFile> zipFile;
    bool archiveIsFile = false;
    const auto opened = openArchive (archive, zipFile, archiveIsFile);
    auto& zip = *zipFile;

    auto* templateObject = new juce::DynamicObject();
    templateObject->setProperty (zipStatusId, 0);
    templateObject->setProperty (zipProgressId, 0.0);
    templateObject->setProperty (zipBytesId, (juce::int64) 0);
    templateObject->setProperty (zipCancelId, false);
    templateObject->setProperty (zipTargetId, target.getFullPathName());
    templateObject->setProperty (zipCurrentFileId, juce::String());
    templateObject->setProperty (zipErrorId, juce::String());
    juce::var status (templateObject);

    report (copyOf (status));
    status.getDynamicObject()->setProperty (zipStatusId, 1);

    const int n = zip.getNumEntries();
    juce::int64 total = 0, bytesBefore = 0;

    for (int i = 0; i < n; ++i)
        total += zip.getEntry (i)->uncompressedSize;

    // Without an absolute folder the entries would land relative to the root.
    if (opened.failed())
        status.getDynamicObject()->setProperty (zipErrorId, archiveIsFile ? opened.getErrorMessage() : juce::String ("The archive is no file"));
    else if (target == juce::File())
        status.getDynamicObject()->setProperty (zipErrorId, "No valid target folder");

    for (int i = 0; i < n && target != juce::File(); ++i)
    {
        if (shouldStop())
            return;

        const auto* entry = zip.getEntry (i);
        const auto entrySize = entry->uncompressedSize;

        juce::var entryStatus = copyOf (status);
        auto* entryObject = entryStatus.getDynamicObject();
        entryObject->setProperty (zipProgressId, (double) i / (double) n);
        entryObject->setProperty (zipBytesId, bytesBefore);
        entryObject->setProperty (zipCurrentFileId, isValidName (entry->filename) ? entry->filename : juce::String());

        std::atomic<double> fraction { 0.0 };
        std::unique_ptr<PartUpdater> updater;

        if (entrySize < largeEntrySize)
        {
            if (n <= maxReportedEntries)
                report (entryStatus);
        }
        else
        {
            const auto before = bytesBefore;

            updater = std::make_unique<PartUpdater> ([this, entryStatus, entrySize, before, total, &fraction]
            {
                auto copy = copyOf (entryStatus);
                const auto progress = total > 0 ? ((double) entrySize * fraction.load() + (double) before) / (double) total : 0.0;
                copy.getDynamicObject()->setProperty (zipProgressId, progress);
                report (copy);
            }, partUpdaterIntervalMs);
        }

        const auto result = extractEntry (zip, i, target, overwrite, fraction);
        updater.reset();
        bytesBefore += entrySize;

        if (result.failed())
        {
            entryObject->setProperty (zipErrorId, result.getErrorMessage());
            report (entryStatus);
            status = entryStatus;
            break;
        }

        if ((bool) entryObject->getProperty (zipCancelId))
        {
            entryObject->setProperty (zipErrorId, "User abort");
            report (entryStatus);
            status = entryStatus;
            break;
        }
    }

    auto finalStatus = copyOf (status);
    auto* finalObject = finalStatus.getDynamicObject();
    finalObject->setProperty (zipStatusId, 2);
    finalObject->setProperty (zipProgressId, 1.0);
    finalObject->setProperty (zipBytesId, bytesBefore);
    finalObject->setProperty (zipCurrentFileId, juce::String());
    report (finalStatus);
}

juce::Result ZipExtraction::extractEntry (juce::ZipFile& zip, int index, const juce::File& targetFolder, bool overwrite,
                                          std::atomic<double>& fraction)
{
    const auto* entry = zip.getEntry (index);

    if (entry == nullptr)
        return juce::Result::fail ("Failed to open the zip file for reading");

    if (! isValidName (entry->filename))
        return juce::Result::fail ("Refused entry: its name is no valid text");

    // A link could point anywhere, and later entries would follow it.
    if (entry->isSymbolicLink)
        return juce::Result::fail ("Refused to create symbolic link: " + entry->filename);

    const auto name = entry->filename.replaceCharacter ('\\', '/');
    const auto targetFile = targetFolder.getChildFile (name);

    if (! targetFile.isAChildOf (targetFolder))
        return juce::Result::fail ("Entry outside of the target folder: " + entry->filename);

    if (name.endsWithChar ('/'))
    {
        if (! targetFile.createDirectory())
            return juce::Result::fail ("Failed to create target folder: " + targetFile.getFullPathName());

        fraction.store (1.0);
        return juce::Result::ok();
    }

    const auto parent = targetFile.getParentDirectory();

    if (! parent.createDirectory())
        return juce::Result::fail ("Failed to create target folder: " + parent.getFullPathName());

    if (targetFile.exists())
    {
        if (! overwrite)
            return juce::Result::ok();

        if (targetFile.isDirectory() || ! targetFile.deleteFile())
            return juce::Result::fail ("Failed to write to target file: " + targetFile.getFullPathName());
    }

    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));

    if (in == nullptr)
        return juce::Result::fail ("Failed to open the zip file for reading");

    juce::FileOutputStream out (targetFile, copyBlockSize);

    if (! out.openedOk())
        return juce::Result::fail ("Failed to write to target file: " + targetFile.getFullPathName());

    juce::HeapBlock<char> block (copyBlockSize);
    juce::int64 written = 0;
    const auto size = entry->uncompressedSize;

    for (;;)
    {
        const auto numRead = in->read (block.get(), copyBlockSize);

        if (numRead <= 0)
            break;

        if (! out.write (block.get(), (size_t) numRead))
            return juce::Result::fail ("Failed to write to target file: " + targetFile.getFullPathName());

        written += numRead;
        fraction.store (size > 0 ? juce::jmin (1.0, (double) written / (double) size) : 1.0);
    }

    out.flush();

    if (out.getStatus().failed())
        return juce::Result::fail ("Failed to write to target file: " + targetFile.getFullPathName());

    targetFile.setLastModificationTime (entry->fileTime);
    return juce::Result::ok();
}

} // namespace ScriptingObjects
} // namespace taiv
