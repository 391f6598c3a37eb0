#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace rlottie
{
class Animation;
}

namespace taiv
{

class RLottieManager;

/** One Lottie animation made from its text (Lottie JSON, or Base64 of its
    zstd frame) and the image its current frame is rasterised into. No lock:
    the script side sets frame and size, the painter renders; a frame is
    rasterised only when its number changes. */
class RLottieAnimation
{
public:
    /** Texts longer than this (in UTF-8 bytes, before and after expansion)
        come from scripts and presets: they are refused before the renderer
        parses them. */
    static constexpr size_t maximumTextSize = size_t (16) * 1024 * 1024;

    /** The widest and tallest frame image, in pixels. */
    static constexpr int maxFrameSize = 16384;

    /** A text that fails to read gives an animation without frames. */
    RLottieAnimation (RLottieManager* manager, const juce::String& text);
    ~RLottieAnimation();

    /** The JSON a text stands for: itself when it starts with "{", else its
        Base64 zstd frame expanded (the text itself when it is no Base64);
        empty when it is too long or its frame does not expand. */
    static juce::String decodeText (const juce::String& text);

    /** The compact form of a JSON text: its zstd frame (with a closing zero
        byte) in Base64. */
    static juce::String createCompactText (const juce::String& json);

    void setFrameScale (float newScale);
    void setSize (int newWidth, int newHeight);

    /** Clamped to 0 ... number of frames. */
    void setFrame (int newFrame);

    bool isValid() const noexcept { return frameImage.isValid() && animation != nullptr; }

    int getNumFrames() const noexcept { return numFrames; }
    double getFrameRate() const noexcept { return frameRate; }
    int getCurrentFrame() const noexcept { return currentFrame; }
    float getFrameScale() const noexcept { return scaleFactor; }
    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }
    const juce::Image& getFrameImage() const noexcept { return frameImage; }

    /** How often a frame was rasterised (a repaint of the same frame does not count). */
    int getNumRasterisations() const noexcept { return numRasterisations; }

    /** Rasterises the current frame when it changed, then draws the image
        scaled back to width × height at g's origin. */
    void render (juce::Graphics& g);

private:
    void updateImageSize();

    int width = 0, height = 0;
    float scaleFactor = 1.0f;
    int lastRenderedFrame = -1;
    int currentFrame = 0;
    int numFrames = 0;
    double frameRate = 0.0;
    int numRasterisations = 0;
    juce::Image frameImage;
    std::unique_ptr<rlottie::Animation> animation;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RLottieAnimation)
    JUCE_DECLARE_NON_COPYABLE (RLottieAnimation)
};

} // namespace taiv
