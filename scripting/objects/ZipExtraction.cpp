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

/** The stream a zip archive is read through. JUCE reads an archive's
    directory with one read into memory of everything from the directory's
    first record on, and takes a file without a directory for one whose
    directory starts at its first byte: such a read is refused unless it
    begins at a directory record (or, for an archive without entries, at its
    end record) and stays within maxDirectoryBytes. JUCE looks for the
    directory's end record in steps of 22 bytes backwards through the last
    megabyte, each step a fresh read of 8 KB: small reads are served from a
    window of the file, loaded to end where a backward read ends, so that the
    look reads that megabyte about once. */
class DirectoryBoundStream : public juce::InputStream
{
public:
    explicit DirectoryBoundStream (std::unique_ptr<platform::RegularFileStream> s) : source (std::move (s)) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 p) override
    {
        position = juce::jmax ((juce::int64) 0, p);
        return position == p;
    }

    int read (void* dest, int numBytes) override
    {
        if (numBytes <= 0)
            return 0;

        if (numBytes > windowBytes)
        {
            source->setPosition (position);
            const auto n = juce::jmax (0, source->read (dest, numBytes));
            position += n;
            return n;
        }

        const auto windowEnd = windowStart + windowLength;
        const bool inWindow = position >= windowStart && position <= windowEnd
                           && (position + numBytes <= windowEnd || windowLength < windowBytes);

        if (! inWindow)
            fill (position < windowStart ? juce::jmax ((juce::int64) 0, position + numBytes - windowBytes) : position);

        const auto n = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numBytes, windowStart + windowLength - position);
        std::memcpy (dest, window + (position - windowStart), (size_t) n);
        position += n;
        return n;
    }

    size_t readIntoMemoryBlock (juce::MemoryBlock& block, ssize_t numBytes) override
    {
        if (numBytes < 0 || (juce::int64) numBytes > ZipExtraction::maxDirectoryBytes)
            return 0;

        const auto start = getPosition();
        char signature[4] = {};
        const bool isDirectory = read (signature, 4) == 4
                              && (std::memcmp (signature, "PK\1\2", 4) == 0 || std::memcmp (signature, "PK\5\6", 4) == 0);
        setPosition (start);

        return isDirectory ? juce::InputStream::readIntoMemoryBlock (block, numBytes) : 0;
    }

private:
    static constexpr int windowBytes = 1 << 16;

    void fill (juce::int64 start)
    {
        windowStart = start;
        windowLength = 0;
        source->setPosition (start);

        while (windowLength < windowBytes)
        {
            const auto n = source->read (window + windowLength, windowBytes - windowLength);

            if (n <= 0)
                break;

            windowLength += n;
        }
    }

    std::unique_ptr<platform::RegularFileStream> source;
    juce::int64 position = 0, windowStart = 0;
    int windowLength = 0;
    char window[windowBytes];
};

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
    std::unique_ptr<platform::RegularFileStream> in;
    const auto r = platform::openRegularFile (archive, std::numeric_limits<juce::int64>::max(), in);

    result = r.wasOk() ? std::make_unique<juce::ZipFile> (new DirectoryBoundStream (std::move (in)), true)
                       : std::make_unique<juce::ZipFile> (nullptr, false);
    return r;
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
    const auto archiveIsFile = openArchive (archive, zipFile).wasOk();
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
    if (! archiveIsFile)
        status.getDynamicObject()->setProperty (zipErrorId, "The archive is no file");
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
