#include "dsp/filters/RingmodFilterSubType.h"

namespace taiv
{

juce::Identifier RingmodFilterSubType::getStaticId()
{
    static const juce::Identifier id ("ring_mod");
    return id;
}

juce::StringArray RingmodFilterSubType::getModes() { return { "RingMod" }; }

FilterDisplayKind RingmodFilterSubType::getDisplayKind (int mode) noexcept
{
    return mode == 0 ? FilterDisplayKind::AllPass : FilterDisplayKind::ButterworthLowPass;
}

void RingmodFilterSubType::updateCoefficients (double sampleRate, double frequency, double q, double) noexcept
{
    if (sampleRate > 0.0)
        phaseIncrement = frequency / sampleRate * 2.0 * 3.141592653589793;

    // In single precision: the divisor is the float 9.9f - 0.3f, just below 9.6,
    // so that Q 9.9 reaches the full amount.
    modAmount = juce::jlimit (0.0f, 1.0f, ((float) q - 0.3f) / (9.9f - 0.3f));
}

} // namespace taiv
