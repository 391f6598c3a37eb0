/*
 * Computes the crossover's coefficients and clears its histories. Both sections share one
 * denominator and one cut-off, so a single update serves every mode and their outputs can simply
 * be added for the all-pass. An update leaves the histories alone, so the cut-off can move while
 * audio runs.
 */
#include "dsp/filters/LinkwitzRiley.h"

#include <cmath>

namespace taiv
{

juce::Identifier LinkwitzRiley::getStaticId()
{
    static const juce::Identifier id ("linkwitzriley");
    return id;
}

juce::StringArray LinkwitzRiley::getModes() { return { "LP", "HP", "AP" }; }

FilterDisplayKind LinkwitzRiley::getDisplayKind (int mode) noexcept
{
    switch (mode)
    {
        case HP: return FilterDisplayKind::HighPass;
        case AP: return FilterDisplayKind::AllPass;
        default: return FilterDisplayKind::ButterworthLowPass;
    }
}

void LinkwitzRiley::reset (int numChannels) noexcept
{
    const auto n = juce::jlimit (0, FilterLimits::maxChannels, numChannels);

    for (int c = 0; c < n; ++c)
        for (int i = 0; i < 8; ++i)
            hpHistory[c][i] = lpHistory[c][i] = 0.0;
}

void LinkwitzRiley::updateCoefficients (double sampleRate, double frequency, double, double) noexcept
{
    constexpr double pi = 3.141592653589793;
    constexpr double sqrt2 = 1.4142135623730951;

    // The frequency must lie above 0 and below half the sample rate: at 0, wc / t is 0 / 0, and
    // past half the tangent turns negative.
    const auto t = std::tan (pi * frequency / sampleRate);
    const auto wc = 2.0 * pi * frequency;
    const auto k = wc / t;

    const auto wc2 = wc * wc, wc3 = wc2 * wc, wc4 = wc2 * wc2;
    const auto k2 = k * k, k3 = k2 * k, k4 = k2 * k2;
    // Equals (k2 + sqrt2 wc k + wc2) squared, the a0 that everything below is divided by. At a
    // quarter of the sample rate k equals wc, so a1 and a3 are 0, a2 is 0.343 and a4 is 0.029.
    const auto d = k4 + 2.0 * sqrt2 * wc * k3 + 4.0 * wc2 * k2 + 2.0 * sqrt2 * wc3 * k + wc4;

    denominator[0] = 4.0 * (wc4 + sqrt2 * wc3 * k - sqrt2 * wc * k3 - k4) / d;
    denominator[1] = (6.0 * wc4 - 8.0 * wc2 * k2 + 6.0 * k4) / d;
    denominator[2] = 4.0 * (wc4 - sqrt2 * wc3 * k + sqrt2 * wc * k3 - k4) / d;
    denominator[3] = (k4 - 2.0 * sqrt2 * wc * k3 + 4.0 * wc2 * k2 - 2.0 * sqrt2 * wc3 * k + wc4) / d;

    const double pattern[5] = { 1.0, 4.0, 6.0, 4.0, 1.0 };

    for (int i = 0; i < 5; ++i)
    {
        lpNumerator[i] = wc4 / d * pattern[i];
        // Alternating signs make the high-pass taps sum to 0, so a constant input is blocked.
        hpNumerator[i] = k4 / d * pattern[i] * ((i & 1) != 0 ? -1.0 : 1.0);
    }
}

} // namespace taiv
