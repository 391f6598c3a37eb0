#include "ui/ProjectDocDatabaseHolder.h"

namespace taiv
{

ProjectDocDatabaseHolder::ProjectDocDatabaseHolder (MainControllerBase* mc, const juce::File& folder)
    : ControlledObject (mc), dataFolder (folder)
{
    setForceCachedDataUse (true);
    rebuildDatabase();
}

ProjectDocDatabaseHolder::~ProjectDocDatabaseHolder() = default;

void ProjectDocDatabaseHolder::registerContentProcessor (MarkdownContentProcessor* p)
{
    p->addLinkResolver (new MarkdownParser::DefaultLinkResolver (&p->getParser()));

    const auto folder = p->getHolder().getCachedDocFolder();
    p->addLinkResolver (new DatabaseCrawler::Resolver (folder));
    p->addImageProvider (new DatabaseCrawler::Provider (folder, nullptr));
}

bool ProjectDocDatabaseHolder::setServerUpdateURL (const juce::URL& url)
{
    if (url == baseURL)
        return false;

    baseURL = url;
    return true;
}

} // namespace taiv
