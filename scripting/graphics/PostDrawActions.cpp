/*
 * Carries out a layer's recorded pixel effects, and the separate noise draw, at replay. Most
 * effects pass their stored numbers to ImageEffects together with the renderer's pixels, while the
 * mask draws its path into a scratch buffer and multiplies the pixels by it. Blurs and sharpness
 * derive their reach from the same helper as the effect itself, so the two agree. Noise goes
 * through an ordinary graphics context instead, using a map from a manager it holds from
 * construction to destruction.
 */
#include "scripting/graphics/PostDrawActions.h"

#include "core/util/ImageEffects.h"

namespace taiv
{
namespace ScriptedPostDrawActions
{

namespace
{
int blurRadius (int amount)
{
    // Zero means no blur; other amounts are clamped, so 1 and -5 both become 2.
    return amount == 0 ? 0 : juce::jlimit (2, ImageEffects::maxStackBlurRadius, amount);
}

void runBlur (PostGraphicsRenderer& r, int amount)
{
    if (amount != 0)
        ImageEffects::applyStackBlur (r.getPixels(), blurRadius (amount));
}
} // namespace

void guassianBlur::perform (PostGraphicsRenderer& r) { runBlur (r, blur); }
void boxBlur::perform (PostGraphicsRenderer& r) { runBlur (r, blur); }
int guassianBlur::getReach() const { return blurRadius (blur); }
int boxBlur::getReach() const { return blurRadius (blur); }
void desaturate::perform (PostGraphicsRenderer& r) { ImageEffects::desaturate (r.getPixels()); }
void applyHSL::perform (PostGraphicsRenderer& r) { ImageEffects::applyHSL (r.getPixels(), hue, saturation, lightness); }
void applyGamma::perform (PostGraphicsRenderer& r) { ImageEffects::applyGamma (r.getPixels(), gamma); }
void applySepia::perform (PostGraphicsRenderer& r) { ImageEffects::applySepia (r.getPixels()); }

void applyGradientMap::perform (PostGraphicsRenderer& r)
{
    ImageEffects::applyGradientMap (r.getPixels(), juce::Colour (colour1), juce::Colour (colour2));
}

int applySharpness::getNumPasses() const
{
    // The smallest int has no positive counterpart, so it is swapped out before std::abs. A delta
    // of -3 gives 3 passes, -300 gives 256.
    return juce::jmin (maxPasses, std::abs (delta == std::numeric_limits<int>::min() ? maxPasses : delta));
}

void applySharpness::perform (PostGraphicsRenderer& r)
{
    const int passes = getNumPasses();

    for (int i = 0; i < passes; ++i)
    {
        // The sign picks the direction; a delta of zero has no passes and does not get here.
        if (delta > 0)
            ImageEffects::applySharpen (r.getPixels());
        else
            ImageEffects::applySoften (r.getPixels());
    }
}

void applyMask::perform (PostGraphicsRenderer& r)
{
    auto& buffer = r.getNextBuffer();
    auto& pixels = r.getPixels();
    const int w = pixels.width, h = pixels.height;

    if (w <= 0 || h <= 0)
        return;

    auto& mask = buffer.image;

    // The buffer is reused when format and size fit, but must be cleared: filling a path leaves
    // the pixels outside it untouched, and old coverage would show through.
    if (! mask.isValid() || mask.getFormat() != juce::Image::SingleChannel || mask.getWidth() != w || mask.getHeight() != h)
        mask = juce::Image (juce::Image::SingleChannel, w, h, true);
    else
        mask.clear (mask.getBounds());

    // The path is in the component's coordinates; the image holds a part of
    // its whole picture at the display scale.
    auto p = path;
    const auto origin = r.getImageOrigin();

    // Scale first, then shift, as the origin counts in image pixels: at scale 2 with origin (100,
    // 40), the point (60, 30) goes to (120, 60) and lands on (20, 20).
    if (r.getDisplayScale() != 1.0f || ! origin.isOrigin())
        p.applyTransform (juce::AffineTransform::scale (r.getDisplayScale()).translated ((float) -origin.x, (float) -origin.y));

    {
        // The inner scope ends the drawing context before the mask's pixels are read.
        juce::Graphics g (mask);
        g.setColour (juce::Colours::white);
        g.fillPath (p);
    }

    const juce::Image::BitmapData m (mask, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < h; ++y)
    {
        auto* line = pixels.getLinePointer (y);
        const auto* coverage = m.getLinePointer (y);

        for (int x = 0; x < w; ++x)
        {
            const int v = invert ? 255 - coverage[x * m.pixelStride] : coverage[x * m.pixelStride];
            auto* px = line + x * pixels.pixelStride;

            // Every channel is scaled alike, alpha included, which keeps premultiplied colours
            // consistent: 200 at coverage 128 becomes 100, and 255 changes nothing.
            for (int c = 0; c < pixels.pixelStride; ++c)
                px[c] = (juce::uint8) (px[c] * v / 255);
        }
    }
}

//==============================================================================
addNoise::addNoise (float a, float s, juce::Rectangle<int> ar, bool mono)
    : noiseMaps (*DrawActions::NoiseMapManager::acquire()), alpha (a), scaleFactor (s), area (ar), monochromatic (mono)
{
}

addNoise::~addNoise()
{
    // Pairs with acquire() in the constructor; noiseMaps must not be used after this.
    DrawActions::NoiseMapManager::release();
}

juce::Rectangle<int> addNoise::getMapSize() const
{
    const auto size = scaleFactor == 1.0f ? area.withZeroOrigin()
                                          : area.transformedBy (juce::AffineTransform::scale (scaleFactor)).withZeroOrigin();

    // Each side is capped by itself: a 10000 by 500 area at scale 1 gets a 4096 by 500 map, which
    // perform() stretches in width only.
    return { juce::jmin (size.getWidth(), maxMapSize), juce::jmin (size.getHeight(), maxMapSize) };
}

void addNoise::perform (juce::Graphics& g)
{
    const auto size = getMapSize();
    const auto map = noiseMaps.getNoiseMap (size.getWidth(), size.getHeight(), monochromatic);

    // Also keeps an empty map away from the divisions by its size below.
    if (! map.isValid())
        return;

    // Limited before rounding so that the result fits a byte: 0.25 gives 64, and 1.5 gives 255.
    const auto alphaByte = alpha <= 0.0f ? 0 : (alpha >= 1.0f ? 255 : juce::roundToInt (alpha * 255.0f));
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) alphaByte));

    // A map of the area's own size is only moved into place. At scale factor 0.5 a 400 by 200 area
    // has a 200 by 100 map, drawn enlarged by 2.
    const bool stretched = scaleFactor != 1.0f || map.getWidth() != area.getWidth() || map.getHeight() != area.getHeight();
    const auto placement = ! stretched
                               ? juce::AffineTransform::translation ((float) area.getX(), (float) area.getY())
                               : juce::AffineTransform::scale ((float) area.getWidth() / (float) map.getWidth(),
                                                               (float) area.getHeight() / (float) map.getHeight())
                                     .translated ((float) area.getX(), (float) area.getY());

    g.drawImageTransformed (map, placement);
}

} // namespace ScriptedPostDrawActions
} // namespace taiv
