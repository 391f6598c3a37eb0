/*
 * Supplies the ladder's mode name and display kind, clears its stages, and maps frequency and Q to
 * the step and feedback that the inline tick uses for every sample.
 */
#include "dsp/filters/LadderSubType.h"

namespace taiv
{

juce::Identifier LadderSubType::getStaticId()
{
    static const juce::Identifier id ("ladder");
    return id;
}

juce::StringArray LadderSubType::getModes() { return { "LP24" }; }

FilterDisplayKind LadderSubType::getDisplayKind (int mode) noexcept
{
    return mode == 0 ? FilterDisplayKind::LowPass : FilterDisplayKind::ButterworthLowPass;
}

void LadderSubType::reset (int numChannels) noexcept
{
    for (int c = 0; c < juce::jlimit (0, FilterLimits::maxChannels, numChannels); ++c)
        for (auto& s : stages[c])
            s = 0.0f;
}

void LadderSubType::updateCoefficients (double sampleRate, double frequency, double q, double) noexcept
{
    const auto F = (float) FilterLimits::limit (frequency, FilterLimits::minFrequency, FilterLimits::maxFrequency);
    // 1000 Hz at 44100 Hz gives 0.142; the cap is reached near 5615 Hz, and higher cut-offs sound
    // the same.
    cutoff = juce::jlimit (0.0f, 0.8f, F * 6.2831855f / (float) sampleRate);
    // Q below 0.6 or above 8 changes nothing further.
    resonance = juce::jlimit (0.3f, 4.0f, (float) q * 0.5f);
}

} // namespace taiv
