#pragma once

#include "modules/ModulatorSynthVoice.h"
#include "sampler/StreamingSamplerVoice.h"

#include <memory>
#include <vector>

namespace taiv
{

class ModulatorSampler;
class ModulatorSamplerSound;

/** A sampler voice: decides what belongs to the mapped sample (start offset,
    increment from root note and pitch tracking, velocity crossfade, group
    fade or group gains, normalisation, volume and balance, envelopes) and
    lets its streaming voice read the sample. Audio thread after prepare;
    never allocates, locks or waits. The loader settings run on the loading
    thread after the voice was reset. */
class ModulatorSamplerVoice : public ModulatorSynthVoice
{
public:
    explicit ModulatorSamplerVoice (ModulatorSampler* owner);
    ~ModulatorSamplerVoice() override;

    bool canPlaySound (juce::SynthesiserSound*) override { return true; }
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel) override;
    void calculateBlock (int startSample, int numSamples) override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void resetVoice() override;

    virtual void setNonRealtime (bool isNonRealtime);
    virtual void setStreamingBufferSize (int samples);
    virtual void setStreamingBufferDataType (bool isFloat);
    virtual double getDiskUsage();
    virtual juce::int64 getStreamingBufferMemory() const;

    /** Off the audio thread: returns once the fills its loaders run have
        ended (see SampleLoader::waitUntilARunningFillEnded). */
    virtual void waitUntilItsFillsEnded();

    /** Whether one of its streaming voices plays this sample. */
    virtual bool readsSample (const StreamingSamplerSound& sample) const;

    /** Before startNote: v >= 0 a fraction of the start-modulation range, v < 0 means -v samples. */
    void setSampleStartValue (float v) noexcept { sampleStartValue = v; }

    /** 1.0 without crossfades; fades toward the top and from the bottom of the velocity range. */
    static float getVelocityCrossfadeGain (const ModulatorSamplerSound& s, int velocity) noexcept;

    /** The offset into the sample for a start value and a start-modulation range. */
    static int getStartOffset (float sampleStartValue, int startModulation) noexcept;

    float getVelocityCrossfadeGain() const noexcept { return velocityXFadeGain; }
    StreamingSamplerVoice& getStreamingVoice() noexcept { return streamingVoice; }

protected:
    ModulatorSampler* sampler;
    float velocityXFadeGain = 1.0f;
    float sampleStartValue = 0.0f;
    StreamingSamplerVoice streamingVoice;

    /** The scalar gain of the block: group gain x sound gain x normalisation x crossfade. */
    float getSoundGain (const ModulatorSamplerSound& s) const noexcept;
    float getGroupGain() const noexcept;
    void updatePlaybackPosition (const StreamingSamplerSound* t) noexcept;
    void clearHeldNote() noexcept;
};

/** The voice of samples with several mic positions: one streaming voice per
    position, position j writing channels 2j and 2j + 1. A purged or missing
    position stays silent. */
class MultiMicModulatorSamplerVoice : public ModulatorSamplerVoice
{
public:
    MultiMicModulatorSamplerVoice (ModulatorSampler* owner, int numMicPositions);
    ~MultiMicModulatorSamplerVoice() override;

    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel) override;
    void calculateBlock (int startSample, int numSamples) override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void resetVoice() override;

    void setNonRealtime (bool isNonRealtime) override;
    void setStreamingBufferSize (int samples) override;
    void setStreamingBufferDataType (bool isFloat) override;
    double getDiskUsage() override;
    juce::int64 getStreamingBufferMemory() const override;
    void waitUntilItsFillsEnded() override;
    bool readsSample (const StreamingSamplerSound& sample) const override;

    int getNumMicVoices() const noexcept { return (int) micVoices.size(); }
    StreamingSamplerVoice& getMicVoice (int i) noexcept { return *micVoices[(size_t) i]; }

private:
    std::vector<std::unique_ptr<StreamingSamplerVoice>> micVoices;
};

} // namespace taiv
