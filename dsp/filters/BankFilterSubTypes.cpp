/*
 * Supplies names, state clearing and coefficient formulas for four filter types whose sample loops
 * sit in the header and read the values set here. Coefficient updates leave the running state
 * alone, and none of the four uses the gain argument.
 */
#include "dsp/filters/BankFilterSubTypes.h"

namespace taiv
{

juce::Identifier MoogFilterSubType::getStaticId()
{
    static const juce::Identifier id ("moog");
    return id;
}

juce::StringArray MoogFilterSubType::getModes() { return { "One Pole", "Two Pole", "Four Pole" }; }

void MoogFilterSubType::reset (int numChannels) noexcept
{
    // The clamp keeps writes inside the fixed arrays; channels past the given count keep their old
    // state.
    for (int c = 0; c < juce::jlimit (0, FilterLimits::maxChannels, numChannels); ++c)
        in1[c] = in2[c] = in3[c] = in4[c] = out1[c] = out2[c] = out3[c] = out4[c] = 0.0;
}

void MoogFilterSubType::updateCoefficients (double sampleRate, double frequency, double q, double) noexcept
{
    const auto fc = juce::jlimit (20.0, 20000.0, frequency) / (sampleRate * 0.5);
    // Resonance stops growing at Q 8, where this reaches 4.
    const auto res = juce::jmin (0.5 * q, 4.0);
    const auto f = 1.16 * fc;
    k1 = f * f * f * f;
    k2 = 1.0 - f;
    fb = (1.0 - 0.15 * f * f) * res;
}

//==============================================================================
juce::Identifier LadderSubType::getStaticId()
{
    static const juce::Identifier id ("ladder");
    return id;
}

juce::StringArray LadderSubType::getModes() { return { "LP24" }; }

void LadderSubType::reset (int numChannels) noexcept
{
    for (int c = 0; c < juce::jlimit (0, FilterLimits::maxChannels, numChannels); ++c)
        for (auto& stage : s)
            stage[c] = 0.0f;
}

void LadderSubType::updateCoefficients (double sampleRate, double frequency, double q, double) noexcept
{
    // At 44100 Hz, 1000 Hz gives about 0.142, and the 0.8 ceiling is met near 5615 Hz.
    g = juce::jlimit (0.0f, 0.8f, (float) frequency * 6.2831855f / (float) sampleRate);
    r = juce::jlimit (0.3f, 4.0f, (float) q * 0.5f);
}

//==============================================================================
juce::Identifier PhaseAllpassSubType::getStaticId()
{
    static const juce::Identifier id ("allpass");
    return id;
}

juce::StringArray PhaseAllpassSubType::getModes() { return { "Allpass" }; }

void PhaseAllpassSubType::updateCoefficients (double sampleRate, double frequency, double q, double) noexcept
{
    // Written as a negation so that a NaN rate is turned away too; the previous coefficients then
    // stay.
    if (! (sampleRate > 0.0))
        return;

    for (int c = 0; c < channels; ++c)
    {
        d[c] = (float) (frequency / (sampleRate * 0.5));
        // Maps Q 0.3 to no feedback and 9.9 to 0.99. Nothing clamps it here, so staying below 1
        // depends on the Q passed in.
        fb[c] = (float) ((q - 0.3) * 0.99 / 9.6);
    }
}

//==============================================================================
juce::Identifier RingmodFilterSubType::getStaticId()
{
    static const juce::Identifier id ("ring_mod");
    return id;
}

juce::StringArray RingmodFilterSubType::getModes() { return { "Ring" }; }

void RingmodFilterSubType::updateCoefficients (double sampleRate, double frequency, double q, double) noexcept
{
    // Radians per sample: 441 Hz at 44100 Hz gives about 0.063, one carrier turn in 100 samples.
    increment = frequency / sampleRate * juce::MathConstants<double>::twoPi;
    mix = juce::jlimit (0.0f, 1.0f, (float) ((q - 0.3) / 9.599999));
}

} // namespace taiv
