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
    if (progressCounter != nullptr)
        progressCounter->store (0.0);

    // The new items are made aside and published in one step below: viewers read the
    // database on the message thread while a worker rebuilds it.
    db.itemGenerators.clear();
    const bool cached = shouldUseCachedData();
    const auto rootDirectory = cached ? getCachedDocFolder() : getDatabaseRootDirectory();

    if (shouldStop())
        return;

    registerItemGenerators();

    if (shouldStop())
        return;

    db.progressCounter = progressCounter;

    MarkdownDataBase scratch;
    scratch.rootDirectory = rootDirectory;
    scratch.progressCounter = progressCounter;

    MarkdownDataBase::Item root;
    root.url = DocLink (rootDirectory, "/");

    bool readCache = false;

    if (const auto content = rootDirectory.getChildFile ("content.dat"); cached && content.existsAsFile())
    {
        zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor (2, 19);
        juce::ValueTree tree;

        if (compressor.expand (content, tree).wasOk() && tree.isValid())
        {
            root = {};
            root.fromValueTree (tree);
            readCache = true;
        }
    }

    if (! readCache)
    {
        const int n = db.itemGenerators.size();

        for (int i = 0; i < n; ++i)
        {
            if (progressCounter != nullptr)
                progressCounter->store ((double) i / (double) n);

            if (shouldStop())
                break;

            auto item = db.itemGenerators[i]->createRootItem (scratch);
            item.propagateWeight ((root.absoluteWeight != -1 ? root.absoluteWeight : root.getWeight())
                                  + root.deltaWeight - 10);

            if (item.url.getType() == DocLink::Unresolved)
                item.url.setType (root.url.getType());

            root.children.push_back (std::move (item));
        }

        if (root.children.size() >= 2)
            root.sortChildren();
        else
            root.reparentChildren();
    }

    if (shouldStop())
        return;

    if (progressCounter != nullptr)
        progressCounter->store (0.5);

    const auto step = 0.5 / (double) juce::jmax (1, contentProcessors.size());

    // The processors are mostly viewers, which parse and repaint when they get new
    // resolvers: a worker publishes the items and updates them under the message lock.
    // The wait for the lock gives up when the thread must exit, so a caller stopping it
    // never deadlocks.
    std::unique_ptr<juce::MessageManagerLock> messageLock;

    if (auto* manager = juce::MessageManager::getInstanceWithoutCreating(); manager != nullptr && ! manager->isThisTheMessageThread())
    {
        messageLock = std::make_unique<juce::MessageManagerLock> (juce::Thread::getCurrentThread());

        if (! messageLock->lockWasGained())
            return;
    }

    db.rootDirectory = rootDirectory;
    db.rootItem = std::move (root);
    db.flatList.clear();
    db.cachedContentMissing = cached && ! rootDirectory.getChildFile ("content.dat").existsAsFile();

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

    messageLock = nullptr;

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
