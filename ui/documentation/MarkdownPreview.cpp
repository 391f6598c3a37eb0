/*
 * Shows documentation pages with a table of contents, a top bar, a search popup and editing tools.
 * Tree entries, links and search hits all navigate through the renderer, which reports parsed text
 * to newTextParsed; that updates the tree, the layout and the page. Block positions are not
 * stored: drawing, hit tests, selection and search walk the elements and add up top margins and
 * heights. Menus and questions answer later, through callbacks that hold weak pointers. The
 * TaivMarkdownPreview methods open pages in editor tabs and run a DocUpdaterDialog whenever
 * editing is switched.
 */
#include "ui/documentation/MarkdownPreview.h"

#include "controller/MainController.h"
#include "controller/settings/GlobalSettingManager.h"
#include "core/ids/SettingIds.h"
#include "core/ids/Typefaces.h"
#include "core/platform/Platform.h"
#include "core/util/CheckedNumber.h"
#include "ui/documentation/DocUpdaterDialog.h"
#include "ui/documentation/MarkdownEditorPanel.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/floating_tiles/FloatingTileContainer.h"
#include "widgets/markdown/MarkdownDatabaseHolder.h"
#include "widgets/markdown/MarkdownElements.h"

namespace taiv
{

//==============================================================================
void ViewportWithScrollCallback::removeListener (Listener* l)
{
    // Runs backwards so that a removal doesn't shift entries still to be checked. Entries whose
    // listener has been deleted go in the same pass.
    for (int i = listeners.size(); --i >= 0;)
        if (listeners[i].get() == nullptr || listeners[i].get() == l)
            listeners.remove (i);
}

void ViewportWithScrollCallback::visibleAreaChanged (const juce::Rectangle<int>& area)
{
    lastVisibleArea = area;

    // The index moves on only past a live listener. With [A, deleted, B], A is called at 0, the
    // entry at 1 is removed, B slides to 1 and is called next.
    for (int i = 0; i < listeners.size();)
    {
        if (auto* l = listeners[i].get())
        {
            l->visibleAreaScrolled (area);
            ++i;
        }
        else
        {
            listeners.remove (i);
        }
    }
}

//==============================================================================
MarkdownPreview::MarkdownDatabaseTreeview::Item::Item (const MarkdownDataBase::Item& i, MarkdownPreview& p)
    : item (i), parent (p)
{
    // Each entry registers with the tree and unregisters in its destructor, so the entries must be
    // deleted while the tree still exists.
    parent.toc.tree.addKeyListener (this);
}

MarkdownPreview::MarkdownDatabaseTreeview::Item::~Item()
{
    parent.toc.tree.removeKeyListener (this);
}

juce::String MarkdownPreview::MarkdownDatabaseTreeview::Item::getUniqueName() const
{
    // The anchor is part of the name, so two headlines of the same page don't share one.
    return item.url.toString (DocLink::PathAndAnchor);
}

void MarkdownPreview::MarkdownDatabaseTreeview::Item::itemOpennessChanged (bool isNowOpen)
{
    // An always-open entry keeps its children when the tree view closes it.
    if (item.isAlwaysOpen && ! isNowOpen)
        return;

    // Children exist only while their entry is open: they are created on opening and deleted on
    // closing. Searches over the tree therefore see nothing below a closed entry.
    clearSubItems();

    if (! isNowOpen)
        return;

    const auto current = parent.renderer.getLastLink();

    for (const auto& child : item.children)
    {
        // An entry without a title is left out, together with everything below it.
        if (child.tocString.isEmpty())
            continue;

        auto* entry = new Item (child, parent);
        addSubItem (entry);

        // Opening an entry runs this method on it in turn, so the tree unfolds level by level down
        // to the current page.
        if (child.isAlwaysOpen || current.isBelow (child.url))
            entry->setOpen (true);
    }
}

juce::Font MarkdownPreview::MarkdownDatabaseTreeview::Item::getFont() const
{
    const auto& s = parent.internalComponent.styleData;
    auto f = s.useSpecialBoldFont ? s.boldFont : MarkdownStyleData::getBoldFont (s.f.withHeight (s.fontSize));
    // The height is fixed, so zooming the page, which changes styleData.fontSize, leaves the tree
    // as it is.
    return f.withHeight (16.0f);
}

// The width that shows this entry and all its open children in full: indent, text and 30 pixels of
// room. An indent of 20 and a text 99.4 wide give 20 + 100 + 30 = 150. MarkdownPreview::resized
// sizes the tree by the root's value.
int MarkdownPreview::MarkdownDatabaseTreeview::Item::getItemWidth() const
{
    auto w = getItemPosition (false).getX() + (int) std::ceil (getFont().getStringWidthFloat (item.tocString)) + 30;

    for (int i = 0; i < getNumSubItems(); ++i)
        w = juce::jmax (w, getSubItem (i)->getItemWidth());

    return w;
}

void MarkdownPreview::MarkdownDatabaseTreeview::Item::paintItem (juce::Graphics& g, int width, int height)
{
    if (isSelected())
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
        g.fillRoundedRectangle (juce::Rectangle<int> (0, 0, width, height).toFloat(), 2.0f);
    }

    // Bar and text shrink with the entry instead of going negative: at width 2 the bar is 2 wide,
    // the text starts at 2 and has width 0.
    const auto barWidth = juce::jmax (0, juce::jmin (width, 3));
    g.setColour (item.colour);
    g.fillRect (0, 1, barWidth, juce::jmax (0, height - 2));

    const auto x = barWidth + juce::jmin (width - barWidth, 5);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xcc));
    g.setFont (getFont());
    g.drawText (item.tocString, x, 0, juce::jmax (0, width - x), height, juce::Justification::centredLeft, true);
}

void MarkdownPreview::MarkdownDatabaseTreeview::Item::itemClicked (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        parent.showEditingMenu (item.url);
        return;
    }

    // Opened before navigating, so the headlines of the page are in the tree when the new link is
    // looked up.
    setOpen (true);
    gotoLink();
}

bool MarkdownPreview::MarkdownDatabaseTreeview::Item::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Every entry listens to the tree's keys: only the selected one opens its page.
    if (key.getKeyCode() != juce::KeyPress::returnKey || ! isSelected())
        return false;

    gotoLink();
    return true;
}

void MarkdownPreview::MarkdownDatabaseTreeview::Item::gotoLink()
{
    parent.closeSearchResults();
    // The entry's URL gets the preview's present root, which can have changed since the entry was
    // built.
    parent.renderer.navigateToLink (item.url.withRoot (parent.rootDirectory));
}

//==============================================================================
MarkdownPreview::MarkdownDatabaseTreeview::MarkdownDatabaseTreeview (MarkdownPreview& p) : parent (p)
{
    parent.getHolder().addDatabaseListener (this);

    addAndMakeVisible (tree);
    tree.setColour (juce::TreeView::backgroundColourId, bgColour);
    // paintItem draws its own highlight, so the tree's is made invisible.
    tree.setColour (juce::TreeView::selectedItemBackgroundColourId, juce::Colours::transparentBlack);
    tree.setColour (juce::TreeView::linesColourId, juce::Colours::red);
    tree.setRootItemVisible (false);
    tree.getViewport()->setScrollBarsShown (true, false, false, false);

    // The first fill takes the same posted route as a later rebuild. It thus runs after the
    // preview's constructor has ended, which matters because the entries reach through the preview
    // to this tree.
    databaseWasRebuild();
}

MarkdownPreview::MarkdownDatabaseTreeview::~MarkdownDatabaseTreeview()
{
    parent.getHolder().removeDatabaseListener (this);
    // The tree view doesn't own its root, so it lets go of it before the entries are deleted. Both
    // steps happen here, while the tree member that the entries unregister from is still alive.
    tree.setRootItem (nullptr);
    rootItem.reset();
}

void MarkdownPreview::MarkdownDatabaseTreeview::databaseWasRebuild()
{
    // The tree can be deleted before the posted call runs; the weak reference then turns the call
    // into nothing.
    juce::WeakReference<MarkdownDatabaseTreeview> safeThis (this);

    juce::MessageManager::callAsync ([safeThis]
    {
        if (auto* t = safeThis.get())
            t->rebuildNow();
    });
}

void MarkdownPreview::MarkdownDatabaseTreeview::rebuildNow()
{
    // Detached first, because the next line deletes the old root that the tree view still points
    // to.
    tree.setRootItem (nullptr);
    rootItem = std::make_unique<Item> (parent.getHolder().getDatabase().rootItem, parent);
    tree.setRootItem (rootItem.get());
    rootItem->setOpen (true);
    resized();

    // A single top-level entry is unfolded at once. Closing it first makes sure that its openness
    // changes, since setOpen does nothing when the state stays the same and the children would not
    // be created.
    if (rootItem->getNumSubItems() == 1)
    {
        auto* only = rootItem->getSubItem (0);
        only->setOpen (false);
        only->setOpen (true);
    }

    // Makes up for a setCurrentLink that came before the tree was built or whose link had no entry
    // then.
    if (pendingLink.isValid() && pendingLink.toString (DocLink::PathAndAnchor) != "/")
    {
        // A copy is needed: setCurrentLink empties pendingLink when it succeeds, and the anchor is
        // still read afterwards.
        const auto link = pendingLink;
        setCurrentLink (link);
        scrollToAnchor (link.getAnchor().trimCharactersAtStart ("#"));
        repaint();
    }
}

// Depth-first search over the entries that exist at the moment. A link below a closed entry gives
// null, which is why setCurrentLink calls openItemsForLink first.
MarkdownPreview::MarkdownDatabaseTreeview::Item*
MarkdownPreview::MarkdownDatabaseTreeview::findItem (Item* entry, const DocLink& link)
{
    if (entry == nullptr)
        return nullptr;

    if (entry->item.url.toString (DocLink::Complete) == link.toString (DocLink::Complete))
        return entry;

    for (int i = 0; i < entry->getNumSubItems(); ++i)
        if (auto* found = findItem (dynamic_cast<Item*> (entry->getSubItem (i)), link))
            return found;

    return nullptr;
}

// Opens entries on trial until the link turns up and answers whether it did. The entry that
// matches is not opened itself; the caller does that.
bool MarkdownPreview::MarkdownDatabaseTreeview::openItemsForLink (Item* entry, const DocLink& link)
{
    if (entry == nullptr)
        return false;

    if (entry->item.url.toString (DocLink::Complete) == link.toString (DocLink::Complete))
        return true;

    // Opening creates the children that the loop below goes through.
    entry->setOpen (true);

    for (int i = 0; i < entry->getNumSubItems(); ++i)
        if (openItemsForLink (dynamic_cast<Item*> (entry->getSubItem (i)), link))
            return true;

    // Nothing found in this branch: closing it leaves the path to the link as the part that was
    // unfolded by the search.
    entry->setOpen (false);
    return false;
}

void MarkdownPreview::MarkdownDatabaseTreeview::setCurrentLink (const DocLink& link)
{
    if (! link.isValid())
        return;

    // The tree is filled by a posted call, so a page can be shown before there is a root. The link
    // waits for rebuildNow.
    if (rootItem == nullptr)
    {
        pendingLink = link;
        return;
    }

    bool found = false;

    // The call stands left of the || on purpose: with found first, it would be skipped after a
    // hit, and the remaining top-level entries would not be closed.
    for (int i = 0; i < rootItem->getNumSubItems(); ++i)
        found = openItemsForLink (dynamic_cast<Item*> (rootItem->getSubItem (i)), link) || found;

    if (! found)
        return;

    if (auto* entry = findItem (rootItem.get(), link))
    {
        entry->setSelected (true, true, juce::sendNotification);
        entry->setOpen (true);
        tree.scrollToKeepItemVisible (entry);
    }

    pendingLink = {};
}

void MarkdownPreview::MarkdownDatabaseTreeview::scrollToAnchor (const juce::String& anchor)
{
    // Scrolling reports positions through CustomViewport even before the tree has been filled.
    if (rootItem == nullptr)
        return;

    // The anchor replaces the one of the last link, so an empty anchor selects the entry of the
    // page itself.
    const auto link = parent.renderer.getLastLink().withAnchor (anchor);

    if (auto* entry = findItem (rootItem.get(), link))
    {
        entry->setSelected (true, true, juce::sendNotification);
        tree.scrollToKeepItemVisible (entry);
    }
}

//==============================================================================
MarkdownPreview::CustomViewport::CustomViewport (MarkdownPreview& p) : parent (p)
{
    fader.addScrollBarToAnimate (getVerticalScrollBar());
    setScrollBarThickness (13);
}

void MarkdownPreview::CustomViewport::visibleAreaChanged (const juce::Rectangle<int>& area)
{
    const auto& r = parent.renderer;
    MarkdownParser::Headline* headline = nullptr;
    int headlineIndex = -1;
    float sum = 0.0f;

    for (int i = 0; i < r.getNumElements(); ++i)
    {
        auto* e = r.getElement (i);

        if (auto* h = dynamic_cast<MarkdownParser::Headline*> (e))
        {
            headline = h;
            headlineIndex = i;
        }

        sum += (float) e->getTopMargin() + e->cachedHeight;

        // Stops at the block that reaches the view's top edge, leaving the last headline up to
        // there. With blocks 40, 100 and 40 high and the view at 150, the sums are 40, 140 and
        // 180: the third block ends the walk, and if it is a headline it is the current one.
        if (sum >= (float) area.getY())
            break;
    }

    // The first headline is the page's own title: its entry is the page itself.
    const auto anchor = (headline != nullptr && headlineIndex != 0) ? headline->anchor : juce::String();
    parent.toc.scrollToAnchor (anchor);

    // Passes the area on to the registered listeners; without this call the renderer's scroller
    // would hear nothing.
    ViewportWithScrollCallback::visibleAreaChanged (area);
}

//==============================================================================
MarkdownPreview::InternalComponent::InternalComponent (MarkdownPreview& p) : parent (p)
{
    parent.renderer.addListener (this);
}

MarkdownPreview::InternalComponent::~InternalComponent()
{
    parent.renderer.removeListener (this);
}

void MarkdownPreview::InternalComponent::setNewText (const juce::String& text, bool scrollToTop)
{
    parent.renderer.setMarkdownText (text);
    parent.renderer.parse();

    if (scrollToTop)
        parent.viewport.setViewPosition (0, 0);
}

void MarkdownPreview::InternalComponent::newTextParsed (juce::Result r)
{
    errorMessage = r.wasOk() ? juce::String() : r.getErrorMessage();
    // The rectangle was measured on the previous text and would mark a random place on the new
    // one.
    highlightArea = {};

    // Comes before resized, because entries that open here can widen the tree, and resized takes
    // the tree's width from them.
    parent.toc.setCurrentLink (parent.renderer.getLastLink());
    parent.resized();
    repaint();
}

void MarkdownPreview::InternalComponent::scrollRequested (float y)
{
    if (! parent.renderer.suspendScrolling)
        parent.viewport.setViewPosition (0, juce::roundToInt (y));
}

void MarkdownPreview::InternalComponent::setZoomFactor (float newZoom)
{
    zoomFactor = checkedFloat (newZoom, zoomFactor, 0.5f, 3.0f);
    // Computed from the base size and not from the present one, so repeated zooming doesn't pile
    // up rounding errors.
    styleData.fontSize = baseFontSize * zoomFactor;
    parent.renderer.setStyleData (styleData);

    // The text is parsed again so that its blocks take the new font size.
    if (parent.renderer.getMarkdownText().isNotEmpty())
        parent.renderer.parse();

    parent.resized();
    repaint();
}

void MarkdownPreview::InternalComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (styleData.backgroundColour));

    // An error takes the place of the whole page.
    if (errorMessage.isNotEmpty())
    {
        g.setColour (juce::Colour (styleData.textColour));
        g.setFont (styleData.f.withHeight (styleData.fontSize));
        g.drawText (errorMessage, getLocalBounds(), juce::Justification::centred);
        return;
    }

    const auto visible = parent.viewport.getViewArea();
    float y = 0.0f;

    // Selected blocks get a faint frame so the copy is visible.
    for (int i = 0; i < parent.renderer.getNumElements(); ++i)
    {
        auto* e = parent.renderer.getElement (i);
        // The margin is added before the frame and the height after it, so the frame leaves the
        // margin free: margin 10 and height 30 give a frame from 10 to 40.
        y += (float) e->getTopMargin();

        if (e->selected)
        {
            g.setColour (juce::Colour (styleData.linkColour).withAlpha (0.1f));
            g.fillRect (juce::Rectangle<float> (0.0f, y, (float) getWidth(), e->cachedHeight));
        }

        y += e->cachedHeight;
    }

    parent.renderer.draw (g, getLocalBounds().toFloat(), visible);

    if (! selectionArea.isEmpty())
    {
        g.setColour (juce::Colour (styleData.headlineColour).withAlpha ((juce::uint8) 0x33));
        g.fillRect (selectionArea);
    }

    if (! highlightArea.isEmpty())
    {
        g.setColour (juce::Colours::red.withAlpha (0.3f));
        g.fillRect (highlightArea);
    }
}

// Margins belong to no block here. With margin 10 and height 30 the first block answers for 10 up
// to, but not including, 40; position 5 gives -1, as does one below the last block.
int MarkdownPreview::InternalComponent::getElementIndexAt (float yPos) const
{
    float y = 0.0f;

    for (int i = 0; i < parent.renderer.getNumElements(); ++i)
    {
        auto* e = parent.renderer.getElement (i);
        const auto top = y + (float) e->getTopMargin();
        y = top + e->cachedHeight;

        if (yPos >= top && yPos < y)
            return i;
    }

    return -1;
}

// Finds the link under a position on the page. Unlike in getElementIndexAt, the top margin counts
// as part of the block, since the link areas are measured from the block's top edge including it.
MarkdownParser::HyperLink MarkdownPreview::InternalComponent::getLinkAt (juce::Point<int> position) const
{
    const auto width = (float) getWidth();
    const auto p = position.toFloat();

    if (p.x < 0.0f || p.x >= width)
        return {};

    float top = 0.0f;

    for (int i = 0; i < parent.renderer.getNumElements(); ++i)
    {
        auto* e = parent.renderer.getElement (i);
        const auto bottom = top + (float) e->getTopMargin() + e->getHeightForWidthCached (width);

        if (p.y < bottom && top <= p.y)
        {
            const MarkdownParser::HyperLink* best = nullptr;

            // Where links overlap, the smallest area wins: one of 50 x 20 (1000) lying inside one
            // of 200 x 100 (20000) can still be clicked.
            for (const auto& l : e->hyperLinks)
                if (l.valid && l.area.contains (p.x, p.y - top))
                    if (best == nullptr || l.area.getWidth() * l.area.getHeight() < best->area.getWidth() * best->area.getHeight())
                        best = &l;

            // Returned as a copy, so it stays usable when following the link replaces the
            // elements.
            if (best != nullptr)
                return *best;
        }

        top = bottom;
    }

    return {};
}

// The anchor of the last headline at or above y. It is empty above the first headline and for a
// headline that opens the page, where the link means the page as a whole.
juce::String MarkdownPreview::InternalComponent::getAnchorAt (float y) const
{
    float top = 0.0f;
    juce::String anchor;

    for (int i = 0; i < parent.renderer.getNumElements(); ++i)
    {
        auto* e = parent.renderer.getElement (i);

        if (auto* h = dynamic_cast<MarkdownParser::Headline*> (e))
            anchor = i == 0 ? juce::String() : h->anchor;

        top += (float) e->getTopMargin() + (float) (int) e->cachedHeight;

        if (y < top)
            break;
    }

    return anchor;
}

// The tooltip falls back to the link's address when the link has no text of its own.
void MarkdownPreview::InternalComponent::mouseMove (const juce::MouseEvent& e)
{
    const auto link = getLinkAt (e.getPosition());

    if (! link.valid)
        setTooltip ({});
    else
        setTooltip (link.tooltip.isNotEmpty() ? link.tooltip : link.url.toString (DocLink::PathAndAnchor));

    setMouseCursor (link.valid ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void MarkdownPreview::InternalComponent::mouseEnter (const juce::MouseEvent&)
{
    setMouseCursor (selectMode ? juce::MouseCursor::IBeamCursor : juce::MouseCursor::DraggingHandCursor);
}

void MarkdownPreview::InternalComponent::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void MarkdownPreview::InternalComponent::mouseDown (const juce::MouseEvent& e)
{
    parent.closeSearchResults();

    if (selectMode)
    {
        // A new press starts a new selection, so the blocks chosen by an earlier drag are
        // released.
        selectionArea = { e.x, e.y, 0, 0 };

        for (auto* element : parent.renderer.elements)
            element->selected = false;

        repaint();
    }

    if (! e.mods.isRightButtonDown())
        return;

    auto* service = parent.getDialogService();

    if (service == nullptr)
        return;

    auto& undo = parent.renderer.getUndoManager();
    juce::PopupMenu m;
    m.addItem (BackItem, "Back", undo.canUndo());
    m.addItem (ForwardItem, "Forward", undo.canRedo());
    parent.addEditingMenuItems (m);

    // Worked out now and not in the callback, because another page may be showing by the time the
    // menu answers.
    const auto link = parent.renderer.getLastLink().withAnchor (getAnchorAt ((float) e.y));
    juce::Component::SafePointer<InternalComponent> safeThis (this);

    service->showMenu (m, {}, [safeThis, link] (int result)
    {
        auto* page = safeThis.getComponent();

        if (page == nullptr)
            return;

        if (result == ForwardItem)
        {
            page->parent.renderer.getUndoManager().redo();
            page->repaint();
        }
        else if (result == BackItem)
        {
            page->parent.renderer.getUndoManager().undo();
            page->repaint();
        }

        // Back and Forward arrive here too and end in the default case, which does nothing.
        page->parent.handleEditingMenuResult (result, link);
    },
    [safeThis] { return safeThis != nullptr; });
}

void MarkdownPreview::InternalComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (! selectMode)
        return;

    const auto start = e.getMouseDownPosition();
    // Built from two corner points, which the rectangle puts in order, so dragging upwards works
    // as well.
    selectionArea = juce::Rectangle<int> (start, e.getPosition());

    float top = 0.0f;

    for (auto* element : parent.renderer.elements)
    {
        const auto bottom = top + (float) element->getTopMargin() + element->cachedHeight;
        // Touching a block is enough to select it whole. A drag from 50 to 120 over blocks at
        // 0-40, 40-100 and 100-160 selects the second and the third.
        element->selected = (float) selectionArea.getBottom() > top && (float) selectionArea.getY() < bottom;
        top = bottom;
    }

    repaint();
}

void MarkdownPreview::InternalComponent::mouseUp (const juce::MouseEvent& e)
{
    // Removes the drawn rectangle; the blocks keep their selected flag, which the copy shortcut
    // reads later.
    selectionArea = {};

    // A link opens also in select mode and at the end of a drag.
    if (e.mods.isLeftButtonDown())
    {
        // On release JUCE's modifiers still name the button that has just gone up, so the check
        // above works in mouseUp.
        const auto link = getLinkAt (e.getPosition());

        if (link.valid)
            parent.renderer.navigateToLink (link.url.withRoot (parent.rootDirectory));
    }

    repaint();
}

void MarkdownPreview::InternalComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& d)
{
    if (e.mods.isCommandDown())
    {
        // A wheel step of 0.5 changes the zoom by 0.1.
        setZoomFactor (zoomFactor + d.deltaY * 0.2f);
        return;
    }

    // The base class hands the event to the parent, which is how the viewport gets to scroll.
    juce::Component::mouseWheelMove (e, d);
}

void MarkdownPreview::InternalComponent::mouseMagnify (const juce::MouseEvent&, float scaleFactor)
{
    setZoomFactor (zoomFactor * scaleFactor);
}

//==============================================================================
juce::Path MarkdownPreview::Topbar::TopbarPaths::createPath (const juce::String& name) const
{
    // Names are compared in their sanitized form, such as "back" for the button "Back". A name
    // without a case below, for example "Select" or "Rebuild", gets a plain square.
    const auto id = DocLink::Helpers::getSanitizedFilename (name);
    juce::Path p;

    if (id == "back")
        p.addTriangle (1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.5f);
    else if (id == "forward")
        p.addTriangle (0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f);
    else if (id == "search")
    {
        p.addEllipse (0.0f, 0.0f, 0.7f, 0.7f);
        p.addEllipse (0.1f, 0.1f, 0.5f, 0.5f);
        // With even-odd filling the smaller circle becomes a hole and the two make a ring.
        p.setUsingNonZeroWinding (false);
        p.addLineSegment ({ 0.6f, 0.6f, 1.0f, 1.0f }, 0.12f);
    }
    else if (id == "toc" || id == "book")
    {
        // Four bars with tops at 0, 0.28, 0.56 and 0.84; the last one ends at 0.84 + 0.16 = 1.
        for (int i = 0; i < 4; ++i)
            p.addRectangle (0.0f, (float) i * 0.28f, 1.0f, 0.16f);
    }
    else if (id == "sun")
        p.addEllipse (0.0f, 0.0f, 1.0f, 1.0f);
    else if (id == "night")
    {
        p.addPieSegment (0.0f, 0.0f, 1.0f, 1.0f, 0.0f, juce::MathConstants<float>::pi, 0.0f);
    }
    else if (id == "edit")
        p.addTriangle (0.0f, 1.0f, 0.2f, 0.6f, 0.4f, 0.8f);
    else if (id == "lock")
        p.addRectangle (0.1f, 0.4f, 0.8f, 0.6f);
    else
        p.addRectangle (0.0f, 0.0f, 1.0f, 1.0f);

    return p;
}

MarkdownPreview::Topbar::Topbar (MarkdownPreview& p)
    : tocButton ("TOC", this, factory),
      homeButton ("Home", this, factory),
      backButton ("Back", this, factory),
      forwardButton ("Forward", this, factory),
      lightSchemeButton ("Sun", this, factory, "Night"),
      selectButton ("Select", this, factory, "Drag"),
      refreshButton ("Rebuild", this, factory),
      editButton ("Edit", this, factory, "Lock"),
      parent (p)
{
    for (auto* b : { &tocButton, &homeButton, &backButton, &forwardButton, &lightSchemeButton, &selectButton,
                     &refreshButton, &editButton })
        addAndMakeVisible (b);

    // These three keep a state. JUCE flips it before it reports the click, so buttonClicked reads
    // the new one.
    for (auto* b : { &lightSchemeButton, &selectButton, &editButton })
        b->setClickingTogglesState (true);

    addAndMakeVisible (searchBar);
    searchBar.setEditable (true);
    searchBar.addListener (this);
    searchBar.setColour (juce::Label::backgroundColourId, juce::Colour (0x22000000));
    searchBar.setColour (juce::Label::textColourId, juce::Colours::white);
    searchPath = factory.createPath ("search");

    parent.getHolder().addDatabaseListener (this);
    addKeyListener (this);
}

MarkdownPreview::Topbar::~Topbar()
{
    parent.getHolder().removeDatabaseListener (this);
}

void MarkdownPreview::Topbar::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff444444));

    if (searchBar.isVisible())
    {
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        g.fillPath (searchPath);
    }
}

void MarkdownPreview::Topbar::resized()
{
    const auto options = parent.viewOptions;
    auto b = getLocalBounds().reduced (4);
    const auto h = b.getHeight();

    // Each shown button cuts a square off the left of what remains; a hidden one takes no room and
    // the next moves up. A bar 48 high leaves 40 after the border, so the slot is 40 wide and the
    // button 40 - 2 * 8 = 24.
    auto place = [&] (juce::Button& button, bool shown)
    {
        button.setVisible (shown);

        if (shown)
            button.setBounds (b.removeFromLeft (h).reduced (h / 5));
    };

    homeButton.setVisible (false);
    place (tocButton, (options & Toc) != 0);
    place (backButton, (options & Back) != 0);
    place (forwardButton, (options & Back) != 0);
    // The enum value needs its full name: inside this class, plain Topbar means the class itself.
    place (lightSchemeButton, (options & (ColourScheme | MarkdownPreview::Topbar)) != 0);
    place (selectButton, true);
    place (refreshButton, (options & Edit) != 0);
    place (editButton, (options & Edit) != 0);

    const bool showSearch = (options & Search) != 0;
    searchBar.setVisible (showSearch);

    if (showSearch)
    {
        // The search gets what the buttons left over, at most 300 pixels from the right.
        auto searchArea = b.removeFromRight (juce::jmin (b.getWidth(), 300));
        const auto icon = searchArea.removeFromLeft (h).reduced (h / 4).toFloat();
        // Scaling changes the path in place, so it starts again from the unscaled shape.
        searchPath = factory.createPath ("search");
        searchPath.scaleToFit (icon.getX(), icon.getY(), icon.getWidth(), icon.getHeight(), true);
        searchBar.setBounds (searchArea);
    }
}

void MarkdownPreview::Topbar::databaseWasRebuild()
{
    database = &parent.getHolder().getDatabase();

    if (parent.getHolder().isCachedContentMissing())
        parent.refreshView();
}

void MarkdownPreview::Topbar::labelTextChanged (juce::Label*) {}

// The first text opens the popup and searches at once. Later texts restart a 200 ms timer, so
// while typing goes on the search waits for a pause.
void MarkdownPreview::Topbar::openSearchResults (const juce::String& text)
{
    if (parent.currentSearchResults == nullptr)
    {
        auto results = std::make_unique<SearchResults> (parent, database);
        auto* r = results.get();
        parent.currentSearchResults = std::move (results);
        parent.addAndMakeVisible (r);
        // The popup is a child of the preview, so the field's bounds are moved from the bar's
        // coordinates into the preview's.
        const auto area = searchBar.getBounds().translated (getX(), getY());
        // The height of 0 is a placeholder; the timerCallback call below sets the real one from
        // the hits.
        r->setBounds (area.getX(), getBottom(), juce::jmax (area.getWidth(), 300), 0);
        r->setSearchString (text);
        r->timerCallback();
        return;
    }

    if (auto* r = dynamic_cast<SearchResults*> (parent.currentSearchResults.get()))
    {
        r->setSearchString (text);
        r->startTimer (200);
    }
}

void MarkdownPreview::Topbar::textEditorTextChanged (juce::TextEditor& ed)
{
    // A leading slash marks an address, which editorHidden opens when the input ends; there is
    // nothing to search for.
    if (ed.getText().startsWith ("/"))
        return;

    openSearchResults (ed.getText());
}

// A label makes a new text editor for each edit, so the listeners are attached each time. The key
// listener lets the arrow keys, tab and return steer the popup while the field has the focus.
void MarkdownPreview::Topbar::editorShown (juce::Label*, juce::TextEditor& ed)
{
    ed.addListener (this);
    ed.addKeyListener (this);
}

void MarkdownPreview::Topbar::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    parent.closeSearchResults();
}

// The editor is still alive during this call, so its text can be read directly.
void MarkdownPreview::Topbar::editorHidden (juce::Label*, juce::TextEditor& ed)
{
    const auto text = ed.getText();

    // An address typed into the field opens that page.
    if (text.startsWith ("/"))
    {
        parent.closeSearchResults();
        parent.renderer.navigateToLink (DocLink (parent.rootDirectory, text));
        searchBar.setText ({}, juce::dontSendNotification);
    }
}

void MarkdownPreview::Topbar::buttonClicked (juce::Button* b)
{
    if (b == &tocButton)
    {
        parent.toc.setVisible (! parent.toc.isVisible());
        // The tree's visibility decides the layout, so the page gets or gives up the room at once.
        parent.resized();
    }
    else if (b == &backButton)
        parent.renderer.getUndoManager().undo();
    else if (b == &forwardButton)
        parent.renderer.getUndoManager().redo();
    else if (b == &refreshButton)
        parent.refreshView();
    else if (b == &editButton)
        parent.enableEditing (editButton.getToggleState());
    else if (b == &selectButton)
        parent.internalComponent.selectMode = selectButton.getToggleState();
    else if (b == &lightSchemeButton)
    {
        // The colours go into the page's own style data, the one that setZoomFactor passes on, so
        // a later zoom keeps the chosen scheme.
        auto& s = parent.internalComponent.styleData;
        const bool day = lightSchemeButton.getToggleState();
        s.backgroundColour = day ? 0xfff8f8f8 : 0xff333333;
        s.textColour = day ? 0xff333333 : 0xffffffff;
        parent.renderer.setStyleData (s);
        parent.renderer.parse();
        parent.repaint();
    }
}

bool MarkdownPreview::Topbar::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    auto* r = dynamic_cast<SearchResults*> (parent.currentSearchResults.get());

    // Without an open popup all keys are left to the field.
    if (r == nullptr)
        return false;

    if (key.getKeyCode() == juce::KeyPress::tabKey)
    {
        // Tab steps through the hits inside the current page, while the arrow keys move through
        // the list of pages.
        r->nextButton.triggerClick();
        return true;
    }

    if (key.getKeyCode() == juce::KeyPress::downKey || key.getKeyCode() == juce::KeyPress::upKey)
    {
        r->selectNextItem (key.getKeyCode() == juce::KeyPress::downKey);
        return true;
    }

    // Return is consumed only when an entry is selected; otherwise the text field receives it and
    // ends the input.
    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        if (auto* item = r->selectedItem.get())
        {
            item->gotoLink();
            return true;
        }
    }

    return false;
}

//==============================================================================
MarkdownPreview::SearchResults::SearchResults (MarkdownPreview& p, const MarkdownDataBase* db)
    : parent (p), database (db)
{
    addAndMakeVisible (pageLabel);
    addAndMakeVisible (prevButton);
    addAndMakeVisible (nextButton);
    addAndMakeVisible (viewport);
    // The content is a member of this class, so the viewport must not delete it.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    pageLabel.setColour (juce::Label::textColourId, juce::Colours::red.withMultipliedSaturation (0.3f));
    pageLabel.setFont (p.internalComponent.styleData.f.withHeight (p.internalComponent.styleData.fontSize));
    viewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);
    prevButton.addListener (this);
    nextButton.addListener (this);
}

// Brings search text and candidates to one form: lower case, without path and markdown characters
// or spaces, so "Script `Node`" becomes "scriptnode". The cut to 64 comes last and applies to what
// is left, so a candidate is compared by its first 64 remaining characters.
juce::String MarkdownPreview::SearchResults::normalise (const juce::String& text)
{
    return text.toLowerCase().removeCharacters ("\\/[]()`* ").substring (0, 64);
}

// Works in two ways. An address starting with a slash gives the one entry with exactly that link,
// or none; other text gives up to maxItems entries that contain it, the heaviest first.
juce::Array<MarkdownDataBase::Item> MarkdownPreview::SearchResults::findItems (const MarkdownDataBase& db,
                                                                               const juce::String& searchString,
                                                                               const juce::File& root)
{
    juce::Array<MarkdownDataBase::Item> all, found;
    db.rootItem.collectFlatList (all);

    if (searchString.startsWith ("/"))
    {
        const auto wanted = DocLink (root, searchString).toString (DocLink::Complete);

        for (const auto& i : all)
        {
            if (i.url.toString (DocLink::Complete) == wanted)
            {
                found.add (i);
                break;
            }
        }

        return found;
    }

    // A stable sort, so entries of equal weight keep their order from the flat list.
    std::stable_sort (all.begin(), all.end(), [] (const auto& a, const auto& b) { return a.getWeight() > b.getWeight(); });
    const auto key = normalise (searchString);

    for (const auto& i : all)
    {
        // Checked before adding, so the result can't exceed maxItems; the sort above decides which
        // matches make it.
        if (found.size() >= maxItems)
            break;

        // Text made up of stripped characters alone, such as "**", leaves an empty key, and then
        // each entry matches until the limit.
        bool matches = key.isEmpty();
        // A copy of the keywords, so that description and title can be added without changing the
        // entry.
        juce::StringArray candidates (i.keywords);
        candidates.add (i.description);
        candidates.add (i.tocString);

        for (const auto& c : candidates)
            matches = matches || normalise (c).contains (key);

        if (matches)
            found.add (i);
    }

    return found;
}

MarkdownPreview::SearchResults::ItemComponent::ItemComponent (const MarkdownDataBase::Item& i)
    : renderer (i.description), item (i)
{
}

MarkdownPreview::SearchResults::ItemComponent::~ItemComponent()
{
    // Turns weak references to this entry, such as selectedItem, to null before the members are
    // destroyed.
    masterReference.clear();
}

juce::Font MarkdownPreview::SearchResults::ItemComponent::getKeywordFont()
{
    return Typefaces::getBoldFont (14.0f);
}

void MarkdownPreview::SearchResults::ItemComponent::layoutFor (int width)
{
    const auto keyword = item.keywords.isEmpty() ? juce::String() : item.keywords[0];
    // The keyword column is the text width rounded up plus 20. A keyword 79.3 wide gives a column
    // of 100, and in a list 400 wide the description gets 400 - 10 - 100 = 290, the same width
    // that paint draws it with.
    keywordArea = { 0, 0, (int) std::ceil (getKeywordFont().getStringWidthFloat (keyword)) + 20, 0 };

    // The description is laid out once: the list's width does not change while it shows.
    if (cachedHeight == 0)
        cachedHeight = (int) renderer.getHeightForWidth ((float) juce::jmax (0, width - 10 - keywordArea.getWidth()));

    keywordArea.setHeight (cachedHeight);
}

void MarkdownPreview::SearchResults::ItemComponent::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    repaint();
}

void MarkdownPreview::SearchResults::ItemComponent::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void MarkdownPreview::SearchResults::ItemComponent::mouseDown (const juce::MouseEvent& e)
{
    down = true;
    repaint();

    if (e.mods.isRightButtonDown())
        if (auto* preview = findParentComponentOfClass<MarkdownPreview>())
            preview->showEditingMenu (item.url);
}

void MarkdownPreview::SearchResults::ItemComponent::mouseUp (const juce::MouseEvent& e)
{
    down = false;
    repaint();

    // Dragging scrolls the list, so letting go after a drag must not open a page.
    if (! e.mods.isRightButtonDown() && ! e.mouseWasDraggedSinceMouseDown())
        gotoLink();
}

void MarkdownPreview::SearchResults::ItemComponent::gotoLink()
{
    auto* preview = findParentComponentOfClass<MarkdownPreview>();

    if (preview == nullptr)
        return;

    // Done while this entry is certainly alive, since the posted call below deletes it.
    preview->renderer.navigateToLink (item.url.withRoot (preview->rootDirectory));

    // This item goes with the popup: closed after the click has returned.
    juce::Component::SafePointer<MarkdownPreview> safePreview (preview);
    juce::MessageManager::callAsync ([safePreview]
    {
        if (auto* p = safePreview.getComponent())
        {
            p->currentSearchResults.reset();
            p->topbar.searchBar.setText ({}, juce::dontSendNotification);
        }
    });
}

void MarkdownPreview::SearchResults::ItemComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::grey.withAlpha (down ? 0.6f : (hover ? 0.3f : 0.1f)));
    g.setColour (item.colour);
    g.fillRect (0, 0, 3, getHeight());

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x1a));
    g.fillRect (keywordArea);
    g.setColour (juce::Colours::white);
    g.setFont (getKeywordFont());
    g.drawText (item.keywords.isEmpty() ? juce::String() : item.keywords[0], keywordArea, juce::Justification::centred, true);

    // The column is cut to the entry's width, so a very narrow entry gives a text area of width 0
    // and not a negative one.
    const auto column = juce::jmin (keywordArea.getWidth(), getWidth());
    const juce::Rectangle<float> area ((float) (column + 5), 0.0f, (float) juce::jmax (0, getWidth() - column - 10),
                                       (float) juce::jmax (0, getHeight() - 10));
    renderer.draw (g, area);
}

MarkdownPreview::SearchResults::~SearchResults()
{
    // This array holds plain pointers to components that itemComponents owns, so it is emptied
    // before they are deleted.
    displayedItems.clear();
    itemComponents.clear();
}

// Moves the keyboard selection and wraps at both ends: with three entries, down from index 2 gives
// 0 and up from 0 gives 2. With nothing selected either key starts at the first entry.
void MarkdownPreview::SearchResults::selectNextItem (bool forward)
{
    const auto n = displayedItems.size();

    if (selectedItem.get() != nullptr)
    {
        if (forward)
            selectedIndex = selectedIndex + 1 < n ? selectedIndex + 1 : 0;
        else
            selectedIndex = selectedIndex - 1 >= 0 ? selectedIndex - 1 : n - 1;
    }
    else
    {
        selectedIndex = 0;
    }

    // With an empty list the index is out of range and the selection becomes null.
    selectedItem = juce::isPositiveAndBelow (selectedIndex, n) ? displayedItems[selectedIndex] : nullptr;

    for (auto* c : displayedItems)
    {
        // The hover flag doubles as the mark of the selected entry, so paint needs no second
        // state.
        c->hover = c == selectedItem.get();
        c->repaint();
    }

    if (auto* c = selectedItem.get())
    {
        const auto visible = viewport.getViewArea();

        // Tests the entry's top left corner. An entry below the view is brought to its lower edge:
        // at y 260, 40 high, in a view 200 high, the view moves to 260 + 40 - 200 = 100. One above
        // it goes to the upper edge.
        if (! visible.contains (c->getPosition()))
        {
            if (c->getY() > visible.getBottom())
                viewport.setViewPosition (0, c->getY() + c->getHeight() - visible.getHeight());
            else
                viewport.setViewPosition (0, c->getY());
        }
    }
}

void MarkdownPreview::SearchResults::setSearchString (const juce::String& s)
{
    searchString = s;
}

// Runs the search, both in the shown page and in the database, then sizes the popup to the result.
// openSearchResults also calls it directly for the first text.
void MarkdownPreview::SearchResults::timerCallback()
{
    // Makes the timer a one-shot: each pause in typing leads to one search.
    stopTimer();

    pageHits.clear();
    float y = 0.0f;

    for (int i = 0; i < parent.renderer.getNumElements(); ++i)
    {
        auto* e = parent.renderer.getElement (i);
        e->searchResults.clear();
        e->searchText (searchString);
        y += (float) e->getTopMargin();

        // Hits are measured from the block's top below its margin and are moved to page
        // coordinates here: after 100 pixels of earlier blocks and a margin of 10, a hit at 5 lies
        // at 115.
        for (auto r : e->searchResults)
            pageHits.add (r.translated (0.0f, y));

        y += e->cachedHeight;
    }

    updatePageLabel();
    parent.repaint();

    if (database != nullptr)
    {
        // An empty text empties the list; findItems would take it as matching everything.
        items = searchString.isEmpty() ? juce::Array<MarkdownDataBase::Item>()
                                       : findItems (*database, searchString, parent.rootDirectory);

        // The plain pointers and the selection go before the components they refer to.
        displayedItems.clear();
        selectedItem = nullptr;
        itemComponents.clear();

        for (const auto& i : items)
        {
            auto* c = itemComponents.add (new ItemComponent (i));
            content.addAndMakeVisible (c);
            displayedItems.add (c);
        }

        // Each entry is as high as its description; one without any takes no room.
        content.setSize (viewport.getMaximumVisibleWidth(), 20);
        const auto w = content.getWidth();
        int y = 0;

        for (auto* c : displayedItems)
        {
            c->layoutFor (w);
            c->setBounds (0, y, w, c->cachedHeight);

            // The gap of 2 follows visible entries only: heights 30, 0 and 40 are placed at 0, 32
            // and 32 and make a content height of 74.
            if (c->cachedHeight != 0)
                y += c->cachedHeight + 2;
        }

        content.setSize (w, y);
    }

    // The list grows with its content up to maxListHeight and scrolls beyond that. The row with
    // the hit count adds its height only when the page has hits.
    const auto listHeight = juce::jmin (maxListHeight, content.getHeight());
    setSize (getWidth(), (pageHits.isEmpty() ? 0 : topRowHeight) + listHeight);
    // Called directly because setSize skips it when the size stays the same, although the top row
    // may have come or gone.
    resized();
}

void MarkdownPreview::SearchResults::buttonClicked (juce::Button* b)
{
    // Steps through the hits in a circle: with five hits, next from index 4 gives 0 and previous
    // from 0 gives 4.
    if (b == &nextButton)
        currentHit = (currentHit + 1 < pageHits.size()) ? currentHit + 1 : 0;
    else if (b == &prevButton)
        currentHit = (currentHit - 1 >= 0) ? currentHit - 1 : pageHits.size() - 1;

    // Folds the popup down to its top row, so that the list doesn't cover the hit in the page.
    setSize (getWidth(), topRowHeight);

    auto& page = parent.internalComponent;
    // Without a valid hit the rectangle is empty, and the page's paint then draws no highlight.
    page.highlightArea = juce::isPositiveAndBelow (currentHit, pageHits.size()) ? pageHits[currentHit]
                                                                                : juce::Rectangle<float>();
    // Leaves 32 pixels above the hit without going past the top: a hit at 500 scrolls to 468, one
    // at 10 scrolls to 0.
    page.scrollRequested (juce::jmax (0.0f, page.highlightArea.getY() - 32.0f));
    page.repaint();
    updatePageLabel();
}

void MarkdownPreview::SearchResults::updatePageLabel()
{
    if (pageHits.isEmpty())
    {
        pageLabel.setText ("No matches", juce::dontSendNotification);
        return;
    }

    // A hit index left over from a longer earlier search shows as the first hit.
    const auto shown = juce::isPositiveAndBelow (currentHit, pageHits.size()) ? currentHit + 1 : 1;
    pageLabel.setText ("Search in current page:" + juce::String (shown) + "/" + juce::String (pageHits.size()),
                       juce::dontSendNotification);
}

void MarkdownPreview::SearchResults::resized()
{
    auto b = getLocalBounds();
    const bool hasHits = ! pageHits.isEmpty();

    // The casts give the list one common element type, which the label and the buttons don't have
    // by themselves.
    for (auto* c : { (juce::Component*) &pageLabel, (juce::Component*) &prevButton, (juce::Component*) &nextButton })
        c->setVisible (hasHits);

    if (hasHits)
    {
        auto row = b.removeFromTop (topRowHeight);
        // Cut from the right, so "next" sits outermost, "previous" beside it, and the label takes
        // the rest.
        nextButton.setBounds (row.removeFromRight (32).reduced (6));
        prevButton.setBounds (row.removeFromRight (32).reduced (6));
        pageLabel.setBounds (row);
    }

    viewport.setBounds (b);
}

void MarkdownPreview::SearchResults::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff333333));
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x1a));
}

//==============================================================================
MarkdownPreview::MarkdownPreview (MarkdownDatabaseHolder& holder)
    : MarkdownContentProcessor (holder),
      toc (*this),
      viewport (*this),
      internalComponent (*this),
      topbar (*this)
{
    rootDirectory = holder.getDatabaseRootDirectory();
    renderer.setDatabaseHolder (&holder);

    setLookAndFeel (&laf);
    // The page component is a member, so the viewport must not delete it.
    viewport.setViewedComponent (&internalComponent, false);

    // Code views, buttons and footers of the page live on the page.
    renderer.setTargetComponent (&internalComponent);
    viewport.addListener (&rendererScroller);

    addAndMakeVisible (viewport);
    addAndMakeVisible (toc);
    addAndMakeVisible (topbar);
    setWantsKeyboardFocus (true);

    topbar.database = &holder.getDatabase();
    holder.addDatabaseListener (&rebuildListener);
    holder.addContentProcessor (this);

    internalComponent.setNewText (" ", true);
}

MarkdownPreview::~MarkdownPreview()
{
    viewport.removeListener (&rendererScroller);
    // The popup refers to this preview and its renderer, so it goes while both are whole.
    currentSearchResults.reset();
    getHolder().removeDatabaseListener (&rebuildListener);
    getHolder().removeContentProcessor (this);
    // The look-and-feel is a member and dies before the component base class, which must not keep
    // pointing to it.
    setLookAndFeel (nullptr);
}

void MarkdownPreview::databaseWasRebuild()
{
    // A rebuild can follow a change of the documentation folder, and links are resolved against
    // this copy of it.
    rootDirectory = getHolder().getDatabaseRootDirectory();
}

void MarkdownPreview::resolversUpdated()
{
    // Parses the shown text again, so that its links and images go through the new set of
    // resolvers.
    if (renderer.getMarkdownText().isNotEmpty())
        renderer.parse();
}

void MarkdownPreview::addEditingMenuItems (juce::PopupMenu& m) const
{
    m.addItem (CopyLink, "Copy link");

    if (! editingEnabled)
        return;

    m.addSectionHeader ("Editing Tools");
    m.addItem (EditPage, "Edit this page in new editor tab");
    m.addItem (CopyMarkdownLink, "Create markdown formatted link");
    m.addItem (ShowFile, "Show file");
    m.addItem (DebugContent, "Debug current content");
}

// Carries out an entry of the editing menu for the given link. The answer is false when the result
// is no editing entry or when there is nothing to show.
bool MarkdownPreview::handleEditingMenuResult (int result, const DocLink& link)
{
    switch (result)
    {
        case EditPage: editCurrentPage (link, false); return true;
        case CopyMarkdownLink: getClipboard().copyText (link.toString (DocLink::MarkdownLinkText)); return true;
        case CopyLink: getClipboard().copyText (link.toString()); return true;
        // No link is passed because the exact-content mode takes the text from the renderer.
        case DebugContent: editCurrentPage ({}, true); return true;
        case ShowFile:
        {
            // A link may stand for a folder or a page. The folder is tried first, then the
            // markdown source; if neither exists, nothing is revealed.
            const auto folder = link.toFile (DocLink::PlainPath);

            if (folder.isDirectory())
            {
                revealFile (folder);
                return true;
            }

            const auto file = link.toFile (DocLink::MarkdownSource);

            if (! file.existsAsFile())
                return false;

            revealFile (file);
            return true;
        }
        default: return false;
    }
}

juce::File TaivMarkdownPreview::getFileToEdit (const DocLink& link) const
{
    // A resolver that serves the page from a file of its own knows it best.
    for (int i = 0; i < renderer.getNumLinkResolvers(); ++i)
        if (const auto f = renderer.getLinkResolver (i)->getFileToEdit (link); f.existsAsFile())
            return f;

    // This file may not exist; editCurrentPage checks for that and offers to create it.
    return link.toFile (DocLink::MarkdownSource, rootDirectory);
}

// Opens the page's file in an editor tab, or with exactContent the text shown at the moment,
// without a file behind it. For a missing file the user is asked first, and the rest happens in
// the callback, when this preview may already be gone.
void TaivMarkdownPreview::editCurrentPage (const DocLink& link, bool exactContent)
{
    if (exactContent)
    {
        openInEditorTab ({}, true);
        return;
    }

    const auto file = getFileToEdit (link);

    if (file.existsAsFile())
    {
        openInEditorTab (file, false);
        return;
    }

    auto* service = getDialogService();

    if (service == nullptr)
        return;

    juce::Component::SafePointer<TaivMarkdownPreview> safeThis (this);
    const auto url = link.toString();

    service->askOkCancel ("No file found", "Do you want to create the file " + file.getFullPathName(), DialogService::Question,
                          [safeThis, file, url] (bool ok)
    {
        auto* p = safeThis.getComponent();

        if (p == nullptr || ! ok)
            return;

        const auto page = createMissingPage (file, juce::SystemStats::getLogonName());

        // Creating the file can fail, for example in a folder without write permission, so its
        // existence is checked before it is opened.
        if (! page.existsAsFile())
        {
            if (auto* s = p->getDialogService())
                s->showMessage ("File not found", "The file for the URL " + url + " + wasn't found.", DialogService::Info);

            return;
        }

        p->openInEditorTab (page, false);
    },
    [safeThis] { return safeThis != nullptr; });
}

void TaivMarkdownPreview::openInEditorTab (const juce::File& file, bool exactContent)
{
    auto* tile = findParentComponentOfClass<FloatingTile>();
    auto* root = tile != nullptr ? tile->getRootFloatingTile() : nullptr;

    if (root == nullptr)
        return;

    // The layout's tab components, each tile before the tiles it holds.
    juce::Array<FloatingTabComponent*> tabs;
    // Walks the tile tree from the root. Since a tile is looked at before its children, the first
    // tab component found is an outermost one, and that is where the new tab goes.
    std::function<void (FloatingTile*)> collect = [&] (FloatingTile* t)
    {
        if (auto* tab = dynamic_cast<FloatingTabComponent*> (t->getCurrentFloatingPanel()))
            tabs.add (tab);

        if (auto* container = dynamic_cast<FloatingTileContainer*> (t->getCurrentFloatingPanel()))
            for (int i = 0; i < container->getNumComponents(); ++i)
                collect (container->getComponent (i));
    };
    collect (root);

    if (tabs.isEmpty())
        return;

    auto* newTile = new FloatingTile (root->getMainController(), tabs.getFirst(), {});
    tabs.getFirst()->addFloatingTile (newTile);

    auto* description = new juce::DynamicObject();
    // Has to equal the type id declared in MarkdownEditorPanel; otherwise the cast below finds no
    // panel.
    description->setProperty ("Type", "Markdown Editor");
    newTile->setContent (juce::var (description));

    auto* panel = dynamic_cast<MarkdownEditorPanel*> (newTile->getCurrentContent());

    if (panel == nullptr)
        return;

    panel->preview = this;
    // The syncer must exist before the next two lines, which register it with the scroll bars of
    // both the page and the editor.
    panel->setSyncer (std::make_unique<mcl::MarkdownPreviewSyncer> (*this, panel->editor.getEditor()));
    viewport.getVerticalScrollBar().addListener (panel->getSyncer());
    panel->editor.getEditor().getVerticalScrollBar().addListener (panel->getSyncer());

    if (exactContent)
    {
        // With an empty file the panel's save refuses to write, as this text belongs to no page on
        // disk.
        panel->currentFile = juce::File();
        panel->doc.replaceAllContent (renderer.getMarkdownText());
        panel->setCustomTitle ("Editor");
    }
    else
    {
        panel->currentFile = file;
        panel->doc.replaceAllContent (platform::loadFileAsStringOrEmpty (file));
        panel->setCustomTitle ("Editor - " + file.getFileName());
    }

    // The page's own text is where editing starts: nothing to undo or to push back yet.
    panel->doc.clearUndoHistory();
    panel->getSyncer()->stopTimer();

    newTile->refreshParentLayouts();
}

void TaivMarkdownPreview::setEditButton (bool on)
{
    topbar.editButton.setToggleStateAndUpdateIcon (on, true);
}

// Stores the chosen folder in three steps: in the settings tree, in the running program, and in
// the category's file. A holder that is no settings manager, or settings without this entry, count
// as success, since there is nothing to store.
juce::Result TaivMarkdownPreview::storeRepositorySetting (MarkdownDatabaseHolder& holder, const juce::File& folder)
{
    auto* manager = dynamic_cast<GlobalSettingManager*> (&holder);
    auto* data = manager != nullptr ? manager->getSettingsObject() : nullptr;

    if (data == nullptr)
        return juce::Result::ok();

    auto category = data->data.getChildWithName (SettingCategoryIds::DocSettings);
    auto entry = category.getChildWithName (DocSettingIds::DocRepository);

    if (! entry.isValid())
        return juce::Result::ok();

    entry.setProperty ("value", folder.getFullPathName(), nullptr);
    data->applySettingChange (DocSettingIds::DocRepository, folder.getFullPathName());

    const auto file = TaivSettings::Data::getSettingsFileForCategory (SettingCategoryIds::DocSettings);

    if (file == juce::File())
        return juce::Result::fail ("No settings file for DocSettings");

    // The whole category is written, not just this entry, because the file is replaced as a unit.
    if (auto xml = category.createCopy().createXml(); xml == nullptr || ! xml->writeTo (file))
        return juce::Result::fail ("Can't write " + file.getFullPathName());

    return juce::Result::ok();
}

// Turns editing on or off, with questions on the way. Each question answers through a callback, so
// the method usually returns before the switch has happened; editingEnabled is set right before
// switchEditing, or, when turning off, before the question.
void TaivMarkdownPreview::enableEditing (bool shouldBeEnabled)
{
    if (shouldBeEnabled == editingEnabled)
        return;

    auto* service = getDialogService();
    juce::Component::SafePointer<TaivMarkdownPreview> safeThis (this);
    auto alive = [safeThis] { return safeThis != nullptr; };

    if (! shouldBeEnabled)
    {
        editingEnabled = false;

        // With nobody to ask, the fast update runs as if the question had been declined.
        if (service == nullptr)
        {
            switchEditing (true);
            return;
        }

        service->askOkCancel ("Update local cached documentation", "Do you want to update the local cached documentation from your edited files",
                              DialogService::Question, [safeThis] (bool ok)
        {
            // The parameter is fastMode, hence the negation: OK opens the full update dialog,
            // Cancel runs the fast update.
            if (auto* p = safeThis.getComponent())
                p->switchEditing (! ok);
        },
        alive);
        return;
    }

    // A present documentation folder needs no setup; without a service the setup questions can't
    // be asked, so editing starts with what there is.
    if (getHolder().getDatabaseRootDirectory().isDirectory() || service == nullptr)
    {
        editingEnabled = true;
        switchEditing (true);
        return;
    }

    service->askOkCancel ("Setup documentation repository for editing",
                          "You haven't setup a folder for the taiv_documentation repository. Do you want to do this now?\n"
                          "If you want to edit this documentation, you have to clone the taiv_documentation repository and select the folder here.",
                          DialogService::Question, [safeThis] (bool ok)
    {
        auto* p = safeThis.getComponent();

        if (p == nullptr)
            return;

        if (! ok)
        {
            // The click has already flipped the button, but editing stays off, so the button is
            // set back.
            p->setEditButton (false);
            return;
        }

        auto* s = p->getDialogService();

        if (s == nullptr)
            return;

        s->chooseFolder ("Select taiv_documentation repository folder", {}, [safeThis] (const juce::File& folder)
        {
            auto* viewer = safeThis.getComponent();

            if (viewer == nullptr)
                return;

            // No folder chosen: editing goes on with what there is.
            if (folder == juce::File())
            {
                viewer->editingEnabled = true;
                viewer->switchEditing (true);
                return;
            }

            auto* dialogs = viewer->getDialogService();

            // The repository's root folder is recognised by its "taiv-modules" subfolder; a folder
            // above or below it is refused.
            if (folder.isDirectory() && folder.getChildFile ("taiv-modules").isDirectory())
            {
                const auto stored = storeRepositorySetting (viewer->getHolder(), folder);

                if (dialogs != nullptr)
                {
                    // A failed save is reported but doesn't stop editing: the setting has already
                    // been applied to the running program.
                    if (stored.failed())
                        dialogs->showMessage ("Settings not saved", stored.getErrorMessage(), DialogService::Error);

                    dialogs->showMessage ("Success", "You've setup the documentation folder successfully. You can start editing the files and make pull requests to improve this documentation.",
                                          DialogService::Info);
                }

                viewer->editingEnabled = true;
                viewer->switchEditing (true);
                return;
            }

            if (dialogs != nullptr)
                dialogs->showMessage ("Invalid folder", "The directory you specified isn't the repository root folder.\nPlease pull the latest state and select the root folder",
                                      DialogService::Error);

            viewer->setEditButton (false);
        },
        [safeThis] { return safeThis != nullptr; });
    },
    alive);
}

// Runs the update that belongs to the new editing state and then adapts the title and the
// surrounding tiles.
void TaivMarkdownPreview::switchEditing (bool fastMode)
{
    auto* tile = findParentComponentOfClass<FloatingTile>();
    auto* mc = tile != nullptr ? tile->getMainController() : nullptr;

    // Reads editingEnabled at this point, so callers have to set it before they call this method.
    auto* updater = new DocUpdaterDialog (getHolder(), fastMode, editingEnabled, mc);
    updater->setDialogService (getDialogService());
    lastUpdater = updater;

    // Fast mode works unseen and deletes itself; the full dialog needs a window.
    if (! fastMode)
    {
        updater->showOnModalBaseWindow (this);

        // The dialog did not become modal, so nothing else would delete it; it is disposed of
        // here.
        if (! updater->isQuasiModal)
            QuasiModalComponent::dispose (std::unique_ptr<juce::Component> (updater));
    }

    repaint();

    // A preview outside a tile has no title or neighbours to adapt.
    if (tile == nullptr)
        return;

    if (auto* content = tile->getCurrentContent())
        content->setCustomTitle (editingEnabled ? "Preview" : "TAIV Documentation");

    if (auto* container = tile->getParentContainer())
    {
        // The first two tiles of the container are shown only while editing. The limit covers a
        // container that holds fewer.
        for (int i = 0; i < juce::jmin (2, container->getNumComponents()); ++i)
            container->getComponent (i)->getLayoutData().setVisible (editingEnabled);

        tile->refreshParentLayouts();
    }
}

// Creates a starter page for a missing file and returns its path, which ends in ".md" whatever the
// extension of the given file was. The caller has to check that the file exists, as a failed write
// is not reported here.
juce::File TaivMarkdownPreview::createMissingPage (const juce::File& file, const juce::String& author, juce::Time now)
{
    const auto parent = file.getParentDirectory();
    const auto name = file.getFileNameWithoutExtension();
    // A readme is named after its folder, since its own name says nothing about the topic; a file
    // midi.md gets the keyword "midi".
    const auto keyword = name.toLowerCase() == "readme" ? DocLink::Helpers::prettifyName (parent.getFileName()) : name;
    const auto page = parent.getChildFile (name + ".md");

    // An existing page is returned untouched, so no written text is lost.
    if (! page.existsAsFile())
    {
        juce::String text;
        text << "---\n"
             << "keywords: " << keyword << "\n"
             << "summary:  " << "Please enter a brief description." << "\n"
             << "author:   " << author << "\n"
             << "modified: " << now.formatted ("%d.%m.%Y") << "\n"
             << "---\n"
             << "  \n"
             << "![warning](/images/icon_warning:64px)  \n"
             << "> Oops, this document has not been created yet. Luckily, you can help out. If you want to learn "
                "how to contribute to the documentation, please visit [this site](glossary/contributing#contributing) "
                "to learn more.  \n";

        // Creates missing parent folders as well, which the write on the next line needs.
        page.create();
        page.replaceWithText (text, false, false, "\n");
    }

    return page;
}

void MarkdownPreview::closeSearchResults()
{
    currentSearchResults.reset();
}

bool MarkdownPreview::keyPressed (const juce::KeyPress& key)
{
    if (! key.getModifiers().isCommandDown())
        return false;

    const auto code = key.getKeyCode();

    // Opens the search field for typing; editorShown then attaches the listeners that drive the
    // popup.
    if (code == 'F')
    {
        topbar.searchBar.showEditor();
        return true;
    }

    if (code == 'C')
    {
        juce::String text;

        // Copies the raw markdown of the selected blocks in page order, one newline after each.
        // With none selected the clipboard keeps its content.
        for (int i = 0; i < renderer.getNumElements(); ++i)
            if (auto* e = renderer.getElement (i); e->selected)
                text << e->getRawText() << "\n";

        if (text.isNotEmpty())
            getClipboard().copyText (text);

        return true;
    }

    return false;
}

// Hands out the space from the outside in: top bar, tree, then the viewport with its margins. The
// page comes last, because its height depends on the width left for it.
void MarkdownPreview::resized()
{
    auto w = getWidth();
    auto h = getHeight();
    auto y = 0;

    if ((viewOptions & Topbar) != 0)
    {
        const auto barHeight = juce::jmin (h, topbarHeight);
        topbar.setBounds (0, 0, w, barHeight);
        // Called directly, because setBounds skips it when the size is unchanged, while the view
        // options that decide which buttons show may have changed.
        topbar.resized();
        h -= barHeight;
        y = barHeight;
    }

    topbar.setVisible ((viewOptions & Topbar) != 0);

    int x = 0;

    if ((viewOptions & Toc) != 0 && toc.isVisible())
    {
        auto tocWidth = toc.fixedWidth;

        // A width of -1 means automatic: the default width, or more when the widest open entry
        // needs it.
        if (tocWidth == -1)
        {
            tocWidth = defaultTocWidth;

            if (auto* root = toc.getRootEntry())
                if (root->getItemWidth() > defaultTocWidth - 1)
                    tocWidth = root->getItemWidth();
        }

        // The tree can't take more than there is; in a narrow preview the page is left with width
        // 0.
        tocWidth = juce::jmin (tocWidth, w);
        toc.setBounds (0, y, tocWidth, h);
        w -= tocWidth;
        x = tocWidth;
    }

    renderer.updateCreatedComponents();

    const auto left = juce::jmin (w, 32);
    const auto top = juce::jmin (h, 16);
    // Margins of 32 on the left and 16 on the right: from 550 pixels the viewport gets 550 - 32 -
    // 16 = 502.
    viewport.setBounds (x + left, y + top, juce::jmax (0, w - left - 16), juce::jmax (0, h - top - 16));

    // The scroll bar's 13 pixels are taken off so that it doesn't cover text: 502 leaves 489,
    // unless maxPageWidth is smaller.
    const auto pageWidth = juce::jmax (0, juce::jmin (viewport.getWidth() - viewport.getScrollBarThickness(), maxPageWidth));
    const auto pageHeight = (int) renderer.getHeightForWidth ((float) pageWidth);
    // Keeps the page's present position, which is the scroll offset, so a new layout doesn't jump
    // to the top.
    internalComponent.setBounds (internalComponent.getX(), internalComponent.getY(), pageWidth, pageHeight);
}

void MarkdownPreview::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (internalComponent.styleData.backgroundColour));
}

void MarkdownPreview::mouseDown (const juce::MouseEvent& e)
{
    closeSearchResults();

    if (e.mods.isRightButtonDown())
        showEditingMenu (renderer.getLastLink());
}

// A service set on the preview goes before the one of the enclosing tile. The answer is null
// without either, and callers must check for it.
DialogService* MarkdownPreview::getDialogService() const
{
    if (dialogService != nullptr)
        return dialogService;

    if (auto* tile = findParentComponentOfClass<FloatingTile>())
        return tile->getDialogService();

    return nullptr;
}

// Offers the editing entries for a link chosen elsewhere, such as a tree entry or a search result,
// without the Back and Forward entries of the page's own menu.
void MarkdownPreview::showEditingMenu (const DocLink& link)
{
    auto* service = getDialogService();

    if (service == nullptr)
        return;

    juce::PopupMenu m;
    addEditingMenuItems (m);

    juce::WeakReference<MarkdownPreview> safeThis (this);
    service->showMenu (m, {}, [safeThis, link] (int result)
    {
        if (auto* p = safeThis.get())
            p->handleEditingMenuResult (result, link);
    },
    [safeThis] { return safeThis.get() != nullptr; });
}

} // namespace taiv
