#pragma once

#include "scripting/objects/DspBaseObject.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace taiv::ScriptingDsp
{

/** Names a module's parameters as its constants: constant i is parameter i. */
class NamedParameterModule : public DspBaseObject
{
public:
    explicit NamedParameterModule (std::vector<const char*> parameterNames) : names (std::move (parameterNames)) {}

    int getNumParameters() const override { return (int) names.size(); }
    int getNumConstants() const override { return (int) names.size(); }
    void getConstantId (int index, char* name, int& size) const override;

private:
    std::vector<const char*> names;
};

/** "sine": a sine with gliding frequency and amplitude, added to channel 0;
    with two channels the right one becomes a copy of the left. */
class SineGenerator : public NamedParameterModule
{
public:
    enum Parameters { ResetPhase = 0, Frequency, Phase, Amplitude, GlideTime };

    SineGenerator();

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (float** data, int numChannels, int numSamples) override;
    float getParameter (int) const override { return -1.0f; }
    void setParameter (int index, float newValue) override;

private:
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> amplitude { 1.0f };
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> angleStep { 0.0 };
    float frequency = 220.0f;
    float glideTime = 0.0f;
    double phaseOffset = 0.0;
    double angle = 0.0;
    double sampleRate = 0.0;
};

/** "noise": white noise with a gliding gain; fades in over its first 881 samples. */
class NoiseGenerator : public NamedParameterModule
{
public:
    NoiseGenerator();

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (float** data, int numChannels, int numSamples) override;
    float getParameter (int) const override { return gain.getTargetValue(); }
    void setParameter (int, float newValue) override { gain.setTargetValue (newValue); }

private:
    juce::Random random;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> gain { 0.0f };
};

/** The module names of the "core" factory, in list order. */
const std::vector<const char*>& getCoreModuleNames();

/** A new module of the "core" factory, or null for an unknown name. */
std::unique_ptr<DspBaseObject> createCoreModule (const juce::String& name);

} // namespace taiv::ScriptingDsp
