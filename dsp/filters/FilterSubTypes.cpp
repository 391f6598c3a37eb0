/*
 * Turns frequency, Q and gain into the coefficients of three filter types and supplies their mode
 * names, display kinds and state clearing. The shell applies the mode before it calls
 * updateCoefficients, because the state-variable and biquad coefficients depend on it. Display
 * kinds are chosen apart from the audio coefficients, so a drawn curve can differ from the sound.
 * Coefficient updates leave the sample histories alone.
 */
#include "dsp/filters/SimpleOnePoleSubType.h"
#include "dsp/filters/StateVariableFilterSubType.h"
#include "dsp/filters/StaticBiquadSubType.h"

#include <cmath>

namespace taiv
{

namespace
{
constexpr float pif = 3.1415927410125732f;
constexpr double twoPi = 6.283185307179586;

// The range check comes before the access, so the shell's initial mode of -1 draws the Butterworth
// curve instead of reading ahead of the table.
FilterDisplayKind kindFromTable (std::initializer_list<FilterDisplayKind> table, int mode) noexcept
{
    return juce::isPositiveAndBelow (mode, (int) table.size()) ? table.begin()[mode]
                                                               : FilterDisplayKind::ButterworthLowPass;
}
} // namespace

//==============================================================================
juce::Identifier StateVariableFilterSubType::getStaticId()
{
    static const juce::Identifier id ("svf");
    return id;
}

juce::StringArray StateVariableFilterSubType::getModes() { return { "LP", "HP", "BP", "Notch", "Allpass" }; }

FilterDisplayKind StateVariableFilterSubType::getDisplayKind (int mode) noexcept
{
    using K = FilterDisplayKind;
    // In the order of getModes. The display has no notch kind, so mode 3 draws the band-pass
    // curve.
    return kindFromTable ({ K::LowPass, K::HighPass, K::BandPass, K::BandPass, K::AllPass }, mode);
}

void StateVariableFilterSubType::reset (int numChannels) noexcept
{
    const auto n = juce::jlimit (0, FilterLimits::maxChannels, numChannels);

    for (int c = 0; c < n; ++c)
        prevInput[c] = s1[c] = s2[c] = 0.0f;
}

void StateVariableFilterSubType::updateCoefficients (double sampleRate, double frequency, double q, double) noexcept
{
    // The two branches fill different fields, so a change into or out of Allpass needs a new
    // update before the next sample.
    if (type == Allpass)
    {
        const auto T = 1.0f / (float) sampleRate;
        const auto wd = (float) (2.0f * pif * (float) frequency);
        // The factors 2 / T and T / 2 cancel, which leaves tan (pi f / sampleRate): about 0.0714
        // for 1000 Hz at 44100 Hz.
        g = (2.0f / T) * std::tan (wd * T / 2.0f) * T / 2.0f;
        R = 1.0f / (2.0f * (float) q);
        r2g = 2.0f * R + g;
        apNorm = 1.0f / (g * g + 2.0f * R * g + 1.0f);
        return;
    }

    const auto gg = (float) std::tan (3.141592653589793 * frequency / sampleRate);
    // Falls as Q rises: Q 1 gives 0.901 and the upper limit of 9.999 about 0.01. It stays above 0
    // only for Q below about 10.1, which limitQ ensures.
    k = 1.0f - 0.99f * ((float) q * 0.1f);
    a1 = gg / ((k + gg) * gg + 1.0f);
    a2 = 2.0f * (k + gg) * a1;
    a3 = gg * a1;
    a4 = 2.0f * a1;
}

//==============================================================================
juce::Identifier StaticBiquadSubType::getStaticId()
{
    static const juce::Identifier id ("biquad");
    return id;
}

juce::StringArray StaticBiquadSubType::getModes()
{
    return { "LowPass", "High Pass", "Low Shelf", "High Shelf", "Peak", "Reso Low" };
}

FilterDisplayKind StaticBiquadSubType::getDisplayKind (int m) noexcept
{
    using K = FilterDisplayKind;
    return kindFromTable ({ K::ButterworthLowPass, K::HighPass, K::LowShelf, K::HighShelf, K::Peak, K::LowPass }, m);
}

void StaticBiquadSubType::setType (int newType) noexcept
{
    mode = newType;

    // The histories belong to the old response, so they restart from zero; the old coefficients
    // stay until the next update.
    for (int c = 0; c < numChannels; ++c)
        channelFilters[c].z1 = channelFilters[c].z2 = 0.0f;
}

void StaticBiquadSubType::reset (int n) noexcept
{
    // setType and updateCoefficients loop over this count, so channels added here get the current
    // coefficients only at the next update.
    numChannels = juce::jlimit (0, FilterLimits::maxChannels, n);

    for (int c = 0; c < numChannels; ++c)
        channelFilters[c].z1 = channelFilters[c].z2 = 0.0f;
}

void StaticBiquadSubType::updateCoefficients (double sampleRate, double frequency, double q, double gain) noexcept
{
    using K = FilterDisplayKind;
    constexpr double butterworthQ = 0.7071067811865475;

    switch (mode)
    {
        // The audio high-pass is always Butterworth; only its display uses Q.
        case LowPass:   current = computeFilterCoefficients (K::ButterworthLowPass, frequency, q, (float) gain, sampleRate); break;
        case HighPass:  current = computeFilterCoefficients (K::HighPass, frequency, butterworthQ, (float) gain, sampleRate); break;
        case LowShelf:  current = computeFilterCoefficients (K::LowShelf, frequency, q, (float) gain, sampleRate); break;
        case HighShelf: current = computeFilterCoefficients (K::HighShelf, frequency, q, (float) gain, sampleRate); break;
        case Peak:      current = computeFilterCoefficients (K::Peak, frequency, q, (float) gain, sampleRate); break;
        case ResoLow:   current = computeFilterCoefficients (K::LowPass, frequency, q, (float) gain, sampleRate); break;
        // An unknown mode keeps the last coefficients, which are still copied to the channels
        // below.
        default:        break;
    }

    for (int c = 0; c < numChannels; ++c)
    {
        auto& f = channelFilters[c];

        for (size_t i = 0; i < current.size(); ++i)
            f.coefficients[i] = current[i];

        f.active = true;
    }
}

//==============================================================================
juce::Identifier SimpleOnePoleSubType::getStaticId()
{
    static const juce::Identifier id ("one_pole");
    return id;
}

juce::StringArray SimpleOnePoleSubType::getModes() { return { "LP", "HP" }; }

FilterDisplayKind SimpleOnePoleSubType::getDisplayKind (int mode) noexcept
{
    using K = FilterDisplayKind;
    return kindFromTable ({ K::ButterworthLowPass, K::HighPass }, mode);
}

void SimpleOnePoleSubType::reset (int numChannels) noexcept
{
    const auto n = juce::jlimit (0, FilterLimits::maxChannels, numChannels);

    for (int c = 0; c < n; ++c)
        lastValues[c] = 0.0f;
}

void SimpleOnePoleSubType::updateCoefficients (double sampleRate, double frequency, double, double) noexcept
{
    // 1000 Hz at 44100 Hz gives u = 0.867, a0 = 0.133 and b1 = -0.867. The subtraction runs in
    // double because u is close to 1 at low frequencies, where a float would lose digits of a0.
    const auto u = std::exp (-twoPi * frequency / sampleRate);
    a0 = (float) (1.0 - u);
    b1 = -(float) u;
}

} // namespace taiv
