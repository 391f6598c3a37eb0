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
    zstd frame) and the image its current frame is rasterised into. The
    script's thread sets frame, scale and size while a painter renders: one
    lock keeps the frame image from being reallocated under the rasteriser.
    A frame is rasterised only when its number changes. A painter on another
    thread than the owner's holds it through a Ptr, so that a replaced
    animation lives until its last paint ends (see Slot). */
class RLottieAnimation
{
public:
    using Ptr = std::shared_ptr<RLottieAnimation>;

    /** Where an owner keeps its current animation: set, replaced or removed
        on one thread, taken for a paint on another; the animation a paint
        took stays alive until that paint lets go of it. */
    class Slot
    {
    public:
        void set (Ptr newAnimation);
        Ptr get() const;

    private:
        mutable juce::SpinLock lock;
        Ptr current;
    };

    /** Texts longer than this (in UTF-8 bytes, before and after expansion)
        come from scripts and presets: they are refused before the renderer
        parses them. */
    static constexpr size_t maximumTextSize = size_t (16) * 1024 * 1024;

    /** The widest and tallest frame image, in pixels (and no more pixels than
        DrawActions::maxImagePixels): a larger size gets a smaller frame,
        drawn stretched over it. */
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

    bool isValid() const;

    int getNumFrames() const noexcept { return numFrames; }
    double getFrameRate() const noexcept { return frameRate; }
    int getCurrentFrame() const;
    float getFrameScale() const;
    int getWidth() const;
    int getHeight() const;

    /** The image itself (shared, not copied). */
    juce::Image getFrameImage() const;

    /** How often a frame was rasterised (a repaint of the same frame does not count). */
    int getNumRasterisations() const;

    /** Rasterises the current frame when it changed, then draws the image
        scaled back to width × height at g's origin. */
    void render (juce::Graphics& g);

private:
    void updateImageSize();

    // Guards the fields up to the frame image; counts and handle are set at construction.
    juce::CriticalSection lock;
    int width = 0, height = 0;
    float scaleFactor = 1.0f;
    int lastRenderedFrame = -1;
    int currentFrame = 0;
    int numRasterisations = 0;
    juce::Image frameImage;
    bool frameIsCut = false;

    int numFrames = 0;
    double frameRate = 0.0;
    std::unique_ptr<rlottie::Animation> animation;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RLottieAnimation)
    JUCE_DECLARE_NON_COPYABLE (RLottieAnimation)
};

} // namespace taiv
