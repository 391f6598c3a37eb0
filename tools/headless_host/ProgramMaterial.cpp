/*
 * Builds a repeatable test signal and measures the levels of a buffer. Each sample is the chord
 * plus one transient, computed from the sample's index and a fixed noise seed, so equal arguments
 * give equal audio. Levels::measure fills two arrays with one entry per channel, and toText relies
 * on their equal length.
 */
#include "tools/headless_host/ProgramMaterial.h"

namespace taiv::host
{

juce::AudioBuffer<float> ProgramMaterial::generate (double sampleRate, double seconds, int numChannels)
{
    const auto numSamples = juce::jmax (0, juce::roundToInt (sampleRate * seconds));
    juce::AudioBuffer<float> buffer (juce::jmax (1, numChannels), numSamples);
    buffer.clear();

    // A minor chord at about -18 dBFS, slightly detuned between channels.
    const double chord[] = { 110.0, 130.81, 164.81 };
    // The sum of the three sines is divided by 3 below, so the chord peaks at no more than 0.125,
    // or -18.06 dBFS.
    const auto sustainGain = 0.125;

    // Transients every quarter second: a pitched thump on the beat, a noise
    // burst off the beat, each decaying within about 120 ms.
    const auto beatLength = juce::jmax (1, juce::roundToInt (sampleRate * 0.25));
    // Per-sample factor for a 30 ms time constant: after 120 ms the envelope is down to e^-4,
    // about 0.018.
    const auto decay = std::exp (-1.0 / (0.03 * sampleRate));
    juce::Random noise (0x5eed);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* d = buffer.getWritePointer (ch);
        const auto detune = 1.0 + 0.002 * ch;
        // Restarting the sequence gives each channel the same noise, which leaves detune as the
        // only difference between channels.
        noise.setSeed (0x5eed);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = i / sampleRate;
            double sustain = 0.0;

            for (auto f : chord)
                sustain += std::sin (juce::MathConstants<double>::twoPi * f * detune * t);

            const auto beat = i / beatLength;
            const auto inBeat = i % beatLength;
            const auto env = std::pow (decay, (double) inBeat);
            // Drawn on thump beats too, so a burst's noise depends on the sample index alone.
            const auto n = noise.nextFloat() * 2.0f - 1.0f;

            double transient = 0.0;

            if (beat % 2 == 0)
                transient = 0.9 * env * std::sin (juce::MathConstants<double>::twoPi * 60.0 * inBeat / sampleRate);
            else
                transient = 0.6 * env * n;

            d[i] = (float) (sustainGain * sustain / 3.0 + transient);
        }
    }

    return buffer;
}

Levels Levels::measure (const juce::AudioBuffer<float>& buffer)
{
    Levels l;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto n = buffer.getNumSamples();
        // With no samples the gain is taken as 0, which reads as -100 dB.
        l.peakDb.add (juce::Decibels::gainToDecibels (n > 0 ? buffer.getMagnitude (ch, 0, n) : 0.0f));
        l.rmsDb.add (juce::Decibels::gainToDecibels (n > 0 ? buffer.getRMSLevel (ch, 0, n) : 0.0f));
    }

    return l;
}

juce::String Levels::toText() const
{
    juce::String s;

    for (int ch = 0; ch < peakDb.size(); ++ch)
        s << "  channel " << (ch + 1) << ": peak " << juce::String (peakDb[ch], 2) << " dBFS, RMS "
          << juce::String (rmsDb[ch], 2) << " dBFS\n";

    return s;
}

} // namespace taiv::host
