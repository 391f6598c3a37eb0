/*
 * Shows a container node with its child nodes, parameter sliders, cables and help panels, and
 * turns mouse gestures into value tree edits. Tree changes reach Updater, which folds them into
 * one later repaint or rebuildNodes(); that recreates the child components and calls resized().
 * The serial and parallel classes place the children, draw the cables and translate between a
 * mouse position and a child index. A node drag runs through nodeDragStarted(), setDropTarget()
 * and insertDraggedNode(), which share dropPosition, with -1 for no target. Work that could delete
 * the running component is posted to a later message.
 */
#include "ui/network_editor/ContainerComponent.h"

#include "core/ids/NetworkTreeIds.h"
#include "core/ids/Typefaces.h"
#include "core/platform/Platform.h"
#include "core/util/CheckedNumber.h"
#include "dsp_network/containers/CloneNode.h"
#include "dsp_network/containers/ContainerNodes.h"
#include "ui/frontend/PresetHandler.h"
#include "ui/network_editor/ModulationSourceBaseComponent.h"

namespace scriptnode
{

namespace ids = NetworkTreeIds;

namespace container_box
{
// Gives the y position of the first child. The two results differ by 86, the height that
// ParameterComponent sets for itself, so the two places must change together.
int showParametersTop (const juce::ValueTree& t)
{
    return (bool) t.getProperty (ids::ShowParameters, false) ? 144 : 58;
}

juce::Path makeDragPath()
{
    return ModulationSourceBaseComponent::createDragPath();
}

// Gives null as soon as one link of the chain from node to main controller is missing. It is
// called while ContainerComponent's base classes are being built, so it works from the node
// pointer and not from the component.
taiv::PooledUIUpdater* findUIUpdater (NodeBase* n)
{
    if (n != nullptr)
        if (auto* network = n->getRootNetwork())
            if (auto* mc = network->getMainController())
                return mc->getGlobalUIUpdater();

    return nullptr;
}
} // namespace container_box

using namespace container_box;

//==============================================================================
MacroParameterSlider::MacroParameterSlider (NodeBase* container, int index)
    : slider (container, index)
{
    addAndMakeVisible (slider);
    setWantsKeyboardFocus (true);
}

MacroParameterSlider::~MacroParameterSlider()
{
    // In drag mode the slider lists this object as a mouse listener. The entry goes while the
    // slider, a member destroyed after this body, is still alive.
    slider.removeMouseListener (this);
}

// Switches between turning the slider and dragging a connection out of it. In drag mode the slider
// is disabled and its mouse events, with those of its children, also arrive here, where
// mouseDrag() starts the drag.
void MacroParameterSlider::setDragMode (bool shouldBeOn)
{
    if (shouldBeOn)
    {
        slider.setEnabled (false);
        slider.addMouseListener (this, true);
        slider.setMouseCursor (juce::MouseCursor (ModulationSourceBaseComponent::makeDragIcon (true), 14, 14));
    }
    else
    {
        slider.setEnabled (true);
        slider.removeMouseListener (this);
        slider.setMouseCursor (juce::MouseCursor());
    }

    dragMode = shouldBeOn;

    // The mode is also kept in the parameter, which outlives this component: rebuildSliders()
    // reads it back for the new slider.
    if (auto* m = dynamic_cast<NodeContainer::MacroParameter*> (slider.parameter.get()))
        m->editEnabled = shouldBeOn;

    repaint();
}

void MacroParameterSlider::resized()
{
    // The lowest 10 pixels stay free; a component lower than that gives the slider no height
    // instead of a negative one.
    slider.setBounds (0, 0, getWidth(), getHeight() < 10 ? 0 : getHeight() - 10);
}

void MacroParameterSlider::mouseEnter (const juce::MouseEvent&)
{
    if (auto* g = findParentComponentOfClass<DspNetworkGraph>())
        g->repaint();
}

void MacroParameterSlider::mouseExit (const juce::MouseEvent&)
{
    if (auto* g = findParentComponentOfClass<DspNetworkGraph>())
        g->repaint();
}

void MacroParameterSlider::mouseUp (const juce::MouseEvent&)
{
    if (auto* g = findParentComponentOfClass<DspNetworkGraph>())
        g->repaint();
}

// Describes the drag by the container's ID and the parameter's ID. If the node or the parameter
// has gone, its property is left out. The var takes shared ownership of the object, so nothing has
// to delete it.
juce::var MacroParameterSlider::createDragDescription() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty (ids::Automated, false);

    if (auto* n = slider.node.get())
        o->setProperty (ids::ID, n->getValueTree()[ids::ID]);

    if (auto* p = slider.parameter.get())
        o->setProperty (ids::ParameterId, p->data[ids::ID]);

    return juce::var (o);
}

void MacroParameterSlider::mouseDrag (const juce::MouseEvent&)
{
    if (! dragMode)
        return;

    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);

    // Mouse drag events keep coming while the button is held; without this test each one would try
    // to start another drag.
    if (container == nullptr || container->isDragAndDropActive())
        return;

    container->startDragging (createDragDescription(), &slider,
                              juce::ScaledImage (ModulationSourceBaseComponent::makeDragIcon (false), 1.0), false);

    if (auto* g = findParentComponentOfClass<DspNetworkGraph>())
        g->repaint();
}

void MacroParameterSlider::paintOverChildren (juce::Graphics& g)
{
    if (! dragMode)
        return;

    const float W = (float) getWidth(), H = (float) getHeight();
    auto p = makeDragPath();
    // The icon sits 8 pixels above the middle because the slider ends 10 pixels above the bottom
    // edge.
    p.applyTransform (p.getTransformToScaleToFit (juce::Rectangle<float> (20.0f, 20.0f).withCentre ({ W / 2.0f, H / 2.0f - 8.0f }), true));
    g.setColour (juce::Colour (0x4cffffff));
    g.fillPath (p);

    const float a = juce::jmax (0.0f, W - 4.0f), b = juce::jmax (0.0f, H - 4.0f);
    // The frame starts at y = 2 and ends where the slider does: at a height of 71, b is 67, the
    // frame is 59 high and ends at 61, which is also the slider's height. Below 12 pixels the
    // frame has no height.
    const juce::Rectangle<float> r (2.0f, 2.0f, a, b - juce::jmin (b, 8.0f));
    g.setColour (juce::Colour (0x0d90ffb1));
    g.fillRoundedRectangle (r, 3.0f);

    if (hasKeyboardFocus (true))
    {
        g.setColour (juce::Colour (0xff90ffb1));
        g.drawRoundedRectangle (r, 3.0f, 1.0f);
    }
}

bool MacroParameterSlider::keyPressed (const juce::KeyPress& k)
{
    // Keys with a modifier are passed on unhandled, so that parent components can use them.
    if (k.getModifiers().isAnyModifierKeyDown())
        return false;

    auto* p = slider.parameter.get();
    auto* n = slider.node.get();
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;

    if (p == nullptr || network == nullptr)
        return false;

    const auto code = k.getKeyCode();

    if (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey)
    {
        // The rebuild that follows the removal deletes this slider: post it.
        juce::ValueTree tree = p->data;
        juce::WeakReference<DspNetwork> safeNetwork (network);

        juce::MessageManager::callAsync ([tree, safeNetwork]() mutable
        {
            // The parent is looked up when the message runs. If the parameter was removed in the
            // meantime there is no parent, and nothing happens. The captured tree shares its data
            // with the original, so it stays valid after this slider has gone.
            auto parent = tree.getParent();

            if (parent.isValid())
                parent.removeChild (tree, safeNetwork != nullptr ? safeNetwork->getUndoManager() : nullptr);
        });

        return true;
    }

    if (code == juce::KeyPress::F11Key)
    {
        // Replaces the selection with the nodes this parameter is connected to. Connections whose
        // node can't be found are skipped.
        network->deselectAll();

        for (auto c : p->data.getChildWithName (ids::Connections))
            if (auto* target = network->findNodeById (c[ids::NodeId].toString()))
                network->addToSelection (target, DspNetworkGraph::commandSelectionFlag);

        return true;
    }

    return false;
}

//==============================================================================
ContainerComponent::ParameterComponent::ParameterComponent (ContainerComponent& p)
    : parentContainer (p)
{
    // A juce::ValueTree keeps its listeners per object and not per shared data, so the tree is
    // stored as a member; a listener on a temporary copy would be lost with it.
    parameterTree = p.dataReference.getChildWithName (ids::Parameters);
    parameterTree.addListener (this);

    if (auto* c = p.getContainer())
    {
        optionComponent.reset (c->createOptionComponent());

        if (optionComponent != nullptr)
            addAndMakeVisible (*optionComponent);
    }

    setSize (500, 86);
    rebuildSliders();
}

ContainerComponent::ParameterComponent::~ParameterComponent()
{
    // Listening stops first, so that nothing in the tree can ask for another update during the
    // teardown. An update already asked for is cancelled at the end.
    parameterTree.removeListener (this);

    while (! sliders.isEmpty())
        sliders.removeLast();

    optionComponent = nullptr;
    cancelPendingUpdate();
}

void ContainerComponent::ParameterComponent::treeChanged (const juce::ValueTree& parent)
{
    auto* c = parentContainer.getContainer();

    // A new or removed cable does not change which sliders exist, so changes inside a connection
    // list are ignored. Containers with dynamic child specs are left alone as well.
    if ((c != nullptr && c->hasDynamicChildSpecs()) || parent.hasType (ids::Connections))
        return;

    // Several changes in a row lead to a single update, after the code that made them has
    // returned.
    triggerAsyncUpdate();
}

// Deletes the sliders and makes one per parameter, in parameter order. It must not run from inside
// a slider's own callback, since that slider is deleted here.
void ContainerComponent::ParameterComponent::rebuildSliders()
{
    while (! sliders.isEmpty())
        sliders.removeLast();

    auto* n = parentContainer.getNode();
    auto* c = parentContainer.getContainer();

    if (n == nullptr || c == nullptr)
        return;

    for (int i = 0; i < n->getNumParameters(); ++i)
    {
        juce::Component* s = nullptr;

        // Containers with dynamic child specs get plain sliders, which have no drag mode;
        // setMacroDragMode() skips them through its cast.
        if (c->hasDynamicChildSpecs())
        {
            s = new ParameterSlider (n, i);
        }
        else
        {
            auto* m = new MacroParameterSlider (n, i);

            // The new slider takes over the mode its predecessor left in the parameter, so a
            // rebuild does not end the drag mode.
            if (auto* mp = dynamic_cast<NodeContainer::MacroParameter*> (m->slider.parameter.get()))
                m->setDragMode (mp->editEnabled);

            s = m;
        }

        addAndMakeVisible (s);
        sliders.add (s);
    }

    // Adding children does not lay them out, and the size of the strip has not changed, so the
    // layout is called by hand.
    resized();
}

void ContainerComponent::ParameterComponent::setMacroDragMode (bool shouldBeOn)
{
    for (auto* s : sliders)
        if (auto* m = dynamic_cast<MacroParameterSlider*> (s))
            m->setDragMode (shouldBeOn);
}

void ContainerComponent::ParameterComponent::paint (juce::Graphics& g)
{
    const int t = juce::jmin (getHeight(), 10);
    g.setColour (juce::Colour (0x1a000000));
    g.fillRoundedRectangle (juce::Rectangle<int> (0, t, getWidth(), getHeight() - t).toFloat(), 10.0f);
}

void ContainerComponent::ParameterComponent::resized()
{
    const int W = getWidth(), H = getHeight();

    if (W <= 0 || H <= 0)
        return;

    // Below the top 15 pixels the option strip comes first at its own width, then 100 pixels per
    // slider until the width is used up. With 250 pixels and a 24 pixel strip, three sliders get
    // 100, 100 and 26, and a fourth gets 0.
    const int top = juce::jmin (H, 15);
    const int h = H - top;
    int x = 0, remaining = W;

    if (optionComponent != nullptr)
    {
        const int w = juce::jmin (optionComponent->getWidth(), W);
        optionComponent->setBounds (0, top, w, h);
        x = w;
        remaining = W - w;
    }

    for (auto* s : sliders)
    {
        const int w = juce::jmin (remaining, 100);
        s->setBounds (x, top, w, h);
        x += w;
        remaining -= w;
    }
}

//==============================================================================
ContainerComponent::Updater::Updater (ContainerComponent& p, juce::ValueTree t)
    : parent (p),
      tree (t)
{
    tree.addListener (this);
}

ContainerComponent::Updater::~Updater()
{
    tree.removeListener (this);
    cancelPendingUpdate();
}

// Sorts property changes by how much they cost: 1 asks for a repaint, 2 for a rebuild. A
// juce::ValueTree also reports changes in its subtrees and the tree argument is not looked at, so
// folding a nested node rebuilds this container too.
void ContainerComponent::Updater::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id)
{
    if (id == ids::Bypassed)
        updateLevel = juce::jmax (updateLevel, 1);
    else if (id == ids::Folded || id == ids::ShowParameters)
        updateLevel = 2;
    else
        return;

    triggerAsyncUpdate();
}

void ContainerComponent::Updater::handleAsyncUpdate()
{
    const int level = updateLevel;
    // Reset before the work starts, so that a change made during the rebuild counts towards the
    // next update.
    updateLevel = 0;

    if (level == 2)
        parent.rebuildNodes();
    else if (level == 1)
        parent.repaint();
}

//==============================================================================
ContainerComponent::ContainerComponent (NodeBase* containerNode)
    : NodeComponent (containerNode),
      taiv::PooledUIUpdater::SimpleTimer (findUIUpdater (containerNode), false)
{
    // The updater and the parameter strip must exist before rebuildNodes(), whose call to
    // resized() uses the strip without a null test.
    updater = std::make_unique<Updater> (*this, dataReference);
    parameters = std::make_unique<ParameterComponent> (*this);

    if (auto* serial = dynamic_cast<SerialNode*> (containerNode))
    {
        verticalValue.referTo (serial->getNodePropertyAsValue (ids::IsVertical));
        verticalValue.addListener (this);
    }

    addAndMakeVisible (*parameters);
    setOpaque (true);
    // During this constructor a virtual call stays in this class, so the children are created but
    // not placed here. They get their positions when the finished serial or parallel component is
    // resized.
    rebuildNodes();
    start();
}

ContainerComponent::~ContainerComponent()
{
    // The timer and the lasso are stopped first. The strip and the updater then go while the
    // container they refer to is still whole.
    detach();
    lasso.endLasso();
    parameters = nullptr;
    updater = nullptr;
    cloneDisplay = nullptr;

    // The nodes outlive their components, so this listener must be taken off their help managers.
    // It has to happen before the child components are deleted, as they are the way to the nodes.
    for (auto* c : childNodeComponents)
        if (auto* n = c->getNode())
            n->getHelpManager().removeHelpListener (this);

    while (! childNodeComponents.isEmpty())
        childNodeComponents.removeLast();

    verticalValue.removeListener (this);
}

// Throws away the child components and builds them again from the container's children. Pointers
// to child components are invalid afterwards, and a child must not trigger this directly from its
// own callback.
void ContainerComponent::rebuildNodes()
{
    // Each listener added in the loop below is removed here first, or repeated rebuilds would add
    // it to the same node again.
    for (auto* c : childNodeComponents)
        if (auto* n = c->getNode())
            n->getHelpManager().removeHelpListener (this);

    cloneDisplay = nullptr;

    while (! childNodeComponents.isEmpty())
        childNodeComponents.removeLast();

    auto* container = getContainer();
    int hidden = 0;

    if (container != nullptr)
    {
        for (int i = 0; i < container->getNumChildren(); ++i)
        {
            auto* child = container->getChild (i);

            if (child == nullptr)
                continue;

            // Hidden children are counted but get no component, so an index into
            // childNodeComponents is not the child's index in the container when some are hidden.
            if (! container->isChildShownInEditor (i))
            {
                ++hidden;
                continue;
            }

            // The unique_ptr deletes a component that turns out not to be a NodeComponent. After
            // the cast succeeds, ownership passes to childNodeComponents.
            std::unique_ptr<juce::Component> c (child->createComponent());
            auto* nc = dynamic_cast<NodeComponent*> (c.get());

            if (nc == nullptr)
                continue;

            c.release();
            auto& help = child->getHelpManager();
            help.addHelpListener (this);
            // helpChanged() ignores its two arguments; the call is made for the graph's resize and
            // the repaint.
            helpChanged (help.getHelpWidth() + 30.0f, help.getHelpHeight() + 20.0f);
            addAndMakeVisible (nc);
            childNodeComponents.add (nc);
        }
    }

    // The placeholder is also shown when nothing is hidden but a range is stored and ShowClones is
    // off. A range of "1-3" on three clones hides none, yet must stay editable.
    if (hidden > 0 || (! (bool) dataReference.getProperty (ids::ShowClones, false) && dataReference.hasProperty (ids::DisplayedClones)))
    {
        auto d = std::make_unique<DuplicateComponent> (getNode(), hidden);
        d->setTooltip ("Click to edit range of displayed clones");
        d->setRepaintsOnMouseActivity (true);
        addAndMakeVisible (*d);
        cloneDisplay = std::move (d);
    }

    resized();
    repaint();
}

void ContainerComponent::resized()
{
    // The subclasses call this method before they place their children. The strip keeps its own
    // height and gets the width less 10 pixels on each side; hiding it does not move the children,
    // as showParametersTop() reads the property itself.
    NodeComponent::resized();

    const int h = juce::jmin (getHeight(), 24);
    parameters->setVisible ((bool) dataReference.getProperty (ids::ShowParameters, false));
    parameters->setBounds (10, h, juce::jmax (0, getWidth() - 20), parameters->getHeight());
}

void ContainerComponent::helpChanged (float, float)
{
    if (auto* g = findParentComponentOfClass<DspNetworkGraph>())
        g->resizeToRoot();

    repaint();
}

void ContainerComponent::valueChanged (juce::Value&)
{
    auto* g = findParentComponentOfClass<DspNetworkGraph>();

    if (g == nullptr)
        return;

    juce::Component::SafePointer<DspNetworkGraph> safe (g);

    // Replacing the root deletes this component: do it on a later turn.
    juce::MessageManager::callAsync ([safe]
    {
        if (safe != nullptr)
            safe->rebuildNodeComponents();
    });
}

//==============================================================================
void ContainerComponent::setDropTarget (juce::Point<int> position)
{
    // The position (0, 0) stands for no target here, so a real drop at exactly that point counts
    // as none.
    if (position.isOrigin())
    {
        clearDropTarget();
        return;
    }

    const int p = getInsertPosition (position);

    // Called repeatedly during a drag; repainting just on a new index avoids needless drawing.
    if (p != dropPosition)
    {
        dropPosition = p;
        repaint();
    }
}

void ContainerComponent::clearDropTarget()
{
    if (dropPosition != -1)
    {
        dropPosition = -1;
        repaint();
    }

    // Goes down the tree even if this container had no target, since a nested one may still show
    // its marker.
    for (auto* c : childNodeComponents)
        if (auto* cc = dynamic_cast<ContainerComponent*> (c))
            cc->clearDropTarget();
}

// Takes the dragged component out of the container and puts a grey placeholder at its index, so
// the other children keep their indices during the drag.
void ContainerComponent::nodeDragStarted (NodeComponent* dragged)
{
    const int index = childNodeComponents.indexOf (dragged);
    removeChildComponent (dragged);

    auto* placeholder = new DeactivatedComponent (dragged->getNode());
    placeholder->setOpaque (true);
    addAndMakeVisible (placeholder);

    if (index >= 0)
    {
        // The last argument keeps the array from deleting the dragged component. It is still in
        // use for the drag, but this container no longer owns it.
        childNodeComponents.set (index, placeholder, false);
    }
    else
    {
        childNodeComponents.add (placeholder);
    }

    resized();
    repaint();
}

// Ends a drag by removing the placeholder and writing the copy or the move into the container's
// tree. Without a target the tree is left untouched.
void ContainerComponent::insertDraggedNode (NodeComponent* dragged, bool copy)
{
    for (int i = 0; i < childNodeComponents.size(); ++i)
    {
        if (dynamic_cast<DeactivatedComponent*> (childNodeComponents[i]) != nullptr)
        {
            // The index was measured with the placeholder in the list, and a moved node leaves
            // that slot. Dragging A in front of D in A B C D gives 3; with A gone the index
            // becomes 2 and the result is B C A D. A copy leaves A in place, so 3 stays right.
            if (! copy && i < dropPosition)
                --dropPosition;

            childNodeComponents.remove (i, true);
            break;
        }
    }

    if (dropPosition == -1 || dragged == nullptr)
        return;

    auto* n = dragged->getNode();
    auto* container = getContainer();
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;

    if (n == nullptr || container == nullptr || network == nullptr)
        return;

    if (copy)
    {
        juce::Array<DspNetwork::IdChange> changes;
        // The copy gets new IDs, and its node is created before the tree is added, as for cloned
        // nodes.
        auto clone = network->cloneValueTreeWithNewIds (n->getValueTree(), changes, true);
        network->createNodeFromTree (getNode()->isPolyphonic(), clone, true);
        container->getNodeTree().addChild (clone, dropPosition, network->getUndoManager());
    }
    else
    {
        // Moved, not removed: its parameters and cables keep their links.
        auto target = container->getNodeTree();
        // Holding the tree in a local variable keeps its data alive between the removal and the
        // insertion, when it has no parent.
        auto tree = n->getValueTree();
        auto* um = network->getUndoManager();
        // The flag has to enclose both steps; whoever reacts to the removal can then tell it from
        // a deletion.
        n->setMoveFlags (true);

        if (tree.getParent().isValid())
            tree.getParent().removeChild (tree, um);

        target.addChild (tree, dropPosition, um);
        n->setMoveFlags (false);
    }
}

//==============================================================================
void ContainerComponent::findLassoItemsInArea (juce::Array<NodeLassoItem>& results, const juce::Rectangle<int>& area)
{
    auto* g = findParentComponentOfClass<DspNetworkGraph>();

    if (g == nullptr)
        return;

    juce::Array<NodeComponent*> list;
    DspNetworkGraph::fillChildComponentList (list, this);
    auto* network = getNode() != nullptr ? getNode()->getRootNetwork() : nullptr;

    for (auto* nc : list)
    {
        auto* n = nc->getNode();

        if (n == nullptr || (network != nullptr && n == network->getRootNode()))
            continue;

        // The lasso is a child of the graph, so the box is converted from its parent's coordinates
        // to the graph's before the two are compared.
        if (! g->getLocalArea (nc->getParentComponent(), nc->getBounds()).intersects (area))
            continue;

        bool covered = false;

        // Walks from the node up through its parents. If one of them is already in the results,
        // the node is skipped, because selecting the container includes it.
        for (auto* p = n; p != nullptr && ! covered; p = p->findParentNode())
            for (auto& r : results)
                covered = covered || r.get() == p;

        if (! covered)
            results.addIfNotAlreadyThere (n);
    }
}

juce::SelectedItemSet<NodeLassoItem>& ContainerComponent::getLassoSelection()
{
    return lassoSelection;
}

void ContainerComponent::mouseMove (const juce::MouseEvent& e)
{
    // The crosshair shows that a press with shift held starts a lasso; without shift it opens the
    // popup.
    setMouseCursor (e.mods.isShiftDown() ? juce::MouseCursor::CrosshairCursor : juce::MouseCursor::NormalCursor);
    addPosition = getInsertPosition (e.getPosition());
    repaint();
}

void ContainerComponent::mouseEnter (const juce::MouseEvent& e)
{
    addPosition = getInsertPosition (e.getPosition());
    repaint();
}

void ContainerComponent::mouseExit (const juce::MouseEvent&)
{
    addPosition = -1;
    repaint();
}

void ContainerComponent::mouseDown (const juce::MouseEvent& e)
{
    auto* g = findParentComponentOfClass<DspNetworkGraph>();

    if (g == nullptr)
        return;

    if (! e.mods.isShiftDown())
    {
        DspNetworkGraph::Actions::showKeyboardPopup (*g);
        return;
    }

    auto* network = g->getNetwork();

    // With command held, the lasso adds to the current selection instead of starting a new one.
    if (! e.mods.isCommandDown())
        network->deselectAll();

    lassoSelection.deselectAll();

    // mouseDrag() overwrites the network's selection with lassoSelection, so nodes that should
    // stay selected have to be in it from the start.
    for (auto& s : network->getSelection())
        lassoSelection.addToSelection (s);

    // The lasso is added to the graph so that it can reach beyond this container. beginLasso()
    // expects a parent, so the order matters.
    g->addAndMakeVisible (lasso);
    lasso.beginLasso (e.getEventRelativeTo (g), this);
}

void ContainerComponent::mouseDrag (const juce::MouseEvent& e)
{
    auto* g = findParentComponentOfClass<DspNetworkGraph>();

    // Visibility tells whether a lasso is running: mouseDown() shows it, and endLasso() hides it
    // again.
    if (g == nullptr || ! lasso.isVisible())
        return;

    lasso.dragLasso (e.getEventRelativeTo (g));

    auto* network = g->getNetwork();
    network->deselectAll();

    for (auto& s : lassoSelection)
        if (auto* n = s.get())
            network->addToSelection (n, DspNetworkGraph::commandSelectionFlag);
}

void ContainerComponent::mouseUp (const juce::MouseEvent&)
{
    if (! lasso.isVisible())
        return;

    lasso.endLasso();

    // The lasso is a member, so it is just taken out of the graph and can be added again at the
    // next press.
    if (auto* p = lasso.getParentComponent())
        p->removeChildComponent (&lasso);
}

void ContainerComponent::dragOperationStarted (const juce::DragAndDropTarget::SourceDetails& d)
{
    if (auto* g = findParentComponentOfClass<DspNetworkGraph>())
        g->currentDragSource = d.sourceComponent.get();
}

void ContainerComponent::dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&)
{
    if (auto* g = findParentComponentOfClass<DspNetworkGraph>())
    {
        g->currentDragSource = nullptr;
        g->repaint();
    }
}

float ContainerComponent::getArrowSize (float peak) const
{
    auto* n = getNode();
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;

    if (network == nullptr || ! network->isSignalDisplayEnabled())
        return 0.0f;

    // A peak of the signal: a NaN from the audio must not reach the drawing.
    const float p = taiv::checkedFloat (peak, 0.0f, 0.0f, 1.0f);
    // Peaks from 0.001 upwards are lifted to at least a quarter of the full size so that quiet
    // signals can be seen: 0.5 gives a factor of 0.625. Silence gives 0, and addSignalArrows()
    // then draws nothing.
    return getSignalArrowSize (p) * (p < 0.001f ? p : 0.75f * p + 0.25f);
}

void ContainerComponent::timerCallback()
{
    auto* n = getNode();

    // The arrows move with the clock, so they need a repaint per tick; with the display off the
    // ticks cost almost nothing.
    if (auto* network = n != nullptr ? n->getRootNetwork() : nullptr)
        if (network->isSignalDisplayEnabled())
            repaint();
}

//==============================================================================
void ContainerComponent::addSignalArrows (juce::Path& p, juce::Point<float> start, juce::Point<float> end, float time, float size)
{
    if (size == 0.0f)
        return;

    const float L = start.getDistanceFrom (end);
    const int count = juce::jmax (1, juce::roundToInt (L / 12.0f));
    const float half = 0.75f * size;

    // A line without length has no direction, and dividing by L would give NaN. The count is 1
    // here, and the triangle added has no area.
    if (L <= 0.0f)
    {
        for (int i = 0; i < count; ++i)
            p.addTriangle (start, start, start);

        return;
    }

    const float step = L / (float) count;
    const auto d = (end - start) / L;
    // The direction turned by 90 degrees, used to spread the base of the triangle to both sides of
    // the line.
    const juce::Point<float> q (-d.y, d.x);

    for (int i = 0; i < count; ++i)
    {
        const float pos = std::fmod ((float) i * step + 20.0f * time, L);
        const float back = pos - half;
        // The tip is held at the end of the line, so an arrow shrinks there and does not run into
        // the socket or the next node.
        const float tip = juce::jmin (pos + half, L);
        p.addTriangle (start + d * back + q * half, start + d * back - q * half, start + d * tip);
    }
}

// Draws the help texts on the container, to the right of each child. A text 200 wide gets a box of
// 220 that starts 10 pixels beside the child, which adds up to the help width + 30 that both
// resized() methods keep free.
void ContainerComponent::paintHelpPanels (const juce::OwnedArray<NodeComponent>& children, juce::Graphics& g)
{
    for (auto* c : children)
    {
        auto* n = c->getNode();

        if (n == nullptr)
            continue;

        auto& help = n->getHelpManager();

        if (help.getHelpHeight() <= 0.0f || help.getRenderer() == nullptr)
            continue;

        const juce::Rectangle<float> box ((float) c->getRight() + 10.0f, (float) c->getY(), help.getHelpWidth() + 20.0f,
                                          help.getHelpHeight() + 20.0f);
        g.setColour (juce::Colour (0x1a000000));
        g.fillRoundedRectangle (box, 2.0f);
        help.getRenderer()->draw (g, box.reduced (10.0f));
    }
}

juce::Path ContainerComponent::createSocketPath()
{
    juce::Path p;
    p.startNewSubPath (1.13f, 2.62f);
    p.lineTo (0.0f, 1.97f);
    p.lineTo (0.0f, 0.65f);
    p.lineTo (1.13f, 0.0f);
    p.lineTo (2.27f, 0.65f);
    p.lineTo (2.27f, 1.97f);
    p.lineTo (1.14f, 2.62f);
    p.lineTo (1.14f, 1.92f);

    // The hole runs against the hexagon.
    const float k = 0.62f * 0.5523f;
    p.cubicTo (1.14f + k, 1.92f, 1.76f, 1.30f + k, 1.76f, 1.30f);
    p.cubicTo (1.76f, 1.30f - k, 1.14f + k, 0.69f, 1.14f, 0.69f);
    p.cubicTo (1.14f - k, 0.69f, 0.52f, 1.30f - k, 0.52f, 1.30f);
    p.cubicTo (0.52f, 1.30f + k, 1.14f - k, 1.92f, 1.13f, 1.92f);
    p.closeSubPath();
    p.setUsingNonZeroWinding (true);
    return p;
}

juce::Colour ContainerComponent::getCableColour() const
{
    const auto c = getHeaderColour();

    // A fully transparent header colour means the node has none, and the cable is drawn grey.
    if (c.getAlpha() == 0)
        return juce::Colour (0xffaaaaaa);

    const auto result = c.withSaturation (c.getSaturation() * 0.7f);
    return result.getARGB() == 0 ? juce::Colour (0xffaaaaaa) : result;
}

namespace container_box
{
void fillSocket (juce::Graphics& g, juce::Point<float> centre)
{
    auto p = ContainerComponent::createSocketPath();
    p.applyTransform (p.getTransformToScaleToFit (juce::Rectangle<float> (10.0f, 10.0f).withCentre (centre), true));
    g.setColour (juce::Colour (0xff888888));
    g.fillPath (p);
}

int numChannelsOf (NodeBase* n)
{
    // The limit of 16 bounds the cable loops that run on each paint; a missing node counts as no
    // channels and draws no cables.
    return n != nullptr ? juce::jlimit (0, 16, n->getLastSpecs().numChannels) : 0;
}

float inputPeakOf (NodeBase* n, int channel)
{
    return n != nullptr ? n->getInputPeak (channel) : 0.0f;
}

float outputPeakOf (NodeBase* n, int channel)
{
    return n != nullptr ? n->getOutputPeak (channel) : 0.0f;
}
} // namespace container_box

using namespace container_box;

//==============================================================================
void SerialNodeComponent::resized()
{
    ContainerComponent::resized();

    int y = showParametersTop (dataReference);
    const int W = getWidth();

    for (auto* c : childNodeComponents)
    {
        auto* n = c->getNode();

        if (n == nullptr)
            continue;

        // The bounds a node reports include the room for its help text, which is taken off again
        // to get the width of the box itself.
        const auto r = n->getBoundsInGraph ({ 10, y });
        auto& help = n->getHelpManager();
        const int extra = help.getHelpHeight() > 0.0f ? juce::roundToInt (help.getHelpWidth() + 30.0f) : 0;
        const int w = juce::jmax (0, r.getWidth() - extra);
        const int h = (bool) n->getValueTree().getProperty (ids::Folded, false) ? 24 : r.getHeight();
        // Box and help text are centred together: in a width of 400, a 150 pixel box with 230
        // pixels of help room starts at 10, and without help at 125.
        const int x = (W - w - extra) / 2;
        c->setBounds (x, y, w, h);
        // A help panel taller than its node pushes the next child down, so panels can't overlap
        // the following box.
        y += juce::jmax (h, juce::roundToInt (help.getHelpHeight() + 20.0f)) + 10;
    }

    if (cloneDisplay != nullptr)
    {
        // The clone placeholder takes up to 128 pixels just above the bottom 24, across the full
        // width.
        const int bottom = juce::jmax (0, getHeight() - 24);
        const int c = juce::jmin (bottom, 128);
        cloneDisplay->setBounds (0, bottom - c, W, c);
    }
}

void SerialNodeComponent::paint (juce::Graphics& g)
{
    animationTime = (float) juce::Time::getMillisecondCounter() / 1000.0f;
    const auto o = getOutlineColour();
    const int W = getWidth(), H = getHeight();

    g.fillAll (juce::Colour (0xff232323));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x22000000), 0.0f, 24.0f, juce::Colour (0x00000000), 0.0f, 50.0f, false));
    g.fillRect (0, 0, W, juce::jmin (H, 50));
    g.setColour (o);
    g.drawRect (getLocalBounds(), 1);

    int off = 0;

    if (auto* graph = findParentComponentOfClass<DspNetworkGraph>())
        off = (graph->getLocalPoint (this, juce::Point<int>()).y + 39) % 10;

    // Stripes 9 pixels high, one every 10, that get stronger downwards: an opaque outline gives an
    // alpha of 10 at the top and about 31 at the bottom. The loop condition also keeps the
    // division by H from running with a height of 0.
    while (H > 0)
    {
        const auto a = juce::jmin (255, juce::roundToInt (o.getAlpha() * 0.08 * ((double) off / H + 0.5)));
        g.setColour (o.withAlpha ((juce::uint8) a));
        g.fillRect (2, off, juce::jmax (0, W - 2), 9);

        if (off >= H)
            break;

        off += 10;
    }

    const int n = numChannelsOf (getNode());
    const int header = juce::jmin (H, 24);
    const int params = (bool) dataReference.getProperty (ids::ShowParameters, false) ? juce::jmin (H - header, 86) : 0;
    const int rest = H - header - params;
    const int strip = juce::jmin (rest, 24);
    // The input sockets sit at y = 36, or 122 with the parameters shown. Either way that is 22
    // pixels above the first child, the same distance an empty container uses for its cable stub.
    const int inputY = header + params + strip / 2;
    const bool modChain = dynamic_cast<ModulationChainNode*> (getNode()) != nullptr;

    for (int i = 0; i < n; ++i)
    {
        // Spreads the channels 24 pixels apart around the centre: one channel has offset 0, two
        // have -12 and 12. The same offset is applied to each child's centre, so a channel keeps
        // its lane through the chain.
        const int d = 24 * i - 12 * (n - 1);
        const float I = (float) (W / 2) - (float) W / 2.0f + (float) d;
        const float columnX = (float) (W / 2) + I;

        juce::Path path;
        const juce::Point<float> A (columnX, (float) inputY);
        fillSocket (g, A);

        auto* first = childNodeComponents.getFirst();
        auto* last = childNodeComponents.getLast();
        const auto B = first != nullptr ? juce::Point<float> ((float) first->getX() + first->getWidth() * 0.5f + I, (float) first->getY())
                                        : juce::Point<float> (columnX, (float) inputY + 22.0f);
        path.startNewSubPath (A);
        path.lineTo (B);
        addSignalArrows (path, A, B, animationTime, getArrowSize (inputPeakOf (getNode(), i)));

        // A modulation chain is drawn without output sockets and without a cable leaving its last
        // child.
        if (! modChain)
        {
            const int out = juce::jmin (rest - strip, 10);
            const juce::Point<float> C (columnX, (float) (H - out));
            fillSocket (g, C);
            const auto D = last != nullptr ? juce::Point<float> ((float) last->getX() + last->getWidth() * 0.5f + I, (float) last->getBottom())
                                           : juce::Point<float> (columnX, (float) (H - 34));
            path.startNewSubPath (C);
            path.lineTo (D);
            // The line is drawn from the socket up, but the arrows run from D to C, the way the
            // signal flows. An empty container shows its own output peak.
            addSignalArrows (path, D, C, animationTime,
                             getArrowSize (outputPeakOf (last != nullptr ? last->getNode() : getNode(), i)));
        }

        // Written as k + 1 < size so that a container with no child or one child skips the loop.
        for (int k = 0; k + 1 < childNodeComponents.size(); ++k)
        {
            auto* a = childNodeComponents[k];
            auto* b = childNodeComponents[k + 1];
            const juce::Point<float> from ((float) (a->getX() + a->getWidth() / 2) + I, (float) a->getBottom());
            const juce::Point<float> to ((float) (b->getX() + b->getWidth() / 2) + I, (float) b->getY());
            path.startNewSubPath (from);
            path.lineTo (to);
            addSignalArrows (path, from, to, animationTime, getArrowSize (outputPeakOf (a->getNode(), i)));
        }

        // The dark stroke is twice as wide as the coloured one above it and leaves a 1 pixel
        // border, which keeps lanes apart from the background and from each other.
        g.setColour (juce::Colour (0xff262626));
        g.strokePath (path, juce::PathStrokeType (4.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));
        g.setColour (getCableColour());
        g.strokePath (path, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));
    }

    paintHelpPanels (childNodeComponents, g);

    if (addPosition != -1)
    {
        g.fillAll (juce::Colours::white.withAlpha ((juce::uint8) 0x03));
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
        g.fillRoundedRectangle (getInsertMarker (addPosition), 2.5f);
    }

    if (dropPosition != -1)
    {
        g.setColour (juce::Colour (0x0d90ffb1));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);
        g.setColour (juce::Colour (0xff90ffb1));
        g.fillRoundedRectangle (getInsertMarker (dropPosition), 2.5f);
    }
}

juce::Colour SerialNodeComponent::getOutlineColour() const
{
    if (auto* c = getContainer())
        if (c->getContainerColour().getAlpha() != 0)
            return c->getContainerColour();

    return NodeComponent::getOutlineColour();
}

// Gives the index of the first child whose middle lies below the pointer. With children at 58 to
// 158 and 168 to 268 the middles are 108 and 218, so y = 150 gives 1 and y = 230 gives 2, behind
// the last. An empty container gives 0.
int SerialNodeComponent::getInsertPosition (juce::Point<int> p) const
{
    for (int i = 0; i < childNodeComponents.size(); ++i)
    {
        auto* c = childNodeComponents[i];

        if (c->getY() + c->getHeight() / 2 > p.y)
            return i;
    }

    return childNodeComponents.size();
}

juce::Rectangle<float> SerialNodeComponent::getInsertMarker (int index) const
{
    const int t = index < childNodeComponents.size() ? childNodeComponents[index]->getY() : getHeight() - 24;
    // The 5 pixel bar lies within the 10 pixel gap above the child, from 7 to 2 pixels before it.
    // An index past the last child puts it near the bottom edge.
    return { 10.0f, (float) (t - 7), (float) (getWidth() - 20), 5.0f };
}

//==============================================================================
void ParallelNodeComponent::resized()
{
    ContainerComponent::resized();

    const int y = showParametersTop (dataReference);
    int x = 10;

    for (auto* c : childNodeComponents)
    {
        auto* n = c->getNode();

        if (n == nullptr)
            continue;

        const auto r = n->getBoundsInGraph ({ x, y });
        auto& help = n->getHelpManager();
        const int extra = help.getHelpHeight() > 0.0f ? juce::roundToInt (help.getHelpWidth() + 30.0f) : 0;
        const int w = juce::jmax (0, r.getWidth() - extra);
        const int h = (bool) n->getValueTree().getProperty (ids::Folded, false) ? 24 : r.getHeight();
        c->setBounds (r.getX(), r.getY(), w, h);
        x = r.getX() + w + extra + 10;
    }

    if (cloneDisplay != nullptr)
    {
        const int W = getWidth(), H = getHeight();
        // These tops are 10 less than the two results of showParametersTop(), so the placeholder
        // starts slightly above the children. It leaves 24 pixels free at the bottom and takes no
        // height when that doesn't fit.
        const int top = juce::jmin (H, (bool) dataReference.getProperty (ids::ShowParameters, false) ? 134 : 48);
        const int w = juce::jmin (W, 128);
        cloneDisplay->setBounds (W - w, top, w, H - top < 24 ? 0 : H - top - 24);
    }
}

void ParallelNodeComponent::paint (juce::Graphics& g)
{
    animationTime = (float) juce::Time::getMillisecondCounter() / 1000.0f;

    if (isDraggedByHeader())
        g.setOpacity (0.3f);

    const int W = getWidth(), H = getHeight();
    g.fillAll (juce::Colour (0xff232323));

    const int s = juce::jmin (H, 15);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x1a000000), 0.0f, 0.0f, juce::Colour (0x00000000), 0.0f, (float) s, false));
    g.fillRect (0, 0, W, s);

    const auto N = getOutlineColour();
    g.setColour (N);
    g.drawRect (getLocalBounds(), 1);

    const float halfW = 0.5f * (float) W;

    // Vertical stripes that get stronger towards the sides: an opaque outline gives an alpha of
    // about 9 in the middle and 27 at the edges. The lower bound on halfW prevents a division by
    // zero at width 0.
    for (int x = 2; x < W + 10; x += 10)
    {
        const auto a = juce::jmin (255, juce::roundToInt ((std::abs ((float) x - halfW) / juce::jmax (halfW, 0.5f) + 0.5f) * 0.07f * N.getAlpha()));
        g.setColour (N.withAlpha ((juce::uint8) a));
        g.fillRect (x, 2, 9, juce::jmax (0, H - 2));
    }

    auto* node = getNode();
    const int n = numChannelsOf (node);
    const int header = juce::jmin (H, 24);
    const int params = (bool) dataReference.getProperty (ids::ShowParameters, false) ? juce::jmin (H - header, 86) : 0;
    int rest = H - header - params;
    const int gap = juce::jmin (rest, 5);
    rest -= gap;
    const int inner = rest < 5 ? 0 : rest - 5;
    // Input and output strips get up to 24 pixels at the ends of what is left, and the sockets sit
    // in their middle. At a height of 300 without parameters, inner is 266, the inputs are at 41
    // and the outputs at 283.
    const int top = juce::jmin (inner, 24);
    const int bottom = juce::jmin (inner - top, 24);
    const int y0 = header + params + gap;
    const float topY = (float) (y0 + top / 2);
    const float bottomY = (float) (y0 + inner - bottom + bottom / 2);

    auto offset = [W, n] (int c) { return (float) (W / 2 + 24 * c - (24 * n - 24) / 2) - 0.5f * (float) W; };

    auto* clone = dynamic_cast<CloneNode*> (node);
    // Picks one of three ways to draw the cables. Split is tested first, so a clone container with
    // a non-zero second parameter is drawn as split whatever else it is. If none of the three
    // applies, just the sockets appear.
    const bool split = dynamic_cast<SplitNode*> (node) != nullptr
                       || (clone != nullptr && clone->getNumParameters() > 1 && clone->getParameterFromIndex (1)->getValue() != 0.0);
    const bool serial = ! split && dynamic_cast<SerialNode*> (node) != nullptr;
    const bool multi = ! split && ! serial && dataReference[ids::FactoryPath].toString() == "container.multi";

    for (int c = 0; c < n; ++c)
    {
        const float o = offset (c);
        const juce::Point<float> T ((float) (W / 2) + o, topY), B ((float) (W / 2) + o, bottomY);
        fillSocket (g, T);
        fillSocket (g, B);

        juce::Path path;
        auto line = [&path] (juce::Point<float> a, juce::Point<float> b) { path.addLineSegment ({ a, b }, 2.0f); };
        auto arrowLine = [&] (juce::Point<float> a, juce::Point<float> b, float peak)
        {
            line (a, b);
            addSignalArrows (path, a, b, animationTime, getArrowSize (peak));
        };
        auto input = [] (juce::Component* ch, float off) { return juce::Point<float> ((float) ch->getX() + 0.5f * ch->getWidth() + off, (float) ch->getY()); };
        auto output = [] (juce::Component* ch, float off) { return juce::Point<float> ((float) ch->getX() + 0.5f * ch->getWidth() + off, (float) ch->getBottom()); };

        if (split)
        {
            // Up to seven children get their own cables with arrows. Beyond that, the first and
            // last child and one straight line stand for the whole group, without arrows.
            if (childNodeComponents.size() <= 7)
            {
                for (auto* ch : childNodeComponents)
                {
                    arrowLine (T, input (ch, o), inputPeakOf (node, c));
                    arrowLine (output (ch, o), B, outputPeakOf (ch->getNode(), c));
                }
            }
            else
            {
                auto* first = childNodeComponents.getFirst();
                auto* last = childNodeComponents.getLast();
                line (T, input (first, o));
                line (output (first, o), B);
                line (T, input (last, o));
                line (output (last, o), B);
                line (T, B);
            }
        }
        else if (serial)
        {
            if (auto* first = childNodeComponents.getFirst())
            {
                line (T, input (first, o));
                line (output (childNodeComponents.getLast(), o), B);

                for (int k = 0; k + 1 < childNodeComponents.size(); ++k)
                {
                    auto* a = childNodeComponents[k];
                    auto* b = childNodeComponents[k + 1];
                    // Each link runs from the right edge of one child to the middle of the next,
                    // as the children lie side by side although the signal passes through them in
                    // turn.
                    line ({ (float) (a->getRight()), (float) (a->getY() + a->getHeight() / 2) },
                          { (float) (b->getX() + b->getWidth() / 2), (float) (b->getY() + b->getHeight() / 2) });
                }
            }
        }
        else if (multi)
        {
            // Deals the channels out to the children in order: if the first child has two and the
            // second one, channels 0 and 1 go to the first and channel 2 to the second.
            int start = 0;

            for (auto* ch : childNodeComponents)
            {
                auto* cn = ch->getNode();
                const int own = numChannelsOf (cn);

                // This also covers a missing node: it counts as zero channels, the range is empty,
                // and cn is not touched in the block.
                if (c >= start && c < start + own)
                {
                    // A bypassed child gets no cable but still uses up its channels, so the
                    // children behind it keep theirs.
                    if (! cn->isBypassed())
                    {
                        const float lo = offset (c - start);
                        arrowLine (T, input (ch, lo), inputPeakOf (node, c));
                        arrowLine (output (ch, lo), B, outputPeakOf (node, c));
                    }

                    break;
                }

                start += own;
            }
        }

        // A bypassed container shows its sockets without cables.
        if (node != nullptr && ! node->isBypassed())
        {
            g.setColour (getCableColour());
            g.fillPath (path);
        }
    }

    paintHelpPanels (childNodeComponents, g);

    if (addPosition != -1)
    {
        g.fillAll (juce::Colour (0x03ffffff));
        g.setColour (juce::Colour (0x14ffffff));
        g.fillRoundedRectangle (getInsertMarker (addPosition), 2.5f);
    }

    if (dropPosition != -1)
    {
        g.setColour (juce::Colour (0x0d90ffb1));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);
        g.setColour (juce::Colour (0xcc90ffb1));
        g.fillRoundedRectangle (getInsertMarker (dropPosition), 2.5f);
    }
}

juce::Colour ParallelNodeComponent::getOutlineColour() const
{
    if (auto* c = getContainer())
        if (c->getContainerColour().getARGB() > 0x00ffffff)
            return c->getContainerColour();

    return NodeComponent::getOutlineColour();
}

// Works like the serial version, but along x: the first child whose middle lies to the right of
// the pointer gives the index.
int ParallelNodeComponent::getInsertPosition (juce::Point<int> p) const
{
    for (int i = 0; i < childNodeComponents.size(); ++i)
    {
        auto* c = childNodeComponents[i];

        if (c->getX() + c->getWidth() / 2 > p.x)
            return i;
    }

    return childNodeComponents.size();
}

juce::Rectangle<float> ParallelNodeComponent::getInsertMarker (int index) const
{
    const int W = getWidth(), H = getHeight();
    // Starts at the right edge for an index behind the last child; an empty container shows the
    // bar in the middle.
    float x = (float) (W - 7);

    if (childNodeComponents.isEmpty())
        x = (float) (W / 2 - 2);
    else if (index >= 0 && index < childNodeComponents.size())
        x = (float) (childNodeComponents[index]->getX() - 7);

    return { x, 24.0f, 5.0f, (float) (H - 24) };
}

//==============================================================================
void DeactivatedComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff555555));
    g.setColour (juce::Colour (0xff888888));
    g.drawRect (getLocalBounds(), 1);
}

//==============================================================================
DuplicateComponent::DuplicateComponent (NodeBase* cloneContainer, int numHidden)
    : node (cloneContainer),
      hiddenCloneCount (numHidden)
{
}

// Asks which clones to show and stores the text as entered. The change of the property, not this
// method, is what others react to.
void DuplicateComponent::mouseDown (const juce::MouseEvent&)
{
    auto* n = node.get();

    if (n == nullptr)
        return;

    auto* c = dynamic_cast<NodeContainer*> (n);
    const int total = c != nullptr ? c->getNumChildren() : 0;
    const auto message = "Enter the range of clones you want to display.  \n> Number of clones: **" + juce::String (total) + "**";
    auto* network = n->getRootNetwork();
    // The callback holds the node and not this component, because a rebuild of the container
    // replaces the placeholder while the question may still be open.
    juce::WeakReference<NodeBase> safeNode (n);

    taiv::PresetHandler::askForCustomName (network != nullptr ? network->getMainController() : nullptr, "1-3,5,8", message,
                                           [safeNode] (const juce::String& text)
    {
        if (auto* target = safeNode.get())
            target->getValueTree().setProperty (ids::DisplayedClones, text, target->getUndoManager());
    });

    repaint();
}

// Works out a fan of cards, each with an opacity, that stands for the hidden clones. A wide
// component stacks them downwards, otherwise they run to the right.
juce::Array<std::pair<juce::Rectangle<int>, float>> DuplicateComponent::getCards() const
{
    juce::Array<std::pair<juce::Rectangle<int>, float>> cards;
    const int W = juce::jmax (0, getWidth() - 20), H = juce::jmax (0, getHeight() - 20);
    const int n = juce::jmax (1, hiddenCloneCount);
    float t = 1.0f;

    if (getWidth() > getHeight())
    {
        if (H <= 0)
            return cards;

        // At 300 by 128 with three hidden clones, 108 pixels are shared out, the step is 35, and
        // with 1 pixel between them exactly three cards fit. With 50 clones the step stops at 6
        // and 16 cards are made, so the number of cards is not a count.
        const int step = juce::jmax (6, H / n - 1);
        int x = 10, y = 10, w = W, remaining = H;

        while (remaining > 0)
        {
            // The opacity falls from 0.9 by 0.1 per card and stops at 0.2, so that far cards stay
            // visible.
            t = juce::jmax (0.2f, t - 0.1f);
            const int a = juce::jmin (remaining, step);
            cards.add ({ { x, y, w, a }, t });
            const int used = juce::jmin (remaining, a + 1);
            y += used;
            remaining -= used;
            // Each further card moves in by 1 pixel on both sides, which makes the stack recede.
            x += 1;
            w = juce::jmax (0, w - 2);
        }
    }
    else
    {
        if (W <= 0)
            return cards;

        const int step = juce::jmax (6, W / n - 1);
        int x = 10, h = H, remaining = W;

        while (remaining > 0)
        {
            t = juce::jmax (0.2f, t - 0.1f);
            const int a = juce::jmin (remaining, step);
            cards.add ({ { x, 10, a, h }, t });
            const int used = juce::jmin (remaining, a + 1);
            x += used;
            remaining -= used;
            h = juce::jmax (0, h - 1);
        }
    }

    return cards;
}

void DuplicateComponent::paintCard (juce::Graphics& g, juce::Rectangle<int> r, float t)
{
    g.setColour (juce::Colour (0xff353535).withAlpha (t));
    g.fillRect (r);
    g.setColour (juce::Colour (0xff555555).withAlpha (t));
    g.drawRect (r, 1);

    // The darker strip imitates a node's 24 pixel header. The shadow below it takes up to 15
    // pixels and is left out when the card is no higher than the strip.
    const int strip = juce::jmin (r.getHeight(), 24);
    g.setColour (juce::Colour (0x2b000000));
    g.fillRect (r.getX() + 1, r.getY() + 1, juce::jmax (0, r.getWidth() - 2), juce::jmax (0, strip - 1));

    const int band = juce::jmin (15, r.getHeight() - strip);

    if (band > 0)
    {
        const float y = (float) (r.getY() + strip);
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.15f * t), 0.0f, y,
                                                 juce::Colour (0x00000000), 0.0f, y + (float) band, false));
        g.fillRect (r.getX(), r.getY() + strip, r.getWidth(), band);
    }
}

void DuplicateComponent::paint (juce::Graphics& g)
{
    for (auto& [r, t] : getCards())
        paintCard (g, r, t);

    float a = isMouseOver() ? 0.27f : 0.2f;

    if (isMouseButtonDown())
        a += 0.07f;

    // Without a stored range, or after the node has gone, the text is empty and "[]" is drawn.
    const auto range = node != nullptr ? node->getValueTree()[ids::DisplayedClones].toString() : juce::String();

    // Centred in the bottom strip, where the clones' range belongs.
    g.setColour (juce::Colours::white.withAlpha (a));
    g.setFont (juce::Font (taiv::platform::getMonospaceFontName(), 14.0f, juce::Font::plain));
    g.drawText ("[" + range + "]", getLocalBounds().removeFromBottom (24), juce::Justification::centredBottom, true);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
    g.setFont (taiv::Typefaces::getBoldFont (14.0f));
    g.drawText ("+" + juce::String (hiddenCloneCount),
                juce::Rectangle<int> (10, 10, juce::jmax (0, getWidth() - 20), juce::jmin (juce::jmax (0, getHeight() - 20), 24)),
                juce::Justification::centred, true);
}

} // namespace scriptnode
