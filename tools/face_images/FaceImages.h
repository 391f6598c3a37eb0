#pragma once

#include <juce_graphics/juce_graphics.h>

/** The product's images, drawn at build time with JUCE's software renderer
    and written as PNG into the packer's image input. Same inputs, same bytes:
    nothing here reads the clock, the desktop or a random source. */
namespace taiv::face
{

/** The face's colours. The interface script and the face tests use the same
    values, so a solid area of the editor can be checked against them. */
namespace Palette
{
    inline constexpr juce::uint32 background = 0xff1c1e22; // the window
    inline constexpr juce::uint32 header = 0xff25282d;     // the band under logo and preset menu
    inline constexpr juce::uint32 well = 0xff141518;       // knob wells and the meter's back
    inline constexpr juce::uint32 cap = 0xff3b4048;        // knob caps
    inline constexpr juce::uint32 track = 0xff2c3036;      // knob arcs at rest
    inline constexpr juce::uint32 accent = 0xffe8a33d;     // value arcs, pointer, meter bar
    inline constexpr juce::uint32 text = 0xffd8dade;       // labels and names
    inline constexpr juce::uint32 dimText = 0xff8a8f98;    // scale figures
    inline constexpr juce::uint32 panel = 0xff2f333a;      // preset menu and settings page
    inline constexpr juce::uint32 line = 0xff3a3e45;       // separators
}

/** Where the images and the script's components sit, at zoom 1. */
namespace Layout
{
    inline constexpr int width = 813, height = 306;
    inline constexpr int headerHeight = 52;
    inline constexpr int knobSize = 96;                    // one filmstrip frame
    inline constexpr int knobFrames = 64;
    inline constexpr int knobY = 96;
    inline constexpr int knobX[] = { 44, 190, 336, 482 }; // Input, Release, Mix, Output
    inline constexpr int logoX = 20, logoY = 12;
    inline constexpr int labelY = 204;                     // label row under the knobs
    inline constexpr int meterFaceX = 640, meterFaceY = 74, meterFaceW = 140, meterFaceH = 200;
    inline constexpr int meterX = 690, meterY = 90, meterW = 40, meterH = 160; // the bar's well
    inline constexpr float meterRangeDb = 24.0f;           // the bar's full length
}

/** The face's typeface, read from a font file (the project's own); null when
    the file holds none. Text drawn with it is the same on every machine. */
juce::Typeface::Ptr loadTypeface (const juce::File& fontFile);

juce::Image createBackground (juce::Typeface::Ptr face);
juce::Image createLogo (juce::Typeface::Ptr face);

/** knobFrames frames of knobSize square, stacked from the lowest value down. */
juce::Image createKnobStrip();

/** The meter's frame with its dB scale; the script's panel draws the bar into its well. */
juce::Image createMeterFace (juce::Typeface::Ptr face);

/** The overlay drawn over what lies under it: an opaque image of the overlay's
    size. The editor copies opaque images where it would blend transparent
    ones, which is most of the cost of its first paint. */
juce::Image flattenOnto (const juce::Image& overlay, const juce::Image& under);

/** Every frame of the strip flattened onto the same square under it. */
juce::Image flattenStripOnto (const juce::Image& strip, const juce::Image& square);

/** The images the face shows, by file name, each opaque and flattened onto
    what lies under it there: "Background.png", "Logo.png", "Knob.png" (the
    main knobs, over their wells), "KnobPanel.png" (the settings page's knobs,
    over its panel) and "MeterFace.png". Fails when the main knobs do not all
    sit on the same square of the background, which one strip cannot show. */
juce::Result createImages (juce::Typeface::Ptr face, juce::Array<std::pair<juce::String, juce::Image>>& images);

/** Writes the images of createImages as PNG into the folder. */
juce::Result writeImages (const juce::File& folder, juce::Typeface::Ptr face);

} // namespace taiv::face
