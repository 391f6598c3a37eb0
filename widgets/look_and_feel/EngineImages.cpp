/*
 * Paints tick-box images on first request and serves them from the shared cache afterwards. Each
 * public getter pairs a fixed key with a size and a painter, and the caching helper runs that
 * painter only when the key finds no valid image. Both kinds of image use the same tick outline,
 * scaled to their box.
 */
#include "widgets/look_and_feel/EngineImages.h"

#include "pools/SharedImageCache.h"

namespace taiv
{

namespace
{
// Arbitrary but fixed keys of the cache; no image file has them.
constexpr juce::int64 toggleFilmstripCacheKey = 0x7461697646696c6dLL;
constexpr juce::int64 tickBoxOnCacheKey = 0x7461697654696b31LL;
constexpr juce::int64 tickBoxOffCacheKey = 0x7461697654696b30LL;

// Points are fractions of the box, so the tick scales with it.
juce::Path makeEngineTickPath (juce::Rectangle<float> box)
{
    juce::Path tick;
    tick.startNewSubPath (box.getX() + box.getWidth() * 0.22f, box.getY() + box.getHeight() * 0.52f);
    tick.lineTo (box.getX() + box.getWidth() * 0.42f, box.getY() + box.getHeight() * 0.74f);
    tick.lineTo (box.getX() + box.getWidth() * 0.80f, box.getY() + box.getHeight() * 0.26f);
    return tick;
}

// A hit is returned without checking its size, so a key must stay tied to one size and one
// painter. Give changed artwork of another size its own key.
template <typename Painter>
juce::Image cachedEngineImage (juce::int64 key, int w, int h, Painter&& paint)
{
    auto image = SharedImageCache::get (key);

    if (image.isValid())
        return image;

    image = juce::Image (juce::Image::ARGB, w, h, true);

    {
        // This scope ends the drawing context before the image is shared through the cache.
        juce::Graphics g (image);
        paint (g);
    }

    SharedImageCache::add (image, key);
    return image;
}

void paintToggleFrame (juce::Graphics& g, juce::Rectangle<float> frame, bool ticked)
{
    // The 4-pixel margin leaves room for the shadow: in a 32-pixel frame the box ends at 28 and
    // its shadow at 29.5.
    const auto box = frame.reduced (4.0f);

    g.setColour (juce::Colour (0x66000000));
    g.fillRoundedRectangle (box.translated (0.0f, 1.5f), 4.0f);

    g.setColour (ticked ? juce::Colour (0xff3a3a3a) : juce::Colour (0xff222222));
    g.fillRoundedRectangle (box, 4.0f);

    g.setColour (juce::Colours::white.withAlpha (ticked ? 0.8f : 0.4f));
    g.drawRoundedRectangle (box.reduced (1.0f), 4.0f, 2.0f);

    if (ticked)
    {
        g.setColour (juce::Colours::white);
        g.strokePath (makeEngineTickPath (box.reduced (3.0f)),
                      juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}
} // namespace

juce::Image EngineImages::getToggleFilmstrip()
{
    return cachedEngineImage (toggleFilmstripCacheKey, 32, 64, [] (juce::Graphics& g)
    {
        // Frame order matters: users of the strip find the ticked frame in the lower half.
        paintToggleFrame (g, { 0.0f, 0.0f, 32.0f, 32.0f }, false);
        paintToggleFrame (g, { 0.0f, 32.0f, 32.0f, 32.0f }, true);
    });
}

juce::Image EngineImages::getTickBox (bool ticked)
{
    return cachedEngineImage (ticked ? tickBoxOnCacheKey : tickBoxOffCacheKey, 18, 18, [ticked] (juce::Graphics& g)
    {
        const juce::Rectangle<float> box (2.0f, 1.0f, 14.0f, 14.0f);

        g.setColour (juce::Colour (0x55000000));
        g.fillRoundedRectangle (box.translated (0.0f, 1.5f), 3.0f);

        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (ticked ? 0xcc : 0x66)));
        g.drawRoundedRectangle (box.reduced (0.5f), 3.0f, 1.0f);

        if (ticked)
        {
            g.setColour (juce::Colours::white);
            g.strokePath (makeEngineTickPath (box.reduced (2.0f)),
                          juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    });
}

} // namespace taiv
