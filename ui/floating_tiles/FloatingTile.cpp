/*
 * Implements the tile that the whole floating layout is built from: it owns one content component,
 * a layout record, a close and a fold button, and, in the root tile, the popups. A JSON
 * description enters through setContent, which checks its size, lets the factory create the panel
 * and then has the panel read its own data. Changes to content or fold state go on to the parent
 * container, which lays out the siblings. Popups, the dialog service and the clipboard are looked
 * up at the root, found by climbing through containers and their tiles. resized places the buttons
 * and sets the title offsets that paint uses.
 */
#include "ui/floating_tiles/FloatingTile.h"

#include "controller/MainController.h"
#include "core/dialogs/Clipboard.h"
#include "core/dialogs/DialogService.h"
#include "core/ids/Typefaces.h"
#include "core/util/Utf8.h"
#include "ui/InterfaceHooks.h"
#include "ui/interface/ScriptContentComponent.h"
#include "ui/floating_tiles/FloatingTileContainer.h"
#include "ui/floating_tiles/FloatingTilePopup.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace taiv
{

namespace tile_layout_ids
{
// The keys of the layout object. getDefaultablePropertyId ties all but the last to a LayoutData
// index; "Type" is read from the description to choose the panel. Changing a spelling would make
// existing descriptions lose that property.
static const juce::Identifier id ("ID");
static const juce::Identifier size ("Size");
static const juce::Identifier folded ("Folded");
static const juce::Identifier visible ("Visible");
static const juce::Identifier forceFoldButton ("ForceFoldButton");
static const juce::Identifier forceShowTitle ("ForceShowTitle");
static const juce::Identifier minSize ("MinSize");
static const juce::Identifier type ("Type");
} // namespace tile_layout_ids

//==============================================================================
void FloatingTile::LayoutData::fromDynamicObject (const juce::var& object)
{
    // No object: void, which JSON writes as null.
    if (auto* o = object.getDynamicObject())
        layoutDataObject = juce::var (o);
    else
        layoutDataObject = juce::var();
}

// The default size of -0.5 is a relative share: sizes of zero or below are relative, positive ones
// are absolute, such as the fixed height of a panel. The fold state has three values: -1 cannot
// fold, 0 is open and 1 is folded.
juce::var FloatingTile::LayoutData::getDefaultProperty (int index) const
{
    switch (index)
    {
        case ID: return "anonymous";
        case Size: return -0.5;
        case Folded: return 0;
        case Visible: return true;
        case ForceFoldButton: return 0;
        case ForceShowTitle: return 0;
        case MinSize: return -1;
        default: return {};
    }
}

juce::Identifier FloatingTile::LayoutData::getDefaultablePropertyId (int index) const
{
    using namespace tile_layout_ids;

    switch (index)
    {
        case ID: return id;
        case Size: return size;
        case Folded: return folded;
        case Visible: return visible;
        case ForceFoldButton: return forceFoldButton;
        case ForceShowTitle: return forceShowTitle;
        case MinSize: return minSize;
        default: return {};
    }
}

void FloatingTile::LayoutData::reset()
{
    // Starts a new object instead of clearing the old one, because fromDynamicObject keeps a
    // reference to the object it was given and that one should stay as it was.
    layoutDataObject = juce::var (new juce::DynamicObject());

    for (int i = 0; i < numLayoutDataIds; ++i)
        storePropertyInObject (layoutDataObject, i, getDefaultProperty (i));
}

juce::Identifier FloatingTile::LayoutData::getID() const
{
    const auto text = numberText::toText (get (ID));
    // juce::Identifier does not accept an empty name, so an empty ID falls back to the default.
    return text.isEmpty() ? juce::Identifier ("anonymous") : juce::Identifier (text);
}

void FloatingTile::LayoutData::setProperty (int index, const juce::var& value)
{
    // A tile read from a description without "LayoutData" has no layout
    // object; a change starts one rather than being lost.
    if (layoutDataObject.getDynamicObject() == nullptr)
        layoutDataObject = juce::var (new juce::DynamicObject());

    storePropertyInObject (layoutDataObject, index, value);
}

//==============================================================================
namespace tile_button_shapes
{
// Stroked and rounded once: every tile of every opening shows them.
juce::Path createCloseCross()
{
    static const juce::Path shape = []
    {
        juce::Path p;
        const juce::PathStrokeType stroke (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        juce::Path cross;
        cross.startNewSubPath (1.0f, 1.0f);
        cross.lineTo (9.0f, 9.0f);
        cross.startNewSubPath (9.0f, 1.0f);
        cross.lineTo (1.0f, 9.0f);
        stroke.createStrokedPath (p, cross);
        return p;
    }();

    return shape;
}

juce::Path createFoldTriangle()
{
    // Points right; rounded corners.
    static const juce::Path shape = []
    {
        juce::Path t;
        t.addTriangle (0.0f, 0.0f, 8.0f, 5.0f, 0.0f, 10.0f);
        return t.createPathWithRoundedCorners (1.5f);
    }();

    // Returned by value, so refreshFoldButton can rotate its copy without turning the shared
    // shape.
    return shape;
}
} // namespace tile_button_shapes

FloatingTile::CloseButton::CloseButton()
    : juce::ShapeButton ("Close", juce::Colour (0x33ffffff), juce::Colour (0xccffffff), juce::Colours::white)
{
    setShape (tile_button_shapes::createCloseCross(), false, true, true);
    addListener (this);
}

void FloatingTile::CloseButton::buttonClicked (juce::Button*)
{
    // closeContent can delete the tile, and this button with it, so nothing may follow the call.
    if (auto* tile = dynamic_cast<FloatingTile*> (getParentComponent()))
        tile->closeContent();
}

void FloatingTile::CloseButton::mouseEnter (const juce::MouseEvent& e)
{
    // Sets the flag that makes paintOverChildren tint the whole tile, to show what a click would
    // close.
    if (auto* tile = dynamic_cast<FloatingTile*> (getParentComponent()))
        tile->setCloseHover (true);

    juce::ShapeButton::mouseEnter (e);
}

void FloatingTile::CloseButton::mouseExit (const juce::MouseEvent& e)
{
    if (auto* tile = dynamic_cast<FloatingTile*> (getParentComponent()))
        tile->setCloseHover (false);

    juce::ShapeButton::mouseExit (e);
}

FloatingTile::FoldButton::FoldButton()
    : juce::ShapeButton ("Fold", juce::Colour (0x33ffffff), juce::Colour (0xccffffff), juce::Colour (0xccffffff))
{
    addListener (this);
}

void FloatingTile::FoldButton::buttonClicked (juce::Button*)
{
    if (auto* tile = findParentComponentOfClass<FloatingTile>())
        tile->toggleFold();
}

//==============================================================================
const FloatingTileContent::ContentFactory& FloatingTile::getContentFactory()
{
    // Built on the first call and shared by all tiles afterwards.
    static const auto factory = []
    {
        FloatingTileContent::ContentFactory f;
        f.registerAllPanelTypes();
        return f;
    }();

    return factory;
}

FloatingTile::FloatingTile (MainController* mc, FloatingTileContainer* parent, const juce::var& data)
    : juce::Component ("Empty"),
      mainController (mc),
      parentContainer (parent)
{
    // The layout is reset before setContent, because a void description puts in the placeholder
    // without touching the layout data; the defaults have to be there already.
    registerInterfaceHooks();
    layoutData.reset();
    setOpaque (true);

    addAndMakeVisible (closeButton);
    addAndMakeVisible (foldButton);

    // A refused description leaves the tile with an empty placeholder.
    if (setContent (data).failed())
        setContent ({});
}

FloatingTile::~FloatingTile()
{
    // The popups go before the content, as the component a popup is attached to may lie inside
    // that content.
    currentPopup.reset();
    detachedPopups.clear();
    content.reset();
}

namespace tile_popup_helpers
{
// Searches the whole tree below the component. showComponentInRootPopup uses it to leave a
// component that already has a resize corner without a second one from the viewport.
bool holdsResizableCorner (juce::Component& c)
{
    if (dynamic_cast<juce::ResizableCornerComponent*> (&c) != nullptr)
        return true;

    for (auto* child : c.getChildren())
        if (holdsResizableCorner (*child))
            return true;

    return false;
}

void fadeOut (juce::Component& c)
{
    // The animation runs on a proxy image (the true argument), so the component itself can be
    // hidden and even deleted straight away. It has to start before setVisible (false), while
    // there is still something to see.
    if (c.isShowing())
        juce::Desktop::getInstance().getAnimator().animateComponent (&c, c.getBounds(), 0.0f, 150, true, 1.0, 1.0);

    c.setVisible (false);
}

void fadeIn (juce::Component& c)
{
    // A component that is already fully shown is left alone, so that it does not flash.
    if (c.isVisible() && c.getAlpha() == 1.0f)
        return;

    c.setAlpha (0.0f);
    c.setVisible (true);
    juce::Desktop::getInstance().getAnimator().animateComponent (&c, c.getBounds(), 1.0f, 150, false, 1.0, 1.0);
}
} // namespace tile_popup_helpers

// Takes ownership of c and shows it in one of three ways. If the attached component already sits
// in a popup, c opens as a call-out box and the enclosing popup is returned. In a tile with a
// parent container the call goes on to the root. In the root itself c replaces the current popup,
// and a null c just closes it.
FloatingTilePopup* FloatingTile::showComponentInRootPopup (juce::Component* c, juce::Component* attached,
                                                          juce::Point<int> point, bool wrapInViewport)
{
    // Held from here on, so that a path that does not pass the component on, such as a missing
    // root, deletes it.
    std::unique_ptr<juce::Component> shown (c);

    if (shown != nullptr && wrapInViewport && ! tile_popup_helpers::holdsResizableCorner (*shown))
        shown = std::make_unique<ResizableViewport> (shown.release(), getTopLevelComponent()->getHeight());

    if (attached != nullptr)
    {
        if (auto* enclosing = attached->findParentComponentOfClass<FloatingTilePopup>())
        {
            auto* top = attached->getTopLevelComponent();
            // The call-out is placed in the coordinates of the top-level component, so the point
            // has to be converted from those of the attached one.
            const auto p = top->getLocalPoint (attached, point);

            if (shown != nullptr)
                juce::CallOutBox::launchAsynchronously (std::move (shown), { p.x, p.y, 0, 0 }, top);

            return enclosing;
        }
    }

    if (parentContainer != nullptr)
    {
        auto* root = getRootFloatingTile();
        // The component may already have been wrapped above, so the root is told not to wrap it.
        return root != nullptr ? root->showComponentInRootPopup (shown.release(), attached, point, false) : nullptr;
    }

    if (currentPopup != nullptr)
        tile_popup_helpers::fadeOut (*currentPopup);

    if (shown == nullptr)
    {
        currentPopup.reset();
        return nullptr;
    }

    auto popup = std::make_unique<FloatingTilePopup> (shown.release(), attached, point);
    currentPopup = std::move (popup);
    addAndMakeVisible (*currentPopup);

    // Placing the popup may lead to its deletion; the safe pointer tells whether it is still there
    // before it is used again.
    juce::Component::SafePointer<FloatingTilePopup> safePopup (currentPopup.get());
    currentPopup->updatePosition();

    if (safePopup == nullptr)
        return nullptr;

    // Hidden first, because fadeIn returns at once for a component that is visible and opaque.
    currentPopup->setVisible (false);
    tile_popup_helpers::fadeIn (*currentPopup);

    // Only what is on screen can take the focus.
    if (currentPopup->isShowing())
        currentPopup->grabKeyboardFocus();
    return currentPopup.get();
}

void FloatingTile::closeRootPopup (FloatingTilePopup* popup)
{
    if (popup == nullptr)
        return;

    if (popup == currentPopup.get())
    {
        // Passing a null component fades the current popup out. A detached popup is deleted below
        // without a fade, and a pointer to any other popup is ignored.
        showComponentInRootPopup (nullptr, nullptr, {});
        return;
    }

    if (detachedPopups.contains (popup))
        detachedPopups.removeObject (popup);
}

// Moves ownership between the current popup and the detached list. Once detached, a popup is no
// longer replaced when the next one opens.
void FloatingTile::toggleDetachedPopup (FloatingTilePopup* popup)
{
    if (popup == nullptr)
        return;

    if (popup == currentPopup.get())
    {
        detachedPopups.add (currentPopup.release());
        return;
    }

    const auto index = detachedPopups.indexOf (popup);

    // removeAndReturn gives the popup up without deleting it. The reset then deletes the popup
    // that was current until now, if there was one.
    if (index >= 0)
        currentPopup.reset (detachedPopups.removeAndReturn (index));
}

// Takes ownership of newContent; null leaves the tile without content.
void FloatingTile::replaceContent (juce::Component* newContent)
{
    // The old content goes only once the new one is in place.
    std::unique_ptr<juce::Component> old (content.release());
    content.reset (newContent);

    if (old != nullptr)
        removeChildComponent (old.get());

    if (content != nullptr)
        addAndMakeVisible (*content);

    old.reset();
}

// Walks the description before anything is built and counts the tiles and the depth of the
// containers. containersAbove is the depth at which the tile already sits: with 2 above, a row
// tile at the top of the data counts as the third container and its children are checked with a
// depth of 3.
juce::Result FloatingTile::checkLayoutLimits (const juce::var& data, int containersAbove)
{
    static const juce::Identifier containerTypes[] = { "HorizontalTile", "VerticalTile", "Tabs" };
    int numTiles = 0;

    // Recurses only through containers, so never deeper than the limit.
    std::function<bool (const juce::var&, int)> check = [&] (const juce::var& d, int depth) -> bool
    {
        // Each visited entry counts, even one that is not an object, and the walk stops at the
        // first one over the limit.
        if (++numTiles > maxTilesPerDescription)
            return false;

        auto* object = d.getDynamicObject();

        if (object == nullptr)
            return true;

        // A missing type counts as "Empty", the same fallback setContent uses.
        const juce::Identifier type (object->getProperty (tile_layout_ids::type).toString().isEmpty()
                                         ? juce::String ("Empty")
                                         : object->getProperty (tile_layout_ids::type).toString());

        if (std::find (std::begin (containerTypes), std::end (containerTypes), type) == std::end (containerTypes))
            return true;

        // Only containers add depth, so plain panels inside the deepest permitted container still
        // pass.
        if (depth + 1 > FloatingTileContainer::maxNestingDepth)
            return false;

        if (auto* children = object->getProperty ("Content").getArray())
            for (const auto& child : *children)
                if (! check (child, depth + 1))
                    return false;

        return true;
    };

    if (check (data, juce::jmax (0, containersAbove)))
        return juce::Result::ok();

    // A count above the limit can only come from the tile check; otherwise it was the depth that
    // failed.
    return juce::Result::fail (numTiles > maxTilesPerDescription
                                   ? "The layout holds more than " + juce::String (maxTilesPerDescription) + " tiles"
                                   : "The layout nests containers more than " + juce::String (FloatingTileContainer::maxNestingDepth) + " deep");
}

// Builds the panel for a description. The order matters: limits, creation, reading the data, the
// fixed size, and only then the parent layout, which needs the final size.
juce::Result FloatingTile::setContent (const juce::var& data)
{
    // Checked before anything changes, so on failure the tile keeps its present content and
    // layout.
    if (auto r = checkLayoutLimits (data, parentContainer != nullptr ? parentContainer->getNestingDepth() : 0); r.failed())
        return r;

    if (data.isVoid() || data.isUndefined())
    {
        replaceContent (new EmptyComponent (this));
    }
    else
    {
        layoutData.fromDynamicObject (data);

        FloatingTileContent* newContent = nullptr;

        if (auto* object = data.getDynamicObject())
        {
            auto typeName = object->getProperty (tile_layout_ids::type).toString();

            if (typeName.isEmpty())
                typeName = EmptyComponent::getPanelId().toString();

            newContent = getContentFactory().createContent (juce::Identifier (typeName), this);
        }

        // Reached when the data is no object, for example a plain number, or when the factory has
        // no types.
        if (newContent == nullptr)
            newContent = new EmptyComponent (this);

        // The content is put in place before it reads its data, so by then it is owned by this
        // tile and is part of the component tree.
        replaceContent (FloatingTileContent::asComponent (newContent));
        newContent->fromDynamicObject (data);
    }

    // Comes after the data has been read, so that a fixed size of the panel wins over the size in
    // the description.
    applyFixedSizeFromContent();
    refreshFoldButton();
    notifySiblingsAndRefreshParent();
    refreshButtons();
    refreshMouseClickTarget();
    resized();
    repaint();
    return juce::Result::ok();
}

void FloatingTile::setContentComponent (juce::Component* newContent)
{
    // Passing the present content again only refreshes the layout; replaceContent would take it
    // for the old one and delete it.
    if (newContent != content.get())
        replaceContent (newContent);

    applyFixedSizeFromContent();

    if (dynamic_cast<FloatingTileContainer*> (content.get()) != nullptr)
    {
        // A container placed this way can never fold.
        layoutData.setFoldState (-1);
        resized();
    }

    notifySiblingsAndRefreshParent();
    refreshParentLayouts();
    refreshButtons();
    refreshMouseClickTarget();
    resized();
}

// Tells the contents of all tiles in the parent container, this one included, before the container
// is laid out again.
void FloatingTile::notifySiblingsAndRefreshParent()
{
    if (parentContainer == nullptr)
        return;

    for (int i = 0; i < parentContainer->getNumComponents(); ++i)
        if (auto* sibling = parentContainer->getComponent (i); sibling != nullptr)
            if (auto* c = sibling->getCurrentContent())
                c->siblingContentChanged();

    parentContainer->refreshLayout();
}

void FloatingTile::applyFixedSizeFromContent()
{
    auto* c = getCurrentContent();
    auto* resizable = dynamic_cast<ResizableFloatingTileContainer*> (parentContainer);

    if (c == nullptr || resizable == nullptr)
        return;

    // A vertical container divides its height, so there the fixed height counts, otherwise the
    // fixed width. An ExpansionEditBar in a vertical container gets the size 28, which as a
    // positive number is absolute. Zero means that the panel has no fixed size.
    const auto fixedSize = resizable->isVertical() ? c->getFixedHeight() : c->getFixedWidth();

    if (fixedSize != 0)
        layoutData.setCurrentSize ((double) fixedSize);
}

void FloatingTile::refreshFoldButton()
{
    auto triangle = tile_button_shapes::createFoldTriangle();
    const auto folded = layoutData.isFolded();

    if (auto* c = getCurrentContent())
        foldButton.setTooltip ((folded ? "Expand " : "Fold ") + c->getDisplayedTitle());

    const auto inRows = dynamic_cast<HorizontalTile*> (parentContainer) != nullptr;

    // The unrotated triangle points right and a quarter turn makes it point down. In a
    // HorizontalTile it points down while the tile is open and right when folded; in any other
    // place it is the other way round.
    if (inRows ? ! folded : folded)
        triangle.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi));

    foldButton.setShape (triangle, false, true, true);
}

// The first matching rule decides. A forced button beats everything, even a fold state of -1, and
// a hidden title (ForceShowTitle 1) removes the button unless the tile is folded, as it could not
// be opened again. After that, tiles in columns can fold, tiles in tabs cannot, and the rest can
// where they show a title.
bool FloatingTile::canBeFolded() const
{
    const auto foldState = layoutData.getFoldState();

    if (layoutData.getForceFoldButton())
        return true;

    if (layoutData.getForceShowTitle() == 1 && foldState <= 0)
        return false;

    if (foldState < 0)
        return false;

    if (parentContainer == nullptr)
        return showTitle();

    if (dynamic_cast<VerticalTile*> (parentContainer) != nullptr)
        return true;

    if (dynamic_cast<FloatingTabComponent*> (parentContainer) != nullptr)
        return false;

    return showTitle();
}

// Only tiles in a dynamic container can be closed. A tile folded in a column is too narrow for the
// button, and a tile that holds a container shows none.
bool FloatingTile::showsCloseButton() const
{
    auto* resizable = dynamic_cast<ResizableFloatingTileContainer*> (parentContainer);

    if (resizable == nullptr || ! resizable->isDynamic())
        return false;

    if (! resizable->isVertical() && layoutData.isFolded())
        return false;

    if (dynamic_cast<FloatingTileContainer*> (content.get()) != nullptr)
        return false;

    // The last tile of a container cannot be removed.
    return ! (dynamic_cast<EmptyComponent*> (content.get()) != nullptr && resizable->getNumComponents() == 1);
}

// Changes only the state and the triangle; the caller has to refresh the parent layout, as
// toggleFold does.
void FloatingTile::setFolded (bool shouldBeFolded)
{
    if (layoutData.getFoldState() < 0)
        return;

    layoutData.setFoldState (shouldBeFolded ? 1 : 0);
    refreshFoldButton();
}

void FloatingTile::setCloseHover (bool shouldHover)
{
    deleteHover = shouldHover;
    repaint();
}

// Closing takes two steps. The first call replaces a panel by the placeholder and resets the
// layout; a second call, now on the placeholder, removes the tile from its container.
void FloatingTile::closeContent()
{
    auto& animator = juce::Desktop::getInstance().getAnimator();

    if (content != nullptr)
    {
        // Like the fade of the popups, this animates a proxy image, so the content can be deleted
        // while the fade still runs.
        if (content->isShowing())
            animator.fadeOut (content.get(), 300);

        content->setVisible (false);
    }

    if (dynamic_cast<EmptyComponent*> (content.get()) != nullptr)
    {
        // Deletes this tile: nothing may touch it afterwards.
        if (parentContainer != nullptr)
            parentContainer->removeFloatingTile (this);

        return;
    }

    replaceContent (new EmptyComponent (this));

    if (content->getAlpha() < 1.0f || ! content->isVisible())
    {
        content->setAlpha (0.0f);
        content->setVisible (true);
        animator.animateComponent (content.get(), content->getBounds(), 1.0f, 300, false, 1.0, 1.0);
    }

    // The empty tile starts over with the default ID, size and fold state. This has to come before
    // the parent is laid out, or the old size would still be used.
    layoutData.reset();
    refreshFoldButton();
    refreshMouseClickTarget();
    refreshParentLayouts();

    if (parentContainer != nullptr)
    {
        for (int i = 0; i < parentContainer->getNumComponents(); ++i)
            if (auto* c = parentContainer->getComponent (i)->getCurrentContent())
                c->siblingContentChanged();

        parentContainer->refreshLayout();
    }

    resized();
}

// Folds or opens this tile, or a tile further up if this is the only visible one in its container.
// Afterwards it makes sure, where it can, that a tile with a relative size stays open, and then
// lays out the container of the tile that was changed.
void FloatingTile::toggleFold()
{
    FloatingTile* target = this;

    if (parentContainer != nullptr)
    {
        int numVisible = 0;

        // Counts by the "Visible" property, so folded tiles are included.
        for (int i = 0; i < parentContainer->getNumComponents(); ++i)
            if (parentContainer->getComponent (i)->getLayoutData().isVisible())
                ++numVisible;

        if (numVisible == 1)
        {
            // The only open tile passes the fold on to the nearest tile above.
            target = nullptr;

            for (auto* above = parentContainer->getParentTile(); above != nullptr;)
            {
                // Tiles with a fold state of -1 are passed over. If none above can fold, the click
                // has no effect.
                if (above->getLayoutData().getFoldState() >= 0)
                {
                    target = above;
                    break;
                }

                auto* c = above->getParentContainer();
                above = c != nullptr ? c->getParentTile() : nullptr;
            }

            if (target == nullptr)
                return;
        }
    }

    // ForceFoldButton can show the button on a tile whose state is -1; a click then does nothing.
    if (target->getLayoutData().getFoldState() < 0)
        return;

    target->setFolded (! target->getLayoutData().isFolded());

    auto* resizable = dynamic_cast<ResizableFloatingTileContainer*> (target->getParentContainer());

    if (resizable == nullptr)
        return;

    auto isOpenRelative = [] (const LayoutData& l) { return l.isVisible() && ! l.isFolded() && l.getCurrentSize() <= 0.0; };
    int numOpenRelative = 0;

    // Counted after the switch, so the state just set is included.
    for (int i = 0; i < resizable->getNumComponents(); ++i)
        if (isOpenRelative (resizable->getComponent (i)->getLayoutData()))
            ++numOpenRelative;

    const auto& targetLayout = target->getLayoutData();

    // Example: A is open, B is folded and both have a size of -0.5. Folding A leaves no open
    // relative tile, so B is opened. Had A a size of 200, folding it would open nothing.
    if (numOpenRelative == 0 && targetLayout.isFolded() && targetLayout.getCurrentSize() <= 0.0)
    {
        // One relative tile stays open to take up the freed room.
        for (int i = 0; i < resizable->getNumComponents(); ++i)
        {
            auto* other = resizable->getComponent (i);
            const auto& l = other->getLayoutData();

            if (other != target && l.getCurrentSize() <= 0.0 && l.isFolded())
            {
                other->setFolded (false);
                break;
            }
        }
    }

    // Has to be set before refreshLayout, which is the layout it applies to.
    resizable->setAnimateNextLayout (true);
    resizable->refreshLayout();
}

DialogService* FloatingTile::getDialogService()
{
    // A service set on the root tile wins over that of the controller. Without a controller the
    // result can be null, so callers have to check it.
    if (auto* root = getRootFloatingTile(); root != nullptr && root->dialogService != nullptr)
        return root->dialogService;

    return mainController != nullptr ? &mainController->getDialogService() : nullptr;
}

Clipboard& FloatingTile::getClipboard()
{
    // Works like the dialog service but ends at the system clipboard, so there is always one to
    // return.
    if (auto* root = getRootFloatingTile(); root != nullptr && root->clipboard != nullptr)
        return *root->clipboard;

    return Clipboard::getSystemClipboard();
}

// Updates the tooltips after a change of content or fold state and raises the buttons again, since
// replaceContent adds new content on top of them.
void FloatingTile::refreshButtons()
{
    if (auto* c = getCurrentContent())
    {
        const auto shownTitle = c->getDisplayedTitle();
        closeButton.setTooltip ("Delete " + shownTitle);
        foldButton.setTooltip ((layoutData.isFolded() ? "Expand " : "Fold ") + shownTitle);
    }

    // The close button lies above the fold strip.
    foldButton.toFront (false);
    closeButton.toFront (false);
}

void FloatingTile::refreshMouseClickTarget()
{
    if (content == nullptr)
        return;

    // With the placeholder the tile takes clicks itself. With a panel it lets them through to its
    // children, and with a container it keeps the setting it had.
    if (dynamic_cast<EmptyComponent*> (content.get()) != nullptr)
    {
        setInterceptsMouseClicks (true, false);
        return;
    }

    if (dynamic_cast<FloatingTileContainer*> (content.get()) != nullptr)
        return;

    setInterceptsMouseClicks (false, true);
    content->setInterceptsMouseClicks (true, true);
}

FloatingTile* FloatingTile::getRootFloatingTile()
{
    auto* tile = this;

    while (auto* container = tile->getParentContainer())
    {
        auto* containerTile = container->getParentTile();

        // A container that sits in no tile has no root above it, so callers have to expect null.
        if (containerTile == nullptr)
            return nullptr;

        tile = containerTile;
    }

    return tile;
}

// Starts at the root and not at the direct parent, as a change in one tile can affect levels
// further up.
void FloatingTile::refreshParentLayouts()
{
    if (auto* root = getRootFloatingTile())
        if (auto* container = dynamic_cast<FloatingTileContainer*> (root->content.get()))
            container->refreshLayout();
}

// The first matching rule decides. ForceShowTitle comes first: 2 shows the title, 1 hides it and 0
// leaves it to the rules below.
bool FloatingTile::showTitle() const
{
    const auto forceShowTitle = layoutData.getForceShowTitle();

    if (forceShowTitle != 0)
        return forceShowTitle == 2;

    auto* container = dynamic_cast<FloatingTileContainer*> (content.get());

    // The root has a title only when it holds a dynamic container.
    if (parentContainer == nullptr && (container == nullptr || ! container->isDynamic()))
        return false;

    if (dynamic_cast<FloatingTabComponent*> (parentContainer) != nullptr)
        return false;

    const auto foldState = layoutData.getFoldState();

    // A forced fold button stands in for the title while the tile is open.
    if (layoutData.getForceFoldButton() && foldState <= 0)
        return false;

    if (foldState > 0)
    {
        auto* resizable = dynamic_cast<ResizableFloatingTileContainer*> (parentContainer);
        // A folded tile in a vertical container shrinks to its title strip; in a column it is too
        // narrow for text, and paint draws its icon instead.
        return resizable != nullptr && resizable->isVertical();
    }

    if (content == nullptr)
        return true;

    // A container that cannot fold shows a title only if one was set.
    if (container != nullptr)
        return ! (foldState < 0 && container->getTitleProperty().isEmpty());

    if (auto* c = getCurrentContent())
        return c->showTitleInPresentationMode();

    return true;
}

juce::Rectangle<int> FloatingTile::getContentBounds() const
{
    if (layoutData.isFolded())
        return {};

    if (showTitle())
        return { 0, titleHeight, getWidth(), getHeight() - titleHeight };

    return getLocalBounds();
}

juce::var FloatingTile::getLayoutJson() const
{
    if (auto* c = getCurrentContent())
        return c->toDynamicObject();

    // A tile without content gives an empty object, so the caller still gets valid JSON.
    return juce::var (new juce::DynamicObject());
}

//==============================================================================
juce::Result FloatingTile::parseLayoutJson (const juce::String& text, juce::var& result)
{
    // Limits the nesting while the text is parsed; checkLayoutLimits sees the result only
    // afterwards.
    return utf8::parseJson (text, result, maxJsonNesting);
}

//==============================================================================
void FloatingTile::mouseEnter (const juce::MouseEvent&)
{
    // Only the folded look depends on the mouse, so an open tile needs no repaint.
    if (layoutData.isFolded())
        repaint();
}

void FloatingTile::mouseExit (const juce::MouseEvent&)
{
    if (layoutData.isFolded())
        repaint();
}

juce::Colour FloatingTile::getBackgroundColour() const
{
    if (findParentComponentOfClass<ScriptContentComponent>() != nullptr
        || findParentComponentOfClass<FloatingTilePopup>() != nullptr)
    {
        if (auto* c = getCurrentContent())
        {
            const auto bg = c->getStyleColour (FloatingTileContent::ColourHolder::bgColour);

            // The tile is set opaque and has to fill its whole area, so a translucent background
            // colour cannot be used and the dark default takes its place.
            if (bg.getAlpha() == 0xff)
                return bg;
        }

        return juce::Colour (0xff222222);
    }

    return juce::Colour (parentContainer != nullptr ? 0xff414141 : 0xff666666);
}

void FloatingTile::paint (juce::Graphics& g)
{
    if (isOpaque())
        g.fillAll (getBackgroundColour());

    auto* resizable = dynamic_cast<ResizableFloatingTileContainer*> (parentContainer);

    // Folded in a column: the tile is a narrow strip with the icon of its content, which lights up
    // under the mouse.
    if (layoutData.isFolded() && resizable != nullptr && ! resizable->isVertical())
    {
        if (isMouseOver (true))
            g.fillAll (juce::Colour (0x08ffffff));

        auto icon = getContentFactory().getIconOfTile (*this);

        if (! icon.isEmpty())
        {
            // Fits the 24 x 24 icon into 14 x 14 pixels just below the fold triangle, keeping its
            // proportions.
            icon.applyTransform (icon.getTransformToScaleToFit ({ 1.0f, 19.0f, 14.0f, 14.0f }, true));
            g.setColour (juce::Colour (0x33ffffff));
            g.fillPath (icon);
        }
    }

    if (! showTitle())
        return;

    const auto barHeight = juce::jmin (getHeight(), titleHeight);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff222222), 0.0f, 0.0f,
                                             juce::Colour (0xff151515), 0.0f, 16.0f, false));
    g.fillRect (0, 0, getWidth(), barHeight);

    g.setColour (juce::Colour (0x08ffffff));
    g.drawRect (2, 2, juce::jmax (getWidth() - 4, 0), juce::jmax (barHeight - 4, 0), 1);

    // Both offsets come from resized. A foldable tile 75 wide with a close button has 75 - 18 - 16
    // = 41 pixels left, just enough for the text; at 74 the title is left out.
    const auto textWidth = rightOffsetForTitleText - leftOffsetForTitleText;

    if (textWidth >= 41)
    {
        if (auto* c = getCurrentContent())
        {
            g.setColour (juce::Colour (0xccffffff));
            g.setFont (Typefaces::getBoldFont (14.0f));
            g.drawText (c->getDisplayedTitle(), leftOffsetForTitleText, 0, textWidth, titleHeight,
                        juce::Justification::centred, true);
        }
    }
}

// Painted after the children, so the tint also covers the content.
void FloatingTile::paintOverChildren (juce::Graphics& g)
{
    if (! deleteHover)
        return;

    g.fillAll (juce::Colour (0x1aff0000));
    g.setColour (juce::Colour (0x4cff0000));
    g.drawRect (getLocalBounds(), 1);
}

void FloatingTile::resized()
{
    if (content == nullptr)
        return;

    const auto t = content->getTransform();
    // The mean of the two scale factors. Content scaled by 1.5 in a tile of 600 x 300 gets bounds
    // of 400 x 200 and so fills the tile once transformed.
    auto scale = (std::abs (t.mat00) + std::abs (t.mat11)) * 0.5f;

    // Written as a negated comparison so that NaN is caught as well as zero; both would spoil the
    // division below.
    if (! (scale > 0.0f))
        scale = 1.0f;

    content->setVisible (layoutData.getFoldState() <= 0);
    content->setBounds (0, 0, (int) ((float) getWidth() / scale), (int) ((float) getHeight() / scale));
    // setBounds calls resized only when the size changes, but the title strip may have come or
    // gone at the same size, so the content is always laid out.
    content->resized();

    const auto w = getWidth(), h = getHeight();
    const auto folded = layoutData.isFolded();
    const auto inColumns = dynamic_cast<VerticalTile*> (parentContainer) != nullptr;
    const auto holdsTabs = dynamic_cast<FloatingTabComponent*> (content.get()) != nullptr;

    if (canBeFolded())
    {
        leftOffsetForTitleText = 16;

        // A strip over the full height: the bottom border of h - 18 keeps the triangle at the top
        // while a click further down still opens the tile.
        if (folded && (inColumns || holdsTabs))
        {
            foldButton.setBounds (0, 0, juce::jmin (w, 20), h);
            foldButton.setBorderSize ({ 1, 1, h - 18, 1 });
        }
        else if (holdsTabs)
        {
            // Only a small square, so the rest of the top edge stays free for the tabs.
            foldButton.setBounds (0, 0, juce::jmin (w, 20), juce::jmin (h, 20));
            foldButton.setBorderSize ({ 2, 2, 2, 2 });
        }
        else
        {
            // The icon sits in the left square; the whole title strip is clickable.
            foldButton.setBounds (0, 0, w, juce::jmin (h, 20));
            // For a tile of 300 x 200 the button is 300 x 20 with a right border of 282 and a
            // bottom border of 4, which leaves 17 x 15 for the triangle.
            foldButton.setBorderSize ({ 1, 1, juce::jmin (h, 22) - 18, w - 18 });
        }

        foldButton.setVisible (true);
    }
    else
    {
        foldButton.setVisible (false);
    }

    rightOffsetForTitleText = w;

    if (showsCloseButton())
    {
        // The button takes 18 pixels off the title: at a width of 300 it sits at 282 and the text
        // ends there. A tile of 34 pixels or less hides the button, though the room stays
        // reserved.
        const auto before = rightOffsetForTitleText;
        rightOffsetForTitleText -= 18;
        closeButton.setBounds (rightOffsetForTitleText, 0, 16, 16);
        closeButton.setVisible (before > 34);
    }
    else
    {
        closeButton.setVisible (false);
    }
}

} // namespace taiv
