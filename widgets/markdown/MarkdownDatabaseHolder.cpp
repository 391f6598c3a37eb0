#include "widgets/markdown/MarkdownDatabaseHolder.h"

namespace taiv
{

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
    contentProcessors.addIfNotAlreadyThere (p);
}

void MarkdownDatabaseHolder::removeContentProcessor (MarkdownContentProcessor* p)
{
    contentProcessors.removeAllInstancesOf (p);
}

void MarkdownDatabaseHolder::rebuildDatabase()
{
    db.clear();

    if (shouldUseCachedData())
    {
        const auto folder = getCachedDocFolder();

        if (folder.isDirectory())
        {
            db.contentFile = folder.getChildFile ("content.dat");
            db.imageFile = folder.getChildFile ("images.dat");
        }
    }
    else
    {
        registerItemGenerators();
    }

    for (auto& p : contentProcessors)
    {
        if (auto* processor = p.get())
        {
            processor->clearResolvers();
            registerContentProcessor (processor);
        }
    }
}

} // namespace taiv
