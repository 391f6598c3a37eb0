/*
 * Drives a viewport through zooming, a timed content swap and its modal window without waiting for
 * real time. The viewport reads its clock through a lambda on the fixture's counter, so a test
 * moves time by raising the counter and then calling the timer callback itself. Positions are
 * checked against a view of 1000 by 600 holding content of 400 by 300, which measures 800 by 600
 * at the maximum zoom of 2. Content is handed over as bare pointers, and safe pointers show when
 * the viewport has deleted it.
 */
#include "ui/floating_tiles/WrapperWithMenuBarBase.h"
#include "ui/floating_tiles/ZoomableViewport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace taiv;

namespace
{

// Returns a bare allocation that nothing here deletes. The viewport takes it over, as the swap
// test sees when the old content's safe pointer goes null.
juce::Component* makeViewportContent (const juce::String& name, int w, int h)
{
    auto* c = new juce::Component (name);
    c->setSize (w, h);
    return c;
}

struct CountingZoomListener : public ZoomableViewport::ZoomListener
{
    void zoomChanged (float z) override { zooms.push_back (z); }
    std::vector<float> zooms;
};

/** Counts how often a swap asked it to rebuild its bar. */
struct CountingWrapper : public WrapperWithMenuBarBase
{
    void rebuildAfterContentChange() override { ++rebuilds; }
    int rebuilds = 0;
};

// The clock lambda captures this, so a fixture has to stay where it was built.
struct ViewportFixture
{
    ViewportFixture()
    {
        viewport = std::make_unique<ZoomableViewport> (makeViewportContent ("Network", 400, 300), [this] { return now; });
        viewport->setMaxZoom (2.0f);
        viewport->setSize (1000, 600);
    }

    // Declared before the viewport, which can read it through the lambda: members go in reverse
    // order, so the clock outlives its reader.
    juce::uint32 now = 10000;
    std::unique_ptr<ZoomableViewport> viewport;
};

} // namespace

TEST (ZoomableViewport, ZoomIsClampedToTheMaximumAndListenersHearIt)
{
    ViewportFixture f;
    CountingZoomListener listener;
    auto gone = std::make_unique<CountingZoomListener>();
    f.viewport->addZoomListener (gone.get());
    f.viewport->addZoomListener (&listener);
    // This listener is destroyed while still registered. The zoom change below must skip it, so
    // the viewport may not keep plain pointers to its listeners.
    gone.reset();

    f.viewport->setZoomFactor (5.0f, {});
    EXPECT_EQ (f.viewport->getZoomFactor(), 2.0f);
    // Listeners get the clamped value, not the 5 that was asked for, and get it once.
    EXPECT_EQ (listener.zooms, std::vector<float> ({ 2.0f }));

    // Without a centre the scroll positions stay.
    EXPECT_EQ (f.viewport->getHorizontalScrollBar().getCurrentRangeStart(), 0.5);
    EXPECT_EQ (f.viewport->getContentComponent()->getTransform().mat00, 2.0f);

    // Scroll position 0 puts the content's left edge at three quarters of the view.
    f.viewport->getHorizontalScrollBar().setCurrentRangeStart (0.0, juce::sendNotificationSync);
    EXPECT_NEAR (f.viewport->getContentComponent()->getBoundsInParent().getX(), 750, 2);

    f.viewport->setZoomFactor (1.0f, {});
    // The width would allow 1000 / 400 = 2.5 and the height 600 / 300 = 2.0; the maximum is 2 as
    // well, so the result is 2.
    f.viewport->zoomToRectangle (f.viewport->getContentComponent()->getLocalBounds());
    EXPECT_EQ (f.viewport->getZoomFactor(), 2.0f);

    // Centred: the content's middle lies in the middle of the view.
    const auto centre = f.viewport->getContentComponent()->getBoundsInParent().getCentre();
    EXPECT_NEAR (centre.x, 500, 2);
    EXPECT_NEAR (centre.y, 300, 2);
}

TEST (ZoomableViewport, ASwapZoomsAt300AndSwapsAt500Milliseconds)
{
    CountingWrapper wrapper;
    ViewportFixture f;
    wrapper.addAndMakeVisible (*f.viewport);
    // A button that belongs to the old content. The swap has to empty this list as well as ask for
    // a rebuild.
    wrapper.actionButtons.add (new juce::TextButton ("old"));

    juce::Component::SafePointer<juce::Component> old (f.viewport->getContentComponent());
    auto* next = makeViewportContent ("Next", 200, 100);
    f.viewport->setZoomFactor (1.0f, {});
    f.viewport->setNewContent (next, nullptr);

    // The old component is hidden at once and an image stands in for it during the animation,
    // while getContentComponent still answers the old one.
    EXPECT_FALSE (old->isVisible());
    EXPECT_TRUE (f.viewport->getSwapImage().isValid());
    EXPECT_EQ (f.viewport->getPendingContent(), next);
    EXPECT_TRUE (f.viewport->isTimerRunning());

    // The clock now reads 10299, one millisecond short of the zoom step.
    f.now += 299;
    f.viewport->timerCallback();
    EXPECT_EQ (f.viewport->getZoomFactor(), 1.0f);

    // At 300 ms the view zooms to where the old content lay.
    f.now += 1;
    f.viewport->timerCallback();
    EXPECT_EQ (f.viewport->getZoomFactor(), 2.0f);
    EXPECT_EQ (f.viewport->getContentComponent(), old.getComponent());

    f.now += 199;
    f.viewport->timerCallback();
    EXPECT_NE (f.viewport->getContentComponent(), next);

    // At 500 ms the new content replaces the old one and fills the view.
    f.now += 1;
    f.viewport->timerCallback();
    EXPECT_EQ (f.viewport->getContentComponent(), next);
    // The swap deletes the old content, which turns the safe pointer null.
    EXPECT_EQ (old, nullptr);
    EXPECT_TRUE (next->isVisible());
    EXPECT_FALSE (f.viewport->getSwapImage().isValid());
    EXPECT_FALSE (f.viewport->isTimerRunning());
    EXPECT_EQ (f.viewport->getZoomFactor(), 2.0f);
    EXPECT_EQ (wrapper.rebuilds, 1);
    EXPECT_EQ (wrapper.actionButtons.size(), 0);

    // The fixture owns the viewport and the wrapper merely showed it, so it is taken out while
    // both still exist.
    wrapper.removeChildComponent (f.viewport.get());
}

TEST (ZoomableViewport, ModalWindowsAreScaledByTheZoomAndPaintedDark)
{
    ViewportFixture f;

    struct Case
    {
        float zoom, scale;
    };

    // The scale is the zoom to the power 0.7: zoom 2 gives about 1.62, so the window grows more
    // slowly than the content. The second pass opens its window while the first is still up, which
    // covers replacing one.
    for (const auto& c : { Case { 1.0f, 1.0f }, Case { 2.0f, std::pow (2.0f, 0.7f) } })
    {
        f.viewport->setZoomFactor (c.zoom, {});
        f.viewport->showModalWindow (makeViewportContent ("Properties", 200, 100), { 10, 10, 20, 20 });

        auto* holder = f.viewport->getModalWindow();
        ASSERT_NE (holder, nullptr);
        // 200 plus a margin of 10 on both sides is 220; 100 plus 42 above and 10 below is 152.
        EXPECT_EQ (holder->getWidth(), 220);
        EXPECT_EQ (holder->getHeight(), 152);
        EXPECT_NEAR (holder->getTransform().mat00, c.scale, 1.0e-4) << c.zoom;
        EXPECT_EQ (holder->getContent()->getBounds(), juce::Rectangle<int> (10, 42, 200, 100));
        EXPECT_TRUE (f.viewport->getDarkOverlay().isVisible());
        EXPECT_EQ (f.viewport->getModalTargetArea(), holder->getBoundsInParent());
        EXPECT_EQ (f.viewport->getModalSourceArea(), juce::Rectangle<float> (10.0f, 10.0f, 20.0f, 20.0f));

        // Centred in the view.
        const auto centre = holder->getBoundsInParent().getCentre();
        EXPECT_NEAR (centre.x, 500, 2);
        EXPECT_NEAR (centre.y, 300, 2);

        // The blurred copy beneath is half the size of the holder.
        EXPECT_EQ (holder->getBackground().getWidth(), holder->getBoundsInParent().getWidth() / 2);
    }

    // The fill and the title strip.
    auto* holder = f.viewport->getModalWindow();
    juce::Image image (juce::Image::ARGB, holder->getWidth(), holder->getHeight(), true);
    {
        juce::Graphics g (image);
        // With an empty background image the pixels read below come from the fill alone. Calling
        // paint directly also leaves the child content undrawn.
        holder->setBackground ({});
        holder->paint (g);
    }

    const auto fill = image.getPixelAt (100, 120);
    EXPECT_EQ (fill.getAlpha(), 0xaf);
    // One step of tolerance, because ARGB images hold premultiplied colours and reading a
    // translucent pixel back can round.
    EXPECT_NEAR (fill.getRed(), 0x2b, 1);
    // The first point lies in the title strip above the content, the second on the left edge; both
    // must be lighter than the fill.
    EXPECT_GT (image.getPixelAt (5, 20).getRed(), fill.getRed());
    EXPECT_GT (image.getPixelAt (0, 100).getRed(), fill.getRed());

    // Null closes it; again with none shown nothing changes.
    for (int i = 0; i < 2; ++i)
    {
        f.viewport->showModalWindow (nullptr, {});
        EXPECT_EQ (f.viewport->getModalWindow(), nullptr);
        EXPECT_FALSE (f.viewport->getDarkOverlay().isVisible());
        EXPECT_TRUE (f.viewport->getModalTargetArea().isEmpty());
    }
}
