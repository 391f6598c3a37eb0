/*
 * Blends one image onto another and runs filters in place on pixel data. applyBlend looks up a
 * blendAll instantiation by mode number, which reads both images as plain float colour, mixes them
 * and writes premultiplied bytes back. Sepia, gamma, HSL and gradient map each pass a function to
 * forEachColour, which undoes and redoes the premultiplication around it, while desaturate works
 * on the stored bytes. Sharpen and soften run through convolve3x3, and the stack blur runs
 * stackBlurLine over the rows and then the columns. Both of these read from a copy, because their
 * output overwrites their input.
 */
#include "core/util/ImageEffects.h"

#include "core/util/CheckedNumber.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>
#include <utility>

namespace taiv
{
namespace ImageEffects
{

// A name's position has to match its case number in blendChannel. A new mode therefore needs a
// name at the end, a case with that number and a longer index sequence for blendTable.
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

            // Without this return the division below would be by zero; a fully transparent pixel
            // has no colour to recover.
            if (a == 0)
                return { 0.0f, 0.0f, 0.0f, 0.0f };

            // Premultiplied bytes divided by their alpha byte give the plain colour.
            const float inv = 1.0f / (float) a;
            // Alpha 128 with red 64 gives 0.5. The limit catches a stored colour byte above its
            // alpha, which would otherwise come out above 1.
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
    return (juce::uint8) checkedRoundToInt (v * 255.0f, 0, 0, 255);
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
            // The alpha argument can be dropped: readPixel reports 1 for an RGB destination, so
            // blendAll arrives here with as + (1 - as) = 1.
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
// Has the same guard against a zero divisor as dodge. Glow is this function with the two arguments
// swapped.
float reflect (float d, float s) { return s >= 1.0f ? 1.0f : juce::jmin (1.0f, d * d / (1.0f - s)); }
// Both halves give d at s = 0.5, so there is no jump between them. Overlay calls this with the
// arguments swapped, so that the destination picks the half.
float hardLight (float d, float s) { return s < 0.5f ? 2.0f * d * s : 1.0f - 2.0f * (1.0f - d) * (1.0f - s); }

float vividLight (float d, float s)
{
    // Each half of the source range is stretched to 0..1 before it is used: d = 0.75 and s = 0.25
    // become burn (0.75, 0.5) = 0.5. At s = 0.5 the dodge receives 0 and returns d.
    return s < 0.5f ? burn (d, 2.0f * s) : dodge (d, 2.0f * (s - 0.5f));
}

float softLight (float d, float s)
{
    // A source up to one half darkens and a higher one lightens; at exactly 0.5 the factor is 0
    // and d comes back unchanged.
    if (s <= 0.5f)
        return d - (1.0f - 2.0f * s) * d * (1.0f - d);

    // The polynomial replaces the square root for dark values, where the root is too steep. The
    // two meet at d = 0.25, where both give 0.5.
    const float g = d <= 0.25f ? ((16.0f * d - 12.0f) * d + 4.0f) * d : std::sqrt (d);
    return d + (2.0f * s - 1.0f) * (g - d);
}

// Mode is a template argument, so the switch is settled for each instantiation and not decided
// again for each pixel. Inputs are expected in 0..1; blendAll limits the result to that range once
// more.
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
        // Thresholds the vivid light result, so each channel ends as either 0 or 1.
        case 21: return vividLight (d, s) < 0.5f ? 0.0f : 1.0f;              // HardMix
        case 22: return reflect (d, s);                                      // Reflect
        case 23: return reflect (s, d);                                      // Glow
        // The same as 1 - |d - s|, the complement of Difference: 0.2 and 0.7 give 0.5.
        case 24: return juce::jmin (d, s) - juce::jmax (d, s) + 1.0f;        // Phoenix
        default: return d;
    }
}

// The caller must pass a w and h that fit inside both images, since no coordinate is checked here.
template <int Mode>
void blendAll (juce::Image::BitmapData& dst, const juce::Image::BitmapData& src, int w, int h, float alpha)
{
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            const auto s = readPixel (src, x, y);
            const float as = s.a * alpha;

            // Where the source adds nothing, the destination bytes stay exactly as they are,
            // without a trip through float and back.
            if (as <= 0.0f)
                continue;

            const auto d = readPixel (dst, x, y);
            const float ad = d.a;

            // Separable compositing: the mode's colour where both are present,
            // each side's own colour where only it is.
            const float both = as * ad, onlySource = as * (1.0f - ad), onlyDest = (1.0f - as) * ad;
            // This is also the sum of the three weights. With as and ad both 0.5 each weight is
            // 0.25 and ao is 0.75.
            const float ao = as + onlyDest;

            auto mix = [&] (float dc, float sc)
            {
                // Because the weights add up to ao and not to 1, the result is already
                // premultiplied, as writePixel expects. Only the blended colour is limited; the
                // other two are plain colours in 0..1.
                return onlySource * sc + both * juce::jlimit (0.0f, 1.0f, blendChannel<Mode> (dc, sc)) + onlyDest * dc;
            };

            writePixel (dst, x, y, mix (d.r, s.r), mix (d.g, s.g), mix (d.b, s.b), ao);
        }
    }
}

using BlendFunction = void (*) (juce::Image::BitmapData&, const juce::Image::BitmapData&, int, int, float);

// Expands the index sequence into function pointers, so that entry i is blendAll<i>. This is what
// lets a mode known only at run time reach code compiled for that mode.
template <std::size_t... I>
constexpr std::array<BlendFunction, sizeof... (I)> makeBlendTable (std::index_sequence<I...>)
{
    return { &blendAll<(int) I>... };
}

constexpr auto blendTable = makeBlendTable (std::make_index_sequence<25>());

} // namespace

void applyBlend (juce::Image& destination, const juce::Image& source, int mode, float alpha)
{
    // The mode is used as a table index further down, so anything outside the table has to stop
    // here.
    if (mode < 0 || mode >= (int) blendTable.size() || ! destination.isValid() || ! source.isValid())
        return;

    // Also turns NaN away.
    if (! (alpha > 0.0f))
        return;

    alpha = juce::jmin (1.0f, alpha);

    // Only the overlap is blended, with no scaling: a 100 x 50 source on an 80 x 80 destination
    // covers 80 x 50.
    const int w = juce::jmin (destination.getWidth(), source.getWidth());
    const int h = juce::jmin (destination.getHeight(), source.getHeight());

    // Blending an image onto itself must read the original pixels.
    const juce::Image from = source == destination ? source.createCopy() : source;

    const juce::Image::BitmapData src (from, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (destination, 0, 0, w, h, juce::Image::BitmapData::readWrite);

    blendTable[(size_t) mode] (dst, src, w, h, alpha);
}

//==============================================================================
namespace
{
// Blurs count values spaced step bytes apart, reading a copy of the line.
void stackBlurLine (juce::uint8* data, int count, int step, int radius, std::vector<int>& line, std::vector<int>& stack)
{
    // The copy is needed because results are written over data while later positions still need
    // the original values. line must hold at least count values and stack 2 * radius + 1; both are
    // scratch space of the caller.
    for (int i = 0; i < count; ++i)
        line[(size_t) i] = data[i * step];

    const int div = 2 * radius + 1;
    // The weights rise from 1 to radius + 1 at the centre and fall back to 1, which adds up to
    // (radius + 1) squared. For radius 2 that is 1 + 2 + 3 + 2 + 1 = 9.
    const int divisor = (radius + 1) * (radius + 1);
    // sum is the weighted total of the window. sumOut is the plain total of the centre and the
    // entries before it, sumIn that of the entries after it.
    int sum = 0, sumIn = 0, sumOut = 0;

    // Builds the window around the first pixel; positions outside the line take the nearest end
    // value. For the values 10, 20, 40 and radius 1 it holds 10, 10, 20, so sum is 10 + 2 * 10 +
    // 20 = 50.
    for (int i = -radius; i <= radius; ++i)
    {
        const int v = line[(size_t) juce::jlimit (0, count - 1, i)];
        stack[(size_t) (i + radius)] = v;
        sum += v * (radius + 1 - std::abs (i));

        if (i <= 0)
            sumOut += v;
        else
            sumIn += v;
    }

    int stackPointer = radius;

    for (int x = 0; x < count; ++x)
    {
        // Half the divisor is added to round to nearest: (50 + 2) / 4 = 13. At radius 254 the
        // largest sum is 255 * 65025, about 16.6 million, well inside an int.
        data[x * step] = (juce::uint8) ((sum + divisor / 2) / divisor);

        // Moving on by one pixel lowers the weight of each entry up to the centre by one, which
        // removes the oldest, whose weight was 1. Adding sumIn below raises the later entries by
        // one. In the example 50 - 20 + (20 + 40) = 90, which is 10 + 2 * 20 + 40.
        sum -= sumOut;

        // The oldest entry leaves on the way out and the next pixel comes in.
        const int start = (stackPointer + div - radius) % div;
        // start is the slot of the oldest entry, radius places behind the centre in the ring. It
        // has to leave sumOut before the incoming value overwrites it.
        sumOut -= stack[(size_t) start];

        const int incoming = line[(size_t) juce::jmin (x + radius + 1, count - 1)];
        stack[(size_t) start] = incoming;
        sumIn += incoming;
        sum += sumIn;

        // The entry after the old centre becomes the new one, so it moves from the sumIn side to
        // the sumOut side. This must follow the update of sum, which still counts it among the
        // rising entries.
        stackPointer = (stackPointer + 1) % div;
        const int middle = stack[(size_t) stackPointer];
        sumOut += middle;
        sumIn -= middle;
    }
}

struct ChannelLayout
{
    int r, g, b, a; // byte offsets in a pixel; a is -1 without alpha
};

// A false result leaves layout unset, so callers must return without using it. Single-channel and
// empty bitmaps end that way, which is how the colour operations pass them by.
bool getColourLayout (const juce::Image::BitmapData& d, ChannelLayout& layout)
{
    if (d.width <= 0 || d.height <= 0)
        return false;

    if (d.pixelFormat == juce::Image::ARGB && d.pixelStride >= 4)
    {
        // The offsets come from JUCE's pixel classes because the byte order in memory differs
        // between platforms.
        layout = { juce::PixelARGB::indexR, juce::PixelARGB::indexG, juce::PixelARGB::indexB, juce::PixelARGB::indexA };
        return true;
    }

    if (d.pixelFormat == juce::Image::RGB && d.pixelStride >= 3)
    {
        // An alpha offset of -1 makes forEachColour treat each pixel as opaque. A stride above 3
        // is accepted, as the loops step by pixelStride.
        layout = { juce::PixelRGB::indexR, juce::PixelRGB::indexG, juce::PixelRGB::indexB, -1 };
        return true;
    }

    return false;
}

/** Calls fn (r, g, b) with each pixel's plain colour in 0..255 (as ints it may
    change) and stores the result premultiplied by the unchanged alpha. */
template <typename Fn>
void forEachColour (juce::Image::BitmapData& d, Fn&& fn)
{
    ChannelLayout l;

    if (! getColourLayout (d, l))
        return;

    for (int y = 0; y < d.height; ++y)
    {
        auto* p = d.getLinePointer (y);

        for (int x = 0; x < d.width; ++x, p += d.pixelStride)
        {
            const int a = l.a >= 0 ? p[l.a] : 255;

            // Nothing can be recovered from a transparent pixel, and the division below needs a
            // non-zero alpha.
            if (a == 0)
                continue;

            int c[3] = { p[l.r], p[l.g], p[l.b] };

            // Divides the alpha out, rounded to nearest: a byte of 64 at alpha 128 becomes (64 *
            // 255 + 64) / 128 = 128.
            if (a < 255)
                for (auto& v : c)
                    v = juce::jmin (255, (v * 255 + a / 2) / a);

            fn (c[0], c[1], c[2]);

            for (auto& v : c)
            {
                // Limiting before the multiplication keeps the stored byte from rising above
                // alpha, since 255 comes out as a itself. The 128 of the example returns as (128 *
                // 128 + 127) / 255 = 64.
                v = juce::jlimit (0, 255, v);

                if (a < 255)
                    v = (v * a + 127) / 255;
            }

            p[l.r] = (juce::uint8) c[0];
            p[l.g] = (juce::uint8) c[1];
            p[l.b] = (juce::uint8) c[2];
        }
    }
}

/** One 3 x 3 pass over every channel, reading a copy. */
template <typename Fn>
void convolve3x3 (juce::Image::BitmapData& d, Fn&& kernel)
{
    if (d.width <= 0 || d.height <= 0)
        return;

    const int channels = d.pixelStride;
    // The copy is packed without the padding a bitmap line may have, so its rows are width *
    // channels bytes apart and not lineStride.
    std::vector<juce::uint8> copy ((size_t) (d.width * d.height * channels));

    for (int y = 0; y < d.height; ++y)
        std::memcpy (copy.data() + (size_t) (y * d.width * channels), d.getLinePointer (y), (size_t) (d.width * channels));

    // Coordinates past the border are pulled back to it, so edge pixels repeat and a kernel can
    // ask for neighbours anywhere.
    auto at = [&] (int x, int y, int c)
    {
        x = juce::jlimit (0, d.width - 1, x);
        y = juce::jlimit (0, d.height - 1, y);
        return (int) copy[(size_t) ((y * d.width + x) * channels + c)];
    };

    const int alphaIndex = d.pixelFormat == juce::Image::ARGB ? (int) juce::PixelARGB::indexA : -1;

    for (int y = 0; y < d.height; ++y)
    {
        auto* p = d.getLinePointer (y);

        for (int x = 0; x < d.width; ++x, p += channels)
        {
            // The kernel gets a sampler that takes offsets from the current pixel within one
            // channel. All channels are written before the colour bytes are compared with alpha,
            // because that comparison needs the new alpha.
            for (int c = 0; c < channels; ++c)
                p[c] = (juce::uint8) juce::jlimit (0, 255, kernel ([&] (int dx, int dy) { return at (x + dx, y + dy, c); }));

            // A colour byte above its alpha is not a premultiplied pixel.
            if (alphaIndex >= 0)
                for (int c = 0; c < channels; ++c)
                    p[c] = juce::jmin (p[c], p[alphaIndex]);
        }
    }
}
} // namespace

void applyStackBlur (juce::Image::BitmapData& d, int radius)
{
    if (radius < 1 || d.width <= 0 || d.height <= 0)
        return;

    // Has to come before the buffers are made, as the stack's size and the weights depend on the
    // final radius.
    radius = juce::jmin (radius, maxStackBlurRadius);
    const int channels = d.pixelStride;

    // One pair of buffers serves both passes, so the line is as long as the longer side.
    std::vector<int> line ((size_t) juce::jmax (d.width, d.height));
    std::vector<int> stack ((size_t) (2 * radius + 1));

    // Channels are interleaved, so each is blurred on its own from byte offset c in steps of a
    // whole pixel. Colour and alpha share the same weights and rounding, so a colour byte no
    // larger than its alpha stays that way.
    for (int y = 0; y < d.height; ++y)
        for (int c = 0; c < channels; ++c)
            stackBlurLine (d.getLinePointer (y) + c, d.width, channels, radius, line, stack);

    // The column pass works on the rows' result, with lineStride as the distance between values;
    // together the two passes spread a pixel in both directions.
    for (int x = 0; x < d.width; ++x)
        for (int c = 0; c < channels; ++c)
            stackBlurLine (d.getPixelPointer (x, 0) + c, d.height, d.lineStride, radius, line, stack);
}

void applyStackBlur (juce::Image& image, int radius)
{
    if (! image.isValid())
        return;

    juce::Image::BitmapData d (image, juce::Image::BitmapData::readWrite);
    applyStackBlur (d, radius);
}

void desaturate (juce::Image::BitmapData& d)
{
    ChannelLayout l;

    if (! getColourLayout (d, l))
        return;

    // On the stored bytes: the sum of thirds never exceeds the largest of them,
    // so a premultiplied pixel stays valid.
    for (int y = 0; y < d.height; ++y)
    {
        auto* p = d.getLinePointer (y);

        for (int x = 0; x < d.width; ++x, p += d.pixelStride)
        {
            // Each third is truncated before the sum, so it also fits a byte: 255 three times
            // gives 85 * 3 = 255, while 100 three times gives 99.
            const auto v = (juce::uint8) (p[l.r] / 3 + p[l.g] / 3 + p[l.b] / 3);
            p[l.r] = p[l.g] = p[l.b] = v;
        }
    }
}

void applySepia (juce::Image::BitmapData& d)
{
    forEachColour (d, [] (int& r, int& g, int& b)
    {
        // The three results are held in locals because r, g and b are references, and a write to
        // one would change the input of the next line. White gives about 344 for red, which is cut
        // to 255, and 238 for blue.
        const int nr = (int) (0.393f * (float) r + 0.769f * (float) g + 0.189f * (float) b);
        const int ng = (int) (0.349f * (float) r + 0.686f * (float) g + 0.168f * (float) b);
        const int nb = (int) (0.272f * (float) r + 0.534f * (float) g + 0.131f * (float) b);
        r = juce::jmin (255, nr);
        g = juce::jmin (255, ng);
        b = juce::jmin (255, nb);
    });
}

void applyGamma (juce::Image::BitmapData& d, float gamma)
{
    if (! std::isfinite (gamma))
        return;

    // A channel has only 256 possible values, so the power is worked out once for each and not for
    // each pixel.
    int table[256];

    for (int i = 0; i < 256; ++i)
    {
        const double v = 255.0 * std::pow ((double) i / 255.0, (double) gamma);
        // A negative gamma makes entry 0 infinite, which becomes 255. Large finite values are cut
        // to a million first, so that the conversion to int stays in range. With gamma 2, entry
        // 128 is 64.25 and is stored as 64.
        table[i] = std::isfinite (v) ? juce::jlimit (0, 255, (int) std::lround (juce::jmin (v, 1.0e6))) : 255;
    }

    forEachColour (d, [&table] (int& r, int& g, int& b)
    {
        r = table[r];
        g = table[g];
        b = table[b];
    });
}

void applyHSL (juce::Image::BitmapData& d, float hueDegrees, float saturation, float lightness)
{
    if (! std::isfinite (hueDegrees) || ! std::isfinite (saturation) || ! std::isfinite (lightness))
        return;

    // Script values: a NaN would reach the pixels' int conversions.
    float s = checkedFloat (saturation, 100.0f, -1.0e6f, 1.0e6f) / 100.0f;

    // 150 percent arrives as 1.5 and becomes 1 + 0.5 * 3 = 2.5; values up to 100 percent stay
    // linear.
    if (s > 1.0f)
        s = 1.0f + (s - 1.0f) * 3.0f;

    const float l = checkedFloat (lightness, 0.0f, -100.0f, 100.0f) / 100.0f;
    // A fraction of a full circle, which withRotatedHue takes: 90 degrees is 0.25.
    const float turn = checkedFloat (hueDegrees, 0.0f, -1.0e6f, 1.0e6f) / 360.0f;

    forEachColour (d, [=] (int& r, int& g, int& b)
    {
        float c[3] = { (float) r, (float) g, (float) b };

        // Without a turn the colour skips the conversion to hue and back, and with it that
        // conversion's rounding.
        if (turn != 0.0f)
        {
            const auto rotated = juce::Colour ((juce::uint8) r, (juce::uint8) g, (juce::uint8) b).withRotatedHue (turn);
            c[0] = rotated.getRed();
            c[1] = rotated.getGreen();
            c[2] = rotated.getBlue();
        }

        const float luma = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];

        for (auto& v : c)
        {
            // At s = 0 each channel lands on the luma, which gives grey. The limit comes before
            // the lightness step so that the step starts inside 0..255 and, with l in -1..1,
            // cannot leave it.
            v = juce::jlimit (0.0f, 255.0f, luma + (v - luma) * s);
            // A value of 100 becomes 177.5 at l = 0.5, halfway to white, and 50 at l = -0.5,
            // halfway to black.
            v = l > 0.0f ? v + (255.0f - v) * l : v * (1.0f + l);
        }

        r = juce::roundToInt (c[0]);
        g = juce::roundToInt (c[1]);
        b = juce::roundToInt (c[2]);
    });
}

void applyGradientMap (juce::Image::BitmapData& d, juce::Colour colour1, juce::Colour colour2)
{
    // Only red, green and blue are taken from the two colours; their alpha has no effect.
    const int from[3] = { colour1.getRed(), colour1.getGreen(), colour1.getBlue() };
    const int to[3] = { colour2.getRed(), colour2.getGreen(), colour2.getBlue() };

    forEachColour (d, [&] (int& r, int& g, int& b)
    {
        // Each term rounded in whole numbers, so that white sums to 255 of 256.
        const int brightness = (r * 3 + 5) / 10 + (g * 59 + 50) / 100 + (b * 11 + 50) / 100;
        // The brightness is complete before the loop writes through these pointers, so overwriting
        // r cannot disturb the other channels. From 100 to 200, white gives 100 + 100 * 255 / 256
        // = 199.
        int* c[3] = { &r, &g, &b };

        for (int i = 0; i < 3; ++i)
            *c[i] = from[i] + (to[i] - from[i]) * brightness / 256;
    });
}

void applySharpen (juce::Image::BitmapData& d)
{
    // The weights add up to 1, so a flat area keeps its value. A 100 among four 80s becomes 500 -
    // 320 = 180, while a 200 among 100s reaches 600 and is limited to 255 by convolve3x3.
    convolve3x3 (d, [] (auto px) { return 5 * px (0, 0) - px (-1, 0) - px (1, 0) - px (0, -1) - px (0, 1); });
}

void applySoften (juce::Image::BitmapData& d)
{
    convolve3x3 (d, [] (auto px)
    {
        int sum = 0;

        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                sum += px (dx, dy);

        // Whole-number division drops the remainder; nine values of at most 255 cannot average
        // above 255.
        return sum / 9;
    });
}

} // namespace ImageEffects
} // namespace taiv
