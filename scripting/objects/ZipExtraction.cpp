#include "scripting/objects/ZipExtraction.h"

#include "core/platform/Platform.h"
#include "core/util/NumberText.h"
#include "scripting/objects/ScriptFile.h"

#include <cstdio>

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
} // namespace

ZipExtraction::ZipExtraction (const juce::File& a, const juce::File& t, bool o, ReportFunction r)
    : archive (a), target (t), overwrite (o), report (std::move (r))
{
}

juce::File ZipExtraction::targetFolderFor (const juce::var& targetValue)
{
    if (targetValue.isString())
    {
        const auto text = numberText::toText (targetValue);

        if (text.startsWith ("/") || text.startsWith ("~"))
            return platform::fileOfAbsolutePath (text);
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
    std::unique_ptr<ZipArchive> zipArchive;
    bool archiveIsFile = false;
    const auto opened = ZipArchive::open (archive, zipArchive, archiveIsFile);
    auto& zip = *zipArchive;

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
    const juce::int64 total = zip.getTotalSize();
    juce::int64 bytesBefore = 0;

    // Without an absolute folder the entries would land relative to the root.
    const auto freeBytes = target != juce::File() ? target.getBytesFreeOnVolume() : 0;
    auto fits = true;

    if (opened.failed())
        status.getDynamicObject()->setProperty (zipErrorId, archiveIsFile ? opened.getErrorMessage() : juce::String ("The archive is no file"));
    else if (target == juce::File())
        status.getDynamicObject()->setProperty (zipErrorId, "No valid target folder");
    else if (freeBytes > 0 && total > freeBytes)
    {
        fits = false;
        status.getDynamicObject()->setProperty (zipErrorId, "The entries of " + archive.getFullPathName().quoted() + " need "
                                                                + juce::File::descriptionOfSizeInBytes (total) + ", more than the "
                                                                + juce::File::descriptionOfSizeInBytes (freeBytes) + " free for them");
    }

    for (int i = 0; i < n && target != juce::File() && fits; ++i)
    {
        if (shouldStop())
            return;

        const auto* entry = zip.getEntry (i);
        const auto entrySize = entry->uncompressedSize;

        juce::var entryStatus = copyOf (status);
        auto* entryObject = entryStatus.getDynamicObject();
        entryObject->setProperty (zipProgressId, (double) i / (double) n);
        entryObject->setProperty (zipBytesId, bytesBefore);
        entryObject->setProperty (zipCurrentFileId, entry->name);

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

juce::Result ZipExtraction::makeFoldersWithin (const juce::File& targetFolder, const juce::File& folder)
{
    if (! targetFolder.isDirectory() && ! targetFolder.createDirectory())
        return juce::Result::fail ("Failed to create target folder: " + targetFolder.getFullPathName());

    juce::Array<juce::File> levels;

    for (auto f = folder; f != targetFolder && f.isAChildOf (targetFolder); f = f.getParentDirectory())
        levels.insert (0, f);

    for (const auto& level : levels)
    {
        if (! level.exists() && ! level.createDirectory())
            return juce::Result::fail ("Failed to create target folder: " + level.getFullPathName());

        if (! level.isDirectory() || ! platform::isReallyWithin (level, targetFolder))
            return juce::Result::fail ("Entry outside of the target folder: " + level.getFullPathName());
    }

    return juce::Result::ok();
}

juce::Result ZipExtraction::extractEntry (ZipArchive& zip, int index, const juce::File& targetFolder, bool overwrite,
                                          std::atomic<double>& fraction)
{
    const auto* entry = zip.getEntry (index);

    if (entry == nullptr)
        return juce::Result::fail ("Failed to open the zip file for reading");

    if (! entry->hasValidName)
        return juce::Result::fail ("Refused entry: its name is no valid text");

    // A link could point anywhere, and later entries would follow it.
    if (entry->isSymbolicLink)
        return juce::Result::fail ("Refused to create symbolic link: " + entry->name);

    const auto name = entry->name.replaceCharacter ('\\', '/');
    const auto targetFile = targetFolder.getChildFile (name);

    // "./" and the like name the target itself: nothing to make.
    if (targetFile == targetFolder && name.endsWithChar ('/'))
        return makeFoldersWithin (targetFolder, targetFolder);

    if (! targetFile.isAChildOf (targetFolder))
        return juce::Result::fail ("Entry outside of the target folder: " + entry->name);

    const auto isFolder = name.endsWithChar ('/');
    const auto folder = isFolder ? targetFile : targetFile.getParentDirectory();

    // The path's text stays inside the target; a link already in the target
    // could still lead out of it, so each folder written into is checked by
    // its real path, level by level, before anything is made below it.
    if (const auto made = makeFoldersWithin (targetFolder, folder); made.failed())
        return made;

    if (isFolder)
    {
        fraction.store (1.0);
        return juce::Result::ok();
    }

    if (targetFile.exists() && ! overwrite)
        return juce::Result::ok();

    if (targetFile.isDirectory())
        return juce::Result::fail ("Failed to write to target file: " + targetFile.getFullPathName());

    // Written beside the target and moved over it only once whole: a broken
    // entry leaves the user's file as it was. The move replaces a link at the
    // target's place, never what it points to.
    const auto part = platform::createUniqueFile (folder, targetFile.getFileName() + ".part", {});

    if (part == juce::File())
        return juce::Result::fail ("Failed to write to target file: " + targetFile.getFullPathName());

    auto written = juce::Result::ok();

    {
        juce::FileOutputStream out (part, copyBlockSize);

        if (! out.openedOk())
            written = juce::Result::fail ("Failed to write to target file: " + targetFile.getFullPathName());
        else
        {
            written = zip.writeEntry (index, out, fraction);
            out.flush();

            if (out.getStatus().failed())
                written = juce::Result::fail ("Failed to write to target file: " + targetFile.getFullPathName());
        }
    }

    if (written.wasOk() && ::rename (part.getFullPathName().toRawUTF8(), targetFile.getFullPathName().toRawUTF8()) != 0)
        written = juce::Result::fail ("Failed to write to target file: " + targetFile.getFullPathName());

    // What an entry's data does not give is not left as if it had.
    if (written.failed())
    {
        part.deleteFile();
        return written;
    }

    targetFile.setLastModificationTime (entry->fileTime);
    return juce::Result::ok();
}

} // namespace ScriptingObjects
} // namespace taiv
