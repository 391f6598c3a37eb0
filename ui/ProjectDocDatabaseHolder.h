#pragma once

#include "core/ControlledObject.h"
#include "widgets/markdown/MarkdownDatabaseHolder.h"

#include <functional>

namespace taiv
{

class DocUpdater;
class DocUpdaterDialog;

/** The project's documentation in the plug-in: always the compressed cache in
    the "Documentation" folder of the product's data folder, never markdown
    sources. Message thread. */
class ProjectDocDatabaseHolder : public MarkdownDatabaseHolder,
                                 public ControlledObject
{
public:
    /** dataFolder: the product's data folder. Rebuilds at once. */
    ProjectDocDatabaseHolder (MainControllerBase* mc, const juce::File& dataFolder);
    ~ProjectDocDatabaseHolder() override;

    juce::URL getBaseURL() const override { return baseURL; }
    void registerContentProcessor (MarkdownContentProcessor* p) override;
    void registerItemGenerators() override {}
    juce::File getCachedDocFolder() const override { return dataFolder.getChildFile ("Documentation"); }
    juce::File getDatabaseRootDirectory() const override { return getCachedDocFolder(); }
    bool shouldUseCachedData() const override { return true; }

    /** Points the documentation at a server; a new address replaces the base URL and
        starts a fast update from it (the same one again changes nothing). Returns whether
        the address changed. */
    bool setServerUpdateURL (const juce::URL& url);

    /** The running fast update, if any; it is stopped and deleted with the holder. */
    DocUpdaterDialog* getFastUpdater() const;

    /** Sees each fast update's job before it starts (tests keep it off the network). */
    std::function<void (DocUpdater&)> prepareUpdater;

private:
    void stopFastUpdater();

    const juce::File dataFolder;
    juce::URL baseURL;
    juce::Component::SafePointer<DocUpdaterDialog> fastUpdater;
};

} // namespace taiv
