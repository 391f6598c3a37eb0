#include "core/util/ImageEffects.h"

#include <array>
#include <cmath>
#include <utility>

namespace taiv
{
namespace ImageEffects
{

const juce::StringArray& getBlendModeNames()
{
    static const juce::StringArray names { "Normal", "Lighten", "Darken", "Multiply", "Average",
                                           "Add", "Subtract", "Difference", "Negation", "Screen",
                                           "Exclusion", "Overlay", "SoftLight", "HardLight", "ColorDodge",
                                           "ColorBurn", "LinearDodge", "LinearBurn", "LinearLight", "VividLight",
                                           "PinLight", "HardMix", "Reflect", "Glow", "Phoenix" };
    return names;
}

int getBlendModeIndex (const juce::String& name)
{
    return getBlendModeNames().indexOf (name, false);
}

namespace
{

// One colour in 0..1, unpremultiplied.
struct Rgba
{
    float r, g, b, a;
};

Rgba readPixel (const juce::Image::BitmapData& data, int x, int y)
{
    const auto* p = data.getPixelPointer (x, y);

    switch (data.pixelFormat)
    {
        case juce::Image::ARGB:
        {
            const auto* px = reinterpret_cast<const juce::PixelARGB*> (p);
            const int a = px->getAlpha();

            if (a == 0)
                return { 0.0f, 0.0f, 0.0f, 0.0f };

            // Premultiplied bytes divided by their alpha byte give the plain colour.
            const float inv = 1.0f / (float) a;
            return { juce::jmin (1.0f, (float) px->getRed() * inv),
                     juce::jmin (1.0f, (float) px->getGreen() * inv),
                     juce::jmin (1.0f, (float) px->getBlue() * inv),
                     (float) a / 255.0f };
        }
        case juce::Image::RGB:
        {
            const auto* px = reinterpret_cast<const juce::PixelRGB*> (p);
            return { (float) px->getRed() / 255.0f, (float) px->getGreen() / 255.0f,
                     (float) px->getBlue() / 255.0f, 1.0f };
        }
        case juce::Image::SingleChannel:
            // A mask: white, as opaque as its byte.
            return { 1.0f, 1.0f, 1.0f, (float) *p / 255.0f };
        case juce::Image::UnknownFormat:
        default:
            return { 0.0f, 0.0f, 0.0f, 0.0f };
    }
}

juce::uint8 toByte (float v)
{
    return (juce::uint8) juce::jlimit (0, 255, (int) std::lround (v * 255.0f));
}

// r, g, b premultiplied by a.
void writePixel (juce::Image::BitmapData& data, int x, int y, float r, float g, float b, float a)
{
    auto* p = data.getPixelPointer (x, y);

    switch (data.pixelFormat)
    {
        case juce::Image::ARGB:
        {
            const auto alpha = toByte (a);
            // A colour byte above its alpha byte is not a valid premultiplied pixel.
            reinterpret_cast<juce::PixelARGB*> (p)->setARGB (alpha,
                                                             juce::jmin (alpha, toByte (r)),
                                                             juce::jmin (alpha, toByte (g)),
                                                             juce::jmin (alpha, toByte (b)));
            break;
        }
        case juce::Image::RGB:
        {
            // An opaque destination stays opaque, so premultiplied equals plain.
            auto* px = reinterpret_cast<juce::PixelRGB*> (p);
            px->setARGB (255, toByte (r), toByte (g), toByte (b));
            break;
        }
        case juce::Image::SingleChannel:
            *p = toByte (a);
            break;
        case juce::Image::UnknownFormat:
        default:
            break;
    }
}

// The per-channel modes: d is the destination (below), s the source (on top).
float burn (float d, float s) { return s <= 0.0f ? 0.0f : juce::jmax (0.0f, 1.0f - (1.0f - d) / s); }
float dodge (float d, float s) { return s >= 1.0f ? 1.0f : juce::jmin (1.0f, d / (1.0f - s)); }
float reflect (float d, float s) { return s >= 1.0f ? 1.0f : juce::jmin (1.0f, d * d / (1.0f - s)); }
float hardLight (float d, float s) { return s < 0.5f ? 2.0f * d * s : 1.0f - 2.0f * (1.0f - d) * (1.0f - s); }

float vividLight (float d, float s)
{
    return s < 0.5f ? burn (d, 2.0f * s) : dodge (d, 2.0f * (s - 0.5f));
}

float softLight (float d, float s)
{
    if (s <= 0.5f)
        return d - (1.0f - 2.0f * s) * d * (1.0f - d);

    const float g = d <= 0.25f ? ((16.0f * d - 12.0f) * d + 4.0f) * d : std::sqrt (d);
    return d + (2.0f * s - 1.0f) * (g - d);
}

template <int Mode>
float blendChannel (float d, float s)
{
    switch (Mode)
    {
        case 0:  return s;                                                   // Normal
        case 1:  return juce::jmax (d, s);                                   // Lighten
        case 2:  return juce::jmin (d, s);                                   // Darken
        case 3:  return d * s;                                               // Multiply
        case 4:  return (d + s) * 0.5f;                                      // Average
        case 5:  return juce::jmin (1.0f, d + s);                            // Add
        case 6:  return juce::jmax (0.0f, d - s);                            // Subtract
        case 7:  return std::abs (d - s);                                    // Difference
        case 8:  return 1.0f - std::abs (1.0f - d - s);                      // Negation
        case 9:  return 1.0f - (1.0f - d) * (1.0f - s);                      // Screen
        case 10: return d + s - 2.0f * d * s;                                // Exclusion
        case 11: return hardLight (s, d);                                    // Overlay
        case 12: return softLight (d, s);                                    // SoftLight
        case 13: return hardLight (d, s);                                    // HardLight
        case 14: return dodge (d, s);                                        // ColorDodge
        case 15: return burn (d, s);                                         // ColorBurn
        case 16: return juce::jmin (1.0f, d + s);                            // LinearDodge
        case 17: return juce::jmax (0.0f, d + s - 1.0f);                     // LinearBurn
        case 18: return juce::jlimit (0.0f, 1.0f, d + 2.0f * s - 1.0f);      // LinearLight
        case 19: return vividLight (d, s);                                   // VividLight
        case 20: return s < 0.5f ? juce::jmin (d, 2.0f * s)                  // PinLight
                                 : juce::jmax (d, 2.0f * s - 1.0f);
        case 21: return vividLight (d, s) < 0.5f ? 0.0f : 1.0f;              // HardMix
        case 22: return reflect (d, s);                                      // Reflect
        case 23: return reflect (s, d);                                      // Glow
        case 24: return juce::jmin (d, s) - juce::jmax (d, s) + 1.0f;        // Phoenix
        default: return d;
    }
}

template <int Mode>
void blendAll (juce::Image::BitmapData& dst, const juce::Image::BitmapData& src, int w, int h, float alpha)
{
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            const auto s = readPixel (src, x, y);
            const float as = s.a * alpha;

            if (as <= 0.0f)
                continue;

            const auto d = readPixel (dst, x, y);
            const float ad = d.a;

            // Separable compositing: the mode's colour where both are present,
            // each side's own colour where only it is.
            const float both = as * ad, onlySource = as * (1.0f - ad), onlyDest = (1.0f - as) * ad;
            const float ao = as + onlyDest;

            auto mix = [&] (float dc, float sc)
            {
                return onlySource * sc + both * juce::jlimit (0.0f, 1.0f, blendChannel<Mode> (dc, sc)) + onlyDest * dc;
            };

            writePixel (dst, x, y, mix (d.r, s.r), mix (d.g, s.g), mix (d.b, s.b), ao);
        }
    }
}

using BlendFunction = void (*) (juce::Image::BitmapData&, const juce::Image::BitmapData&, int, int, float);

template <std::size_t... I>
constexpr std::array<BlendFunction, sizeof... (I)> makeBlendTable (std::index_sequence<I...>)
{
    return { &blendAll<(int) I>... };
}

constexpr auto blendTable = makeBlendTable (std::make_index_sequence<25>());

} // namespace

void applyBlend (juce::Image& destination, const juce::Image& source, int mode, float alpha)
{
    if (mode < 0 || mode >= (int) blendTable.size() || ! destination.isValid() || ! source.isValid())
        return;

    // Also turns NaN away.
    if (! (alpha > 0.0f))
        return;

    alpha = juce::jmin (1.0f, alpha);

    const int w = juce::jmin (destination.getWidth(), source.getWidth());
    const int h = juce::jmin (destination.getHeight(), source.getHeight());

    // Blending an image onto itself must read the original pixels.
    const juce::Image from = source == destination ? source.createCopy() : source;

    const juce::Image::BitmapData src (from, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (destination, 0, 0, w, h, juce::Image::BitmapData::readWrite);

    blendTable[(size_t) mode] (dst, src, w, h, alpha);
}

} // namespace ImageEffects
} // namespace taiv
