/*
 * Shows a component in a popup that points at another component, and wraps a component in a
 * viewport whose height can be dragged or maximised. The popup owns its content and takes its size
 * from it, while the attached component decides its place; component listeners on both report
 * changes. Placement and closing share updatePosition: with an attached component it places the
 * popup, without one it asks the root tile to close it. That call can delete the popup, so code
 * that runs afterwards must not touch members unchecked.
 */
#include "ui/floating_tiles/FloatingTilePopup.h"

#include "ui/floating_tiles/FloatingTile.h"

namespace taiv
{

void markSkipScreenshot (juce::Component& c)
{
    static const juce::Identifier skipScreenshot ("SkipScreenshot");
    c.getProperties().set (skipScreenshot, true);
}

//==============================================================================
FloatingTilePopup::CloseButton::CloseButton()
    : juce::Button ("closeButton")
{
}

void FloatingTilePopup::CloseButton::resized()
{
    // The cross is rebuilt in a unit square each time, because applyTransform changes the path
    // itself and repeated scaling would add up. A 24 by 24 button gives a 10 by 10 area at (7, 7);
    // at 14 pixels or less the area is empty and no scaling is done.
    cross.clear();
    cross.startNewSubPath (0.0f, 0.0f);
    cross.lineTo (1.0f, 1.0f);
    cross.startNewSubPath (0.0f, 1.0f);
    cross.lineTo (1.0f, 0.0f);

    const juce::Rectangle<float> area (7.0f, 7.0f, (float) juce::jmax (0, getWidth() - 14), (float) juce::jmax (0, getHeight() - 14));

    if (! area.isEmpty())
        cross.applyTransform (cross.getTransformToScaleToFit (area, true));
}

void FloatingTilePopup::CloseButton::paintButton (juce::Graphics& g, bool isHighlighted, bool isDown)
{
    auto alpha = (isHighlighted || isDown) ? 0.7f : 0.5f;

    // Gives 0.5 when idle, 0.7 under the mouse and 0.9 while pressed.
    if (isDown)
        alpha += 0.2f;

    g.setColour (juce::Colour (0xff212121));
    g.fillEllipse (0.0f, 0.0f, (float) getWidth(), (float) getHeight());
    g.setColour (juce::Colour (0xff6a6a6a));
    g.drawEllipse (2.0f, 2.0f, (float) juce::jmax (0, getWidth() - 4), (float) juce::jmax (0, getHeight() - 4), 1.0f);
    g.setColour (juce::Colours::white.withAlpha (alpha));
    g.strokePath (cross, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::Path FloatingTilePopup::Factory::createPath (const juce::String&) const
{
    static const float points[] = { 129.70f, 41.00f, 103.05f, 41.00f, 103.05f, 74.35f, 136.41f, 74.35f, 136.41f, 47.71f,
                                     177.40f, 88.70f, 136.41f, 129.70f, 136.41f, 103.05f, 103.05f, 103.05f, 103.05f, 136.41f,
                                     129.70f, 136.41f, 88.70f, 177.40f, 47.71f, 136.41f, 74.35f, 136.41f, 74.35f, 103.05f,
                                     41.00f, 103.05f, 41.00f, 129.70f, 0.0f, 88.70f, 41.00f, 47.71f, 41.00f, 74.35f,
                                     74.35f, 74.35f, 74.35f, 41.00f, 47.71f, 41.00f, 88.70f, 0.0f };
    juce::Path p;
    p.startNewSubPath (points[0], points[1]);

    // The table holds x and y in turn, so its length must stay even or points[i + 1] reads past
    // the end.
    for (size_t i = 2; i < std::size (points); i += 2)
        p.lineTo (points[i], points[i + 1]);

    p.closeSubPath();
    p.setUsingNonZeroWinding (true);
    return p;
}

//==============================================================================
FloatingTilePopup::FloatingTilePopup (juce::Component* c, juce::Component* attached, juce::Point<int> p)
    : attachedComponent (attached),
      point (p),
      content (c),
      moveButton ("move", this, factory)
{
    markSkipScreenshot (*this);

    addAndMakeVisible (moveButton);
    moveButton.setClickingTogglesState (true);
    moveButton.addListener (&moveButton);

    if (content != nullptr)
    {
        // Lets componentMovedOrResized fit the popup when the content changes its own size.
        content->addComponentListener (this);

        // Fallback for content that is no tile or a tile without content; otherwise the panel's
        // own colour replaces it just below.
        setColour (colourIdItem, juce::Colours::white.withAlpha ((juce::uint8) 0x99));

        if (auto* tile = dynamic_cast<FloatingTile*> (content.get()))
        {
            if (auto* tileContent = tile->getCurrentContent())
            {
                setColour (0, tileContent->getStyleColour (FloatingTileContent::ColourHolder::bgColour));
                setColour (colourIdItem, tileContent->getStyleColour (FloatingTileContent::ColourHolder::itemColour3));
            }
        }

        addAndMakeVisible (*content);
    }

    // Must exist before setSize below, because resized() uses it without a null check. Being added
    // after the content, it also lies in front of it.
    closeButton = std::make_unique<CloseButton>();
    addAndMakeVisible (*closeButton);

    if (attached != nullptr)
        attached->addComponentListener (this);

    closeButton->addListener (this);

    const auto size = content != nullptr ? getSizeForContent (content->getWidth(), content->getHeight())
                                         : getSizeForContent (0, 0);
    setSize (size.getWidth(), size.getHeight());
}

FloatingTilePopup::~FloatingTilePopup()
{
    // The listeners come off before the content is deleted, so its destruction does not call back
    // into a popup that is itself being destroyed.
    if (content != nullptr)
        content->removeComponentListener (this);

    if (auto* a = attachedComponent.getComponent())
        a->removeComponentListener (this);

    content.reset();
    closeButton.reset();
}

int FloatingTilePopup::getTitleHeight() const
{
    if (content == nullptr)
        return 0;

    return content->getName().containsNonWhitespaceChars() ? 22 : 0;
}

juce::Rectangle<int> FloatingTilePopup::getSizeForContent (int cw, int ch) const
{
    // Leaves 20 pixels on each side plus the title: content of 300 by 200 with a name gives 340 by
    // 262, without one 340 by 240.
    return { 0, 0, juce::jmax (0, cw + 40), juce::jmax (0, ch + 40 + getTitleHeight()) };
}

void FloatingTilePopup::resized()
{
    const auto t = getTitleHeight();
    const auto cw = content != nullptr ? content->getWidth() : 0;

    closeButton->setBounds (getWidth() - juce::jmin (getWidth(), 24), 0, juce::jmin (getWidth(), 24), juce::jmin (getHeight(), 24));
    // With a title this is an 18 by 18 square for content of ordinary width. Without one it is
    // empty, so such a popup offers no move button to click.
    moveButton.setBounds (14, 14, juce::jmax (0, juce::jmin (cw + 16, t) - 4), juce::jmax (0, t - 4));

    if (content != nullptr)
        content->setTopLeftPosition (20, 20 + t);
}

void FloatingTilePopup::forgetAttachedComponent()
{
    if (auto* a = attachedComponent.getComponent())
        a->removeComponentListener (this);

    attachedComponent = nullptr;
}

void FloatingTilePopup::deleteAndClose()
{
    // With the attached component forgotten, updatePosition takes its closing path. Callers must
    // return without using the popup again.
    forgetAttachedComponent();
    updatePosition();
}

void FloatingTilePopup::updatePosition()
{
    auto* root = findParentComponentOfClass<FloatingTile>();

    // Until the popup sits inside a tile there is nothing to place it in or close it, so the call
    // does nothing.
    if (root == nullptr)
        return;

    if (auto* attached = attachedComponent.getComponent())
    {
        const auto p = root->getLocalPoint (attached, point);
        const auto w = getWidth(), h = getHeight();
        const auto rootW = root->getWidth(), rootH = root->getHeight();

        // Centres the popup on the point, then keeps it inside the root. With a root width of 800
        // and a popup width of 300, p.x = 750 gives left 500 and arrowX 250; p.x = 100 gives -50,
        // raised to 0, and arrowX 100.
        auto left = w / 2 >= rootW - p.x ? rootW - w : p.x - w / 2;
        left = juce::jmax (0, left);
        arrowX = p.x - left;

        int top;

        // Below the point if it fits, otherwise above with a gap of 30. For a root height of 600,
        // p.y = 400 and h = 250, below fails (250 against 200) and top becomes 120. If less than
        // 31 pixels would remain above, the popup goes to the top edge and arrowX is -1 instead of
        // an offset.
        if (h < rootH - p.y)
        {
            arrowAtBottom = false;
            top = p.y;
        }
        else
        {
            arrowAtBottom = true;

            if (p.y - h < 31)
            {
                top = 0;
                arrowX = -1;
            }
            else
            {
                top = p.y - h - 30;
            }
        }

        setBounds (left, top, w, h);
        // The size is unchanged, so setBounds does not call resized() by itself.
        resized();
        repaint();
        return;
    }

    // The attached component is gone: this popup ends here (and is deleted).
    root->closeRootPopup (this);
}

void FloatingTilePopup::buttonClicked (juce::Button* b)
{
    if (b == closeButton.get())
    {
        deleteAndClose();
        return;
    }

    if (b != &moveButton)
        return;

    repaint();

    auto* root = findParentComponentOfClass<FloatingTile>();

    if (root != nullptr)
        root->toggleDetachedPopup (this);

    // Switched on, the popup stops following the attached component but keeps its pointer, so that
    // switching off can return to it.
    if (moveButton.getToggleState())
    {
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);

        if (auto* a = attachedComponent.getComponent())
            a->removeComponentListener (this);
    }
    else
    {
        setMouseCursor (juce::MouseCursor::NormalCursor);
        // If the attached component went away in the meantime, updatePosition closes the popup;
        // the pointer shows whether it is still there before listening resumes.
        juce::Component::SafePointer<FloatingTilePopup> safeThis (this);
        updatePosition();

        if (safeThis != nullptr)
            if (auto* a = attachedComponent.getComponent())
                a->addComponentListener (this);
    }
}

void FloatingTilePopup::mouseDown (const juce::MouseEvent&)
{
    // Keyboard focus is requested only while showing, as JUCE expects of a component that grabs
    // it.
    if (isDetached())
        toFront (isShowing());
}

void FloatingTilePopup::mouseDrag (const juce::MouseEvent& e)
{
    if (! isDetached() || ! e.mouseWasDraggedSinceMouseDown())
        return;

    // The first real drag event sets the grab point and later ones move the popup. mouseUp clears
    // the flag so that the next drag takes a new grab point.
    if (! dragging)
    {
        dragging = true;
        dragger.startDraggingComponent (this, e.getEventRelativeTo (this));
    }
    else
    {
        dragger.dragComponent (this, e, &constrainer);
    }
}

void FloatingTilePopup::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

bool FloatingTilePopup::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown()
        && ! mods.isCommandDown())
    {
        deleteAndClose();
        return true;
    }

    return false;
}

void FloatingTilePopup::componentMovedOrResized (juce::Component& c, bool, bool wasResized)
{
    if (&c == attachedComponent.getComponent())
    {
        if (! isDetached())
            updatePosition();

        return;
    }

    // A mere move of the content comes from resized() and needs no answer.
    if (&c != content.get() || ! wasResized)
        return;

    const auto size = getSizeForContent (c.getWidth(), c.getHeight());
    setSize (size.getWidth(), size.getHeight());

    if (isDetached())
    {
        // Requiring the full width and height on screen at each edge keeps the whole popup inside
        // its parent. mouseDrag uses the same constrainer, so the amounts must follow the new
        // size.
        constrainer.setMinimumOnscreenAmounts (getHeight(), getWidth(), getHeight(), getWidth());
        constrainer.checkComponentBounds (this);
    }
    else
    {
        updatePosition();
    }
}

void FloatingTilePopup::componentBeingDeleted (juce::Component& c)
{
    if (&c == attachedComponent.getComponent())
    {
        c.removeComponentListener (this);
        // Cleared by hand because the component still exists during this call; updatePosition must
        // find null to close the popup.
        attachedComponent = nullptr;
        updatePosition();
    }
}

//==============================================================================
ResizableViewport::ResizableViewport (juce::Component* wrapped, int maximumHeight)
    : resizer (this, nullptr, juce::ResizableEdgeComponent::bottomEdge),
      maxHeight (maximumHeight),
      viewed (wrapped)
{
    maxButton = std::make_unique<TaivShapeButton> ("maximise", nullptr, *this);
    maxButton->setClickingTogglesState (true);
    maxButton->addListener (maxButton.get());
    maxButton->addListener (this);
    maxButton->setToggleStateAndUpdateIcon (false, true);

    addAndMakeVisible (*maxButton);
    addAndMakeVisible (viewport);
    addAndMakeVisible (resizer);
    resizer.setLookAndFeel (&scrollbarLook);

    const auto w = wrapped != nullptr ? wrapped->getWidth() : 0;
    const auto h = wrapped != nullptr ? wrapped->getHeight() : 0;

    if (wrapped != nullptr)
        setName (wrapped->getName());

    // The viewport takes ownership of the wrapped component and deletes it; viewed serves just for
    // access and listening.
    viewport.setViewedComponent (wrapped, true);
    restoreHeight = juce::jmin (h, maxHeight * 3 / 4);

    if (wrapped != nullptr)
        wrapped->addComponentListener (this);

    viewport.getVerticalScrollBar().setLookAndFeel (&scrollbarLook);
    viewport.setScrollBarThickness (12);

    // One 12 pixel strip is the left margin and the other makes room for the scroll bar, so the
    // content keeps its full width; 18 is the bottom bar. With maxHeight 800 and content 1000
    // high, the start height is 600 + 18.
    setSize (w + 2 * 12, restoreHeight + 18);
}

ResizableViewport::~ResizableViewport()
{
    // Listening ends before the viewport deletes the component, and both looks are detached before
    // scrollbarLook is destroyed.
    if (auto* v = viewed.getComponent())
        v->removeComponentListener (this);

    resizer.setLookAndFeel (nullptr);
    viewport.getVerticalScrollBar().setLookAndFeel (nullptr);
}

juce::Path ResizableViewport::createPath (const juce::String&) const
{
    juce::Path p;
    p.startNewSubPath (0.0f, 0.0f);
    p.lineTo (1.0f, 1.0f);
    p.lineTo (0.25f, 1.0f);
    p.lineTo (0.25f, 2.0f);
    p.lineTo (1.0f, 2.0f);
    p.lineTo (0.0f, 3.0f);
    p.lineTo (-1.0f, 2.0f);
    p.lineTo (-0.25f, 2.0f);
    p.lineTo (-0.25f, 1.0f);
    p.lineTo (-1.0f, 1.0f);
    p.closeSubPath();
    return p;
}

void ResizableViewport::resized()
{
    const auto w = getWidth(), h = getHeight();
    // At 324 by 618 the viewport gets 312 by 600 at x = 12, the button 16 by 16 at (307, 601) and
    // the resizer 284 by 8 at (17, 605). The limits keep sizes from going negative in a very small
    // component.
    const auto bar = juce::jmin (h, 18);
    const auto s = juce::jmin (12, w);
    const auto b = juce::jmin (w - s, bar);

    viewport.setBounds (s, 0, w - s, h - bar);
    maxButton->setBounds (w - b + 1, h - bar + 1, juce::jmax (0, b - 2), juce::jmax (0, bar - 2));
    resizer.setBounds (s + 5, h - bar + 5, juce::jmax (0, w - s - b - 10), juce::jmax (0, bar - 10));
}

int ResizableViewport::getMaximisedHeight() const
{
    const auto viewedHeight = viewed != nullptr ? viewed->getHeight() : 0;
    // With maxHeight 800, content 1000 high gives 720 and content 300 high gives 336, which is the
    // bottom bar plus 18 spare pixels.
    return juce::jmin (maxHeight - 80, viewedHeight + 36);
}

void ResizableViewport::buttonClicked (juce::Button*)
{
    if (maxButton->getToggleState())
    {
        // Has to be saved before setSize replaces it. The resizer is hidden while maximised, so
        // that the height follows the content and not a drag.
        restoreHeight = getHeight();
        setSize (getWidth(), getMaximisedHeight());
        resizer.setVisible (false);
    }
    else
    {
        setSize (getWidth(), restoreHeight);
        resizer.setVisible (true);
    }
}

void ResizableViewport::componentMovedOrResized (juce::Component& c, bool, bool wasResized)
{
    // While maximised, the height follows the content; otherwise the height the user chose stays.
    if (&c == viewed.getComponent() && wasResized && maxButton->getToggleState())
        setSize (getWidth(), getMaximisedHeight());
}

} // namespace taiv
