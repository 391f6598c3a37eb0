/*
 * Arranges the tiles a container owns, as a row or column with draggable bars or as tabs, and
 * converts them to and from nested layout descriptions. Adding or removing a tile changes the
 * owned list first, then calls the subclass hook, then refreshes the tree from its root. Refreshes
 * run down through nested containers, and a batch counter holds them back while many tiles change.
 * Sizes live in each tile's layout record: dragging a bar writes them and the next layout pass
 * reads them. Subclasses empty themselves in their own destructors, while their hooks can still be
 * reached.
 */
#include "ui/floating_tiles/FloatingTileContainer.h"

#include "core/dialogs/Clipboard.h"
#include "core/dialogs/DialogService.h"
#include "core/ids/Typefaces.h"
#include "ui/floating_tiles/JSONEditor.h"

#include <cmath>
#include <functional>
#include <utility>

namespace taiv
{

namespace tile_container_ids
{
// These three strings are the keys in stored layout JSON, so changing one makes existing
// descriptions read as if the key were missing.
static const juce::Identifier dynamic ("Dynamic");
static const juce::Identifier content ("Content");
static const juce::Identifier currentTab ("CurrentTab");
} // namespace tile_container_ids

//==============================================================================
FloatingTileContainer::FloatingTileContainer (FloatingTile* parent)
    : FloatingTileContent (parent)
{
}

// Scope guard that holds back this container's refreshLayout while several tiles change. Batches
// may nest, because only the outermost one triggers the refresh. The container must outlive the
// guard.
struct FloatingTileContainer::Batch
{
    explicit Batch (FloatingTileContainer& c) : container (c) { ++container.batchDepth; }

    ~Batch()
    {
        // The depth is tested first, so an inner batch leaves the deferred flag for the outer one.
        // The flag is cleared before the refresh runs, and no refresh happens if none was asked
        // for in the meantime.
        if (--container.batchDepth == 0 && std::exchange (container.refreshDeferred, false))
            container.refreshLayout();
    }

    FloatingTileContainer& container;
};

// Has to be the first call in each refreshLayout override. True means the caller must return at
// once, because the request has been noted and ~Batch will carry it out.
bool FloatingTileContainer::deferRefreshWhileBatching() noexcept
{
    if (batchDepth == 0)
        return false;

    refreshDeferred = true;
    return true;
}

FloatingTileContainer::~FloatingTileContainer()
{
    // Deletes leftover tiles directly instead of through removeFloatingTile: by now the subclass
    // part is destroyed, so its componentRemoved can no longer be reached. Subclasses call
    // removeAllTiles in their own destructors for that reason.
    for (int i = tiles.size(); --i >= 0;)
        tiles.remove (i);
}

// Recurses through the tree: each tile returns the description of its content, and a nested
// container's content builds its own list in the same way. The order of the children is the order
// of the tiles.
juce::var FloatingTileContainer::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();
    storePropertyInObject (object, Dynamic, dynamic, getDefaultProperty (Dynamic));

    juce::Array<juce::var> children;

    for (auto* tile : tiles)
        children.add (tile->getLayoutJson());

    storePropertyInObject (object, Content, children);
    return object;
}

// Replaces all tiles by those in the description. getNestingDepth counts this container itself, so
// one is subtracted to get the containers above it: a root container passes 0, one nested directly
// inside it passes 1.
void FloatingTileContainer::fromDynamicObject (const juce::var& object)
{
    // A description too deep or too large is refused whole: nothing changes.
    if (FloatingTile::checkLayoutLimits (object, getNestingDepth() - 1).failed())
        return;

    FloatingTileContent::fromDynamicObject (object);
    dynamic = (bool) getPropertyWithDefault (object, Dynamic);

    removeAllTiles();

    auto* parent = getParentTile();
    const auto children = getPropertyWithDefault (object, Content);

    // The old tiles are already gone here, so a description whose "Content" is not an array leaves
    // the container empty.
    if (parent == nullptr || ! children.isArray())
        return;

    // A copy: a child reading its description must not change the list read here.
    const auto list = *children.getArray();

    // Each added tile asks for a refresh from the root down. With the batch open those requests
    // stop at this container, and its subtree is laid out once after the last child instead of
    // once per child.
    Batch batch (*this);

    for (const auto& child : list)
        addFloatingTile (new FloatingTile (parent->getMainController(), this, child));
}

// Indices this class does not know go on to the base class, so each level of the hierarchy answers
// just for its own properties. The same holds for getDefaultablePropertyId, and the two switches
// must cover the same indices.
juce::var FloatingTileContainer::getDefaultProperty (int index) const
{
    switch (index)
    {
        case Dynamic: return true;
        // A description without "Content" therefore gives a container with no tiles, not the
        // single empty tile the constructors start with.
        case Content: return juce::var (juce::Array<juce::var>());
        default: return FloatingTileContent::getDefaultProperty (index);
    }
}

juce::Identifier FloatingTileContainer::getDefaultablePropertyId (int index) const
{
    switch (index)
    {
        case Dynamic: return tile_container_ids::dynamic;
        case Content: return tile_container_ids::content;
        default: return FloatingTileContent::getDefaultablePropertyId (index);
    }
}

void FloatingTileContainer::refreshLayout()
{
    if (deferRefreshWhileBatching())
        return;

    // Only the nearest containers below: each refreshes its own subtree, so
    // every container of a deep tree runs once per call instead of once per
    // container above it.
    for (auto* tile : tiles)
        if (auto* nested = dynamic_cast<FloatingTileContainer*> (tile->getCurrentContent()))
            nested->refreshLayout();
}

// Takes ownership of the tile; null is ignored.
void FloatingTileContainer::addFloatingTile (FloatingTile* newTile)
{
    if (newTile == nullptr)
        return;

    // The list comes first because componentAdded lays out and notifies by walking it, and the new
    // tile must already be found there.
    tiles.add (newTile);
    componentAdded (newTile);
    newTile->refreshParentLayouts();
}

// Deletes the tile, so pointers to it are invalid afterwards. A tile this container does not hold,
// null included, is left alone.
void FloatingTileContainer::removeFloatingTile (FloatingTile* tile)
{
    const auto index = tiles.indexOf (tile);

    if (index < 0)
        return;

    // Taken off the list before the hook runs, so the remaining siblings are notified and laid out
    // without it. The unique_ptr keeps the tile alive until the hook and the refresh, which is
    // called on the tile itself, are done.
    std::unique_ptr<FloatingTile> removed (tiles.removeAndReturn (index));
    componentRemoved (removed.get());
    removed->refreshParentLayouts();
}

void FloatingTileContainer::removeAllTiles()
{
    // Without the batch the remaining tiles would be laid out again after each removal.
    Batch batch (*this);

    // Runs backwards because each removal shortens the list.
    for (int i = tiles.size(); --i >= 0;)
        removeFloatingTile (tiles[i]);
}

// Number of containers from the root down to this one, itself included. A container with no parent
// tile, or whose tile has no parent container, gives 1; a container inside a tile of that one
// gives 2.
int FloatingTileContainer::getNestingDepth() const
{
    int depth = 1;

    for (auto* tile = getParentTile(); tile != nullptr;)
    {
        auto* above = tile->getParentContainer();

        if (above == nullptr)
            break;

        ++depth;
        tile = above->getParentTile();
    }

    return depth;
}

//==============================================================================
namespace tile_container_shapes
{
// The bars mirror the layout the button adds to. Horizontal bars start at y = 1, 4 and 7, a stack
// of rows for a vertical container; otherwise upright bars start at x = 12, 15 and 18.
juce::Path createAddIcon (bool barsHorizontal)
{
    // A plus sign beside three bars.
    juce::Path p;
    p.addRectangle (0.0f, 4.0f, 10.0f, 2.0f);
    p.addRectangle (4.0f, 0.0f, 2.0f, 10.0f);

    for (int i = 0; i < 3; ++i)
    {
        const auto offset = 12.0f + (float) i * 3.0f;

        if (barsHorizontal)
            p.addRectangle (12.0f, offset - 12.0f + 1.0f, 8.0f, 1.5f);
        else
            p.addRectangle (offset, 1.0f, 1.5f, 8.0f);
    }

    return p;
}

juce::Path createPlusIcon()
{
    juce::Path p;
    p.addRectangle (0.0f, 4.0f, 10.0f, 2.0f);
    p.addRectangle (4.0f, 0.0f, 2.0f, 10.0f);
    return p;
}

juce::Path createCrossIcon()
{
    juce::Path p;
    p.addLineSegment ({ 0.0f, 0.0f, 10.0f, 10.0f }, 2.5f);
    p.addLineSegment ({ 10.0f, 0.0f, 0.0f, 10.0f }, 2.5f);
    return p;
}

// Skips tiles without content. The callback must not add or remove tiles of c, since the loop
// walks the live list by index.
void forEachChildContent (FloatingTileContainer& c, const std::function<void (FloatingTileContent&)>& f)
{
    for (int i = 0; i < c.getNumComponents(); ++i)
        if (auto* tile = c.getComponent (i))
            if (auto* content = tile->getCurrentContent())
                f (*content);
}
} // namespace tile_container_shapes

//==============================================================================
ResizableFloatingTileContainer::InternalResizer::InternalResizer (ResizableFloatingTileContainer& container, int barIndex,
                                                                  const std::vector<bool>& sharesSpace)
    : parent (container),
      index (barIndex)
{
    setRepaintsOnMouseActivity (true);

    for (int i = 0; i < parent.getNumComponents() && i < (int) sharesSpace.size(); ++i)
        if (sharesSpace[(size_t) i])
            (i <= index ? tilesBefore : tilesAfter).add (parent.getComponent (i));

    if (isDragEnabled())
        setMouseCursor (parent.isVertical() ? juce::MouseCursor::UpDownResizeCursor
                                            : juce::MouseCursor::LeftRightResizeCursor);
}

// Reads the live layout record of the nearest sharing tile before the bar, so folding that tile or
// giving it a fixed size after the bar was made turns the answer to false. Used for the cursor and
// the highlight.
bool ResizableFloatingTileContainer::InternalResizer::isDragEnabled() const
{
    if (tilesBefore.isEmpty())
        return false;

    auto* last = tilesBefore.getLast().getComponent();
    return last == nullptr || (! last->getLayoutData().isFolded() && last->getLayoutData().getCurrentSize() <= 0.0);
}

// Measured in the container's coordinates because the bar itself moves during the drag.
int ResizableFloatingTileContainer::InternalResizer::getAxisPosition (const juce::MouseEvent& e) const
{
    const auto p = e.getEventRelativeTo (&parent).position;
    return juce::roundToInt (parent.isVertical() ? p.y : p.x);
}

// Takes a snapshot of all sizes and their totals for mouseDrag to scale from. Scaling the live
// values instead would compound rounding and clamping with each mouse move. A tile deleted in the
// meantime counts as 0, which keeps the arrays aligned by index.
void ResizableFloatingTileContainer::InternalResizer::mouseDown (const juce::MouseEvent& e)
{
    dragStart = getAxisPosition (e);
    active = true;

    sizesBefore.clearQuick();
    sizesAfter.clearQuick();
    totalBefore = totalAfter = 0.0;

    for (auto& t : tilesBefore)
    {
        const auto size = t != nullptr ? t->getLayoutData().getCurrentSize() : 0.0;
        sizesBefore.add (size);
        totalBefore += size;
    }

    for (auto& t : tilesAfter)
    {
        const auto size = t != nullptr ? t->getLayoutData().getCurrentSize() : 0.0;
        sizesAfter.add (size);
        totalAfter += size;
    }

    repaint();
}

// Turns the distance dragged into a fraction of the container's length and moves that share from
// one side of the bar to the other. Within each side the tiles keep their proportions.
void ResizableFloatingTileContainer::InternalResizer::mouseDrag (const juce::MouseEvent& e)
{
    const auto delta = juce::roundToInt (parent.isVertical() ? (float) e.getDistanceFromDragStartY()
                                                             : (float) e.getDistanceFromDragStartX());
    const auto area = parent.getContainerBounds();
    const auto length = parent.isVertical() ? area.getHeight() : area.getWidth();

    // Avoids dividing by zero while the container has no extent.
    if (length <= 0)
        return;

    const auto low = parent.isVertical() ? area.getY() : area.getX();
    // The bar cannot be dragged past either end of the container, which also bounds d to between
    // -1 and 1.
    const auto newPosition = juce::jlimit (low, low + length, dragStart + delta);
    const auto d = (double) (newPosition - dragStart) / (double) length;

    // Each step starts from the snapshot, so only the total distance counts.
    auto rescale = [] (juce::Array<juce::Component::SafePointer<FloatingTile>>& tiles, const juce::Array<double>& sizes,
                       double factor)
    {
        for (int k = 0; k < tiles.size() && k < sizes.size(); ++k)
        {
            const auto newSize = sizes[k] * factor;

            // The result stays below zero because the sign carries meaning: a positive size would
            // turn the tile into one of fixed pixels. Stopping at -0.001 instead of 0 leaves a
            // squeezed tile something to scale up from in a later drag.
            if (auto* t = tiles[k].getComponent(); t != nullptr && std::isfinite (newSize))
                t->getLayoutData().setCurrentSize (juce::jlimit (-1.0, -0.001, newSize));
        }
    };

    // Relative sizes are negative, so subtracting d makes the side before the bar larger. Two
    // tiles of -0.5 in 400 pixels, dragged by 100, give d = 0.25: the first is scaled by (-0.5 -
    // 0.25) / -0.5 = 1.5 to -0.75, the second by 0.5 to -0.25, and the sum stays -1.
    if (! tilesBefore.isEmpty() && totalBefore != 0.0)
        rescale (tilesBefore, sizesBefore, (totalBefore - d) / totalBefore);

    if (! tilesAfter.isEmpty() && totalAfter != 0.0)
        rescale (tilesAfter, sizesAfter, (d + totalAfter) / totalAfter);

    // Calls resized and not refreshLayout, which would delete and rebuild the bars, including the
    // one being dragged.
    parent.resized();
}

void ResizableFloatingTileContainer::InternalResizer::mouseUp (const juce::MouseEvent&)
{
    active = false;
    repaint();
}

void ResizableFloatingTileContainer::InternalResizer::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff373737));

    // Tells the bar's direction from its own shape: an upright bar gets its edge lines left and
    // right, a flat one top and bottom.
    if (getHeight() > getWidth())
    {
        g.setColour (juce::Colour (0xff4c4c4c));
        g.fillRect (0, 0, 1, getHeight());
        g.fillRect (getWidth() - 1, 0, 1, getHeight());
    }
    else
    {
        g.setColour (juce::Colour (0xff404040));
        g.fillRect (0, 0, getWidth(), 1);
        g.fillRect (0, getHeight() - 1, getWidth(), 1);
    }

    if (isDragEnabled())
    {
        if (active)
            g.fillAll (juce::Colour (0xcc90ffb1));
        else if (isMouseOver())
            g.fillAll (juce::Colour (0x3390ffb1));
    }
}

//==============================================================================
ResizableFloatingTileContainer::ResizableFloatingTileContainer (FloatingTile* parent, bool isVerticalTile)
    : FloatingTileContainer (parent),
      vertical (isVerticalTile),
      addButton ("Add Column", juce::Colour (0xb2ffffff), juce::Colours::white, juce::Colours::white)
{
    // The vertical flag decides the axis for everything below: true stacks tiles from top to
    // bottom, false sets them side by side.
    getColourHolder().setDefaultColour (ColourHolder::bgColour, juce::Colour (0xff373737));
    getColourHolder().setDefaultColour (ColourHolder::itemColour1, juce::Colour (0xff666666));

    addButton.setShape (tile_container_shapes::createAddIcon (vertical), false, false, true);
    addAndMakeVisible (addButton);
    addButton.addListener (this);

    // A new container starts with one empty tile.
    addFloatingTile (new FloatingTile (parent != nullptr ? parent->getMainController() : nullptr, this, {}));

    // Presses on the container's own background fall through to what lies behind it, while tiles,
    // bars and the add button still receive theirs.
    setInterceptsMouseClicks (false, true);
}

ResizableFloatingTileContainer::~ResizableFloatingTileContainer()
{
    // Must happen in this destructor: each removal calls componentRemoved and refreshLayout of
    // this class, which use the bars and the add button.
    removeAllTiles();
    addButton.removeListener (this);
    resizers.clear();
}

// The area tiles are laid out in. With a title the top 20 pixels stay free, for example y = 20 and
// height 280 in a container 300 high; the add button sits in that strip.
juce::Rectangle<int> ResizableFloatingTileContainer::getContainerBounds() const
{
    if (auto* tile = getParentTile(); tile != nullptr && tile->showTitle())
        return { 0, 20, getWidth(), juce::jmax (0, getHeight() - 20) };

    return getLocalBounds();
}

void ResizableFloatingTileContainer::refreshLayout()
{
    if (deferRefreshWhileBatching())
        return;

    // Nested containers are refreshed before this one places its own tiles; resizing those tiles
    // then lays the nested ones out at their new size.
    FloatingTileContainer::refreshLayout();

    // Bars are rebuilt, not updated, because each one fixes its two groups of tiles when
    // constructed. Any pointer to a bar is invalid after this call.
    resizers.clear();

    std::vector<bool> sharesSpace;

    for (int i = 0; i < getNumComponents(); ++i)
    {
        const auto& layout = getComponent (i)->getLayoutData();
        // A tile shares the free space when it is open and its size is zero or negative. Positive
        // sizes are pixels.
        sharesSpace.push_back (! layout.isFolded() && layout.getCurrentSize() <= 0.0);
    }

    // One bar fewer than tiles, so resizers[i - 1] is the bar in front of tile i. resized relies
    // on this numbering.
    for (int i = 0; i < getNumComponents() - 1; ++i)
    {
        auto* bar = resizers.add (new InternalResizer (*this, i, sharesSpace));
        addAndMakeVisible (bar);
        bar->setVisible (bar->getNumTilesBefore() > 0 && bar->getNumTilesAfter() > 0);
    }

    resized();
    // The animation request holds for one layout pass, so later window resizes place the tiles
    // directly.
    animateNextLayout = false;
}

void ResizableFloatingTileContainer::paint (juce::Graphics& g)
{
    g.setColour (getStyleColour (ColourHolder::bgColour));
    g.fillRect (getContainerBounds());
}

// Position and size run along the container's direction, and the other axis is filled from area.
// In a vertical container position is a y coordinate and size a height.
void ResizableFloatingTileContainer::setBoundsOnAxis (juce::Component& c, int position, int size, juce::Rectangle<int> area)
{
    const auto bounds = vertical ? juce::Rectangle<int> (area.getX(), position, area.getWidth(), size)
                                 : juce::Rectangle<int> (position, area.getY(), size, area.getHeight());

    // Tiles that are already visible may glide to their place in 150 ms; bars and hidden tiles
    // jump there.
    if (animateNextLayout && c.isVisible() && dynamic_cast<InternalResizer*> (&c) == nullptr)
        juce::Desktop::getInstance().getAnimator().animateComponent (&c, bounds, 1.0f, 150, false, 1.3, 0.0);
    else
        c.setBounds (bounds);
}

// Places the tiles in two passes: the first subtracts bars, folded tiles and fixed sizes from the
// length and adds up the relative sizes, the second hands out positions. Reads the layout records
// and never writes them.
void ResizableFloatingTileContainer::resized()
{
    auto* tile = getParentTile();

    // Also reached from the constructor, when the container is not yet installed as its tile's
    // content, so there is nothing to lay out against.
    if (getParentComponent() == nullptr || tile == nullptr || tile->getCurrentFloatingPanel() == nullptr)
        return;

    addButton.setVisible (tile->showTitle() && isDynamic());
    // Starts at x = 18 when the fold button is showing, so that the two do not overlap.
    addButton.setBounds (tile->canBeFolded() ? 18 : 1, 1, 30, 15);
    addButton.toFront (false);

    const auto area = getContainerBounds();
    const auto length = vertical ? area.getHeight() : area.getWidth();
    const auto start = vertical ? area.getY() : area.getX();

    const auto numTiles = getNumComponents();
    int numVisible = 0;

    for (int i = 0; i < numTiles; ++i)
        if (getComponent (i)->getLayoutData().isVisible())
            ++numVisible;

    // A single visible tile fills the area whatever its fold state or relative size; a positive
    // size still counts as pixels. There is nothing to share, so the bars are switched off until
    // refreshLayout builds new ones.
    if (numVisible == 1)
    {
        for (auto* bar : resizers)
            bar->setEnabled (false);

        for (int i = 0; i < numTiles; ++i)
        {
            auto* t = getComponent (i);
            const auto& layout = t->getLayoutData();
            t->setVisible (layout.isVisible());

            if (layout.getCurrentSize() > 0.0)
                setBoundsOnAxis (*t, start, juce::jmax (minimumSize, (int) layout.getCurrentSize()), area);
            else
                t->setBounds (area);
        }
    }
    else
    {
        auto room = length;
        auto totalRelative = 0.0;

        for (int i = 0; i < numTiles; ++i)
        {
            auto* t = getComponent (i);
            const auto& layout = t->getLayoutData();
            t->setVisible (layout.isVisible());

            // A hidden tile takes no length and its size is not counted, so the visible ones
            // divide its share among themselves.
            if (! layout.isVisible())
                continue;

            if (i != numTiles - 1)
                room -= barSize;

            if (layout.isFolded())
                room -= foldedSize;
            else if (layout.getCurrentSize() > 0.0)
                room -= (int) layout.getCurrentSize();
            else
                totalRelative += -layout.getCurrentSize();
        }

        auto position = start;

        for (int i = 0; i < numTiles; ++i)
        {
            auto* t = getComponent (i);
            const auto& layout = t->getLayoutData();

            if (i > 0)
            {
                // The list can be shorter than the tiles, for instance while a batch holds back
                // the refresh that builds the bars. The bar's width is added all the same, so
                // positions do not depend on whether the bar exists yet.
                if (auto* bar = resizers[i - 1])
                {
                    if (layout.isVisible())
                    {
                        setBoundsOnAxis (*bar, position, barSize, area);
                        position += barSize;
                    }
                    else
                    {
                        bar->setEnabled (false);
                    }
                }
                else if (layout.isVisible())
                {
                    position += barSize;
                }
            }

            if (! layout.isVisible())
                continue;

            if (layout.isFolded())
            {
                setBoundsOnAxis (*t, position, foldedSize, area);
                position += foldedSize;
            }
            else if (layout.getCurrentSize() > 0.0)
            {
                // A size below the minimum still moves the next tile on by
                // itself only: stored layouts rely on those positions.
                const auto pixels = juce::jmax (minimumSize, (int) layout.getCurrentSize());
                // A tile no larger than its MinSize is hidden but keeps its place: with MinSize
                // 100 it disappears at 100 pixels and shows at 101.
                t->setVisible (pixels > layout.getMinSize());
                setBoundsOnAxis (*t, position, pixels, area);
                position += (int) layout.getCurrentSize();
            }
            else
            {
                // With 400 pixels of room, sizes of -0.75 and -0.25 give 300 and 100, and so would
                // -3 and -1. When all relative sizes are 0 the share is 0, which avoids the
                // division. Room can be negative if fixed tiles exceed the length; the minimum
                // size then applies.
                const auto share = totalRelative > 0.0 ? -layout.getCurrentSize() / totalRelative * (double) room : 0.0;
                // Limited before the cast because converting a double outside the range of int is
                // undefined behaviour.
                const auto pixels = juce::jmax (minimumSize, (int) juce::jlimit (-1.0e6, 1.0e6, share));
                t->setVisible (pixels > layout.getMinSize());
                setBoundsOnAxis (*t, position, pixels, area);
                position += pixels;
            }
        }
    }

    for (auto* bar : resizers)
        bar->setVisible (true);
}

void ResizableFloatingTileContainer::buttonClicked (juce::Button* b)
{
    if (b != &addButton)
        return;

    auto* tile = getParentTile();
    addFloatingTile (new FloatingTile (tile != nullptr ? tile->getMainController() : nullptr, this, {}));
}

void ResizableFloatingTileContainer::mouseDown (const juce::MouseEvent& e)
{
    if (auto* tile = getParentTile())
        tile->mouseDown (e.getEventRelativeTo (tile));
}

void ResizableFloatingTileContainer::componentAdded (FloatingTile* newTile)
{
    addAndMakeVisible (newTile);

    if (vertical)
        newTile->setBounds (0, 0, 0, getHeight());
    else
        newTile->setBounds (0, 0, getWidth(), 0);

    // Siblings are told after the child component is in place, and the new tile's own content gets
    // the call as well, since it is already on the list.
    tile_container_shapes::forEachChildContent (*this, [] (FloatingTileContent& c) { c.siblingContentChanged(); });
    refreshLayout();
}

void ResizableFloatingTileContainer::componentRemoved (FloatingTile* tile)
{
    // Detaches the tile only. removeFloatingTile still owns it and deletes it later.
    removeChildComponent (tile);
    tile_container_shapes::forEachChildContent (*this, [] (FloatingTileContent& c) { c.siblingContentChanged(); });
    refreshLayout();
}

//==============================================================================
int FloatingTabComponent::LookAndFeel::getTabButtonBestWidth (juce::TabBarButton& button, int)
{
    return (int) (Typefaces::getBoldFont (14.0f).getStringWidthFloat (button.getButtonText()) + 48.0f);
}

juce::Rectangle<int> FloatingTabComponent::LookAndFeel::getTabButtonExtraComponentBounds (const juce::TabBarButton& button,
                                                                                            juce::Rectangle<int>&,
                                                                                            juce::Component&)
{
    return { button.getWidth() - 18, 2, 16, 16 };
}

// A rectangle whose upper corners are cut off 3 pixels wide and 3 high, starting 1 pixel below the
// top. Shared by the hover highlight and the front tab so that both have the same outline.
juce::Path FloatingTabComponent::LookAndFeel::createTabShape (juce::Rectangle<float> r)
{
    juce::Path p;
    p.startNewSubPath (r.getX(), r.getY() + 4.0f);
    p.lineTo (r.getX() + 3.0f, r.getY() + 1.0f);
    p.lineTo (r.getRight() - 3.0f, r.getY() + 1.0f);
    p.lineTo (r.getRight(), r.getY() + 4.0f);
    p.lineTo (r.getRight(), r.getBottom());
    p.lineTo (r.getX(), r.getBottom());
    p.closeSubPath();
    return p;
}

namespace tile_container_shapes
{
// Finds the tab component by walking up from c, because the look and feel itself holds no link to
// one. White is the fallback when c is not inside a tab component.
juce::Colour tabColour (juce::Component& c, int colourId)
{
    if (auto* content = c.findParentComponentOfClass<FloatingTabComponent>())
        return content->getStyleColour (colourId);

    return juce::Colours::white;
}
} // namespace tile_container_shapes

void FloatingTabComponent::LookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool)
{
    if (isMouseOver)
    {
        g.setColour (juce::Colour (0x13ffffff));
        g.fillPath (createTabShape ({ 0.0f, 0.0f, (float) button.getWidth(), 20.0f }));
    }

    g.setColour (tile_container_shapes::tabColour (button, ColourHolder::textColour));
    g.setFont (Typefaces::getBoldFont (14.0f));
    g.drawText (button.getButtonText(), juce::Rectangle<int> (5, 2, button.getWidth() - 10, button.getHeight() - 4),
                juce::Justification::centredLeft, true);
}

// The front tab takes the colour of the strip that paint draws under the tabs, so the selected tab
// and the strip look joined.
void FloatingTabComponent::LookAndFeel::drawTabAreaBehindFrontButton (juce::TabbedButtonBar& bar, juce::Graphics& g, int, int)
{
    if (auto* front = bar.getTabButton (bar.getCurrentTabIndex()))
    {
        g.setColour (tile_container_shapes::tabColour (bar, ColourHolder::itemColour1));
        g.fillPath (createTabShape (front->getBounds().toFloat()));
    }
}

//==============================================================================
FloatingTabComponent::CloseButton::CloseButton()
    : juce::ShapeButton ("Close", juce::Colour (0x33ffffff), juce::Colour (0xccffffff), juce::Colours::white)
{
    setShape (tile_container_shapes::createCrossIcon(), false, true, true);
    addListener (this);
}

// Works out its tab at click time by comparing buttons, since a stored index would be wrong once
// an earlier tab has been closed.
void FloatingTabComponent::CloseButton::buttonClicked (juce::Button*)
{
    auto* tabButton = findParentComponentOfClass<juce::TabBarButton>();
    auto* tabs = findParentComponentOfClass<FloatingTabComponent>();

    if (tabButton == nullptr || tabs == nullptr)
        return;

    auto& bar = tabs->getTabbedButtonBar();

    for (int i = bar.getNumTabs(); --i >= 0;)
    {
        if (bar.getTabButton (i) == tabButton)
        {
            // The tab index serves as tile index because both lists are appended to and removed
            // from together. Closing an empty tab deletes this button too, so no member may be
            // touched afterwards.
            tabs->closeTab (tabs->getComponent (i));
            return;
        }
    }
}

//==============================================================================
FloatingTabComponent::FloatingTabComponent (FloatingTile* parent)
    : FloatingTileContainer (parent),
      juce::TabbedComponent (juce::TabbedButtonBar::TabsAtTop),
      addButton ("Add Column", juce::Colour (0xb2ffffff), juce::Colours::white, juce::Colours::white)
{
    getColourHolder().setDefaultColour (ColourHolder::bgColour, juce::Colour (0xff515151));
    getColourHolder().setDefaultColour (ColourHolder::textColour, juce::Colour (0xffffffff));
    getColourHolder().setDefaultColour (ColourHolder::itemColour1, juce::Colour (0xff666666));

    addButton.setShape (tile_container_shapes::createPlusIcon(), false, false, true);
    addAndMakeVisible (addButton);
    addButton.onClick = [this] { addTab(); };

    setOutline (0);
    setTabBarDepth (tabBarDepth);
    // The look and feel is a member while the bar belongs to a base class and lives longer, so the
    // destructor has to detach it again.
    getTabbedButtonBar().setLookAndFeel (&tabBarLookAndFeel);
    setColour (juce::TabbedComponent::outlineColourId, juce::Colour (0x00000000));

    addFloatingTile (new FloatingTile (parent != nullptr ? parent->getMainController() : nullptr, this, {}));
}

FloatingTabComponent::~FloatingTabComponent()
{
    getTabbedButtonBar().setLookAndFeel (nullptr);
    // Has to run while this class still exists: its componentRemoved takes each tile out of the
    // tab bar before the tile is deleted.
    removeAllTiles();
    // Callbacks of dialogs and menus still open hold weak references; from here on they get null
    // and do nothing.
    masterReference.clear();
}

juce::var FloatingTabComponent::toDynamicObject() const
{
    auto object = FloatingTileContainer::toDynamicObject();
    storePropertyInObject (object, CurrentTab, getCurrentTabIndex());
    return object;
}

void FloatingTabComponent::fromDynamicObject (const juce::var& object)
{
    // The base class makes the same check, but by then the tabs below would already be gone.
    // Checking first keeps them when the description is refused.
    if (FloatingTile::checkLayoutLimits (object, getNestingDepth() - 1).failed())
        return;

    removeAllTiles();
    clearTabs();

    FloatingTileContainer::fromDynamicObject (object);
    // Comes last because each added tile selects its own tab. An index outside the tabs leaves
    // none selected.
    setCurrentTabIndex (checkedInt (getPropertyWithDefault (object, CurrentTab), 0), true);
}

juce::var FloatingTabComponent::getDefaultProperty (int index) const
{
    return index == CurrentTab ? juce::var (-1) : FloatingTileContainer::getDefaultProperty (index);
}

juce::Identifier FloatingTabComponent::getDefaultablePropertyId (int index) const
{
    return index == CurrentTab ? tile_container_ids::currentTab : FloatingTileContainer::getDefaultablePropertyId (index);
}

juce::Rectangle<int> FloatingTabComponent::getContainerBounds() const
{
    return { 0, tabBarDepth, getWidth(), juce::jmax (0, getHeight() - tabBarDepth) };
}

void FloatingTabComponent::refreshLayout()
{
    if (deferRefreshWhileBatching())
        return;

    FloatingTileContainer::refreshLayout();

    // The nested contents were refreshed above; this lays out the front tab's tile itself again,
    // even if its bounds did not change.
    if (auto* current = getCurrentContentComponent())
        current->resized();

    resized();
}

void FloatingTabComponent::addTab()
{
    auto* tile = getParentTile();
    addFloatingTile (new FloatingTile (tile != nullptr ? tile->getMainController() : nullptr, this, {}));
}

bool FloatingTabComponent::containsTile (const FloatingTile* tile) const
{
    for (int i = 0; i < getNumComponents(); ++i)
        if (getComponent (i) == tile)
            return true;

    return false;
}

// An empty tab closes at once, one with content only after the user agrees. Without a dialog
// service a tab with content stays open, because nobody can be asked.
void FloatingTabComponent::closeTab (FloatingTile* tile)
{
    if (tile == nullptr || ! containsTile (tile))
        return;

    auto* content = tile->getCurrentContent();

    if (content == nullptr || dynamic_cast<EmptyComponent*> (content) != nullptr)
    {
        removeFloatingTile (tile);
        return;
    }

    auto* dialogs = getParentTile() != nullptr ? getParentTile()->getDialogService() : nullptr;

    if (dialogs == nullptr)
        return;

    // The answer may come after the tab component or the tile has been deleted, so the callback
    // captures weak pointers instead of this and tile.
    juce::WeakReference<FloatingTabComponent> weakThis (this);
    juce::Component::SafePointer<FloatingTile> safeTile (tile);

    dialogs->askOkCancel ("Delete tab", "Do you want to delete the tab " + content->getTitle(), DialogService::Question,
                          [weakThis, safeTile] (bool ok)
    {
        if (! ok)
            return;

        // A tile deleted meanwhile reads as null, which containsTile does not find. One that has
        // moved elsewhere is not found either.
        if (auto* tabs = weakThis.get(); tabs != nullptr && tabs->containsTile (safeTile.getComponent()))
            tabs->removeFloatingTile (safeTile.getComponent());
    });
}

juce::PopupMenu FloatingTabComponent::createTabMenu() const
{
    juce::PopupMenu m;
    m.setLookAndFeel (const_cast<PopupLookAndFeel*> (&popupLookAndFeel));
    m.addItem (RenameTab, "Rename Tab");
    m.addSeparator();
    m.addItem (ExportTabAsJson, "Export Tab as JSON");
    m.addItem (ReplaceTabWithClipboard, "Replace Tab with JSON in clipboard");
    // The count is read when the menu is built, so the item is greyed out if there are no tabs.
    m.addItem (CloseAllTabs, "Close all tabs", getNumTabs() > 0);
    return m;
}

void FloatingTabComponent::popupMenuClickOnTab (int tabIndex, const juce::String&)
{
    auto* tile = getParentTile();
    auto* dialogs = tile != nullptr ? tile->getDialogService() : nullptr;

    if (dialogs == nullptr)
        return;

    juce::WeakReference<FloatingTabComponent> weakThis (this);
    juce::Component::SafePointer<FloatingTile> clicked (getComponent (tabIndex));

    auto options = juce::PopupMenu::Options();

    if (auto* button = getTabbedButtonBar().getTabButton (tabIndex))
        options = options.withTargetComponent (button);

    dialogs->showMenu (createTabMenu(), options, [weakThis, clicked] (int result)
    {
        auto* tabs = weakThis.get();

        // The tab may have gone while the menu was open.
        if (tabs == nullptr || result == 0)
            return;

        // The index is looked up again because tabs may have moved: if tab 2 was clicked and tab 0
        // closed meanwhile, it is now 1. Closing all tabs needs no index and goes ahead even if
        // the clicked tab is gone.
        const auto index = tabs->indexOf (clicked.getComponent());

        if (result == CloseAllTabs || index >= 0)
            tabs->performTabMenuItem (result, index);
    });
}

void FloatingTabComponent::performTabMenuItem (int menuId, int tabIndex)
{
    auto* tile = getComponent (tabIndex);
    auto* root = getParentTile();

    switch (menuId)
    {
        case RenameTab:
        {
            auto* dialogs = root != nullptr ? root->getDialogService() : nullptr;

            if (tile == nullptr || dialogs == nullptr)
                return;

            juce::WeakReference<FloatingTabComponent> weakThis (this);
            juce::Component::SafePointer<FloatingTile> safeTile (tile);

            dialogs->askForText ("Enter Tab", "Enter the tab name", "Tab", [weakThis, safeTile] (bool ok, const juce::String& name)
            {
                auto* tabs = weakThis.get();

                if (! ok || name.isEmpty() || tabs == nullptr)
                    return;

                // A second wait for the user, so the tab is looked up once more. An index found
                // here also proves that safeTile is still alive for the lines below.
                const auto index = tabs->indexOf (safeTile.getComponent());

                if (index < 0)
                    return;

                // The name goes into the content's title property, so it belongs to the content
                // and not just to the tab bar; setTabName then updates the visible text.
                if (auto* content = safeTile->getCurrentContent())
                    content->setTitleProperty (name);

                tabs->setTabName (index, name);
                tabs->getTabbedButtonBar().repaint();
            });
            break;
        }

        case ExportTabAsJson:
        {
            if (tile == nullptr || root == nullptr)
                return;

            if (auto* content = tile->getCurrentContent())
                root->getClipboard().copyText (JSONEditor::toJsonText (content->toDynamicObject()));

            break;
        }

        case ReplaceTabWithClipboard:
        {
            if (tile == nullptr || root == nullptr)
                return;

            juce::var description;

            // Text that is no layout, or one too large, changes nothing, and says why.
            auto r = FloatingTile::parseLayoutJson (root->getClipboard().getText(), description);

            // Text such as a list or a bare number parses without error, but setContent would
            // answer it with an empty placeholder and so wipe the tab. It is turned into a failure
            // here.
            if (r.wasOk() && description.getDynamicObject() == nullptr)
                r = juce::Result::fail ("The clipboard holds no JSON object");

            if (r.failed())
            {
                if (auto* dialogs = root->getDialogService())
                    dialogs->showMessage ("JSON Parser Error", r.getErrorMessage(), DialogService::Error);

                break;
            }

            tile->setContent (description);
            break;
        }

        case CloseAllTabs:
        {
            // Takes the first tile until none is left. Indices shift down after each removal, so
            // position 0 is always the next one.
            while (getNumComponents() > 0)
                removeFloatingTile (getComponent (0));

            break;
        }

        default: break;
    }
}

// Wraps at both ends: with three tabs, forward from 2 goes to 0 and backward from 0 goes to 2.
// With no tab selected (-1), forward gives the first and backward the last.
void FloatingTabComponent::stepToNeighbourTab (bool forward)
{
    const auto numTabs = getNumTabs();

    if (numTabs < 2)
        return;

    const auto current = getCurrentTabIndex();
    const auto next = forward ? (current + 1 >= numTabs ? 0 : current + 1)
                              : (current <= 0 ? numTabs - 1 : current - 1);

    if (next != current)
        setCurrentTabIndex (next, true);
}

void FloatingTabComponent::mouseDown (const juce::MouseEvent&)
{
    // JUCE 7.0.5 reports no back and forward mouse buttons, so presses reach
    // the tabs only through stepToNeighbourTab.
}

void FloatingTabComponent::paint (juce::Graphics& g)
{
    g.setColour (getStyleColour (ColourHolder::bgColour));
    g.fillRect (0, 0, getWidth(), tabBarDepth);
    g.setColour (getStyleColour (ColourHolder::itemColour1));
    g.fillRect (0, 20, getWidth(), 4);
}

void FloatingTabComponent::resized()
{
    auto* tile = getParentTile();

    if (getParentComponent() == nullptr || tile == nullptr || tile->getCurrentFloatingPanel() == nullptr)
        return;

    // The base class places the bar and the tab contents; the corrections below must follow it or
    // they would be overwritten.
    juce::TabbedComponent::resized();

    auto& bar = getTabbedButtonBar();

    // While a tile is being added or removed, the list changes before the tab bar does. With
    // unequal counts the same index would name different tiles, so naming waits for a later pass.
    if (getNumComponents() == getNumTabs())
    {
        for (int i = 0; i < getNumTabs(); ++i)
        {
            auto* content = getComponent (i)->getCurrentContent();
            auto name = content != nullptr ? content->getDisplayedTitle() : juce::String();

            if (name.isEmpty())
                name = "Untitled";

            // Renaming makes the tab bar lay itself out again, so it is done only for names that
            // changed.
            if (bar.getTabNames()[i] != name)
                setTabName (i, name);

            if (! isDynamic())
                if (auto* button = bar.getTabButton (i); button != nullptr && button->getExtraComponent() != nullptr)
                    button->setExtraComponent (nullptr, juce::TabBarButton::afterText);
        }
    }

    if (! isDynamic())
        addButton.setVisible (false);

    const auto foldOffset = tile->canBeFolded() ? 16 : 0;

    // Moves the tab bar 16 pixels to the right to make room for the fold button.
    if (foldOffset > 0)
        bar.setBounds (bar.getBounds().withX (16));

    // The tab's right edge is in the bar's coordinates and the button's position in this
    // component's, so the bar's shift is added. A last tab ending at 100 puts the button at 104,
    // or at 120 with a fold button.
    if (auto* last = bar.getTabButton (getNumTabs() - 1))
        addButton.setBounds (foldOffset + 4 + last->getRight(), 2, 16, 16);
    else
        addButton.setBounds (foldOffset + 2, 2, 16, 16);

    addButton.toFront (false);
}

void FloatingTabComponent::currentTabChanged (int newIndex, const juce::String&)
{
    auto* tile = getComponent (newIndex);

    if (tile == nullptr || tile->getCurrentFloatingPanel() == nullptr)
        return;

    // Focus follows 300 ms later. Switching again within that time replaces the content and
    // restarts the timer, so passing quickly through several tabs focuses only the last one.
    focusTimer.content = tile->getCurrentFloatingPanel();
    focusTimer.startTimer (300);
}

// Fires once per tab change. The content may have been hidden in the meantime, and a component
// that is not showing cannot take keyboard focus.
void FloatingTabComponent::FocusTimer::timerCallback()
{
    stopTimer();

    if (content != nullptr && content->isShowing())
    {
        content->grabKeyboardFocus();
        content->repaint();
    }
}

void FloatingTabComponent::componentAdded (FloatingTile* newTile)
{
    const auto newIndex = getNumTabs();
    // The false argument tells the base class not to delete the tile with its tab, because the
    // container's own list owns it. The index -1 appends, which keeps tab order equal to tile
    // order.
    juce::TabbedComponent::addTab (newTile->getName(), juce::Colour (0x00000000), newTile, false, -1);

    // The tab button owns the close cross and deletes it along with itself.
    if (auto* button = getTabbedButtonBar().getTabButton (newIndex))
        button->setExtraComponent (new CloseButton(), juce::TabBarButton::afterText);

    // The back and forward buttons step through the tabs from anywhere inside one.
    newTile->addMouseListener (this, true);

    auto* content = newTile->getCurrentContent();
    const auto title = content != nullptr ? content->getTitleProperty() : juce::String();
    setTabName (newIndex, title.isNotEmpty() ? title : juce::String ("Untitled"));

    setCurrentTabIndex (getNumTabs() - 1, true);

    tile_container_shapes::forEachChildContent (*this, [] (FloatingTileContent& c) { c.siblingContentChanged(); });
    resized();
    repaint();
}

void FloatingTabComponent::componentRemoved (FloatingTile* tile)
{
    for (int i = getNumTabs(); --i >= 0;)
    {
        if (getTabContentComponent (i) == tile)
        {
            // Must happen before the tile is deleted, as the base class keeps a pointer to each
            // tab's content.
            removeTab (i);
            break;
        }
    }

    tile->removeMouseListener (this);
    // Selects the last tab whichever one was removed: after closing one of three, tab 1 is in
    // front. With none left the index is -1, meaning no selection.
    setCurrentTabIndex (getNumTabs() - 1, true);

    tile_container_shapes::forEachChildContent (*this, [] (FloatingTileContent& c) { c.siblingContentChanged(); });
    resized();
    repaint();
}

//==============================================================================
SpacerPanel::SpacerPanel (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    // Neither the panel nor any child takes mouse clicks, so they reach the component behind it.
    setInterceptsMouseClicks (false, false);
}

void SpacerPanel::paint (juce::Graphics& g)
{
    if (auto* tile = getParentTile())
    {
        g.setColour (getStyleColour (ColourHolder::bgColour));
        // Fills just the content area, which leaves the frame drawn by the tile untouched.
        g.fillRect (tile->getContentBounds());
    }
}

} // namespace taiv
