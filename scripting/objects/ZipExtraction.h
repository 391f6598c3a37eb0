#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace taiv
{

/** Calls a function every interval on the message thread until destroyed;
    destruction waits for a running tick and none starts after it. */
class PartUpdater : private juce::Timer
{
public:
    PartUpdater (std::function<void()> f, int intervalMs);
    ~PartUpdater() override;

private:
    void timerCallback() override;

    std::function<void()> function;
    juce::CriticalSection lock;
};

namespace ScriptingObjects
{

/** Extracts a zip archive into a folder, entry by entry, and tells a report
    function how it goes with status objects ("Status", "Progress",
    "TotalBytesWritten", "Cancel", "Target", "CurrentFile", "Error"). Runs on
    the sample-loading thread; the report function only queues. Entries that
    would land outside the target folder and link entries are refused. */
class ZipExtraction
{
public:
    using ReportFunction = std::function<void (const juce::var& status)>;

    static constexpr int maxReportedEntries = 499;
    static constexpr juce::int64 defaultLargeEntrySize = 209715201;
    static constexpr int partUpdaterIntervalMs = 200;
    static constexpr int copyBlockSize = 32768;

    ZipExtraction (const juce::File& archive, const juce::File& targetFolder, bool overwrite, ReportFunction report);

    /** Entries from this size on are reported by a timer while they are written. */
    juce::int64 largeEntrySize = defaultLargeEntrySize;
    /** Asked before each entry: true ends the extraction without a final report. */
    std::function<bool()> shouldStop = [] { return juce::Thread::currentThreadShouldExit(); };

    void run();

    /** Writes one entry below the target folder; fraction follows the bytes written. */
    static juce::Result extractEntry (juce::ZipFile& zip, int index, const juce::File& targetFolder, bool overwrite,
                                      std::atomic<double>& fraction);

    /** The zip archive at a path, read through the descriptor checked (only a
        regular file: a folder's reads fail, a device or a pipe never ends)
        and through its directory, record by record, never whole: a file
        that is no archive is an archive without entries. Fails, with an
        archive without entries, when the file fails the check or its
        entries' names and fixed fields come to more than maxDirectoryBytes. */
    static juce::Result openArchive (const juce::File& archive, std::unique_ptr<juce::ZipFile>& result);

private:
    /** isFile tells whether the file passed the check. */
    static juce::Result openArchive (const juce::File& archive, std::unique_ptr<juce::ZipFile>& result, bool& isFile);

public:

    static constexpr juce::int64 maxDirectoryBytes = 64 * 1024 * 1024;

    /** A target text is a path only when it begins with "/" or "~". */
    static juce::File targetFolderFor (const juce::var& target);

private:
    static juce::var copyOf (const juce::var& status);

    juce::File archive, target;
    bool overwrite;
    ReportFunction report;
};

} // namespace ScriptingObjects
} // namespace taiv
