#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

namespace taiv::platform
{
class OpenFolder;
}

namespace brik
{

class TaivLosslessAudioFormat;

/** Extracts sample-resource archives (".pz1", ".pz2", ...) of FLAC monoliths
    into brik files in a target folder. Runs on one worker thread, which also
    calls the listener and whose exit request it polls. Entry names can never
    reach outside the target folder: each folder is opened from the target
    down without following a link, and written into by its descriptor. A
    folder link in the target (the user's: an archive makes none) is not
    written through: the entries below it are left out, the rest written, and
    one critical error names each link. A target file is only replaced once
    its new content is complete and its audio decoded whole; a folder written
    into is first cleared of what an earlier writer cut off left there. */
class BrikArchiver
{
public:
    enum Flag
    {
        BeginMetadata = 0, EndMetadata, BeginName, EndName, BeginTime, EndTime, BeginMonolithLength,
        EndMonolithLength, BeginMonolith, EndMonolith, SplitMonolith, ResumeMonolith, EndOfArchive,
        BeginHeaderFile, EndHeaderFile
    };

    enum OverwriteOption { OverwriteIfNewer = 0, LeaveExistingFiles, ForceOverwrite };

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void logStatusMessage (const juce::String& message) = 0;
        virtual void logVerboseMessage (const juce::String& message) = 0;
        virtual void reportCriticalError (const juce::String& message) = 0;
    };

    struct DecompressData
    {
        OverwriteOption option = OverwriteIfNewer;
        bool normalise = false;
        juce::File sourceFile;
        juce::File targetDirectory;
        /** Given, written into instead of targetDirectory (which then only
            names it): for a caller that goes on with what was written. */
        const taiv::platform::OpenFolder* targetFolder = nullptr;
        /** Written on the extracting thread while others read them. */
        std::atomic<double>* progress = nullptr;
        std::atomic<double>* partProgress = nullptr;
        std::atomic<double>* totalProgress = nullptr;
        bool dryRun = false;
        /** Entries claiming more samples are refused; 0: as many as their bytes could carry. */
        juce::int64 maxSamplesPerEntry = 0;
    };

    /** The thread whose exit request is polled; null: the calling thread's. */
    explicit BrikArchiver (Listener* listener = nullptr, juce::Thread* thread = nullptr);
    ~BrikArchiver();

    /** True when the archive was read to its end flag. */
    bool extractSampleData (const DecompressData& data);

    int readFlag (juce::InputStream& input);
    static bool checkFlag (Listener* listener, juce::InputStream* input, int expected);
    juce::File getNextPart (const juce::File& archive, int index);

    /** The flag's name ("Undefined" above 12), as the verbose log prints it. */
    static juce::String getFlagName (int flag);

    /** Entry names longer than this many bytes, or with more parts than
        maxEntryDepth, are refused: sample paths are far shorter. */
    static constexpr int maxEntryNameBytes = 1024, maxEntryDepth = 32;

    /** The folder levels and file name an entry name stands for, below the
        target folder; false when the name is empty, absolute, climbs out of
        the folder or is longer or deeper than the limits above. */
    static bool getEntryLevels (const juce::String& name, juce::StringArray& levels);

    /** The file an entry name stands for, or none where getEntryLevels() refuses it. */
    static juce::File resolveEntryName (const juce::File& targetDirectory, const juce::String& name);

    int getCurrentFlag() const noexcept { return currentFlag; }

private:
    bool shouldExit() const;
    void status (const juce::String& m) { if (listener != nullptr) listener->logStatusMessage (m); }
    void verbose (const juce::String& m) { if (listener != nullptr) listener->logVerboseMessage (m); }
    bool error (const juce::String& m) { if (listener != nullptr) listener->reportCriticalError (m); return false; }

    /** Reads an int64 length that must be backed by the rest of the part. */
    bool readLength (juce::InputStream& input, juce::int64& length);

    Listener* listener;
    juce::Thread* thread;
    int currentFlag = -1;

    // Made on first use and kept: its writers' block table is 4 MB, too
    // much to allocate again for every archive an archiver extracts.
    std::unique_ptr<TaivLosslessAudioFormat> brikFormat;
};

} // namespace brik
