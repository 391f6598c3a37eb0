/*
 * Records drawing calls and layer effects on a Graphics object, replays them into an image and
 * compares pixels. Calls made through g() only record; paint() flushes the handler to publish them
 * and then renders, so effects show up no earlier than that. Tests that compare several recordings
 * put a new GraphicsObject into graphics for each. Flat colours and simple shapes keep the
 * expected pixels exact, and several tests repeat at scale 2, where every sampled position
 * doubles.
 */
#include "tests/scripting/graphics/GraphicsFixture.h"

#include "core/util/ImageEffects.h"

namespace taiv::test
{
namespace
{
/** Records through a Graphics object, publishes and replays into a 40 x 20 panel. */
struct PostEffects : public GraphicsFixture
{
    juce::Image paint (float scale = 1.0f)
    {
        // Rendering replays what has been published, so without this flush the calls just recorded
        // would be missing from the image.
        graphics->getDrawHandler().flush();
        return target.render (graphics->getDrawHandler(), scale);
    }

    /** A layer of its own image with a white left half and a red right half. */
    void beginTwoColourLayer()
    {
        // The layer is left open so that the caller can add effects to it, and each caller has to
        // close it with endLayer.
        g ("beginLayer", { false });
        g ("setColour", { c32 (0xffffffff) });
        g ("fillRect", { array ({ 0, 0, 20, 20 }) });
        g ("setColour", { c32 (0xffff0000) });
        g ("fillRect", { array ({ 20, 0, 20, 20 }) });
    }

    // Exact comparison with no tolerance. Sizes are compared first, because the loops run over the
    // size of a alone.
    static bool same (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }

    // As wide as the two 20-pixel halves of beginTwoColourLayer, so the layer's content fills it
    // completely.
    ReplayTarget target { 40, 20 };
};

// The path is 10 by 10 while the masks use an area of 20 by 20, so the tests can tell a stretched
// path from one drawn at its own size. The returned var owns the object.
juce::var circle()
{
    auto* p = new ScriptingObjects::PathObject (nullptr);
    p->getPath().addEllipse (0, 0, 10, 10);
    return juce::var (p);
}
} // namespace

TEST_F (PostEffects, BothBlursAreTheSameStackBlur)
{
    std::map<juce::String, juce::Image> results;

    for (auto* method : { "gaussianBlur", "boxBlur" })
    {
        for (int amount : { 1, 2, 5 })
        {
            // A new recorder each round, so that each image holds one layer with one blur.
            graphics = new GraphicsObject (nullptr, nullptr);
            beginTwoColourLayer();
            g (method, { amount });
            g ("endLayer");
            results[juce::String (method) + juce::String (amount)] = paint();
        }
    }

    EXPECT_TRUE (same (results["gaussianBlur5"], results["boxBlur5"]));
    EXPECT_TRUE (same (results["gaussianBlur1"], results["gaussianBlur2"])); // 1 blurs like 2
    EXPECT_FALSE (same (results["gaussianBlur2"], results["gaussianBlur5"]));

    // The blur mixes the two halves at the border, not far from it.
    const auto& blurred = results["gaussianBlur5"];
    EXPECT_LT (blurred.getPixelAt (20, 10).getGreen(), 250);
    // These pixels end at x = 9, ten or more away from the border at x = 20 and so out of reach of
    // a blur of 5. The 1 allows for rounding.
    EXPECT_TRUE (areaIs (blurred, { 0, 5, 10, 10 }, juce::Colours::white, 1));
}

TEST_F (PostEffects, ColourEffectsOnTheLayerImage)
{
    beginTwoColourLayer();
    g ("desaturate");
    g ("endLayer");
    auto image = paint();
    // Desaturating averages the three channels: pure red gives 255 / 3 = 85, and white stays at
    // 255.
    EXPECT_TRUE (areaIs (image, { 20, 0, 20, 20 }, juce::Colour (85, 85, 85)));
    EXPECT_TRUE (areaIs (image, { 0, 0, 20, 20 }, juce::Colour (255, 255, 255)));

    // Black maps to colour1 exactly.
    graphics = new GraphicsObject (nullptr, nullptr);
    g ("beginLayer", { false });
    g ("fillAll", { c32 (0xff000000) });
    g ("applyGradientMap", { c32 (0xff123456), c32 (0xffffffff) });
    g ("endLayer");
    // Painted at scale 2, so the mapping has to cover the whole enlarged layer image and not just
    // its first 40 by 20 pixels.
    image = paint (2.0f);
    EXPECT_TRUE (areaIs (image, image.getBounds(), juce::Colour (0xff123456)));
}

TEST_F (PostEffects, SharpnessAndVignette)
{
    beginTwoColourLayer();
    g ("endLayer");
    // The reference without effects, used for the neutral settings and again as the start of the
    // softened image.
    const auto plain = paint();

    graphics = new GraphicsObject (nullptr, nullptr);
    beginTwoColourLayer();
    // Zero sharpness together with this vignette must leave every pixel untouched.
    g ("applySharpness", { 0 });
    g ("applyVignette", { 1.0, 0.5, 0.5 });
    g ("endLayer");
    EXPECT_TRUE (same (paint(), plain));

    // Any number of passes ends in time: beyond a few hundred nothing changes.
    for (int delta : { std::numeric_limits<int>::max(), std::numeric_limits<int>::min() })
    {
        // The smallest int has no positive counterpart, so the number of passes cannot come from
        // simply negating it. Only finishing with a valid image is checked here, not the pixels.
        graphics = new GraphicsObject (nullptr, nullptr);
        beginTwoColourLayer();
        g ("applySharpness", { delta });
        g ("endLayer");
        EXPECT_TRUE (paint().isValid());
    }

    graphics = new GraphicsObject (nullptr, nullptr);
    beginTwoColourLayer();
    g ("applySharpness", { -2 });
    g ("endLayer");
    const auto softened = paint();

    // A copy with pixels of its own, so that softening it leaves plain as it was. The sign picks
    // the effect and the size gives the passes: -2 must equal two calls of applySoften.
    auto expected = plain.createCopy();
    {
        // The inner scope ends the pixel access before the image is compared, since JUCE may write
        // changes back only when BitmapData is destroyed.
        juce::Image::BitmapData d (expected, juce::Image::BitmapData::readWrite);
        ImageEffects::applySoften (d);
        ImageEffects::applySoften (d);
    }
    EXPECT_TRUE (same (softened, expected));
}

TEST_F (PostEffects, MaskKeepsTheStretchedPath)
{
    for (float scale : { 1.0f, 2.0f })
    {
        for (bool invert : { false, true })
        {
            graphics = new GraphicsObject (nullptr, nullptr);
            g ("beginLayer", { false });
            g ("fillAll", { c32 (0xffffffff) });
            g ("applyMask", { circle(), array ({ 0, 0, 20, 20 }), invert });
            g ("applyMask", { circle(), array ({ 0, 0, 20, 20 }), invert }); // the same again, with a buffer of its own
            g ("endLayer");

            const auto image = paint (scale);
            const auto inside = invert ? juce::Colours::transparentBlack : juce::Colours::white;
            const auto outside = invert ? juce::Colours::white : juce::Colours::transparentBlack;
            const int s = (int) scale;

            // Stretched to 20 by 20, the circle has its centre at (10, 10) and a radius of 10.
            // This square from 8 to 12 lies well inside it, while the corner pixel checked next is
            // about 13 away from the centre.
            EXPECT_TRUE (areaIs (image, { 8 * s, 8 * s, 4 * s, 4 * s }, inside)) << scale << invert;
            EXPECT_TRUE (areaIs (image, { 0, 0, s, s }, outside)) << scale << invert;
            // x = 30 lies beyond the mask's area altogether. It counts as outside the path, so it
            // is cleared normally and kept when inverted.
            EXPECT_TRUE (areaIs (image, { 30 * s, 8 * s, s, s }, invert ? juce::Colours::white : juce::Colours::transparentBlack)) << scale << invert;

            if (invert)
            {
                EXPECT_EQ (image.getPixelAt (25 * s, 10 * s), juce::Colours::white) << scale;
            }

            // The layer is the first published action, so it can only be looked up after paint()
            // has flushed.
            auto* layer = dynamic_cast<DrawActions::ActionLayer*> (DrawActions::Handler::Iterator (&graphics->getDrawHandler()).getAction (0));
            ASSERT_NE (layer, nullptr);
            EXPECT_EQ (layer->getNumBuffers(), 2);
        }
    }

    // A mask whose area is no rectangle covers nothing: the layer goes, or stays when inverted.
    graphics = new GraphicsObject (nullptr, nullptr);
    g ("beginLayer", { false });
    g ("fillAll", { c32 (0xffffffff) });
    // Text in place of an area gives an empty rectangle, so the path is stretched to nothing and
    // no pixel lies inside it.
    g ("applyMask", { circle(), "no area", false });
    g ("endLayer");
    auto image = paint();
    EXPECT_TRUE (areaIs (image, image.getBounds(), juce::Colours::transparentBlack));

    graphics = new GraphicsObject (nullptr, nullptr);
    g ("beginLayer", { false });
    g ("fillAll", { c32 (0xffffffff) });
    g ("applyMask", { circle(), "no area", true });
    g ("endLayer");
    image = paint();
    EXPECT_TRUE (areaIs (image, image.getBounds(), juce::Colours::white));
}

TEST_F (PostEffects, NoiseMapsAreMadeOnceAndDrawnAtTheirOpacity)
{
    // Only records the call. A void scaleFactor leaves the property out, so the default scale is
    // tested and not an explicit void. It draws on whichever object graphics points to at that
    // moment.
    auto noiseOver = [this] (double alpha, juce::var scaleFactor)
    {
        juce::DynamicObject::Ptr o = new juce::DynamicObject();
        o->setProperty ("alpha", alpha);
        o->setProperty ("area", array ({ 0, 0, 203, 101 }));

        if (! scaleFactor.isVoid())
            o->setProperty ("scaleFactor", scaleFactor);

        g ("addNoise", { o.get() });
    };

    // The maps are shared between handlers: this reference comes from the first object, yet it
    // also counts maps made while later ones render.
    auto& maps = graphics->getDrawHandler().getNoiseMapManager();
    // Other tests may already have made maps, so only the difference from this count is checked.
    const int before = maps.getNumMaps();

    noiseOver (0.5, {});
    // The target has the size of the noise area, so at scale 1 each image pixel matches one map
    // pixel.
    ReplayTarget big (203, 101);
    graphics->getDrawHandler().flush();
    const auto image = big.render (graphics->getDrawHandler(), 1.0f);

    EXPECT_EQ (maps.getNumMaps(), before + 1);
    // Asking for the same size returns the map made while rendering, as the unchanged count below
    // shows.
    const auto map = maps.getNoiseMap (203, 101, false);
    EXPECT_EQ (maps.getNumMaps(), before + 1);

    // Half of the map's own alpha, pixel by pixel.
    for (auto pt : { juce::Point<int> (0, 0), juce::Point<int> (100, 50), juce::Point<int> (202, 100) })
    {
        // An opacity of 0.5 is about 128 of 255: a map alpha of 200 gives 200 * 128 / 255 = 100.
        // The tolerance of 2 covers rounding while drawing.
        const int expected = map.getPixelAt (pt.x, pt.y).getAlpha() * 128 / 255;
        EXPECT_NEAR ((int) image.getPixelAt (pt.x, pt.y).getAlpha(), expected, 2);
    }

    // Another painter with another opacity reuses the same map.
    graphics = new GraphicsObject (nullptr, nullptr);
    // Opacity is applied when drawing and is not part of what identifies a map, so 0.3 needs no
    // new one.
    noiseOver (0.3, {});
    graphics->getDrawHandler().flush();
    big.render (graphics->getDrawHandler(), 1.0f);
    EXPECT_EQ (maps.getNumMaps(), before + 1);

    // Half the scale: a map of half the size, stretched over the area.
    graphics = new GraphicsObject (nullptr, nullptr);
    // Half of 203 by 101 is 101.5 by 50.5, no whole number of pixels, so a map stretched by
    // exactly 2 could stop short of the far edges.
    noiseOver (1.0, 0.5);
    graphics->getDrawHandler().flush();
    const auto coarse = big.render (graphics->getDrawHandler(), 1.0f);
    EXPECT_EQ (maps.getNumMaps(), before + 2);

    // It reaches the area's far edges. Each pixel there takes at least a
    // quarter of one map pixel's random alpha, so the last row and column are
    // clear only where over 100 map pixels all drew an alpha below 4: fewer
    // than once in 10^150 maps.
    int edges = 0;

    for (int x = 0; x < 203; ++x)
        edges += coarse.getPixelAt (x, 100).getAlpha();

    for (int y = 0; y < 101; ++y)
        edges += coarse.getPixelAt (202, y).getAlpha();

    EXPECT_GT (edges, 0);
}

TEST_F (PostEffects, EffectsOfANestedLayerWorkOnItsParentsImage)
{
    g ("beginLayer", { false });
    g ("setColour", { c32 (0xffff0000) });
    g ("fillRect", { array ({ 0, 0, 20, 20 }) });
    // The inner layer draws nothing of its own, so any grey in the result must come from the red
    // already in the outer layer.
    g ("beginLayer", { false });
    g ("desaturate");
    g ("endLayer");
    g ("setColour", { c32 (0xff0000ff) });
    g ("fillRect", { array ({ 20, 0, 20, 20 }) });
    g ("endLayer");

    // The inner layer's desaturation ran when it was performed, before the blue fill.
    const auto image = paint();
    EXPECT_TRUE (areaIs (image, { 0, 0, 20, 20 }, juce::Colour (85, 85, 85)));
    // Had the effect waited until the outer layer ended, the blue would have turned into the same
    // grey of 85.
    EXPECT_TRUE (areaIs (image, { 20, 0, 20, 20 }, juce::Colours::blue));
}

TEST_F (PostEffects, AWholeRoutineAtBothScales)
{
    g ("fillAll", { c32 (0xff202020) });
    g ("setColour", { c32 (0xffff0000) });
    g ("fillRoundedRectangle", { array ({ 2, 2, 16, 16 }), 0 });
    // Both stops are the same green, so the gradient gives one exact colour wherever it is
    // sampled.
    g ("setGradientFill", { array ({ c32 (0xff00ff00), 20, 0, c32 (0xff00ff00), 40, 0 }) });
    g ("fillEllipse", { array ({ 20, 0, 20, 20 }) });
    g ("setColour", { c32 (0xff0000ff) });
    g ("drawLine", { 0, 40, 19, 19, 2 });
    // Screen blending with black leaves what lies beneath unchanged, so the red, green and grey
    // checked below must survive a layer that covers everything.
    g ("beginBlendLayer", { "Screen", 1.0 });
    g ("fillAll", { c32 (0xff000000) });
    g ("endLayer");
    g ("setFont", { "Default", 12 });
    g ("drawText", { "hi", array ({ 0, 0, 40, 20 }) });

    // One flush serves both renders: replaying does not use up the published actions.
    graphics->getDrawHandler().flush();

    for (float scale : { 1.0f, 2.0f })
    {
        const auto image = target.render (graphics->getDrawHandler(), scale);
        const int s = (int) scale;
        // Each sample keeps clear of soft edges: inside the red square, around the ellipse's
        // centre at (30, 10), and in the corner that only the background fill reaches.
        EXPECT_TRUE (areaIs (image, { 3 * s, 3 * s, 4 * s, 4 * s }, juce::Colours::red)) << scale;
        EXPECT_TRUE (areaIs (image, { 28 * s, 8 * s, 4 * s, 4 * s }, juce::Colour (0xff00ff00))) << scale;
        EXPECT_TRUE (areaIs (image, { 0, 0, s, s }, juce::Colour (0xff202020))) << scale;
    }
}

} // namespace taiv::test
