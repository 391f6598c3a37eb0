#pragma once

#include "widgets/markdown/MarkdownDatabaseHolder.h"

namespace taiv::fuzz
{

/** Documentation read from its cache folder alone, whose server is at the
    given address (a folder's file URL for a local one). */
struct DocFolderHolder : public taiv::MarkdownDatabaseHolder
{
    DocFolderHolder (const juce::File& cacheFolder, const juce::URL& server) : folder (cacheFolder), serverURL (server)
    {
        setForceCachedDataUse (true);
    }

    juce::URL getBaseURL() const override { return serverURL; }
    void registerContentProcessor (taiv::MarkdownContentProcessor*) override {}
    void registerItemGenerators() override {}
    juce::File getCachedDocFolder() const override { return folder; }
    juce::File getDatabaseRootDirectory() const override { return folder; }

    const juce::File folder;
    const juce::URL serverURL;
};

} // namespace taiv::fuzz
