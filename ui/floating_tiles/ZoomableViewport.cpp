/*
 * Scales the content with a transform and derives its offset from the two scroll bars, so
 * positionContent() can recompute the place at any time from bars, zoom and view size. Zooming
 * sets the transform first and then moves the bars, whose synchronous callback places the content.
 * A content swap is a small timed sequence: snapshot and hide, zoom, then replace, driven by
 * timerCallback() against the injected clock. A modal window is a Holder with its own scale, which
 * reports its area back to the viewport whenever it is placed or dragged.
 */
#include "ui/floating_tiles/ZoomableViewport.h"

#include "core/ids/Typefaces.h"
#include "core/util/ImageEffects.h"
#include "ui/floating_tiles/WrapperWithMenuBarBase.h"

#include <cmath>

namespace taiv
{

//==============================================================================
ZoomableViewport::Holder::Holder (juce::Component* c, juce::Rectangle<int> source)
    : sourceArea (source),
      content (c)
{
    if (content != nullptr)
    {
        addAndMakeVisible (*content);
        content->addComponentListener (this);
        // The frame adds 10 pixels on each side, and 32 for the title plus 10 above and 10 below.
        // A content of 200 x 100 gives a holder of 220 x 152, from which resized() computes
        // exactly 200 x 100 again. A null content leaves the holder without a size.
        setSize (content->getWidth() + 20, content->getHeight() + 52);
    }
}

ZoomableViewport::Holder::~Holder()
{
    // Detached before the content is deleted, so its teardown cannot call back into a holder that
    // is being destroyed.
    if (content != nullptr)
        content->removeComponentListener (this);

    content.reset();
    background = {};
}

void ZoomableViewport::Holder::setBackground (juce::Image image)
{
    background = std::move (image);
    repaint();
}

void ZoomableViewport::Holder::resized()
{
    const auto t = juce::jmin (getHeight(), 32);

    if (content != nullptr)
        content->setBounds (10, t + 10, juce::jmax (0, getWidth() - 20), juce::jmax (0, getHeight() - t - 20));
}

// Lets the holder follow a content that changes its own size. Pure moves are ignored because
// resized() moves the content itself. The chain ends by itself: setSize() leads to resized(),
// which gives the content the size it already has.
void ZoomableViewport::Holder::componentMovedOrResized (juce::Component& c, bool, bool wasResized)
{
    if (&c != content.get() || ! wasResized)
        return;

    setSize (c.getWidth() + 20, c.getHeight() + 52);
    updatePosition();
}

void ZoomableViewport::Holder::mouseDown (const juce::MouseEvent& e)
{
    dragger.startDraggingComponent (this, e.getEventRelativeTo (this));
}

void ZoomableViewport::Holder::mouseDrag (const juce::MouseEvent& e)
{
    // The null constrainer sets no limits, so the window may be dragged past the viewport's edge.
    dragger.dragComponent (this, e, nullptr);
    updateViewportAreas();
}

void ZoomableViewport::Holder::updateViewportAreas()
{
    // getBoundsInParent() includes the window's scale, so the target area is what is seen on
    // screen. Under another kind of parent the cast gives null and nothing is reported.
    if (auto* viewport = dynamic_cast<ZoomableViewport*> (getParentComponent()))
        viewport->setModalAreas (sourceArea.toFloat(), getBoundsInParent());
}

void ZoomableViewport::Holder::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();

    // The background was blurred at half size and is stretched over the whole window here, then
    // toned down by the translucent fill that follows.
    if (background.isValid())
        g.drawImage (background, 0, 0, w, h, 0, 0, background.getWidth(), background.getHeight());

    g.fillAll (juce::Colour (0xaf2b2b2b));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x33));
    g.drawRect (0, 0, w, h, 1);

    const juce::Rectangle<int> title (1, 1, juce::jmax (0, w - 2), juce::jmax (0, juce::jmin (h, 32) - 2));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
    g.fillRect (title);

    if (content != nullptr)
    {
        g.setColour (juce::Colours::white);
        g.setFont (Typefaces::getBoldFont (16.0f));
        g.drawText (content->getName(), title, juce::Justification::centred, true);
    }
}

// Needs the parent and the transform to be set already, as it compares the scaled bounds with the
// parent's size.
void ZoomableViewport::Holder::updatePosition()
{
    auto* parent = getParentComponent();

    if (parent == nullptr)
        return;

    const auto transformed = getBoundsInParent();
    const auto pw = parent->getWidth(), ph = parent->getHeight();
    const auto w = getWidth(), h = getHeight();

    // Taken for a parent exactly 150 pixels high when the window is at most 150 pixels narrower
    // than it: in a strip 400 wide, from a width of 250 on.
    if (ph == 150 && transformed.getWidth() >= pw - 150)
    {
        // A low strip: beside the source area rather than over it.
        const auto sx = sourceArea.getX(), sy = sourceArea.getY(), sw = sourceArea.getWidth(), sh = sourceArea.getHeight();
        auto x = getX(), y = getY();

        if (sw > sh)
        {
            x = sx + (sw - w) / 2;

            // A source that starts in the lower half gets the window above it, otherwise below,
            // with a gap of 20. The sums reduce to sy - h - 20 and sy + sh + 20: with sy 100, sh
            // 20 and h 60 the window's y is 20.
            if ((float) sy / (float) ph > 0.5f)
            {
                // Once placed above, the window keeps its y when it is positioned again, for
                // example after its content has changed size.
                if (! placed)
                    y = sy + (sh - h) / 2 - (h / 2 + sh / 2) - 20;

                placed = true;
            }
            else
            {
                y = sy + (sh - h) / 2 + sh / 2 + h / 2 + 20;
            }
        }
        else
        {
            y = sy;

            // The same rule sideways for a source that is not wider than high: the x reduces to sx
            // - w - 20 on the left or sx + sw + 20 on the right.
            if ((float) sx / (float) pw > 0.5f)
            {
                if (! placed)
                    x = sx + (sw - w) / 2 - (w / 2 + sw / 2) - 20;

                placed = true;
            }
            else
            {
                x = sx + (sw - w) / 2 + sw / 2 + w / 2 + 20;
            }
        }

        setTopLeftPosition (x, y);
    }
    else
    {
        placed = true;
        const auto centred = juce::Point<float> ((float) ((pw - transformed.getWidth()) / 2),
                                                 (float) ((ph - transformed.getHeight()) / 2));
        // The centred point is in parent coordinates, but the top left position applies before the
        // transform, so it is mapped back. A window 400 wide at scale 1.5 in a parent 800 wide
        // should show at 100, so its own x becomes 67.
        const auto p = centred.transformedBy (getTransform().inverted());
        setTopLeftPosition (juce::roundToInt (p.x), juce::roundToInt (p.y));
    }

    updateViewportAreas();
}

//==============================================================================
void ZoomableViewport::DarkOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.5f));
}

ZoomableViewport::ZoomableViewport (juce::Component* c, Clock newClock)
    : clock (newClock ? std::move (newClock) : Clock ([] { return juce::Time::getMillisecondCounter(); })),
      content (c)
{
    for (auto* bar : { &hBar, &vBar })
    {
        // The thumb is 0.1 long, so a limit of 1.1 lets the range start travel from 0 to 1, the
        // interval positionContent() expects. The start of 0.5 means centred.
        bar->setRangeLimits (0.0, 1.1);
        bar->setCurrentRange (0.5, 0.1, juce::dontSendNotification);
        bar->addListener (this);
        addAndMakeVisible (*bar);
    }

    // The overlay takes the clicks itself, which keeps them from the content under it while a
    // modal window is open.
    darkOverlay.setInterceptsMouseClicks (true, false);

    if (content != nullptr)
    {
        addAndMakeVisible (*content);
        content->addComponentListener (this);
    }
}

ZoomableViewport::~ZoomableViewport()
{
    // The timer stops first so that no swap step runs during teardown, and the listener is removed
    // before the content it is attached to is deleted.
    stopTimer();
    modalWindow.reset();

    if (content != nullptr)
        content->removeComponentListener (this);

    pendingContent.reset();
    content.reset();
}

void ZoomableViewport::setModalAreas (juce::Rectangle<float> source, juce::Rectangle<int> target)
{
    modalSourceArea = source;
    modalTargetArea = target;
    darkOverlay.repaint();
}

void ZoomableViewport::positionContent()
{
    // The zoom factor is a divisor below.
    if (content == nullptr || zoomFactor <= 0.0f)
        return;

    const auto scaled = content->getBoundsInParent();

    // Maps a position of 0 to 1 to an offset that keeps part of the content in view. At 0 the
    // content's near edge lies at three quarters of the view, at 1 its far edge lies at one
    // quarter. For v 400, s 800 and position 0.5, m is -700 and r is 1000, which gives -200, the
    // centred place. The division by the zoom is needed because the position is scaled too.
    auto axis = [this] (double v, double s, double position)
    {
        const auto m = 0.25 * v - s;
        const auto r = 0.75 * v - m;
        return (int) (((1.0 - position) * r + m) / (double) zoomFactor);
    };

    content->setTopLeftPosition (axis (getWidth(), scaled.getWidth(), hBar.getCurrentRangeStart()),
                                 axis (getHeight(), scaled.getHeight(), vBar.getCurrentRangeStart()));
}

void ZoomableViewport::setZoomFactor (float newZoom, juce::Point<float> centre)
{
    zoomFactor = juce::jmin (newZoom, maxZoom);

    if (content != nullptr)
    {
        // Set before anything is measured, as getBoundsInParent() has to return the scaled size.
        content->setTransform (juce::AffineTransform::scale (zoomFactor));
        positionContent();

        if (! centre.isOrigin())
        {
            const auto scaled = content->getBoundsInParent();

            // The inverse of the mapping in positionContent(): it finds the range start that puts
            // content point c in the middle. With v 400, zoom 2, s 800 and c 100 the wanted offset
            // is 0, so the start is 1 - 700 / 1000 = 0.3.
            auto start = [this] (int v, double s, float c)
            {
                const auto m = 0.25 * v - s;
                const auto r = 0.75 * v - m;
                return 1.0 - (((double) (v / 2) - (double) c * zoomFactor) - m) / r;
            };

            // Sent synchronously so that scrollBarMoved() has placed the content before the zoom
            // listeners are told.
            hBar.setCurrentRangeStart (start (getWidth(), scaled.getWidth(), centre.x), juce::sendNotificationSync);
            vBar.setCurrentRangeStart (start (getHeight(), scaled.getHeight(), centre.y), juce::sendNotificationSync);
        }
    }

    // The references are weak, so a listener that was deleted reads as null and is passed over.
    for (auto& l : zoomListeners)
        if (auto* listener = l.get())
            listener->zoomChanged (zoomFactor);

    repaint();
}

void ZoomableViewport::zoomToRectangle (juce::Rectangle<int> area)
{
    // An empty area would put a zero into the divisions below.
    if (area.isEmpty())
        return;

    // The tighter side decides: a view of 800 x 600 and an area of 400 x 200 give 2 and 3, so the
    // zoom is 2 if the maximum allows it.
    const auto z = juce::jmin (maxZoom, (float) getHeight() / (float) area.getHeight(), (float) getWidth() / (float) area.getWidth());
    setZoomFactor (z, { (float) area.getX() + (float) area.getWidth() * 0.5f, (float) area.getY() + (float) area.getHeight() * 0.5f });
}

void ZoomableViewport::scrollBarMoved (juce::ScrollBar*, double)
{
    positionContent();
    repaint();
}

void ZoomableViewport::componentMovedOrResized (juce::Component& c, bool, bool wasResized)
{
    // Moves are ignored because positionContent() causes them itself.
    if (&c == content.get() && wasResized)
        positionContent();
}

void ZoomableViewport::makeSwapSnapshot (float direction)
{
    if (content != nullptr)
    {
        // Rendered at the current zoom and stored with its on-screen bounds before the content is
        // hidden, so the picture covers the place where the content was.
        swapImage = content->createComponentSnapshot (content->getLocalBounds(), true, zoomFactor);
        swapBounds = content->getBoundsInParent().toFloat();
        content->setVisible (false);
    }

    swapDirection = direction;
    swapAlpha = 1.0f;
    swapStart = clock();
    repaint();
    startTimer (swapTimerInterval);
}

void ZoomableViewport::finishSwapSnapshot()
{
    // With the timer stopped, neither the delayed zoom nor performSwap() can still run for this
    // snapshot.
    stopTimer();
    swapZoomDone = true;
    swapImage = {};

    if (content != nullptr)
    {
        content->setAlpha (swapAlpha);
        content->setVisible (true);
    }

    repaint();
}

void ZoomableViewport::setNewContent (juce::Component* newContent, juce::Component* target)
{
    // Comes first because it captures the old content and starts the clock. A second call during a
    // swap deletes the content still waiting and begins the wait again.
    makeSwapSnapshot (1.005f);
    pendingContent.reset (newContent);

    if (target != nullptr)
        swapTargetArea = getLocalArea (target, target->getLocalBounds());
    else if (content != nullptr)
        swapTargetArea = content->getBoundsInParent();

    swapZoomDone = false;
}

void ZoomableViewport::timerCallback()
{
    // The steps of a swap run from this viewport's own timer, so they can never
    // outlive it.
    const auto elapsed = (juce::uint32) (clock() - swapStart);

    // The flag makes the zoom run once per swap. If a tick comes later than the second delay, both
    // steps run in the same callback, in order.
    if (! swapZoomDone && elapsed >= (juce::uint32) swapZoomDelay)
    {
        swapZoomDone = true;
        zoomToRectangle (swapTargetArea);
    }

    if (elapsed >= (juce::uint32) swapDelay)
    {
        stopTimer();
        swapZoomDone = true;
        performSwap();
        return;
    }

    repaint();
}

// With nothing pending the content stays the same one and is shown again, fitted to the view.
void ZoomableViewport::performSwap()
{
    if (pendingContent != nullptr)
    {
        // Must precede the move, which deletes the old content.
        if (content != nullptr)
            content->removeComponentListener (this);

        content = std::move (pendingContent);
        addAndMakeVisible (*content);
        content->addComponentListener (this);

        if (auto* wrapper = findParentComponentOfClass<WrapperWithMenuBarBase>())
        {
            wrapper->actionButtons.clear();
            // A raw pointer that may refer to one of the buttons just deleted, so it is cleared
            // before the frame builds new ones.
            wrapper->focusedButton = nullptr;
            wrapper->rebuildAfterContentChange();
            wrapper->resized();
        }
    }

    swapImage = {};

    if (content != nullptr)
    {
        content->setAlpha (swapAlpha);
        content->setVisible (true);
        zoomToRectangle (content->getLocalBounds());
    }

    repaint();
}

void ZoomableViewport::showModalWindow (juce::Component* component, juce::Rectangle<int> sourceArea)
{
    // The old window goes first, so it cannot appear in the picture taken for the new one.
    modalWindow.reset();
    juce::Rectangle<int> target;

    if (component != nullptr)
    {
        addChildComponent (darkOverlay);
        darkOverlay.setBounds (getLocalBounds());

        modalWindow = std::make_unique<Holder> (component, sourceArea);
        addAndMakeVisible (*modalWindow);

        const auto hw = (float) modalWindow->getWidth(), hh = (float) modalWindow->getHeight();
        // The window grows with the zoom, dampened, as long as 50 pixels of the view remain free,
        // and it does not shrink below its natural size. In a view of 850 x 650 at zoom 3 a holder
        // of 400 x 200 gets the smallest of 2, 3 and about 2.16, so 2.
        const auto s = juce::jmax (1.0f, juce::jmin (((float) getWidth() - 50.0f) / hw, ((float) getHeight() - 50.0f) / hh,
                                                     std::pow (zoomFactor, 0.7f)));
        modalWindow->setTransform (juce::AffineTransform::scale (s));
        modalWindow->updatePosition();

        // What lies beneath, blurred at half size.
        modalWindow->setVisible (false);
        const auto under = modalWindow->getBoundsInParent().getIntersection (getLocalBounds());

        if (! under.isEmpty())
        {
            auto snapshot = createComponentSnapshot (under, true, 1.0f);
            auto half = snapshot.rescaled (juce::jmax (1, snapshot.getWidth() / 2), juce::jmax (1, snapshot.getHeight() / 2));
            half = half.convertedToFormat (juce::Image::ARGB);
            ImageEffects::applyStackBlur (half, 20);
            modalWindow->setBackground (half);
        }

        modalWindow->setVisible (true);
        target = modalWindow->getBoundsInParent();

        // JUCE expects a component to be showing when it takes the keyboard focus.
        if (modalWindow->isShowing())
            modalWindow->grabKeyboardFocus();
    }
    else
    {
        removeChildComponent (&darkOverlay);

        if (content != nullptr && content->isShowing())
            content->grabKeyboardFocus();
    }

    modalSourceArea = sourceArea.toFloat();
    modalTargetArea = target;
    darkOverlay.repaint();
    // Shown after the snapshot was taken; the window is then raised above it, without asking for
    // focus again.
    darkOverlay.setVisible (modalWindow != nullptr);

    if (modalWindow != nullptr)
        modalWindow->toFront (false);
}

void ZoomableViewport::paint (juce::Graphics& g)
{
    // The image is valid during a swap, while the content itself is hidden.
    if (swapImage.isValid())
    {
        g.setOpacity (swapAlpha);
        g.drawImage (swapImage, swapBounds);
    }
}

void ZoomableViewport::resized()
{
    // Each bar leaves out the 12-pixel corner where the two would overlap.
    hBar.setBounds (getLocalBounds().removeFromBottom (12).withTrimmedRight (12));
    vBar.setBounds (getLocalBounds().removeFromRight (12).withTrimmedBottom (12));
    darkOverlay.setBounds (getLocalBounds());
    positionContent();
}

} // namespace taiv
