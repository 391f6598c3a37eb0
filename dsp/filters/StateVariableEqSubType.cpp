/*
 * Turns frequency, Q and linear gain into the mix weights and core coefficients of one equaliser
 * band. updateCoefficients writes only target, and the inline processing glides smoothed towards
 * it. That processing never reads type, so a setType call is heard only after the next
 * updateCoefficients.
 */
#include "dsp/filters/StateVariableEqSubType.h"

#include <cmath>

namespace taiv
{

juce::Identifier StateVariableEqSubType::getStaticId()
{
    static const juce::Identifier id ("svf_eq");
    return id;
}

juce::StringArray StateVariableEqSubType::getModes() { return { "LowPass", "HighPass", "LowShelf", "HighShelf", "Peak" }; }

FilterDisplayKind StateVariableEqSubType::getDisplayKind (int mode) noexcept
{
    switch (mode)
    {
        case LowPass:   return FilterDisplayKind::LowPass;
        case HighPass:  return FilterDisplayKind::HighPass;
        case LowShelf:  return FilterDisplayKind::LowShelf;
        case HighShelf: return FilterDisplayKind::HighShelf;
        case Peak:      return FilterDisplayKind::Peak;
        default:        return FilterDisplayKind::ButterworthLowPass;
    }
}

void StateVariableEqSubType::reset (int numChannels) noexcept
{
    const auto n = juce::jlimit (0, FilterLimits::maxChannels, numChannels);

    for (int c = 0; c < n; ++c)
        ic1[c] = ic2[c] = 0.0;
}

void StateVariableEqSubType::updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept
{
    // Zero or negative gain has no usable logarithm, so it takes the -100 dB floor.
    auto dB = gain > 0.0 ? 20.0 * std::log10 (gain) : -100.0;

    if (dB <= -100.0)
        dB = -100.0;

    // A is the square root of the linear gain: gain 4 is about 12.04 dB, so A is 2 and A * A is 4
    // again.
    const auto A = std::pow (10.0, dB / 40.0);
    const auto s = std::sqrt (A);
    auto g = std::tan (frequency / sampleRate * 3.141592653589793);
    auto k = 1.0 / q;

    switch (type)
    {
        case LowPass:
            target.m0 = 0.0;
            target.m1 = 0.0;
            target.m2 = 1.0;
            break;
        case HighPass:
            target.m0 = 1.0;
            target.m1 = -k;
            target.m2 = -1.0;
            break;
        case LowShelf:
            g /= s;
            target.m0 = 1.0;
            target.m1 = k * (A - 1.0);
            target.m2 = A * A - 1.0;
            break;
        case HighShelf:
            g *= s;
            target.m0 = A * A;
            target.m1 = k * A * (1.0 - A);
            target.m2 = 1.0 - A * A;
            break;
        case Peak:
            // At the centre frequency the band-pass is the input / k, so the output is 1 + (A * A
            // - 1) times the input, the full gain.
            k = 1.0 / (q * A);
            target.m0 = 1.0;
            target.m1 = k * (A * A - 1.0);
            target.m2 = 0.0;
            break;
        default:
            break;
    }

    // Must follow the switch, as the shelves change g and the peak changes k.
    target.a1 = 1.0 / (1.0 + g * (g + k));
    target.a2 = g * target.a1;
    target.a3 = g * target.a2;
}

} // namespace taiv
