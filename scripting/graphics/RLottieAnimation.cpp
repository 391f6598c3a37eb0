#include "scripting/graphics/RLottieAnimation.h"

#include "codec/zstd/ZCompressor.h"
#include "core/RLottieManager.h"
#include "core/util/Base64.h"
#include "core/util/CheckedNumber.h"
#include "scripting/graphics/DrawActions.h"

#include <rlottie.h>

#include <limits>
#include <utility>

namespace taiv
{

namespace
{
using LottieTextCompressor = zstd::ZCompressor<zstd::NoDictionaryProvider<void>>;
}

RLottieAnimation::RLottieAnimation (RLottieManager* manager, const juce::String& text)
{
    const auto json = decodeText (text);

    if (manager == nullptr || json.isEmpty())
        return;

    animation = manager->createAnimation (json, juce::String (json.hashCode()));

    if (animation != nullptr)
    {
        // The file's own count: far beyond any animation's length it is clamped.
        numFrames = (int) juce::jmin (animation->totalFrame(), (size_t) std::numeric_limits<int>::max());
        frameRate = animation->frameRate();
    }
}

RLottieAnimation::~RLottieAnimation()
{
    // Waits for a render already inside; only a Ptr held for the paint keeps
    // a painter from entering after this.
    const juce::ScopedLock sl (lock);
    masterReference.clear();
    animation.reset();
    frameImage = {};
}

void RLottieAnimation::Slot::set (Ptr newAnimation)
{
    Ptr old;

    {
        const juce::SpinLock::ScopedLockType sl (lock);
        old = std::exchange (current, std::move (newAnimation));
    }

    // Freed outside the lock (or later, by the paint that still holds it).
    old.reset();
}

RLottieAnimation::Ptr RLottieAnimation::Slot::get() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return current;
}

juce::String RLottieAnimation::decodeText (const juce::String& text)
{
    if (text.getNumBytesAsUTF8() > maximumTextSize)
        return {};

    if (text.startsWith ("{"))
        return text;

    juce::MemoryBlock frame;

    // The claimed byte count would size the block: a forged one is no frame.
    if (! base64::decode (text, frame, maximumTextSize))
        return text;

    LottieTextCompressor compressor (LottieTextCompressor::expandOnly, 19);
    compressor.setMaximumContentSize (maximumTextSize);

    juce::String json;

    if (compressor.expand (frame, json).failed())
        return {};

    return json;
}

juce::String RLottieAnimation::createCompactText (const juce::String& json)
{
    LottieTextCompressor compressor (LottieTextCompressor::compressOnly, 19);
    juce::MemoryBlock frame;

    if (compressor.compress (json, frame).failed())
        return {};

    return frame.toBase64Encoding();
}

bool RLottieAnimation::isValid() const
{
    const juce::ScopedLock sl (lock);
    return frameImage.isValid() && animation != nullptr;
}

int RLottieAnimation::getCurrentFrame() const
{
    const juce::ScopedLock sl (lock);
    return currentFrame;
}

float RLottieAnimation::getFrameScale() const
{
    const juce::ScopedLock sl (lock);
    return scaleFactor;
}

int RLottieAnimation::getWidth() const
{
    const juce::ScopedLock sl (lock);
    return width;
}

int RLottieAnimation::getHeight() const
{
    const juce::ScopedLock sl (lock);
    return height;
}

juce::Image RLottieAnimation::getFrameImage() const
{
    const juce::ScopedLock sl (lock);
    return frameImage;
}

int RLottieAnimation::getNumRasterisations() const
{
    const juce::ScopedLock sl (lock);
    return numRasterisations;
}

void RLottieAnimation::setFrameScale (float newScale)
{
    const juce::ScopedLock sl (lock);

    if (newScale == scaleFactor)
        return;

    scaleFactor = newScale;
    updateImageSize();
}

void RLottieAnimation::setSize (int newWidth, int newHeight)
{
    const juce::ScopedLock sl (lock);
    width = newWidth;
    height = newHeight;
    updateImageSize();
}

void RLottieAnimation::setFrame (int newFrame)
{
    const juce::ScopedLock sl (lock);
    currentFrame = juce::jlimit (0, juce::jmax (0, numFrames), newFrame);
}

void RLottieAnimation::updateImageSize()
{
    // A scale from a script may be anything: no frame larger than a screen.
    const auto wanted = juce::Point<int> (checkedRoundToInt ((double) width * scaleFactor, 0, 0, std::numeric_limits<int>::max()),
                                          checkedRoundToInt ((double) height * scaleFactor, 0, 0, std::numeric_limits<int>::max()));
    auto w = juce::jmin (wanted.x, maxFrameSize), h = juce::jmin (wanted.y, maxFrameSize);

    // Nor more pixels than an image made to draw a component has.
    if ((juce::int64) w * (juce::int64) h > DrawActions::maxImagePixels)
    {
        const auto f = DrawActions::getImageScale (w, h);
        w = (int) ((double) w * f);
        h = (int) ((double) h * f);
    }

    // A cut frame is drawn stretched over the whole size.
    frameIsCut = w != wanted.x || h != wanted.y;

    const auto current = frameImage.isValid() ? frameImage.getBounds() : juce::Rectangle<int>();

    if (current.getWidth() == w && current.getHeight() == h)
        return;

    frameImage = (w > 0 && h > 0) ? juce::Image (juce::Image::ARGB, w, h, true) : juce::Image();
    lastRenderedFrame = -1;
}

void RLottieAnimation::render (juce::Graphics& g)
{
    // Held while drawing as well: a resize on the script's thread must not
    // reallocate the image the rasteriser writes, nor free it mid-draw.
    const juce::ScopedLock sl (lock);

    if (animation != nullptr && frameImage.isValid() && juce::isPositiveAndNotGreaterThan (currentFrame, numFrames)
        && currentFrame != lastRenderedFrame)
    {
        juce::Image::BitmapData pixels (frameImage, juce::Image::BitmapData::readWrite);
        rlottie::Surface surface (reinterpret_cast<uint32_t*> (pixels.data), (size_t) frameImage.getWidth(),
                                  (size_t) frameImage.getHeight(), (size_t) pixels.lineStride);
        animation->renderSync ((size_t) currentFrame, surface);
        lastRenderedFrame = currentFrame;
        ++numRasterisations;
    }

    if (! frameImage.isValid() || g.getClipBounds().isEmpty())
        return;

    if (frameIsCut)
        g.drawImageTransformed (frameImage, juce::AffineTransform::scale ((float) width / (float) frameImage.getWidth(),
                                                                          (float) height / (float) frameImage.getHeight()));
    else
        g.drawImageTransformed (frameImage, juce::AffineTransform::scale (1.0f / scaleFactor));
}

} // namespace taiv
