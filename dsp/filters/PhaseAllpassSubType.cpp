/*
 * Sets up the phaser for its inline sample loops: reset fixes how many channels processSamples may
 * run, and updateCoefficients derives the stage coefficient and feedback that tick reads.
 */
#include "dsp/filters/PhaseAllpassSubType.h"

namespace taiv
{

juce::Identifier PhaseAllpassSubType::getStaticId()
{
    static const juce::Identifier id ("allpass");
    return id;
}

juce::StringArray PhaseAllpassSubType::getModes() { return { "All Pass" }; }

FilterDisplayKind PhaseAllpassSubType::getDisplayKind (int mode) noexcept
{
    return mode == 0 ? FilterDisplayKind::AllPass : FilterDisplayKind::ButterworthLowPass;
}

void PhaseAllpassSubType::reset (int numChannels) noexcept
{
    activeChannels = juce::jlimit (0, FilterLimits::maxChannels, numChannels);

    for (int c = 0; c < activeChannels; ++c)
        channels[c] = {};
}

void PhaseAllpassSubType::updateCoefficients (double sampleRate, double frequency, double q, double) noexcept
{
    if (! (sampleRate > 0.0))
        return;

    normalisedFrequency = (float) (frequency / (sampleRate * 0.5));
    // 1 kHz at 48 kHz gives d = 1/24 and a coefficient of 0.92.
    stageCoefficient = (1.0f - normalisedFrequency) / (1.0f + normalisedFrequency);
    // Q 0.3 or less gives no feedback, Q 9.9 or more the full 0.99.
    feedback = juce::jlimit (0.0f, maxFeedback, (float) ((q - 0.3) * 0.99 / 9.6));
}

} // namespace taiv
