#include "tests/scripting/graphics/GraphicsFixture.h"

#include "tests/support/CountingAllocator.h"
#include "tests/support/JuceAssertionTrap.h"
#include "tests/support/MessageLoop.h"

#include <thread>

namespace taiv::test
{
namespace
{
namespace SDA = ScriptedDrawActions;
namespace SPDA = ScriptedPostDrawActions;
using DrawActions::ActionLayer;
using DrawActions::BlendingLayer;
using DrawActions::Handler;

struct CountingListener : public Handler::Listener
{
    void newPaintActionsAvailable() override { ++numCalls; }
    int numCalls = 0;
};

juce::Rectangle<float> rect (float x, float y, float w, float h) { return { x, y, w, h }; }

/** The published list, recorded straight into a handler. */
struct Replay : public ::testing::Test
{
    void fill (juce::Colour c, juce::Rectangle<float> area)
    {
        handler.addDrawAction (new SDA::setColour (c.getARGB()));
        handler.addDrawAction (new SDA::fillRect (area));
    }

    Handler handler;
    ReplayTarget target;
};
} // namespace

TEST_F (Replay, FlushPublishesOnceAndNotifiesOnce)
{
    CountingListener listener, gone;
    handler.addDrawActionListener (&listener);
    handler.addDrawActionListener (&listener);

    {
        auto temporary = std::make_unique<CountingListener>();
        handler.addDrawActionListener (temporary.get());
    }

    fill (juce::Colours::red, rect (0, 0, 20, 20));
    handler.flush();
    fill (juce::Colours::blue, rect (0, 0, 20, 20));
    handler.flush();

    EXPECT_EQ (listener.numCalls, 0);
    pumpMessages();
    EXPECT_EQ (listener.numCalls, 1); // one entry, one call for both flushes; the gone one is skipped

    EXPECT_TRUE (areaIs (target.render (handler, 1.0f), { 0, 0, 20, 20 }, juce::Colours::blue));
    EXPECT_EQ (handler.getRecordedActions().size(), 0);

    // A repaint without a run draws the same again; an empty run publishes nothing.
    EXPECT_TRUE (areaIs (target.render (handler, 1.0f), { 0, 0, 20, 20 }, juce::Colours::blue));
    handler.flush();
    EXPECT_TRUE (areaIs (target.render (handler, 1.0f), { 0, 0, 20, 20 }, juce::Colours::transparentBlack));

    pumpMessages();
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
    worker.join();
    EXPECT_EQ (listener.numCalls, 1);
    pumpMessages();
    EXPECT_EQ (listener.numCalls, 2);
    EXPECT_TRUE (areaIs (target.render (handler, 1.0f), { 0, 0, 20, 20 }, juce::Colours::blue));
}

TEST_F (Replay, ASnapshotKeepsWhatALaterFlushDrops)
{
    auto* probe = new ProbeAction();
    handler.addDrawAction (probe);
    handler.flush();

    Handler::Iterator snapshot (&handler);
    handler.flush(); // drops the probe from the handler

    juce::Image image (juce::Image::ARGB, 4, 4, true);
    juce::Graphics g (image);
    snapshot.render (g, &target.component);
    EXPECT_EQ (probe->numPerforms, 1);

    Handler::Iterator none (nullptr);
    EXPECT_EQ (none.getNumActions(), 0);
    none.render (g, &target.component);
}

TEST_F (Replay, FlushClosesOpenLayers)
{
    handler.beginLayer (new ActionLayer (false));
    handler.beginLayer (new ActionLayer (false));
    handler.endLayer();
    fill (juce::Colours::red, rect (0, 0, 5, 5)); // into the outer layer
    handler.flush();

    EXPECT_EQ (handler.getNumOpenLayers(), 0);

    handler.addDrawAction (new SDA::fillAll (0xff000000));
    ASSERT_EQ (handler.getRecordedActions().size(), 1); // the next run starts at top level

    Handler::Iterator published (&handler);
    ASSERT_EQ (published.getNumActions(), 1);
    auto* outer = dynamic_cast<ActionLayer*> (published.getAction (0));
    ASSERT_NE (outer, nullptr);
    EXPECT_EQ (outer->getChildren().size(), 3);
    EXPECT_TRUE (areaIs (target.render (handler, 1.0f), { 0, 0, 5, 5 }, juce::Colours::red));
}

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
    g.addTransform (juce::AffineTransform::scale (2.0f));
    Handler::Iterator (&handler).render (g, &target.component);

    EXPECT_EQ (probe->lastGraphics, &g);
    EXPECT_FALSE (layer->getTargetImage().isValid());
    EXPECT_TRUE (areaIs (image, { 0, 0, 20, 20 }, juce::Colours::red));
    EXPECT_TRUE (areaIs (image, { 20, 20, 20, 20 }, juce::Colours::blue));
    EXPECT_TRUE (areaIs (image, { 20, 0, 20, 20 }, juce::Colours::transparentBlack));
    EXPECT_EQ (handler.displayScale.load(), 2.0f);
    EXPECT_EQ (handler.renderArea, juce::Rectangle<int> (0, 0, 40, 40));
}

TEST_F (Replay, DirectReplayAllocatesNoMoreThanTheDrawingItself)
{
    for (int i = 0; i < 20; ++i)
        fill (juce::Colour ((juce::uint8) (i * 10), 20, 30), rect ((float) i, 0, 1, 20));

    handler.flush();

    juce::Image image (juce::Image::ARGB, 20, 20, true);
    juce::Graphics g (image);
    Handler::Iterator snapshot (&handler);
    snapshot.render (g, &target.component); // warms whatever the renderer keeps

    size_t direct = 0, replayed = 0;

    {
        ScopedAllocationCounter counter;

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
        EXPECT_NE (probe->lastGraphics, &g);
    }

    // The layer worked on the main image, made at the display scale.
    EXPECT_EQ (layer->getTargetImage().getWidth(), 40);
    EXPECT_EQ (layer->getDisplayScale(), 2.0f);
    EXPECT_TRUE (areaIs (image, { 0, 0, 20, 20 }, juce::Colours::red));
    EXPECT_TRUE (areaIs (image, { 20, 20, 20, 20 }, juce::Colours::blue));
    EXPECT_TRUE (areaIs (image, { 20, 0, 20, 20 }, juce::Colours::transparentBlack));
}

TEST_F (Replay, SeparateLayerImagesAddUpWithSaturation)
{
    for (int i = 0; i < 2; ++i)
    {
        auto* layer = new ActionLayer (false);
        handler.beginLayer (layer);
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

TEST_F (Replay, BlendLayersDrawInTheirOwnPixels)
{
    fill (juce::Colour (0xff808080), rect (0, 0, 20, 20));

    auto* blend = new BlendingLayer (3, 1.0f); // Multiply
    handler.beginLayer (blend);
    fill (juce::Colour (0xff808080), rect (0, 0, 10, 10));
    handler.endLayer();
    handler.flush();

    const auto atOne = target.render (handler, 1.0f);
    EXPECT_TRUE (areaIs (atOne, { 0, 0, 10, 10 }, juce::Colour (0xff404040), 1));
    EXPECT_TRUE (areaIs (atOne, { 10, 10, 10, 10 }, juce::Colour (0xff808080)));

    // At scale 2 the children are not scaled: 10 x 10 pixels of the blend source.
    const auto atTwo = target.render (handler, 2.0f);
    const auto& own = blend->getOwnImage();
    ASSERT_EQ (own.getWidth(), 40);
    EXPECT_TRUE (areaIs (own, { 0, 0, 10, 10 }, juce::Colour (0xff808080)));
    EXPECT_TRUE (areaIs (own, { 10, 0, 10, 10 }, juce::Colours::transparentBlack));
    EXPECT_TRUE (areaIs (atTwo, { 0, 0, 10, 10 }, juce::Colour (0xff404040), 1));
    EXPECT_TRUE (areaIs (atTwo, { 10, 10, 30, 30 }, juce::Colour (0xff808080)));
}

TEST_F (Replay, OpacityAndStateCarryOverToLaterActions)
{
    // JUCE's opacity scales the current fill: it stays for every later fill
    // until the next colour.
    handler.addDrawAction (new SDA::setColour (0xffff0000));
    handler.addDrawAction (new SDA::setOpacity (0.5f));
    handler.addDrawAction (new SDA::fillRect (rect (0, 0, 20, 10)));
    handler.addDrawAction (new SDA::fillRect (rect (0, 10, 20, 10)));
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

    Background parent;
    Panel panel;
};
} // namespace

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
    shadow->setDisplayScale (0.5f);
    {
        juce::Graphics g (image);
        shadow->perform (g);
    }
    EXPECT_TRUE (areaIs (image, image.getBounds(), juce::Colours::transparentBlack));
    delete shadow;

    // In a replay the shadow of a square shows outside it.
    fill (juce::Colours::white, rect (5, 5, 10, 10));
    handler.addDrawAction (new SDA::addDropShadowFromAlpha (juce::DropShadow (juce::Colours::black, 4, {})));
    handler.flush();

    const auto picture = target.render (handler, 1.0f);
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

    const Case cases[] = { { std::numeric_limits<int>::max(), 20, 20, 2.0f }, { 1 << 30, 20, 20, 4.0f },
                           { 5, 1, 1, 1.0f }, { 5, 2, 40, 1.0f }, { 5, 40, 2, 1.0f }, { 3, 40, 40, 1.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.radius) + " " + juce::String (c.width) + "x" + juce::String (c.height));
        SDA::addDropShadowFromAlpha shadow (juce::DropShadow (juce::Colours::black, c.radius, {}));

        const auto w = juce::roundToInt ((float) c.width * c.scale), h = juce::roundToInt ((float) c.height * c.scale);
        juce::Image main (juce::Image::ARGB, w, h, true);
        main.setPixelAt (w / 2, h / 2, juce::Colours::white);
        juce::Image out (juce::Image::ARGB, w, h, true);

        shadow.setDisplayScale (c.scale);
        shadow.setTargetImages (out, main);
        {
            juce::Graphics g (out);
            g.addTransform (juce::AffineTransform::scale (c.scale));
            shadow.perform (g);
        }

        EXPECT_EQ (shadow.shadow.radius, c.radius) << "the recorded radius is kept";
        EXPECT_TRUE (out.isValid());
    }
}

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

TEST_F (Replay, NoiseOverAHugeAreaUsesABoundedMap)
{
    auto* noise = new SPDA::addNoise (1.0f, 1.0f, { 0, 0, 1000000, 10 }, true);
    handler.addDrawAction (noise);
    handler.flush();

    EXPECT_EQ (noise->getMapSize(), juce::Rectangle<int> (0, 0, SPDA::addNoise::maxMapSize, 10));
    const auto picture = target.render (handler, 1.0f);
    EXPECT_EQ (picture.getPixelAt (5, 5).getAlpha(), 255); // monochromatic noise is opaque
}

} // namespace taiv::test
