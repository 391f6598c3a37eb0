/*
 * Checks the documentation viewer piece by piece: layout, contents tree, zoom, copying, search
 * popup, page links and embedded views, right-click menus and page creation. Pages come from a
 * small table behind a link resolver, and a holder supplies the matching tree of items. Most tests
 * navigate or set a text, pump the message loop so that the layout catches up, and then call
 * mouse, key and timer handlers directly with events built by hand. Clipboard, dialogs and file
 * revealing are replaced where a test needs them. The order of pumping matters, since tree
 * building, menu answers and closing the popup happen on a later turn.
 */
#include "ui/documentation/MarkdownPreview.h"
#include "widgets/markdown/MarkdownCodeComponent.h"

#include "tests/support/MessageLoop.h"
#include "tests/support/ScriptedDialogAnswerer.h"

#include <gtest/gtest.h>

#include <map>

namespace taiv::test
{
namespace
{

/** Serves page texts from a table keyed by the link's path. */
struct TableResolver : public MarkdownParser::LinkResolver
{
    explicit TableResolver (std::map<juce::String, juce::String> p) : pages (std::move (p)) {}

    juce::Identifier getId() const override { return "Table"; }

    // The lookup uses the path part of the link only, so an anchor does not hide a page. An
    // unknown path gives an empty string.
    juce::String getContent (const DocLink& link) override
    {
        auto it = pages.find (link.toString (DocLink::PathOnly));
        return it != pages.end() ? it->second : juce::String();
    }

    std::map<juce::String, juce::String> pages;
};

// Without a weight the item gets -1. Search sorts by this value, so tests about order pass one of
// their own.
MarkdownDataBase::Item makeItem (const juce::String& path, const juce::String& title, int weight = -1,
                                 juce::StringArray keywords = {}, const juce::String& description = {})
{
    MarkdownDataBase::Item i;
    i.url = DocLink ({}, path);
    i.tocString = title;
    i.absoluteWeight = weight;
    i.keywords = keywords;
    i.description = description;
    return i;
}

/** Two sections of pages; one item without a title. */
struct PagesHolder : public MarkdownDatabaseHolder
{
    PagesHolder()
    {
        db.rootItem.url = DocLink ({}, "/");

        auto guide = makeItem ("/guide", "Guide");
        guide.children.push_back (makeItem ("/guide/start", "Start"));
        // The item without a title has a titled child. This lets the tree test show that leaving
        // out the parent leaves out what lies below it.
        guide.children.push_back (makeItem ("/guide/hidden", ""));
        guide.children.back().children.push_back (makeItem ("/guide/hidden/inner", "Inner"));

        auto reference = makeItem ("/reference", "Reference");
        reference.children.push_back (makeItem ("/reference/api", "Api"));

        // push_back() copies the item, so the children have to be added to the sections before
        // this point.
        db.rootItem.children.push_back (guide);
        db.rootItem.children.push_back (reference);
    }

    void registerContentProcessor (MarkdownContentProcessor* p) override
    {
        // The section items "/guide" and "/reference" have no text here. Navigating tests use the
        // three pages that do.
        p->addLinkResolver (new TableResolver ({ { "/", "# Home\nWelcome" },
                                                 { "/guide/start", "# Start\nFirst steps\n\nSecond block" },
                                                 { "/reference/api", "# Api\nCalls" } }));
    }

    void registerItemGenerators() override {}
    juce::File getCachedDocFolder() const override { return {}; }
    juce::File getDatabaseRootDirectory() const override { return {}; }

    void giveResolvers (MarkdownContentProcessor& p) { registerContentProcessor (&p); }
};

struct ViewerFixture : public ::testing::Test
{
    // The pump lets the contents tree be built. A test that needs a viewer without a tree has to
    // make its own instead of using this fixture.
    ViewerFixture()
    {
        holder.giveResolvers (viewer);
        pumpMessages();
    }

    ~ViewerFixture() override { pumpMessages(); }

    PagesHolder holder;
    MarkdownPreview viewer { holder };
};

} // namespace

//==============================================================================
TEST_F (ViewerFixture, LaysOutBarTreeViewportAndPageBySizeAndOptions)
{
    struct Case
    {
        const char* name;
        int w, h, options, fixedWidth;
        bool tocShown;
        juce::Rectangle<int> bar, tree, viewport;
    };

    // The numbers follow from a bar of 46, a tree of 300 unless its width is fixed, and margins of
    // 32 on the left and 16 on the other sides. For the first case the viewport starts at x = 300
    // + 32 and y = 46 + 16, and its size is 1200 - 332 - 16 = 852 by 600 - 62 - 16 = 522. When the
    // space runs out, sizes stop at 0 and do not go negative.
    const Case cases[] = {
        { "all parts", 1200, 600, 0xff, -1, true, { 0, 0, 1200, 46 }, { 0, 46, 300, 554 }, { 332, 62, 852, 522 } },
        { "fixed tree width", 1200, 600, 0xff, 200, true, { 0, 0, 1200, 46 }, { 0, 46, 200, 554 }, { 232, 62, 952, 522 } },
        { "tree hidden by its button", 1000, 500, 0xff, -1, false, { 0, 0, 1000, 46 }, {}, { 32, 62, 952, 422 } },
        { "no top bar", 1000, 500, MarkdownPreview::Toc, -1, true, {}, { 0, 0, 300, 500 }, { 332, 16, 652, 468 } },
        { "low viewer: the bar takes it all", 1000, 30, 0xff, -1, true, { 0, 0, 1000, 30 }, { 0, 30, 300, 0 }, { 332, 30, 652, 0 } },
        { "narrow viewer: the tree takes it all", 200, 400, MarkdownPreview::Toc, -1, true, {}, { 0, 0, 200, 400 }, { 200, 16, 0, 368 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        viewer.viewOptions = c.options;
        viewer.toc.fixedWidth = c.fixedWidth;
        viewer.toc.setVisible (c.tocShown);
        // Bounds left from the case before could pass for a correct layout, and a part that is not
        // shown must be seen to stay empty.
        viewer.toc.setBounds ({});
        viewer.topbar.setBounds ({});
        viewer.setSize (c.w, c.h);
        // setSize() does not call resized() when the size is unchanged, as between the first two
        // cases, so the layout is asked for explicitly.
        viewer.resized();

        EXPECT_EQ (viewer.topbar.getBounds(), c.bar);
        EXPECT_EQ (viewer.toc.getBounds(), c.tree);
        EXPECT_EQ (viewer.viewport.getBounds(), c.viewport);
        EXPECT_LE (viewer.internalComponent.getWidth(), MarkdownPreview::maxPageWidth);
        // The page is the viewport's width less the scroll bar, at most 800 and at least 0. In the
        // narrow case the viewport has width 0, and the page stays at 0 instead of going below it.
        EXPECT_EQ (viewer.internalComponent.getWidth(),
                   juce::jmax (0, juce::jmin (800, c.viewport.getWidth() - viewer.viewport.getScrollBarThickness())));
    }
}

TEST_F (ViewerFixture, ThePageIsPaintedWithTheStyleBackground)
{
    viewer.setSize (900, 500);
    viewer.renderer.navigateToLink (DocLink ({}, "/guide/start"));
    pumpMessages();

    juce::Image image (juce::Image::ARGB, 900, 500, true);
    {
        juce::Graphics g (image);
        viewer.paintEntireComponent (g, false);
    }

    // The bottom right pixel lies in the margin outside the viewport, so this is the viewer's own
    // fill and not the page's.
    EXPECT_EQ (image.getPixelAt (899, 499).getARGB(), viewer.internalComponent.styleData.backgroundColour)
        << "the frame's margin";
    EXPECT_EQ (viewer.renderer.getLastLink().toString (DocLink::PathOnly), "/guide/start");
    EXPECT_GT (viewer.renderer.getNumElements(), 1);
}

TEST_F (ViewerFixture, TheTreeListsTitledItemsAndOpensOnlyThePathToTheCurrentPage)
{
    auto* root = viewer.toc.getRootEntry();
    ASSERT_NE (root, nullptr) << "built on the message loop";
    ASSERT_EQ (root->getNumSubItems(), 2);

    auto* guide = root->getSubItem (0);
    auto* reference = root->getSubItem (1);
    guide->setOpen (true);
    // The guide section has two children in the database, but the one with the empty title is left
    // out.
    ASSERT_EQ (guide->getNumSubItems(), 1) << "an empty title gives no entry, nor do its children";
    EXPECT_EQ (guide->getSubItem (0)->getUniqueName(), "/guide/start");

    viewer.toc.setCurrentLink (DocLink ({}, "/reference/api"));
    EXPECT_FALSE (guide->isOpen()) << "the section the user opened is closed";
    EXPECT_TRUE (reference->isOpen());
    ASSERT_EQ (reference->getNumSubItems(), 1);
    EXPECT_TRUE (reference->getSubItem (0)->isSelected());

    // A link without an entry is not kept for later once the tree exists.
    viewer.toc.setCurrentLink (DocLink ({}, "/nowhere"));
    // A pending link is meant for the time before the tree is built. Keeping an unknown one now
    // could select something unexpected after a later rebuild.
    EXPECT_FALSE (viewer.toc.pendingLink.isValid());
    // Selects a known entry again for the key test below.
    viewer.toc.setCurrentLink (DocLink ({}, "/reference/api"));

    // Return opens the selected entry's page.
    using Entry = MarkdownPreview::MarkdownDatabaseTreeview::Item;
    const juce::KeyPress returnKey (juce::KeyPress::returnKey);
    auto* api = dynamic_cast<Entry*> (reference->getSubItem (0));
    auto* guideEntry = dynamic_cast<Entry*> (guide);
    ASSERT_NE (api, nullptr);
    // The key is offered to an entry that is not selected. It has to refuse, so that the key can
    // go on to the selected one.
    EXPECT_FALSE (guideEntry->keyPressed (returnKey, &viewer.toc.tree)) << "only the selected entry answers";
    EXPECT_TRUE (api->keyPressed (returnKey, &viewer.toc.tree));
    EXPECT_EQ (viewer.renderer.getLastLink().toString (DocLink::PathOnly), "/reference/api");
}

// Uses its own viewer because the fixture's constructor pumps messages, after which the tree would
// already exist.
TEST (MarkdownPreviewTree, ALinkBeforeTheTreeExistsWaitsAndIsSelectedAfterTheBuild)
{
    PagesHolder holder;
    MarkdownPreview viewer { holder };
    EXPECT_EQ (viewer.toc.getRootEntry(), nullptr);

    viewer.toc.setCurrentLink (DocLink ({}, "/guide/start"));
    EXPECT_TRUE (viewer.toc.pendingLink.isValid());

    pumpMessages();
    ASSERT_NE (viewer.toc.getRootEntry(), nullptr);
    EXPECT_FALSE (viewer.toc.pendingLink.isValid());
    auto* guide = viewer.toc.getRootEntry()->getSubItem (0);
    // Selecting the kept link also opens the section above it, or the selected entry could not be
    // seen.
    EXPECT_TRUE (guide->isOpen());
    EXPECT_TRUE (guide->getSubItem (0)->isSelected());
}

TEST (MarkdownPreviewTree, ARebuildAfterTheViewerWentDoesNothing)
{
    PagesHolder holder;
    {
        MarkdownPreview viewer { holder };
        // Leaves work waiting on the message loop and then lets the viewer go out of scope. The
        // pump below runs that work with the viewer gone, and getting past it without a crash is
        // the whole check.
        viewer.toc.databaseWasRebuild();
    }
    pumpMessages();
    SUCCEED();
}

//==============================================================================
TEST_F (ViewerFixture, CommandCCopiesTheSelectedBlocksAndIsConsumedWithNone)
{
    viewer.setSize (900, 500);
    viewer.renderer.navigateToLink (DocLink ({}, "/guide/start"));
    pumpMessages();

    MemoryClipboard clipboard;
    viewer.setClipboard (&clipboard);
    clipboard.copyText ("before");
    const auto commandC = juce::KeyPress ('C', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0);
    // The key counts as handled even with nothing selected, and the clipboard keeps its old text
    // instead of being emptied.
    EXPECT_TRUE (viewer.keyPressed (commandC)) << "other modifiers do not stop it";
    EXPECT_EQ (clipboard.getText(), "before") << "nothing selected: untouched";

    ASSERT_GE (viewer.renderer.getNumElements(), 3);
    // The flags are set directly; selecting by dragging has a test of its own further down.
    viewer.renderer.getElement (1)->selected = true;
    viewer.renderer.getElement (2)->selected = true;
    EXPECT_TRUE (viewer.keyPressed (commandC));
    // Every block is followed by a line break, the last one included.
    EXPECT_EQ (clipboard.getText(),
               viewer.renderer.getElement (1)->getRawText() + "\n" + viewer.renderer.getElement (2)->getRawText() + "\n");

    EXPECT_FALSE (viewer.keyPressed (juce::KeyPress ('C'))) << "no command key";
    EXPECT_FALSE (viewer.keyPressed (juce::KeyPress ('X', juce::ModifierKeys::commandModifier, 0)));
}

TEST_F (ViewerFixture, ZoomScalesTheFontBetweenHalfAndThreeTimes)
{
    // The normal size is 18. A factor of 0.1 is raised to 0.5 and gives 9; a factor of 7 is
    // lowered to 3 and gives 54.
    const std::pair<float, float> cases[] = { { 2.0f, 36.0f }, { 1.0f, 18.0f }, { 0.1f, 9.0f }, { 7.0f, 54.0f } };

    for (auto [zoom, fontSize] : cases)
    {
        viewer.internalComponent.setZoomFactor (zoom);
        EXPECT_FLOAT_EQ (viewer.internalComponent.styleData.fontSize, fontSize) << zoom;
        // The page component and the renderer each have style data, and both have to follow, or
        // text would be measured in one size and drawn in another.
        EXPECT_FLOAT_EQ (viewer.renderer.getStyleData().fontSize, fontSize) << zoom;
    }

    // Command and the wheel step by a fifth of the wheel's move; a pinch scales.
    auto& page = viewer.internalComponent;
    page.setZoomFactor (1.0f);
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.5f;
    const juce::MouseEvent command (juce::Desktop::getInstance().getMainMouseSource(), {},
                                    juce::ModifierKeys (juce::ModifierKeys::commandModifier), 1.0f, 0, 0, 0, 0, &page, &page,
                                    juce::Time(), {}, juce::Time(), 1, false);
    page.mouseWheelMove (command, wheel);
    // The wheel moved 0.5, a fifth of which is 0.1, so 1.0 becomes 1.1. The pinch then multiplies:
    // 1.1 * 2 = 2.2.
    EXPECT_FLOAT_EQ (page.getZoomFactor(), 1.1f);
    page.mouseMagnify (command, 2.0f);
    EXPECT_FLOAT_EQ (page.getZoomFactor(), 2.2f);
}

//==============================================================================
TEST (MarkdownPreviewSearch, NormalisingIgnoresCaseMarkupCharactersAndAllAfter64)
{
    // Letters become small, and the backslash, slash, brackets, backtick, star and space drop out.
    // The search key and the searched texts go through the same step, which is what makes them
    // comparable.
    EXPECT_EQ (MarkdownPreview::SearchResults::normalise ("A\\b/C[d]E(f)`g*h i"), "abcdefghi");
    EXPECT_EQ (MarkdownPreview::SearchResults::normalise (juce::String::repeatedString ("x", 70)).length(), 64);
    EXPECT_EQ (MarkdownPreview::SearchResults::normalise ("**"), "");
}

TEST (MarkdownPreviewSearch, ListsTheHeaviestMatchesAndAnAddressAsOneItem)
{
    MarkdownDataBase db;
    db.rootItem.url = DocLink ({}, "/");

    // The weight equals the index, so the expected order is known. Sixty items are more than the
    // list may hold.
    for (int i = 0; i < 60; ++i)
        db.rootItem.children.push_back (makeItem ("/many/p" + juce::String (i), "Page " + juce::String (i), i, { "common" }));

    db.rootItem.children.push_back (makeItem ("/special", "Special", 5, { "Knob" }, "Turns a `value`"));
    db.rootItem.children.push_back (makeItem ("/late", "Late", 5, {}, juce::String::repeatedString ("z", 70) + "needle"));
    db.rootItem.children.push_back (makeItem ("/special", "Twin", 5));

    using SR = MarkdownPreview::SearchResults;

    const auto common = SR::findItems (db, "COMMON", {});
    ASSERT_EQ (common.size(), SR::maxItems);
    EXPECT_EQ (common.getFirst().tocString, "Page 59") << "heaviest first";
    // Of the weights 59 down to 0 the 50 heaviest are kept, which end at 10.
    EXPECT_EQ (common.getLast().absoluteWeight, 10);

    // "special" finds one item by its title although two share that address: an ordinary key is
    // not compared with addresses. A key that begins with a slash is taken as an address instead.
    // The word "needle" comes after 70 other characters, so the cut at 64 removes it.
    const struct
    {
        const char* key;
        int expected;
    } cases[] = {
        { "knob", 1 },          // a keyword
        { "(Turns a value)", 1 }, // description, markup ignored on both sides
        { "special", 1 },       // title
        { "needle", 0 },        // only after the 64th character
        { "**", 50 },           // empty key: the 50 heaviest
        { "/special", 1 },      // an address lists one item even when two share it
        { "/missing", 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SR::findItems (db, c.key, {}).size(), c.expected) << c.key;
}

TEST_F (ViewerFixture, SearchCountsHitsInThePageAndStepsRoundThem)
{
    viewer.setSize (900, 500);
    viewer.renderer.navigateToLink (DocLink ({}, "/guide/start"));
    pumpMessages();

    // Made directly and not through the search field, so the test decides when a search runs.
    // setSearchString() prepares the search and timerCallback() carries it out.
    MarkdownPreview::SearchResults results (viewer, &holder.getDatabase());
    results.setSize (300, 0);
    results.setSearchString ("nothing like this");
    results.timerCallback();
    EXPECT_EQ (results.pageLabel.getText(), "No matches");
    EXPECT_EQ (results.getHeight(), 0);

    results.setSearchString ("block");
    results.timerCallback();
    ASSERT_EQ (results.pageHits.size(), 1);
    EXPECT_EQ (results.pageLabel.getText(), "Search in current page:1/1");

    results.setSearchString ("st");
    results.timerCallback();
    const auto n = results.pageHits.size();
    // "First" and "steps" both contain the key, so there are at least two hits whether or not
    // capitals are told apart.
    ASSERT_GE (n, 2);
    results.buttonClicked (&results.nextButton);
    // The first press of Next goes to hit 1, not past it. A second press is needed to reach hit 2.
    EXPECT_EQ (results.pageLabel.getText(), "Search in current page:1/" + juce::String (n));
    results.buttonClicked (&results.nextButton);
    EXPECT_EQ (results.pageLabel.getText(), "Search in current page:2/" + juce::String (n));
    // For this key the popup is just the row for the current page, with no list of other pages
    // below it.
    EXPECT_EQ (results.getHeight(), MarkdownPreview::SearchResults::topRowHeight);
    results.buttonClicked (&results.prevButton);
    // Two steps back from hit 2 lead to hit 1 and then round to the last.
    results.buttonClicked (&results.prevButton);
    EXPECT_EQ (results.pageLabel.getText(), "Search in current page:" + juce::String (n) + "/" + juce::String (n))
        << "back from the first goes to the last";
    EXPECT_FALSE (viewer.internalComponent.highlightArea.isEmpty());

    results.setSearchString ("start");
    results.timerCallback();
    EXPECT_LE (results.getHeight(), MarkdownPreview::SearchResults::maxListHeight + 32);
    // The longer key also finds a page in the database, so the list appears below the page row.
    EXPECT_EQ (results.items.size(), 1);
}

TEST_F (ViewerFixture, SearchEntriesShowKeywordAndDescriptionAndOpenTheirPage)
{
    viewer.setSize (900, 500);
    DialogService service;
    auto script = ScriptedDialogAnswerer::install (service);
    viewer.setDialogService (&service);

    // This database belongs to the test and is separate from the holder's. It has to outlive the
    // popup, which is given its address.
    MarkdownDataBase db;
    db.rootItem.url = DocLink ({}, "/");
    auto start = makeItem ("/guide/start", "Start", 190, { "Alpha" }, "the **first** steps");
    start.colour = juce::Colours::red;
    db.rootItem.children.push_back (start);
    db.rootItem.children.push_back (makeItem ("/reference/api", "Api", 180, { "Beta" }, {}));
    db.rootItem.children.push_back (makeItem ("/reference", "Reference", 170, {}, "calls and more calls"));

    auto popup = std::make_unique<MarkdownPreview::SearchResults> (viewer, &db);
    auto* results = popup.get();
    // The viewer takes ownership, as it does with a popup of its own, so that the closing step
    // later in this test has something to delete. The raw pointer stays usable until then.
    viewer.currentSearchResults = std::move (popup);
    viewer.addAndMakeVisible (results);
    results->setBounds (0, 46, 300, 0);
    results->setSearchString ("**"); // nothing left of the key: every item matches
    results->timerCallback();

    // Three pages and the root item, which an empty key matches as well.
    ASSERT_EQ (results->displayedItems.size(), 4);
    auto* first = results->displayedItems[0];
    EXPECT_EQ (first->item.tocString, "Start") << "heaviest first";
    EXPECT_GT (first->cachedHeight, 0);
    EXPECT_EQ (first->getBounds(), juce::Rectangle<int> (0, 0, results->content.getWidth(), first->cachedHeight));
    // The column is as wide as the keyword, rounded up to whole pixels, plus 20.
    EXPECT_EQ (first->keywordArea.getWidth(),
               (int) std::ceil (MarkdownPreview::SearchResults::ItemComponent::getKeywordFont().getStringWidthFloat ("Alpha")) + 20);
    EXPECT_EQ (results->displayedItems[1]->cachedHeight, 0) << "no description: no room";
    // The entry in between has no height and takes no gap either, so the third one follows the
    // first after a single gap of 2.
    EXPECT_EQ (results->displayedItems[2]->getY(), first->cachedHeight + 2);
    EXPECT_LE (results->getHeight(), MarkdownPreview::SearchResults::maxListHeight + 32);

    // The entry draws its colour bar and keyword column.
    juce::Image image (juce::Image::ARGB, first->getWidth(), first->getHeight(), true);
    {
        juce::Graphics g (image);
        first->paintEntireComponent (g, false);
    }
    // One pixel from the left edge and half way down, which is inside the colour bar.
    const auto bar = image.getPixelAt (1, first->getHeight() / 2);
    EXPECT_EQ (bar.getAlpha(), 0xff);
    EXPECT_GT (bar.getRed(), 0xd0) << "the keyword column's shade lies over it";
    EXPECT_EQ (bar.getGreen(), 0);
    EXPECT_GT (image.getPixelAt (first->keywordArea.getRight() + 2, 1).getAlpha(), 0);

    // Arrow keys move a wrapping selection.
    results->selectNextItem (false);
    // The argument false steps back and true steps forward. With no selection yet, even a step
    // back starts at the first entry instead of the last.
    EXPECT_EQ (results->selectedIndex, 0) << "nothing selected: the first";
    EXPECT_TRUE (first->hover);
    results->selectNextItem (false);
    // Stepping back from entry 0 wraps to entry 3, and the step forward below wraps to 0 again.
    // The highlight moves with the index, so the old entry has to lose it.
    EXPECT_EQ (results->selectedIndex, 3);
    EXPECT_FALSE (first->hover);
    results->selectNextItem (true);
    EXPECT_EQ (results->selectedIndex, 0);

    // A right click asks the editing menu for the entry's link.
    first->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {},
                                        juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), 1.0f, 0, 0, 0, 0,
                                        first, first, juce::Time(), {}, juce::Time(), 1, false));
    pumpMessages();
    // No answer was queued, so the test checks just that the menu was asked for.
    ASSERT_EQ (script->asked.size(), 1u);
    EXPECT_EQ (script->asked[0].kind, DialogService::Kind::Menu);

    // Return opens the selected entry's page and closes the popup afterwards.
    viewer.topbar.searchBar.setText ("**", juce::dontSendNotification);
    EXPECT_TRUE (viewer.topbar.keyPressed (juce::KeyPress (juce::KeyPress::returnKey), &viewer));
    EXPECT_EQ (viewer.renderer.getLastLink().toString (DocLink::PathOnly), "/guide/start");
    EXPECT_NE (viewer.currentSearchResults, nullptr) << "not inside the click";
    // The page opens at once, but the popup goes on the next turn, since the entry that handles
    // the key belongs to it. The pointers to the popup and its entries must not be used after this
    // line.
    pumpMessages();
    EXPECT_EQ (viewer.currentSearchResults, nullptr);
    EXPECT_TRUE (viewer.topbar.searchBar.getText().isEmpty());
}

// Builds an event that is both sent to and started on the given component. For a drag, downAt is
// where the button went down, which the receiver needs to work out the dragged area.
juce::MouseEvent pageEvent (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods, juce::Point<float> downAt = {},
                            bool dragged = false)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0, 0, 0, 0, &c, &c,
                             juce::Time(), downAt, juce::Time(), 1, dragged);
}

TEST_F (ViewerFixture, LinksOnThePageShowTheirTargetAndOpenOnRelease)
{
    viewer.setSize (900, 500);
    auto& page = viewer.internalComponent;
    page.setNewText ("See [the api](/reference/api) or [start](/guide/start) here", true);
    pumpMessages();
    // The area of a link is known after the page has been laid out, which takes a page with some
    // width.
    ASSERT_GT (page.getWidth(), 0);

    auto* block = viewer.renderer.getElement (0);
    ASSERT_EQ (block->hyperLinks.size(), 2);
    const auto area = block->hyperLinks[0].area;
    ASSERT_FALSE (area.isEmpty());
    // The centre is the point furthest from the edges, so rounding to whole pixels cannot move it
    // off the link.
    const auto onLink = area.getCentre().toInt();

    EXPECT_EQ (page.getLinkAt (onLink).url.toString(), "/reference/api");
    EXPECT_FALSE (page.getLinkAt ({ page.getWidth() - 2, 1 }).valid);
    EXPECT_FALSE (page.getLinkAt ({ -1, onLink.y }).valid) << "left of the page";

    page.mouseMove (pageEvent (page, onLink.toFloat(), {}));
    EXPECT_EQ (page.getTooltip(), "/reference/api");
    // Moving off the link has to clear the tooltip, or the old target would stay on show.
    page.mouseMove (pageEvent (page, { (float) page.getWidth() - 2.0f, 1.0f }, {}));
    EXPECT_TRUE (page.getTooltip().isEmpty());

    // A right-button release follows nothing; a left one the link, as one history step.
    page.mouseUp (pageEvent (page, onLink.toFloat(), juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    EXPECT_NE (viewer.renderer.getLastLink().toString(), "/reference/api");
    // The same point with the left button follows the link. Navigation goes through the undo
    // manager, which is what makes the step reversible.
    page.mouseUp (pageEvent (page, onLink.toFloat(), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    EXPECT_EQ (viewer.renderer.getLastLink().toString(), "/reference/api");
    EXPECT_TRUE (viewer.renderer.getUndoManager().canUndo());
}

TEST_F (ViewerFixture, CodeViewsAndButtonsOfAPageLiveOnThePage)
{
    viewer.setSize (900, 500);
    auto& page = viewer.internalComponent;
    page.setNewText ("```cpp\nint x = 1;\n```\n\n$[Go](/guide/start)", true);
    pumpMessages();

    // The order of the child components is the order of the blocks on the page: first the code
    // view, then the button.
    ASSERT_EQ (page.getNumChildComponents(), 2);
    auto* code = dynamic_cast<MarkdownCodeComponentBase*> (page.getChildComponent (0));
    auto* button = dynamic_cast<juce::TextButton*> (page.getChildComponent (1));
    ASSERT_NE (code, nullptr);
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (code->getBounds(), juce::Rectangle<int> (0, 20, page.getWidth(), code->getPreferredHeight()));
    // The document holds the code alone, without the fence lines, the language name or a last line
    // break.
    EXPECT_EQ (code->getDocument().getAllContent(), "int x = 1;");
    EXPECT_GT (button->getY(), code->getBottom());

    // The button navigates on a later turn; the old page's views go with it.
    button->triggerClick();
    // The click arrives with this pump. The code and button pointers belong to the page being left
    // and must not be used afterwards.
    pumpMessages();
    EXPECT_EQ (viewer.renderer.getLastLink().toString(), "/guide/start");
    EXPECT_EQ (page.getNumChildComponents(), 0);

    // Back to a page shown before: laid out from the viewer's cache.
    viewer.renderer.navigateToLink (DocLink ({}, "/reference/api"));
    viewer.renderer.navigateToLink (DocLink ({}, "/guide/start"));
    pumpMessages();
    // Both pages have been laid out by now. If going back had to lay the page out anew, the number
    // of layouts would rise; an equal number means that the stored one was used.
    const auto cached = viewer.layoutCache.getNumLayouts();
    viewer.renderer.getUndoManager().undo();
    pumpMessages();
    EXPECT_EQ (viewer.renderer.getLastLink().toString(), "/reference/api");
    EXPECT_EQ (viewer.layoutCache.getNumLayouts(), cached);
}

TEST_F (ViewerFixture, SelectModeDragsSelectBlocksAndTheMenuStepsBack)
{
    viewer.setSize (900, 500);
    viewer.renderer.navigateToLink (DocLink ({}, "/reference/api"));
    viewer.renderer.navigateToLink (DocLink ({}, "/guide/start"));
    pumpMessages();

    auto& page = viewer.internalComponent;
    ASSERT_GE (viewer.renderer.getNumElements(), 3);
    auto* first = viewer.renderer.getElement (0);
    // The second block begins below the first one's top margin and height. Adding its own top
    // margin and 2 more pixels gives a point just inside it, so a drag that ends there touches two
    // blocks and not the third.
    const auto secondTop = (float) first->getTopMargin() + first->cachedHeight;
    const auto intoSecond = secondTop + (float) viewer.renderer.getElement (1)->getTopMargin() + 2.0f;

    // Without select mode a drag selects nothing.
    page.mouseDown (pageEvent (page, { 10.0f, 1.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    page.mouseDrag (pageEvent (page, { 60.0f, intoSecond }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), { 10.0f, 1.0f }, true));
    EXPECT_FALSE (first->selected);

    // The button's state is set silently and its handler called by hand, so the mode is on before
    // the next line without a trip through the message loop.
    viewer.topbar.selectButton.setToggleState (true, juce::dontSendNotification);
    viewer.topbar.buttonClicked (&viewer.topbar.selectButton);
    ASSERT_TRUE (page.selectMode);
    page.mouseDown (pageEvent (page, { 10.0f, 1.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    // The same drag as before, so the changed result can be put down to the mode alone.
    page.mouseDrag (pageEvent (page, { 60.0f, intoSecond }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), { 10.0f, 1.0f }, true));
    EXPECT_TRUE (first->selected);
    EXPECT_TRUE (viewer.renderer.getElement (1)->selected);
    EXPECT_FALSE (viewer.renderer.getElement (2)->selected);
    EXPECT_FALSE (page.selectionArea.isEmpty());
    page.mouseUp (pageEvent (page, { 10.0f, intoSecond }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), { 10.0f, 1.0f }, true));
    // The rectangle exists during the drag and is dropped on release, while the blocks keep their
    // selected flags.
    EXPECT_TRUE (page.selectionArea.isEmpty());
    EXPECT_TRUE (first->selected) << "the selection stays for the copy";

    // The right-click menu: Back, Forward, then the editing items; Back steps back.
    DialogService service;
    auto script = ScriptedDialogAnswerer::install (service);
    viewer.setDialogService (&service);
    // Queued before the right click. The menu is answered during the pump, and the answer is then
    // acted on.
    script->answers.push_back (ScriptedDialogAnswerer::choose (MarkdownPreview::InternalComponent::BackItem));
    page.mouseDown (pageEvent (page, { 10.0f, 1.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    pumpMessages();

    ASSERT_EQ (script->asked.size(), 1u);
    juce::Array<int> ids;
    juce::Array<bool> enabled;
    for (juce::PopupMenu::MenuItemIterator it (script->asked[0].menu); it.next();)
    {
        ids.add (it.getItem().itemID);
        enabled.add (it.getItem().isEnabled);
    }
    // Editing is off, so one editing item follows Back and Forward. The viewer stands on its
    // newest page, which is why Forward is listed but disabled.
    EXPECT_EQ (ids, juce::Array<int> ({ 1, 2, 1002 }));
    EXPECT_EQ (enabled, juce::Array<bool> ({ true, false, true })) << "nothing to go forward to";
    EXPECT_EQ (viewer.renderer.getLastLink().toString(), "/reference/api");
}

TEST_F (ViewerFixture, TypingInTheSearchFieldOpensOnePopupThatAClickOnThePageCloses)
{
    viewer.setSize (900, 500);
    // The field's editor needs the desktop; its text reaches the bar the same way.
    juce::TextEditor editor;
    editor.setText ("guide", false);
    // The editor's text was set without a notification, so the handler is called here as the field
    // would call it.
    viewer.topbar.textEditorTextChanged (editor);
    ASSERT_NE (viewer.currentSearchResults, nullptr);
    auto* popup = dynamic_cast<MarkdownPreview::SearchResults*> (viewer.currentSearchResults.get());
    ASSERT_NE (popup, nullptr);
    // The first text is searched for at once, with no pump and no timer. Later changes wait for
    // the timer, as checked below.
    EXPECT_EQ (popup->items.size(), 1);
    EXPECT_EQ (popup->getParentComponent(), &viewer);

    editor.setText ("reference", false);
    viewer.topbar.textEditorTextChanged (editor);
    EXPECT_TRUE (popup->isTimerRunning()) << "the next search waits for a pause in typing";
    // Later typing reuses the same popup object. The pointer is valid up to the click that
    // follows, which deletes the popup.
    EXPECT_EQ (viewer.currentSearchResults.get(), popup) << "at most one popup";

    viewer.internalComponent.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {},
                                                          1.0f, 0, 0, 0, 0, &viewer.internalComponent,
                                                          &viewer.internalComponent, juce::Time(), {}, juce::Time(), 1, false));
    EXPECT_EQ (viewer.currentSearchResults, nullptr);
}

//==============================================================================
TEST_F (ViewerFixture, TheEditingMenuGrowsWithEditingAndCopiesLinks)
{
    // Returns the item ids in menu order, with -1 for a section header, so that one comparison
    // covers order, number and headings.
    auto ids = [this]
    {
        juce::PopupMenu m;
        viewer.addEditingMenuItems (m);
        juce::Array<int> result;

        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
            result.add (it.getItem().isSectionHeader ? -1 : it.getItem().itemID);

        return result;
    };

    EXPECT_EQ (ids(), juce::Array<int> ({ 1002 }));
    viewer.editingEnabled = true;
    EXPECT_EQ (ids(), juce::Array<int> ({ 1002, -1, 1000, 1001, 1003, 1004 }));

    MemoryClipboard clipboard;
    viewer.setClipboard (&clipboard);
    const DocLink link ({}, "/guide/start");
    EXPECT_TRUE (viewer.handleEditingMenuResult (1002, link));
    EXPECT_EQ (clipboard.getText(), link.toString());
    EXPECT_TRUE (viewer.handleEditingMenuResult (1001, link));
    EXPECT_EQ (clipboard.getText(), link.toString (DocLink::MarkdownLinkText));
    // An id the menu does not know is reported as not handled, so a caller can offer it elsewhere.
    EXPECT_FALSE (viewer.handleEditingMenuResult (999, link));

    juce::Array<juce::File> revealed;
    // Replaced by a recorder, so that nothing is opened on the machine running the test.
    viewer.revealFile = [&] (const juce::File& f) { revealed.add (f); };
    // The link has no root folder, so there is no file to reveal, and the item reports failure
    // without calling the function.
    EXPECT_FALSE (viewer.handleEditingMenuResult (1003, link)) << "no file behind the link";
    EXPECT_TRUE (revealed.isEmpty());
}

TEST_F (ViewerFixture, TheEditingMenuGoesThroughTheDialogServiceAndActsOnTheAnswer)
{
    DialogService service;
    auto script = ScriptedDialogAnswerer::install (service);
    viewer.setDialogService (&service);
    MemoryClipboard clipboard;
    viewer.setClipboard (&clipboard);

    script->answers.push_back (ScriptedDialogAnswerer::choose (1002));
    viewer.showEditingMenu (DocLink ({}, "/reference/api"));
    pumpMessages();

    ASSERT_EQ (script->asked.size(), 1u);
    EXPECT_EQ (script->asked[0].kind, DialogService::Kind::Menu);
    // The text is copied after the pump, once the menu's answer has come back, and it is the link
    // given to showEditingMenu(), not the page being shown.
    EXPECT_EQ (clipboard.getText(), DocLink ({}, "/reference/api").toString());

    // A right click on a contents entry asks with the entry's link.
    auto* entry = dynamic_cast<MarkdownPreview::MarkdownDatabaseTreeview::Item*> (viewer.toc.getRootEntry()->getSubItem (1));
    ASSERT_NE (entry, nullptr);
    // The same answer is used again. The clipboard still holds the first link, so the different
    // text at the end proves that the entry's own link was copied.
    script->answers.push_back (ScriptedDialogAnswerer::choose (1002));
    entry->itemClicked (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {},
                                          juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), 1.0f, 0, 0, 0, 0,
                                          &viewer, &viewer, juce::Time(), {}, juce::Time(), 1, false));
    pumpMessages();
    EXPECT_EQ (script->asked.size(), 2u);
    EXPECT_EQ (clipboard.getText(), DocLink ({}, "/reference").toString());
}

TEST (MarkdownPreviewEditing, AMissingPageIsWrittenFromTheTemplateAndAnExistingOneKept)
{
    // Supplies a unique path that is used here as a folder. Nothing in the test creates it, so
    // writing the page has to create the folders above it too.
    juce::TemporaryFile folder;
    const auto docs = folder.getFile().getChildFile ("getting-started");
    // juce::Time counts months from 0, so 2 is March and the page says "05.03.2024".
    const juce::Time when (2024, 2, 5, 12, 0);

    const auto page = TaivMarkdownPreview::createMissingPage (docs.getChildFile ("readme.md"), "Ann", when);
    EXPECT_EQ (page, docs.getChildFile ("readme.md"));
    const auto text = page.loadFileAsString();
    // A readme stands for its folder, so the keyword comes from the folder's name:
    // "getting-started" becomes "Getting Started". Other pages use their file name as it is, as
    // "knobs" below shows.
    EXPECT_TRUE (text.startsWith ("---\nkeywords: Getting Started\nsummary:  Please enter a brief description.\n"
                                  "author:   Ann\nmodified: 05.03.2024\n---\n  \n![warning](/images/icon_warning:64px)  \n> Oops"))
        << text;
    EXPECT_TRUE (text.endsWith ("to learn more.  \n"));

    // Stands for a page somebody has edited. The second call must neither replace its text nor put
    // in the new author.
    page.replaceWithText ("mine");
    TaivMarkdownPreview::createMissingPage (page, "Bob", when);
    EXPECT_EQ (page.loadFileAsString(), "mine");

    const auto other = TaivMarkdownPreview::createMissingPage (docs.getChildFile ("knobs.md"), "Ann", when);
    EXPECT_TRUE (other.loadFileAsString().contains ("keywords: knobs\n"));
}

} // namespace taiv::test
