#pragma once

#include "widgets/markdown/MarkdownParser.h"
#include "widgets/markdown_database/MarkdownDataBase.h"

#include <atomic>

namespace taiv
{

class MarkdownDatabaseHolder;

/** Something that shows documentation (a viewer, a renderer, the crawler) and
    takes the link resolvers and image providers its database hands it at
    every rebuild. */
class MarkdownContentProcessor
{
public:
    explicit MarkdownContentProcessor (MarkdownDatabaseHolder& holder);
    virtual ~MarkdownContentProcessor();

    /** The parser whose links and images the resolvers serve. */
    virtual MarkdownParser& getParser() = 0;

    /** Called right after a rebuild gave this processor new resolvers. */
    virtual void resolversUpdated() {}

    void addLinkResolver (MarkdownParser::LinkResolver* r) { getParser().setLinkResolver (r); }
    void addImageProvider (MarkdownParser::ImageProvider* p) { getParser().setImageProvider (p); }
    void clearResolvers() { getParser().clearResolvers(); }

    MarkdownDatabaseHolder& getHolder() const noexcept { return holder; }

private:
    MarkdownDatabaseHolder& holder;
    JUCE_DECLARE_WEAK_REFERENCEABLE (MarkdownContentProcessor)
};

/** The base of documentation databases: where the documentation lives (its
    markdown folder or the cached "content.dat"/"images.dat"), the database
    built from it, the content processors that get fresh resolvers at every
    rebuild and the listeners that hear of it. A rebuild may run on a worker
    thread: listeners are always called on the message thread. */
class MarkdownDatabaseHolder
{
public:
    struct DatabaseListener
    {
        virtual ~DatabaseListener() = default;
        virtual void databaseWasRebuild() = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (DatabaseListener)
    };

    /** Hears when a documentation update (the updater's download) starts and
        ends. Called on the message thread. */
    struct UpdateListener
    {
        virtual ~UpdateListener() = default;
        virtual void updateStarted() {}
        virtual void updateFinished (bool succeeded) { juce::ignoreUnused (succeeded); }

        JUCE_DECLARE_WEAK_REFERENCEABLE (UpdateListener)
    };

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

    /** Reads the database (from "content.dat" when cached data is used and it
        reads, else through the item generators), gives every content processor
        fresh resolvers, then tells the listeners. A worker thread that must
        exit leaves early. */
    void rebuildDatabase();

    void addContentProcessor (MarkdownContentProcessor* p);
    void removeContentProcessor (MarkdownContentProcessor* p);

    void addDatabaseListener (DatabaseListener* l);
    void removeDatabaseListener (DatabaseListener* l);

    void setForceCachedDataUse (bool shouldForce) noexcept { forceCachedData = shouldForce; }
    bool isForcingCachedDataUse() const noexcept { return forceCachedData; }

    /** Where a rebuild reports its progress (0..1); read by a dialog's bar
        while a worker writes it. */
    void setProgressCounter (std::atomic<double>* p) noexcept { progressCounter = p; }

    void addUpdateListener (UpdateListener* l);
    void removeUpdateListener (UpdateListener* l);

    /** Any thread: the listeners hear of it later on the message thread. */
    void sendUpdateStarted();
    void sendUpdateFinished (bool succeeded);

    const MarkdownDataBase& getDatabase() const noexcept { return db; }
    MarkdownDataBase& getDatabase() noexcept { return db; }

    /** Cached data is used but there is no "content.dat". */
    bool isCachedContentMissing() const noexcept { return db.cachedContentMissing; }

protected:
    MarkdownDataBase db;

private:
    std::atomic<bool> forceCachedData { false }; // switched by the updater's worker, read by viewers
    std::atomic<double>* progressCounter = nullptr;
    juce::Array<juce::WeakReference<MarkdownContentProcessor>> contentProcessors;
    juce::Array<juce::WeakReference<UpdateListener>> updateListeners;
    juce::Array<juce::WeakReference<DatabaseListener>> databaseListeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MarkdownDatabaseHolder)
};

} // namespace taiv

#include "widgets/markdown_database/DatabaseCrawler.h"
