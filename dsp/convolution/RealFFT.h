#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

namespace taiv::convolution
{

/** A real FFT of a power-of-two size N (at least 2), run as a complex FFT of
    N / 2 points over juce::dsp::FFT. Spectra are N / 2 + 1 bins in two arrays,
    real and imaginary parts. Twiddles and scratch are made at construction, so
    transforming never allocates. One thread at a time: JUCE's engine guards
    each instance with a spin lock, which stays uncontended because every
    convolver stage owns its own transform. */
class RealFFT
{
public:
    explicit RealFFT (int size);

    int getSize() const noexcept { return size; }
    int getNumBins() const noexcept { return half + 1; }

    /** size samples in, getNumBins() bins out. */
    void forward (const float* input, float* re, float* im) noexcept;

    /** getNumBins() bins in, size samples out; inverse (forward (x)) == x. */
    void inverse (const float* re, const float* im, float* output) noexcept;

private:
    using Complex = juce::dsp::Complex<float>;

    int size = 0, half = 0;
    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> twiddleRe, twiddleIm;
    std::vector<Complex> packed, transformed;

    JUCE_DECLARE_NON_COPYABLE (RealFFT)
};

} // namespace taiv::convolution
