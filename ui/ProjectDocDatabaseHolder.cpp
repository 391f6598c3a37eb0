#include "ui/ProjectDocDatabaseHolder.h"

#include "ui/documentation/DocUpdaterDialog.h"

namespace taiv
{

ProjectDocDatabaseHolder::ProjectDocDatabaseHolder (MainControllerBase* mc, const juce::File& folder)
    : ControlledObject (mc), dataFolder (folder)
{
    setForceCachedDataUse (true);
    rebuildDatabase();
}

ProjectDocDatabaseHolder::~ProjectDocDatabaseHolder()
{
    stopFastUpdater();
}

DocUpdaterDialog* ProjectDocDatabaseHolder::getFastUpdater() const
{
    return fastUpdater.getComponent();
}

void ProjectDocDatabaseHolder::stopFastUpdater()
{
    auto* updater = fastUpdater.getComponent();

    if (updater == nullptr)
        return;

    // The job reads this holder: it must have returned before the holder goes. Its
    // fetches time out and poll the exit request, so the wait is short.
    updater->prepareForDeletion();

    if (auto* t = updater->getCurrentThread())
        t->waitForThreadToExit (-1);

    QuasiModalComponent::dispose (std::unique_ptr<juce::Component> (updater));
    fastUpdater = nullptr;
}

void ProjectDocDatabaseHolder::registerContentProcessor (MarkdownContentProcessor* p)
{
    p->addLinkResolver (new MarkdownParser::DefaultLinkResolver (&p->getParser()));

    const auto folder = p->getHolder().getCachedDocFolder();
    p->addLinkResolver (new DatabaseCrawler::Resolver (folder));
    p->addImageProvider (new DatabaseCrawler::Provider (folder, nullptr));
}

bool ProjectDocDatabaseHolder::setServerUpdateURL (const juce::URL& url)
{
    // Compared as text: JUCE's comparison reads an empty post-data block through a null pointer.
    if (url.toString (true) == baseURL.toString (true))
        return false;

    // Moved in from a copy: JUCE's copy assignment copies an empty post-data block
    // through a null pointer.
    baseURL = juce::URL (url);

    // The update deletes itself when done; a newer address replaces a running one.
    stopFastUpdater();
    fastUpdater = new DocUpdaterDialog (*this, true, false, getMainController(), prepareUpdater);
    return true;
}

} // namespace taiv
