/*
 * Clears the stage histories and derives the coefficients of the four-stage low-pass from
 * frequency, sample rate and Q; the mode only picks the display curve.
 */
#include "dsp/filters/MoogFilterSubType.h"

namespace taiv
{

juce::Identifier MoogFilterSubType::getStaticId()
{
    static const juce::Identifier id ("moog");
    return id;
}

juce::StringArray MoogFilterSubType::getModes() { return { "One Pole", "Two Poles", "Four Poles" }; }

FilterDisplayKind MoogFilterSubType::getDisplayKind (int mode) noexcept
{
    return juce::isPositiveAndBelow (mode, 3) ? FilterDisplayKind::LowPass : FilterDisplayKind::ButterworthLowPass;
}

void MoogFilterSubType::reset (int numChannels) noexcept
{
    for (int c = 0; c < juce::jlimit (0, FilterLimits::maxChannels, numChannels); ++c)
        in1[c] = in2[c] = in3[c] = in4[c] = out1[c] = out2[c] = out3[c] = out4[c] = 0.0;
}

void MoogFilterSubType::updateCoefficients (double sampleRate, double frequency, double q, double) noexcept
{
    // A value of 1 is half the sample rate: 1000 Hz at 44100 Hz gives fc 0.0454 and f 0.0526.
    fc = FilterLimits::limit (frequency, FilterLimits::minFrequency, FilterLimits::maxFrequency) / (sampleRate * 0.5);
    res = juce::jmin (0.5 * q, 4.0);
    f = fc * 1.16;
    f4 = (f * f) * (f * f);
    // Turns negative once fc passes 1 / 1.16, about 0.862: 20 kHz at 44100 Hz gives -0.052.
    oneMinusF = 1.0 - f;
    fb = ((-0.15 * f) * f + 1.0) * res;
}

} // namespace taiv
