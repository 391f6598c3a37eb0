#pragma once

#include "widgets/markdown/MarkdownDatabaseHolder.h"

#include <mutex>

namespace taiv
{

/** Walks the documentation database, asks its resolvers for every page and
    its providers for every image, and builds the trees that "content.dat"
    and "images.dat" hold. Its Resolver and Provider serve pages and images
    out of those blobs. Runs on a worker thread; every resolver and provider
    call holds the message lock, and the wait for it gives up when the thread
    must exit. */
class DatabaseCrawler : public MarkdownContentProcessor
{
public:
    struct Logger
    {
        virtual ~Logger() = default;
        virtual void logMessage (const juce::String& message) { juce::ignoreUnused (message); }

        JUCE_DECLARE_WEAK_REFERENCEABLE (Logger)
    };

    /** Pages out of "content.dat", looked up by path. */
    class Resolver : public MarkdownParser::LinkResolver
    {
    public:
        explicit Resolver (const juce::File& folder);

        int getPriority() const override { return 4; }
        juce::Identifier getId() const override { return "CompressedDatabaseResolver"; }
        juce::String getContent (const DocLink& link) override;
        DocLink resolveForExport (const DocLink& link) override;

        const juce::File& getRoot() const noexcept { return root; }

    private:
        const juce::File root;
        juce::ValueTree content;
    };

    /** Images out of "images.dat", looked up by path and anchor. */
    class Provider : public MarkdownParser::ImageProvider
    {
    public:
        Provider (const juce::File& folder, MarkdownParser* parent);

        int getPriority() const override { return 4; }
        juce::Identifier getId() const override { return "DatabaseImageProvider"; }
        juce::Image getImage (const DocLink& link, float width) override;
        ImageProvider* clone (MarkdownParser* newParent) const override { return new Provider (root, newParent); }

        const juce::File& getRoot() const noexcept { return root; }

    private:
        const juce::File root;
        juce::ValueTree images;
    };

    /** The expanded tree of a blob, read once per file and shared; reading is
        serialised, so a tree is never seen half made. An unreadable blob is
        tried again by the next asker. */
    static juce::ValueTree getSharedTree (const juce::File& blob);

    /** Clears the shared trees (tests, and after an update replaced the blobs). */
    static void clearSharedTrees();

    /** Reads one blob; "Writing to memory failed", "Can't resolve content
        size", the zstd error or "Creation from memory failed". */
    static juce::Result expandFile (const juce::File& blob, juce::ValueTree& tree);

    /** Writes a tree as one blob: its stream form in one zstd frame at level
        19 without a dictionary. The old file is replaced only by a complete
        new one; a failure says why and leaves it as it was. */
    static juce::Result writeBlob (const juce::ValueTree& tree, const juce::File& blob);

    /** Writes the content tree as "content.dat" and the image tree as
        "images.dat" into the folder (made when missing). */
    juce::Result createDataFiles (const juce::File& folder) const;

    explicit DatabaseCrawler (MarkdownDatabaseHolder& holder);
    ~DatabaseCrawler() override;

    MarkdownParser& getParser() override { return resolverParser; }

    /** Adds "FilePath" and "Content" to every page element without anchor. */
    void fillContentTree (juce::ValueTree element);

    /** One "Image" per distinct image the pages show, in the order first met. */
    void createImageTree();

    /** Reads both blobs of a folder and serves from them. */
    void loadCachedBlobs (const juce::File& folder);

    void logMessage (const juce::String& message);

    /** Writes the page of every element without anchor below htmlRootFolder,
        between "template/header.html" and "template/footer.html"; links that
        do not resolve and pages that cannot be written are logged. */
    void writeHtmlPages (const juce::ValueTree& element);

    juce::File htmlRootFolder;
    bool createFooter = false;

    juce::ValueTree contentTree, imageTree;
    int numResolved = 0, numUnresolved = 0;
    int totalEntries = 0, doneEntries = 0;
    std::atomic<double>* progressCounter = nullptr;
    MarkdownStyleData styleData;
    juce::WeakReference<Logger> externalLogger;

private:
    void collectImages (const juce::ValueTree& element);

    MarkdownParser resolverParser { {} };
    Logger logger;
};

} // namespace taiv
