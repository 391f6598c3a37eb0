/*
 * Turns key presses on the node canvas into changes to the network, its selection and the view.
 * keyPressed picks one action per key and returns its result, which tells JUCE whether the key was
 * used. Many actions start from the network's selection, a list of weak references whose entries
 * can be null, and write their change into the ValueTree of a node, usually through an undo
 * manager. The actions that bring nodes into sight end in zoomToArea; the two folding actions
 * reach it from a delayed callback, after the fold flags have been written.
 */
#include "ui/network_editor/DspNetworkGraph.h"

#include "core/ids/NetworkTreeIds.h"
#include "dsp_network/GraphQueries.h"
#include "ui/floating_tiles/ZoomableViewport.h"
#include "ui/frontend/PresetHandler.h"
#include "ui/network_editor/ContainerComponent.h"

namespace scriptnode
{

namespace ids = NetworkTreeIds;
using Actions = DspNetworkGraph::Actions;

namespace canvas_actions
{
using Selection = juce::Array<juce::WeakReference<NodeBase>>;

/** The live nodes of the root tree. */
juce::Array<NodeBase*> nodesInRootTree (DspNetwork& network)
{
    // Raw pointers do not keep a node alive, so the list is meant for use within the calling
    // function and not for storing.
    juce::Array<NodeBase*> list;

    for (auto& n : getNodesInRootTree (network))
        if (n != nullptr)
            list.add (n.get());

    return list;
}

// Climbs from lower and looks for upper on the way. The climb starts at the parent, so a node is
// not below itself, and a null lower gives false.
bool isBelow (NodeBase* lower, NodeBase* upper)
{
    for (auto* p = lower != nullptr ? lower->findParentNode() : nullptr; p != nullptr; p = p->findParentNode())
        if (p == upper)
            return true;

    return false;
}

// Position among the children of the parent tree, or -1 for a node whose tree has no parent.
int indexInParent (NodeBase* n)
{
    auto t = n->getValueTree();
    return t.getParent().isValid() ? t.getParent().indexOf (t) : -1;
}

/** The depth-first position of a tree within the whole network tree. */
int positionInWholeTree (const juce::ValueTree& t)
{
    auto top = t;

    while (top.getParent().isValid())
        top = top.getParent();

    // Counts the trees visited before t, each parent ahead of its children. For a top tree with
    // children A and B, where A holds A1, the positions are 0 for the top, 1 for A, 2 for A1 and 3
    // for B.
    int index = 0, found = -1;
    std::function<void (const juce::ValueTree&)> walk = [&] (const juce::ValueTree& v)
    {
        // After the hit, the branches still to come return at once instead of being walked.
        if (found >= 0)
            return;

        if (v == t)
        {
            found = index;
            return;
        }

        ++index;

        for (auto c : v)
            walk (c);
    };

    walk (top);
    return found;
}

// Counterpart to the makeSwapSnapshot calls of the folding actions. It takes the result of
// findViewport as it is, so null is allowed.
void finishSwap (taiv::ZoomableViewport* v)
{
    if (v != nullptr)
        v->finishSwapSnapshot();
}

// getBounds is relative to the component's own parent, which may sit several containers deep, so
// the conversion to canvas coordinates starts from that parent and not from the component.
juce::Rectangle<int> boundsInCanvas (DspNetworkGraph& g, juce::Component* c)
{
    return g.getLocalArea (c->getParentComponent(), c->getBounds());
}
} // namespace canvas_actions

using namespace canvas_actions;

//==============================================================================
bool DspNetworkGraph::keyPressed (const juce::KeyPress& k)
{
    const auto code = k.getKeyCode();
    const auto mods = k.getModifiers();
    // True for the bare key only: shift, ctrl, alt and command all count as modifiers. The command
    // key tested next is Cmd on macOS and Ctrl on Windows and Linux.
    const bool none = ! mods.isAnyModifierKeyDown();
    const bool command = mods.isCommandDown();
    // The code may arrive in either case, so letter ('C') accepts both 'C' and 'c'. A branch that
    // tests no modifiers reacts to its letter whatever else is held down.
    auto letter = [code] (char c) { return code == c || code == juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) c); };

    if (code == juce::KeyPress::escapeKey)
        return none && Actions::clearNodeSelection (*this);

    // The && keeps the action from running without the command key; the false result then lets the
    // key travel on to the parent component.
    if (code == '+' || code == '-')
        return command && Actions::zoomByKeyStep (*this, code == '+');

    if (letter ('C'))
        return Actions::flipAllCablesVisible (*this);

    if (letter ('D'))
        return command && Actions::cloneSelectedNodes (*this);

    if (letter ('F'))
        return Actions::toggleFoldOfSelection (*this);

    if (letter ('N'))
        return Actions::showKeyboardPopup (*this);

    if (letter ('P'))
        return Actions::openPropertiesForSelection (*this);

    if (letter ('Q'))
        return Actions::flipBypassOfSelection (*this);

    if (letter ('S'))
        return none && Actions::flipSignalDisplay (*this);

    if (letter ('U'))
        return Actions::switchFrozenState (*this);

    if (code == 'Y' || letter ('Z'))
    {
        auto* um = network != nullptr ? network->getUndoManager() : nullptr;

        if (! command || um == nullptr)
            return false;

        return code == 'Y' ? um->redo() : um->undo();
    }

    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
        return none && Actions::removeSelectedNodes (*this);

    // Bare arrows move the selection and shift alone moves the node itself. Other combinations are
    // left to the parent component.
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        if (none)
            return Actions::stepSelectionVertically (*this, k);

        if (mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown() && ! mods.isCommandDown())
            return Actions::moveNodeWithinParent (*this, k);

        return false;
    }

    // Command is tested before shift, so the bookmark wins when both are held.
    if (code == juce::KeyPress::F11Key)
    {
        if (command)
            return Actions::storeSelectionAsBookmark (*this);

        if (mods.isShiftDown())
            return Actions::zoomFit (*this);

        return Actions::foldUnselectedNodes (*this);
    }

    return false;
}

//==============================================================================
bool Actions::clearNodeSelection (DspNetworkGraph& g)
{
    g.network->deselectAll();
    return true;
}

// One step scales the zoom by 1.1, limited to the range from 0.25 to the viewport's maximum.
bool Actions::zoomByKeyStep (DspNetworkGraph& g, bool zoomIn)
{
    auto* v = g.findViewport();

    if (v == nullptr)
        return false;

    const auto z = v->getZoomFactor();
    auto newZoom = zoomIn ? z * 1.1f : z / 1.1f;

    if (newZoom < 0.25f)
        newZoom = 0.25f;
    else if (newZoom > v->getMaxZoom())
        newZoom = v->getMaxZoom();

    // At a limit the clamp gives back the current factor and the key counts as unused: zooming out
    // at 0.25 yields about 0.227, which is raised to 0.25 again. From 0.26 the same step still
    // lands on 0.25 and is applied.
    if (newZoom == z)
        return false;

    v->setZoomFactor (newZoom, {});
    return true;
}

bool Actions::flipAllCablesVisible (DspNetworkGraph& g)
{
    g.showCables = ! g.showCables;
    g.repaint();
    return true;
}

// The moving arrows on the cables follow the measured signal; measuring costs
// the audio thread a little, so it stays off until asked for.
bool Actions::flipSignalDisplay (DspNetworkGraph& g)
{
    if (g.network == nullptr)
        return false;

    g.network->setSignalDisplayEnabled (! g.network->isSignalDisplayEnabled());
    g.repaint();
    return true;
}

bool Actions::selectAndShowNode (DspNetworkGraph& g, NodeBase* n)
{
    if (n == nullptr)
        return false;

    auto* um = n->getUndoManager();

    // Opens n itself and each folded node above it, stopping at the Network tree, so that n is not
    // left inside a folded container when the view moves to it. This goes through undo, unlike the
    // selection change that follows.
    for (auto t = n->getValueTree(); t.isValid() && ! t.hasType (ids::Network); t = t.getParent())
        if (t.hasType (ids::Node) && (bool) t.getProperty (ids::Folded, false))
            t.setProperty (ids::Folded, false, um);

    g.network->deselectAll();
    g.network->addToSelection (n, 0);

    juce::Array<NodeComponent*> components;
    DspNetworkGraph::fillChildComponentList (components, &g);
    juce::Rectangle<int> area;

    // The loop does not stop at the first match: if several components show n, the area covers
    // them all.
    for (auto* nc : components)
        if (nc->getNode() == n)
            area = area.isEmpty() ? boundsInCanvas (g, nc) : area.getUnion (boundsInCanvas (g, nc));

    // The two margins add up to 310 on each side, so a node of 200 x 100 gives an area of 820 x
    // 720 and its surroundings stay in view.
    zoomToArea (g, area.expanded (10).expanded (300));
    return true;
}

// Moves one step through the node tree and needs exactly one live selected node. Down tries the
// first child, then the next sibling, then the sibling after the parent. Up goes to the last child
// of the previous sibling or to that sibling itself, and from a first child to the parent. False
// means that there was nowhere to go.
bool Actions::stepSelectionVertically (DspNetworkGraph& g, const juce::KeyPress& k)
{
    const auto selection = g.network->getSelection();

    if (selection.size() != 1 || selection[0] == nullptr)
        return false;

    auto* n = selection[0].get();
    const int i = indexInParent (n);
    auto* c = dynamic_cast<NodeContainer*> (n->findParentNode());

    if (k.getKeyCode() == juce::KeyPress::downKey)
    {
        if (auto* own = dynamic_cast<NodeContainer*> (n); own != nullptr && own->getNumChildren() > 0)
        {
            // A fold flag counts whether it is set on the node or on a node above it. In that case
            // down passes over the children and tries the next sibling.
            bool folded = false;

            for (auto* p = n; p != nullptr; p = p->findParentNode())
                folded = folded || (bool) p->getValueTree().getProperty (ids::Folded, false);

            if (! folded && own->getChild (0) != nullptr)
                return selectAndShowNode (g, own->getChild (0));
        }

        if (c == nullptr)
            return false;

        if (i + 1 < c->getNumChildren() && c->getChild (i + 1) != nullptr)
            return selectAndShowNode (g, c->getChild (i + 1));

        // The last child steps out by one level only: where A and B are siblings and A holds A1
        // and A2, down from A2 selects B.
        auto* gp = dynamic_cast<NodeContainer*> (c->asNode()->findParentNode());

        if (gp == nullptr)
            return false;

        const int j = indexInParent (c->asNode()) + 1;

        if (j < gp->getNumChildren() && gp->getChild (j) != nullptr)
            return selectAndShowNode (g, gp->getChild (j));

        return false;
    }

    if (c == nullptr)
        return false;

    if (i == 0)
        return selectAndShowNode (g, c->asNode());

    auto* p = c->getChild (i - 1);

    if (p == nullptr)
        return false;

    // Looks at the last direct child and no deeper. A folded container is entered as well, and
    // selectAndShowNode then opens it.
    if (auto* pc = dynamic_cast<NodeContainer*> (p); pc != nullptr && pc->getNumChildren() > 0
                                                      && pc->getChild (pc->getNumChildren() - 1) != nullptr)
        return selectAndShowNode (g, pc->getChild (pc->getNumChildren() - 1));

    return selectAndShowNode (g, p);
}

bool Actions::moveNodeWithinParent (DspNetworkGraph& g, const juce::KeyPress& k)
{
    const auto selection = g.network->getSelection();

    if (selection.size() != 1 || selection[0] == nullptr)
        return false;

    auto* n = selection[0].get();
    auto t = n->getValueTree();
    auto parent = t.getParent();

    if (! parent.isValid())
        return false;

    const int i = parent.indexOf (t);
    // With three children, up from index 1 gives 0, down from index 2 gives 3 and up from index 0
    // gives -1. The key counts as handled even if the order stays the same.
    const int target = k.getKeyCode() == juce::KeyPress::upKey ? i - 1 : i + 1;

    // A target past the end leaves the order alone; one below 0 moves to the end.
    if (target < parent.getNumChildren())
        parent.moveChild (i, target, n->getUndoManager());

    return true;
}

// Fits the area into the viewport around its centre. Without a viewport, or with an empty area,
// the zoom stays as it is and only the repaint and the focus request remain.
void Actions::zoomToArea (DspNetworkGraph& g, juce::Rectangle<int> area)
{
    if (auto* v = g.findViewport())
    {
        // Keeps the two divisions below from dividing by zero.
        if (area.getWidth() > 0 && area.getHeight() > 0)
        {
            // The smaller ratio wins so that both sides fit: a viewport of 800 x 600 and an area
            // of 400 x 200 give 2.0 and 3.0, hence 2.0 if the maximum zoom allows it.
            const auto zoom = juce::jmin (v->getMaxZoom(), (float) v->getWidth() / (float) area.getWidth(),
                                          (float) v->getHeight() / (float) area.getHeight());
            v->setZoomFactor (zoom, area.getCentre().toFloat());
        }
    }

    g.repaint();

    // JUCE expects a component to be on screen before it asks for keyboard focus. With the focus
    // here, the next key press reaches keyPressed again.
    if (g.isShowing())
        g.grabKeyboardFocus();
}

// Opens the nodes of the root tree and zooms to the whole root component. The work has two halves:
// the flags are written now and the zoom waits for the callback. The snapshot made before the
// first half is finished in the second.
bool Actions::zoomFit (DspNetworkGraph& g)
{
    auto* v = g.findViewport();

    if (v == nullptr)
        return true;

    v->makeSwapSnapshot (0.998f);

    for (auto* n : nodesInRootTree (*g.network))
        n->getValueTree().setProperty (ids::Folded, false, n->getUndoManager());

    juce::Component::SafePointer<DspNetworkGraph> safe (&g);

    g.callAfterDelay (400, [safe]
    {
        // The canvas may be gone by now: a "goto" replaces it.
        if (safe == nullptr)
            return;

        finishSwap (safe->findViewport());

        if (safe->root != nullptr)
            zoomToArea (*safe, safe->root->getBoundsInParent());
    });

    return true;
}

// Opens the selected nodes with everything above and below them and folds the rest. Where A and B
// are siblings and A holds A1 and A2, selecting A1 leaves A and A1 open and folds A2 and B. With
// no selection it does what zoomFit does.
bool Actions::foldUnselectedNodes (DspNetworkGraph& g)
{
    const auto selection = g.network->getSelection();

    if (selection.isEmpty())
        return zoomFit (g);

    if (auto* v = g.findViewport())
        v->makeSwapSnapshot (1.005f);

    auto* root = g.network->getRootNode();

    for (auto* n : nodesInRootTree (*g.network))
    {
        // The root keeps its fold flag as it is, whatever is selected.
        if (n == root)
            continue;

        bool related = false;

        // isBelow is asked both ways, since n may contain the selected node or sit inside it. One
        // related entry is enough to keep n open.
        for (auto& s : selection)
            if (auto* sn = s.get())
                related = related || sn == n || isBelow (sn, n) || isBelow (n, sn);

        // Written for related nodes too, so a node folded by an earlier call opens again once it
        // belongs to the selection.
        n->getValueTree().setProperty (ids::Folded, ! related, n->getUndoManager());
    }

    juce::Component::SafePointer<DspNetworkGraph> safe (&g);

    g.callAfterDelay (300, [safe]
    {
        if (safe == nullptr)
            return;

        auto& graph = *safe;
        finishSwap (graph.findViewport());

        // The folding has only been written; lay the boxes out before measuring.
        graph.resizeToRoot();

        juce::Array<NodeComponent*> components;
        juce::Array<MacroParameterSlider*> sliders;
        DspNetworkGraph::fillChildComponentList (components, &graph);
        DspNetworkGraph::fillChildComponentList (sliders, &graph);

        juce::Rectangle<int> area;
        bool any = false;

        // Components without a size are ignored. The first real rectangle becomes the area and
        // later ones widen it.
        auto add = [&] (juce::Rectangle<int> r)
        {
            if (r.isEmpty())
                return;

            area = any ? area.getUnion (r) : r;
            any = true;
        };

        // isSelected asks the network now, so the zoom follows the selection at the time of the
        // callback and not the copy used for folding.
        for (auto* nc : components)
            if (graph.network->isSelected (nc->getNode()))
                add (boundsInCanvas (graph, nc));

        for (auto* s : sliders)
            if (s->isInDragMode())
                add (boundsInCanvas (graph, s));

        zoomToArea (graph, area.expanded (10));
    });

    return true;
}

// Works out where a new node should go and calls showCreationPopup for that place. A selected
// container that has a parent node takes the new node itself. For another selected node the place
// is right behind it in its parent, so a node at index 2 gives 3. An insert position hovered on
// the canvas overrides both.
bool Actions::showKeyboardPopup (DspNetworkGraph& g)
{
    const auto selection = g.network->getSelection();
    NodeContainer* target = nullptr;
    // -1 stands for no fixed index; the container's own addPosition is used in its place.
    int index = -1;

    if (! selection.isEmpty() && selection[0] != nullptr)
    {
        auto* first = selection[0].get();

        if (auto* c = dynamic_cast<NodeContainer*> (first); c != nullptr && first->findParentNode() != nullptr)
        {
            target = c;
        }
        else
        {
            target = dynamic_cast<NodeContainer*> (first->findParentNode());
            auto t = first->getValueTree();
            index = t.getParent().isValid() ? t.getParent().indexOf (t) + 1 : 0;
        }
    }

    juce::Array<ContainerComponent*> containers;
    DspNetworkGraph::fillChildComponentList (containers, &g);

    const auto mouse = g.getMousePosition != nullptr ? g.getMousePosition() : juce::Point<int>();
    const bool mouseOverCanvas = g.getLocalBounds().contains (mouse);
    bool hoveredInsert = false;

    for (auto* c : containers)
        hoveredInsert = hoveredInsert || c->addPosition != -1;

    // Clearing the target changes what the loop below accepts: no longer one given container, but
    // those whose addPosition is set.
    if (mouseOverCanvas && hoveredInsert)
    {
        target = nullptr;
        index = -1;
    }

    for (auto* c : containers)
    {
        if (target != nullptr ? c->getContainer() != target : c->addPosition == -1)
            continue;

        const int i = index != -1 ? index : c->addPosition;

        if (g.showCreationPopup != nullptr)
            g.showCreationPopup (g, c->getContainer(), i);
    }

    return true;
}

// The result is in viewport coordinates if there is a viewport and in canvas coordinates if not. A
// container that has no component on the canvas gives an empty rectangle.
juce::Rectangle<int> Actions::getInsertArea (DspNetworkGraph& g, NodeContainer* container, int index)
{
    juce::Array<ContainerComponent*> containers;
    DspNetworkGraph::fillChildComponentList (containers, &g);

    for (auto* c : containers)
    {
        if (c->getContainer() != container)
            continue;

        const auto marker = c->getInsertMarker (index).toNearestInt();

        if (auto* v = g.findViewport())
            return v->getLocalArea (c, marker);

        return g.getLocalArea (c, marker);
    }

    return {};
}

//==============================================================================
bool Actions::removeSelectedNodes (DspNetworkGraph& g)
{
    // Removing a node means taking its tree out of the parent tree. This goes through the node's
    // undo manager, so undo can put the tree back.
    for (auto& s : g.network->getSelection())
    {
        auto* n = s.get();

        if (n == nullptr)
            continue;

        auto t = n->getValueTree();
        auto p = t.getParent();

        if (p.isValid())
            p.removeChild (p.indexOf (t), n->getUndoManager());
    }

    // Comes after the loop, which still needs the selection; afterwards no removed node stays
    // selected.
    g.network->deselectAll();
    return true;
}

bool Actions::cloneSelectedNodes (DspNetworkGraph& g)
{
    Selection selection;

    // Dead entries are dropped here because the steps below dereference the remaining ones without
    // a check.
    for (auto& s : g.network->getSelection())
        if (s != nullptr)
            selection.add (s);

    // Ends up one past the highest index that a selected node has in its parent: siblings at 1 and
    // 3 give 4, so the clones follow the last original.
    int insertIndex = 0;

    for (auto& s : selection)
    {
        auto t = s->getValueTree();

        if (t.getParent().isValid())
            insertIndex = juce::jmax (insertIndex, t.getParent().indexOf (t) + 1);
    }

    auto order = selection;

    // The last node in the tree first: each clone then goes in front of the one before.
    std::stable_sort (order.begin(), order.end(), [] (const juce::WeakReference<NodeBase>& a, const juce::WeakReference<NodeBase>& b)
    {
        return positionInWholeTree (a->getValueTree()) > positionInWholeTree (b->getValueTree());
    });

    // All clones are made before one is renamed, because each has to receive the id changes of the
    // others too: with A and B cloned together, the clone of A also gets the change recorded for
    // B.
    juce::Array<DspNetwork::IdChange> changes;
    juce::Array<std::pair<juce::ValueTree, juce::ValueTree>> pairs;

    for (auto& s : order)
    {
        auto* own = s->getRootNetwork();

        if (own == nullptr)
            continue;

        auto clone = own->cloneValueTreeWithNewIds (s->getValueTree(), changes, false);
        pairs.add ({ s->getValueTree(), clone });
    }

    for (auto& [source, clone] : pairs)
    {
        // No undo manager is passed, as the clone is not part of the network tree yet. The
        // addChild below is the step that undo takes back.
        for (auto& c : changes)
            DspNetwork::changeNodeId (clone, c.oldId, c.newId, nullptr);

        g.network->createNodeFromTree (g.network->isPolyphonic(), clone, true);

        auto parent = source.getParent();
        parent.addChild (clone, insertIndex, g.network->getUndoManager());
        // Reads back the real index, since addChild appends when the given one lies past the end.
        // For siblings at 1 and 3, the clone of 3 goes to 4, then the clone of 1 also goes to 4
        // and pushes the other to 5, which keeps their order.
        insertIndex = parent.indexOf (clone);
    }

    // Runs once for all clones, after the last of them is in the tree.
    g.network->runPendingInitialisers();
    return true;
}

bool Actions::toggleFoldOfSelection (DspNetworkGraph& g)
{
    const auto selection = g.network->getSelection();

    // getFirst on an empty array returns a default reference, so an empty selection and a dead
    // first node both end at the null check.
    auto* first = selection.getFirst().get();

    if (first == nullptr)
        return false;

    // The first node decides for the whole selection, which brings mixed states together: if the
    // first is open and the second folded, both end up folded.
    const bool v = ! (bool) first->getValueTree().getProperty (ids::Folded, false);

    for (auto& s : selection)
        if (auto* n = s.get())
            n->getValueTree().setProperty (ids::Folded, v, n->getUndoManager());

    return true;
}

bool Actions::flipBypassOfSelection (DspNetworkGraph& g)
{
    const auto selection = g.network->getSelection();

    auto* first = selection.getFirst().get();

    if (first == nullptr)
        return false;

    // One new state for the whole selection, taken from the first node and not flipped node by
    // node.
    const bool v = ! first->isBypassed();

    // The node's own bypass handling runs now (containers ramp, wrappers pass it
    // on); the stored flag follows with undo, so saving and undo keep it.
    for (auto& s : selection)
    {
        if (auto* n = s.get())
        {
            n->setBypassed (v);
            n->getValueTree().setProperty (ids::Bypassed, v, n->getUndoManager());
        }
    }

    return true;
}

// Without a selection the switch applies to the whole network. With one, it writes the Frozen flag
// of the selected nodes, provided that the first has an embedded network with a loaded project
// node. The key counts as handled even if nothing was switched.
bool Actions::switchFrozenState (DspNetworkGraph& g)
{
    const auto selection = g.network->getSelection();

    if (selection.isEmpty())
    {
        auto& holder = g.network->getProjectNodeHolder();

        if (holder.isLoaded())
        {
            try
            {
                g.network->setUseFrozenNode (! holder.isEnabled());
            }
            catch (const Error&)
            {
                // The library refused: the graph keeps processing.
            }
        }

        g.repaint();
        return true;
    }

    auto* first = selection[0].get();
    auto* embedded = first != nullptr ? first->getEmbeddedNetwork() : nullptr;

    if (embedded != nullptr && embedded->getProjectNodeHolder().isLoaded())
    {
        // Comes from the current state of the first node's embedded network, not from its stored
        // flag, and is written to the whole selection alike.
        const bool v = ! embedded->getProjectNodeHolder().isEnabled();

        for (auto& s : selection)
            if (auto* n = s.get())
                n->getValueTree().setProperty (ids::Frozen, v, n->getUndoManager());
    }

    return true;
}

// Only the first selected node counts, and the search ends at the first component that shows it.
// Without such a node, showNodeProperties is called with null.
bool Actions::openPropertiesForSelection (DspNetworkGraph& g)
{
    const auto selection = g.network->getSelection();

    if (! selection.isEmpty() && selection[0] != nullptr)
    {
        juce::Array<NodeComponent*> components;
        DspNetworkGraph::fillChildComponentList (components, &g);

        for (auto* nc : components)
        {
            if (nc->getNode() == selection[0].get())
            {
                nc->handleContextMenuHook (5);
                break;
            }
        }

        return true;
    }

    if (g.showNodeProperties != nullptr)
        g.showNodeProperties (g, nullptr);

    return false;
}

// The callback captures the network and not the canvas, so it does not need the canvas to be there
// when the name arrives. storeBookmark reads the selection at that moment, not at the key press.
// An empty name stores nothing.
bool Actions::storeSelectionAsBookmark (DspNetworkGraph& g)
{
    DspNetwork::Ptr network = g.network;

    taiv::PresetHandler::askForCustomName (network->getMainController(), "Bookmark", "Enter the name for the bookmark",
                                           [network] (const juce::String& name)
    {
        if (name.isNotEmpty())
            storeBookmark (*network, name);
    });

    return true;
}

void Actions::storeBookmark (DspNetwork& network, const juce::String& name)
{
    auto* um = network.getUndoManager();
    auto tree = network.getValueTree();
    auto bookmarks = tree.getChildWithName (ids::Bookmarks);

    // The list is created on first use, so a network without bookmarks need not have one.
    if (! bookmarks.isValid())
    {
        bookmarks = juce::ValueTree (ids::Bookmarks);
        tree.addChild (bookmarks, -1, um);
    }

    // The ids are kept as one string: selected nodes with the ids osc1 and gain1 are stored as
    // osc1;gain1.
    juce::StringArray idList;

    for (auto& s : network.getSelection())
        if (auto* n = s.get())
            idList.add (n->getValueTree()[ids::ID].toString());

    const auto value = idList.joinIntoString (";");

    // If the name is already in the list, its value is replaced and no second entry of that name
    // is added.
    for (auto b : bookmarks)
    {
        if (b[ids::ID].toString() == name)
        {
            b.setProperty (ids::Value, value, um);
            return;
        }
    }

    juce::ValueTree b (ids::Bookmark);
    b.setProperty (ids::ID, name, nullptr);
    b.setProperty (ids::Value, value, nullptr);
    bookmarks.addChild (b, -1, nullptr);
}

} // namespace scriptnode
