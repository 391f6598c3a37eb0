#include "widgets/markdown/MarkdownDatabaseHolder.h"

#include "codec/zstd/ZCompressor.h"

namespace taiv
{

namespace
{
/** A worker thread asked to exit leaves a rebuild at the next chance; the message thread never does. */
bool shouldStop()
{
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && juce::MessageManager::getInstance()->isThisTheMessageThread())
        return false;

    if (auto* t = juce::Thread::getCurrentThread())
        return t->threadShouldExit();

    return false;
}
} // namespace

MarkdownContentProcessor::MarkdownContentProcessor (MarkdownDatabaseHolder& h)
    : holder (h)
{
    holder.addContentProcessor (this);
}

MarkdownContentProcessor::~MarkdownContentProcessor()
{
    holder.removeContentProcessor (this);
    masterReference.clear();
}

MarkdownDatabaseHolder::~MarkdownDatabaseHolder()
{
    masterReference.clear();
}

juce::URL MarkdownDatabaseHolder::getBaseURL() const
{
    // The product publishes no online documentation: no site to link to.
    return {};
}

void MarkdownDatabaseHolder::addContentProcessor (MarkdownContentProcessor* p)
{
    // Resolvers come with the next rebuild: a processor registers itself
    // while it is still being made, before its parser exists.
    contentProcessors.addIfNotAlreadyThere (p);
}

void MarkdownDatabaseHolder::removeContentProcessor (MarkdownContentProcessor* p)
{
    contentProcessors.removeAllInstancesOf (p);
}

void MarkdownDatabaseHolder::addDatabaseListener (DatabaseListener* l)
{
    databaseListeners.addIfNotAlreadyThere (l);
}

void MarkdownDatabaseHolder::removeDatabaseListener (DatabaseListener* l)
{
    for (int i = databaseListeners.size(); --i >= 0;)
        if (databaseListeners[i].get() == l)
            databaseListeners.remove (i);
}

void MarkdownDatabaseHolder::addUpdateListener (UpdateListener* l)
{
    updateListeners.addIfNotAlreadyThere (l);
}

void MarkdownDatabaseHolder::removeUpdateListener (UpdateListener* l)
{
    for (int i = updateListeners.size(); --i >= 0;)
        if (updateListeners[i].get() == l)
            updateListeners.remove (i);
}

void MarkdownDatabaseHolder::sendUpdateStarted()
{
    juce::WeakReference<MarkdownDatabaseHolder> weakThis (this);

    juce::MessageManager::callAsync ([weakThis]
    {
        if (auto* h = weakThis.get())
            for (auto& l : juce::Array<juce::WeakReference<UpdateListener>> (h->updateListeners))
                if (auto* listener = l.get())
                    listener->updateStarted();
    });
}

void MarkdownDatabaseHolder::sendUpdateFinished (bool succeeded)
{
    juce::WeakReference<MarkdownDatabaseHolder> weakThis (this);

    juce::MessageManager::callAsync ([weakThis, succeeded]
    {
        if (auto* h = weakThis.get())
            for (auto& l : juce::Array<juce::WeakReference<UpdateListener>> (h->updateListeners))
                if (auto* listener = l.get())
                    listener->updateFinished (succeeded);
    });
}

void MarkdownDatabaseHolder::rebuildDatabase()
{
    db.cachedContentMissing = false;

    if (progressCounter != nullptr)
        progressCounter->store (0.0);

    db.itemGenerators.clear();
    db.flatList.clear();
    db.rootDirectory = juce::File();
    db.rootItem = {};
    db.rootDirectory = shouldUseCachedData() ? getCachedDocFolder() : getDatabaseRootDirectory();

    if (shouldStop())
        return;

    registerItemGenerators();

    if (shouldStop())
        return;

    db.progressCounter = progressCounter;
    const bool cached = shouldUseCachedData();
    db.rootItem = {};
    db.rootItem.url = DocLink (db.rootDirectory, "/");

    bool readCache = false;

    if (const auto content = db.rootDirectory.getChildFile ("content.dat"); cached && content.existsAsFile())
    {
        zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor (2, 19);
        juce::ValueTree tree;

        if (compressor.expand (content, tree).wasOk() && tree.isValid())
        {
            db.rootItem = {};
            db.rootItem.fromValueTree (tree);
            readCache = true;
        }
    }

    if (! readCache)
    {
        const int n = db.itemGenerators.size();

        for (int i = 0; i < n; ++i)
        {
            if (db.progressCounter != nullptr)
                db.progressCounter->store ((double) i / (double) n);

            if (shouldStop())
                break;

            auto item = db.itemGenerators[i]->createRootItem (db);
            item.propagateWeight ((db.rootItem.absoluteWeight != -1 ? db.rootItem.absoluteWeight : db.rootItem.getWeight())
                                  + db.rootItem.deltaWeight - 10);

            if (item.url.getType() == DocLink::Unresolved)
                item.url.setType (db.rootItem.url.getType());

            db.rootItem.children.push_back (std::move (item));
        }

        if (db.rootItem.children.size() >= 2)
            db.rootItem.sortChildren();
        else
            db.rootItem.reparentChildren();
    }

    if (shouldStop())
        return;

    if (progressCounter != nullptr)
        progressCounter->store (0.5);

    const auto step = 0.5 / (double) juce::jmax (1, contentProcessors.size());

    for (auto& p : contentProcessors)
    {
        if (shouldStop())
            return;

        if (auto* processor = p.get())
        {
            processor->clearResolvers();

            if (progressCounter != nullptr)
                progressCounter->store (progressCounter->load() + step);

            registerContentProcessor (processor);
            processor->resolversUpdated();
        }
    }

    if (shouldUseCachedData() && ! db.rootDirectory.getChildFile ("content.dat").existsAsFile())
        db.cachedContentMissing = true;

    // Listeners are interface code: they hear of the rebuild on the message
    // thread, whichever thread rebuilt.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        for (auto& l : databaseListeners)
            if (auto* listener = l.get())
                listener->databaseWasRebuild();

        return;
    }

    for (auto& l : databaseListeners)
    {
        if (shouldStop())
            return;

        juce::MessageManager::callAsync ([weak = l]
        {
            if (auto* listener = weak.get())
                listener->databaseWasRebuild();
        });
    }
}

} // namespace taiv
