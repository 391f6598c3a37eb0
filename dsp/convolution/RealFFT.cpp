#include "dsp/convolution/RealFFT.h"

#include <cmath>

namespace taiv::convolution
{

RealFFT::RealFFT (int newSize)
    : size (juce::jmax (2, juce::nextPowerOfTwo (newSize))),
      half (size / 2),
      fft (std::make_unique<juce::dsp::FFT> (juce::roundToInt (std::log2 ((double) half)))),
      twiddleRe ((size_t) half + 1),
      twiddleIm ((size_t) half + 1),
      packed ((size_t) half),
      transformed ((size_t) half)
{
    for (int k = 0; k <= half; ++k)
    {
        const auto angle = -2.0 * juce::MathConstants<double>::pi * (double) k / (double) size;
        twiddleRe[(size_t) k] = (float) std::cos (angle);
        twiddleIm[(size_t) k] = (float) std::sin (angle);
    }
}

void RealFFT::forward (const float* input, float* re, float* im) noexcept
{
    // Even samples as real parts, odd ones as imaginary parts: one complex
    // transform of half the length gives both halves' spectra at once.
    for (int n = 0; n < half; ++n)
        packed[(size_t) n] = { input[2 * n], input[2 * n + 1] };

    fft->perform (packed.data(), transformed.data(), false);

    for (int k = 0; k <= half; ++k)
    {
        const auto& a = transformed[(size_t) (k % half)];
        const auto& b = transformed[(size_t) ((half - k) % half)];

        // even = (a + conj b) / 2, odd = (a - conj b) / 2i
        const auto evenRe = 0.5f * (a.real() + b.real());
        const auto evenIm = 0.5f * (a.imag() - b.imag());
        const auto oddRe = 0.5f * (a.imag() + b.imag());
        const auto oddIm = -0.5f * (a.real() - b.real());

        const auto wr = twiddleRe[(size_t) k], wi = twiddleIm[(size_t) k];
        re[k] = evenRe + wr * oddRe - wi * oddIm;
        im[k] = evenIm + wr * oddIm + wi * oddRe;
    }
}

void RealFFT::inverse (const float* re, const float* im, float* output) noexcept
{
    for (int k = 0; k < half; ++k)
    {
        // a = X[k], b = conj X[half - k]
        const auto aRe = re[k], aIm = im[k];
        const auto bRe = re[half - k], bIm = -im[half - k];

        const auto evenRe = 0.5f * (aRe + bRe);
        const auto evenIm = 0.5f * (aIm + bIm);
        const auto dRe = 0.5f * (aRe - bRe);
        const auto dIm = 0.5f * (aIm - bIm);

        // odd = d / w = d * conj w
        const auto wr = twiddleRe[(size_t) k], wi = twiddleIm[(size_t) k];
        const auto oddRe = dRe * wr + dIm * wi;
        const auto oddIm = dIm * wr - dRe * wi;

        // even + i odd
        packed[(size_t) k] = { evenRe - oddIm, evenIm + oddRe };
    }

    fft->perform (packed.data(), transformed.data(), true);

    for (int n = 0; n < half; ++n)
    {
        output[2 * n] = transformed[(size_t) n].real();
        output[2 * n + 1] = transformed[(size_t) n].imag();
    }
}

} // namespace taiv::convolution
