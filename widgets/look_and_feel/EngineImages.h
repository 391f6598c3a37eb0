#pragma once

#include <juce_graphics/juce_graphics.h>

namespace taiv
{

/** The small images the engine's look-and-feels draw, painted here once and
    shared through the engine's image cache (every caller gets the same
    pixels). Not JUCE's: its timer runs from the first image on, and JUCE
    destroys it at the plug-in's last release on whatever thread the host
    releases from, where a running timer is a fault. */
struct EngineImages
{
    /** 32 × 64: two 32 × 32 frames of a tick box, unticked on top, ticked below. */
    static juce::Image getToggleFilmstrip();

    /** 18 × 18 tick box for white-on-dark drawing: ticked, or an empty outline. */
    static juce::Image getTickBox (bool ticked);
};

} // namespace taiv
