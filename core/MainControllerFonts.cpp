/*
 * Finds fonts by name for the controller and builds them as late as it can. The setters store only
 * a tree or a name; a getter makes the faces and default fonts when it first needs them, and the
 * next request for a default font resolves a stored global name. One lock guards the embedded
 * faces, another the defaults. Resolving a global name takes the face lock while the default lock
 * is held, so code under the face lock must not ask for a default font.
 */
#include "core/MainControllerFonts.h"

#include "core/ids/Typefaces.h"

namespace taiv
{

void MainControllerBase::FontState::makeDefaults()
{
    // Must run before applyGlobalFontName: made later, the defaults would overwrite the chosen
    // font. Threads that arrive meanwhile wait in call_once until both fonts are set.
    std::call_once (defaultsMade, [this]
    {
        defaultFont = Typefaces::getRegularFont (13.0f);
        lookAndFeelFont = defaultFont;
    });
}

// The caller holds defaultFontLock.
void MainControllerBase::FontState::applyGlobalFontName()
{
    if (! globalFontName.has_value())
        return;

    // The exchange empties the pending name, so it is looked up once and a font tree loaded
    // afterwards does not change the result. An empty name brings back the regular font at height
    // 13.
    const auto name = *std::exchange (globalFontName, std::nullopt);
    defaultFont = name.isEmpty() ? Typefaces::getRegularFont (13.0f) : findNamedFont (name, 14.0f);

    if (! (lookAndFeelFont == defaultFont))
        lookAndFeelFont = defaultFont;
}

juce::Font MainControllerBase::FontState::getDefaultFont()
{
    makeDefaults();
    const std::lock_guard<std::mutex> sl (defaultFontLock);
    applyGlobalFontName();
    return defaultFont;
}

juce::Font MainControllerBase::FontState::getLookAndFeelFont()
{
    makeDefaults();
    const std::lock_guard<std::mutex> sl (defaultFontLock);
    applyGlobalFontName();
    return lookAndFeelFont;
}

// An empty name is stored too and resets the default font later, while "Default" leaves a name
// that is still pending in place.
void MainControllerBase::FontState::setGlobalFontName (const juce::String& name)
{
    // Each other name replaces what came before, so only the last one counts.
    if (name == "Default")
        return;

    const std::lock_guard<std::mutex> sl (defaultFontLock);
    globalFontName = name;
}

void MainControllerBase::FontState::setCustomFontTree (const juce::ValueTree& tree)
{
    const std::lock_guard<std::mutex> sl (customFontLock);
    customFontTree = tree;
    customFonts.clear();
    // Makes getCustomFonts read the new tree. The flag starts out true, so before a tree is set
    // the list is simply empty.
    customFontsMade = false;
}

const MainControllerBase::FontState::CustomFonts& MainControllerBase::FontState::getCustomFonts()
{
    const std::lock_guard<std::mutex> sl (customFontLock);

    if (customFontsMade)
        return customFonts;

    // Set before the loop, so that an empty list or one cut short also counts as made.
    customFontsMade = true;

    for (int i = 0; i < customFontTree.getNumChildren(); ++i)
    {
        const auto child = customFontTree.getChild (i);
        const auto* block = child.getProperty ("Data").getBinaryData();

        // The first child without font data ends the list.
        if (block == nullptr)
            break;

        const auto fontId = child.getProperty ("FontId").toString();
        auto face = juce::Typeface::createSystemTypefaceFor (block->getData(), block->getSize());
        // A null face is added as well, which is why readers of the list test for it.
        customFonts.emplace_back (face, fontId.isNotEmpty() ? juce::Identifier (fontId) : juce::Identifier());
    }

    return customFonts;
}

juce::Font MainControllerBase::findFontByName (const juce::String& name, float height) const
{
    // The height is ignored for this name: the default font keeps its own.
    if (name == "Default")
        return fontState->getDefaultFont();

    return fontState->findNamedFont (name, height);
}

juce::Font MainControllerBase::FontState::findNamedFont (const juce::String& name, float height)
{
    if (name.isEmpty())
        return juce::Font (height);

    // An id may carry " Bold" itself: the whole name is tried first, unstyled.
    const auto& fonts = getCustomFonts();

    for (const auto& [face, fontId] : fonts)
        if (face != nullptr && fontId.isValid() && fontId.toString() == name)
            return juce::Font (face).withHeight (height);

    // Without an exact id the style words become flags: "Mono Bold" looks for "Mono" and adds bold
    // to the font it finds.
    const auto bold = name.contains (" Bold");
    const auto italic = name.contains (" Italic");
    const auto base = name.replace (" Bold", "").replace (" Italic", "");

    juce::Font result;
    auto found = false;

    for (const auto& [face, fontId] : fonts)
    {
        if (face == nullptr)
            continue;

        // A face with an id answers to that id alone; the typeface's own name counts only when
        // there is none.
        const auto candidate = fontId.isValid() ? fontId.toString() : face->getName();

        if (candidate == base)
        {
            result = juce::Font (face).withHeight (height);
            found = true;
            break;
        }
    }

    if (! found)
        result = juce::Font (base, height, juce::Font::plain);

    // The style is added to the flags the font already has, so a face that is bold by itself stays
    // bold.
    auto flags = result.getStyleFlags();

    if (bold)
        flags |= juce::Font::bold;

    if (italic)
        flags |= juce::Font::italic;

    result.setStyleFlags (flags);
    return result;
}

void MainControllerBase::setGlobalFont (const juce::String& name)
{
    // Looked up on the next request: a script sets it in onInit, long before
    // anything draws.
    fontState->setGlobalFontName (name);
}

juce::Font MainControllerBase::getDefaultFont() const
{
    return fontState->getDefaultFont();
}

juce::Font MainControllerBase::getGlobalLookAndFeelFont() const
{
    return fontState->getLookAndFeelFont();
}

void MainControllerBase::loadEmbeddedFonts (const juce::ValueTree& fontTree)
{
    fontState->setCustomFontTree (fontTree);
}

int MainControllerBase::getNumCustomFonts() const noexcept
{
    return (int) fontState->getCustomFonts().size();
}

juce::StringArray MainControllerBase::getCustomFontNames() const
{
    juce::StringArray names;

    // One entry for each face, an empty string where neither id nor face exists, so the names line
    // up with getNumCustomFonts.
    for (const auto& [face, fontId] : fontState->getCustomFonts())
        names.add (fontId.isValid() ? fontId.toString() : (face != nullptr ? face->getName() : juce::String()));

    return names;
}

const juce::ValueTree& MainControllerBase::getCustomFontTree() const noexcept
{
    return fontState->customFontTree;
}

juce::WeakReference<RLottieManager> MainControllerBase::obtainLottieManager()
{
    if (fontState->lottieManager == nullptr)
        fontState->lottieManager = std::make_unique<TaivRLottieManager> (this);

    return juce::WeakReference<RLottieManager> (fontState->lottieManager.get());
}

} // namespace taiv
