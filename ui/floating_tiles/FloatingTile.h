#pragma once

#include "core/valuetree/NumericProperty.h"
#include "ui/floating_tiles/FloatingTileContent.h"
#include "widgets/look_and_feel/PanelTypeHolder.h"

namespace taiv
{

class MainController;
class FloatingTileContainer;
class DialogService;
class Clipboard;
class FloatingTilePopup;

/** One cell of the nested panel layout: holds exactly one content, owns and
    deletes it, and draws the frame around it (background, the 18-pixel title
    bar). Carries its own layout record and its own complete panel-type
    factory. A tile without a parent container is a root tile. Message thread. */
class FloatingTile : public juce::Component,
                     public PanelTypeHolder
{
public:
    /** The tile's layout record. Its layout object is the authoritative store:
        shared with the JSON it was read from, so layout changes reach the
        caller's description; a missing key reads as its default. */
    class LayoutData : public ObjectWithDefaultProperties
    {
    public:
        enum LayoutDataId
        {
            ID = 0,
            Size,
            Folded,
            Visible,
            ForceFoldButton,
            ForceShowTitle,
            MinSize,
            numLayoutDataIds
        };

        /** The layout object itself, shared, not copied. */
        juce::var toDynamicObject() const override { return layoutDataObject; }

        /** Adopts the value's object (a null object when it holds none). */
        void fromDynamicObject (const juce::var& object) override;

        juce::var getDefaultProperty (int index) const override;
        int getNumDefaultableProperties() const override { return numLayoutDataIds; }
        juce::Identifier getDefaultablePropertyId (int index) const override;

        /** A new layout object holding all seven defaults. */
        void reset();

        // The setters always write their key, also a default value. Whole
        // numbers are read clamped: a description may hold any number.
        void setCurrentSize (double newSize) { setProperty (Size, newSize); }
        void setFoldState (int newFoldState) { setProperty (Folded, newFoldState); }
        void setVisible (bool shouldBeVisible) { setProperty (Visible, shouldBeVisible); }

        juce::Identifier getID() const;
        /** A size that is no finite number (a description may say "nan")
            counts as relative. */
        double getCurrentSize() const
        {
            return checkedDouble (get (Size), -0.5, (double) -largestLayoutPixels, (double) largestLayoutPixels);
        }
        int getFoldState() const { return checkedInt (get (Folded), 0); }
        bool isFolded() const { return getFoldState() > 0; }
        bool isVisible() const { return (bool) get (Visible); }
        bool getForceFoldButton() const { return (bool) get (ForceFoldButton); }
        int getForceShowTitle() const { return checkedInt (get (ForceShowTitle), 0); }
        int getMinSize() const { return checkedInt (get (MinSize), 0); }

        juce::var get (int index) const { return getPropertyWithDefault (layoutDataObject, index); }

    private:
        void setProperty (int index, const juce::var& value);

        juce::var layoutDataObject;
    };

    /** Removes its tile's content (leaving an empty placeholder), or the
        tile itself when it already is one. */
    class CloseButton : public juce::ShapeButton,
                        public juce::Button::Listener
    {
    public:
        CloseButton();
        void buttonClicked (juce::Button* b) override;
        void mouseEnter (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
    };

    /** Folds or unfolds its tile; the only open tile of a container passes
        the fold on to the nearest tile above that can fold. */
    class FoldButton : public juce::ShapeButton,
                       public juce::Button::Listener
    {
    public:
        FoldButton();
        void buttonClicked (juce::Button* b) override;
    };

    static constexpr int titleHeight = 18;

    FloatingTile (MainController* mc, FloatingTileContainer* parent, const juce::var& data = {});
    ~FloatingTile() override;

    /** Builds the content from a tile description: void gives an empty
        placeholder and reads nothing; an object chooses the class by "Type"
        (missing or empty: "Empty"; unregistered: the factory's first type);
        anything else gives an empty placeholder reading defaults. A
        description that nests containers deeper than the tree allows or holds
        too many tiles is refused and changes nothing. */
    juce::Result setContent (const juce::var& data);

    /** Whether a description may be built below containersAbove containers:
        at most maxNestingDepth containers deep and maxTilesPerDescription tiles. */
    static juce::Result checkLayoutLimits (const juce::var& data, int containersAbove);
    static constexpr int maxTilesPerDescription = 1000;

    /** Installs an already created content (made through this tile's
        factory); the tile takes ownership. */
    void setContentComponent (juce::Component* newContent);

    /** The area the content's own children should use. */
    juce::Rectangle<int> getContentBounds() const;

    bool showTitle() const;

    /** Re-lays out the whole tree from the root container down. */
    void refreshParentLayouts();

    void applyFixedSizeFromContent();
    void refreshButtons();
    void refreshMouseClickTarget();
    void refreshFoldButton();

    /** Whether the fold button shows. */
    bool canBeFolded() const;

    /** Stores "Folded" as 1 or 0 unless the tile can never fold (negative). */
    void setFolded (bool shouldBeFolded);

    /** What a click on the close button does. */
    void closeContent();

    /** What a click on the fold button does. */
    void toggleFold();

    /** Shows c (which the popup then owns) over the root tile next to point
        of the attached component, replacing the popup shown there; null closes
        it. From inside a popup a call-out box opens instead and the enclosing
        popup is returned. wrapInViewport puts c in a ResizableViewport first. */
    FloatingTilePopup* showComponentInRootPopup (juce::Component* c, juce::Component* attachedComponent,
                                                 juce::Point<int> point, bool wrapInViewport = false);

    FloatingTilePopup* getCurrentPopup() const noexcept { return currentPopup.get(); }
    int getNumDetachedPopups() const noexcept { return detachedPopups.size(); }

    /** Ends a popup of this root tile: the current one fades out, a detached one goes at once. */
    void closeRootPopup (FloatingTilePopup* popup);

    /** The current popup becomes detached, or a detached one current again. */
    void toggleDetachedPopup (FloatingTilePopup* popup);

    /** Questions and menus of the tiles go here: the one handed to the root
        tile, else the controller's; null when there is neither. */
    DialogService* getDialogService();
    void setDialogService (DialogService* service) noexcept { dialogService = service; }

    /** Copy and paste of the tiles: the one handed to the root tile, else the
        system clipboard. */
    Clipboard& getClipboard();
    void setClipboard (Clipboard* c) noexcept { clipboard = c; }

    //==========================================================================
    MainController* getMainController() const noexcept { return mainController; }
    FloatingTileContainer* getParentContainer() const noexcept { return parentContainer; }
    LayoutData& getLayoutData() noexcept { return layoutData; }
    const LayoutData& getLayoutData() const noexcept { return layoutData; }
    juce::Component* getCurrentFloatingPanel() const noexcept { return content.get(); }
    FloatingTileContent* getCurrentContent() const noexcept { return dynamic_cast<FloatingTileContent*> (content.get()); }

    juce::String getHeldPanelTypeId() const override
    {
        auto* c = getCurrentContent();
        return c != nullptr ? c->getTypeId().toString() : juce::String();
    }
    /** Every panel type; one list for all tiles, made when the first tile is. */
    static const FloatingTileContent::ContentFactory& getContentFactory();

    /** Found through the parent containers; this tile when it has none, null
        when the chain is broken. */
    FloatingTile* getRootFloatingTile();

    /** The tile's description: that of its content (an empty object without one). */
    juce::var getLayoutJson() const;

    /** Parses layout JSON text from outside. Guards JUCE's parser against what
        it cannot take: digit runs it would overflow on and nesting deep enough
        to exhaust the stack are refused with an error. */
    static juce::Result parseLayoutJson (const juce::String& text, juce::var& result);

    static constexpr int maxJsonNesting = 100;

    int getLeftTitleOffset() const noexcept { return leftOffsetForTitleText; }
    int getRightTitleOffset() const noexcept { return rightOffsetForTitleText; }
    CloseButton& getCloseButton() noexcept { return closeButton; }
    FoldButton& getFoldButton() noexcept { return foldButton; }

    //==========================================================================
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override {}
    bool isCloseHovered() const noexcept { return deleteHover; }
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

private:
    void replaceContent (juce::Component* newContent);
    void notifySiblingsAndRefreshParent();
    juce::Colour getBackgroundColour() const;

    void setCloseHover (bool shouldHover);
    bool showsCloseButton() const;

    MainController* mainController;
    DialogService* dialogService = nullptr;
    Clipboard* clipboard = nullptr;
    bool deleteHover = false;
    int leftOffsetForTitleText = 0;
    int rightOffsetForTitleText = 0;
    LayoutData layoutData;
    CloseButton closeButton;
    FoldButton foldButton;
    std::unique_ptr<juce::Component> content;
    std::unique_ptr<FloatingTilePopup> currentPopup;
    juce::OwnedArray<FloatingTilePopup> detachedPopups;
    FloatingTileContainer* parentContainer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FloatingTile)
};

} // namespace taiv
