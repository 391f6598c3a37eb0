/*
 * Drives the editing side of a documentation viewer placed in a layout of floating tiles:
 * switching editing on and off, creating and opening pages, and keeping a text editor and the
 * viewer in step. The user is replaced by a scripted dialog answerer, so a test queues its
 * answers, calls the viewer, pumps the message loop and then reads what was asked and what
 * changed. Updates report to a listener that keeps their events in order. They may outlast the
 * call that starts them, so tests wait for the updater to go before counting events, and the
 * fixture waits once more before it is taken apart.
 */
#include "controller/MainController.h"
#include "ui/InterfaceHooks.h"
#include "ui/documentation/DocUpdaterDialog.h"
#include "ui/documentation/MarkdownEditorPanel.h"
#include "ui/documentation/MarkdownPreview.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/floating_tiles/FloatingTileContainer.h"

#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/ScriptedDialogAnswerer.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

namespace taiv::test
{
namespace
{

/** Documentation sources in a folder that may not exist yet; no server. */
struct SourcesHolder : public MarkdownDatabaseHolder
{
    explicit SourcesHolder (const juce::File& f) : folder (f) {}

    void registerContentProcessor (MarkdownContentProcessor* p) override
    {
        p->addLinkResolver (new MarkdownParser::FileLinkResolver (folder));
    }

    void registerItemGenerators() override {}
    // The cache lies beside the sources, for "docs" in "cache" next to it. As a child folder it
    // would bring the sources folder into being when created, and the first test needs that folder
    // to be absent.
    juce::File getCachedDocFolder() const override { return folder.getSiblingFile ("cache"); }
    juce::File getDatabaseRootDirectory() const override { return folder; }

    juce::File folder;
};

// Keeps the callbacks as words in the order they came. Joined with commas they check order and
// number in one comparison: "started,failed" means exactly one update that did not succeed.
struct EditingUpdateEvents : public MarkdownDatabaseHolder::UpdateListener
{
    void updateStarted() override { events.add ("started"); }
    void updateFinished (bool ok) override { events.add (ok ? "finished" : "failed"); }
    juce::StringArray events;
};

// Describes one tile for setContent(). The returned var holds the reference-counted object, so
// nothing has to delete it, and the order of the children becomes the order of the tiles in their
// container.
juce::var tileWith (const juce::String& type, juce::Array<juce::var> children = {})
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("Type", type);

    // A tile without children gets no "Content" property at all, rather than an empty list.
    if (! children.isEmpty())
        o->setProperty ("Content", children);

    return juce::var (o);
}

/** A layout of tabs beside a column of two tiles and the tile that shows the viewer. */
struct EditingFixture : public ::testing::Test
{
    EditingFixture()
    {
        registerInterfaceHooks();
        root.setSize (1000, 600);
        root.setContent (tileWith ("HorizontalTile", { tileWith ("Tabs", { tileWith ("Empty") }), tileWith ("Empty"),
                                                        tileWith ("Empty") }));
        // The cast counts on "HorizontalTile" giving a container with at least three tiles. Index
        // 2 is the last of them; 0 holds the tabs and 1 is the plain tile beside them.
        auto* row = dynamic_cast<FloatingTileContainer*> (root.getCurrentFloatingPanel());
        viewerTile = row->getComponent (2);
        // The viewer becomes a child component of the tile, not its content, and stays a member of
        // the fixture: the tile does not own it, so the destructor takes it out again.
        viewerTile->addAndMakeVisible (viewer);
        viewer.setSize (800, 500);
        viewer.setDialogService (&service);
        holder.addUpdateListener (&updates);
        pumpMessages();
    }

    // The order matters. An updater that is still running is waited out first, while the viewer
    // and the listener exist. The listener must then leave the holder, because members go in
    // reverse order and the listener is destroyed before the holder.
    ~EditingFixture() override
    {
        pumpUntilUpdaterGone();
        viewerTile->removeChildComponent (&viewer);
        holder.removeUpdateListener (&updates);
        pumpMessages();
    }

    // Returns at once when no updater is there. Otherwise it alternates between delivering
    // messages and yielding to other threads, since blocking here would keep the message loop from
    // running. The watchdog guards against a wait without end.
    void pumpUntilUpdaterGone()
    {
        const Watchdog watchdog ("the viewer's last updater's end", 60);

        while (viewer.getLastUpdater() != nullptr)
        {
            pumpMessages();
            juce::Thread::yield();
        }
    }

    // Looked up anew on each call instead of being kept, so the answer matches the present layout.
    // It gives null if the first tile's panel is not a tab component, but the root itself must be
    // a container.
    FloatingTabComponent* tabs() const
    {
        auto* row = dynamic_cast<FloatingTileContainer*> (root.getCurrentFloatingPanel());
        return dynamic_cast<FloatingTabComponent*> (row->getComponent (0)->getCurrentFloatingPanel());
    }

    // The members build on each other in this order: the holder needs the temporary folder, the
    // viewer the holder, and the script the service it is installed in. Moving one up would use a
    // member before it is made.
    PrivateTempFolder temp;
    MainController mc;
    FloatingTile root { &mc, nullptr };
    FloatingTile* viewerTile = nullptr;
    // The folder is named here but not created. Tests that want an existing repository call
    // createDirectory() on it first.
    SourcesHolder holder { temp.get().getChildFile ("docs") };
    EditingUpdateEvents updates;
    TaivMarkdownPreview viewer { holder };
    DialogService service;
    std::shared_ptr<ScriptedDialogAnswerer::Shared> script = ScriptedDialogAnswerer::install (service);
};

} // namespace

// Three rounds on one viewer: cancelled, wrong folder, right folder. The list of questions is
// cleared between rounds, so indexes and sizes count from the start of the round.
TEST_F (EditingFixture, AMissingRepositoryIsSetUpOrEditingStaysOff)
{
    // Cancel keeps editing off and the edit button with it.
    viewer.topbar.editButton.setToggleStateAndUpdateIcon (true, true);
    // Answers are queued before the call that asks, and pumpMessages() lets the dialog be answered
    // and acted on. The checks therefore come after the pump.
    script->answers.push_back (ScriptedDialogAnswerer::cancel());
    viewer.enableEditing (true);
    pumpMessages();
    ASSERT_EQ (script->asked.size(), 1u);
    EXPECT_EQ (script->asked[0].title, "Setup documentation repository for editing");
    EXPECT_EQ (script->asked[0].icon, DialogService::Question);
    EXPECT_FALSE (viewer.editingEnabled);
    EXPECT_FALSE (viewer.topbar.editButton.getToggleState());

    // A folder without "taiv-modules" is no repository.
    const auto notRepo = temp.get().getChildFile ("somewhere");
    notRepo.createDirectory();
    script->asked.clear();
    script->answers.push_back (ScriptedDialogAnswerer::ok());
    // Two answers serve three dialogs: the first accepts the setup question, the second carries
    // the chosen folder as its file. The closing message is recorded without needing a scripted
    // answer.
    script->answers.push_back (ScriptedDialogAnswerer::ok ({}, notRepo));
    viewer.enableEditing (true);
    pumpMessages();
    ASSERT_EQ (script->asked.size(), 3u);
    EXPECT_EQ (script->asked[1].kind, DialogService::Kind::Folder);
    EXPECT_EQ (script->asked[1].title, "Select taiv_documentation repository folder");
    EXPECT_EQ (script->asked[2].title, "Invalid folder");
    EXPECT_EQ (script->asked[2].icon, DialogService::Error);
    EXPECT_FALSE (viewer.editingEnabled);

    // The repository root switches editing on, shows the editing tiles and starts a fast update.
    const auto repo = temp.get().getChildFile ("repo");
    // createDirectory() makes the parents too, so this one call creates both the repository root
    // and the subfolder by which it is recognised.
    repo.getChildFile ("taiv-modules").createDirectory();
    script->asked.clear();
    script->answers.push_back (ScriptedDialogAnswerer::ok());
    script->answers.push_back (ScriptedDialogAnswerer::ok ({}, repo));
    viewer.enableEditing (true);
    pumpMessages();
    ASSERT_EQ (script->asked.size(), 3u);
    EXPECT_EQ (script->asked[2].title, "Success");
    EXPECT_TRUE (viewer.editingEnabled);
    EXPECT_EQ (viewerTile->getCurrentContent()->getCustomTitle(), "Preview");

    auto* row = dynamic_cast<FloatingTileContainer*> (root.getCurrentFloatingPanel());
    // Tiles 0 and 1 are the tabs for the editors and the tile beside them. The next test checks
    // that the same two are hidden when editing goes off.
    EXPECT_TRUE (row->getComponent (0)->getLayoutData().isVisible());
    EXPECT_TRUE (row->getComponent (1)->getLayoutData().isVisible());

    // The fast update ran (the holder has no server, so it reports a failure).
    pumpUntilUpdaterGone();
    pumpMessages();
    // One pair of events also proves that the cancelled round and the wrong folder started no
    // update.
    EXPECT_EQ (updates.events.joinIntoString (","), "started,failed");
}

TEST_F (EditingFixture, AnExistingRepositorySwitchesAtOnceAndOffAsks)
{
    // With the sources folder in place there is nothing to ask, so the flag can be checked right
    // after the call, without pumping messages.
    holder.folder.createDirectory();
    viewer.enableEditing (true);
    EXPECT_TRUE (viewer.editingEnabled);
    EXPECT_TRUE (script->asked.empty()) << "nothing to set up";
    // The first updater has to be gone before the second call. Otherwise the null check below
    // could not tell an old updater from a newly started one.
    pumpUntilUpdaterGone();

    viewer.enableEditing (true);
    EXPECT_EQ (viewer.getLastUpdater(), nullptr) << "a second switch on does nothing";

    // Off: Cancel still updates, in fast mode, and hides the editing tiles.
    script->answers.push_back (ScriptedDialogAnswerer::cancel());
    viewer.enableEditing (false);
    // Checked before the pump, so the flag must change without waiting for the answer to the
    // update question.
    EXPECT_FALSE (viewer.editingEnabled) << "off at once";
    pumpMessages();
    ASSERT_EQ (script->asked.size(), 1u);
    EXPECT_EQ (script->asked[0].title, "Update local cached documentation");
    pumpUntilUpdaterGone();
    pumpMessages();
    // One pair comes from switching on and one from switching off. The repeated switch on in
    // between added none.
    EXPECT_EQ (updates.events.joinIntoString (","), "started,failed,started,failed") << "fast both times";

    EXPECT_EQ (viewerTile->getCurrentContent()->getCustomTitle(), "TAIV Documentation");
    auto* row = dynamic_cast<FloatingTileContainer*> (root.getCurrentFloatingPanel());
    EXPECT_FALSE (row->getComponent (0)->getLayoutData().isVisible());
    EXPECT_FALSE (row->getComponent (1)->getLayoutData().isVisible());
}

TEST_F (EditingFixture, EditingAPageOffersToCreateItAndOpensATab)
{
    holder.folder.createDirectory();
    const DocLink link (holder.folder, "/new-page");
    // The layout starts with a tab of its own, so the test counts from the present number instead
    // of from zero.
    const auto tabsBefore = tabs()->getNumComponents();

    script->answers.push_back (ScriptedDialogAnswerer::cancel());
    viewer.editCurrentPage (link, false);
    pumpMessages();
    ASSERT_EQ (script->asked.size(), 1u);
    EXPECT_EQ (script->asked[0].title, "No file found");
    EXPECT_TRUE (script->asked[0].message.startsWith ("Do you want to create the file "));
    EXPECT_FALSE (holder.folder.getChildFile ("new-page.md").exists()) << "Cancel creates nothing";
    EXPECT_EQ (tabs()->getNumComponents(), tabsBefore);

    script->answers.push_back (ScriptedDialogAnswerer::ok());
    viewer.editCurrentPage (link, false);
    pumpMessages();
    // The file name without its extension becomes the keyword: "new-page.md" gives "keywords:
    // new-page".
    EXPECT_TRUE (holder.folder.getChildFile ("new-page.md").loadFileAsString().startsWith ("---\nkeywords: new-page\n"));
    EXPECT_EQ (tabs()->getNumComponents(), tabsBefore + 1) << "a tab in the first tab component";

    // An existing page opens without a question; the exact content too.
    viewer.editCurrentPage (link, false);
    // The exact content is the text the viewer shows, so an empty link is enough and no file is
    // looked for.
    viewer.editCurrentPage ({}, true);
    pumpMessages();
    EXPECT_EQ (script->asked.size(), 2u);
    // The same page opened twice gets two tabs; an open editor is not reused. That makes one tab
    // for the created page, one for opening it again and one for the exact content.
    EXPECT_EQ (tabs()->getNumComponents(), tabsBefore + 3);

    // Through the menu: "Edit this page in new editor tab".
    viewer.editingEnabled = true;
    // The flag was set directly, which skips enableEditing() and with it the update it would
    // start. No messages are pumped before the count below, so the tab must exist when the call
    // returns.
    EXPECT_TRUE (viewer.handleEditingMenuResult (MarkdownPreview::EditPage, link));
    EXPECT_EQ (tabs()->getNumComponents(), tabsBefore + 4);
}

// SourcesHolder has no settings to write to. That counts as success, not as an error, so callers
// need no special case for such holders.
TEST (MarkdownPreviewEditing, TheRepositoryIsStoredOnlyByASettingsManagerHolder)
{
    SourcesHolder holder ({});
    EXPECT_TRUE (TaivMarkdownPreview::storeRepositorySetting (holder, juce::File ("/tmp")).wasOk()) << "nothing to store";
}

} // namespace taiv::test

namespace taiv::test
{
namespace
{

/** Takes the viewer as on screen, which a headless test cannot put there. */
struct OnScreenSyncer : public mcl::MarkdownPreviewSyncer
{
    using MarkdownPreviewSyncer::MarkdownPreviewSyncer;
    // Without this override the syncer would pass no text on, since its timer callback leaves a
    // viewer that is not on screen alone.
    bool isPreviewShowing() const override { return true; }
};

// Relies on new tabs being added at the end. Gives null when the last tile is missing or holds
// something other than a markdown editor, so callers assert on the result before using it.
MarkdownEditorPanel* newestEditor (FloatingTabComponent* tabs)
{
    auto* tile = tabs->getComponent (tabs->getNumComponents() - 1);
    return tile != nullptr ? dynamic_cast<MarkdownEditorPanel*> (tile->getCurrentContent()) : nullptr;
}

// Each paragraph begins with a line break of its own and is joined with another, which leaves a
// blank line between blocks. The heading is row 0 and paragraph i stands on row 2 + 2 * i, so
// paragraph 9 is on row 20 and paragraph 29 on row 60.
juce::String paragraphs (int n)
{
    juce::StringArray text;
    text.add ("# Page");

    for (int i = 0; i < n; ++i)
        text.add ("\nParagraph " + juce::String (i) + " with enough words to take a line of its own.");

    return text.joinIntoString ("\n");
}

} // namespace

TEST_F (EditingFixture, TheMenuOpensTheMarkdownEditorOnThePageOrTheShownText)
{
    holder.folder.createDirectory();
    const auto page = holder.folder.getChildFile ("page.md");
    // The line ending is passed explicitly so that the file has the same characters on every
    // platform; the comparisons below are exact.
    page.replaceWithText ("# The page\n\nits text\n", false, false, "\n");
    viewer.editingEnabled = true;

    ASSERT_TRUE (viewer.handleEditingMenuResult (MarkdownPreview::EditPage, DocLink (holder.folder, "/page")));
    auto* panel = newestEditor (tabs());
    ASSERT_NE (panel, nullptr) << "the new tab holds a markdown editor";
    EXPECT_EQ (panel->getTypeId().toString(), "Markdown Editor");
    EXPECT_EQ (panel->currentFile, page);
    EXPECT_EQ (panel->doc.getAllContent(), "# The page\n\nits text\n");
    EXPECT_EQ (panel->getCustomTitle(), "Editor - page.md");
    EXPECT_EQ (panel->preview.getComponent(), &viewer);
    ASSERT_NE (panel->getSyncer(), nullptr);
    // Loading the text changes the document too, but must not leave the delayed preview update
    // running.
    EXPECT_FALSE (panel->getSyncer()->isTimerRunning()) << "opening is no edit";

    // The text lands at the front because the caret of a newly opened editor is at the start of
    // the document. The edit is in memory until save() writes it to the page's file.
    panel->editor.getEditor().insert ("Edited: ");
    EXPECT_TRUE (panel->save().wasOk());
    EXPECT_EQ (page.loadFileAsString(), "Edited: # The page\n\nits text\n");

    // The viewer is given a text that differs from the file behind the link. The next editor can
    // then have got it only from the viewer, not from page.md.
    viewer.internalComponent.setNewText ("# Shown\n\nexactly this", true);
    ASSERT_TRUE (viewer.handleEditingMenuResult (MarkdownPreview::DebugContent, DocLink (holder.folder, "/page")));
    auto* shown = newestEditor (tabs());
    ASSERT_NE (shown, nullptr);
    EXPECT_NE (shown, panel);
    EXPECT_EQ (shown->currentFile, juce::File());
    EXPECT_EQ (shown->doc.getAllContent(), "# Shown\n\nexactly this");
    EXPECT_EQ (shown->getCustomTitle(), "Editor");
    EXPECT_TRUE (shown->save().failed()) << "no file to write the shown text to";
}

TEST_F (EditingFixture, TypingReachesThePreviewAndEitherSideScrollsTheOther)
{
    viewer.editingEnabled = true;
    viewer.internalComponent.setNewText (paragraphs (30), true);
    ASSERT_TRUE (viewer.handleEditingMenuResult (MarkdownPreview::DebugContent, {}));
    auto* panel = newestEditor (tabs());
    ASSERT_NE (panel, nullptr);
    panel->setVisible (true);
    // The height is kept low so that the 61 rows do not fit and the editor has something to
    // scroll.
    panel->setSize (400, 120);
    auto& editor = panel->editor.getEditor();

    // The same wiring the menu made, with a viewer taken as on screen.
    panel->setSyncer (std::make_unique<OnScreenSyncer> (viewer, editor));
    // Both scroll bars are connected after setSyncer(), because getSyncer() must already return
    // the new object. Connecting them earlier would register the one that is being replaced.
    viewer.viewport.getVerticalScrollBar().addListener (panel->getSyncer());
    editor.getVerticalScrollBar().addListener (panel->getSyncer());

    // Puts a caret at row 0, column 0, so that the typed text has a known place.
    editor.getTextDocument().selections.add (mcl::Selection (0, 0));
    editor.insert ("Typed ");
    EXPECT_TRUE (panel->getSyncer()->isTimerRunning());
    EXPECT_EQ (panel->getSyncer()->getTimerInterval(), mcl::MarkdownPreviewSyncer::updateDelayMs);
    EXPECT_NE (viewer.renderer.getMarkdownText(), panel->doc.getAllContent()) << "not before the pause";
    // Called by hand instead of waiting for the timer to run out.
    panel->getSyncer()->timerCallback();
    EXPECT_EQ (viewer.renderer.getMarkdownText(), panel->doc.getAllContent()) << "the edit reached the preview";

    // The editor scrolls: the page goes to the element of the editor's first line.
    editor.getVerticalScrollBar().setCurrentRangeStart (editor.getTextDocument().rowPositions[20], juce::sendNotificationSync);
    const auto first = editor.getVisibleLineRange().getStart();
    // Guards the comparison that follows: near the top the expected position could be 0, and a
    // page that never moved would pass.
    ASSERT_GT (first, 10);
    const auto expected = mcl::MarkdownPreviewSyncer::getPagePositionForLine (viewer.renderer, first);
    EXPECT_GT (expected, 0);
    // The viewport cannot scroll further than the page's height less its own, so an element close
    // to the end gives the smaller of the two values.
    EXPECT_EQ (viewer.viewport.getViewPositionY(), juce::jmin (expected, viewer.viewport.getViewedComponent()->getHeight()
                                                                                - viewer.viewport.getViewHeight()));

    // The page scrolls: the editor follows once the scroll bar's move arrives.
    viewer.viewport.setViewPosition (0, 0);
    // Moving the view tells the scroll bar's listeners later, on the message loop. The drag below
    // sends its notification synchronously and needs no pump.
    pumpMessages();
    EXPECT_EQ (editor.verticalScroll, 0.0f) << "the page's top is the first element's line";

    // Dragging the page's scroll bar: the editor lands on the line the page shows.
    viewer.viewport.getVerticalScrollBar().setCurrentRangeStart (expected, juce::sendNotificationSync);
    EXPECT_EQ (viewer.viewport.getViewPositionY(), expected);
    const auto line = mcl::MarkdownPreviewSyncer::getLineForPagePosition (viewer.renderer, expected);
    // The scroll offset is negative because the text moves up: a row at 100 pixels with a zoom of
    // 1 gives -100.
    EXPECT_FLOAT_EQ (editor.verticalScroll, -editor.getTextDocument().rowPositions[line] * editor.zoom);
}

/** Serves every page from one file of its own, outside the documentation root. */
struct OwnFileResolver : public MarkdownParser::LinkResolver
{
    OwnFileResolver (const juce::String& idText, const juce::File& f) : id (idText), file (f) {}
    juce::Identifier getId() const override { return id; }
    // Ignores the link, so this resolver answers for every page. The id lets two of them be
    // registered side by side.
    juce::File getFileToEdit (const DocLink&) override { return file; }
    juce::Identifier id;
    juce::File file;
};

// The resolvers are asked for the file to edit before the root folder's
// file; an answer that names no existing file is passed over.
TEST_F (EditingFixture, EditingAPageOpensTheFileAResolverNames)
{
    holder.folder.createDirectory();
    holder.folder.getChildFile ("page.md").replaceWithText ("root's page");
    const auto own = temp.get().getChildFile ("elsewhere/page.md");
    own.getParentDirectory().createDirectory();
    own.replaceWithText ("the resolver's page");

    // The resolver naming a file that does not exist is added first, so the search has to go on
    // past it to reach the second one.
    viewer.addLinkResolver (new OwnFileResolver ("Gone", temp.get().getChildFile ("elsewhere/gone.md")));
    viewer.addLinkResolver (new OwnFileResolver ("Own", own));
    const auto tabsBefore = tabs()->getNumComponents();

    viewer.editCurrentPage (DocLink (holder.folder, "/page"), false);
    pumpMessages();

    // An existing file was found, so the question about creating one is not asked.
    EXPECT_TRUE (script->asked.empty());
    ASSERT_EQ (tabs()->getNumComponents(), tabsBefore + 1);
    ASSERT_NE (newestEditor (tabs()), nullptr);
    // The root folder has a page.md as well, with other text. The file and the content together
    // show which of the two was opened.
    EXPECT_EQ (newestEditor (tabs())->currentFile, own);
    EXPECT_EQ (newestEditor (tabs())->doc.getAllContent(), "the resolver's page");
}

} // namespace taiv::test
