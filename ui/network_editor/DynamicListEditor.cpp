/*
 * Shows a dynamic_list as three buttons above one drag source per output, and builds the pop-up
 * editors for the connections of those outputs. The add and delete buttons do not touch the drag
 * sources: they write the wanted count to the node, and timerCallback rebuilds the sources once
 * the list reports a different number. The connection editors work directly on the ValueTree of a
 * slot and are built again from it when its connections change. The output index ties the parts
 * together, as it selects the slot, the label and the colour.
 */
#include "ui/network_editor/DynamicListEditor.h"

#include "core/ids/NetworkTreeIds.h"
#include "core/ids/Typefaces.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/Parameter.h"
#include "dsp_network/WrapperNode.h"
#include "ui/floating_tiles/ZoomableViewport.h"
#include "ui/network_editor/ModulationSourceBaseComponent.h"

namespace scriptnode
{

namespace ids = NetworkTreeIds;

// Spreads the hues evenly from 0.2 up to, but not including, 0.8, so neighbouring outputs differ:
// with four outputs, index 0 gets 0.2 and index 2 gets 0.5. A count of zero or less gives a
// transparent colour and avoids the division.
juce::Colour MultiOutputDragSource::getOutputColour (int index, int numOutputs)
{
    if (numOutputs <= 0)
        return juce::Colour (0x00000000);

    return juce::Colour::fromHSV ((float) index / (float) numOutputs * 0.6f + 0.2f, 0.3f, 1.0f, 1.0f)
        .withAlpha ((juce::uint8) 0x66);
}

namespace parameter::ui
{

// The shapes have their own coordinates of roughly 18 x 18, so the user of a path has to scale it.
// An unknown name gives an empty path.
juce::Path Factory::createPath (const juce::String& name) const
{
    juce::Path p;

    if (name == "add")
    {
        p.addRectangle (7.0f, 0.0f, 4.0f, 18.0f);
        p.addRectangle (0.0f, 7.0f, 18.0f, 4.0f);
    }
    else if (name == "delete")
    {
        p.addRectangle (2.0f, 3.0f, 14.0f, 2.0f);
        p.addRectangle (6.0f, 0.0f, 6.0f, 2.0f);
        p.addRoundedRectangle (4.0f, 6.0f, 10.0f, 12.0f, 1.5f);
    }
    else if (name == "drag")
    {
        p = ModulationSourceBaseComponent::createDragPath();
    }
    else if (name == "edit")
    {
        p.addArrow ({ 2.0f, 6.0f, 16.0f, 6.0f }, 2.0f, 6.0f, 4.0f);
        p.addArrow ({ 16.0f, 12.0f, 2.0f, 12.0f }, 2.0f, 6.0f, 4.0f);
    }

    return p;
}

//==============================================================================
dynamic_list_editor::DragComponent::DragComponent (dynamic_list* l, int i)
    : node (l != nullptr ? dynamic_cast<WrapperNode*> (l->getNode()) : nullptr),
      textFunction ([] (int x) { return juce::String (x + 1); }),
      index (i),
      dragPath (Factory().createPath ("drag")),
      list (l)
{
    setRepaintsOnMouseActivity (true);
    setMouseCursor (juce::MouseCursor (ModulationSourceBaseComponent::makeDragIcon (true), 14, 14));
}

// The var takes shared ownership of the new object, so nothing has to be deleted here. Without a
// node the ID stays void.
juce::var dynamic_list_editor::DragComponent::createDragDescription() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty (ids::ID, node != nullptr ? node->getValueTree()[ids::ID] : juce::var());
    o->setProperty (ids::ParameterId, index);
    o->setProperty ("SwitchTarget", true);
    return juce::var (o);
}

int dynamic_list_editor::DragComponent::getNumOutputs() const
{
    return list != nullptr ? list->getNumOutputs() : 0;
}

bool dynamic_list_editor::DragComponent::matchesParameter (Parameter* p) const
{
    // The index can lie past the end for a while: when the list shrinks, this component lives on
    // until the next timerCallback replaces it.
    if (list == nullptr || p == nullptr || index >= list->getNumOutputs())
        return false;

    if (auto* slot = list->getOutput (index))
        return Parameter::isInConnectionList (*slot, *p);

    return false;
}

void dynamic_list_editor::DragComponent::mouseDown (const juce::MouseEvent& e)
{
    // Only the right button opens the connection editor; the other buttons are left for dragging.
    if (! e.mods.isRightButtonDown() || list == nullptr || index >= list->getNumOutputs())
        return;

    auto* slot = list->getOutput (index);
    auto* viewport = findParentComponentOfClass<taiv::ZoomableViewport>();

    if (slot != nullptr && viewport != nullptr)
        viewport->showModalWindow (new MultiConnectionEditor::WrappedOutputEditor (slot),
                                   viewport->getLocalArea (this, getLocalBounds()));
}

void dynamic_list_editor::DragComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    // mouseDrag arrives again with each movement, so a drag that is already running must not be
    // started a second time.
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
        if (! container->isDragAndDropActive())
            container->startDragging (createDragDescription(), this,
                                      juce::ScaledImage (ModulationSourceBaseComponent::makeDragIcon (false), 1.0), false);
}

void dynamic_list_editor::DragComponent::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const auto area = juce::Rectangle<float> (1.0f, 1.0f, (float) juce::jmax (W - 2, 0), (float) juce::jmax (H - 2, 0));

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x1a));
    g.fillRoundedRectangle (area, juce::jmin (area.getWidth(), area.getHeight()) / 2.0f);

    // The opacity is 0.5 at rest and 0.6 under the mouse; a pressed button adds 0.2, which makes
    // 0.8 while hovering.
    float a = isMouseOver (false) ? 0.6f : 0.5f;

    if (isMouseButtonDown (false))
        a += 0.2f;

    g.setColour (MultiOutputDragSource::getOutputColour (index, getNumOutputs()).withAlpha (a));
    g.fillPath (dragPath);

    g.setFont (taiv::Typefaces::getBoldFont (14.0f));
    // The label goes 24 pixels to the right of the icon in a wide component and 24 pixels below it
    // in a tall one. This has to match the shift made in resized.
    const auto b = dragPath.getBounds().translated (W > H ? 24.0f : 0.0f, W > H ? 0.0f : 24.0f);
    g.drawText (textFunction != nullptr ? textFunction (index) : juce::String(), b, juce::Justification::centred, true);
}

void dynamic_list_editor::DragComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    // Centres a 20 pixel box, then moves it 12 pixels left or up so that icon and label are
    // centred as a pair. At 100 x 30 the box starts at x 28 and the label box ends at 72, which
    // puts the middle at 50.
    const int cx = (W - 24) / 2 + 2, cy = (H - 24) / 2 + 2;
    const auto box = W > H ? juce::Rectangle<float> ((float) (cx - 12), (float) cy, 20.0f, 20.0f)
                           : juce::Rectangle<float> ((float) cx, (float) (cy - 12), 20.0f, 20.0f);

    dragPath = Factory().createPath ("drag");
    dragPath.applyTransform (dragPath.getTransformToScaleToFit (box, true));

    // Gives the icon's centre relative to a point 3 pixels below the middle of the bottom edge. At
    // 100 x 30 the icon centre is (38, 15), so the offsets are -12 and -18.
    getProperties().set ("circleOffsetX", (double) box.getCentreX() - 0.5 * (double) W);
    getProperties().set ("circleOffsetY", (double) box.getCentreY() - (double) H - 3.0);
}

//==============================================================================
dynamic_list_editor::MultiConnectionEditor::ConnectionEditor::ConnectionEditor (NodeBase* n, juce::ValueTree connection,
                                                                                int index, int num)
    : outputIndex (index),
      numOutputs (num),
      node (n),
      data (connection),
      propertyEditor (n, true, connection, { ids::NodeId, ids::ParameterId, juce::Identifier ("Enabled") }),
      deleteButton ("delete", this, factory)
{
    addAndMakeVisible (deleteButton);
    addAndMakeVisible (propertyEditor);
}

void dynamic_list_editor::MultiConnectionEditor::ConnectionEditor::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    // The header is at most 24 pixels high; the colour field is a square at its left end and the
    // text takes the remaining width.
    const int hh = juce::jmin (H, 24), m = juce::jmin (hh, W);

    g.setColour (MultiOutputDragSource::getOutputColour (outputIndex, numOutputs));
    g.fillRoundedRectangle (1.0f, 1.0f, (float) juce::jmax (m - 2, 0), (float) juce::jmax (hh - 2, 0), 2.0f);

    g.setColour (juce::Colours::white);
    g.setFont (taiv::Typefaces::getBoldFont (14.0f));
    g.drawText (data[ids::NodeId].toString() + "." + data[ids::ParameterId].toString(),
                juce::Rectangle<int> (m, 0, W - m, hh), juce::Justification::centred, true);
}

void dynamic_list_editor::MultiConnectionEditor::ConnectionEditor::resized()
{
    const int W = getWidth(), H = getHeight();
    // The delete button sits at the right end of the header and the property editor fills the
    // space below. OutputEditor adds the same 24 pixels to the height, so the two have to change
    // together.
    const int c = juce::jmin (W, 24), d = juce::jmin (H, 24);
    deleteButton.setBounds (W - c + 2, 2, juce::jmax (0, c - 4), juce::jmax (0, d - 4));
    propertyEditor.setBounds (0, d, W, H - d);
}

// Only the tree is changed here; the listener in OutputEditor then builds the rows again. If the
// node is gone, the connection is still removed, but without undo.
void dynamic_list_editor::MultiConnectionEditor::ConnectionEditor::buttonClicked (juce::Button*)
{
    auto* n = node.get();
    auto* um = n != nullptr ? n->getUndoManager() : nullptr;
    data.getParent().removeChild (data, um);
}

//==============================================================================
dynamic_list_editor::MultiConnectionEditor::OutputEditor::OutputEditor (int index, int num, dynamic_list::MultiOutputSlot* s)
    : outputIndex (index),
      numOutputs (num),
      slot (s)
{
    // The first build is done by hand, since the listener reports later changes. It is
    // asynchronous because a rebuild deletes the rows, and the row whose delete button was clicked
    // is still inside its own callback at that point.
    updateConnections ({}, true);
    connectionListener.setCallback (getConnections(), taiv::valuetree::AsyncMode::Asynchronous,
                                    [this] (juce::ValueTree c, bool added) { updateConnections (c, added); });
}

// Adds an empty Connections child if the slot has none, so the caller gets a tree it can listen
// to. Opening an editor can therefore change the network tree.
juce::ValueTree dynamic_list_editor::MultiConnectionEditor::OutputEditor::getConnections()
{
    auto t = slot->switchTarget;
    auto c = t.getChildWithName (ids::Connections);

    if (! c.isValid())
    {
        auto* network = slot->getConnectionNetwork();
        c = juce::ValueTree (ids::Connections);
        t.addChild (c, -1, network != nullptr ? network->getUndoManager() : nullptr);
    }

    return c;
}

// Both arguments are ignored: whatever changed, all rows are thrown away and created again from
// the tree.
void dynamic_list_editor::MultiConnectionEditor::OutputEditor::updateConnections (juce::ValueTree, bool)
{
    connectionEditors.clear();

    auto* network = slot->getConnectionNetwork();
    // The slot's tree sits two levels below the node's tree, hence the two getParent calls.
    auto* n = network != nullptr ? network->getNodeForTree (slot->switchTarget.getParent().getParent()) : nullptr;
    int y = 0;

    for (auto c : getConnections())
    {
        auto* e = connectionEditors.add (new ConnectionEditor (n, c, outputIndex, numOutputs));
        // The height is read right after construction, so the property editor must have set its
        // size by then. Two editors 50 pixels high give rows at y 0 and 74 and a total of 148.
        e->setBounds (0, y, e->propertyEditor.getWidth(), e->propertyEditor.getHeight() + 24);
        addAndMakeVisible (e);
        y += e->getHeight();
    }

    setSize (400, y);
}

dynamic_list_editor::MultiConnectionEditor::WrappedOutputEditor::WrappedOutputEditor (dynamic_list::MultiOutputSlot* slot)
{
    const auto parent = slot->switchTarget.getParent();
    // The position in the parent tree serves as the output index, or -1 if the slot's tree has no
    // parent.
    outputIndex = parent.isValid() ? parent.indexOf (slot->switchTarget) : -1;
    setName ("Output " + juce::String (outputIndex + 1));

    auto* e = new OutputEditor (outputIndex, parent.getNumChildren(), slot);
    hasConnections = ! e->connectionEditors.isEmpty();
    // With true, the viewport owns the editor and deletes it. The window is 16 pixels wider than
    // the editor and at most 500 high; taller content scrolls.
    viewport.setViewedComponent (e, true);
    addAndMakeVisible (viewport);
    setSize (416, juce::jmin (e->getHeight(), 500));
}

void dynamic_list_editor::MultiConnectionEditor::WrappedOutputEditor::resized()
{
    viewport.setBounds (getLocalBounds());
}

void dynamic_list_editor::MultiConnectionEditor::resized()
{
    int x = 0;

    for (auto* e : editors)
    {
        // Columns are 416 wide until the space runs out: a width of 1000 gives 416, 416 and 168.
        const int w = juce::jmin (416, getWidth() - x);
        e->setBounds (x, 0, w, getHeight());
        x += w;
    }
}

//==============================================================================
dynamic_list_editor::dynamic_list_editor (dynamic_list* l, taiv::PooledUIUpdater* updater)
    : ScriptnodeExtraComponent<dynamic_list> (l, updater),
      addButton ("add", this, factory),
      deleteButton ("delete", this, factory),
      editButton ("edit", this, factory)
{
    addButton.setTooltip ("Add a connection output");
    deleteButton.setTooltip ("Remove the last connection output");
    addAndMakeVisible (addButton);
    addAndMakeVisible (deleteButton);
    addAndMakeVisible (editButton);
}

dynamic_list_editor::~dynamic_list_editor()
{
    detach();
}

// Polls the list and compares counts, so the drag sources also follow changes that did not come
// from the buttons here. With equal counts nothing is rebuilt.
void dynamic_list_editor::timerCallback()
{
    auto* l = object.get();

    if (l == nullptr || l->getNumOutputs() == dragComponents.size())
        return;

    dragComponents.clear();

    for (int i = 0; i < l->getNumOutputs(); ++i)
        addAndMakeVisible (dragComponents.add (new DragComponent (l, i)));

    // Called by hand, because the size of the editor has not changed and JUCE would not lay out
    // the new components by itself.
    resized();
}

void dynamic_list_editor::resized()
{
    auto b = getLocalBounds();
    b.removeFromTop (juce::jmin (b.getHeight(), 5));
    auto row = b.removeFromTop (juce::jmin (b.getHeight(), 22));

    for (auto* button : { &addButton, &deleteButton, &editButton })
        button->setBounds (row.removeFromLeft (juce::jmin (row.getWidth(), 22)).reduced (2));

    const int n = dragComponents.size();

    // Without outputs there is nothing to place, and the division below would be by zero.
    if (n == 0)
        return;

    // Integer division can leave a few pixels free on the right: a width of 200 with three outputs
    // gives 66 each. The sources start at y 32 and end 10 pixels above the bottom edge.
    const int w = getWidth() / n;
    const int h = juce::jmax (0, getHeight() - 42);

    for (int i = 0; i < n; ++i)
        dragComponents[i]->setBounds (i * w, 32, w, h);
}

// Puts one column per connected output side by side. Returns an empty pointer if the list is gone.
std::unique_ptr<dynamic_list_editor::MultiConnectionEditor> dynamic_list_editor::createConnectionOverview()
{
    auto* l = object.get();

    if (l == nullptr)
        return {};

    auto overview = std::make_unique<MultiConnectionEditor>();
    overview->setName ("Edit Connections");
    int tallest = 0;

    for (int i = 0; i < l->getNumOutputs(); ++i)
    {
        if (auto* slot = l->getOutput (i))
        {
            std::unique_ptr<MultiConnectionEditor::WrappedOutputEditor> w (new MultiConnectionEditor::WrappedOutputEditor (slot));

            // Skipped outputs get no column, and the unique_ptr deletes their window. release runs
            // only for a window that goes into editors.
            if (! w->hasConnections)
                continue;

            tallest = juce::jmax (tallest, w->getHeight());
            overview->addAndMakeVisible (*w);
            overview->editors.add (w.release());
        }
    }

    overview->setSize (416 * overview->editors.size(), juce::jmin (tallest, 500));
    return overview;
}

void dynamic_list_editor::buttonClicked (juce::Button* b)
{
    auto* l = object.get();

    if (l == nullptr)
        return;

    if (b == &editButton)
    {
        // release gives up ownership here, so the overview is passed on to the viewport as a raw
        // pointer.
        if (auto* viewport = findParentComponentOfClass<taiv::ZoomableViewport>())
            viewport->showModalWindow (createConnectionOverview().release(), viewport->getLocalArea (this, getLocalBounds()));

        return;
    }

    const int n = l->getNumOutputs();
    // The count moves by one and stays within 0 to 8: adding at 8 writes 8 again, and deleting at
    // 0 writes 0.
    int v = n;

    if (b == &addButton)
        v = n >= 8 ? 8 : n + 1;
    else if (b == &deleteButton)
        v = n <= 0 ? 0 : n - 1;

    // Only the property is written; the drag sources follow in timerCallback.
    if (auto* node = l->getNode())
        node->setNodeProperty ("NumParameters", v);
}

} // namespace parameter::ui
} // namespace scriptnode
