/*
 * Drives the node creation popup over a test network: it opens in a viewport's modal window, lists
 * the clipboard node, unused nodes and factory paths, filters them by query or tag, previews a
 * selection and adds the chosen entry. Adding and closing are deferred, so many tests look at the
 * state before and after pumping messages. Key, mouse and timer handlers are called directly,
 * which leaves the timing to the test. An in-memory clipboard and a fixed random value keep the
 * results repeatable.
 */
#include "dsp_network/NodeClipboard.h"
#include "dsp_network/NodeFactory.h"
#include "tests/ui/network_editor/NetworkEditorFixture.h"
#include "tests/widgets/data_editors/MouseEvents.h"
#include "ui/floating_tiles/ZoomableViewport.h"
#include "ui/network_editor/KeyboardPopup.h"
#include "widgets/markdown/MarkdownParser.h"

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
/** The clipboard form of a node tree, as another editor writes it. */
juce::String clipboardText (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;

    {
        // The compressor writes its last bytes when it is destroyed, so it needs its own scope;
        // reading the stream earlier would give a truncated node.
        juce::GZIPCompressorOutputStream zipper (out);
        tree.writeToStream (zipper);
    }

    return "ScriptNode" + out.getMemoryBlock().toBase64Encoding();
}

// Adds a viewport with a canvas to the network fixture. The popup lives inside the viewport's
// modal window, so references returned by open() are valid only until that window closes.
struct KeyboardPopups : public NetworkEditorFixture
{
    KeyboardPopups()
    {
        // The random source is shared by all popups and this lambda captures the fixture, so the
        // destructor has to put the default back.
        KeyboardPopup::ImagePreviewCreator::getRandomSource() = [this] { return randomValue; };
        // The viewport takes this canvas and the fixture never deletes it, so the pointer must not
        // be used after the viewport is reset.
        canvas = new juce::Component();
        canvas->setSize (1000, 800);
        viewport = std::make_unique<taiv::ZoomableViewport> (canvas);
        viewport->setSize (1200, 900);
        // Building the fixture's network may leave undo steps; clearing them makes canUndo()
        // answer for the test alone.
        network->getUndoManager()->clearUndoHistory();
    }

    ~KeyboardPopups() override
    {
        // The popup goes first and the queue is drained second, so steps still waiting meet a
        // closed popup but a living network.
        viewport = nullptr;
        taiv::test::pumpMessages();
        KeyboardPopup::ImagePreviewCreator::getRandomSource() = [] { return juce::Random::getSystemRandom().nextDouble(); };
    }

    NodeBase* root() const { return network->getRootNode(); }

    /** Opens the popup over the canvas as the canvas's actions do. */
    KeyboardPopup& open (NodeBase* container, int index = -1)
    {
        showNodeCreationPopupWith (container, index);
        auto* p = dynamic_cast<KeyboardPopup*> (viewport->getModalWindow()->getContent());
        EXPECT_NE (p, nullptr);
        return *p;
    }

    // Builds the popup directly so that it reads the fixture's clipboard; the public entry
    // function takes no clipboard argument.
    void showNodeCreationPopupWith (NodeBase* container, int index)
    {
        viewport->showModalWindow (new KeyboardPopup (container, index, clipboard), canvas->getLocalBounds());
    }

    bool isOpen() const { return viewport->getModalWindow() != nullptr; }

    static juce::StringArray labels (const KeyboardPopup& p)
    {
        juce::StringArray l;

        for (auto* item : p.list.items)
            l.add (item->label);

        return l;
    }

    static bool press (KeyboardPopup& p, int keyCode, juce::ModifierKeys mods = {})
    {
        // The search field is passed as the origin of the key, as when the user types there. The
        // result tells whether the popup consumed the key.
        return p.keyPressed (juce::KeyPress (keyCode, mods, 0), &p.searchField);
    }

    // Ids come in tree order, so a test can check the position of an added node as well as its
    // presence.
    juce::StringArray rootChildren() const
    {
        juce::StringArray ids;

        for (auto c : root()->getValueTree().getChildWithName (ids::Nodes))
            ids.add (c[ids::ID].toString());

        return ids;
    }

    taiv::MemoryClipboard clipboard;
    juce::Component* canvas = nullptr;
    std::unique_ptr<taiv::ZoomableViewport> viewport;
    double randomValue = 0.75;
};
} // namespace

TEST_F (KeyboardPopups, TheTagRowSetsTheSize)
{
    auto& p = open (root());
    EXPECT_EQ (p.getName(), "Create Node");
    EXPECT_EQ (p.getHeight(), 324);

    int width = 0;
    juce::StringArray tagNames;

    for (auto* t : p.tagList.tags)
    {
        tagNames.add (t->getName());
        EXPECT_EQ (t->getHeight(), 28);
        // Each tag brings a gap of 3, the last one included, and the sum is the width of the whole
        // popup.
        width += t->getWidth() + 3;
    }

    EXPECT_EQ (p.getWidth(), width);
    EXPECT_EQ (p.tagList.totalWidth, width);

    // A tag for every family with node types, in the network's order; "project" has none.
    juce::StringArray families;

    for (auto* f : network->getFactories())
        if (! KeyboardPopup::getFactoryPaths (*f).isEmpty())
            families.add (f->getId().toString());

    EXPECT_EQ (tagNames, families);
    EXPECT_TRUE (tagNames.contains ("core"));
    EXPECT_FALSE (tagNames.contains ("project"));
}

TEST_F (KeyboardPopups, TheLayoutSplitsListAndPreview)
{
    auto& p = open (root());
    const auto W = p.getWidth();

    EXPECT_EQ (p.tagList.getBounds(), juce::Rectangle<int> (0, 42, W, 32));
    // The list starts at 84 and is 240 high, which gives the total height of 324.
    EXPECT_EQ (p.viewport.getBounds(), juce::Rectangle<int> (0, 84, W / 2, 240));
    // The button sits in a 26 pixel cell that ends 3 before the right edge, inset by 2 on each
    // side, hence 22 x 22.
    EXPECT_EQ (p.helpButton.getBounds(), juce::Rectangle<int> (W - 3 - 26 + 2, 5, 22, 22));
    // The field gets what remains after two margins of 3, two cells of 26 and two gaps of 8.
    EXPECT_EQ (p.searchField.getBounds(), juce::Rectangle<int> (3 + 26 + 8, 3, W - 6 - 52 - 16, 26));
    EXPECT_EQ (p.getPreviewArea(), juce::Rectangle<int> (W / 2 + 10, 94, W / 2 - 20, 188));
    EXPECT_EQ (p.list.items[0]->getHeight(), 24);
}

TEST_F (KeyboardPopups, EntriesAreTheClipboardThenUnusedNodesThenFactoryPaths)
{
    auto copied = makeNode ("copied", "core.gain");
    clipboard.copyText (clipboardText (copied));
    // The node is created but put into no container, which is what makes it an unused node.
    network->create ("core.gain", "loose");

    auto& p = open (root());
    const auto& e = p.list.entries;
    ASSERT_GT (e.size(), 3);

    EXPECT_EQ (e[0].type, KeyboardPopup::PopupList::EntryType::Clipboard);
    EXPECT_EQ (e[0].label, "copied");
    EXPECT_EQ (e[1].type, KeyboardPopup::PopupList::EntryType::OldNode);
    EXPECT_EQ (e[1].id, "loose");
    EXPECT_EQ (e[2].type, KeyboardPopup::PopupList::EntryType::NewNode);
    EXPECT_EQ (e[2].id, KeyboardPopup::getFactoryPaths (*network->getFactories()[0])[0]);

    // Only the unused node's row has a delete button.
    for (auto* item : p.list.items)
        EXPECT_EQ (item->deleteButton.isVisible(), item->type == KeyboardPopup::PopupList::EntryType::OldNode) << item->label;

    EXPECT_TRUE (p.list.items[0]->selected);
    // Opening selects the first row but starts no preview; that takes a query or a move of the
    // selection.
    EXPECT_EQ (p.previewCreator, nullptr);
}

TEST_F (KeyboardPopups, TheQueryFiltersInEntryOrderAndIgnoresCase)
{
    auto& p = open (root());
    const auto all = labels (p);

    p.setSearchText ("gain");
    const auto gains = labels (p);
    EXPECT_TRUE (gains.contains ("core.gain"));

    // The expected rows are filtered from the complete list, so this also proves that the order is
    // kept.
    juce::StringArray expected;

    for (auto& l : all)
        if (l.contains ("gain"))
            expected.add (l);

    EXPECT_EQ (gains, expected);

    p.setSearchText ("GAIN");
    EXPECT_EQ (labels (p), gains);

    p.setSearchText ("nothing matches this");
    EXPECT_EQ (p.list.items.size(), 0);
    // An empty result has to shrink the list to nothing and drop the preview, or the last match
    // would stay visible.
    EXPECT_EQ (p.list.getHeight(), 0);
    EXPECT_EQ (p.previewCreator, nullptr);
    EXPECT_FALSE (p.previewImage.isValid());

    p.setSearchText ({});
    EXPECT_EQ (labels (p), all);
}

TEST_F (KeyboardPopups, AnExactLabelMarksItsRowWhileThePreviewShowsTheFirst)
{
    auto& p = open (root());
    p.setSearchText ("core.gain");

    ASSERT_GT (p.list.items.size(), 0);
    // The test family registers its own "core.gain" before the built-in one: the last exact label wins.
    int exact = -1;

    for (int i = 0; i < p.list.items.size(); ++i)
        if (p.list.items[i]->label == "core.gain")
            exact = i;

    // An index above 0 matters here: if the exact label were in the first row, marked and
    // previewed row could not be told apart.
    EXPECT_GT (exact, 0);
    EXPECT_EQ (p.list.selectedIndex, exact);
    EXPECT_TRUE (p.list.items[exact]->selected);
    ASSERT_NE (p.previewCreator, nullptr);
    EXPECT_EQ (p.previewCreator->label, p.list.items[0]->label);
}

TEST_F (KeyboardPopups, ArrowKeysMoveTheSelectionAndShowTheLabel)
{
    auto& p = open (root());
    p.setSearchText ("core.");
    const auto rows = p.list.items.size();
    ASSERT_GT (rows, 2);

    EXPECT_TRUE (press (p, juce::KeyPress::upKey));
    // Up in the first row is consumed but does not wrap around or clear the selection.
    EXPECT_EQ (p.list.selectedIndex, 0);

    EXPECT_TRUE (press (p, juce::KeyPress::downKey));
    EXPECT_EQ (p.list.selectedIndex, 1);
    EXPECT_EQ (p.searchField.getText(), p.list.items[1]->label);
    // The field now holds a full label, yet the row count is unchanged: text set by an arrow key
    // must not filter the list again.
    EXPECT_EQ (p.list.items.size(), rows);
    ASSERT_NE (p.previewCreator, nullptr);
    EXPECT_EQ (p.previewCreator->label, p.list.items[1]->label);

    // Past the last row nothing is selected: no preview, an empty field, the rows kept.
    while (p.list.selectedIndex >= 0)
        press (p, juce::KeyPress::downKey);

    EXPECT_EQ (p.list.items.size(), rows);
    EXPECT_EQ (p.previewCreator, nullptr);
    EXPECT_FALSE (p.previewImage.isValid());
    // The description object outlives the preview, so it can be used with nothing selected.
    EXPECT_NE (p.oneLiner, nullptr);
    EXPECT_EQ (p.searchField.getText(), "");

    // Return with nothing selected only closes.
    const auto before = rootChildren();
    press (p, juce::KeyPress::returnKey);
    taiv::test::pumpMessages();
    EXPECT_FALSE (isOpen());
    EXPECT_EQ (rootChildren(), before);
}

TEST_F (KeyboardPopups, ModifiedKeysAndOtherKeysAreNotConsumed)
{
    auto& p = open (root());

    EXPECT_FALSE (press (p, juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier));
    EXPECT_FALSE (press (p, juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier));
    EXPECT_FALSE (press (p, 'a'));
    taiv::test::pumpMessages();
    EXPECT_TRUE (isOpen());

    // Escape closes and leaves the key to the field as well.
    EXPECT_FALSE (press (p, juce::KeyPress::escapeKey));
    // Closing is deferred, so the popup survives its own key handler and disappears only when
    // messages run.
    EXPECT_TRUE (isOpen());
    taiv::test::pumpMessages();
    EXPECT_FALSE (isOpen());
}

TEST_F (KeyboardPopups, ReturnAddsTheSelectedFactoryPathAtTheIndexSelectedAndUndoable)
{
    const auto before = rootChildren();
    // Index 1 puts the new node between the first and second child, which is why it is looked up
    // as after[1] below.
    auto& p = open (root(), 1);
    p.setSearchText ("core.gain");
    EXPECT_TRUE (press (p, juce::KeyPress::returnKey));

    // Nothing happens inside the key handler.
    EXPECT_EQ (rootChildren(), before);
    taiv::test::pumpMessages();

    EXPECT_FALSE (isOpen());
    auto after = rootChildren();
    ASSERT_EQ (after.size(), before.size() + 1);
    auto* added = network->findNodeById (after[1]);
    ASSERT_NE (added, nullptr);
    EXPECT_EQ (added->getValueTree()[ids::FactoryPath].toString(), "core.gain");
    EXPECT_FALSE (before.contains (after[1]));

    const auto selection = network->getSelection();
    ASSERT_EQ (selection.size(), 1);
    EXPECT_EQ (selection[0].get(), added);

    network->getUndoManager()->beginNewTransaction();
    // A single undo has to restore the old children, so the insertion must not be spread over
    // several transactions.
    ASSERT_TRUE (network->getUndoManager()->undo());
    EXPECT_EQ (rootChildren(), before);
}

TEST_F (KeyboardPopups, ReturnRightAfterOpeningPastesTheClipboardNodeWithANewId)
{
    auto copied = makeNode ("a", "core.gain");
    clipboard.copyText (clipboardText (copied));

    const auto before = rootChildren();
    auto& p = open (root());
    // The clipboard entry is the first row and selected from the start, so Return alone is enough
    // to paste.
    EXPECT_TRUE (press (p, juce::KeyPress::returnKey));
    taiv::test::pumpMessages();

    EXPECT_FALSE (isOpen());
    const auto after = rootChildren();
    ASSERT_EQ (after.size(), before.size() + 1);
    // The default index of -1 appends, so the pasted node is the last child, with an id other than
    // the "a" it was copied with.
    EXPECT_NE (after.getReference (after.size() - 1), "a");
    EXPECT_EQ (network->getSelection().size(), 1);
}

TEST_F (KeyboardPopups, ABrokenOrUnknownClipboardNodePastesNothing)
{
    juce::ValueTree unknown (ids::Node);
    unknown.setProperty (ids::ID, "odd", nullptr);
    unknown.setProperty (ids::FactoryPath, "nowhere.thing", nullptr);

    // The cases are a prefix with no data, a size with a payload that does not fit it, a negative
    // size, a readable node with an unknown factory path, and a tree of the wrong type.
    const juce::String texts[] = { "ScriptNode", "ScriptNode12.abc", "ScriptNode-1.xyz", clipboardText (unknown),
                                   clipboardText (juce::ValueTree ("NotANode")) };

    for (auto& text : texts)
    {
        SCOPED_TRACE (text);
        clipboard.copyText (text);
        const auto before = rootChildren();
        // Starting without a selection makes the final check meaningful: a failed paste must not
        // select anything either.
        network->deselectAll();

        auto& p = open (root());
        ASSERT_EQ (p.list.entries[0].type, KeyboardPopup::PopupList::EntryType::Clipboard);
        // Only the fourth text holds a readable node, so it alone shows an id; the label says
        // nothing about whether the node can be created.
        EXPECT_EQ (p.list.entries[0].label, text == texts[3] ? "odd" : "");

        p.addNodeAndClose (p.list.entries[0].id);
        taiv::test::pumpMessages();
        EXPECT_FALSE (isOpen());
        EXPECT_EQ (rootChildren(), before);
        EXPECT_EQ (network->getSelection().size(), 0);
    }
}

TEST_F (KeyboardPopups, AnOversizedClipboardTextGetsAnEmptyLabel)
{
    auto big = makeNode ("big", "core.gain");
    // A run of one letter compresses to far less than its length, so it is the unpacked tree that
    // exceeds the limit, not the clipboard text.
    big.setProperty ("Padding", juce::String::repeatedString ("x", (int) NodeClipboard::maxTreeBytes + 10), nullptr);
    clipboard.copyText (clipboardText (big));

    auto& p = open (root());
    ASSERT_EQ (p.list.entries[0].type, KeyboardPopup::PopupList::EntryType::Clipboard);
    EXPECT_EQ (p.list.entries[0].label, "");
}

TEST_F (KeyboardPopups, AnUnusedNodeMovesIntoTheContainerOrIsDeletedFromItsRow)
{
    network->create ("core.gain", "loose");
    network->create ("core.gain", "spare");

    // Index 0 asks for the front, so the unused node has to become the first child when it is
    // chosen.
    auto& p = open (root(), 0);
    p.setSearchText ("loose");
    // An unused node is listed by its id, not by its factory path.
    ASSERT_EQ (labels (p), juce::StringArray ({ "loose" }));

    // Deleting the unused node drops its row at the next turn.
    p.setSearchText ("s");
    const auto spareRow = labels (p).indexOf ("spare");
    ASSERT_GE (spareRow, 0);
    p.list.items[spareRow]->deleteButton.triggerClick();
    taiv::test::pumpMessages();
    EXPECT_EQ (network->findNodeById ("spare"), nullptr);
    EXPECT_FALSE (labels (p).contains ("spare"));
    // Rebuilding the rows after the deletion keeps the query, so the list does not jump back to
    // all entries.
    EXPECT_EQ (p.list.query, "s");

    p.addNodeAndClose ("loose");
    taiv::test::pumpMessages();
    EXPECT_EQ (rootChildren()[0], "loose");
    EXPECT_FALSE (isOpen());
}

TEST_F (KeyboardPopups, ANodeAlreadyInTheGraphOrTheRootIsNeverMoved)
{
    const auto before = rootChildren();
    auto& p = open (node ("macros"));
    // An id already in the graph is refused, so the node stays with its present parent and the
    // popup adds no second copy.
    p.addNodeAndClose ("a");
    taiv::test::pumpMessages();
    EXPECT_EQ (rootChildren(), before);

    auto& q = open (node ("macros"));
    // This is the root's own id. Moving the root into one of its descendants would make the tree
    // contain itself.
    q.addNodeAndClose ("net");
    taiv::test::pumpMessages();
    EXPECT_EQ (rootChildren(), before);
    EXPECT_FALSE (node ("macros")->getValueTree().getChildWithName (ids::Nodes).getChildWithProperty (ids::ID, "net").isValid());
}

TEST_F (KeyboardPopups, ADeferredStepDoesNothingWhenItsObjectsAreGone)
{
    // The container goes before the step runs.
    auto* loose = dynamic_cast<NodeBase*> (network->create ("container.chain", "lonely").getObject());
    ASSERT_NE (loose, nullptr);
    auto& p = open (loose);
    p.addNodeAndClose ("core.gain");
    // The container is deleted between the request and the pumping, so the deferred step finds its
    // target gone.
    network->deleteIfUnused ("lonely");
    // Counted after the deletion, so any difference later could only come from the deferred step.
    const auto numNodes = network->getNodeList().size();
    taiv::test::pumpMessages();
    EXPECT_EQ (network->getNodeList().size(), numNodes);
    EXPECT_FALSE (isOpen());

    // The viewport goes before the step runs: the node still lands, nothing else is touched.
    auto& q = open (root());
    q.addNodeAndClose ("core.gain");
    viewport = nullptr;
    // Taken after the request but before pumping, so the added child is proven to come from the
    // deferred step.
    const auto before = rootChildren();
    taiv::test::pumpMessages();
    EXPECT_EQ (rootChildren().size(), before.size() + 1);
}

TEST_F (KeyboardPopups, TagsFilterByTheirNameAndToggle)
{
    auto& p = open (root());
    KeyboardPopup::TagList::Tag* core = nullptr;

    for (auto* t : p.tagList.tags)
        if (t->getName() == "core")
            core = t;

    ASSERT_NE (core, nullptr);
    core->mouseDown (taiv::test::mouseEventAt (*core, { 5.0f, 5.0f }));
    EXPECT_EQ (p.tagList.currentTag, "core");
    // A tag filters by writing its name into the search field, so it takes the same path as typed
    // text.
    EXPECT_EQ (p.searchField.getText(), "core");
    EXPECT_TRUE (core->active);

    for (auto& l : labels (p))
        EXPECT_TRUE (l.contains ("core")) << l;

    // Typing keeps the tag drawn active.
    p.setSearchText ("gain");
    EXPECT_TRUE (core->active);

    core->mouseDown (taiv::test::mouseEventAt (*core, { 5.0f, 5.0f }));
    EXPECT_EQ (p.tagList.currentTag, "");
    EXPECT_FALSE (core->active);
    // The second click clears the query too, although "gain" was typed in between, so every entry
    // is back.
    EXPECT_EQ (p.list.items.size(), p.list.entries.size());
}

TEST_F (KeyboardPopups, TagColoursSpreadOverHues)
{
    EXPECT_EQ (KeyboardPopup::TagList::getTagColour (0, 4), juce::Colour::fromHSV (0.2f, 0.3f, 1.0f, 1.0f));
    // Index 2 of 4 moves the hue from 0.2 to 0.5; saturation and brightness stay the same.
    EXPECT_EQ (KeyboardPopup::TagList::getTagColour (2, 4), juce::Colour::fromHSV (0.5f, 0.3f, 1.0f, 1.0f));

    auto& p = open (root());
    EXPECT_EQ (p.tagList.getColourForFactory ("nowhere"), juce::Colours::transparentBlack);
    const auto i = [&p] { for (int k = 0; k < p.tagList.tags.size(); ++k) if (p.tagList.tags[k]->getName() == "core") return k; return -1; }();
    const auto c = KeyboardPopup::TagList::getTagColour (i, p.tagList.tags.size());
    // The factory colour is the tag colour with less saturation: 0.3 * 0.6 = 0.18. The tolerance
    // covers rounding to 8 bit channels.
    EXPECT_NEAR (p.tagList.getColourForFactory ("core").getSaturation(), c.getSaturation() * 0.6f, 0.01f);
}

TEST_F (KeyboardPopups, HelpLinksFollowTheLabel)
{
    // This reference is a shared setting, so it is saved and restored at the end. It also hides
    // the fixture's root(), which is why that is called through this.
    auto& root = KeyboardPopup::getDocumentationRoot();
    const auto saved = root;
    root = juce::URL ("https://docs.example.com/");

    EXPECT_EQ (KeyboardPopup::getHelpLink ("core.gain").toString (false), "https://docs.example.com/scriptnode/list/core/gain.html");
    // A label without a dot becomes the folder and leaves the page name empty.
    EXPECT_EQ (KeyboardPopup::getHelpLink ("loose").toString (false), "https://docs.example.com/scriptnode/list/loose/.html");

    auto& launcher = taiv::MarkdownParser::DefaultLinkResolver::getBrowserLauncher();
    const auto savedLauncher = launcher;
    juce::StringArray opened;
    // Recording the address replaces the browser. The lambda refers to a local array, so it must
    // not stay installed after the test.
    launcher = [&opened] (const juce::URL& u) { opened.add (u.toString (false)); };

    auto& p = open (this->root());
    p.setSearchText ("core.gain");
    EXPECT_TRUE (press (p, juce::KeyPress::F1Key));
    p.helpButton.triggerClick();
    taiv::test::pumpMessages();
    // One entry comes from the F1 key and one from the button, and both lead to the same page.
    EXPECT_EQ (opened, juce::StringArray ({ "https://docs.example.com/scriptnode/list/core/gain.html",
                                            "https://docs.example.com/scriptnode/list/core/gain.html" }));

    // No documentation site: nothing opens.
    root = juce::URL();
    press (p, juce::KeyPress::F1Key);
    EXPECT_EQ (opened.size(), 2);

    launcher = savedLauncher;
    root = saved;
}

//==============================================================================
TEST_F (KeyboardPopups, APreviewLeavesTheNetworkAndItsUndoHistoryAlone)
{
    auto& p = open (root());
    const auto numNodes = network->getNodeList().size();
    const auto unused = p.list.entries.size();

    p.setSearchText ("core.five");
    ASSERT_NE (p.previewCreator, nullptr);
    auto* previewed = p.previewCreator->node.get();
    ASSERT_NE (previewed, nullptr);

    EXPECT_EQ (network->getNodeList().size(), numNodes);
    // The previewed node is real but kept out of the network's list, so the id lookup still
    // returns the fixture's own node.
    EXPECT_FALSE (network->getNodeList().contains (previewed));
    EXPECT_FALSE (network->getUndoManager()->canUndo());
    EXPECT_EQ (network->findNodeById ("five"), node ("five"));

    // Random values by each parameter's range: 0.75 of 0..1 snapped to 1 is 0.
    struct Case { const char* id; double value; };
    // The fixed source value of 0.75 makes these results predictable; Skewed, for instance,
    // expects its square root, about 0.866.
    const Case cases[] = { { "Mode", 0.0 }, { "Small", 3.0 }, { "Wide", 3.375 }, { "Bipolar", 0.5 }, { "Skewed", std::sqrt (0.75) } };

    for (auto& c : cases)
        EXPECT_NEAR ((double) previewed->getParameterFromName (c.id)->data[ids::Value], c.value, 1e-6) << c.id;

    // The previewed node never shows up as an unused node.
    p.list.rebuildEntries();
    EXPECT_EQ (p.list.entries.size(), unused);

    juce::WeakReference<NodeBase> weak (previewed);
    p.setSearchText ("core.gain");
    // The next preview releases the previous node, so previewed dangles from here on and only the
    // weak reference may be read.
    EXPECT_EQ (weak.get(), nullptr);
}

TEST_F (KeyboardPopups, ThePictureArrivesFromTheTimerInTheFactorysColour)
{
    auto& p = open (root());
    p.setSearchText ("core.five");
    ASSERT_NE (p.previewCreator, nullptr);
    EXPECT_TRUE (p.previewCreator->isTimerRunning());
    EXPECT_EQ (p.previewCreator->getTimerInterval(), 60);
    EXPECT_FALSE (p.previewImage.isValid());

    // The callback works once: it takes the picture, stops the timer and releases the component,
    // while the node stays for its colour to be checked.
    p.previewCreator->timerCallback();
    EXPECT_TRUE (p.previewImage.isValid());
    EXPECT_FALSE (p.previewCreator->isTimerRunning());
    EXPECT_EQ (p.previewCreator->component, nullptr);

    const auto expected = p.tagList.getColourForFactory ("core");
    // Both sides are widened to 64 bits, because an opaque ARGB value would turn negative in a
    // signed 32 bit integer.
    EXPECT_EQ ((juce::int64) p.previewCreator->node->getValueTree()[ids::NodeColour], (juce::int64) expected.getARGB());

    // A selection that finds nothing keeps the last picture.
    const auto picture = p.previewImage;
    p.startPreview ("nosuchnode");
    EXPECT_EQ (p.previewCreator->node.get(), nullptr);
    EXPECT_TRUE (p.previewImage.isValid());
    EXPECT_EQ (p.oneLiner->text, "");
}

TEST_F (KeyboardPopups, PreviewsOfTheRootAProjectNodeOrAnUnusedNodeChangeNothing)
{
    auto& p = open (root());
    auto rootTree = root()->getValueTree();
    // A ValueTree handle shares its data, so only a deep copy can show whether the preview changed
    // the root.
    const auto rootCopy = rootTree.createCopy();

    // A type id equal to the network's id hands back the root.
    p.startPreview ("container.net");
    EXPECT_EQ (p.previewCreator->node.get(), nullptr);
    EXPECT_TRUE (rootTree.isEquivalentTo (rootCopy));

    p.startPreview ("project.thing");
    EXPECT_EQ (p.previewCreator->node.get(), nullptr);
    EXPECT_FALSE (p.previewCreator->isTimerRunning());

    auto* loose = dynamic_cast<NodeBase*> (network->create ("core.five", "loose").getObject());
    ASSERT_NE (loose, nullptr);
    // Creating the node may be undoable itself; clearing the history leaves just the effects of
    // the preview.
    network->getUndoManager()->clearUndoHistory();
    const auto looseCopy = loose->getValueTree().createCopy();
    p.startPreview ("loose");
    // An unused node is previewed as itself, not as a copy, so random values or a colour written
    // to it would change the user's node.
    EXPECT_EQ (p.previewCreator->node.get(), loose);
    p.previewCreator->timerCallback();
    EXPECT_TRUE (loose->getValueTree().isEquivalentTo (looseCopy));
    EXPECT_FALSE (network->getUndoManager()->canUndo());
}

TEST_F (KeyboardPopups, RowsDrawTheSelectionAndChooseOnRelease)
{
    auto& p = open (root(), -1);
    p.setSearchText ("core.gain");
    auto* row = p.list.items[p.list.selectedIndex];
    // A fixed size keeps the sampled pixels inside the row, whatever width the list gave it.
    row->setSize (200, 24);

    juce::Image img (juce::Image::ARGB, 200, 24, true);
    {
        juce::Graphics g (img);
        row->paint (g);
    }
    EXPECT_GT (img.getPixelAt (100, 12).getAlpha(), 0);

    row->selected = false;
    juce::Image plain (juce::Image::ARGB, 200, 24, true);
    {
        juce::Graphics g (plain);
        row->paint (g);
    }
    EXPECT_EQ (plain.getPixelAt (199, 12).getAlpha(), 0);

    // A press selects, a release without a drag chooses.
    auto* other = p.list.items[0];
    other->mouseDown (taiv::test::mouseEventAt (*other, { 5.0f, 5.0f }));
    EXPECT_EQ (p.list.selectedIndex, 0);

    // The press shows a preview and lays the popup out; the pressed row stays.
    ASSERT_EQ (p.list.items[0], other);
    // The row must survive its own mouse press, since the release that follows is sent to the same
    // object.
    EXPECT_TRUE (other->selected);

    const auto before = rootChildren();
    // Press and release at the same point count as a click, not a drag, so the entry is chosen and
    // added after pumping.
    other->mouseUp (taiv::test::mouseEventAt (*other, { 5.0f, 5.0f }));
    taiv::test::pumpMessages();
    EXPECT_EQ (rootChildren().size(), before.size() + 1);
}

TEST_F (KeyboardPopups, TheEntryFunctionNeedsAViewportAndAContainer)
{
    // Here the public function is used, which has to find the viewport from the canvas it is
    // given.
    showNodeCreationPopup (*canvas, root(), 2);
    ASSERT_TRUE (isOpen());
    auto* p = dynamic_cast<KeyboardPopup*> (viewport->getModalWindow()->getContent());
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->insertIndex, 2);

    // Closing the window first ensures that the next check is not answered by the popup opened
    // above.
    viewport->showModalWindow (nullptr, {});
    showNodeCreationPopup (*canvas, nullptr, 0);
    EXPECT_FALSE (isOpen());

    juce::Component loose;
    // This component has no viewport above it, so there is nowhere to open the popup.
    showNodeCreationPopup (loose, root(), 0);
    EXPECT_FALSE (isOpen());
}

TEST_F (KeyboardPopups, AWideLabelWidensTheListBeyondTheViewport)
{
    const juce::String longId ("an_unused_node_with_a_very_long_identifier_that_does_not_fit");
    network->create ("core.gain", longId);

    auto& p = open (root());
    // The narrowest list is half the tag row less the scroll bar; the long label has to push it
    // past that and past the visible width.
    const auto minimumWidth = p.tagList.totalWidth / 2 - p.viewport.getScrollBarThickness();
    p.setSearchText ("very_long");

    ASSERT_EQ (labels (p), juce::StringArray ({ longId }));
    EXPECT_GT (p.list.getWidth(), minimumWidth);
    EXPECT_GT (p.list.getWidth(), p.viewport.getWidth());
    EXPECT_EQ (p.list.items[0]->getWidth(), p.list.getWidth());
}

TEST_F (KeyboardPopups, ThePreviewAreaShowsThePictureOrNothingSelected)
{
    auto& p = open (root());
    const auto area = p.getPreviewArea();

    auto paintPopup = [&p]
    {
        juce::Image img (juce::Image::ARGB, p.getWidth(), p.getHeight(), true);
        juce::Graphics g (img);
        // Calling paint() directly draws the popup's own content without its children, so only the
        // preview area is examined.
        p.paint (g);
        return img;
    };

    auto empty = paintPopup();
    // An alpha of 0x0d is 13 of 255, about 5 percent, so the empty area is faintly filled rather
    // than left out.
    EXPECT_EQ (empty.getPixelAt (area.getX() + 10, area.getBottom() - 10).getAlpha(), 0x0d);

    juce::Image red (juce::Image::ARGB, 20, 20, true);
    red.clear (red.getBounds(), juce::Colours::red);
    // Setting the image directly avoids the timer, so the test covers drawing only.
    p.previewImage = red;

    auto shown = paintPopup();
    EXPECT_EQ (shown.getPixelAt (area.getCentreX(), area.getCentreY()), juce::Colours::red);
}
