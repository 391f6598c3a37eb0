/*
 * Builds the editing panel for a tree of a network and puts it on screen. The editor picks a row
 * type by property id, binds the row to the tree and gives the finished list to the column panel,
 * which owns the rows, stacks them and reports the height that sizes the editor. A separate
 * function chooses between the network's and the node's tree, and then between a viewport's modal
 * window and a tile's popup. The icon factory at the end stands alone and draws its shapes from
 * fixed coordinates.
 */
#include "ui/network_editor/PropertyEditor.h"

#include "core/ids/NetworkTreeIds.h"
#include "dsp_network/DspNetwork.h"
#include "ui/floating_tiles/FileNameValuePropertyComponent.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/floating_tiles/ZoomableViewport.h"
#include "ui/network_editor/NodePropertyComponent.h"
#include "ui/network_editor/PropertyRows.h"

namespace scriptnode
{

namespace ids = NetworkTreeIds;

//==============================================================================
MultiColumnPropertyPanel::~MultiColumnPropertyPanel()
{
    // Deletes from the back, so that no remaining row has to move up in the array.
    for (int i = rows.size(); --i >= 0;)
        rows.remove (i);
}

void MultiColumnPropertyPanel::addProperties (const juce::Array<juce::PropertyComponent*>& newRows, bool shouldUseTwoColumns)
{
    // The flag covers the whole panel: a later call with another value also changes the layout of
    // the rows added earlier, while totalHeight keeps adding up.
    useTwoColumns = shouldUseTwoColumns;

    for (auto* r : newRows)
    {
        addAndMakeVisible (r);
        rows.add (r);
        totalHeight += r->getPreferredHeight();

        if (useTwoColumns)
        {
            r->setColour (juce::TextPropertyComponent::backgroundColourId, juce::Colour (0xffaaaaaa));

            // getChildComponent returns null for a row without children, which then keeps its
            // colours.
            if (auto* first = r->getChildComponent (0))
                first->setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xffaaaaaa));
        }
    }
}

int MultiColumnPropertyPanel::getTotalContentHeight() const
{
    if (! useTwoColumns)
        return totalHeight;

    int h = 0, visibleIndex = 0;

    for (auto* r : rows)
    {
        if (! r->isVisible())
            continue;

        // Visible rows 0, 2, 4 and so on sit on the left. Three rows of 25 need 25 + 25 = 50, as
        // the odd one takes a line of its own.
        if (visibleIndex++ % 2 == 0)
            h += r->getPreferredHeight();
    }

    return h;
}

void MultiColumnPropertyPanel::resized()
{
    const auto w = getWidth();

    if (! useTwoColumns)
    {
        int y = 0;

        for (auto* r : rows)
        {
            if (! r->isVisible())
                continue;

            r->setBounds (0, y, w, r->getPreferredHeight());
            y += r->getPreferredHeight();
        }

        return;
    }

    const auto half = w / 2;
    int y = 0;
    bool left = true;

    for (auto* r : rows)
    {
        if (! r->isVisible())
            continue;

        r->setBounds (left ? 0 : half, y, half, r->getPreferredHeight());

        // Only the right-hand row moves the line down.
        if (! left)
            y += r->getPreferredHeight();

        left = ! left;
    }

    // Three visible rows of 25 in a width of 400 land at (0, 0), (200, 0) and (0, 25); the third
    // is then stretched from 200 to 400 and keeps its y.
    if (rows.size() % 2 == 1)
    {
        auto* last = rows.getLast();
        last->setBounds (0, last->getY(), w, last->getHeight());
    }
}

//==============================================================================
juce::Identifier PropertyEditor::getShortId (const juce::Identifier& id)
{
    const auto s = id.toString();

    if (! s.containsChar ('.'))
        return id;

    // "a.HasTail" gives "HasTail". An id that ends in a dot would leave nothing, and an empty name
    // makes no valid Identifier, so the whole id is returned.
    const auto tail = s.fromLastOccurrenceOf (".", false, false);
    return tail.isEmpty() ? id : juce::Identifier (tail);
}

PropertyEditor::PropertyEditor (NodeBase* node, bool useTwoColumns, juce::ValueTree data,
                                const juce::Array<juce::Identifier>& hiddenIds, bool showNodeProperties)
{
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;
    // Stays null without a node or network; the rows then write to the tree without undo.
    auto* um = network != nullptr ? network->getUndoManager() : nullptr;
    juce::Array<juce::PropertyComponent*> list;

    static const juce::Identifier soulPatch ("SoulPatch");
    static const juce::Array<juce::Identifier> toggleIds { "SplitSignal", "AllowCompilation", "HasTail", "AllowPolyphonic" };

    for (int i = 0; i < data.getNumProperties(); ++i)
    {
        const auto id = data.getPropertyName (i);

        if (hiddenIds.contains (id))
            continue;

        // Only the toggle test uses the short id, so "x.HasTail" gets a toggle too. The other
        // tests need the full id, and an id that matches none of them ends as a single-line text
        // row.
        const auto shortId = getShortId (id);

        if (id == ids::NodeColour)
            list.add (new ColourSelectorPropertyComponent (id, data, um));
        else if (id == ids::MinValue || id == ids::MaxValue)
            list.add (new SliderWithLimit (id, data, um));
        else if (id == soulPatch)
            list.add (new taiv::FileNameValuePropertyComponent (id.toString(), 1, data.getPropertyAsValue (id, um, true)));
        else if (toggleIds.contains (shortId))
            list.add (new ToggleButtonPropertyComponent (id, data, um));
        else if (id == ids::Comment)
            list.add (new juce::TextPropertyComponent (data.getPropertyAsValue (id, um, true), id.toString(), 2048, true, true));
        else
            list.add (new juce::TextPropertyComponent (data.getPropertyAsValue (id, um, true), id.toString(), 256, false, true));
    }

    // A node without "Properties" keeps it so: the child is made by the first
    // write of a node property, never by looking at them.
    if (showNodeProperties && ! useTwoColumns && node != nullptr)
        for (auto p : node->getValueTree().getChildWithName (ids::Properties))
            list.add (new NodePropertyComponent (node, p));

    // The rows go in before the size is set: setSize below takes the height summed from them and
    // triggers resized(), which lays out the panel.
    panel.addProperties (list, useTwoColumns);
    addAndMakeVisible (panel);
    panel.setLookAndFeel (&laf);

    setSize (400, panel.getTotalContentHeight());
}

PropertyEditor::~PropertyEditor()
{
    // The panel holds only a pointer to laf, so it is detached before the members of the editor
    // are destroyed.
    panel.setLookAndFeel (nullptr);
}

void PropertyEditor::resized()
{
    panel.setBounds (0, 0, getWidth(), getHeight());
}

//==============================================================================
void showNodePropertyEditor (juce::Component& canvas, NodeBase* node)
{
    auto* network = node != nullptr ? node->getRootNetwork() : nullptr;

    if (network == nullptr)
        return;

    // findParentComponentOfClass starts its search at the parent, so a canvas that is itself the
    // viewport has to be caught by this cast first.
    auto* viewport = dynamic_cast<taiv::ZoomableViewport*> (&canvas);

    if (viewport == nullptr)
        viewport = canvas.findParentComponentOfClass<taiv::ZoomableViewport>();

    auto* tile = canvas.findParentComponentOfClass<taiv::FloatingTile>();

    // Returns before an editor is allocated, because without a viewport or tile nothing could take
    // the new object.
    if (viewport == nullptr && tile == nullptr)
        return;

    PropertyEditor* editor = nullptr;

    if (node == network->getRootNode())
    {
        editor = new PropertyEditor (node, false, network->getValueTree(), {}, false);
        editor->setName ("Edit Network Properties");
    }
    else
    {
        editor = new PropertyEditor (node, false, node->getValueTree(), {}, true);
        editor->setName ("Edit Node Properties");
    }

    if (viewport != nullptr)
    {
        // The area is in the viewport's coordinates, so the bounds of a canvas deeper in the
        // hierarchy are converted.
        const auto area = viewport == &canvas ? canvas.getLocalBounds()
                                              : viewport->getLocalArea (&canvas, canvas.getLocalBounds());
        viewport->showModalWindow (editor, area);
        return;
    }

    // A canvas outside a zoomable viewport shows it in its tile's popup.
    tile->showComponentInRootPopup (editor, &canvas, canvas.getLocalBounds().getCentre());
}

//==============================================================================
juce::Path NodeComponentFactory::createPath (const juce::String& name) const
{
    // Returned empty for a name that matches none of the branches.
    juce::Path p;

    if (name == "delete")
    {
        // Lid (y 3 to 5), handle (y 1 to 3) and bin (y 6 to 16) do not overlap, so the default
        // winding fills them as they are.
        p.addRectangle (2.0f, 3.0f, 12.0f, 2.0f);
        p.addRectangle (6.0f, 1.0f, 4.0f, 2.0f);
        p.addRoundedRectangle (3.5f, 6.0f, 9.0f, 10.0f, 1.5f);
    }
    else if (name == "goto")
    {
        p.startNewSubPath (2.0f, 8.0f);
        p.lineTo (11.0f, 8.0f);
        p.lineTo (11.0f, 4.0f);
        p.lineTo (16.0f, 9.0f);
        p.lineTo (11.0f, 14.0f);
        p.lineTo (11.0f, 10.0f);
        p.lineTo (2.0f, 10.0f);
        p.closeSubPath();
    }
    else if (name == "newnode")
    {
        // A box with a plus.
        p.addRoundedRectangle (1.0f, 1.0f, 16.0f, 16.0f, 3.0f);
        p.addRectangle (8.0f, 4.0f, 2.0f, 10.0f);
        p.addRectangle (4.0f, 8.0f, 10.0f, 2.0f);
        // Even-odd filling turns the bars inside the box into holes; with non-zero winding the
        // plus would vanish in the solid box.
        p.setUsingNonZeroWinding (false);
    }
    else if (name == "oldnode")
    {
        // A box with a bar: a node that waits outside the graph.
        p.addRoundedRectangle (1.0f, 1.0f, 16.0f, 16.0f, 3.0f);
        p.addRectangle (4.0f, 8.0f, 10.0f, 2.0f);
        p.setUsingNonZeroWinding (false);
    }
    else if (name == "clipboard")
    {
        p.addRoundedRectangle (2.0f, 2.0f, 14.0f, 16.0f, 2.0f);
        p.addRectangle (5.0f, 5.0f, 8.0f, 1.5f);
        p.addRectangle (5.0f, 9.0f, 8.0f, 1.5f);
        p.addRectangle (5.0f, 13.0f, 5.0f, 1.5f);
        p.addRectangle (6.0f, 0.0f, 6.0f, 3.0f);
        // The clip reaches down to y 3 and the board starts at y 2, so even-odd filling cuts out
        // that strip as well as the three text lines.
        p.setUsingNonZeroWinding (false);
    }

    return p;
}

} // namespace scriptnode
