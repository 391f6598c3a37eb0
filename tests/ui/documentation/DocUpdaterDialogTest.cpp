#include "codec/zstd/ZCompressor.h"
#include "ui/ProjectDocDatabaseHolder.h"
#include "ui/documentation/DocUpdaterDialog.h"
#include "ui/documentation/MarkdownPreview.h"

#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/ScriptedDialogAnswerer.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

namespace taiv::test
{
namespace
{

/** Markdown sources in one folder, the cache in another, a server folder reached as a
    file URL; cached data is used while forced. */
struct UpdaterHolder : public MarkdownDatabaseHolder
{
    UpdaterHolder (const juce::File& s, const juce::File& c, const juce::File& srv) : sources (s), cache (c), server (srv)
    {
        setForceCachedDataUse (true);
    }

    juce::URL getBaseURL() const override { return juce::URL (server); }

    void registerContentProcessor (MarkdownContentProcessor* p) override
    {
        if (shouldUseCachedData())
        {
            p->addLinkResolver (new DatabaseCrawler::Resolver (cache));
            p->addImageProvider (new DatabaseCrawler::Provider (cache, nullptr));
            return;
        }

        p->addLinkResolver (new MarkdownParser::FileLinkResolver (sources));
        p->addImageProvider (new MarkdownParser::FileBasedImageProvider (nullptr, sources));
    }

    void registerItemGenerators() override
    {
        if (! shouldUseCachedData())
            db.addItemGenerator (new MarkdownDataBase::DirectoryItemGenerator (sources, juce::Colours::white));
    }

    juce::File getCachedDocFolder() const override { return cache; }
    juce::File getDatabaseRootDirectory() const override { return shouldUseCachedData() ? cache : sources; }
    bool shouldUseCachedData() const override { return isForcingCachedDataUse(); }

    juce::File sources, cache, server;
};

struct UpdateEvents : public MarkdownDatabaseHolder::UpdateListener
{
    void updateStarted() override { events.add ("started"); }
    void updateFinished (bool ok) override { events.add (ok ? "finished" : "failed"); }
    juce::StringArray events;
};

void writeNamedBlob (const juce::File& f, const juce::String& name)
{
    f.getParentDirectory().createDirectory();
    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> compressor (2, 19);
    juce::ValueTree tree ("Blob");
    tree.setProperty ("Name", name, nullptr);
    ASSERT_TRUE (compressor.compress (tree, f).wasOk());
}

void writeHashPair (const juce::File& f, juce::int64 content, juce::int64 images)
{
    f.getParentDirectory().createDirectory();
    f.replaceWithText ("{ \"content-hash\": " + juce::String (content) + ", \"image-hash\": " + juce::String (images) + " }");
}

/** Runs the message loop until the condition holds; a condition that never
    comes is named by the watchdog. */
template <class Fn>
bool pumpUpdaterUntil (const char* what, Fn condition)
{
    const Watchdog watchdog (what, 60);

    while (! condition())
    {
        pumpMessages();
        juce::Thread::yield();
    }

    return true;
}

struct UpdaterFixture : public ::testing::Test
{
    UpdaterFixture()
    {
        write ("Readme.md", "---\nkeywords: Docs\n---\n# Docs\n\nstart");
        write ("guide/page.md", "---\nkeywords: Page\n---\n# Page\n\nthe page text\n\n![pic](/images/a.png)");
        juce::Image image (juce::Image::ARGB, 8, 8, true);
        image.clear (image.getBounds(), juce::Colours::red);
        sources().getChildFile ("images").createDirectory();
        juce::FileOutputStream out (sources().getChildFile ("images/a.png"));
        juce::PNGImageFormat().writeImageToStream (image, out);
        out.flush();

        writeNamedBlob (server ("cache/content.dat"), "new content");
        writeNamedBlob (server ("cache/images.dat"), "new images");
        writeHashPair (server ("cache/hash.json"), 11, 22);

        holder.addUpdateListener (&listener);
    }

    ~UpdaterFixture() override
    {
        holder.removeUpdateListener (&listener);
        DatabaseCrawler::clearSharedTrees();
    }

    void write (const juce::String& path, const juce::String& text)
    {
        auto f = sources().getChildFile (path);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
    }

    juce::File sources() const { return temp.get().getChildFile ("sources"); }
    juce::File cache() const { return temp.get().getChildFile ("cache"); }
    juce::File server (const juce::String& path) const { return temp.get().getChildFile ("server").getChildFile (path); }

    /** A dialog that deletes itself when done; the test watches it through this. */
    juce::Component::SafePointer<DocUpdaterDialog> open (bool fastMode, bool editing)
    {
        auto* d = new DocUpdaterDialog (holder, fastMode, editing);
        d->setDialogService (&service);
        return d;
    }

    PrivateTempFolder temp;
    UpdaterHolder holder { sources(), cache(), server ({}) };
    UpdateEvents listener;
    DialogService service;
    std::shared_ptr<ScriptedDialogAnswerer::Shared> answers = ScriptedDialogAnswerer::install (service);
};

TEST_F (UpdaterFixture, OffersItsActionsAndEnablesTheTargetForHtml)
{
    auto viewing = open (false, false);
    auto* box = viewing->getComboBoxComponent ("action");
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (viewing->getName(), "Update documentation");
    EXPECT_EQ (box->getNumItems(), 3);
    EXPECT_EQ (box->getItemText (0), "Update local cached file");
    EXPECT_EQ (box->getItemText (2), "Create local HTML offline docs");
    EXPECT_EQ (box->getSelectedItemIndex(), DocUpdaterDialog::DownloadFromServer) << "not editing: from the server";
    EXPECT_NE (viewing->getButton ("OK"), nullptr);
    EXPECT_NE (viewing->getButton ("Cancel"), nullptr);
    EXPECT_NE (viewing->getTextEditor ("baseURL"), nullptr);
    ASSERT_NE (viewing->getActionHelp(), nullptr);
    EXPECT_EQ (viewing->getActionHelp()->popupWidth, 400);
    EXPECT_TRUE (DocUpdaterDialog::getBaseUrlHelpText().contains ("<base href=\"{BASE_URL}\"/>"));

    EXPECT_FALSE (viewing->getTargetChooser()->isEnabled());
    EXPECT_EQ (viewing->getTargetChooser()->getCurrentFile(), holder.getDatabaseRootDirectory().getParentDirectory().getChildFile ("html"));
    box->setSelectedItemIndex (DocUpdaterDialog::CreateHtml, juce::sendNotificationSync);
    EXPECT_TRUE (viewing->getTargetChooser()->isEnabled());
    box->setSelectedItemIndex (DocUpdaterDialog::UpdateCache, juce::sendNotificationSync);
    EXPECT_TRUE (viewing->getTargetChooser()->isEnabled()) << "never disabled again";
    viewing->buttonClicked (viewing->getButton ("Cancel"));
    EXPECT_TRUE (pumpUpdaterUntil ("the viewing dialog's close", [&] { return viewing == nullptr; }));

    auto editing = open (false, true);
    EXPECT_EQ (editing->getSelectedAction(), DocUpdaterDialog::UpdateCache) << "editing: the cache";
    editing->buttonClicked (editing->getButton ("Cancel"));
    EXPECT_TRUE (pumpUpdaterUntil ("the editing dialog's close", [&] { return editing == nullptr; }));
}

TEST_F (UpdaterFixture, DownloadsFromTheServerAndReportsTheOutcome)
{
    const struct
    {
        const char* name;
        juce::int64 localContent, localImages;
        bool corruptImages;
        const char* message;
        int icon;
    } cases[] = {
        { "equal", 11, 22, false, "Everything is up to date", DialogService::Info },
        { "content changed", 1, 22, false, "Updated Content blob", DialogService::Info },
        { "images corrupt", 11, 2, true, "The Image.dat file is corrupt", DialogService::Error },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        answers->asked.clear();
        writeNamedBlob (cache().getChildFile ("content.dat"), "old content");
        writeNamedBlob (cache().getChildFile ("images.dat"), "old images");
        writeHashPair (cache().getChildFile ("hash.json"), c.localContent, c.localImages);
        writeNamedBlob (server ("cache/images.dat"), "new images");

        if (c.corruptImages)
            server ("cache/images.dat").replaceWithText ("no zstd frame");

        auto d = open (false, false);
        d->buttonClicked (d->getButton ("OK"));
        ASSERT_TRUE (pumpUpdaterUntil ("the dialog's close and its answer", [&] { return d == nullptr && ! answers->asked.empty(); }));
        ASSERT_EQ (answers->asked.size(), 1u);
        EXPECT_EQ (answers->asked[0].title, "Update finished");
        EXPECT_EQ (answers->asked[0].message, c.message);
        EXPECT_EQ (answers->asked[0].icon, c.icon);
        EXPECT_FALSE (cache().getChildFile ("temp.dat").exists());
    }

    EXPECT_TRUE (listener.events.contains ("finished"));
}

TEST_F (UpdaterFixture, TheCacheActionWritesTheBlobsTheRebuildThenReads)
{
    auto d = open (false, true);
    ASSERT_EQ (d->getSelectedAction(), DocUpdaterDialog::UpdateCache);
    d->buttonClicked (d->getButton ("OK"));
    ASSERT_TRUE (pumpUpdaterUntil ("the dialog's close and its answer", [&] { return d == nullptr && ! answers->asked.empty(); }));

    ASSERT_EQ (answers->asked.size(), 1u);
    EXPECT_EQ (answers->asked[0].title, "Cache was updated");
    EXPECT_EQ (answers->asked[0].message, "Press OK to rebuild the indexes");

    juce::ValueTree content, images;
    ASSERT_TRUE (DatabaseCrawler::expandFile (cache().getChildFile ("content.dat"), content).wasOk());
    ASSERT_TRUE (DatabaseCrawler::expandFile (cache().getChildFile ("images.dat"), images).wasOk());
    EXPECT_TRUE (content.toXmlString().contains ("the page text"));
    EXPECT_EQ (images.getNumChildren(), 1);

    // After the box the holder reads the new cache.
    EXPECT_TRUE (holder.isForcingCachedDataUse());
    DatabaseCrawler::Resolver resolver (cache());
    EXPECT_TRUE (resolver.getContent (DocLink ({}, "/guide/page")).contains ("the page text"));
    juce::Array<MarkdownDataBase::Item> items;
    holder.getDatabase().rootItem.collectFlatList (items);
    EXPECT_TRUE (std::any_of (items.begin(), items.end(), [] (auto& i) { return i.tocString == "Page"; }));
}

TEST_F (UpdaterFixture, ACacheThatCannotBeWrittenIsReported)
{
    cache().replaceWithText ("a file where the cache folder goes");
    holder.setForceCachedDataUse (false);

    auto d = open (false, true);
    d->buttonClicked (d->getButton ("OK"));
    ASSERT_TRUE (pumpUpdaterUntil ("the dialog's close and its answer", [&] { return d == nullptr && ! answers->asked.empty(); }));
    EXPECT_EQ (answers->asked[0].title, "Cache update failed");
    EXPECT_EQ (answers->asked[0].icon, DialogService::Error);
    EXPECT_FALSE (holder.isForcingCachedDataUse()) << "no switch to a cache that isn't there";
}

TEST_F (UpdaterFixture, ABaseUrlWithoutSlashKeepsTheHtmlDialogOpen)
{
    auto d = open (false, true);
    d->getComboBoxComponent ("action")->setSelectedItemIndex (DocUpdaterDialog::CreateHtml, juce::sendNotificationSync);
    d->getTextEditor ("baseURL")->setText ("https://docs.example.com", false);
    d->buttonClicked (d->getButton ("OK"));

    ASSERT_TRUE (pumpUpdaterUntil ("the end of the html job", [&] { return d != nullptr && ! d->isRunning(); }));
    pumpMessages();
    ASSERT_NE (d, nullptr) << "open for another try";
    EXPECT_EQ (d->getTextEditorContents ("state"), "The base URL needs to end with a slash!");
    EXPECT_TRUE (d->lastJobResult.failed());
    EXPECT_TRUE (answers->asked.empty());
    EXPECT_FALSE (d->getTargetChooser()->getCurrentFile().getChildFile ("template").exists()) << "nothing written";

    d->buttonClicked (d->getButton ("Cancel"));
    EXPECT_TRUE (pumpUpdaterUntil ("the dialog's close", [&] { return d == nullptr; }));
}

TEST_F (UpdaterFixture, FastModeStartsAtOnceAndSwitchesTheSource)
{
    writeHashPair (cache().getChildFile ("hash.json"), 1, 2);

    auto d = open (true, true);
    EXPECT_EQ (d->getButton ("OK"), nullptr);
    EXPECT_EQ (d->getComboBoxComponent ("action"), nullptr);
    ASSERT_TRUE (pumpUpdaterUntil ("the fast update's end", [&] { return d == nullptr && listener.events.size() == 2; }));

    EXPECT_EQ (listener.events.joinIntoString (","), "started,finished");
    EXPECT_TRUE (answers->asked.empty()) << "fast mode tells nobody";
    EXPECT_FALSE (holder.isForcingCachedDataUse()) << "editing reads the sources";
    juce::ValueTree t;
    ASSERT_TRUE (DatabaseCrawler::expandFile (cache().getChildFile ("content.dat"), t).wasOk());
    EXPECT_EQ (t["Name"].toString(), "new content");

    // Without an answer nothing switches and the listeners hear of the failure.
    server ("cache/hash.json").deleteFile();
    listener.events.clear();
    auto offline = open (true, false);
    ASSERT_TRUE (pumpUpdaterUntil ("the failed fast update's end", [&] { return offline == nullptr && listener.events.size() == 2; }));
    EXPECT_EQ (listener.events.joinIntoString (","), "started,failed");
    EXPECT_FALSE (holder.isForcingCachedDataUse());
}

TEST_F (UpdaterFixture, TheViewerRendersWhileTheUpdaterDownloadsAndRebuilds)
{
    writeHashPair (cache().getChildFile ("hash.json"), 1, 2);
    holder.setForceCachedDataUse (false);
    holder.rebuildDatabase();

    auto viewer = std::make_unique<MarkdownPreview> (holder);
    viewer->setSize (900, 500);
    holder.rebuildDatabase();
    pumpMessages();

    // Downloads, a rebuild from the cache and the listeners' calls on the worker, while
    // the message thread pages, paints and searches.
    auto d = open (true, false);
    juce::Image image (juce::Image::ARGB, 900, 500, true);
    int rounds = 0;

    const auto done = pumpUpdaterUntil ("the update beside the viewer's rendering", [&]
    {
        viewer->renderer.navigateToLink (DocLink ({}, (rounds++ % 2) == 0 ? "/guide/page" : "/"));
        juce::Graphics g (image);
        viewer->paintEntireComponent (g, false);
        return d == nullptr && listener.events.size() == 2;
    });

    ASSERT_TRUE (done);
    EXPECT_EQ (listener.events.joinIntoString (","), "started,finished");
    EXPECT_TRUE (holder.isForcingCachedDataUse()) << "viewing reads the cache";
    EXPECT_GT (rounds, 0);
    viewer = nullptr;
    pumpMessages();
}

TEST (ProjectDocHolderUpdater, TheFastUpdateEndsWithItsHolder)
{
    PrivateTempFolder data;
    auto started = std::make_shared<juce::WaitableEvent>();
    auto holder = std::make_unique<ProjectDocDatabaseHolder> (nullptr, data.get());

    // A server that never answers until the job is asked to stop.
    holder->prepareUpdater = [started] (DocUpdater& u)
    {
        auto* job = &u;
        u.fetchText = [started, job] (const juce::URL&)
        {
            started->signal();

            while (! job->shouldExit())
                juce::Thread::yield();

            return juce::String();
        };
    };

    ASSERT_TRUE (holder->setServerUpdateURL (juce::URL ("https://docs.example.com/")));
    ASSERT_NE (holder->getFastUpdater(), nullptr);
    ASSERT_TRUE (started->wait (20000));

    holder.reset(); // stops the job and deletes it, without waiting for an answer
    pumpMessages();
    SUCCEED();
}

} // namespace
} // namespace taiv::test
