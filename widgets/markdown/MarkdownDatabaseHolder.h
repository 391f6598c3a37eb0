#pragma once

#include "widgets/markdown/MarkdownParser.h"

namespace taiv
{

class MarkdownDatabaseHolder;

/** The documentation a database holds. Until the cache readers exist it only
    knows its cache files: empty when there is no "content.dat". */
struct MarkdownDataBase
{
    void clear() { contentFile = imageFile = juce::File(); }
    bool isEmpty() const { return ! contentFile.existsAsFile(); }

    juce::File contentFile, imageFile;
};

/** Something that shows documentation (a viewer, a renderer) and takes the
    link resolvers and image providers its database hands it. */
class MarkdownContentProcessor
{
public:
    explicit MarkdownContentProcessor (MarkdownDatabaseHolder& holder);
    virtual ~MarkdownContentProcessor();

    /** The parser whose links and images the resolvers serve. */
    virtual MarkdownParser& getParser() = 0;

    void addLinkResolver (MarkdownParser::LinkResolver* r) { getParser().setLinkResolver (r); }
    void addImageProvider (MarkdownParser::ImageProvider* p) { getParser().setImageProvider (p); }
    void clearResolvers() { getParser().clearResolvers(); }

    MarkdownDatabaseHolder& getHolder() const noexcept { return holder; }

private:
    MarkdownDatabaseHolder& holder;
    JUCE_DECLARE_WEAK_REFERENCEABLE (MarkdownContentProcessor)
};

/** Resolvers of a cached documentation folder: links from its "content.dat"
    and images from its "images.dat". They answer nothing until the readers of
    those caches are built. */
struct DatabaseCrawler
{
    class Resolver : public MarkdownParser::LinkResolver
    {
    public:
        explicit Resolver (const juce::File& folder) : root (folder) {}
        int getPriority() const override { return 50; }
        juce::Identifier getId() const override { return "DatabaseCrawler::Resolver"; }
        const juce::File& getRoot() const noexcept { return root; }

    private:
        const juce::File root;
    };

    class Provider : public MarkdownParser::ImageProvider
    {
    public:
        Provider (const juce::File& folder, juce::Component* parentComponent)
            : ImageProvider (nullptr), root (folder), parentComponent (parentComponent) {}

        int getPriority() const override { return 50; }
        ImageProvider* clone (MarkdownParser*) const override { return new Provider (root, parentComponent); }
        juce::Identifier getId() const override { return "DatabaseCrawler::Provider"; }
        const juce::File& getRoot() const noexcept { return root; }

    private:
        const juce::File root;
        juce::Component* parentComponent;
    };
};

/** The base of documentation databases: where the documentation lives, and
    the content processors that show it, which get their resolvers at every
    rebuild. Message thread. */
class MarkdownDatabaseHolder
{
public:
    virtual ~MarkdownDatabaseHolder();

    /** Whether the database is the online documentation's; false here. */
    virtual bool isOnlineDatabase() const { return false; }

    virtual juce::URL getBaseURL() const;
    virtual void registerContentProcessor (MarkdownContentProcessor* p) = 0;
    virtual void registerItemGenerators() = 0;
    virtual juce::File getCachedDocFolder() const = 0;
    virtual juce::File getDatabaseRootDirectory() const = 0;

    virtual bool shouldUseCachedData() const { return forceCachedData || ! getDatabaseRootDirectory().isDirectory(); }
    virtual bool databaseDirectoryInitialised() const { return getDatabaseRootDirectory().isDirectory(); }

    /** Reads the database (from the cache when cached data is used), then gives
        every content processor fresh resolvers: the old ones are deleted first. */
    void rebuildDatabase();

    void addContentProcessor (MarkdownContentProcessor* p);
    void removeContentProcessor (MarkdownContentProcessor* p);

    void setForceCachedDataUse (bool shouldForce) noexcept { forceCachedData = shouldForce; }
    const MarkdownDataBase& getDatabase() const noexcept { return db; }

protected:
    MarkdownDataBase db;

private:
    bool forceCachedData = false;
    juce::Array<juce::WeakReference<MarkdownContentProcessor>> contentProcessors;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MarkdownDatabaseHolder)
};

} // namespace taiv
