#pragma once

#include "ui/floating_tiles/FloatingTile.h"

namespace taiv
{

/** Base of the container panels: owns an ordered list of child tiles and
    writes them to and reads them from the layout JSON under "Content", with
    the "Dynamic" flag. No component itself; each concrete container adds one
    and places the children in it. Message thread. */
class FloatingTileContainer : public FloatingTileContent
{
public:
    enum ContainerPropertyId
    {
        Dynamic = FloatingTileContent::numPropertyIds,
        Content,
        numContainerPropertyIds
    };

    explicit FloatingTileContainer (FloatingTile* parent);
    ~FloatingTileContainer() override;

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numContainerPropertyIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    bool showTitleInPresentationMode() const override { return false; }

    /** Where the child tiles go, in the container component's coordinates. */
    virtual juce::Rectangle<int> getContainerBounds() const = 0;

    /** Refreshes the containers nested below; concrete containers call this
        first, then lay out. */
    virtual void refreshLayout();

    /** Takes ownership and appends. */
    void addFloatingTile (FloatingTile* newTile);

    /** Takes a child out, lets the container detach it, then deletes it; a tile
        that is not a child is ignored. */
    void removeFloatingTile (FloatingTile* tile);

    int getNumComponents() const noexcept { return tiles.size(); }
    FloatingTile* getComponent (int index) const noexcept { return tiles[index]; }
    bool isDynamic() const noexcept { return dynamic; }

    /** How many containers hold this one, counting itself. A container this
        deep reads no children: a description nested deeper (or one that holds
        itself) would otherwise exhaust the stack. */
    int getNestingDepth() const;
    static constexpr int maxNestingDepth = 32;

protected:
    virtual void componentAdded (FloatingTile* newTile) = 0;
    virtual void componentRemoved (FloatingTile* tile) = 0;

    /** Concrete containers call this first in their destructor, so that their
        own removal handling runs while they are complete. */
    void removeAllTiles();

private:
    juce::OwnedArray<FloatingTile> tiles;
    bool dynamic = true;
};

/** A container laying its tiles along one axis: absolute sizes take their
    pixels, relative ones share the rest by weight, folded ones 16 pixels,
    hidden ones nothing. Least version: no resizer bars or add button yet. */
class ResizableFloatingTileContainer : public juce::Component,
                                       public FloatingTileContainer
{
public:
    ResizableFloatingTileContainer (FloatingTile* parent, bool isVerticalTile);
    ~ResizableFloatingTileContainer() override;

    juce::String getTitle() const override { return getTitleProperty(); }

    juce::Rectangle<int> getContainerBounds() const override;
    void refreshLayout() override;

    /** True when the tiles are stacked top to bottom. */
    bool isVertical() const noexcept { return vertical; }

    void paint (juce::Graphics& g) override;
    void resized() override;

protected:
    void componentAdded (FloatingTile* newTile) override;
    void componentRemoved (FloatingTile* tile) override;

private:
    const bool vertical;
};

/** Tiles stacked top to bottom; a "Size" is a height. */
class HorizontalTile : public ResizableFloatingTileContainer
{
public:
    explicit HorizontalTile (FloatingTile* parent) : ResizableFloatingTileContainer (parent, true) {}
    TAIV_TILE_TYPE_ID ("HorizontalTile")
};

/** Tiles side by side; a "Size" is a width. */
class VerticalTile : public ResizableFloatingTileContainer
{
public:
    explicit VerticalTile (FloatingTile* parent) : ResizableFloatingTileContainer (parent, false) {}
    TAIV_TILE_TYPE_ID ("VerticalTile")
};

/** Tiles as tabs, "CurrentTab" the shown one. Least version: shows the
    current tile below a 24-pixel strip; no tab bar, buttons or menu yet. */
class FloatingTabComponent : public juce::Component,
                             public FloatingTileContainer
{
public:
    enum TabPropertyId
    {
        CurrentTab = FloatingTileContainer::numContainerPropertyIds,
        numTabPropertyIds
    };

    explicit FloatingTabComponent (FloatingTile* parent);
    ~FloatingTabComponent() override;

    TAIV_TILE_TYPE_ID ("Tabs")

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numTabPropertyIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    juce::Rectangle<int> getContainerBounds() const override;
    void refreshLayout() override;

    /** -1 when no tab is current. */
    int getCurrentTabIndex() const noexcept { return currentTab; }
    void setCurrentTabIndex (int index);

    void paint (juce::Graphics& g) override;
    void resized() override;

protected:
    void componentAdded (FloatingTile* newTile) override;
    void componentRemoved (FloatingTile* tile) override;

private:
    int currentTab = -1;
};

/** An empty panel that only takes room. */
class SpacerPanel : public juce::Component,
                    public FloatingTileContent
{
public:
    explicit SpacerPanel (FloatingTile* parent);

    TAIV_TILE_TYPE_ID ("Spacer")

    bool showTitleInPresentationMode() const override { return false; }
    void paint (juce::Graphics& g) override;
};

} // namespace taiv
