#include "core/util/ImageNoise.h"

#include <cmath>

namespace taiv
{

void addImageNoise (juce::Image::BitmapData& pixels, float strength)
{
    // A single-channel image has no colour bytes; writing three per pixel would
    // run past its memory.
    if (pixels.width <= 0 || pixels.height <= 0 || pixels.pixelStride < 3)
        return;

    juce::Random r;
    r.setSeedRandomly();

    for (int y = 0; y < pixels.height; ++y)
    {
        for (int x = 0; x < pixels.width; ++x)
        {
            auto* pixel = pixels.data + y * pixels.lineStride + x * pixels.pixelStride;
            const float n = (2.0f * r.nextFloat() - 1.0f) * strength * 128.0f;
            const int offset = (int) std::lrintf (n);

            for (int i : { 2, 1, 0 })
            {
                const int v = pixel[i] + offset;
                pixel[i] = (juce::uint8) (v >= 256 ? 255 : (v <= 0 ? 0 : v));
            }
        }
    }
}

} // namespace taiv
