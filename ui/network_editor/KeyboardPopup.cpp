/*
 * Lets the user pick a node to insert into a container: by search text, by factory tag, with the
 * mouse or with the keys. The list keeps its full set of entries and makes rows only for those
 * that match the query. Selecting a row creates a preview object, which finds or makes the node
 * and, after a short timer, leaves a picture of it in the popup. Picking a row goes through
 * addNodeAndClose(), which defers both the insertion and the closing, so the calling row or key
 * handler finishes while the popup still exists.
 */
#include "ui/network_editor/KeyboardPopup.h"

#include "core/ids/NetworkTreeIds.h"
#include "core/ids/Typefaces.h"
#include "core/platform/Platform.h"
#include "dsp_network/NodeClipboard.h"
#include "dsp_network/NodeFactory.h"
#include "dsp_network/Parameter.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/floating_tiles/ZoomableViewport.h"
#include "ui/network_editor/DefaultParameterNodeComponent.h"
#include "widgets/markdown/MarkdownParser.h"

#include <cmath>

namespace scriptnode
{

namespace ids = NetworkTreeIds;

namespace
{
// Row layout, list height and scrolling by key all multiply by this value, so they have to share
// it.
constexpr int rowHeight = 24;
constexpr int popupHeight = 324;

juce::Font popupBoldFont()
{
    return taiv::Typefaces::getBoldFont (14.0f);
}

/** Puts the node's tree into the container's "Nodes" at the index (through
    undo) and selects it alone. A node that already sits in a tree, the root
    or the container itself is never moved: that would tear the graph. */
bool insertIntoContainer (DspNetwork& network, NodeBase& container, NodeBase& node, int index)
{
    auto tree = node.getValueTree();

    // The last test catches a container that lies somewhere inside the node's own tree, where
    // inserting would make the tree its own descendant.
    if (&node == network.getRootNode() || &node == &container || tree.getParent().isValid()
        || container.getValueTree().isAChildOf (tree))
        return false;

    auto* um = network.getUndoManager();
    // The child list is created through the same undo manager as the insertion, so undo covers
    // both. An index below 0 or past the end appends.
    container.getValueTree().getOrCreateChildWithName (ids::Nodes, um).addChild (tree, index, um);
    network.deselectAll();
    network.addToSelection (&node, 0);
    return true;
}
} // namespace

//==============================================================================
juce::Path KeyboardPopup::Factory::createPath (const juce::String& name) const
{
    // Adds the name on each call, whichever icon is asked for, and without piling up duplicates.
    knownIds.addIfNotAlreadyThere ("help");

    juce::Path p;

    if (name == "help")
    {
        // A ring with a question mark.
        p.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
        p.addEllipse (2.0f, 2.0f, 16.0f, 16.0f);

        juce::Path q;
        q.startNewSubPath (7.0f, 7.5f);
        q.cubicTo (7.0f, 4.0f, 13.0f, 4.0f, 13.0f, 7.5f);
        q.cubicTo (13.0f, 10.0f, 10.0f, 10.0f, 10.0f, 12.5f);
        // Replaces the open line by the outline of its stroke, as the path gets filled later;
        // source and destination may be the same object here.
        juce::PathStrokeType (2.0f).createStrokedPath (q, q);
        p.addPath (q);
        p.addEllipse (9.0f, 14.0f, 2.2f, 2.2f);
        // Under the even-odd rule an area covered once is filled, twice is a hole, three times is
        // filled again: that gives the ring, its empty inside and the mark within it.
        p.setUsingNonZeroWinding (false);
    }

    return p;
}

void KeyboardPopup::OneLiner::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x1a));
    g.setColour (juce::Colours::white);
    g.setFont (popupBoldFont());
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}

//==============================================================================
std::function<double()>& KeyboardPopup::ImagePreviewCreator::getRandomSource()
{
    // One source shared by all previews. It is returned by reference, so a caller can assign
    // another function, for instance one with a fixed sequence.
    static std::function<double()> source = [] { return juce::Random::getSystemRandom().nextDouble(); };
    return source;
}

std::function<juce::Component* (NodeBase*)>& KeyboardPopup::ImagePreviewCreator::getComponentCreator()
{
    // Also replaceable through the returned reference. The caller takes ownership of the component
    // that is returned.
    static std::function<juce::Component* (NodeBase*)> creator = [] (NodeBase* n) -> juce::Component*
    {
        auto* c = new DefaultParameterNodeComponent (n);
        c->setBounds (n->getBoundsInGraph ({ 0, 0 }));
        return c;
    };

    return creator;
}

// The label decides the source of the node. One without a dot is the id of an existing node, one
// such as "core.gain" is a factory path that makes a new node, and one with a dot that starts with
// "project" shows nothing.
KeyboardPopup::ImagePreviewCreator::ImagePreviewCreator (KeyboardPopup& p, DspNetwork* n, const juce::String& l)
    : popup (p),
      network (n),
      label (l)
{
    if (n == nullptr)
        return;

    if (! label.containsChar ('.'))
    {
        // An existing node: shown as it is, never changed.
        node = n->findNodeById (label);
    }
    else if (! label.startsWith ("project"))
    {
        DspNetwork::ActiveHolderScope scope (*n, &holder);
        // The part after the first dot is passed as the wanted id, so "core.gain" asks for "gain".
        auto* made = dynamic_cast<NodeBase*> (n->create (label, label.fromFirstOccurrenceOf (".", false, false)).getObject());

        // The network hands back its root for an id equal to its own: that
        // node is the network's, so the preview leaves it alone and shows nothing.
        if (made != nullptr && made != n->getRootNode())
        {
            node = made;
            n->getErrorList().clearError (made, Error::ClearAllButModeAndBypass);
            // Only reached for a node made for this preview; the parameters of an existing node
            // are left as they are.
            randomiseParameters (*made);
        }
    }

    if (auto* shown = node.get())
    {
        component.reset (getComponentCreator() (shown));

        if (component != nullptr)
        {
            // Sets the bounds again because a replaced creator function need not have done so.
            component->setBounds (shown->getBoundsInGraph ({ 0, 0 }));
            // The picture is taken 60 ms later. If another row is selected before that, this
            // object is replaced and its timer stopped, so moving quickly through the list skips
            // the pictures in between.
            startTimer (60);
        }
    }
}

KeyboardPopup::ImagePreviewCreator::~ImagePreviewCreator()
{
    stopTimer();
    // The component was built on the node, so it is deleted here, before the members that refer to
    // the node.
    component = nullptr;
}

void KeyboardPopup::ImagePreviewCreator::randomiseParameters (NodeBase& n)
{
    for (auto* p : n.parameters)
    {
        auto t = p->data;

        if (! t.isValid())
            continue;

        const auto range = RangeHelpers::getDoubleRange (t);
        const auto r = getRandomSource()();
        const auto start = range.rng.start, end = range.rng.end;
        double v;

        if (range.rng.skew != 1.0)
        {
            // Computes r to the power of 1 / skew. From 0 to 100 with a skew of 0.5, r = 0.5
            // becomes 0.25 and the value 25. For r = 0 the logarithm is minus infinity and, with a
            // positive skew, the result is the start of the range.
            v = start + (end - start) * std::exp (std::log (r) / range.rng.skew);
        }
        else
        {
            v = start + (end - start) * r;

            // Takes off the remainder, so 3.7 with an interval of 1 becomes 3. The test for 0
            // keeps fmod from returning NaN for a range without steps.
            if (range.rng.interval != 0.0)
                v -= std::fmod (v, range.rng.interval);
        }

        // A preview is no edit: its values stay out of the undo history.
        t.setProperty (ids::Value, v, nullptr);
    }
}

void KeyboardPopup::ImagePreviewCreator::timerCallback()
{
    // Makes the timer fire once per preview.
    stopTimer();

    if (component == nullptr)
        return;

    juce::Rectangle<int> area = popup.getPreviewArea();

    // Measures the preview area in the viewport's coordinates, or in screen coordinates without
    // one, so that the picture is rendered for the size at which it appears when the popup is
    // zoomed.
    if (auto* vp = popup.findParentComponentOfClass<taiv::ZoomableViewport>())
        area = vp->getLocalArea (&popup, area);
    else
        area = popup.localAreaToGlobal (area);

    const auto cw = (float) component->getWidth(), ch = (float) component->getHeight();
    const auto aw = (float) area.getWidth(), ah = (float) area.getHeight();

    // Only nodes made from a factory path get the colour of their tag; an existing node must not
    // change. It is set before the snapshot and without undo.
    if (label.containsChar ('.'))
    {
        if (auto* n = node.get())
        {
            const auto c = popup.tagList.getColourForFactory (label.upToFirstOccurrenceOf (".", false, false));
            n->getValueTree().setProperty (ids::NodeColour, (juce::int64) c.getARGB(), nullptr);
        }
    }

    // An empty component or area would lead to a division by zero below, so no picture is taken
    // then.
    if (cw > 0.0f && ch > 0.0f && aw > 0.0f && ah > 0.0f)
    {
        // The tighter direction decides. A component of 256 x 100 in an area of 128 x 100 gives s
        // = 2 and a picture of 128 x 50; one smaller than the area is enlarged.
        const auto s = juce::jmax (cw / aw, ch / ah);
        popup.previewImage = component->createComponentSnapshot (component->getLocalBounds(), true, 1.0f / s);
        popup.repaint();
    }

    // Only the picture is needed from now on.
    component = nullptr;
}

//==============================================================================
KeyboardPopup::TagList::Tag::Tag (TagList& p, const juce::String& factoryId)
    : parent (p)
{
    setName (factoryId);
    setRepaintsOnMouseActivity (true);
    const auto w = (int) std::ceil (popupBoldFont().getStringWidthFloat (factoryId)) + 25;
    setSize (w, 28);
}

void KeyboardPopup::TagList::Tag::mouseDown (const juce::MouseEvent&)
{
    parent.toggleTag (*this);
}

void KeyboardPopup::TagList::Tag::paint (juce::Graphics& g)
{
    // The colour depends on the position among the tags, so the tag has to be looked up in its
    // list.
    const auto c = getTagColour (parent.tags.indexOf (this), parent.tags.size());
    const auto area = getLocalBounds().toFloat().reduced (2.0f);
    const auto corner = area.getHeight() / 2.0f;

    g.setFont (popupBoldFont());

    if (active)
    {
        g.setColour (c);
        g.fillRoundedRectangle (area, corner);
        g.setColour (juce::Colours::black);
    }
    else
    {
        g.setColour (c.withAlpha ((juce::uint8) 0xb2));
        g.drawRoundedRectangle (area, corner, 1.5f);
    }

    g.drawText (getName(), area, juce::Justification::centred, true);
}

KeyboardPopup::TagList::TagList (KeyboardPopup& p)
    : popup (p)
{
    // Reads the popup's network during construction, so that member has to be initialised before
    // the tag list.
    if (auto* n = p.network.get())
    {
        for (auto* f : n->getFactories())
        {
            // A factory without any path would give a tag whose search finds nothing of its own.
            if (getFactoryPaths (*f).isEmpty())
                continue;

            auto* t = tags.add (new Tag (*this, f->getId().toString()));
            addAndMakeVisible (t);
            // The sum includes the gap of 3 after each tag, as in resized(). The popup takes its
            // own width from it.
            totalWidth += t->getWidth() + 3;
        }
    }

    setSize (totalWidth, 32);
}

void KeyboardPopup::TagList::resized()
{
    int x = 0;

    for (auto* t : tags)
    {
        t->setTopLeftPosition (x, 2);
        x += t->getWidth() + 3;
    }
}

void KeyboardPopup::TagList::toggleTag (Tag& t)
{
    // Clicking the active tag a second time clears it, and the empty search text brings back the
    // full list.
    currentTag = currentTag == t.getName() ? juce::String() : t.getName();
    popup.setSearchText (currentTag);

    for (auto* other : tags)
    {
        other->active = currentTag.isNotEmpty() && currentTag == other->getName();
        other->repaint();
    }
}

juce::Colour KeyboardPopup::TagList::getTagColour (int index, int numTags)
{
    // Spreads the hues from 0.2 to just below 0.8: index 2 of 4 gives 0.5 x 0.6 + 0.2 = 0.5.
    // Without tags the division is avoided and the hue is 0.2.
    const auto hue = numTags > 0 ? (float) index / (float) numTags * 0.6f + 0.2f : 0.2f;
    return juce::Colour::fromHSV (hue, 0.3f, 1.0f, 1.0f);
}

juce::Colour KeyboardPopup::TagList::getColourForFactory (const juce::String& factoryId) const
{
    // The match is by tag name, with the saturation lowered from 0.3 to 0.18. A factory without a
    // tag gets a transparent colour.
    for (int i = 0; i < tags.size(); ++i)
        if (tags[i]->getName() == factoryId)
        {
            const auto c = getTagColour (i, tags.size());
            return c.withSaturation (c.getSaturation() * 0.6f);
        }

    return juce::Colours::transparentBlack;
}

//==============================================================================
KeyboardPopup::PopupList::Item::Item (PopupList& l, const Entry& e, bool isSelected)
    : list (l),
      selected (isSelected),
      type (e.type),
      id (e.id),
      label (e.label),
      deleteButton ("delete", this, factory)
{
    setRepaintsOnMouseActivity (true);

    const char* iconName = type == EntryType::Clipboard ? "clipboard" : type == EntryType::OldNode ? "oldnode" : "newnode";
    icon = factory.createPath (iconName);

    // Rows for the clipboard and for factory paths have no node that could be deleted, so the
    // button stays hidden there.
    if (type == EntryType::OldNode)
        addAndMakeVisible (deleteButton);
}

void KeyboardPopup::PopupList::Item::mouseDown (const juce::MouseEvent&)
{
    // Pressing selects and shows the preview; only the release inserts the node.
    list.setSelected (this, false);
}

void KeyboardPopup::PopupList::Item::mouseUp (const juce::MouseEvent& e)
{
    // The viewport scrolls by dragging, so a release at the end of a drag must not insert
    // anything.
    if (! e.mouseWasDraggedSinceMouseDown())
        list.popup.addNodeAndClose (id);
}

void KeyboardPopup::PopupList::Item::paint (juce::Graphics& g)
{
    const auto W = getWidth(), H = getHeight();
    const auto s = juce::jmin (W, H);

    // The three states add up: a selected row that is hovered and pressed reaches 0.13.
    float alpha = 0.0f;

    if (isMouseOverOrDragging (true))
        alpha += 0.02f;

    if (isMouseButtonDown (true))
        alpha += 0.05f;

    if (selected)
        alpha += 0.06f;

    if (alpha != 0.0f)
    {
        g.setColour (juce::Colours::white.withAlpha (alpha));
        g.fillRoundedRectangle (0.0f, 0.0f, (float) W, (float) H, (float) (H / 2));
    }

    auto text = getLocalBounds();
    text.removeFromLeft (s);
    text.removeFromLeft (juce::jmin (text.getWidth(), 10));

    g.setFont (popupBoldFont());
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (selected ? 0xff : 0xb2)));
    g.drawText (label, text.reduced (3), juce::Justification::centredLeft, true);

    if (! icon.isEmpty())
    {
        // Works on a copy, as the transform changes the path itself and would otherwise be applied
        // again on each repaint.
        auto p = icon;
        const juce::Rectangle<float> iconArea (6.0f, 6.0f, (float) juce::jmax (0, s - 12), (float) juce::jmax (0, H - 12));
        p.applyTransform (p.getTransformToScaleToFit (iconArea, true));
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (selected ? 0x99 : 0x4c)));
        g.fillPath (p);
    }
}

void KeyboardPopup::PopupList::Item::resized()
{
    const auto W = getWidth(), H = getHeight();
    const auto s = juce::jmin (W, H);
    deleteButton.setBounds (W - s + 3, 3, juce::jmax (0, s - 6), juce::jmax (0, H - 6));
}

void KeyboardPopup::PopupList::Item::buttonClicked (juce::Button*)
{
    // The id is a node's id here, because the button is only visible on rows of existing nodes.
    if (auto* n = list.network.get())
        n->deleteIfUnused (id);

    // The row (and this button) goes with the rebuild, so it runs later, and
    // only while the list is still there.
    juce::Component::SafePointer<PopupList> safeList (&list);

    juce::MessageManager::callAsync ([safeList]
    {
        if (auto* l = safeList.getComponent())
            l->rebuildEntries();
    });
}

KeyboardPopup::PopupList::PopupList (KeyboardPopup& p, DspNetwork* n)
    : popup (p),
      network (n)
{
}

void KeyboardPopup::PopupList::rebuildEntries()
{
    // Fixes the order of the rows: the clipboard's node first, then nodes that sit in no tree,
    // then the paths of the factories. Filtering later keeps this order.
    entries.clearQuick();

    const auto text = popup.clipboard.getText();

    if (NodeClipboard::isNodeText (text))
    {
        // A text that does not decode still gets its row, with an empty label.
        const auto tree = NodeClipboard::read (text);
        // The whole clipboard text serves as the id, which is how addNodeAndClose() can tell this
        // entry from a node id or a path; the row shows the ID property instead.
        entries.add ({ EntryType::Clipboard, text, tree[ids::ID].toString() });
    }

    if (auto* n = network.get())
    {
        for (auto* node : n->getNodeList())
            if (! node->getValueTree().getParent().isValid())
                entries.add ({ EntryType::OldNode, node->getId(), node->getId() });

        for (auto* f : n->getFactories())
        {
            f->setNetwork (n);

            for (auto& path : getFactoryPaths (*f))
                entries.add ({ EntryType::NewNode, path, path });
        }
    }

    rebuildItems (getWidth());
}

void KeyboardPopup::PopupList::rebuildItems (int minimumWidth)
{
    // Deletes the row components, so no Item pointer may be used after this call. The selection
    // survives because it is kept as an index.
    items.clear();
    listWidth = minimumWidth;
    lastMinimumWidth = minimumWidth;

    const auto font = taiv::Typefaces::getMonospaceFont (14.0f);

    for (const auto& e : entries)
    {
        if (query.isNotEmpty() && ! e.label.contains (query))
            continue;

        // items.size() is the index that the row about to be added will get, counting only rows
        // that passed the filter. A label equal to the query moves the selection to its row.
        if (e.label == query)
            selectedIndex = items.size();

        auto* item = items.add (new Item (*this, e, selectedIndex == items.size()));
        addAndMakeVisible (item);

        // The list grows to its widest label plus 20 and is never narrower than the given minimum.
        listWidth = juce::jmax (listWidth, (int) std::ceil (font.getStringWidthFloat (e.label)) + 20);
    }

    setSize (listWidth, rowHeight * items.size());
    // setSize() triggers no layout when the size stays the same, but the rows are new and need
    // their bounds in any case.
    resized();
}

void KeyboardPopup::PopupList::resized()
{
    for (int i = 0; i < items.size(); ++i)
        items[i]->setBounds (0, rowHeight * i, listWidth, rowHeight);
}

void KeyboardPopup::PopupList::setSelected (Item* item, bool force)
{
    const auto b = item != nullptr ? items.indexOf (item) : -1;

    // Repeating a selection would restart its preview. force is for the case where the index is
    // the same but another row now stands there, as after a new search.
    if (b == selectedIndex && ! force)
        return;

    selectedIndex = b;

    if (item != nullptr)
    {
        // This lays out the popup, which can rebuild the rows when the list's minimum width has
        // changed; item must not be used after it.
        popup.startPreview (item->label);

        juce::Component::SafePointer<PopupList> safeList (this);

        juce::MessageManager::callAsync ([safeList]
        {
            if (auto* l = safeList.getComponent())
                l->resized();
        });
    }
    else
    {
        popup.clearPreview();
    }

    // Goes by index and not by pointer, since the rows may be new ones by now.
    for (int i = 0; i < items.size(); ++i)
    {
        items[i]->selected = i == selectedIndex;
        items[i]->repaint();
    }
}

//==============================================================================
juce::StringArray KeyboardPopup::getFactoryPaths (const NodeFactory& f)
{
    juce::StringArray paths;

    // Joins the factory's id and the item's id with a dot, such as "core.gain"; the preview, the
    // tag colours and the help link split the text at that dot again.
    for (auto& item : f.getMonoItems())
        paths.add (f.getId().toString() + "." + item.id.toString());

    return paths;
}

juce::URL& KeyboardPopup::getDocumentationRoot()
{
    // Empty until a caller assigns an address through the reference; openHelp() does nothing as
    // long as it is.
    static juce::URL root;
    return root;
}

juce::URL KeyboardPopup::getHelpLink (const juce::String& label)
{
    const auto factoryId = label.containsChar ('.') ? label.upToFirstOccurrenceOf (".", false, false) : label;
    const auto typeId = label.containsChar ('.') ? label.fromFirstOccurrenceOf (".", false, false) : juce::String();

    // For "core.gain" the address ends in scriptnode/list/core/gain.html.
    return getDocumentationRoot().getChildURL ("scriptnode").getChildURL ("list").getChildURL (factoryId).getChildURL (typeId + ".html");
}

KeyboardPopup::KeyboardPopup (NodeBase* c, int index, taiv::Clipboard& cb)
    : insertIndex (index),
      container (c),
      network (c != nullptr ? c->getRootNetwork() : nullptr),
      clipboard (cb),
      list (*this, network.get()),
      helpButton ("help", nullptr, factory)
{
    // Collects the entries once. The rows made here are provisional, as the width they need is
    // only known at the end of this constructor.
    list.rebuildEntries();

    scrollbarLaf.bg = juce::Colours::transparentBlack;
    viewport.setLookAndFeel (&scrollbarLaf);
    setName ("Create Node");

    addAndMakeVisible (helpButton);
    addAndMakeVisible (tagList);
    addAndMakeVisible (searchField);

    searchField.setFont (taiv::Typefaces::getMonospaceFont (14.0f));
    searchField.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xccffffff));
    searchField.setColour (juce::TextEditor::highlightColourId, juce::Colour (0x8090ffb1));
    searchField.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff90ffb1));
    searchField.setSelectAllWhenFocused (true);
    searchField.addListener (this);

    addAndMakeVisible (viewport);
    // The list is a member of the popup, so the viewport is told not to delete it.
    viewport.setViewedComponent (&list, false);
    viewport.setScrollBarThickness (14);
    viewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);

    helpButton.addListener (this);
    setSize (tagList.totalWidth, popupHeight);
    // A key listener is asked before the text field handles a key itself, which is how the arrow,
    // return and escape keys reach the list while the field has the focus.
    searchField.addKeyListener (this);

    list.rebuildItems (tagList.totalWidth / 2 - viewport.getScrollBarThickness());
}

KeyboardPopup::~KeyboardPopup()
{
    searchField.removeKeyListener (this);
    searchField.removeListener (this);
    helpButton.removeListener (this);
    // A pending preview works with the popup's tags and image, so it goes while those still exist.
    // The viewport then lets go of the list and of the look and feel, which are members too and
    // must not be referred to once destroyed.
    previewCreator = nullptr;
    viewport.setViewedComponent (nullptr, false);
    viewport.setLookAndFeel (nullptr);
}

void KeyboardPopup::resized()
{
    const auto W = getWidth(), H = getHeight();
    const auto R = juce::jmax (0, juce::jmin (H, 32) - 6);

    auto top = juce::Rectangle<int> (3, 3, juce::jmax (0, W - 6), R);
    const auto side = juce::jmin (R, top.getWidth());

    helpButton.setBounds (top.removeFromRight (side).reduced (2));
    // Keeps a square free at the left for the magnifying glass that paint() draws there.
    top.removeFromLeft (side);
    searchField.setBounds (top.reduced (8, 0));

    // Down from the top come 32 for the search row, 10 of gap, 32 for the tags and 10 of gap. At
    // the height of 324 this leaves 240 for the list, which is ten rows.
    auto rest = getLocalBounds();
    rest.removeFromTop (juce::jmin (32, rest.getHeight()));
    rest.removeFromTop (juce::jmin (10, rest.getHeight()));
    tagList.setBounds (rest.removeFromTop (juce::jmin (32, rest.getHeight())));

    // A layout runs inside a row's own mouse press (a selection shows a
    // preview): rows made again then would take the release from the press.
    // They are made again only when their width changes.
    const auto minimumWidth = tagList.totalWidth / 2 - viewport.getScrollBarThickness();

    if (minimumWidth != list.lastMinimumWidth)
        list.rebuildItems (minimumWidth);

    rest.removeFromTop (juce::jmin (10, rest.getHeight()));
    viewport.setBounds (rest.withWidth (W / 2));

    if (oneLiner != nullptr)
    {
        const auto h = juce::jmin (viewport.getHeight(), 32);
        oneLiner->setBounds (W / 2, H - h, W - W / 2, h);
    }
}

juce::Rectangle<int> KeyboardPopup::getPreviewArea() const
{
    const auto vb = viewport.getBounds();
    const auto h = juce::jmax (vb.getHeight() - 20, 0);
    // The margin is 10 on each side, and 32 is kept free at the bottom for the description line.
    // With a popup of 600 x 324 the area is (310, 94, 280, 188), and the line starts at 292.
    return { getWidth() / 2 + 10, vb.getY() + 10, juce::jmax (vb.getWidth() - 20, 0), h - juce::jmin (h, 32) };
}

void KeyboardPopup::paint (juce::Graphics& g)
{
    // A magnifying glass, upside down like the icon it stands for.
    juce::Path glass;
    glass.addEllipse (0.0f, 0.0f, 12.0f, 12.0f);
    glass.addEllipse (2.0f, 2.0f, 8.0f, 8.0f);
    glass.addRectangle (9.5f, 10.5f, 8.0f, 2.5f);
    glass.setUsingNonZeroWinding (false);
    glass.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi));
    // The rotation turns the shape about the origin and out of the visible area; fitting it to the
    // box brings it back.
    glass.applyTransform (glass.getTransformToScaleToFit ({ 6.0f, 6.0f, 20.0f, 20.0f }, true));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
    g.fillPath (glass);

    const auto area = getPreviewArea();

    if (previewImage.isValid())
    {
        // Images are drawn with the opacity of the current colour, so without this the picture
        // would take on the alpha of the magnifying glass.
        g.setOpacity (1.0f);
        g.drawImageWithin (previewImage, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                           juce::RectanglePlacement::centred);
    }
    else
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x0d));
        g.fillRoundedRectangle (area.reduced (3).toFloat(), 10.0f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
        g.setFont (popupBoldFont());
        g.drawText ("Nothing selected", area, juce::Justification::centred, true);
    }
}

void KeyboardPopup::setSearchText (const juce::String& text)
{
    // Sets the text without a change message; textEditorTextChanged() calls this method and would
    // otherwise be triggered by it again.
    searchField.setText (text, false);
    list.query = searchField.getText().toLowerCase();
    // The rows have to match the new query before the first of them can be selected.
    list.rebuildItems (list.getWidth());
    list.selectedIndex = 0;
    // Forced, because the index was just set to 0 and the call would otherwise return before it
    // starts the preview. Without a row the preview is cleared.
    list.setSelected (list.getItem (0), true);
    list.rebuildItems (tagList.totalWidth / 2 - viewport.getScrollBarThickness());
    resized();
}

void KeyboardPopup::textEditorTextChanged (juce::TextEditor&)
{
    setSearchText (searchField.getText());
}

void KeyboardPopup::startPreview (const juce::String& label)
{
    // The new preview is built before the old one is destroyed, which also stops the old one's
    // timer. The previous picture stays visible until the new one is taken.
    previewCreator = std::make_unique<ImagePreviewCreator> (*this, network.get(), label);

    juce::String description;

    if (auto* n = previewCreator->node.get())
        description = n->getNodeDescription();

    oneLiner = std::make_unique<OneLiner> (description);
    addAndMakeVisible (*oneLiner);
    // Gives the new description line its bounds, which resized() only does once the line exists.
    resized();
}

void KeyboardPopup::clearPreview()
{
    // Dropping the creator stops a snapshot that is still pending, which would otherwise fill the
    // image again.
    previewCreator = nullptr;
    previewImage = {};
    repaint();
}

void KeyboardPopup::selectByKey (int targetIndex)
{
    list.setSelected (list.getItem (targetIndex), false);

    const auto top = rowHeight * targetIndex, bottom = top + rowHeight;
    const auto visible = viewport.getViewArea();

    // Scrolls only as far as needed. With 240 visible from the top, row 12 spans 288 to 312 and
    // moves the view to 72.
    if (top < visible.getY())
        viewport.setViewPosition (0, top);
    else if (bottom > visible.getBottom())
        viewport.setViewPosition (0, bottom - visible.getHeight());

    auto* selected = list.getItem (list.selectedIndex);
    // Shows the label without a change message, so the query stays the same and the list is not
    // filtered down to the selected row.
    searchField.setText (selected != nullptr ? selected->label : juce::String(), false);
}

bool KeyboardPopup::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Combinations with a modifier are left to the text field.
    if (key.getModifiers().isAnyModifierKeyDown())
        return false;

    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::escapeKey)
    {
        // An empty id inserts nothing and only closes the popup.
        addNodeAndClose ({});
        return false;
    }

    if (code == juce::KeyPress::F1Key)
    {
        openHelp();
        return true;
    }

    if (code == juce::KeyPress::returnKey)
    {
        auto* item = list.getItem (list.selectedIndex);
        addNodeAndClose (item != nullptr ? item->id : juce::String());
        return true;
    }

    if (code == juce::KeyPress::downKey)
    {
        selectByKey (juce::jmin (list.selectedIndex + 1, list.items.size()));
        return true;
    }

    if (code == juce::KeyPress::upKey)
    {
        // Stops at the first row: an index of 3 gives 2, while 0 and the -1 of no selection both
        // give 0.
        selectByKey (juce::jmax (list.selectedIndex, 1) - 1);
        return true;
    }

    return false;
}

void KeyboardPopup::buttonClicked (juce::Button*)
{
    openHelp();
}

void KeyboardPopup::openHelp()
{
    // No documentation site is set: there is nothing to open.
    if (getDocumentationRoot().isEmpty())
        return;

    auto* item = list.getItem (list.selectedIndex);
    const auto link = getHelpLink (item != nullptr ? item->label : juce::String());

    if (auto& launch = taiv::MarkdownParser::DefaultLinkResolver::getBrowserLauncher())
        launch (link);
}

void KeyboardPopup::addNodeAndClose (const juce::String& id)
{
    // The deferred steps may run when the popup is gone, so they capture weak references and
    // copies and never the popup itself.
    juce::Component::SafePointer<taiv::ZoomableViewport> viewportRef (findParentComponentOfClass<taiv::ZoomableViewport>());
    juce::WeakReference<NodeBase> containerRef (container);
    const auto index = insertIndex;

    auto closePopup = [viewportRef]
    {
        // Showing a null component is what takes the popup down.
        if (auto* vp = viewportRef.getComponent())
            vp->showModalWindow (nullptr, {});
    };

    if (! NodeClipboard::isNodeText (id))
    {
        juce::MessageManager::callAsync ([viewportRef, containerRef, id, index, closePopup]
        {
            auto* c = containerRef.get();
            auto* n = c != nullptr ? c->getRootNetwork() : nullptr;

            if (id.isNotEmpty() && n != nullptr)
            {
                // An id of an existing node is found here and that node is used; a factory path is
                // not an id, so it falls through to create(). With an empty id only the closing
                // below takes place.
                auto existing = n->get (id);
                auto* node = dynamic_cast<NodeBase*> (existing.getObject());

                if (node == nullptr)
                    node = dynamic_cast<NodeBase*> (n->create (id, {}).getObject());

                if (node != nullptr)
                    insertIntoContainer (*n, *c, *node, index);
            }

            closePopup();
        });

        return;
    }

    // The clipboard is read now: the popup, and the tile that owns the
    // clipboard, may be gone when the step runs.
    const auto text = clipboard.getText();

    juce::MessageManager::callAsync ([containerRef, text, index, closePopup]
    {
        // Closes first, so that none of the early returns below can leave the popup open.
        closePopup();

        // The container may have been deleted since the click; its network is then null as well
        // and nothing is pasted.
        auto* c = containerRef.get();
        auto* n = c != nullptr ? c->getRootNetwork() : nullptr;

        if (n == nullptr || ! NodeClipboard::isNodeText (text))
            return;

        auto tree = NodeClipboard::read (text);

        if (! tree.isValid())
            return;

        if (auto* node = n->createNodeFromTree (n->isPolyphonic(), tree, true))
            insertIntoContainer (*n, *c, *node, index);

        closePopup();
    });
}

//==============================================================================
void showNodeCreationPopup (juce::Component& canvas, NodeBase* container, int insertIndex)
{
    if (container == nullptr || container->getRootNetwork() == nullptr)
        return;

    // The canvas may be the viewport itself or lie somewhere inside one. Without a viewport there
    // is nothing that could show the popup.
    auto* viewport = dynamic_cast<taiv::ZoomableViewport*> (&canvas);

    if (viewport == nullptr)
        viewport = canvas.findParentComponentOfClass<taiv::ZoomableViewport>();

    if (viewport == nullptr)
        return;

    // Without a tile the desktop's clipboard is read, and without a desktop
    // there is no clipboard to read.
    static taiv::MemoryClipboard headlessClipboard;
    auto* tile = canvas.findParentComponentOfClass<taiv::FloatingTile>();
    auto& clipboard = tile != nullptr ? tile->getClipboard()
                    : taiv::platform::hasDesktop() ? taiv::Clipboard::getSystemClipboard() : headlessClipboard;

    // The area has to be in the viewport's coordinates, so the bounds of a canvas inside it are
    // converted.
    const auto area = viewport == &canvas ? canvas.getLocalBounds()
                                          : viewport->getLocalArea (&canvas, canvas.getLocalBounds());
    viewport->showModalWindow (new KeyboardPopup (container, insertIndex, clipboard), area);
}

} // namespace scriptnode
