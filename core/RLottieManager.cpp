#include "core/RLottieManager.h"

#include <rlottie.h>

namespace taiv
{

std::unique_ptr<rlottie::Animation> RLottieManager::createAnimation (const juce::String& json, const juce::String& cacheKey) const
{
    if (json.isEmpty())
        return nullptr;

    // An empty key turns the renderer's cache off: edited data is never
    // served from an older parse.
    return rlottie::Animation::loadFromData (json.toStdString(), cacheKey.toStdString(), "", cacheKey.isNotEmpty());
}

TaivRLottieManager::TaivRLottieManager (MainControllerBase* mc)
    : ControlledObject (mc)
{
}

} // namespace taiv
