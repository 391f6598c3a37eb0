#pragma once

#include "core/platform/OpenFolder.h"
#include "scripting/objects/ZipArchive.h"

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
    would land outside the target folder, link entries and entries whose
    data is damaged are refused, with an error that ends the extraction; an
    entry the folder does not take (a folder link in the target among the
    reasons) is reported and the rest go on, and the final report names
    every entry that failed. */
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

    /** How an entry's extraction ended. */
    enum class Outcome
    {
        written,
        kept,        // the file there stays: overwriting is off
        notWritten,  // the folder refused it (a name too long, a file or folder in the way): the rest may go on
        refused      // the archive's fault (a name leading out, a link, damaged data): the rest is not to be trusted
    };

    /** Writes one entry below the target folder, opened from it level by level
        without following a link; fraction follows the bytes written. An entry
        whose data does not come out whole leaves no file. A folder link in
        the target (one the user put there: the archive makes none) is not
        written through: an entry below it is not written, and the link named.
        Each folder a file goes into is cleared by sweep of what an earlier
        writer cut off left there. */
    static juce::Result extractEntry (ZipArchive& zip, int index, const platform::OpenFolder& targetFolder, bool overwrite,
                                      std::atomic<double>& fraction, Outcome& outcome, platform::LeftoverSweep& sweep);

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
