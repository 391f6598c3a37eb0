#pragma once

#include "sampler/SampleLoader.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace taiv
{

/** Plays one streaming sound at a variable rate with linear interpolation,
    reading through its own loader. Dry stereo only: gain, envelopes, pitch
    modulation and the choice of sound are the owning sampler voice's, which
    sets the rate (and the block's per-sample increments) before each block.
    Audio thread; after prepare() a block never allocates, locks or waits. */
class StreamingSamplerVoice : public juce::SynthesiserVoice
{
public:
    explicit StreamingSamplerVoice (SampleThreadPool* pool);

    /** Sizes the loader (8 x the block) and the voice's scratch buffers. */
    void prepare (double sampleRate, int samplesPerBlock);

    bool canPlaySound (juce::SynthesiserSound*) override { return true; }
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}
    void renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    void resetVoice();

    bool isActive() const noexcept { return active; }
    double getVoiceUptime() const noexcept { return voiceUptime; }
    double getUptimeDelta() const noexcept { return uptimeDelta; }

    /** The pitch ratio, set before startNote (then scaled by the rates) or
        between blocks. */
    void setPitchFactor (double ratio) noexcept { uptimeDelta = ratio; }
    void setSampleStartModValue (int samples) noexcept { sampleStartModValue = samples; }

    /** Per-sample increments of the coming block (null: constant rate) and
        their sum; without increments the sum is rate x block length. */
    void setPitchValues (const float* increments, double sumOfIncrements) noexcept
    {
        pitchData = increments;
        uptimeSum = sumOfIncrements;
    }

    SampleLoader& getLoader() noexcept { return loader; }
    StreamingSamplerSound* getCurrentStreamingSound() const noexcept { return loader.getLoadedSound(); }

private:
    void endVoice();
    int interpolate (const float* left, const float* right, int available, double frac, float* outL, float* outR,
                     int numSamples, const float* increments) const noexcept;
    const brik::HybridSampleBuffer& assembleScratch (const brik::HybridSampleBuffer& readBuffer, int readIndex, double needed);

    /** How many source samples one piece of a block may read: what prepare() sized. */
    int getScratchCapacity() const noexcept;

    /** Renders a stretch that reads up to span samples past the position and
        moves it by advance; false when the disk was late. */
    bool renderPiece (juce::AudioBuffer<float>& output, int startSample, int numSamples, const float* increments,
                      double advance, double span);
    void endAfterUnderRun (juce::AudioBuffer<float>& output, int startSample, int numSamples);

    SampleLoader loader;
    bool active = false;
    double uptimeSum = 0.0;
    const float* pitchData = nullptr;
    double voiceUptime = 0.0;
    double uptimeDelta = 0.0;
    double constUptimeDelta = 1.0;
    int sampleStartModValue = 0;

    brik::HybridSampleBuffer floatScratch { true, 2, 0 }, int16Scratch { false, 2, 0 };
    juce::AudioBuffer<float> converted;
};

} // namespace taiv
