#pragma once

#include "widgets/markdown_database/DatabaseCrawler.h"

#include <atomic>
#include <functional>

namespace taiv
{

/** The jobs that bring the documentation up to date: the cache from the markdown sources,
    the blobs from the documentation server, the fast update, and the offline HTML site.
    DocUpdaterDialog runs them on its worker thread; status texts and progress are safe to
    read from the message thread. The holder outlives it. */
class DocUpdater : public DatabaseCrawler::Logger
{
public:
    explicit DocUpdater (MarkdownDatabaseHolder& holder);
    ~DocUpdater() override;

    /** Writes the documentation as a static web site into target: the copied "template"
        with "{BASE_URL}" filled in, "template/scripts/toc.json" and "search.json", every
        cached image and one page per cached page. An empty base URL means the target
        folder itself. Input errors keep the dialog open and write nothing more. */
    juce::Result createLocalHtmlFiles (const juce::File& target, const juce::String& baseURLText);

    /** The base URL an empty text stands for: the target folder as a file URL, with a "/". */
    static juce::String getDefaultBaseURL (const juce::File& target);

    /** The text style of exported images: dark text on a light background. */
    static MarkdownStyleData getExportStyle();

    /** Outcomes of a server update; bit 8 marks an error. */
    enum ResultCode
    {
        NothingDownloaded = 0,
        UpToDate = 4,
        UpdatedImages = 5,
        UpdatedContent = 6,
        UpdatedBoth = 7,
        CantConnect = 8,
        ImagesCorrupt = 13,
        ContentCorrupt = 14,
        Aborted = 24
    };

    /** The text of the "Update finished" box for a result; empty for mixed outcomes. */
    static juce::String getResultMessage (int resultCode);
    static bool isError (int resultCode) noexcept { return (resultCode & 8) != 0; }

    /** Reads the address whole; an empty text when it cannot be read. */
    using TextFetcher = std::function<juce::String (const juce::URL&)>;

    /** Downloads the address into the file; false when nothing arrived. */
    using FileFetcher = std::function<bool (const juce::URL&, const juce::File&)>;

    /** Reads local files and https addresses (with connection and read time-outs and no
        more than 5 redirects); other schemes give nothing. Downloads stop when
        shouldExit answers true. */
    static TextFetcher createDefaultTextFetcher();
    FileFetcher createDefaultFileFetcher();

    /** Compares the server's "cache/hash.json" with the local one, downloads what changed
        into "temp.dat", installs it only when it expands into a tree, and stores the hashes
        of what is now installed. Returns the result code. */
    int downloadFromServer();

    /** Reads a "hash.json" text: missing members or no JSON read as 0. */
    static std::pair<juce::int64, juce::int64> readHashes (const juce::String& jsonText);

    TextFetcher fetchText = createDefaultTextFetcher();
    FileFetcher fetchFile = createDefaultFileFetcher();
    std::function<bool()> shouldExit = [] { return juce::Thread::currentThreadShouldExit(); };
    int resultCode = NothingDownloaded;
    bool fastMode = false;

    static constexpr int connectionTimeoutMs = 5000;
    static constexpr int readTimeoutMs = 15000;

    void logMessage (const juce::String& message) override;
    juce::String getStatus() const;

    std::atomic<double> progress { 0.0 };
    std::atomic<bool> keepDialogOpen { false };

    /** Writes every image of the crawler's image tree below target (PNG data, SVG bytes);
        a URL that would leave target is skipped. */
    void writeImages (DatabaseCrawler& crawler, const juce::File& target);

private:
    /** Returns false when the thread must exit. */
    bool downloadFile (const juce::String& fileName);

    /** The template folder's files and folders below target; a missing
        template copies nothing. Fails at the first file that is no regular
        file. */
    static juce::Result copyTemplate (const juce::File& source, const juce::File& target);

public:
    /** The cache action: builds the content and image trees from the markdown sources and
        writes them as "content.dat" and "images.dat" into the cached documentation folder,
        so the next rebuild from the cache reads them. Fails when a blob can't be written. */
    juce::Result updateCache();

    /** The fast update: tells the holder's update listeners it started, downloads what
        changed from the documentation server and, unless the server could not be reached or
        the thread must exit, switches the holder to its markdown sources (editing) or to the
        cache and rebuilds. Returns the result code. */
    int runFastUpdate (bool editing);

    /** Where progress goes besides this job's own value (a dialog's bar). */
    void setProgressTarget (std::atomic<double>* target) noexcept { progressTarget = target; }
    void setProgress (double p) noexcept;

    /** Every status text, as it is set (any thread). */
    std::function<void (const juce::String&)> onStatus;

    /** The crawler of the cache action; made with the job, on the message thread. */
    DatabaseCrawler& getCrawler() noexcept { return *crawler; }

private:
    MarkdownDatabaseHolder& holder;
    std::atomic<double>* progressTarget = nullptr;
    std::unique_ptr<DatabaseCrawler> crawler;
    mutable juce::CriticalSection statusLock;
    juce::String status;
};

} // namespace taiv
