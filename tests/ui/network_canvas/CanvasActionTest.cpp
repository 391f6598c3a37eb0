/*
 * Presses keys on a canvas built from small node trees and checks what each press changes and
 * whether it reports the key as used. A test calls build() before show(), then selects nodes
 * through the network, since the edit keys act on that selection. Results are read from the
 * ValueTree, the selection or the undo manager that the network shares with the canvas. Posted
 * work runs only in pumpMessages(), while steps with a delay are collected in the fixture's
 * delayed list and called by hand. beginNewTransaction() before an edit keeps earlier edits out of
 * the undo that follows.
 */
#include "tests/support/ScriptedDialogAnswerer.h"
#include "tests/ui/network_canvas/CanvasFixture.h"
#include "ui/network_editor/KeyboardPopup.h"
#include "ui/network_editor/PropertyEditor.h"

using namespace scriptnode;
using namespace scriptnode::test;
using taiv::test::ScriptedDialogAnswerer;

namespace
{
using KP = juce::KeyPress;
// JUCE maps this to the Cmd key on macOS and to Ctrl on the other desktop platforms, so the tests
// hold on each of them.
const auto cmd = juce::ModifierKeys::commandModifier;
// Given to addToSelection() for the second and later nodes, so that the ones already chosen stay
// selected.
const int addFlag = DspNetworkGraph::commandSelectionFlag;
const auto shift = juce::ModifierKeys::shiftModifier;
} // namespace

// A key reported as unused travels on to the parent component in JUCE, so a wrong true would
// swallow a shortcut of the host and a wrong false would trigger a second action elsewhere.
TEST_F (CanvasFixture, TheKeyMapAnswersWhetherAKeyWasUsed)
{
    build ({ gain ("a"), gain ("b") });
    auto& g = show();
    int popups = 0, properties = 0;
    g.showCreationPopup = [&] (DspNetworkGraph&, NodeContainer*, int) { ++popups; };
    g.showNodeProperties = [&] (DspNetworkGraph&, NodeBase*) { ++properties; };

    struct Case { KP key; bool used; const char* what; };
    // The cases run in this order on one canvas and their effects add up: C and S each appear
    // twice in a form that is used, which brings both toggles back to their starting state for the
    // checks after the loop.
    const Case cases[] = {
        { KP (KP::escapeKey), true, "escape" },
        { KP (KP::escapeKey, shift, 0), false, "shift escape" },
        { KP ('+', 0, 0), false, "plus without command" },
        { KP ('c', 0, 0), true, "c" },
        { KP ('C', cmd, 0), true, "command C" },
        { KP ('d', 0, 0), false, "d without command" },
        { KP ('d', cmd, 0), true, "command d" },
        { KP ('f', 0, 0), false, "f, nothing selected" },
        { KP ('n', 0, 0), true, "n" },
        { KP ('p', 0, 0), false, "p, nothing selected" },
        { KP ('q', 0, 0), false, "q, nothing selected" },
        { KP ('s', 0, 0), true, "s" },
        { KP ('S', cmd, 0), false, "command S is the host's" },
        { KP ('S', 0, 0), true, "upper S" },
        { KP ('u', 0, 0), true, "u" },
        { KP ('y', cmd, 0), false, "command lower y" },
        { KP ('z', 0, 0), false, "z without command" },
        { KP (KP::deleteKey), true, "delete" },
        { KP (KP::backspaceKey, shift, 0), false, "shift backspace" },
        { KP (KP::upKey), false, "up, nothing selected" },
        { KP (KP::downKey, shift, 0), false, "shift down, nothing selected" },
        { KP (KP::downKey, juce::ModifierKeys::altModifier, 0), false, "alt down" },
        { KP ('x', 0, 0), false, "x" },
    };

    for (auto& c : cases)
        EXPECT_EQ (g.keyPressed (c.key), c.used) << c.what;

    // N counts as used even though it opened no popup, while P counts as unused even though it
    // asked for the network's properties. The return value and the effect therefore have to be
    // checked apart.
    EXPECT_EQ (popups, 0);     // nothing selected and no hovered insert point
    EXPECT_EQ (properties, 1); // P with nothing selected: the network's properties
    EXPECT_TRUE (g.showCables);  // C flipped twice
    EXPECT_FALSE (network->isSignalDisplayEnabled()); // S flipped twice
    // A third, odd press leaves the display on. Without it, a key handler that ignored S
    // altogether would pass the check above.
    EXPECT_TRUE (g.keyPressed (KP ('s', 0, 0)));
    EXPECT_TRUE (network->isSignalDisplayEnabled());
}

TEST_F (CanvasFixture, UndoAndRedoKeysAskTheNetwork)
{
    build ({ gain ("a") });
    auto& g = show();
    auto tree = node ("a")->getValueTree();
    auto* um = network->getUndoManager();
    // The fold gets a transaction of its own, closed by the second beginNewTransaction(), so one
    // undo step covers exactly this property.
    um->beginNewTransaction();
    tree.setProperty (ids::Folded, true, um);
    um->beginNewTransaction();

    EXPECT_TRUE (g.keyPressed (KP ('z', cmd, 0)));
    EXPECT_FALSE ((bool) tree[ids::Folded]);
    EXPECT_TRUE (g.keyPressed (KP ('Y', cmd, 0)));
    EXPECT_TRUE ((bool) tree[ids::Folded]);
    // The single redo step is spent by now, so the key finds nothing to do and reports itself
    // unused.
    EXPECT_FALSE (g.keyPressed (KP ('Y', cmd, 0)));
}

TEST_F (CanvasFixture, ZoomKeysStopAtTheLimits)
{
    build ({ gain ("a") });
    show();
    // After release() the fixture's graph is empty and will not delete the canvas that is handed
    // to the viewport. From here on the raw pointer is the way to reach it.
    auto* g = graph.release();
    taiv::ZoomableViewport viewport (g);
    viewport.setSize (400, 300);

    // Just above the lower limit: a full step down would pass 0.25, so the zoom stops there. The
    // key still counts as used because the factor changed from 0.26 to 0.25.
    viewport.setZoomFactor (0.26f, {});
    EXPECT_TRUE (g->keyPressed (KP ('-', cmd, 0)));
    EXPECT_EQ (viewport.getZoomFactor(), 0.25f);
    // Already at the limit, the factor cannot change and the key goes back to the caller as
    // unused. The upper limit below behaves the same way.
    EXPECT_FALSE (g->keyPressed (KP ('-', cmd, 0)));

    viewport.setZoomFactor (viewport.getMaxZoom(), {});
    EXPECT_FALSE (g->keyPressed (KP ('+', cmd, 0)));
    viewport.setZoomFactor (1.0f, {});
    EXPECT_TRUE (g->keyPressed (KP ('+', cmd, 0)));
    // One step up from 1.0 gives 1.1. The tolerance only absorbs float rounding.
    EXPECT_NEAR (viewport.getZoomFactor(), 1.1f, 1e-5f);
}

// The order goes from A, B, C, D to A, B, C, B', C', D: the copies stay together behind the last
// selected node and keep their order, and D moves from index 3 to 5.
TEST_F (CanvasFixture, DuplicatesGoAfterTheSelectionWithTheirOwnConnections)
{
    auto b = makeNode ("B", "core.mod");
    // B gets one target inside the coming selection (C) and one outside it (A), because
    // duplication has to treat the two differently.
    auto targets = b.getOrCreateChildWithName (ids::ModulationTargets, nullptr);
    targets.addChild (modTarget ("C", "Gain"), -1, nullptr);
    targets.addChild (modTarget ("A", "Gain"), -1, nullptr);
    build ({ gain ("A"), b, gain ("C"), gain ("D") });
    auto& g = show();

    network->addToSelection (node ("B"), 0);
    network->addToSelection (node ("C"), addFlag);
    // Opened before the key press so that both inserted copies land in the same transaction.
    network->getUndoManager()->beginNewTransaction();
    EXPECT_TRUE (g.keyPressed (KP ('d', cmd, 0)));

    const auto list = rootChildIds();
    ASSERT_EQ (list.size(), 6);
    EXPECT_EQ (list[0], "A");
    EXPECT_EQ (list[1], "B");
    EXPECT_EQ (list[2], "C");
    EXPECT_EQ (list[5], "D");
    // Connections refer to nodes by id, so a copy that kept its old id would make those references
    // ambiguous.
    EXPECT_NE (list[3], "B");
    EXPECT_NE (list[4], "C");

    // Index 3 is the copy of B in the order checked above.
    auto copyOfB = network->getRootNode()->getValueTree().getChildWithName (ids::Nodes).getChild (3);
    EXPECT_EQ (copyOfB[ids::FactoryPath].toString(), "core.mod");
    auto copied = copyOfB.getChildWithName (ids::ModulationTargets);
    ASSERT_EQ (copied.getNumChildren(), 2);
    EXPECT_EQ (copied.getChild (0)[ids::NodeId].toString(), list[4]);  // B'→C'
    EXPECT_EQ (copied.getChild (1)[ids::NodeId].toString(), "A");      // B→A kept
    // The copy is more than a tree entry: the network has a node object for it under the new id.
    EXPECT_NE (node (list[3]), nullptr);

    // One undo step takes both copies out again.
    network->getUndoManager()->beginNewTransaction();
    EXPECT_TRUE (network->getUndoManager()->undo());
    EXPECT_EQ (rootChildIds(), juce::StringArray ({ "A", "B", "C", "D" }));
}

TEST_F (CanvasFixture, EditActionsWorkOnTheSelectionWithUndo)
{
    build ({ gain ("a"), gain ("b"), gain ("c") });
    auto& g = show();
    auto* um = network->getUndoManager();

    // F: every selected node takes the opposite of the first one's fold.
    node ("b")->getValueTree().setProperty (ids::Folded, true, nullptr);
    // The selection order matters. The first node, a, is open and b is folded, so both end up
    // folded. If each node flipped its own state, b would open instead.
    network->addToSelection (node ("a"), 0);
    network->addToSelection (node ("b"), addFlag);
    EXPECT_TRUE (g.keyPressed (KP ('F', 0, 0)));
    EXPECT_TRUE ((bool) node ("a")->getValueTree()[ids::Folded]);
    EXPECT_TRUE ((bool) node ("b")->getValueTree()[ids::Folded]);

    // Q likewise for bypass.
    EXPECT_TRUE (g.keyPressed (KP ('q', 0, 0)));
    taiv::test::pumpMessages();
    EXPECT_TRUE (node ("a")->isBypassed());
    EXPECT_TRUE (node ("b")->isBypassed());

    // Delete removes both, undo brings them back.
    um->beginNewTransaction();
    // The transaction opened just above keeps the fold and the bypass out of the undo below, which
    // must bring back the nodes and nothing else.
    EXPECT_TRUE (g.keyPressed (KP (KP::deleteKey)));
    EXPECT_EQ (rootChildIds(), juce::StringArray ({ "c" }));
    // The removed nodes must leave the selection too, or the next edit key would act on nodes that
    // are no longer in the network.
    EXPECT_TRUE (network->getSelection().isEmpty());
    um->beginNewTransaction();
    EXPECT_TRUE (um->undo());
    // Undo puts the nodes back at their old indexes in front of c, not at the end.
    EXPECT_EQ (rootChildIds(), juce::StringArray ({ "a", "b", "c" }));

    // Delete with nothing selected is used and changes nothing.
    EXPECT_TRUE (g.keyPressed (KP (KP::backspaceKey)));
    EXPECT_EQ (rootChildIds().size(), 3);
}

TEST_F (CanvasFixture, QBypassesThroughTheNodeAndUndoRestores)
{
    build ({ gain ("a"), container ("inner", "chain", { gain ("b") }) });
    auto& g = show();
    auto* um = network->getUndoManager();
    network->addToSelection (node ("a"), 0);
    network->addToSelection (node ("inner"), addFlag);

    // The node is bypassed at once, not only once the tree's listener runs.
    um->beginNewTransaction();
    EXPECT_TRUE (g.keyPressed (KP ('q', 0, 0)));
    // Checked without pumping messages first, which is what shows that the node itself was
    // switched directly.
    EXPECT_TRUE (node ("a")->isBypassed());
    EXPECT_TRUE (node ("inner")->isBypassed());
    EXPECT_TRUE ((bool) node ("a")->getValueTree()[ids::Bypassed]) << "the stored state follows";

    um->beginNewTransaction();
    EXPECT_TRUE (um->undo());
    // Undo restores the stored flag, and the node follows through posted work, so the loop has to
    // run before isBypassed() is asked.
    taiv::test::pumpMessages();
    EXPECT_FALSE (node ("a")->isBypassed());
    EXPECT_FALSE (node ("inner")->isBypassed());
    EXPECT_FALSE ((bool) node ("a")->getValueTree()[ids::Bypassed]);

    // A node bypassed by a script (its stored flag untouched) is woken by Q.
    network->deselectAll();
    network->addToSelection (node ("a"), 0);
    // This makes the two states differ: the node is bypassed while its stored flag is still false.
    // Q has to negate the node's own state, true to false. Negating the flag would give true and
    // leave the node bypassed.
    node ("a")->setBypassed (true);
    ASSERT_FALSE ((bool) node ("a")->getValueTree()[ids::Bypassed]);
    um->beginNewTransaction();
    EXPECT_TRUE (g.keyPressed (KP ('q', 0, 0)));
    EXPECT_FALSE (node ("a")->isBypassed());
    network->addToSelection (node ("inner"), addFlag);

    // The first selected node decides: a second Q after a redo unbypasses both.
    EXPECT_TRUE (um->redo());
    taiv::test::pumpMessages();
    EXPECT_TRUE (node ("inner")->isBypassed());
    um->beginNewTransaction();
    // The redo bypassed both nodes, and a, still first in the selection, is bypassed, so the new
    // state for both is false.
    EXPECT_TRUE (g.keyPressed (KP ('q', 0, 0)));
    EXPECT_FALSE (node ("a")->isBypassed());
    EXPECT_FALSE (node ("inner")->isBypassed());
}

// Down visits the tree depth first, a parent before its children: a, inner, x, y, c. Up goes the
// other way, and Shift moves the node itself among its siblings.
TEST_F (CanvasFixture, ArrowsWalkTheTreeAndShiftArrowsMoveANode)
{
    build ({ gain ("a"), container ("inner", "chain", { gain ("x"), gain ("y") }), gain ("c") });
    auto& g = show();

    // Gives an empty string unless exactly one node is selected, so each check also proves that
    // the arrow replaced the selection instead of extending it.
    auto selected = [this] { return network->getSelection().size() == 1 ? network->getSelection()[0]->getId() : juce::String(); };

    network->addToSelection (node ("a"), 0);
    EXPECT_TRUE (g.keyPressed (KP (KP::downKey)));
    EXPECT_EQ (selected(), "inner");
    EXPECT_TRUE (g.keyPressed (KP (KP::downKey)));
    EXPECT_EQ (selected(), "x");
    EXPECT_TRUE (g.keyPressed (KP (KP::downKey)));
    EXPECT_EQ (selected(), "y");
    EXPECT_TRUE (g.keyPressed (KP (KP::downKey)));   // last of its container: the container's next sibling
    EXPECT_EQ (selected(), "c");
    // There is no next node, so the key is unused and the selection stays on c, from where the Up
    // press below starts.
    EXPECT_FALSE (g.keyPressed (KP (KP::downKey)));  // last of the root

    // Up onto a folded container selects its last child and unfolds it.
    node ("inner")->getValueTree().setProperty (ids::Folded, true, nullptr);
    // The sibling before c is inner, and the last node inside it is y. Inner has to open, or the
    // new selection would sit hidden in a folded container.
    EXPECT_TRUE (g.keyPressed (KP (KP::upKey)));
    EXPECT_EQ (selected(), "y");
    EXPECT_FALSE ((bool) node ("inner")->getValueTree()[ids::Folded]);

    network->selectOnly (node ("x"));
    EXPECT_TRUE (g.keyPressed (KP (KP::upKey)));
    EXPECT_EQ (selected(), "inner");

    // Shift-up on the first node moves it to the end; shift-down on the last changes nothing.
    network->selectOnly (node ("a"));
    EXPECT_TRUE (g.keyPressed (KP (KP::upKey, shift, 0)));
    EXPECT_EQ (rootChildIds(), juce::StringArray ({ "inner", "c", "a" }));
    // Shift-down counts as used even when the node cannot move, unlike the plain Down key at the
    // end of the tree.
    EXPECT_TRUE (g.keyPressed (KP (KP::downKey, shift, 0)));
    EXPECT_EQ (rootChildIds(), juce::StringArray ({ "inner", "c", "a" }));
}

// The nodes kept open are the selected one, the containers around it and its content. For deep
// that means inner, deep and z, while a and x lie beside that line and get folded.
TEST_F (CanvasFixture, FoldingUnselectedNodesKeepsTheSelectionsLineOpen)
{
    build ({ gain ("a"), container ("inner", "chain", { gain ("x"), container ("deep", "chain", { gain ("z") }) }) });
    auto& g = show();

    network->selectOnly (node ("deep"));
    EXPECT_TRUE (g.keyPressed (KP (KP::F11Key)));

    EXPECT_TRUE ((bool) node ("a")->getValueTree()[ids::Folded]);
    EXPECT_TRUE ((bool) node ("x")->getValueTree()[ids::Folded]);
    EXPECT_FALSE ((bool) node ("inner")->getValueTree()[ids::Folded]);
    EXPECT_FALSE ((bool) node ("deep")->getValueTree()[ids::Folded]);
    EXPECT_FALSE ((bool) node ("z")->getValueTree()[ids::Folded]);
    // Holds both when the root has no Folded property and when it has one set to false.
    EXPECT_FALSE (network->getRootNode()->getValueTree().hasProperty (ids::Folded)
                  && (bool) network->getRootNode()->getValueTree()[ids::Folded]);

    // The folding is done at once, but a further step is requested with a delay of 300. The
    // fixture stores it instead of waiting.
    ASSERT_EQ (delayed.size(), 1u);
    EXPECT_EQ (delayed[0].first, 300);

    // The root selected unfolds everything and never folds the root.
    network->selectOnly (network->getRootNode());
    // All nodes lie below the root, so nothing is outside the selection's line and a opens again.
    EXPECT_TRUE (g.keyPressed (KP (KP::F11Key)));
    EXPECT_FALSE ((bool) node ("a")->getValueTree()[ids::Folded]);
    EXPECT_FALSE ((bool) network->getRootNode()->getValueTree()[ids::Folded]);

    // A deferred step after the canvas is gone does nothing.
    graph = nullptr;

    // The stored steps outlive the canvas they were made for, so each must notice that it is gone
    // before touching it.
    for (auto& d : delayed)
        d.second();
}

TEST_F (CanvasFixture, ZoomFitUnfoldsEverythingThenFitsLater)
{
    build ({ container ("inner", "chain", { container ("deep", "chain", { gain ("z") }) }) });
    // Set without an undo manager because this is only the starting state. Both levels are folded
    // to show that the unfolding reaches nested containers.
    node ("inner")->getValueTree().setProperty (ids::Folded, true, nullptr);
    node ("deep")->getValueTree().setProperty (ids::Folded, true, nullptr);
    show();
    auto* g = graph.release();
    taiv::ZoomableViewport viewport (g);
    viewport.setSize (400, 300);

    EXPECT_TRUE (g->keyPressed (KP (KP::F11Key, shift, 0)));
    EXPECT_FALSE ((bool) node ("inner")->getValueTree()[ids::Folded]);
    EXPECT_FALSE ((bool) node ("deep")->getValueTree()[ids::Folded]);
    ASSERT_EQ (delayed.size(), 1u);
    EXPECT_EQ (delayed[0].first, 400);

    // The posted layout work has to run before the delayed step, which reads the root's size. In
    // the other order it would fit the bounds of the folded tree.
    taiv::test::pumpMessages();
    delayed[0].second();
    const auto r = g->getRootComponent()->getBounds();
    // The tighter side decides, capped by the largest zoom. A root of 200 by 600 would give the
    // smaller of 2.0 and 0.5, so 0.5.
    const auto expected = juce::jmin (viewport.getMaxZoom(), 400.0f / (float) r.getWidth(), 300.0f / (float) r.getHeight());
    EXPECT_NEAR (viewport.getZoomFactor(), expected, 1e-4f);
    EXPECT_TRUE (g->isVisible());
}

TEST_F (CanvasFixture, BookmarksStoreTheSelectedIds)
{
    build ({ gain ("a"), gain ("b") });
    auto& g = show();
    // Answers the name prompt from a list, one entry per prompt in order. The result arrives
    // through the message loop, hence the pump after each key press.
    auto answers = ScriptedDialogAnswerer::install (mc.getDialogService());
    auto* um = network->getUndoManager();

    network->addToSelection (node ("a"), 0);
    network->addToSelection (node ("b"), addFlag);
    answers->answers = { ScriptedDialogAnswerer::ok ("Mix") };
    EXPECT_TRUE (g.keyPressed (KP (KP::F11Key, cmd, 0)));
    taiv::test::pumpMessages();

    ASSERT_EQ (answers->asked.size(), 1u);
    EXPECT_EQ (answers->asked[0].message, "Enter the name for the bookmark");

    // A ValueTree is a handle on shared data, so this one also shows the bookmarks added and
    // undone further down.
    auto bookmarks = network->getValueTree().getChildWithName (ids::Bookmarks);
    ASSERT_EQ (bookmarks.getNumChildren(), 1);
    EXPECT_EQ (bookmarks.getChild (0)[ids::ID].toString(), "Mix");
    EXPECT_EQ (bookmarks.getChild (0)[ids::Value].toString(), "a;b");

    // The same name replaces the value (undoable); another case is another bookmark.
    um->beginNewTransaction();
    network->selectOnly (node ("b"));
    // Two answers for two presses: "Mix" is taken by the press right below and "mix" by the one
    // after the undo.
    answers->answers = { ScriptedDialogAnswerer::ok ("Mix"), ScriptedDialogAnswerer::ok ("mix") };
    g.keyPressed (KP (KP::F11Key, cmd, 0));
    taiv::test::pumpMessages();
    EXPECT_EQ (bookmarks.getNumChildren(), 1);
    EXPECT_EQ (bookmarks.getChild (0)[ids::Value].toString(), "b");
    um->beginNewTransaction();
    EXPECT_TRUE (um->undo());
    EXPECT_EQ (bookmarks.getChild (0)[ids::Value].toString(), "a;b");

    g.keyPressed (KP (KP::F11Key, cmd, 0));
    taiv::test::pumpMessages();
    // Names are compared with their case, so "mix" does not match "Mix" and becomes a second
    // entry.
    EXPECT_EQ (bookmarks.getNumChildren(), 2);

    // Cancelled: nothing stored.
    answers->answers = { ScriptedDialogAnswerer::cancel() };
    g.keyPressed (KP (KP::F11Key, cmd, 0));
    taiv::test::pumpMessages();
    EXPECT_EQ (bookmarks.getNumChildren(), 2);
}

// No hooks are set here, so the keys take their default path and open the windows inside the
// viewport that holds the canvas.
TEST_F (CanvasFixture, PropertiesAndCreationOpenInTheViewportsModalWindow)
{
    build ({ gain ("a") });
    show();
    auto* g = graph.release();
    taiv::ZoomableViewport viewport (g);
    viewport.setSize (600, 400);
    viewport.setVisible (true);

    network->selectOnly (node ("a"));
    EXPECT_TRUE (g->keyPressed (KP ('p', 0, 0)));
    ASSERT_NE (viewport.getModalWindow(), nullptr);
    EXPECT_NE (dynamic_cast<PropertyEditor*> (viewport.getModalWindow()->getContent()), nullptr);

    // Pressed while the property editor is still open: the popup takes its place as the content of
    // the modal window.
    EXPECT_TRUE (g->keyPressed (KP ('n', 0, 0)));
    ASSERT_NE (viewport.getModalWindow(), nullptr);
    EXPECT_NE (dynamic_cast<KeyboardPopup*> (viewport.getModalWindow()->getContent()), nullptr);
}

TEST_F (CanvasFixture, PropertiesAndCreationGoThroughTheHooks)
{
    build ({ gain ("a"), container ("inner", "chain", { gain ("x") }) });
    auto& g = show();
    juce::Array<NodeBase*> shown;
    juce::Array<std::pair<NodeContainer*, int>> popups;
    g.showNodeProperties = [&] (DspNetworkGraph&, NodeBase* n) { shown.add (n); };
    g.showCreationPopup = [&] (DspNetworkGraph&, NodeContainer* c, int i) { popups.add ({ c, i }); };

    network->selectOnly (node ("a"));
    EXPECT_TRUE (g.keyPressed (KP ('p', 0, 0)));
    ASSERT_EQ (shown.size(), 1);
    EXPECT_EQ (shown[0], node ("a"));

    // A plain node: its container, right after it.
    EXPECT_TRUE (g.keyPressed (KP ('n', 0, 0)));
    ASSERT_EQ (popups.size(), 1);
    EXPECT_EQ (popups[0].first, dynamic_cast<NodeContainer*> (network->getRootNode()));
    // The node a sits at index 0 of the root, so the new node goes to index 1.
    EXPECT_EQ (popups[0].second, 1);

    // A container: itself, at its add position.
    network->selectOnly (node ("inner"));
    g.keyPressed (KP ('n', 0, 0));
    ASSERT_EQ (popups.size(), 2);
    EXPECT_EQ (popups[1].first, dynamic_cast<NodeContainer*> (node ("inner")));
    // With no insert point hovered the add position is -1, the value a container also returns to
    // when the mouse leaves it.
    EXPECT_EQ (popups[1].second, -1);

    // A right click on a header asks for the node's properties too.
    box ("x")->getHeader().mouseDown (mouseEvent (&box ("x")->getHeader(), {}, {}, juce::ModifierKeys::rightButtonModifier));
    ASSERT_EQ (shown.size(), 2);
    EXPECT_EQ (shown[1], node ("x"));

    // A hovered insert point wins over the selection.
    auto* inner = dynamic_cast<ContainerComponent*> (box ("inner"));
    ASSERT_NE (inner, nullptr);
    // Set by hand here. In use, moving the mouse over the container sets it, and N must pass this
    // index on unchanged.
    inner->addPosition = 1;
    mouse = { 5, 5 };
    g.keyPressed (KP ('n', 0, 0));
    ASSERT_EQ (popups.size(), 3);
    EXPECT_EQ (popups[2].first, dynamic_cast<NodeContainer*> (node ("inner")));
    EXPECT_EQ (popups[2].second, 1);
}
