#pragma once

#include "core/MainController.h"
#include "core/RLottieManager.h"

#include <juce_graphics/juce_graphics.h>

#include <utility>
#include <vector>

namespace taiv
{

/** The controller's fonts: the embedded custom faces with their ids, the
    default font, the global look-and-feel's font and the Lottie manager.
    Read while painting on the message thread; changed at start-up and by the
    script call that sets the global font. */
struct MainController::FontState
{
    FontState();

    std::vector<std::pair<juce::Typeface::Ptr, juce::Identifier>> customFonts;
    juce::ValueTree customFontTree { "CustomFonts" };
    juce::Font defaultFont;
    juce::Font lookAndFeelFont;
    std::unique_ptr<TaivRLottieManager> lottieManager;
};

} // namespace taiv
