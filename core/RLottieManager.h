#pragma once

#include "core/ControlledObject.h"
#include "core/util/ImageFileHeader.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace rlottie
{
class Animation;
}

namespace taiv
{

/** What Lottie animations and their preview hold on to: the renderer that
    turns animation data into frames. Held by weak reference; animations read
    an empty reference once the controller is gone. */
class RLottieManager
{
public:
    virtual ~RLottieManager() { masterReference.clear(); }

    virtual juce::File getLibraryFolder() const = 0;

    /** Empty while the renderer works; it is part of the program, so always. */
    const juce::String& getError() const noexcept { return error; }

    /** An animation from its JSON text, or null when the text is no animation.
        Its embedded images are decoded through imageFile::decode, within
        maxImagePixels together; one that is not is left out (logged with its
        reason) and the animation drawn without it. */
    std::unique_ptr<rlottie::Animation> createAnimation (const juce::String& json, const juce::String& cacheKey) const;

    /** The most pixels an animation's images have together: the most one image has. */
    static constexpr juce::int64 maxImagePixels = imageFile::maxPixels;

protected:
    juce::String error;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RLottieManager)
};

/** The controller's Lottie manager; not in its list of controlled objects. */
class TaivRLottieManager : public RLottieManager,
                           public ControlledObject
{
public:
    explicit TaivRLottieManager (MainControllerBase* mc);

    juce::File getLibraryFolder() const override { return juce::File ("/usr/local/lib/"); }
};

} // namespace taiv
