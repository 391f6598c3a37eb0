/*
 * Builds the editor for a parameter's connections: its properties on top and, below them, a
 * searchable list with a row for each connection. In source mode the rows come from the children
 * of the parameter's own connection tree, followed through a listener; in target mode they are
 * gathered from the parameters of the node's ancestors. Both modes fill the connections array,
 * from which rebuildConnections makes the rows that match the search text before resized lays out
 * the panel. The row buttons do their work on a later message, because it can outlive the row that
 * was clicked.
 */
#include "ui/network_editor/MacroPropertyEditor.h"

#include "controller/MainController.h"
#include "core/dialogs/DialogService.h"
#include "core/ids/NetworkTreeIds.h"
#include "core/ids/Typefaces.h"
#include "core/util/CheckedNumber.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/Parameter.h"
#include "dsp_network/WrapperNode.h"
#include "dsp_network/containers/NodeContainer.h"
#include "ui/floating_tiles/ZoomableViewport.h"
#include "ui/network_editor/NodeComponent.h"
#include "widgets/look_and_feel/PopupLookAndFeel.h"

namespace scriptnode
{

namespace ids = NetworkTreeIds;

// Packs a connection source into the object that addConnectionFrom takes. For a macro the two ids
// name a container and its parameter; for modulation the first is the source node's own id and the
// parameter id stays empty.
juce::var createDragDescription (const juce::String& sourceNodeId, const juce::String& parameterId, bool modulation)
{
    auto* o = new juce::DynamicObject();
    o->setProperty (ids::Automated, modulation);
    o->setProperty (ids::ID, sourceNodeId);
    o->setProperty (ids::ParameterId, parameterId);
    // The var takes a counted reference to the object, so nobody has to delete it.
    return juce::var (o);
}

namespace
{
bool isMacroSource (NodeBase* n)
{
    // The cast yields null for a null node, so a missing node falls through to the second test and
    // counts as no source.
    return dynamic_cast<NodeContainer*> (n) != nullptr || (n != nullptr && n->isContainer());
}

/** The list a container's parameter drives (made when missing, as the containers do). */
juce::ValueTree getMacroConnections (Parameter& p)
{
    if (auto* m = dynamic_cast<NodeContainer::MacroParameter*> (&p))
        return m->getConnectionTree();

    // Without such a child this is an invalid tree, which callers can iterate as an empty list.
    return p.data.getChildWithName (ids::Connections);
}
} // namespace

//==============================================================================
MacroPropertyEditor::ConnectionEditor::ConnectionEditor (NodeBase* n, juce::ValueTree connection, bool shouldShowSource)
    : node (n),
      data (connection),
      deleteButton ("delete", this, factory),
      gotoButton ("goto", this, factory),
      propertyEditor (n, true, connection, { ids::NodeId, ids::ParameterId, juce::Identifier ("Enabled") }),
      showSource (shouldShowSource)
{
    if (n != nullptr)
    {
        if (auto* network = n->getRootNetwork())
        {
            if (auto* target = network->findNodeById (data[ids::NodeId].toString()))
            {
                // Climbs from the target node towards the root and takes the first visible colour,
                // so a target with none of its own inherits that of its nearest coloured
                // container. The loop ends at the tree without a parent, whose own colour is
                // therefore not consulted.
                for (auto t = target->getValueTree(); t.getParent().isValid(); t = t.getParent())
                {
                    if (t.hasProperty (ids::NodeColour))
                    {
                        // The cast keeps the low 32 bits as ARGB, so a colour stored as a negative
                        // integer still reads correctly: -1 becomes 0xffffffff.
                        const juce::Colour c ((juce::uint32) taiv::checkedInt64 (t[ids::NodeColour], 0));

                        // A fully transparent colour counts as unset and the climb goes on.
                        if (c.getAlpha() != 0)
                        {
                            colour = c;
                            break;
                        }
                    }
                }
            }
        }
    }

    addAndMakeVisible (deleteButton);
    addAndMakeVisible (gotoButton);
    addAndMakeVisible (propertyEditor);
}

void MacroPropertyEditor::ConnectionEditor::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const int hh = juce::jmin (H, 24);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) W, (float) H, 3.0f);

    const auto text = getConnectionText (showSource, data);
    const auto font = taiv::Typefaces::getMonospaceFont (15.0f);

    if (! colour.isTransparent())
    {
        const auto tw = font.getStringWidthFloat (text);
        auto area = juce::Rectangle<float> (3.0f, 3.0f, (float) W - 6.0f, (float) hh - 6.0f).reduced (0.0f, 1.0f);
        // Width of the coloured bar on each side of the centred text, with 15 pixels of air in
        // total. With W = 400 and a text 85 wide, s is 150: the left bar runs from 23 to 153 and
        // the right one from 247 to 397. A text too wide for the row makes s negative, and the
        // isEmpty tests below then skip the bars.
        const auto s = ((float) W - (tw + 15.0f)) / 2.0f;

        auto left = area.removeFromLeft (juce::jmin (s, area.getWidth()));
        // Keeps the bar clear of the goto button, which ends at x = 18.
        left.removeFromLeft (juce::jmin (20.0f, left.getWidth()));
        g.setColour (colour);

        if (! left.isEmpty())
            g.fillRoundedRectangle (left, 3.0f);

        auto right = area.removeFromRight (juce::jmin (s, area.getWidth()));

        if (! right.isEmpty())
            g.fillRoundedRectangle (right, 3.0f);
    }

    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawText (text, juce::Rectangle<int> (0, 0, W, hh), juce::Justification::centred, true);
}

void MacroPropertyEditor::ConnectionEditor::resized()
{
    const int W = getWidth(), H = getHeight();
    // The header strip is 24 high, as in paint. At W = 400 the delete button becomes a 16 by 16
    // square at x = 380; the jmax calls keep its size from going negative in a tiny row.
    const int c = juce::jmin (W, 24), d = juce::jmin (H, 24);
    deleteButton.setBounds (W - c + 4, 4, juce::jmax (0, c - 8), juce::jmax (0, d - 8));
    gotoButton.setBounds (2, 2, 16, 16);
    propertyEditor.setBounds (0, d, W, H - d);
}

void MacroPropertyEditor::ConnectionEditor::buttonClicked (juce::Button* b)
{
    auto* n = node.get();
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;

    if (b == &deleteButton)
    {
        // The row may die with the removal: the call keeps what it needs.
        auto connection = data;
        // The network may be gone when the call runs. The undo manager is then null and the child
        // is removed without undo.
        juce::WeakReference<DspNetwork> safeNetwork (network);

        juce::MessageManager::callAsync ([connection, safeNetwork]() mutable
        {
            auto* um = safeNetwork != nullptr ? safeNetwork->getUndoManager() : nullptr;
            // A connection that has already left its tree has an invalid parent, on which
            // removeChild does nothing, so a second click before the first call runs is harmless.
            connection.getParent().removeChild (connection, um);
        });
    }
    else if (b == &gotoButton)
    {
        auto* target = network != nullptr ? network->findNodeById (data[ids::NodeId].toString()) : nullptr;
        juce::Component::SafePointer<taiv::ZoomableViewport> viewport (findParentComponentOfClass<taiv::ZoomableViewport>());

        if (target == nullptr || viewport == nullptr)
            return;

        juce::WeakReference<NodeBase> safeTarget (target);

        // Captures neither the row nor its data, just weak references to the viewport and the
        // target, since both may disappear before the call runs.
        juce::MessageManager::callAsync ([viewport, safeTarget]
        {
            if (viewport == nullptr || safeTarget == nullptr)
                return;

            viewport->showModalWindow (nullptr, {});

            if (auto* content = viewport->getContentComponent())
            {
                // Depth-first search that tests a component before its children. It is a
                // std::function because a lambda held in an auto variable could not call itself by
                // name.
                std::function<NodeComponent* (juce::Component*)> find = [&] (juce::Component* c) -> NodeComponent*
                {
                    if (auto* nc = dynamic_cast<NodeComponent*> (c); nc != nullptr && nc->getNode() == safeTarget.get())
                        return nc;

                    for (auto* child : c->getChildren())
                        if (auto* found = find (child))
                            return found;

                    return nullptr;
                };

                // Without a component for the target the focus stays where it is, but the node is
                // still selected below.
                if (auto* nc = find (content))
                    nc->grabKeyboardFocus();
            }

            if (auto* network = safeTarget->getRootNetwork())
            {
                // Clearing first leaves the target as the sole selected node.
                network->deselectAll();
                network->addToSelection (safeTarget.get(), 0);
            }
        });
    }
}

//==============================================================================
MacroPropertyEditor::Content::Content (MacroPropertyEditor& p)
    : parent (p)
{
    // Typing in the search field thus reaches the editor's textEditorTextChanged, which filters
    // the rows.
    searchBar.addListener (&parent);
    addAndMakeVisible (searchBar);
}

MacroPropertyEditor::Content::~Content()
{
    searchBar.removeListener (&parent);
}

void MacroPropertyEditor::Content::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white);
    g.setFont (taiv::Typefaces::getBoldFont (15.0f));
    g.drawText ("Connections", juce::Rectangle<int> (16, 5, getWidth() - 16, juce::jmin (getHeight() - 5, 30)),
                juce::Justification::centred, true);

    juce::Path magnifier;
    magnifier.addEllipse (0.0f, 0.0f, 10.0f, 10.0f);
    magnifier.addEllipse (2.0f, 2.0f, 6.0f, 6.0f);
    // Even-odd filling turns the inner ellipse into a hole, leaving a ring 2 units thick as the
    // lens.
    magnifier.setUsingNonZeroWinding (false);
    juce::Path handle;
    handle.addRectangle (8.5f, 9.0f, 7.0f, 2.0f);
    handle.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi * 0.25f, 8.5f, 10.0f));
    magnifier.addPath (handle);
    // The half turn moves the handle from the lower right to the upper left and the path to
    // negative coordinates; the fit that follows brings it into the 16 pixel square left of the
    // search field.
    magnifier.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi));
    magnifier.applyTransform (magnifier.getTransformToScaleToFit (juce::Rectangle<float> (4.0f, 44.0f, 16.0f, 16.0f), true));

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x99));
    g.fillPath (magnifier);
}

void MacroPropertyEditor::Content::resized()
{
    searchBar.setBounds (24, 40, getWidth() - 24, juce::jmin (getHeight() - 40, 24));
}

//==============================================================================
MacroPropertyEditor::MacroPropertyEditor (NodeBase* n, juce::ValueTree data, const juce::Identifier& childType)
    : sourceMode (isMacroSource (n) || childType == ids::ModulationTargets),
      node (n),
      propertyEditor (n, false, data, {}, true)
{
    auto& search = content.searchBar;
    search.setColour (juce::TextEditor::backgroundColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x33));
    search.setFont (taiv::Typefaces::getRegularFont (13.0f));
    search.setSelectAllWhenFocused (true);
    search.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff90ffb1));

    if (sourceMode)
    {
        connectionTree = data.getChildWithName (childType);

        if (connectionTree.isValid())
        {
            // The callback arrives later, possibly for a child the loop below has already copied,
            // hence the contains test before adding.
            connectionListener.setCallback (connectionTree, taiv::valuetree::AsyncMode::Asynchronous,
                                            [this] (juce::ValueTree child, bool wasAdded)
                                            {
                                                if (! wasAdded)
                                                    connections.removeAllInstancesOf (child);
                                                else if (! connections.contains (child))
                                                    connections.add (child);

                                                rebuildConnections();
                                            });

            // Filled at once instead of waiting for the listener, because the initial height below
            // is computed from the number of connections.
            for (auto c : connectionTree)
                connections.add (c);
        }
    }
    else if (n != nullptr)
    {
        // ValueTree equality means the same underlying tree, not equal contents. If data is a
        // copy, no parameter matches, targetParameter stays null, and the add button does nothing.
        for (auto* p : n->parameters)
            if (p->data == data)
            {
                targetParameter = p;
                break;
            }

        if (targetParameter != nullptr)
        {
            // Starts at the parent: the node's own parameters are not searched, and the nearest
            // ancestor's connections come first in the list.
            for (auto* a = n->findParentNode(); a != nullptr; a = a->findParentNode())
            {
                for (auto* p : a->parameters)
                {
                    const auto list = getMacroConnections (*p);

                    for (auto c : list)
                        if (Parameter::matchesConnection (*targetParameter, c))
                            connections.add (c);
                }
            }
        }
    }

    addAndMakeVisible (propertyEditor);
    addAndMakeVisible (viewport);
    viewport.setViewedComponent (&content, false);

    const int numRows = connections.size();
    int h0 = 10;

    // Estimates 110 pixels a row plus 100 for the title and search field, capped at 700: one row
    // gives 210, five give 650, six (660 > 598) give 700.
    if (numRows > 0)
        h0 = 110 * numRows > 598 ? 700 : 100 + 110 * numRows;

    if (! sourceMode)
    {
        addAndMakeVisible (addButton);
        addButton.setLookAndFeel (&buttonLookAndFeel);
        addButton.addListener (this);
        h0 += 32;
    }

    const int width = propertyEditor.getWidth() + viewport.getScrollBarThickness();
    // Equal minimum and maximum widths mean that resizing can change the height alone.
    constrainer.setMinimumWidth (width);
    constrainer.setMaximumWidth (width);
    constrainer.setMinimumHeight (0);
    constrainer.setMaximumHeight (0x3fffffff);
    addAndMakeVisible (resizer);
    setSize (width, h0 + propertyEditor.getHeight());

    // Must follow the steps above: it ends in resized, which places the viewport, the button and
    // the resizer.
    rebuildConnections();
}

MacroPropertyEditor::~MacroPropertyEditor()
{
    // The button must let go of buttonLookAndFeel before that member is destroyed.
    addButton.setLookAndFeel (nullptr);
    connectionEditors.clear();
}

juce::String MacroPropertyEditor::getConnectionText (bool showSource, const juce::ValueTree& c)
{
    if (showSource)
    {
        // Climbs from the connection over its list to the parameter, then over the parameter list
        // to the owning node, giving for example "chain1.Freq". A detached connection has invalid
        // parents and yields just ".".
        const auto macro = c.getParent().getParent();
        const auto owner = macro.getParent().getParent();
        return owner[ids::ID].toString() + "." + macro[ids::ID].toString();
    }

    return c[ids::NodeId].toString() + "." + c[ids::ParameterId].toString();
}

void MacroPropertyEditor::rebuildConnections()
{
    connectionEditors.clear();

    for (auto c : connections)
    {
        // Matches against the same text the row shows in its header; searchText is already lower
        // case, so the case of the typed letters doesn't matter.
        if (searchText.isNotEmpty() && ! getConnectionText (! sourceMode, c).toLowerCase().contains (searchText))
            continue;

        auto* e = connectionEditors.add (new ConnectionEditor (node.get(), c, ! sourceMode));
        content.addAndMakeVisible (e);
    }

    // The first row starts below the search field, which ends at 64. Each row is its property
    // panel plus the 24 pixel header, followed by a gap of 10: two rows 100 high lie at 84 and
    // 194, and the content becomes 304 high.
    int y = 84;

    for (auto* e : connectionEditors)
    {
        e->propertyEditor.setSize (400, e->propertyEditor.panel.getTotalContentHeight());
        e->setBounds (0, y, e->propertyEditor.getWidth(), e->propertyEditor.getHeight() + 24);
        y += e->getHeight() + 10;
    }

    content.setSize (propertyEditor.getWidth(), y);
    resized();
}

void MacroPropertyEditor::resized()
{
    const int W = getWidth(), H = getHeight();

    // Tests the unfiltered connections, not the rows. The search field lives inside this viewport,
    // so hiding it when a search matches nothing would leave no way to change the text.
    viewport.setVisible (! connections.isEmpty());
    resizer.setVisible (connections.size() > 2);

    propertyEditor.setTopLeftPosition (0, 0);
    // Limits top to the panel's height so that rest can't go negative. With H = 300 and properties
    // 60 high, rest is 240; in target mode the add button takes 32 at the bottom and the viewport
    // keeps 208.
    const int top = juce::jmin (H, propertyEditor.getBottom());
    int rest = H - top;

    if (! sourceMode)
    {
        const int e = juce::jmin (rest, 32);
        addButton.setBounds (0, H - e, W, e);
        rest -= e;
    }

    viewport.setBounds (0, top, W, rest);

    const int t = viewport.getScrollBarThickness();
    resizer.setBounds (W - juce::jmin (W, t), H - juce::jmin (H, t), juce::jmin (W, t), juce::jmin (H, t));
}

void MacroPropertyEditor::textEditorTextChanged (juce::TextEditor& e)
{
    searchText = e.getText().toLowerCase();
    rebuildConnections();
}

// Walks from the parent outwards, so near sources come first. Menu ids are indices into these
// arrays, which createAddMenu and performAddMenuItem each collect anew, so the order must not
// depend on the caller.
void MacroPropertyEditor::collectSources (juce::Array<Entry>& macros, juce::Array<Entry>& modulators) const
{
    auto* n = node.get();

    for (auto* a = n != nullptr ? n->findParentNode() : nullptr; a != nullptr; a = a->findParentNode())
    {
        const auto ancestorId = a->getValueTree()[ids::ID].toString();

        if (isMacroSource (a))
        {
            // Looks at the direct children of each ancestor container and keeps those whose node
            // is a modulation source; deeper nodes are not searched.
            if (auto* network = a->getRootNetwork())
                for (auto child : a->getValueTree().getChildWithName (ids::Nodes))
                    if (dynamic_cast<ModulationSourceNode*> (network->getNodeForTree (child)) != nullptr)
                        modulators.add ({ ancestorId, child[ids::ID].toString() });
        }

        for (auto* p : a->parameters)
            macros.add ({ ancestorId, p->getId() });
    }
}

juce::PopupMenu MacroPropertyEditor::createAddMenu()
{
    juce::Array<Entry> macros, modulators;
    collectSources (macros, modulators);

    juce::PopupMenu m;

    if (! macros.isEmpty())
    {
        m.addSectionHeader ("Connect to Macro Parameter");

        // Macro ids count up from 9000 and modulator ids from 12000, which is how
        // performAddMenuItem tells them apart.
        for (int i = 0; i < macros.size(); ++i)
            m.addItem (9000 + i, macros[i].first + macros[i].second);
    }

    if (! modulators.isEmpty())
    {
        m.addSectionHeader ("Connect to Modulation");

        for (int i = 0; i < modulators.size(); ++i)
            m.addItem (12000 + i, modulators[i].first + modulators[i].second);
    }

    return m;
}

void MacroPropertyEditor::performAddMenuItem (int r)
{
    // A menu closed without a choice gives 0, which ends here.
    if (targetParameter == nullptr || r < 9000)
        return;

    juce::Array<Entry> macros, modulators;
    collectSources (macros, modulators);

    if (r < 12000)
    {
        // Turns the id back into an index: 9002 means macros[2], and 12001 below means
        // modulators[1]. The range check covers a list that has become shorter since the menu was
        // built.
        if (juce::isPositiveAndBelow (r - 9000, macros.size()))
            targetParameter->addConnectionFrom (createDragDescription (macros[r - 9000].first, macros[r - 9000].second, false));
    }
    else if (juce::isPositiveAndBelow (r - 12000, modulators.size()))
    {
        // The second string is the modulation source's own id; the ancestor id in the first serves
        // just the menu label.
        targetParameter->addConnectionFrom (createDragDescription (modulators[r - 12000].second, {}, true));
    }
}

void MacroPropertyEditor::buttonClicked (juce::Button* b)
{
    if (b != &addButton || targetParameter == nullptr)
        return;

    auto* n = node.get();
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;
    auto* mc = network != nullptr ? network->getMainController() : nullptr;

    if (mc == nullptr)
        return;

    auto menu = createAddMenu();
    menu.setLookAndFeel (&menuLookAndFeel);

    // The result comes back through a callback, by which time the editor may have been closed, so
    // both lambdas hold it weakly.
    juce::Component::SafePointer<MacroPropertyEditor> safe (this);
    mc->getDialogService().showMenu (menu, juce::PopupMenu::Options().withTargetComponent (&addButton), [safe] (int r)
    {
        if (safe != nullptr)
            safe->performAddMenuItem (r);
    }, [safe] { return safe != nullptr; });
}

} // namespace scriptnode
