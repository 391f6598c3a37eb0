#pragma once

#include "core/threads/YieldingSpinLock.h"
#include "dsp/delay/DelayLine.h"
#include "scripting/objects/DspBaseObject.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <vector>

namespace taiv::ScriptingDsp
{

/** A one-pole low-pass whose cut-off is given as a smoothing time in ms
    (cut-off 1000 / time Hz); inactive at time 0. The coefficients are set
    under its spin lock. */
class OnePoleSmoother
{
public:
    void setSmoothingTime (float milliseconds) noexcept;
    void setSampleRate (double newSampleRate) noexcept;

    float smooth (float x) noexcept
    {
        previous = a0 * x - b0 * previous;
        return previous;
    }

    bool isActive() const noexcept { return active; }
    float getB() const noexcept { return b; }

    YieldingSpinLock lock;
    bool active = false;
    float sampleRate = -1.0f;
    float smoothingTime = 0.0f;
    float a0 = 0.0f, b0 = 0.0f, b = 0.0f;
    float previous = 0.0f;
};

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

/** "delay": an integer-sample delay per channel with a crossfade on every
    change, written in place. */
class Delay : public DspBaseObject
{
public:
    static constexpr int bufferSize = 65536;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (float** data, int numChannels, int numSamples) override;
    int getNumParameters() const override { return 1; }
    float getParameter (int) const override { return delayTime; }
    void setParameter (int, float newValue) override;

    /** DelayLine is large: modules live on the heap. */
    DelayLine<bufferSize> left, right;

private:
    float delayTime = 0.0f;
};

/** "smoother": a one-pole low-pass of one or two channels. */
class SignalSmoother : public DspBaseObject
{
public:
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (float** data, int numChannels, int numSamples) override;
    int getNumParameters() const override { return 1; }
    float getParameter (int) const override { return smoothingTime; }
    void setParameter (int, float newValue) override;

private:
    OnePoleSmoother leftSmoother, rightSmoother;
    float smoothingTime = 0.0f;
};

/** "smoothed_gainer": a gain that glides, by a fast fixed ramp or the smoother. */
class SmoothedGainer : public NamedParameterModule
{
public:
    enum Parameters { Gain = 0, SmoothingTime, FastMode, TargetValue };

    SmoothedGainer();

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (float** data, int numChannels, int numSamples) override;
    float getParameter (int index) const override;
    void setParameter (int index, float newValue) override;

private:
    std::atomic<float> gain { 1.0f };
    float smoothingTime = 200.0f;
    bool fastMode = true;
    float fastRampValue = 0.0f;
    OnePoleSmoother smoother;
};

/** "allpass": a first-order allpass per channel whose coefficients glide per block. */
class Allpass : public NamedParameterModule
{
public:
    enum Parameters { DelayLeft = 0, DelayRight, SmoothingTime };

    Allpass();

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (float** data, int numChannels, int numSamples) override;
    float getParameter (int index) const override;
    void setParameter (int index, float newValue) override;

private:
    static void filter (float* data, int numSamples, float a, float& z) noexcept;

    float stateLeft = 0.0f, stateRight = 0.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> rampLeft, rampRight;
    OnePoleSmoother smootherLeft, smootherRight;
    float delayLeft = 0.0f, delayRight = 0.0f, smoothingTime = 0.0f;
};

/** "ms_encoder": mid/side width of two channels; 1 leaves them as they are. */
class MidSideEncoder : public NamedParameterModule
{
public:
    MidSideEncoder() : NamedParameterModule ({ "Width" }) {}

    void prepareToPlay (double, int) override {}
    void processBlock (float** data, int numChannels, int numSamples) override;
    float getParameter (int index) const override { return index == 0 ? width : 0.0f; }
    void setParameter (int index, float newValue) override;

    static void encode (float* left, float* right, int numSamples, float width) noexcept;

private:
    float width = 1.0f;
};

/** "stereo": three modulated allpasses and a width stage make a pseudo stereo image. */
class StereoWidener : public NamedParameterModule
{
public:
    enum Parameters { Width = 0, PseudoStereoAmount };

    StereoWidener();

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (float** data, int numChannels, int numSamples) override;
    float getParameter (int index) const override;
    void setParameter (int index, float newValue) override;

private:
    Allpass allpasses[3];
    MidSideEncoder encoder;
    double sampleRate = 0.0;
    float width = 0.5f, pseudoStereoAmount = 0.0f, modulationDepth = 0.0f;
    float baseValues[6] = {};
    double oscillatorTime = 0.0;
};

/** "additive_synth": six smoothed harmonics of a fixed-rate phase, written over channel 0. */
class AdditiveSynthesiser : public DspBaseObject
{
public:
    void prepareToPlay (double, int) override {}
    void processBlock (float** data, int numChannels, int numSamples) override;
    int getNumParameters() const override { return 6; }
    float getParameter (int index) const override;
    void setParameter (int index, float newValue) override;

private:
    double angle = 0.0;
    float targets[6] = {};
    float gains[6] = {};
};

/** "peak_meter": peak and RMS levels per block, read back as parameters; audio passes unchanged. */
class PeakMeter : public NamedParameterModule
{
public:
    enum Parameters { EnablePeak = 0, EnableRMS, StereoMode, PeakDecayFactor, RMSDecayFactor,
                      PeakLevelLeft, PeakLevelRight, RMSLevelLeft, RMSLevelRight };

    PeakMeter();

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (float** data, int numChannels, int numSamples) override;
    float getParameter (int index) const override;
    void setParameter (int index, float newValue) override;

private:
    void updateCoefficients() noexcept;

    bool enablePeak = true, enableRMS = false, stereoMode = true;
    float peakDecayFactor = 0.3f, rmsDecayFactor = 0.5f;
    float peakLeft = 0.0f, peakRight = 0.0f, rmsLeft = 0.0f, rmsRight = 0.0f;
    float peakCoefficient = 0.0f, rmsCoefficient = 0.0f;
    double blockDuration = 0.0;
};

/** "glitch_creator": now and then corrupts a block, and has a parameter that is slow to set. */
class GlitchCreator : public NamedParameterModule
{
public:
    GlitchCreator();

    void prepareToPlay (double, int) override {}
    void processBlock (float** data, int numChannels, int numSamples) override;
    float getParameter (int) const override { return -1.0f; }
    void setParameter (int index, float newValue) override;

private:
    static void glitch (float* data, int numSamples);

    bool enabled = true;
    std::vector<float> work = std::vector<float> (8192, 0.0f);
    juce::Random random;
};

/** "biquad": a second-order filter per channel: low-pass, high-pass, low and high shelf, peak.
    Coefficients that come out non-finite are never set. */
class Biquad : public NamedParameterModule
{
public:
    enum Parameters { Frequency = 0, Q, Gain, Mode };

    Biquad();

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (float** data, int numChannels, int numSamples) override;
    float getParameter (int index) const override;
    void setParameter (int index, float newValue) override;

    bool isActive() const noexcept { return active; }

private:
    struct State
    {
        float s1 = 0.0f, s2 = 0.0f;
    };

    void updateCoefficients();
    void filter (float* data, int numSamples, State& s) const noexcept;

    double sampleRate = 44100.0;
    int mode = 0;
    double gain = 0.0, frequency = 20000.0, q = 1.0;
    float coefficients[5] = {};
    bool active = false;
    State left, right;
};

/** The module names of the "core" factory, in list order. */
const std::vector<const char*>& getCoreModuleNames();

/** A new module of the "core" factory, or null for an unknown name. */
std::unique_ptr<DspBaseObject> createCoreModule (const juce::String& name);

} // namespace taiv::ScriptingDsp
