#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace taiv::audioformats
{

/** JUCE's basic formats in its order, with one guard: an AIFF file whose
    marker chunk claims more markers than it (or the file) holds, or more
    than maxAiffMarkers, is no audio file. JUCE's reader files every marker with a
    linear search, so a forged count in a file of a hundred bytes keeps the
    reading thread busy for minutes. */
void registerBasicFormats (juce::AudioFormatManager& manager);

constexpr int maxAiffMarkers = 4096;

/** False when the stream is an AIFF file with such a marker chunk; the
    stream's position is kept. */
bool hasPlausibleAiffMarkers (juce::InputStream& stream);

} // namespace taiv::audioformats
