/*
 * Records drawing commands into a handler, publishes them with flush, replays the published list
 * into JUCE images and checks the resulting pixels. A run goes through three stages: actions and
 * layers are added to the handler, flush turns them into the current list, and an iterator built
 * on the handler renders that list into a Graphics for a component. The first group of tests
 * covers publishing, notification, layers and effects. The later ones bound the work done for a
 * small visible area, counting allocations, image sizes, laid-out characters and filled
 * rectangles, and compare the outcome with a full-size replay or with JUCE's own drawing.
 */
#include "tests/scripting/graphics/GraphicsFixture.h"

#include "tests/support/CountingAllocator.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/RecordingRenderer.h"

#include <functional>
#include <thread>
#include <vector>

namespace taiv::test
{
namespace
{
namespace SDA = ScriptedDrawActions;
namespace SPDA = ScriptedPostDrawActions;
using DrawActions::ActionLayer;
using DrawActions::BlendingLayer;
using DrawActions::Handler;

// Counts notifications in a plain int. That is enough because the calls arrive on the message
// thread, which is also the thread that reads the count. A flush on another thread only posts the
// notice.
struct CountingListener : public Handler::Listener
{
    void newPaintActionsAvailable() override { ++numCalls; }
    int numCalls = 0;
};

juce::Rectangle<float> rect (float x, float y, float w, float h) { return { x, y, w, h }; }

/** The published list, recorded straight into a handler. */
struct Replay : public ::testing::Test
{
    // Adds two entries to the list, the colour first because fillRect uses whatever colour is
    // current when it is replayed. Tests that count actions have to count both.
    void fill (juce::Colour c, juce::Rectangle<float> area)
    {
        handler.addDrawAction (new SDA::setColour (c.getARGB()));
        handler.addDrawAction (new SDA::fillRect (area));
    }

    // Each test gets a fresh fixture, so no published list or recorded action carries over to
    // another test. The expected sizes rest on a target 20 logical pixels wide: at scale 2 its
    // images are 40 pixels wide.
    Handler handler;
    ReplayTarget target;
};
} // namespace

TEST_F (Replay, FlushPublishesOnceAndNotifiesOnce)
{
    CountingListener listener, gone;
    handler.addDrawActionListener (&listener);
    // Registering the same listener again must not add a second entry, or the count checked below
    // would be 2 instead of 1.
    handler.addDrawActionListener (&listener);

    {
        // Destroyed at the closing brace while still registered, so the notification further down
        // meets an entry whose listener no longer exists.
        auto temporary = std::make_unique<CountingListener>();
        handler.addDrawActionListener (temporary.get());
    }

    fill (juce::Colours::red, rect (0, 0, 20, 20));
    handler.flush();
    fill (juce::Colours::blue, rect (0, 0, 20, 20));
    handler.flush();

    // The default flush notifies asynchronously, so nothing has arrived before the message loop
    // runs. Both flushes then share one call.
    EXPECT_EQ (listener.numCalls, 0);
    pumpMessages();
    EXPECT_EQ (listener.numCalls, 1); // one entry, one call for both flushes; the gone one is skipped

    EXPECT_TRUE (areaIs (target.render (handler, 1.0f), { 0, 0, 20, 20 }, juce::Colours::blue));
    // flush takes the recorded actions out of the recording list, so the next run starts from
    // nothing.
    EXPECT_EQ (handler.getRecordedActions().size(), 0);

    // A repaint without a run draws the same again; an empty run publishes nothing.
    EXPECT_TRUE (areaIs (target.render (handler, 1.0f), { 0, 0, 20, 20 }, juce::Colours::blue));
    // With nothing recorded since the last flush, the new list is empty and replaces the blue one,
    // which is why the target comes out clear.
    handler.flush();
    EXPECT_TRUE (areaIs (target.render (handler, 1.0f), { 0, 0, 20, 20 }, juce::Colours::transparentBlack));

    pumpMessages();
    // The empty flush notifies as well: the count goes from 1 to 2, since listeners have to
    // repaint to remove the old picture.
    EXPECT_EQ (listener.numCalls, 2);
    juce::ignoreUnused (gone);
}

TEST_F (Replay, SynchronousFlushNotifiesAtOnceOnlyOnTheMessageThread)
{
    CountingListener listener;
    handler.addDrawActionListener (&listener);

    // An asynchronous notice still waiting is delivered by the synchronous one, not twice.
    handler.flush();
    fill (juce::Colours::red, rect (0, 0, 20, 20));
    // Called on the message thread, this runs the listener before it returns. It also uses up the
    // notice left by the earlier flush, so pumping afterwards leaves the count at 1.
    handler.flush (juce::sendNotificationSync);
    EXPECT_EQ (listener.numCalls, 1);
    pumpMessages();
    EXPECT_EQ (listener.numCalls, 1);
    EXPECT_TRUE (areaIs (target.render (handler, 1.0f), { 0, 0, 20, 20 }, juce::Colours::red));

    // A paint job on a script thread only posts: listeners are components.
    std::thread worker ([this]
                        {
                            fill (juce::Colours::blue, rect (0, 0, 20, 20));
                            handler.flush (juce::sendNotificationSync);
                        });
    // Joining first means the worker's flush has finished before the count is read. A count still
    // at 1 then shows that the listener was not called on the worker thread, and the pump delivers
    // the notice here.
    worker.join();
    EXPECT_EQ (listener.numCalls, 1);
    pumpMessages();
    EXPECT_EQ (listener.numCalls, 2);
    EXPECT_TRUE (areaIs (target.render (handler, 1.0f), { 0, 0, 20, 20 }, juce::Colours::blue));
}

TEST_F (Replay, ASnapshotKeepsWhatALaterFlushDrops)
{
    // The raw pointer stays readable after the second flush because the snapshot still holds the
    // action. Without the snapshot, reading numPerforms below would touch a deleted object.
    auto* probe = new ProbeAction();
    handler.addDrawAction (probe);
    handler.flush();

    // Has to be built before the second flush: an iterator keeps the list that was current when it
    // was made.
    Handler::Iterator snapshot (&handler);
    handler.flush(); // drops the probe from the handler

    juce::Image image (juce::Image::ARGB, 4, 4, true);
    juce::Graphics g (image);
    snapshot.render (g, &target.component);
    EXPECT_EQ (probe->numPerforms, 1);

    // An iterator on a null handler behaves like one on an empty list: it reports 0 actions and
    // its render call draws nothing.
    Handler::Iterator none (nullptr);
    EXPECT_EQ (none.getNumActions(), 0);
    none.render (g, &target.component);
}

TEST_F (Replay, FlushClosesOpenLayers)
{
    // Two layers are opened and one is closed, so the outer one is still open when flush is
    // called. flush has to close it, or actions of the next run would end up inside a layer that
    // is already published.
    handler.beginLayer (new ActionLayer (false));
    handler.beginLayer (new ActionLayer (false));
    handler.endLayer();
    fill (juce::Colours::red, rect (0, 0, 5, 5)); // into the outer layer
    handler.flush();

    EXPECT_EQ (handler.getNumOpenLayers(), 0);

    handler.addDrawAction (new SDA::fillAll (0xff000000));
    // If a layer were still open, this action would be added to the layer and the top-level list
    // would not have exactly one entry.
    ASSERT_EQ (handler.getRecordedActions().size(), 1); // the next run starts at top level

    Handler::Iterator published (&handler);
    ASSERT_EQ (published.getNumActions(), 1);
    auto* outer = dynamic_cast<ActionLayer*> (published.getAction (0));
    ASSERT_NE (outer, nullptr);
    // The three children are the inner layer, the setColour and the fillRect, the last two coming
    // from the one fill call.
    EXPECT_EQ (outer->getChildren().size(), 3);
    // The opaque black fillAll recorded above has not been flushed, so the replay must still show
    // the published red square.
    EXPECT_TRUE (areaIs (target.render (handler, 1.0f), { 0, 0, 5, 5 }, juce::Colours::red));
}

// A list in which nothing needs an image of its own is drawn on the caller's Graphics, without an
// offscreen detour. The probe remembers which Graphics it was given, and the layer without effects
// must end up with no target image.
TEST_F (Replay, PlainListsDrawStraightOntoTheGraphicsAtAnyScale)
{
    auto* probe = new ProbeAction();
    fill (juce::Colours::red, rect (0, 0, 10, 10));
    handler.addDrawAction (probe);

    auto* layer = new ActionLayer (false); // no effects: replayed like a group
    handler.beginLayer (layer);
    fill (juce::Colours::blue, rect (10, 10, 10, 10));
    handler.endLayer();
    handler.flush();

    juce::Image image (juce::Image::ARGB, 40, 40, true);
    juce::Graphics g (image);
    // The list is recorded in logical pixels and the transform doubles them: the red 10 x 10
    // square fills device pixels 0 to 19, and the blue one at 10, 10 starts at 20, 20.
    g.addTransform (juce::AffineTransform::scale (2.0f));
    Handler::Iterator (&handler).render (g, &target.component);

    EXPECT_EQ (probe->lastGraphics, &g);
    EXPECT_FALSE (layer->getTargetImage().isValid());
    EXPECT_TRUE (areaIs (image, { 0, 0, 20, 20 }, juce::Colours::red));
    EXPECT_TRUE (areaIs (image, { 20, 20, 20, 20 }, juce::Colours::blue));
    EXPECT_TRUE (areaIs (image, { 20, 0, 20, 20 }, juce::Colours::transparentBlack));
    // render leaves the scale it found and the area it covered in the handler. The area is in
    // device pixels: 20 logical pixels at scale 2 give 40.
    EXPECT_EQ (handler.displayScale.load(), 2.0f);
    EXPECT_EQ (handler.renderArea, juce::Rectangle<int> (0, 0, 40, 40));
}

// Compares the heap calls of performing the actions one by one with those of a full render. The
// drawing's own allocations appear in both counts, so equal numbers mean that the replay adds
// none.
TEST_F (Replay, DirectReplayAllocatesNoMoreThanTheDrawingItself)
{
    for (int i = 0; i < 20; ++i)
        fill (juce::Colour ((juce::uint8) (i * 10), 20, 30), rect ((float) i, 0, 1, 20));

    handler.flush();

    juce::Image image (juce::Image::ARGB, 20, 20, true);
    juce::Graphics g (image);
    Handler::Iterator snapshot (&handler);
    // Without this first pass, caches filled on first use would be charged to the direct loop,
    // which runs first, and the two counts would not be comparable.
    snapshot.render (g, &target.component); // warms whatever the renderer keeps

    size_t direct = 0, replayed = 0;

    {
        ScopedAllocationCounter counter;

        // The baseline: the same 40 actions, a colour and a strip for each of the 20 fills,
        // performed on the same Graphics that render uses below.
        for (int i = 0; i < snapshot.getNumActions(); ++i)
            snapshot.getAction (i)->perform (g);

        direct = counter.getNumHeapCalls();
    }

    {
        ScopedAllocationCounter counter;
        snapshot.render (g, &target.component);
        replayed = counter.getNumHeapCalls();
    }

    EXPECT_EQ (replayed, direct);
}

// One layer with an effect is enough to move the whole list offscreen, including the probe and the
// fill recorded before it. The result is then drawn back at the right scale.
TEST_F (Replay, ActionsThatNeedImagesSwitchTheWholeListOffscreen)
{
    auto* probe = new ProbeAction();
    handler.addDrawAction (probe);
    fill (juce::Colours::red, rect (0, 0, 10, 10));

    auto* layer = new ActionLayer (true);
    handler.beginLayer (layer);
    layer->addPostAction (new SPDA::applyVignette (0, 0, 0));
    fill (juce::Colours::blue, rect (10, 10, 10, 10));
    handler.endLayer();
    handler.flush();

    juce::Image image (juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        Handler::Iterator (&handler).render (g, &target.component);
        // The probe comes before the layer in the list, yet it too must be given a different
        // Graphics: the choice is made for the list, not per action.
        EXPECT_NE (probe->lastGraphics, &g);
    }

    // The layer worked on the main image, made at the display scale.
    EXPECT_EQ (layer->getTargetImage().getWidth(), 40);
    EXPECT_EQ (layer->getDisplayScale(), 2.0f);
    EXPECT_TRUE (areaIs (image, { 0, 0, 20, 20 }, juce::Colours::red));
    EXPECT_TRUE (areaIs (image, { 20, 20, 20, 20 }, juce::Colours::blue));
    EXPECT_TRUE (areaIs (image, { 20, 0, 20, 20 }, juce::Colours::transparentBlack));
}

// Two half-transparent layers with images of their own must add up, not blend over one another.
// Alpha 0x80 + 0x80 is 256, which saturates to 0xff; ordinary source-over blending would give
// about 0xc0.
TEST_F (Replay, SeparateLayerImagesAddUpWithSaturation)
{
    for (int i = 0; i < 2; ++i)
    {
        auto* layer = new ActionLayer (false);
        handler.beginLayer (layer);
        // The effect is what gives the layer an image of its own. A layer without effects is
        // replayed like a group, and its fill would be blended straight onto what lies below.
        layer->addPostAction (new SPDA::applyVignette (0, 0, 0));
        handler.addDrawAction (new SDA::fillAll (0x80800000));
        handler.endLayer();
    }

    handler.flush();

    for (float scale : { 1.0f, 2.0f })
    {
        const auto image = target.render (handler, scale);
        const auto p = image.getPixelAt (3, 3);
        EXPECT_EQ (p.getAlpha(), 0xff) << scale;
    }
}

// A blending layer draws its children into its own image without the display scale, then combines
// that image with the main one. The same recording is replayed at scale 1 and 2 to show the
// difference.
TEST_F (Replay, BlendLayersDrawInTheirOwnPixels)
{
    fill (juce::Colour (0xff808080), rect (0, 0, 20, 20));

    auto* blend = new BlendingLayer (3, 1.0f); // Multiply
    handler.beginLayer (blend);
    fill (juce::Colour (0xff808080), rect (0, 0, 10, 10));
    handler.endLayer();
    handler.flush();

    const auto atOne = target.render (handler, 1.0f);
    // Multiplying 0x80 by 0x80 gives 128 * 128 / 255, about 64 or 0x40. The tolerance of 1 allows
    // for rounding. Outside the child rectangle the base grey stays as it was.
    EXPECT_TRUE (areaIs (atOne, { 0, 0, 10, 10 }, juce::Colour (0xff404040), 1));
    EXPECT_TRUE (areaIs (atOne, { 10, 10, 10, 10 }, juce::Colour (0xff808080)));

    // At scale 2 the children are not scaled: 10 x 10 pixels of the blend source.
    const auto atTwo = target.render (handler, 2.0f);
    // Refers to the image of the latest render, the one at scale 2. The layer belongs to the
    // published list, so the pointer is good until another flush replaces that list.
    const auto& own = blend->getOwnImage();
    ASSERT_EQ (own.getWidth(), 40);
    EXPECT_TRUE (areaIs (own, { 0, 0, 10, 10 }, juce::Colour (0xff808080)));
    EXPECT_TRUE (areaIs (own, { 10, 0, 10, 10 }, juce::Colours::transparentBlack));
    EXPECT_TRUE (areaIs (atTwo, { 0, 0, 10, 10 }, juce::Colour (0xff404040), 1));
    // The base fill is scaled and covers all 40 x 40 pixels, while the blended square stays at 10
    // x 10. Everything diagonally beyond it must therefore be plain grey.
    EXPECT_TRUE (areaIs (atTwo, { 10, 10, 30, 30 }, juce::Colour (0xff808080)));
}

TEST_F (Replay, OpacityAndStateCarryOverToLaterActions)
{
    // JUCE's opacity scales the current fill: it stays for every later fill
    // until the next colour.
    handler.addDrawAction (new SDA::setColour (0xffff0000));
    handler.addDrawAction (new SDA::setOpacity (0.5f));
    handler.addDrawAction (new SDA::fillRect (rect (0, 0, 20, 10)));
    // The second rectangle is recorded without setting the opacity again. It must come out half
    // transparent too: 0.5 of 255 rounds to 0x80.
    handler.addDrawAction (new SDA::fillRect (rect (0, 10, 20, 10)));
    // Both degenerate lines lie on row 3, inside the first rectangle. A single extra pixel there
    // would be blended on top of the fill, raise its alpha above 0x80 and fail the uniform area
    // check.
    handler.addDrawAction (new SDA::drawHorizontalLine (3, 5.0f, 5.0f)); // x1 = x2: nothing
    handler.addDrawAction (new SDA::drawHorizontalLine (3, 6.0f, 2.0f)); // x1 > x2: nothing
    handler.flush();

    const auto image = target.render (handler, 1.0f);
    EXPECT_TRUE (areaIs (image, { 0, 0, 20, 20 }, juce::Colour (0x80ff0000), 3)); // premultiplied rounding
}

TEST_F (Replay, AnOpacityOutsideZeroToOneDrawsAsItsNearestEnd)
{
    // The script's value is kept as given; JUCE takes (and asserts on) 0 ... 1 only.
    JuceAssertionTrap trap;
    // An opacity of 3 must draw like 1, so opaque red, and -2 like 0, so nothing at all. The trap
    // checks that the value has been limited before JUCE sees it.
    const struct { float opacity; juce::uint32 expected; } cases[] = { { 3.0f, 0xffff0000 }, { -2.0f, 0x00000000 } };

    for (const auto& c : cases)
    {
        handler.addDrawAction (new SDA::setColour (0xffff0000));
        handler.addDrawAction (new SDA::setOpacity (c.opacity));
        handler.addDrawAction (new SDA::fillRect (rect (0, 0, 20, 20)));
        handler.flush();

        const auto image = target.render (handler, 1.0f);
        EXPECT_TRUE (areaIs (image, { 0, 0, 20, 20 }, juce::Colour (c.expected))) << c.opacity;
        EXPECT_TRUE (trap.takeFired().isEmpty()) << c.opacity;
    }
}

// The line covers x 2 up to but not including 12 on row 3, which makes 10 pixels. Neither text may
// leave a mark: one starts at x 20, just past the target's last column, and the other is empty.
TEST_F (Replay, LinesAndTextAtTheEdges)
{
    handler.addDrawAction (new SDA::setColour (0xffffffff));
    handler.addDrawAction (new SDA::drawHorizontalLine (3, 2.0f, 12.0f));
    handler.addDrawAction (new SDA::setFont (juce::Font (12.0f)));
    handler.addDrawAction (new SDA::drawMultiLineText ("WWWW", 20, 15, 100, juce::Justification::left, 0.0f)); // at the right edge
    handler.addDrawAction (new SDA::drawMultiLineText ("", 0, 15, 100, juce::Justification::left, 0.0f));
    handler.flush();

    const auto image = target.render (handler, 1.0f);
    EXPECT_TRUE (areaIs (image, { 2, 3, 10, 1 }, juce::Colours::white));
    EXPECT_TRUE (areaIs (image, { 0, 4, 20, 16 }, juce::Colours::transparentBlack));
    EXPECT_TRUE (areaIs (image, { 0, 0, 20, 3 }, juce::Colours::transparentBlack));
}

namespace
{
/** A parent that paints solid blue behind a translucent child, which replays
    its handler in its paint. */
struct ParentAndPanel
{
    // Counts a paint before replaying, so a paint whose replay is suppressed is counted as well.
    // The handler is borrowed and has to outlive the panel.
    struct Panel : public juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            ++numPaints;
            Handler::Iterator (handler).render (g, this);
        }

        Handler* handler = nullptr;
        int numPaints = 0;
    };

    struct Background : public juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::blue); }
    };

    explicit ParentAndPanel (Handler& h)
    {
        parent.setSize (20, 20);
        panel.handler = &h;
        panel.setBounds (5, 5, 10, 10);
        parent.addAndMakeVisible (panel);
    }

    // Declared before the panel, so the panel is destroyed first and takes itself out of a parent
    // that still exists.
    Background parent;
    Panel panel;
};
} // namespace

// A layer on the parent image starts from a picture of what lies behind the panel. Taking that
// picture paints the parent, which paints the panel again, so the nested replay must be suppressed
// or the panel would capture itself.
TEST_F (Replay, LayersOnTheParentImageStartFromACaptureOfTheParent)
{
    auto* layer = new ActionLayer (true);
    handler.beginLayer (layer);
    layer->addPostAction (new SPDA::desaturate());
    handler.endLayer();
    auto* probe = new ProbeAction();
    handler.addDrawAction (probe);
    handler.flush();

    ParentAndPanel scene (handler);
    const auto picture = scene.parent.createComponentSnapshot (scene.parent.getLocalBounds());

    // The desaturated capture of the blue parent covers the panel's area.
    EXPECT_TRUE (areaIs (picture, { 5, 5, 10, 10 }, juce::Colour (85, 85, 85)));
    EXPECT_TRUE (areaIs (picture, { 0, 0, 5, 20 }, juce::Colours::blue));

    // The panel's own replay inside the capture drew nothing.
    EXPECT_EQ (scene.panel.numPaints, 2);
    EXPECT_EQ (probe->numPerforms, 1);
    EXPECT_FALSE (handler.skipRendering);

    // An opaque panel starts from a cleared image and captures nothing (the
    // parent does not paint behind an opaque child either).
    scene.panel.setOpaque (true);
    const auto opaquePicture = scene.parent.createComponentSnapshot (scene.parent.getLocalBounds());
    EXPECT_TRUE (areaIs (opaquePicture, { 5, 5, 10, 10 }, juce::Colours::transparentBlack));
    EXPECT_EQ (probe->numPerforms, 2);
}

// The shadow is made from the alpha of the main image, so the action has to ask for offscreen
// images. The first half performs it by hand on the edge cases, the second lets a replay supply
// the images.
TEST_F (Replay, ShadowsFromAlphaNeedTheMainImage)
{
    auto* shadow = new SDA::addDropShadowFromAlpha (juce::DropShadow (juce::Colours::black, 1, {}));
    EXPECT_TRUE (shadow->needsOwnImage());

    // Performed without a main image it draws nothing.
    juce::Image image (juce::Image::ARGB, 10, 10, true);
    {
        juce::Graphics g (image);
        shadow->perform (g);
    }
    EXPECT_TRUE (areaIs (image, image.getBounds(), juce::Colours::transparentBlack));

    // A radius that truncates to 0 at the display scale draws nothing either.
    shadow->setTargetImages (image, juce::Image (juce::Image::ARGB, 10, 10, true));
    // A radius of 1 times 0.5 is 0.5, which truncates to 0.
    shadow->setDisplayScale (0.5f);
    {
        juce::Graphics g (image);
        shadow->perform (g);
    }
    EXPECT_TRUE (areaIs (image, image.getBounds(), juce::Colours::transparentBlack));
    // This action was never added to a handler, so the test still owns it.
    delete shadow;

    // In a replay the shadow of a square shows outside it.
    fill (juce::Colours::white, rect (5, 5, 10, 10));
    handler.addDrawAction (new SDA::addDropShadowFromAlpha (juce::DropShadow (juce::Colours::black, 4, {})));
    handler.flush();

    const auto picture = target.render (handler, 1.0f);
    // The square starts at x 5, so this pixel is one step outside it and must have caught some
    // shadow. The corner pixel is 5 steps away on both axes, where the shadow has faded to
    // nothing.
    EXPECT_GT (picture.getPixelAt (4, 10).getAlpha(), 0);
    EXPECT_EQ (picture.getPixelAt (0, 0).getAlpha(), 0);
}

TEST_F (Replay, ShadowsFromAlphaOfAnyRadiusAndImageSizeStayInRange)
{
    // A radius that reached the action unchecked, times the display scale,
    // overflowed the int JUCE doubles; images of 1 or 2 pixels on a side had
    // its blur read past their lines.
    struct Case
    {
        int radius, width, height;
        float scale;
    };

    // The first two radii leave the range of int once multiplied by the scale: 2 to the power of
    // 30 times 4 is 2 to the power of 32. The next three use images 1 or 2 pixels wide or high,
    // and the last is an ordinary case.
    const Case cases[] = { { std::numeric_limits<int>::max(), 20, 20, 2.0f }, { 1 << 30, 20, 20, 4.0f },
                           { 5, 1, 1, 1.0f }, { 5, 2, 40, 1.0f }, { 5, 40, 2, 1.0f }, { 3, 40, 40, 1.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.radius) + " " + juce::String (c.width) + "x" + juce::String (c.height));
        SDA::addDropShadowFromAlpha shadow (juce::DropShadow (juce::Colours::black, c.radius, {}));

        const auto w = juce::roundToInt ((float) c.width * c.scale), h = juce::roundToInt ((float) c.height * c.scale);
        juce::Image main (juce::Image::ARGB, w, h, true);
        // One opaque pixel in the middle gives the blur something to spread. On a side of 1 pixel
        // the index is 1 / 2 = 0, so it stays inside the image.
        main.setPixelAt (w / 2, h / 2, juce::Colours::white);
        juce::Image out (juce::Image::ARGB, w, h, true);

        shadow.setDisplayScale (c.scale);
        shadow.setTargetImages (out, main);
        {
            juce::Graphics g (out);
            g.addTransform (juce::AffineTransform::scale (c.scale));
            shadow.perform (g);
        }

        // Limiting the radius is done while performing and must not be written back, since the
        // same action may be replayed later at another scale.
        EXPECT_EQ (shadow.shadow.radius, c.radius) << "the recorded radius is kept";
        EXPECT_TRUE (out.isValid());
    }
}

// The path is a unit square that the action stretches to the target rectangle, here 5, 5 to 15,
// 15. With radius 2 the shadow is nearly solid in the middle, shows one pixel outside and is gone
// at 1, 1.
TEST_F (Replay, DropShadowFromAPathIsBlurredAroundTheTarget)
{
    juce::Path square;
    square.addRectangle (0, 0, 1, 1);
    handler.addDrawAction (new SDA::drawDropShadowFromPath (rect (5, 5, 10, 10), square, 0xff000000, 2));
    handler.flush();

    const auto picture = target.render (handler, 1.0f);
    EXPECT_GT (picture.getPixelAt (10, 10).getAlpha(), 200);
    EXPECT_GT (picture.getPixelAt (4, 10).getAlpha(), 0);
    EXPECT_EQ (picture.getPixelAt (1, 1).getAlpha(), 0);

    // A radius no screen could show asks for no image of its size.
    handler.addDrawAction (new SDA::drawDropShadowFromPath (rect (5, 5, 10, 10), square, 0xff000000, 1000000000));
    handler.flush();
    EXPECT_TRUE (areaIs (target.render (handler, 1.0f), { 0, 0, 20, 20 }, juce::Colours::transparentBlack));
}

// The noise map is limited side by side: the width of 1,000,000 is cut to maxMapSize while the
// height of 10 stays. The size is already known before the first render.
TEST_F (Replay, NoiseOverAHugeAreaUsesABoundedMap)
{
    auto* noise = new SPDA::addNoise (1.0f, 1.0f, { 0, 0, 1000000, 10 }, true);
    handler.addDrawAction (noise);
    handler.flush();

    EXPECT_EQ (noise->getMapSize(), juce::Rectangle<int> (0, 0, SPDA::addNoise::maxMapSize, 10));
    const auto picture = target.render (handler, 1.0f);
    EXPECT_EQ (picture.getPixelAt (5, 5).getAlpha(), 255); // monochromatic noise is opaque
}

//==============================================================================
namespace
{

/** Replays the handler for a component into an image of w x h (device
    pixels) that shows the component from `origin` (logical) on, at a scale. */
juce::Image renderPart (Handler& handler, juce::Component& c, int w, int h, juce::Point<int> origin, float scale,
                        RecordingRenderer* recorder = nullptr)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    RecordingRenderer own (image);
    auto& r = recorder != nullptr ? *recorder : own;
    juce::Graphics g (r);
    g.addTransform (juce::AffineTransform::scale (scale));
    // Applied after the scale, so the origin counts in logical pixels. At scale 2 with origin
    // 2000, 1500 the component's point 2010, 1500 lands on device pixel 20, 0.
    g.setOrigin (-origin);
    Handler::Iterator (&handler).render (g, &c);
    return image;
}

juce::Path circle (juce::Rectangle<float> area)
{
    juce::Path p;
    p.addEllipse (area);
    return p;
}

/** Every effect that reads or writes pixels of an image, in one picture. */
void recordEveryEffect (Handler& handler)
{
    // The colour changes across the picture, so an image placed at a wrong offset shows up as
    // different pixels.
    handler.addDrawAction (new SDA::setGradientFill (juce::ColourGradient (juce::Colours::orange, 0, 0, juce::Colours::navy, 120, 90, false)));
    handler.addDrawAction (new SDA::fillRect ({ 0, 0, 120, 90 }));

    auto* blurred = new ActionLayer (false);
    handler.beginLayer (blurred);
    handler.addDrawAction (new SDA::setColour (0xffffffff));
    handler.addDrawAction (new SDA::fillEllipse ({ 20, 15, 50, 40 }));
    blurred->addPostAction (new SPDA::guassianBlur (6));
    handler.endLayer();

    auto* sharpened = new ActionLayer (true);
    handler.beginLayer (sharpened);
    sharpened->addPostAction (new SPDA::applySharpness (2));
    handler.endLayer();

    auto* masked = new ActionLayer (false);
    handler.beginLayer (masked);
    handler.addDrawAction (new SDA::fillAll (0xff00c000));
    masked->addPostAction (new SPDA::applyMask (circle ({ 60, 30, 40, 40 }), false));
    handler.endLayer();

    handler.addDrawAction (new SDA::addDropShadowFromAlpha (juce::DropShadow (juce::Colours::black, 3, {})));

    auto* blend = new BlendingLayer (3, 0.7f); // Multiply
    handler.beginLayer (blend);
    handler.addDrawAction (new SDA::setColour (0xff8080ff));
    handler.addDrawAction (new SDA::fillRect ({ 30, 50, 70, 30 }));
    handler.endLayer();

    juce::Path square;
    square.addRectangle (0, 0, 1, 1);
    handler.addDrawAction (new SDA::drawDropShadowFromPath ({ 80, 5, 30, 20 }, square, 0xff000000, 4));
    handler.flush();
}
} // namespace

// An offscreen replay made its images at the component's whole size: a list,
// or a panel a script sized beyond any window, paid for pixels nobody sees
// (an 8,192-pixel panel with a blur took half a minute to show).
TEST (ReplayOfWhatShows, ImagesCoverWhatShowsAndWhatTheEffectsReachFromAroundIt)
{
    struct Case
    {
        const char* name;
        std::function<DrawActions::ActionBase* (Handler&)> record; // the action whose images are checked
        // Not multiplied by the scale: a blur of 10 reaches 10 image pixels at scale 2 as well.
        // Blurs in a row add up, 4 + 6 = 10, and the shadow from alpha reaches twice its radius, 2
        // * 5 = 10.
        int reach;                                                   // in image pixels
        float scale;
    };

    // Returns the layer so that the test can look at its images after the replay. The pointer is
    // good as long as the handler still publishes the list it belongs to.
    auto layerWith = [] (Handler& h, bool onParent, std::vector<DrawActions::PostActionBase*> effects)
    {
        auto* layer = new ActionLayer (onParent);
        h.beginLayer (layer);
        h.addDrawAction (new SDA::fillAll (0xff2080ff));

        for (auto* e : effects)
            layer->addPostAction (e);

        h.endLayer();
        return layer;
    };

    const Case cases[] = {
        { "blurred layer", [&] (Handler& h) { return layerWith (h, false, { new SPDA::guassianBlur (10) }); }, 10, 1.0f },
        { "blurred layer at scale 2", [&] (Handler& h) { return layerWith (h, false, { new SPDA::boxBlur (10) }); }, 10, 2.0f },
        { "sharpened parent image", [&] (Handler& h) { return layerWith (h, true, { new SPDA::applySharpness (3) }); }, 3, 1.0f },
        { "two blurs in a row", [&] (Handler& h) { return layerWith (h, false, { new SPDA::guassianBlur (4), new SPDA::boxBlur (6) }); }, 10, 1.0f },
        { "colour effect", [&] (Handler& h) { return layerWith (h, false, { new SPDA::desaturate() }); }, 0, 1.0f },
        { "shadow from alpha", [] (Handler& h)
          {
              // Placed so that the centre of the window, 2050, 1525, falls inside the square. The
              // check for a visible centre pixel at the end of the loop relies on it.
              h.addDrawAction (new SDA::fillRect ({ 2040, 1515, 20, 20 }));
              auto* s = new SDA::addDropShadowFromAlpha (juce::DropShadow (juce::Colours::black, 5, {}));
              h.addDrawAction (s);
              return s;
          }, 10, 1.0f },
        { "blend layer", [] (Handler& h)
          {
              auto* b = new BlendingLayer (3, 1.0f);
              h.beginLayer (b);
              h.addDrawAction (new SDA::fillAll (0xff808080));
              h.endLayer();
              return b;
          }, 0, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Handler handler;
        auto* action = c.record (handler);
        handler.flush();

        juce::Component component;
        // Large enough for the window to lie far from all edges, so the reach is never cut off by
        // the component's bounds.
        component.setSize (4000, 3000);

        const int w = juce::roundToInt (100 * c.scale), h = juce::roundToInt (50 * c.scale);
        juce::Image image (juce::Image::ARGB, w, h, true);
        RecordingRenderer recorder (image);
        renderPart (handler, component, w, h, { 2000, 1500 }, c.scale, &recorder);

        // For the blurred layer at scale 1 this is 120 x 70 at 1990, 1490. At scale 2 the window
        // is 200 x 100 pixels, so the image is 220 x 120 at 3990, 2990.
        const juce::Rectangle<int> expected (0, 0, w + 2 * c.reach, h + 2 * c.reach);
        EXPECT_EQ (action->getMainImage().getBounds(), expected);
        EXPECT_EQ (action->getImagePart(), expected.withPosition (juce::roundToInt (2000 * c.scale) - c.reach,
                                                                  juce::roundToInt (1500 * c.scale) - c.reach));

        if (auto* blend = dynamic_cast<BlendingLayer*> (action))
            EXPECT_EQ (blend->getOwnImage().getBounds(), expected);

        // Looks at the largest image requested during the whole replay, so a hidden intermediate
        // image of the full component, 12 million pixels at scale 1, would fail here.
        EXPECT_EQ (recorder.largestImagePixels, (juce::int64) expected.getWidth() * expected.getHeight());
        EXPECT_GT (image.getPixelAt (w / 2, h / 2).getAlpha(), 0);
    }
}

// Replays the same list for the whole component and for several windows of it, then requires the
// pixels to be identical. An effect that reads too little around its window would differ first
// along the window's edges.
TEST (ReplayOfWhatShows, WhatShowsComesOutAsOnAnImageOfTheWhole)
{
    Handler handler;
    recordEveryEffect (handler);

    juce::Component component;
    component.setSize (120, 90);

    // The whole component, an inner part, the bottom right corner, a strip of 5 rows, the
    // right-hand columns and a single pixel. The small ones leave the effects almost entirely
    // dependent on pixels outside the window.
    const juce::Rectangle<int> windows[] = { { 0, 0, 120, 90 }, { 10, 7, 40, 30 }, { 55, 40, 65, 50 }, { 0, 60, 120, 5 },
                                             { 90, 0, 30, 90 }, { 33, 33, 1, 1 } };

    for (float scale : { 1.0f, 2.0f })
    {
        const auto whole = renderPart (handler, component, juce::roundToInt (120 * scale), juce::roundToInt (90 * scale), {}, scale);

        for (const auto& window : windows)
        {
            SCOPED_TRACE (window.toString() + " at " + juce::String (scale));
            // The window in device pixels: 10, 7, 40, 30 becomes 20, 14, 80, 60 at scale 2. The
            // part is indexed from 0, the whole image from this position.
            const auto device = (window.toFloat() * scale).getSmallestIntegerContainer();
            const auto part = renderPart (handler, component, device.getWidth(), device.getHeight(), window.getPosition(), scale);

            for (int y = 0; y < device.getHeight(); ++y)
                for (int x = 0; x < device.getWidth(); ++x)
                    ASSERT_EQ (part.getPixelAt (x, y), whole.getPixelAt (device.getX() + x, device.getY() + y))
                        << "at " << x << ", " << y;
        }
    }
}

TEST (ReplayOfWhatShows, ALayerOnTheParentCapturesWhatLiesBehindThePartThatShows)
{
    // The background depends on the position, so a capture taken from the wrong place gives other
    // greys than the full snapshot.
    struct Gradient : public juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.setGradientFill (juce::ColourGradient (juce::Colours::red, 0, 0, juce::Colours::blue, 100, 80, false));
            g.fillAll();
        }
    };

    struct Panel : public juce::Component
    {
        void paint (juce::Graphics& g) override { Handler::Iterator (handler).render (g, this); }
        Handler* handler = nullptr;
    };

    Handler handler;
    auto* layer = new ActionLayer (true);
    handler.beginLayer (layer);
    layer->addPostAction (new SPDA::desaturate());
    handler.endLayer();
    handler.flush();

    Gradient parent;
    Panel panel;
    parent.setSize (100, 80);
    panel.handler = &handler;
    // Offsets that differ in x and y, so leaving one out or swapping them shifts the capture.
    panel.setBounds (7, 9, 80, 60);
    parent.addAndMakeVisible (panel);

    const auto whole = parent.createComponentSnapshot (parent.getLocalBounds());

    // The first window lies inside the panel, the second crosses its top left corner and the third
    // its bottom right, so the comparison also covers plain parent pixels beside the panel.
    for (const auto& window : { juce::Rectangle<int> (20, 30, 25, 15), juce::Rectangle<int> (0, 0, 50, 50),
                                juce::Rectangle<int> (60, 50, 40, 30) })
    {
        SCOPED_TRACE (window.toString());
        const auto part = parent.createComponentSnapshot (window);

        for (int y = 0; y < window.getHeight(); ++y)
            for (int x = 0; x < window.getWidth(); ++x)
                ASSERT_EQ (part.getPixelAt (x, y), whole.getPixelAt (window.getX() + x, window.getY() + y)) << x << ", " << y;

        // The capture must follow the part that shows: for the 25-pixel window the layer's image
        // may not grow to the panel's 80.
        EXPECT_LE (layer->getMainImage().getWidth(), window.getWidth());
    }
}

TEST (ReplayOfWhatShows, AShownAreaBeyondTheImageLimitsGetsASmallerImageDrawnScaledUp)
{
    Handler handler;
    auto* layer = new ActionLayer (false);
    handler.beginLayer (layer);
    handler.addDrawAction (new SDA::fillAll (0xff00ff00));
    layer->addPostAction (new SPDA::desaturate());
    handler.endLayer();
    handler.flush();

    // Wider than the largest image: the whole strip still shows, drawn from
    // an image at most that wide.
    juce::Component strip;
    // Twice the largest image width, so the layer is made at half size and stretched when drawn.
    // Checking both ends of the strip shows that nothing was cut off.
    strip.setSize (DrawActions::maxImageSize * 2, 4);
    const auto image = renderPart (handler, strip, strip.getWidth(), 4, {}, 1.0f);
    EXPECT_EQ (layer->getMainImage().getWidth(), DrawActions::maxImageSize);
    // Pure green desaturates to 255 / 3 = 85. The tolerance leaves room for the stretching.
    EXPECT_TRUE (areaIs (image, { 0, 0, 10, 4 }, juce::Colour (85, 85, 85), 3));
    EXPECT_TRUE (areaIs (image, { strip.getWidth() - 10, 0, 10, 4 }, juce::Colour (85, 85, 85), 3));

    // More pixels than an image has: the scale goes down, not the shown area.
    Handler::Iterator it (&handler);
    float scale = 2.0f;
    // The scale is passed in as the wish and comes back as what was granted. 5000 x 5000 at scale
    // 2 would be 100 million pixels; it is lowered to 4096 / 5000 = 0.8192, which gives 4096 x
    // 4096.
    const auto part = it.getImagePart ({ 0, 0, 5000, 5000 }, { 0, 0, 5000, 5000 }, scale);
    // Widened before multiplying, so the product of two large sides cannot overflow an int.
    EXPECT_LE ((juce::int64) part.getWidth() * part.getHeight(), DrawActions::maxImagePixels);
    EXPECT_NEAR (scale, 4096.0f / 5000.0f, 1.0e-3f);
    EXPECT_EQ (part, juce::Rectangle<int> (0, 0, 4096, 4096));
}

// The shadow of a path onto a target far larger than the component made
// (and blurred) an image of the whole target: 38 s for an 8,000-pixel one.
TEST (ReplayOfWhatShows, AShadowFromAPathMakesAnImageOfWhatShowsOfIt)
{
    juce::Path square;
    square.addRectangle (0, 0, 1, 1);

    Handler handler;
    handler.addDrawAction (new SDA::drawDropShadowFromPath ({ -1000, -1000, 3000, 3000 }, square, 0xff000000, 30));
    handler.flush();

    juce::Component component;
    component.setSize (100, 60);
    juce::Image image (juce::Image::ARGB, 100, 60, true);
    RecordingRenderer recorder (image);
    renderPart (handler, component, 100, 60, {}, 1.0f, &recorder);

    // The target measures 3000 x 3000, but the image may be no larger than the component plus the
    // radius on both sides: 160 x 120. The target's edges are about 1000 pixels away from the
    // component, so its whole area is solid shadow.
    EXPECT_LE (recorder.largestImageWidth, 100 + 2 * 30);
    EXPECT_LE (recorder.largestImageHeight, 60 + 2 * 30);
    EXPECT_TRUE (areaIs (image, image.getBounds(), juce::Colours::black, 2)) << "inside the target the shadow is solid";
}

//==============================================================================
namespace
{
/** The default typeface's printable ASCII glyphs; counts the characters it is
    asked to lay out. */
struct CountingTypeface : public juce::CustomTypeface
{
    CountingTypeface()
    {
        auto source = juce::Font (14.0f).getTypefacePtr();
        setCharacteristics ("Counting", source->getAscent(), false, false, ' ');
        // Characters 32 to 126, from the space to the tilde. The test texts stay within this
        // range.
        addGlyphsFromOtherTypeface (*source, 32, 95);
    }

    // Adds up the characters of each layout request before passing it on, so measuring the same
    // text twice counts twice. The limits in the tests are therefore multiples of a text length.
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& offsets) override
    {
        numCharacters += text.length();
        juce::CustomTypeface::getGlyphPositions (text, glyphs, offsets);
    }

    juce::int64 numCharacters = 0;
};

juce::String repeated (const juce::String& piece, int length)
{
    // One copy more than the division gives, so the text is never too short before it is cut: for
    // a piece of 4 and a length of 10 that is 3 copies, 12 characters, cut to 10. The piece must
    // not be empty, as its length is the divisor.
    return juce::String::repeatedString (piece, length / piece.length() + 1).substring (0, length);
}
} // namespace

TEST (ShownText, ALineIsLaidOutOnlyAsFarAsItShows)
{
    // The pointer is reference-counted and keeps the typeface alive, so the plain reference below
    // stays valid for the whole test.
    juce::Typeface::Ptr counting = new CountingTypeface();
    auto& counter = *static_cast<CountingTypeface*> (counting.get());
    const juce::Font font (counting);

    // A million characters in an area 200 pixels wide.
    SDA::drawText text (repeated ("The quick brown fox. ", 1000000), { 0, 0, 200, 20 }, juce::Justification::centred);
    juce::Image image (juce::Image::ARGB, 200, 20, true);
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (font.withHeight (14.0f));
        text.perform (g);
    }

    EXPECT_LE (counter.numCharacters, 8 * SDA::drawText::firstMeasuredLength);
    // Three nearby columns are added up because one of them may fall into a gap between or inside
    // letters. Text was drawn if at least one is not clear.
    EXPECT_GT (image.getPixelAt (3, 10).getAlpha() + image.getPixelAt (5, 10).getAlpha() + image.getPixelAt (7, 10).getAlpha(), 0);

    // One that fits an area wider than any screen is cut far beyond what shows.
    counter.numCharacters = 0;
    SDA::drawText wide (repeated ("abc ", 1000000), { 0, 0, 1.0e6f, 20 }, juce::Justification::left);
    {
        juce::Graphics g (image);
        g.setFont (font.withHeight (14.0f));
        wide.perform (g);
    }

    EXPECT_LE (counter.numCharacters, 4 * SDA::maxLaidOutTextLength);

    // An area that does not show lays out nothing.
    counter.numCharacters = 0;
    // The area starts at 500, 500 and the image is 200 x 20, so it lies outside the clip. This has
    // to be noticed before any measuring, since the count must be exactly 0.
    SDA::drawText hidden (repeated ("xyz ", 100000), { 500, 500, 200, 20 }, juce::Justification::left);
    {
        juce::Graphics g (image);
        g.setFont (font.withHeight (14.0f));
        hidden.perform (g);
    }

    EXPECT_EQ (counter.numCharacters, 0);
}

// Draws each combination twice, with the recorded action and with JUCE's drawText on the complete
// text, and compares all pixels. Laying out only part of a text must not move a glyph or change
// where the ellipsis falls.
TEST (ShownText, WhatShowsIsWhatTheWholeTextDraws)
{
    juce::Typeface::Ptr counting = new CountingTypeface();
    const juce::Font fonts[] = { juce::Font (13.0f), juce::Font (counting).withHeight (17.0f) };
    // Pairs such as AV and Wa are commonly kerned, so a glyph placed without its neighbour would
    // shift. The lengths 63, 64 and 65 differ by one character, which exposes a cut that is off by
    // one.
    const juce::String texts[] = { "Gain", repeated ("AVATAR Wavy kerning. ", 63), repeated ("AVATAR Wavy kerning. ", 64),
                                   repeated ("AVATAR Wavy kerning. ", 65), repeated ("iiii WWWW ", 5000) };
    const float widths[] = { 3.0f, 30.0f, 199.5f, 1500.0f };
    const juce::Justification justifications[] = { juce::Justification::left, juce::Justification::centred,
                                                    juce::Justification::right };

    for (const auto& font : fonts)
        for (const auto& text : texts)
            for (auto width : widths)
                for (auto j : justifications)
                {
                    SCOPED_TRACE (juce::String (text.length()) + " characters in " + juce::String (width) + " pixels, flags "
                                  + juce::String (j.getFlags()) + ", " + font.getTypefaceName());
                    const juce::Rectangle<float> area (4.0f, 3.0f, width, 20.0f);
                    auto draw = [&] (const std::function<void (juce::Graphics&)>& f)
                    {
                        // Holds the widest area with a margin: 4 + 1500 is 1504 of 1510 columns,
                        // and 3 + 20 is 23 of 26 rows. Pixels drawn outside the area are compared
                        // too.
                        juce::Image image (juce::Image::ARGB, 1510, 26, true);
                        juce::Graphics g (image);
                        g.setColour (juce::Colours::white);
                        g.setFont (font);
                        f (g);
                        return image;
                    };

                    SDA::drawText action (text, area, j);
                    const auto shown = draw ([&] (juce::Graphics& g) { action.perform (g); });
                    const auto whole = draw ([&] (juce::Graphics& g) { g.drawText (text, area, j, true); });

                    for (int y = 0; y < shown.getHeight(); ++y)
                        for (int x = 0; x < shown.getWidth(); ++x)
                            ASSERT_EQ (shown.getPixelAt (x, y), whole.getPixelAt (x, y)) << x << ", " << y;
                }
}

// JUCE fills a rectangle's outline over its whole extent before it clips: an
// outline a million pixels high built an edge table of a million rows.
TEST (ShownRectangles, AnOutlineIsFilledOnlyWhereItShowsAndLooksAsJucesDoes)
{
    juce::Image image (juce::Image::ARGB, 100, 60, true);
    RecordingRenderer recorder (image);
    {
        juce::Graphics g (recorder);
        g.setColour (juce::Colours::white);
        // Only the top edge crosses the image, as rows 10 to 12. The left edge lies at -500,000,
        // the right at 500,000 and the bottom beyond a million, so the rows from 13 down must stay
        // clear.
        SDA::drawRect ({ -500000.0f, 10.0f, 1.0e6f, 1.0e6f }, 3.0f).perform (g);
    }

    // The filled rectangles may reach no more than 4 pixels beyond the 100 x 60 image in total,
    // however large the outline is.
    EXPECT_LE (recorder.largestListWidth, 104.0f);
    EXPECT_LE (recorder.largestListHeight, 64.0f);
    EXPECT_TRUE (areaIs (image, { 0, 10, 100, 3 }, juce::Colours::white));
    EXPECT_TRUE (areaIs (image, { 0, 13, 100, 47 }, juce::Colours::transparentBlack));

    // Within a clip, at fractional places and scales, the pixels are JUCE's
    // (but for a rounding of one step where a fractional clip edge crosses).
    const juce::Rectangle<float> areas[] = { { 2.5f, 3.25f, 80.0f, 40.0f }, { -20.0f, -20.0f, 200.0f, 30.7f }, { 10, 10, 2, 2 } };

    for (const auto& area : areas)
        for (float scale : { 1.0f, 1.5f })
        {
            SCOPED_TRACE (area.toString() + " at " + juce::String (scale));
            auto draw = [&] (bool ours)
            {
                juce::Image out (juce::Image::ARGB, 100, 60, true);
                juce::Graphics g (out);
                g.addTransform (juce::AffineTransform::scale (scale));
                // In logical pixels, so at scale 1.5 the clip runs from 10.5, 7.5 to 55.5, 37.5.
                // Those half-pixel edges are where the two drawings may differ by one step.
                g.reduceClipRegion (7, 5, 30, 20);
                g.setColour (juce::Colours::orange);

                if (ours)
                    SDA::drawRect (area, 1.5f).perform (g);
                else
                    g.drawRect (area, 1.5f);

                return out;
            };

            const auto ours = draw (true), juces = draw (false);

            for (int y = 0; y < 60; ++y)
                for (int x = 0; x < 100; ++x)
                {
                    // Compares premultiplied channels. In plain colours, one step of rounding at a
                    // low alpha would be magnified into a large difference.
                    const auto a = ours.getPixelAt (x, y).getPixelARGB(), b = juces.getPixelAt (x, y).getPixelARGB();
                    ASSERT_LE (std::abs ((int) a.getAlpha() - (int) b.getAlpha()), 1) << x << ", " << y;
                    ASSERT_LE (std::abs ((int) a.getRed() - (int) b.getRed()), 1) << x << ", " << y;
                    ASSERT_LE (std::abs ((int) a.getGreen() - (int) b.getGreen()), 1) << x << ", " << y;
                    ASSERT_LE (std::abs ((int) a.getBlue() - (int) b.getBlue()), 1) << x << ", " << y;
                }
        }
}

} // namespace taiv::test
