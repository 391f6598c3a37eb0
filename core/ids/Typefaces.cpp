/*
 * Supplies the interface fonts and turns font names into juce::Font objects. Both embedded faces
 * live in one lazily created singleton, which the Oxygen getters read and the font helpers size.
 * Name lookup tries the built-in names first, then the project's lookup, then the system.
 */
#include "core/ids/Typefaces.h"

#include "core/ids/EmbeddedFonts.h"
#include "core/platform/Platform.h"

#include <juce_events/juce_events.h>

namespace taiv
{

namespace
{
/** Holds the faces until JUCE shuts down, so that their cached glyphs go with them. */
struct BuiltInFaces : public juce::DeletedAtShutdown
{
    BuiltInFaces()
        : bold (juce::Typeface::createSystemTypefaceFor (EmbeddedFonts::oxygenBold, EmbeddedFonts::oxygenBoldSize)),
          regular (juce::Typeface::createSystemTypefaceFor (EmbeddedFonts::oxygenRegular, EmbeddedFonts::oxygenRegularSize))
    {
    }

    // Resets the singleton pointer, so getInstance cannot return the deleted object.
    ~BuiltInFaces() override { clearSingletonInstance(); }

    const juce::Typeface::Ptr bold, regular;

    JUCE_DECLARE_SINGLETON (BuiltInFaces, false)
};

JUCE_IMPLEMENT_SINGLETON (BuiltInFaces)
} // namespace

juce::Typeface::Ptr Typefaces::getOxygenBold()
{
    return BuiltInFaces::getInstance()->bold;
}

juce::Typeface::Ptr Typefaces::getOxygenRegular()
{
    return BuiltInFaces::getInstance()->regular;
}

juce::Font Typefaces::getBoldFont (float height)
{
    return juce::Font (getOxygenBold()).withHeight (height);
}

juce::Font Typefaces::getRegularFont (float height)
{
    return juce::Font (getOxygenRegular()).withHeight (height);
}

juce::Font Typefaces::getMonospaceFont (float height)
{
    return juce::Font (platform::getMonospaceFontName(), height, juce::Font::plain);
}

juce::Font Typefaces::getFontForName (const juce::String& name, const juce::String& style, float height,
                                      const ProjectFontLookup& projectFonts)
{
    // Tested before the project's lookup, so an embedded font of the same name cannot replace
    // these. Only the exact style "Bold" selects the bold face; "Bold Italic" gets the regular
    // one.
    if (name == "Oxygen" || name == "Default")
        return style == "Bold" ? getBoldFont (height) : getRegularFont (height);

    if (name == "Source Code Pro")
        return getMonospaceFont (height);

    // The default argument is an empty function, and calling that would throw. A null face falls
    // through to the system font.
    if (projectFonts)
        if (auto face = projectFonts (name))
            return juce::Font (face).withHeight (height);

    return juce::Font (name, style, juce::jlimit (0.1f, 10000.0f, height));
}

juce::Font Typefaces::getBoldVersion (const juce::Font& font)
{
    // A substring test, so "Bold Italic" also counts as bold and keeps its slant.
    if (font.getTypefaceStyle().contains ("Bold"))
        return font;

    // Only the height carries over to the replacement font.
    if (font.getTypefaceName().startsWith ("Oxygen"))
        return getBoldFont (font.getHeight());

    if (font.getTypefaceName().startsWith ("Source"))
        return getMonospaceFont (font.getHeight());

    return font.boldened();
}

} // namespace taiv
