#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace taiv
{

/** The engine's own interface faces, made once from the font data built into the
    plug-in, and the rules by which font names given by a project are resolved.
    The typefaces never change once made; any thread may use them. */
struct Typefaces
{
    /** Oxygen Bold: the default face of the engine's widgets. */
    static juce::Typeface::Ptr getOxygenBold();

    /** Oxygen Regular: panels, sliders, labels and other text that is not bold. */
    static juce::Typeface::Ptr getOxygenRegular();

    static juce::Font getBoldFont (float height);
    static juce::Font getRegularFont (float height);

    /** The face that stands for "Source Code Pro" (and "Menlo" elsewhere). */
    static juce::Font getMonospaceFont (float height);

    /** Looks up a font the project embeds by name; returns null when it has none. */
    using ProjectFontLookup = std::function<juce::Typeface::Ptr (const juce::String& name)>;

    /** The font a component asks for by name: "Oxygen" and "Default" give the built-in
        faces (bold for the style "Bold"), "Source Code Pro" the monospace face, other
        names the project's own font or the system's, at a height within 0.1 .. 10000. */
    static juce::Font getFontForName (const juce::String& name, const juce::String& style, float height,
                                      const ProjectFontLookup& projectFonts = {});

    /** Bold form of a markdown text font: kept when its style is already bold; Oxygen
        gives the built-in bold face, "Source..." the monospace face, others the bold flag. */
    static juce::Font getBoldVersion (const juce::Font& font);
};

} // namespace taiv
