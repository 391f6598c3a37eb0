/*
 * Builds one button for each controlled tile and turns clicks into visibility changes in the
 * tile's layout data. Stored IDs pass through three stages: fromDynamicObject() parks them in
 * pendingIds, siblingContentChanged() resolves them to targets, and refreshIcons() builds buttons
 * from targets, or from the container's tiles when targets is empty. resized() then lines the
 * buttons up along the bar. Tiles and container are held through safe pointers, so a deleted one
 * reads as null and is skipped.
 */
#include "ui/floating_tiles/VisibilityToggleBar.h"

#include "core/valuetree/NumericProperty.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/floating_tiles/FloatingTileContainer.h"

#include <functional>

namespace taiv
{

//==============================================================================
VisibilityToggleBar::Icon::Icon (FloatingTile* t)
    : button ("button", juce::Colour (0x66ffffff), juce::Colour (0x80ffffff), juce::Colour (0x99ffffff)),
      target (t)
{
    active = t != nullptr && t->getLayoutData().isVisible();
    addAndMakeVisible (button);
    button.addListener (this);
}

void VisibilityToggleBar::Icon::resized()
{
    // A margin of 3 pixels surrounds the button: a 26-pixel icon holds a 20-pixel button. Below 6
    // pixels the size stops at 0 instead of turning negative.
    button.setBounds (3, 3, juce::jmax (0, getWidth() - 6), juce::jmax (0, getHeight() - 6));
}

// Works from the stored active flag and not from the tile, so the flag has to be current before
// this is called. The tooltip names what the next click does, hence "Hide" for a tile that is
// shown. Without a live tile or content the tooltip keeps its last text.
void VisibilityToggleBar::Icon::refreshColour()
{
    if (auto* t = target.getComponent())
        if (auto* c = t->getCurrentContent())
            button.setTooltip ((active ? "Hide " : "Show ") + c->getDisplayedTitle());

    if (active)
        button.setColours (juce::Colours::white, juce::Colours::white, juce::Colours::white);
    else
        button.setColours (juce::Colour (0x66ffffff), juce::Colour (0x80ffffff), juce::Colour (0x99ffffff));

    button.repaint();
}

void VisibilityToggleBar::Icon::buttonClicked (juce::Button*)
{
    auto* t = target.getComponent();

    if (t == nullptr)
        return;

    // The new state is derived from the tile and not from the old flag, so the click also does the
    // right thing if the visibility was changed elsewhere. It is stored before refreshLayout(), so
    // the container lays out with the new value.
    active = ! t->getLayoutData().isVisible();
    t->getLayoutData().setVisible (active);

    if (auto* c = t->getParentContainer())
        c->refreshLayout();

    refreshColour();
}

//==============================================================================
VisibilityToggleBar::VisibilityToggleBar (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    getColourHolder().setDefaultColour (ColourHolder::bgColour, juce::Colour (0xff515151));

    if (parent != nullptr)
        if (auto* c = parent->getParentContainer())
            containerComponent = FloatingTileContent::asComponent (c);

    refreshIcons();
}

// Casts the remembered component back to its container interface. The result is null when the bar
// was built without a parent container or the container is gone, so callers test it.
FloatingTileContainer* VisibilityToggleBar::getContainer() const
{
    return dynamic_cast<FloatingTileContainer*> (containerComponent.getComponent());
}

juce::var VisibilityToggleBar::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();

    juce::Array<juce::var> ids;

    // IDs are taken from the live tiles, and a deleted one drops out of the stored list. In
    // automatic mode the list is stored empty.
    for (const auto& t : targets)
        if (auto* tile = t.getComponent())
            ids.add (tile->getLayoutData().getID().toString());

    storePropertyInObject (object, IconIds, ids);
    storePropertyInObject (object, Alignment, alignment);
    return object;
}

// Fills alignment and pendingIds but leaves targets and icons alone. The IDs become tiles in
// siblingContentChanged().
void VisibilityToggleBar::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);
    alignment = checkedInt (getPropertyWithDefault (object, Alignment), 0);

    // Each read replaces what is still waiting: reading twice must not list a
    // tile twice.
    pendingIds.clear();

    // Held here: the array lives inside the returned value.
    const auto idList = getPropertyWithDefault (object, IconIds);

    // A value that is no array gives null here, and nothing is left waiting.
    if (auto* ids = idList.getArray())
        for (const auto& id : *ids)
            pendingIds.add (id.toString());
}

juce::var VisibilityToggleBar::getDefaultProperty (int index) const
{
    switch (index)
    {
        // 36 is the value resized() compares with to centre the icons; another value starts them
        // at the bar's beginning.
        case Alignment: return 36;
        case IconIds: return juce::var (juce::Array<juce::var>());
        default: return FloatingTileContent::getDefaultProperty (index);
    }
}

juce::Identifier VisibilityToggleBar::getDefaultablePropertyId (int index) const
{
    static const juce::Identifier alignmentId ("Alignment"), iconIdsId ("IconIds");

    switch (index)
    {
        case Alignment: return alignmentId;
        case IconIds: return iconIdsId;
        default: return FloatingTileContent::getDefaultablePropertyId (index);
    }
}

// Resolves the waiting IDs all together or not at all. With none waiting, the targets found
// earlier stay and just the icons are rebuilt.
void VisibilityToggleBar::siblingContentChanged()
{
    if (pendingIds.isEmpty())
    {
        refreshIcons();
        return;
    }

    targets.clear();

    auto* c = getContainer();
    // The search starts at the tile that holds the container, so it reaches the siblings and
    // whatever is nested in them. Without a container nothing is found and the IDs keep waiting.
    auto* searchRoot = c != nullptr ? c->getParentTile() : nullptr;

    // Depth first: a tile's own content, then the tiles of a container in order.
    juce::Array<FloatingTile*> found;
    // A std::function because the lambda calls itself. For a container with tile A and a nested
    // container B holding C, the order is root, A, B, C. A tile without content is left out
    // together with its subtree.
    std::function<void (FloatingTile*)> collect = [&] (FloatingTile* t)
    {
        if (t == nullptr || t->getCurrentContent() == nullptr)
            return;

        found.add (t);

        if (auto* nested = dynamic_cast<FloatingTileContainer*> (t->getCurrentContent()))
            for (int i = 0; i < nested->getNumComponents(); ++i)
                collect (nested->getComponent (i));
    };

    collect (searchRoot);

    for (const auto& id : pendingIds)
    {
        FloatingTile* match = nullptr;

        for (auto* t : found)
        {
            // The first tile in search order wins when several share an ID.
            if (id.isEmpty() || t->getLayoutData().getID().toString() == id)
            {
                match = t;
                break;
            }
        }

        if (match == nullptr)
        {
            // Waits for the tile; meanwhile every sibling gets an icon.
            targets.clear();
            refreshIcons();
            return;
        }

        targets.add (match);
    }

    // Reached once each ID has its tile. Later sibling changes then take the short path at the top
    // and keep these targets.
    pendingIds.clear();
    refreshIcons();
}

// Deletes the present icons and builds new ones, so pointers obtained from getIcon() do not
// survive this call.
void VisibilityToggleBar::refreshIcons()
{
    icons.clear();

    if (! targets.isEmpty())
    {
        // The index advances past live tiles only: remove() moves the next entry into the current
        // slot, which must be looked at again.
        for (int i = 0; i < targets.size();)
        {
            if (auto* t = targets[i].getComponent())
            {
                addIcon (t);
                ++i;
            }
            else
            {
                targets.remove (i);
            }
        }
    }
    else
    {
        auto* c = getContainer();

        if (c == nullptr)
            return;

        for (int i = 0; i < c->getNumComponents(); ++i)
            addIcon (c->getComponent (i));
    }

    // Called directly because the bar's own size has not changed, so JUCE would not call it, and
    // the new icons still have empty bounds.
    resized();
}

void VisibilityToggleBar::addIcon (FloatingTile* tile)
{
    // The bar gets no icon for its own tile, as a click on it would hide the bar itself.
    if (tile == nullptr || tile == getParentTile())
        return;

    auto* content = tile->getCurrentContent();

    if (dynamic_cast<EmptyComponent*> (content) != nullptr || dynamic_cast<SpacerPanel*> (content) != nullptr)
        return;

    auto* icon = new Icon (tile);
    // The first false keeps the button from resizing itself to the shape; its size comes from
    // Icon::resized().
    icon->getButton().setShape (tile->getContentFactory().getIconOfTile (*tile), false, true, true);
    icon->refreshColour();
    addAndMakeVisible (icon);
    icons.add (icon);
}

void VisibilityToggleBar::paint (juce::Graphics& g)
{
    g.fillAll (getStyleColour (ColourHolder::bgColour));
}

void VisibilityToggleBar::resized()
{
    auto* resizable = dynamic_cast<ResizableFloatingTileContainer*> (getContainer());

    if (resizable == nullptr)
        return;

    // Tiles stacked in rows: the bar is a row and its icons run along its width.
    const auto alongWidth = resizable->isVertical();
    const auto size = juce::jmin (alongWidth ? getHeight() : getWidth(), 40);
    const auto length = alongWidth ? getWidth() : getHeight();

    // With a bar 300 wide and 26 high and three icons, the first starts at (300 - 78) / 2 = 111,
    // and the others follow in steps of 26 + 5 at 142 and 173.
    auto position = alignment == 36 ? (length - size * icons.size()) / 2 : 0;

    for (auto* icon : icons)
    {
        if (alongWidth)
            icon->setBounds (position, 0, size, size);
        else
            icon->setBounds (0, position, size, size);

        position += size + 5;
    }
}

} // namespace taiv
