#pragma once

#include "widgets/markdown_database/DatabaseCrawler.h"

#include <atomic>

namespace taiv
{

/** Brings the documentation up to date and exports it. This holds the offline HTML site
    export; the dialog around it (actions, choosers, the server download) grows here.
    Runs its jobs on a worker thread; status texts and progress are safe to read from the
    message thread. */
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

    void logMessage (const juce::String& message) override;
    juce::String getStatus() const;

    std::atomic<double> progress { 0.0 };
    std::atomic<bool> keepDialogOpen { false };

    /** Writes every image of the crawler's image tree below target (PNG data, SVG bytes);
        a URL that would leave target is skipped. */
    void writeImages (DatabaseCrawler& crawler, const juce::File& target);

private:

    MarkdownDatabaseHolder& holder;
    mutable juce::CriticalSection statusLock;
    juce::String status;
};

} // namespace taiv
