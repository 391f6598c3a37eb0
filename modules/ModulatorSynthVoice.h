#pragma once

#include "core/events/TaivEvent.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <limits>
#include <utility>

namespace taiv
{

class ModulatorSynth;

/** Base of every sound-generator voice. A derived voice writes its own signal
    (calculateBlock) and computes its increment in startNote; the base owns the
    voice buffer, the gain and pitch factors with their fades, the kill fade,
    the mix into the generator's buffer and the release check. Audio thread
    only after prepareToPlay; rendering never allocates or locks. */
class ModulatorSynthVoice : public juce::SynthesiserVoice
{
public:
    /** The voice's index is the owner's number of voices now, so voices are
        added in order. */
    explicit ModulatorSynthVoice (ModulatorSynth* ownerSynth);
    ~ModulatorSynthVoice() override;

    //==============================================================================
    bool canPlaySound (juce::SynthesiserSound* sound) override { return sound != nullptr; }

    /** Clears the kill and release state and makes the voice active; derived
        voices call it, then compute their increment. */
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int currentPitchWheelPosition) override;

    /** Marks the voice released, stops it in the owner's chains and effects,
        then checks whether it has ended. */
    void stopNote (float velocity, bool allowTailOff) override;

    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}

    /** Renders the voice's signal, applies gain factor, gain fade and kill
        fade, adds it into the generator buffer and checks the release. */
    void renderNextBlock (juce::AudioBuffer<float>& generatorBuffer, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    //==============================================================================
    /** Writes the voice's own signal into the voice buffer over the range. */
    virtual void calculateBlock (int startSample, int numSamples) = 0;

    /** Stores the rate and grows the voice buffer to the block size (never shrinks). */
    virtual void prepareToPlay (double sampleRate, int samplesPerBlock);

    /** Uptime delta 0, not active. */
    virtual void clearActiveState();

    /** Frees the voice: its chains and effects forget it, every field goes
        back to its free value and the owner is told to drop it from its
        active voices at the next render. */
    virtual void resetVoice();

    /** Resets the voice once the kill fade has ended, or when neither a gain
        envelope nor an effect tail keeps it. */
    virtual void checkRelease();

    /** While the voice is killed: the kill fade over the range, every channel. */
    void applyKillFade (int startSample, int numSamples) noexcept;

    /** The chain part of stopNote: the owner's chains and effects stop the voice. */
    void stopVoiceInChains (int voiceIndex);

    /** For derived voices: multiplies the voice buffer over the range by the
        owner's gain values for this voice (its buffer, or its constant when
        that is not 1). With copyLeftToRight only channel 0 is multiplied and
        then copied to channel 1. */
    void applyGainModulation (int startSample, int numSamples, bool copyLeftToRight);

    //==============================================================================
    ModulatorSynth* getOwnerSynth() const noexcept { return owner; }
    int getVoiceIndex() const noexcept { return voiceIndex; }

    /** Playback increment per sample for the current block. */
    double getUptimeDelta() const noexcept { return uptimeDelta; }
    void setUptimeDelta (double newDelta) noexcept { uptimeDelta = newDelta; }

    /** The increment startNote computed for the note. */
    double getBaseUptimeDelta() const noexcept { return baseUptimeDelta; }
    void setBaseUptimeDelta (double newDelta) noexcept { baseUptimeDelta = newDelta; }

    /** Copies the increment startNote just computed into the base increment. */
    void saveStartUptimeDelta() noexcept { baseUptimeDelta = uptimeDelta; }

    double getVoiceUptime() const noexcept { return voiceUptime; }

    juce::AudioBuffer<float>& getVoiceBuffer() noexcept { return voiceBuffer; }
    const juce::AudioBuffer<float>& getVoiceBuffer() const noexcept { return voiceBuffer; }

    int getTransposeAmount() const noexcept { return transposeAmount; }
    void setTransposeAmount (int semitones) noexcept { transposeAmount = semitones; }

    /** The event's detune as a frequency factor; the current value of a pitch fade. */
    double getPitchFactor() const noexcept { return pitchFactor; }
    void setPitchFactor (double factor) noexcept { pitchFactor = factor; }

    /** The event's gain as a linear factor; the current value of a volume fade. */
    float getGainFactor() const noexcept { return gainFactor; }
    void setGainFactor (float factor) noexcept { gainFactor = factor; }

    /** Factors a script sets on the voice (Synth.setVoiceGainValue and
        setVoicePitchValue), on top of the event's gain and detune. Written from
        the scripting or audio thread, read each block: relaxed atomics. */
    float getScriptGainValue() const noexcept { return scriptGainValue.load (std::memory_order_relaxed); }
    void setScriptGainValue (float gain) noexcept { scriptGainValue.store (gain, std::memory_order_relaxed); }
    double getScriptPitchValue() const noexcept { return scriptPitchValue.load (std::memory_order_relaxed); }
    void setScriptPitchValue (double factor) noexcept { scriptPitchValue.store (factor, std::memory_order_relaxed); }

    using PitchFader = juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear>;
    using GainFader = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    PitchFader& getPitchFader() noexcept { return pitchFader; }
    GainFader& getGainFader() noexcept { return gainFader; }

    /** The voice is sounding (started and not yet reset). */
    bool isActive() const noexcept { return active; }

    /** A note-off reached the voice. */
    bool isReleased() const noexcept { return released; }

    /** Fades the voice out over the kill-fade time; it resets itself afterwards. */
    void killVoice() noexcept { killFlag = true; }
    bool isBeingKilled() const noexcept { return killFlag; }
    float getKillFadeLevel() const noexcept { return killFadeLevel; }

    /** Multiplier per sample while killed. A factor that would amplify (above 1,
        or not a number) silences the voice at once instead. */
    void setKillFadeFactor (float newFactor) noexcept;
    float getKillFadeFactor() const noexcept { return killFadeFactor; }

    /** The per-sample factor that takes a killed voice from 1 to 0.001 in the
        given time; a negative time counts as 0 (silent at once). */
    static float calculateKillFadeFactor (double milliseconds, double sampleRate) noexcept;

    /** The event that started the voice. */
    const TaivEvent& getStartEvent() const noexcept { return startEvent; }
    void setStartEvent (const TaivEvent& e) noexcept { startEvent = e; }

    /** The controller's uptime when the voice started; orders voices for stealing. */
    double getVoiceStartStamp() const noexcept { return startStamp; }
    void setVoiceStartStamp (double uptime) noexcept { startStamp = uptime; }

    static constexpr float killFadeTarget = 0.001f;

protected:
    double uptimeDelta = 0.0;
    double baseUptimeDelta = 0.0;
    double voiceUptime = 0.0;
    juce::AudioBuffer<float> voiceBuffer;
    const int voiceIndex;
    int transposeAmount = 0;
    double pitchFactor = 1.0;
    float gainFactor = 1.0f;
    std::atomic<float> scriptGainValue { 1.0f };
    std::atomic<double> scriptPitchValue { 1.0 };
    bool active = false;
    float killFadeLevel = 1.0f;
    float killFadeFactor = 0.5f;
    bool killFlag = false;
    TaivEvent startEvent;
    PitchFader pitchFader { 1.0 };
    GainFader gainFader { 1.0f };
    bool released = false;
    double startStamp = std::numeric_limits<double>::max();
    ModulatorSynth* const owner;

    /** Set by voices that start every block from silence: the mix into the
        generator zeroes the voice buffer as it reads it. */
    bool clearsBufferInMix = false;

    /** Whether the last mix left the whole voice buffer silent, so the next
        block need not clear it; asking forgets it, as the buffer is written next. */
    bool takeSilenceLeftByMix() noexcept { return std::exchange (silentAfterMix, false); }

private:
    bool silentAfterMix = false;

    void resetInOwnerChains();
    void notifyOwnerOfReset();
    bool isKeptByOwner() const;
    void scaleByGain (const float* values, float constant, int startSample, int numSamples, bool copyLeftToRight);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulatorSynthVoice)
};

} // namespace taiv
