#include "scripting/objects/CoreDspModules.h"

#include <cmath>
#include <cstring>

namespace taiv::ScriptingDsp
{

void NamedParameterModule::getConstantId (int index, char* name, int& size) const
{
    if (! juce::isPositiveAndBelow (index, (int) names.size()))
        return;

    size = juce::jmin (64, (int) std::strlen (names[(size_t) index]));
    std::memcpy (name, names[(size_t) index], (size_t) size);
}

//==============================================================================
SineGenerator::SineGenerator()
    : NamedParameterModule ({ "ResetPhase", "Frequency", "Phase", "Amplitude", "GlideTime" })
{
}

void SineGenerator::prepareToPlay (double newSampleRate, int)
{
    sampleRate = newSampleRate;
    // Single-precision lengths, as the ramp counts its steps from them.
    amplitude.reset (sampleRate, (double) 0.02f);
    angleStep.reset (sampleRate, 0.0);
    angleStep.setTargetValue ((double) frequency / sampleRate * juce::MathConstants<double>::twoPi);
    angleStep.reset (sampleRate, (double) glideTime);
}

void SineGenerator::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels < 1)
        return;

    auto* left = data[0];

    for (int i = 0; i < numSamples; ++i)
    {
        const auto s = std::sin (angle + phaseOffset);
        left[i] += (float) ((double) amplitude.getNextValue() * s);
        angle += angleStep.getNextValue();
    }

    if (numChannels == 2)
        juce::FloatVectorOperations::copy (data[1], left, numSamples);
}

void SineGenerator::setParameter (int index, float newValue)
{
    switch (index)
    {
        case ResetPhase:
            angle = 0.0;
            break;
        case Frequency:
            frequency = newValue;

            if (sampleRate > 0.0)
                angleStep.setTargetValue ((double) newValue / sampleRate * juce::MathConstants<double>::twoPi);

            break;
        case Phase:
            phaseOffset = newValue;
            break;
        case Amplitude:
            amplitude.setTargetValue (newValue);
            break;
        case GlideTime:
            glideTime = newValue;

            if (sampleRate > 0.0)
                angleStep.reset (sampleRate, (double) newValue);

            break;
        default:
            break;
    }
}

//==============================================================================
NoiseGenerator::NoiseGenerator() : NamedParameterModule ({ "Gain" })
{
    // A new module fades in: 881 steps from 0 to 1.
    gain.reset (881);
    gain.setTargetValue (1.0f);
}

void NoiseGenerator::prepareToPlay (double sampleRate, int)
{
    gain.reset (sampleRate, (double) 0.2f);
}

void NoiseGenerator::processBlock (float** data, int numChannels, int numSamples)
{
    if (numChannels < 1)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto r = 2.0f * random.nextFloat() - 1.0f;
        const auto v = r * gain.getNextValue();

        if (numChannels == 2)
        {
            data[0][i] += v;
            data[1][i] += v;
        }
        else
        {
            data[0][i] = v;
        }
    }
}

//==============================================================================
const std::vector<const char*>& getCoreModuleNames()
{
    static const std::vector<const char*> names { "sine", "noise" };
    return names;
}

std::unique_ptr<DspBaseObject> createCoreModule (const juce::String& name)
{
    if (name == "sine")
        return std::make_unique<SineGenerator>();

    if (name == "noise")
        return std::make_unique<NoiseGenerator>();

    return nullptr;
}

} // namespace taiv::ScriptingDsp
