#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace taiv::host
{

/** WAV in and out for the headless host. Written files are 32-bit float so
    that a round trip loses nothing. */
struct AudioFiles
{
    static juce::Result readWav (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate);
    static juce::Result writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate);
};

} // namespace taiv::host
