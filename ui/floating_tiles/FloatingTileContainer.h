#pragma once

#include "ui/floating_tiles/FloatingTile.h"
#include "widgets/look_and_feel/PopupLookAndFeel.h"

#include <vector>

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

    /** -1 when the tile is not a child of this container. */
    int indexOf (const FloatingTile* tile) const noexcept { return tiles.indexOf (tile); }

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

    /** True while tiles are added or removed in a batch: the refresh waits for
        the batch's end, since one per tile makes a wide container's build cost
        grow with the cube of its width. */
    bool deferRefreshWhileBatching() noexcept;

private:
    struct Batch;

    juce::OwnedArray<FloatingTile> tiles;
    bool dynamic = true;
    int batchDepth = 0;
    bool refreshDeferred = false;
};

/** A container laying its tiles along one axis: absolute sizes take their
    pixels, relative ones share the rest by weight, folded ones 16 pixels,
    hidden ones nothing. A 4-pixel bar between neighbours rescales the relative
    shares on both sides when dragged. Message thread. */
class ResizableFloatingTileContainer : public juce::Component,
                                       public FloatingTileContainer,
                                       public juce::Button::Listener
{
public:
    static constexpr int barSize = 4;
    static constexpr int foldedSize = 16;
    static constexpr int minimumSize = 16;

    /** The draggable bar between child i and child i + 1. Holds weak
        references to the unfolded relative tiles on both sides, taken when the
        bars were built, and snapshots their sizes when the mouse goes down. */
    class InternalResizer : public juce::Component
    {
    public:
        /** `sharesSpace[i]`: whether tile i takes a relative share (neither
            folded nor of absolute size), read once for every bar. */
        InternalResizer (ResizableFloatingTileContainer& container, int index, const std::vector<bool>& sharesSpace);

        /** Only bars with an open relative tile before them can be dragged. */
        bool isDragEnabled() const;
        bool isActive() const noexcept { return active; }
        int getNumTilesBefore() const noexcept { return tilesBefore.size(); }
        int getNumTilesAfter() const noexcept { return tilesAfter.size(); }

        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;

    private:
        int getAxisPosition (const juce::MouseEvent& e) const;

        ResizableFloatingTileContainer& parent;
        const int index;
        juce::Array<juce::Component::SafePointer<FloatingTile>> tilesBefore, tilesAfter;
        juce::Array<double> sizesBefore, sizesAfter;
        double totalBefore = 0.0, totalAfter = 0.0;
        int dragStart = 0;
        bool active = false;

        JUCE_DECLARE_NON_COPYABLE (InternalResizer)
    };

    ResizableFloatingTileContainer (FloatingTile* parent, bool isVerticalTile);
    ~ResizableFloatingTileContainer() override;

    juce::String getTitle() const override { return getTitleProperty(); }

    juce::Rectangle<int> getContainerBounds() const override;
    void refreshLayout() override;

    /** True when the tiles are stacked top to bottom. */
    bool isVertical() const noexcept { return vertical; }

    /** The next layout pass moves the tiles to their places in an animation. */
    void setAnimateNextLayout (bool shouldAnimate) noexcept { animateNextLayout = shouldAnimate; }

    int getNumResizers() const noexcept { return resizers.size(); }
    InternalResizer* getResizer (int index) const noexcept { return resizers[index]; }
    juce::ShapeButton& getAddButton() noexcept { return addButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* b) override;
    void mouseDown (const juce::MouseEvent& e) override;

protected:
    void componentAdded (FloatingTile* newTile) override;
    void componentRemoved (FloatingTile* tile) override;

private:
    void setBoundsOnAxis (juce::Component& c, int position, int size, juce::Rectangle<int> area);

    const bool vertical;
    bool animateNextLayout = false;
    juce::ShapeButton addButton;
    juce::OwnedArray<InternalResizer> resizers;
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

/** Tiles as tabs below a 24-pixel tab bar, "CurrentTab" the shown one. Each
    tab has a close button, a plus button follows the last tab, a right click
    opens the tab menu (rename, copy as JSON, replace from the clipboard, close
    all), and the mouse's back and forward buttons step through the tabs. The
    container owns the tiles; the tabbed component never deletes them. Every
    question goes through the dialog service. Message thread. */
class FloatingTabComponent : public FloatingTileContainer,
                             public juce::TabbedComponent
{
public:
    enum TabPropertyId
    {
        CurrentTab = FloatingTileContainer::numContainerPropertyIds,
        numTabPropertyIds
    };

    enum TabMenuId
    {
        RenameTab = 1,
        ExportTabAsJson,
        ReplaceTabWithClipboard,
        CloseAllTabs
    };

    static constexpr int tabBarDepth = 24;

    /** The tab bar's drawing: the tab name in Oxygen Bold 14, a chamfered
        tab shape for the current and the hovered tab. Colours come from the
        tab container around the bar. */
    class LookAndFeel : public juce::LookAndFeel_V3
    {
    public:
        int getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth) override;
        juce::Rectangle<int> getTabButtonExtraComponentBounds (const juce::TabBarButton& button, juce::Rectangle<int>& textArea,
                                                               juce::Component& extraComp) override;
        void drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown) override;
        void drawTabAreaBehindFrontButton (juce::TabbedButtonBar& bar, juce::Graphics& g, int w, int h) override;

        static juce::Path createTabShape (juce::Rectangle<float> area);
    };

    /** The cross on every tab: closes the tab, asking first unless it is empty. */
    class CloseButton : public juce::ShapeButton,
                        public juce::Button::Listener
    {
    public:
        CloseButton();
        void buttonClicked (juce::Button* b) override;
    };

    explicit FloatingTabComponent (FloatingTile* parent);
    ~FloatingTabComponent() override;

    TAIV_TILE_TYPE_ID ("Tabs")

    juce::String getTitle() const override { return {}; }

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numTabPropertyIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    juce::Rectangle<int> getContainerBounds() const override;
    void refreshLayout() override;

    /** Appends an empty tab and makes it current. */
    void addTab();

    /** Asks before closing unless the tab is an empty placeholder; the answer
        acts on the tile only if it is still one of the tabs. */
    void closeTab (FloatingTile* tile);

    juce::ShapeButton& getAddButton() noexcept { return addButton; }

    /** The menu of a tab, as a right click shows it. */
    juce::PopupMenu createTabMenu() const;

    /** What a menu item does to the tile of the tab at that index. */
    void performTabMenuItem (int menuId, int tabIndex);

    /** The next (or previous) tab, wrapping around; nothing with fewer than two. */
    void stepToNeighbourTab (bool forward);

    void popupMenuClickOnTab (int tabIndex, const juce::String& tabName) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void currentTabChanged (int newCurrentTabIndex, const juce::String& newCurrentTabName) override;

protected:
    void componentAdded (FloatingTile* newTile) override;
    void componentRemoved (FloatingTile* tile) override;

private:
    bool containsTile (const FloatingTile* tile) const;

    /** Gives the new tab's panel the keyboard focus once it shows. Owned, so a
        tab change just before the tabs go leaves nothing behind. */
    struct FocusTimer : public juce::Timer
    {
        void timerCallback() override;
        juce::Component::SafePointer<juce::Component> content;
    };

    juce::ShapeButton addButton;
    PopupLookAndFeel popupLookAndFeel;
    LookAndFeel tabBarLookAndFeel;
    FocusTimer focusTimer;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FloatingTabComponent)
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
