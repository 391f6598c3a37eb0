#pragma once

#include "core/MainControllerBase.h"
#include "core/RLottieManager.h"

#include <juce_graphics/juce_graphics.h>

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace taiv
{

/** The controller's fonts: the embedded custom faces with their ids, the
    default font, the global look-and-feel's font and the Lottie manager.
    Read while painting on the message thread; changed at start-up and by the
    script call that sets the global font. The default fonts are made on first
    use: making the first in-memory face has JUCE scan every system font, which
    an instance that never paints (a host's scan, a headless render) skips. */
struct MainControllerBase::FontState
{
    /** The default font, made the first time anything asks for it, with the
        last name given to setGlobalFont applied. */
    juce::Font getDefaultFont();
    juce::Font getLookAndFeelFont();

    /** Keeps the name; the font is looked up on the next request for the default
        font, for the same reason as the defaults ("Default" changes nothing). */
    void setGlobalFontName (const juce::String& name);

    /** findFontByName for every name but "Default". */
    juce::Font findNamedFont (const juce::String& name, float height);

    using CustomFonts = std::vector<std::pair<juce::Typeface::Ptr, juce::Identifier>>;

    /** The embedded faces with their ids, made from the tree the first time
        anything asks for them, for the same reason as the defaults. */
    const CustomFonts& getCustomFonts();

    /** Keeps the tree; its faces are made on the next request. */
    void setCustomFontTree (const juce::ValueTree& tree);

    juce::ValueTree customFontTree { "CustomFonts" };
    std::unique_ptr<TaivRLottieManager> lottieManager;

private:
    void makeDefaults();
    void applyGlobalFontName();

    std::mutex customFontLock;
    CustomFonts customFonts;
    bool customFontsMade = true;

    std::once_flag defaultsMade;
    std::mutex defaultFontLock;
    std::optional<juce::String> globalFontName;
    juce::Font defaultFont;
    juce::Font lookAndFeelFont;
};

} // namespace taiv
