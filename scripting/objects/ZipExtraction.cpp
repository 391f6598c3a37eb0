#include "scripting/objects/ZipExtraction.h"

#include "core/util/NumberText.h"
#include "scripting/objects/ScriptFile.h"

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
    // Before: what the entries so far stated, for the progress; written:
    // what of it reached the folder.
    juce::int64 bytesBefore = 0, bytesWritten = 0;
    platform::OpenFolder folder;
    platform::LeftoverSweep sweep;
    juce::StringArray failures;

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
        entryObject->setProperty (zipBytesId, bytesWritten);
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

        // Made and opened for the first entry: an archive without entries
        // makes no folder. Every entry is written below this descriptor. A
        // folder another extraction made meanwhile is as good: the open tells.
        auto result = juce::Result::ok();
        auto outcome = Outcome::refused;

        if (! folder.isOpen() && ! target.isDirectory())
            target.createDirectory();

        if (! folder.isOpen() && platform::OpenFolder::open (target, folder).failed())
            result = juce::Result::fail ("Failed to create target folder: " + target.getFullPathName());
        else
            result = extractEntry (zip, i, folder, overwrite, fraction, outcome, sweep);

        updater.reset();
        bytesBefore += entrySize;

        if (outcome == Outcome::written)
            bytesWritten += entrySize;

        if (result.failed())
        {
            entryObject->setProperty (zipErrorId, result.getErrorMessage());
            report (entryStatus);

            // The folder refused this one; the entries after it are as good as before.
            if (outcome != Outcome::notWritten)
            {
                status = entryStatus;
                break;
            }

            failures.add (result.getErrorMessage());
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
    finalObject->setProperty (zipBytesId, bytesWritten);
    finalObject->setProperty (zipCurrentFileId, juce::String());

    // Every entry that failed, and what ended the extraction.
    if (! failures.isEmpty())
    {
        const auto ending = finalObject->getProperty (zipErrorId).toString();

        if (ending.isNotEmpty())
            failures.add (ending);

        finalObject->setProperty (zipErrorId, failures.joinIntoString ("\n"));
    }
    report (finalStatus);
}

juce::Result ZipExtraction::extractEntry (ZipArchive& zip, int index, const platform::OpenFolder& targetFolder, bool overwrite,
                                          std::atomic<double>& fraction, Outcome& outcome, platform::LeftoverSweep& sweep)
{
    using Level = platform::OpenFolder::Level;
    using Kind = platform::OpenFolder::Kind;
    outcome = Outcome::refused;
    const auto* entry = zip.getEntry (index);

    if (entry == nullptr)
        return juce::Result::fail ("Failed to open the zip file for reading");

    if (! entry->hasValidName)
        return juce::Result::fail ("Refused entry: its name is no valid text");

    // A link could point anywhere, and later entries would follow it.
    if (entry->isSymbolicLink)
        return juce::Result::fail ("Refused to create symbolic link: " + entry->name);

    const auto name = entry->name.replaceCharacter ('\\', '/');
    const auto isFolder = name.endsWithChar ('/');
    juce::StringArray levels;

    // ".." may step back within the entry's path, never above the target;
    // "./" and the like name the target itself: nothing to make.
    if (! platform::OpenFolder::splitRelativePath (name, true, levels) || (levels.isEmpty() && ! isFolder))
        return juce::Result::fail ("Entry outside of the target folder: " + entry->name);

    const auto fileName = isFolder ? juce::String() : levels[levels.size() - 1];

    if (! isFolder)
        levels.remove (levels.size() - 1);

    // Each folder is opened from the target down without following a link,
    // and the file is made, written and renamed relative to the last one: a
    // link already in the target, or one another program swaps in for a
    // moment, is never written through.
    platform::OpenFolder folder;
    juce::String reached;

    switch (targetFolder.openFolders (levels, true, folder, reached))
    {
        case Level::opened:
            break;
        case Level::link:
            // The archive makes no link: this one is the user's (a folder on
            // another disk), and where it leads is no part of the target.
            outcome = Outcome::notWritten;
            return juce::Result::fail ("The folder link " + reached.quoted() + " in the target is not written through: "
                                       + entry->name + " is left out");
        case Level::missing:
        case Level::failed:
            outcome = Outcome::notWritten;
            return juce::Result::fail ("Failed to create target folder: " + reached);
    }

    if (isFolder)
    {
        fraction.store (1.0);
        outcome = Outcome::written;
        return juce::Result::ok();
    }

    const auto there = folder.kindOf (fileName);

    if (there != Kind::none && ! overwrite)
    {
        outcome = Outcome::kept;
        return juce::Result::ok();
    }

    const auto writeFailed = juce::Result::fail ("Failed to write to target file: " + folder.pathOf (fileName));

    if (there == Kind::folder)
    {
        outcome = Outcome::notWritten;
        return writeFailed;
    }

    sweep.sweepOnce (folder);

    // Written beside the target and moved over it only once whole: a broken
    // entry leaves the user's file as it was.
    bool fileFailed = false;
    const auto written = folder.writeFile (fileName, [&] (juce::OutputStream& out) { return zip.writeEntry (index, out, fraction); },
                                           entry->fileTime, fileFailed);

    if (written.failed() && ! fileFailed)
        return written;

    if (written.failed())
    {
        outcome = Outcome::notWritten;
        return writeFailed;
    }

    outcome = Outcome::written;
    return juce::Result::ok();
}

} // namespace ScriptingObjects
} // namespace taiv
