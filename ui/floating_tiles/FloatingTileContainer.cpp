#include "ui/floating_tiles/FloatingTileContainer.h"

#include <cmath>

namespace taiv
{

namespace tile_container_ids
{
static const juce::Identifier dynamic ("Dynamic");
static const juce::Identifier content ("Content");
static const juce::Identifier currentTab ("CurrentTab");
} // namespace tile_container_ids

//==============================================================================
FloatingTileContainer::FloatingTileContainer (FloatingTile* parent)
    : FloatingTileContent (parent)
{
}

FloatingTileContainer::~FloatingTileContainer()
{
    for (int i = tiles.size(); --i >= 0;)
        tiles.remove (i);
}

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

void FloatingTileContainer::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);
    dynamic = (bool) getPropertyWithDefault (object, Dynamic);

    removeAllTiles();

    if (getNestingDepth() >= maxNestingDepth)
        return;

    auto* parent = getParentTile();
    const auto children = getPropertyWithDefault (object, Content);

    if (parent == nullptr || ! children.isArray())
        return;

    // A copy: a child reading its description must not change the list read here.
    const auto list = *children.getArray();

    for (const auto& child : list)
        addFloatingTile (new FloatingTile (parent->getMainController(), this, child));
}

juce::var FloatingTileContainer::getDefaultProperty (int index) const
{
    switch (index)
    {
        case Dynamic: return true;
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
    // Only the nearest containers below: each refreshes its own subtree, so
    // every container of a deep tree runs once per call instead of once per
    // container above it.
    for (auto* tile : tiles)
        if (auto* nested = dynamic_cast<FloatingTileContainer*> (tile->getCurrentContent()))
            nested->refreshLayout();
}

void FloatingTileContainer::addFloatingTile (FloatingTile* newTile)
{
    if (newTile == nullptr)
        return;

    tiles.add (newTile);
    componentAdded (newTile);
    newTile->refreshParentLayouts();
}

void FloatingTileContainer::removeFloatingTile (FloatingTile* tile)
{
    const auto index = tiles.indexOf (tile);

    if (index < 0)
        return;

    std::unique_ptr<FloatingTile> removed (tiles.removeAndReturn (index));
    componentRemoved (removed.get());
    removed->refreshParentLayouts();
}

void FloatingTileContainer::removeAllTiles()
{
    for (int i = tiles.size(); --i >= 0;)
        removeFloatingTile (tiles[i]);
}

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
ResizableFloatingTileContainer::ResizableFloatingTileContainer (FloatingTile* parent, bool isVerticalTile)
    : FloatingTileContainer (parent),
      vertical (isVerticalTile)
{
    getColourHolder().setDefaultColour (ColourHolder::bgColour, juce::Colour (0xff373737));
    getColourHolder().setDefaultColour (ColourHolder::itemColour1, juce::Colour (0xff666666));
    setInterceptsMouseClicks (false, true);

    // A new container starts with one empty tile.
    addFloatingTile (new FloatingTile (parent != nullptr ? parent->getMainController() : nullptr, this, {}));
}

ResizableFloatingTileContainer::~ResizableFloatingTileContainer()
{
    removeAllTiles();
}

juce::Rectangle<int> ResizableFloatingTileContainer::getContainerBounds() const
{
    if (auto* tile = getParentTile(); tile != nullptr && tile->showTitle())
        return { 0, 20, getWidth(), juce::jmax (0, getHeight() - 20) };

    return getLocalBounds();
}

void ResizableFloatingTileContainer::refreshLayout()
{
    FloatingTileContainer::refreshLayout();
    resized();
}

void ResizableFloatingTileContainer::paint (juce::Graphics& g)
{
    g.setColour (getStyleColour (ColourHolder::bgColour));
    g.fillRect (getContainerBounds());
}

void ResizableFloatingTileContainer::resized()
{
    const auto area = getContainerBounds();
    const auto length = vertical ? area.getHeight() : area.getWidth();
    constexpr int foldedLength = 16;

    // A size that is no finite number (a description may say "nan") counts as none.
    auto sizeOf = [] (const FloatingTile::LayoutData& layout)
    {
        const auto s = layout.getCurrentSize();
        return std::isfinite (s) ? s : 0.0;
    };

    // Absolute and folded tiles take their pixels, relative ones share the rest by weight.
    auto freeLength = (double) length;
    auto totalWeight = 0.0;

    for (int i = 0; i < getNumComponents(); ++i)
    {
        const auto& layout = getComponent (i)->getLayoutData();

        if (! layout.isVisible())
            continue;

        if (layout.isFolded())
            freeLength -= foldedLength;
        else if (sizeOf (layout) > 0.0)
            freeLength -= juce::jmin (sizeOf (layout), 1.0e6);
        else
            totalWeight += std::abs (juce::jmax (sizeOf (layout), -1.0e6));
    }

    freeLength = juce::jmax (0.0, freeLength);
    auto position = (double) (vertical ? area.getY() : area.getX());

    for (int i = 0; i < getNumComponents(); ++i)
    {
        auto* tile = getComponent (i);
        const auto& layout = tile->getLayoutData();

        auto size = 0.0;

        if (! layout.isVisible())
            size = 0.0;
        else if (layout.isFolded())
            size = foldedLength;
        else if (sizeOf (layout) > 0.0)
            size = juce::jmin (sizeOf (layout), 1.0e6);
        else if (totalWeight > 0.0)
            size = freeLength * std::abs (juce::jmax (sizeOf (layout), -1.0e6)) / totalWeight;

        const auto start = juce::roundToInt (juce::jlimit (-1.0e6, 1.0e6, position));
        const auto extent = juce::roundToInt (juce::jlimit (0.0, 1.0e6, size));
        position += size;

        tile->setVisible (layout.isVisible() && extent > layout.getMinSize());

        if (vertical)
            tile->setBounds (area.getX(), start, area.getWidth(), extent);
        else
            tile->setBounds (start, area.getY(), extent, area.getHeight());
    }
}

void ResizableFloatingTileContainer::componentAdded (FloatingTile* newTile)
{
    addAndMakeVisible (newTile);

    if (vertical)
        newTile->setBounds (0, 0, 0, getHeight());
    else
        newTile->setBounds (0, 0, getWidth(), 0);

    for (int i = 0; i < getNumComponents(); ++i)
        if (auto* c = getComponent (i)->getCurrentContent())
            c->siblingContentChanged();

    refreshLayout();
}

void ResizableFloatingTileContainer::componentRemoved (FloatingTile* tile)
{
    removeChildComponent (tile);

    for (int i = 0; i < getNumComponents(); ++i)
        if (auto* c = getComponent (i)->getCurrentContent())
            c->siblingContentChanged();

    refreshLayout();
}

//==============================================================================
FloatingTabComponent::FloatingTabComponent (FloatingTile* parent)
    : FloatingTileContainer (parent)
{
    getColourHolder().setDefaultColour (ColourHolder::bgColour, juce::Colour (0xff515151));
    getColourHolder().setDefaultColour (ColourHolder::textColour, juce::Colour (0xffffffff));
    getColourHolder().setDefaultColour (ColourHolder::itemColour1, juce::Colour (0xff666666));
}

FloatingTabComponent::~FloatingTabComponent()
{
    removeAllTiles();
}

juce::var FloatingTabComponent::toDynamicObject() const
{
    auto object = FloatingTileContainer::toDynamicObject();
    storePropertyInObject (object, CurrentTab, currentTab);
    return object;
}

void FloatingTabComponent::fromDynamicObject (const juce::var& object)
{
    FloatingTileContainer::fromDynamicObject (object);
    setCurrentTabIndex (toClampedInt (getPropertyWithDefault (object, CurrentTab), 0));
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
    return getLocalBounds().withTrimmedTop (24);
}

void FloatingTabComponent::refreshLayout()
{
    FloatingTileContainer::refreshLayout();
    resized();
}

void FloatingTabComponent::setCurrentTabIndex (int index)
{
    // An index outside the tabs leaves none current.
    currentTab = juce::isPositiveAndBelow (index, getNumComponents()) ? index : -1;
    resized();
}

void FloatingTabComponent::paint (juce::Graphics& g)
{
    g.setColour (getStyleColour (ColourHolder::bgColour));
    g.fillRect (getLocalBounds().removeFromTop (24));
}

void FloatingTabComponent::resized()
{
    for (int i = 0; i < getNumComponents(); ++i)
    {
        auto* tile = getComponent (i);
        tile->setVisible (i == currentTab);
        tile->setBounds (getContainerBounds());
    }
}

void FloatingTabComponent::componentAdded (FloatingTile* newTile)
{
    addChildComponent (newTile);
    setCurrentTabIndex (getNumComponents() - 1);
}

void FloatingTabComponent::componentRemoved (FloatingTile* tile)
{
    removeChildComponent (tile);
    setCurrentTabIndex (getNumComponents() - 1);
}

//==============================================================================
SpacerPanel::SpacerPanel (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    setInterceptsMouseClicks (false, false);
}

void SpacerPanel::paint (juce::Graphics& g)
{
    if (auto* tile = getParentTile())
    {
        g.setColour (getStyleColour (ColourHolder::bgColour));
        g.fillRect (tile->getContentBounds());
    }
}

} // namespace taiv
