#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace taiv
{

/** Fundamental frequency of samples [start, start + numSamples) of the buffer, in Hz
    at the given sample rate, or 0 when no pitch is found. Two channels are averaged.
    Allocates its work arrays: never call it on the audio thread. The caller keeps
    the range inside the buffer. */
double detectPitch (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples, double sampleRate);

/** Wavelet pitch estimate of count samples from start, as if they ran at 44100 Hz;
    only the largest power of two not above count is analysed. Returns 0 for no pitch. */
double estimateWaveletPitch (const float* samples, int start, int count);

} // namespace taiv
