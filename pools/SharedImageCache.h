#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace taiv
{

/** The decoded images of every pool in the process, keyed by their reference's
    hash code, so two plug-in instances loading one file share its pixels for a
    while. Kept here rather than in JUCE's image cache, whose add starts its timer
    before taking its lock and so races when two loader threads add at once.
    Every call takes one process-wide lock; no timer, no message thread: images
    nobody else holds are dropped once unused for a few seconds, at the next call. */
namespace SharedImageCache
{
    /** Adds a valid image under the hash code (an invalid one is ignored). Any thread. */
    void add (const juce::Image& image, juce::int64 hashCode);

    /** The image under the hash code, or an invalid one. Any thread. */
    juce::Image get (juce::int64 hashCode);

    /** The image decoded from these encoded bytes by an earlier call, or one
        decoded now by decode and kept for the next caller: every instance
        reading the same embedded image shares one copy of its pixels, which
        nobody may draw into. Any thread; decode runs outside the lock, so two
        first callers may both decode and the later one's copy is dropped. */
    juce::Image getOrDecode (const juce::MemoryBlock& encoded, const std::function<juce::Image()>& decode);

    /** Drops every image that only the cache holds. Any thread. */
    void releaseUnused();

    /** How many images the cache holds (tests and statistics). */
    int getNumImages();
}

} // namespace taiv
