#pragma once

#include "modules/ModulatorSynth.h"
#include "modules/ModulatorSynthVoice.h"
#include "modules/WaveformComponent.h"
#include "modules/generators/GeneratorHelpers.h"
#include "modules/generators/PolyBLEP.h"

#include <atomic>

namespace taiv
{

class WaveSound : public GeneratorHelpers::SoundForEveryNote
{
};

/** A voice of two band-limited oscillators, cross-faded and panned, the
    second with its own pitch chain and an optional hard sync. Audio thread;
    never allocates. */
class WaveSynthVoice : public ModulatorSynthVoice
{
public:
    explicit WaveSynthVoice (ModulatorSynth* owner);

    bool canPlaySound (juce::SynthesiserSound*) override { return true; }
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel) override;
    void calculateBlock (int startSample, int numSamples) override;

    /** Keeps each oscillator's frequency in Hz across a rate change. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    /** Written under the audio lock; read when a note starts. */
    void setFrequencyRatio (int oscillator, double ratio) noexcept { (oscillator == 0 ? ratio1 : ratio2) = ratio; }
    double getFrequencyRatio (int oscillator) const noexcept { return oscillator == 0 ? ratio1 : ratio2; }

    qb::PolyBLEP& getOscillator (int oscillator) noexcept { return oscillator == 0 ? osc1 : osc2; }

private:
    qb::PolyBLEP osc1, osc2;
    double ratio1 = 1.0, ratio2 = 1.0;
    bool enableSecondOscillator = true;
};

/** Type "WaveSynth": two oscillators per voice with nine waveforms, a mix
    chain and a pitch chain for the second. Setters run on any thread. */
class WaveSynth : public ModulatorSynth,
                  public WaveformComponent::Broadcaster
{
public:
    enum SpecialParameters
    {
        OctaveTranspose1 = ModulatorSynth::numModulatorSynthParameters,
        WaveForm1,
        Detune1,
        Pan1,
        OctaveTranspose2,
        WaveForm2,
        Detune2,
        Pan2,
        Mix,
        EnableSecondOscillator,
        PulseWidth1,
        PulseWidth2,
        HardSync,
        numWaveSynthParameters
    };

    enum ChainIndexes
    {
        MixModulation = ModulatorSynth::numInternalChains,
        Osc2PitchChain,
        numWaveSynthChains
    };

    WaveSynth (MainControllerBase* mc, const juce::String& id, int numVoices);

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    float getDefaultValue (int index) const override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numWaveSynthChains; }
    int getNumInternalChains() const override { return numWaveSynthChains; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    juce::String getName() const override { return "Waveform Generator"; }
    juce::Identifier getType() const override { return "WaveSynth"; }
    juce::String getDescription() const override { return "A waveform generator based on BLIP synthesis of common synthesiser waveforms."; }

    void getWaveformTableValues (int displayIndex, float const** tableValues, int& numValues, float& normalizeValue) override;
    int getNumWaveformDisplays() const override { return 2; }

    /** The oscillator type of a WaveForm value 1 .. 9, -1 for any other. */
    static int getOscillatorType (int waveForm) noexcept;

    /** One of the five 512-point display tables shared by every waveform display. */
    static const float* getDisplayTable (int waveForm) noexcept;

    // Read by the voices while rendering.
    float getPan (int oscillator) const noexcept { return (oscillator == 0 ? pan1 : pan2).load (std::memory_order_relaxed); }
    float getMix() const noexcept { return mix.load (std::memory_order_relaxed); }
    bool isSecondOscillatorEnabled() const noexcept { return enableSecond.load (std::memory_order_relaxed); }
    bool isHardSyncOn() const noexcept { return hardSync.load (std::memory_order_relaxed); }
    juce::AudioBuffer<float>& getMixBuffer() noexcept { return tempBuffer; }

private:
    void applyRatio (int oscillator);

    std::atomic<int> octaveTranspose1 { 0 }, octaveTranspose2 { 0 }, waveForm1 { 3 }, waveForm2 { 3 };
    std::atomic<float> detune1 { 0.0f }, detune2 { 0.0f }, pan1 { 0.0f }, pan2 { 0.0f }, mix { 0.5f };
    std::atomic<double> pulseWidth1 { 0.5 }, pulseWidth2 { 0.5 };
    std::atomic<bool> enableSecond { true }, hardSync { false };
    juce::AudioBuffer<float> tempBuffer { 2, 0 };
};

} // namespace taiv
