#pragma once

#include "modules/ModulatorSynth.h"
#include "modules/ModulatorSynthVoice.h"
#include "modules/WaveformComponent.h"
#include "modules/generators/GeneratorHelpers.h"

#include <array>
#include <atomic>

namespace taiv
{

/** The one 2048-point sine period that every sine voice of the process reads.
    Created by the first holder and freed by the last, under a spin lock; the
    content is written before the first holder can read it. */
class SharedSineTable
{
public:
    static constexpr int size = 2048;

    SharedSineTable();
    ~SharedSineTable();

    const float* get() const noexcept { return data; }

    /** Holders alive now; for tests. */
    static int getNumHolders() noexcept;

private:
    const float* data = nullptr;
    JUCE_DECLARE_NON_COPYABLE (SharedSineTable)
};

class SineWaveSound : public GeneratorHelpers::SoundForEveryNote
{
};

/** A voice that reads the shared sine table with linear interpolation. Its
    phase stays inside one period, so a long note never runs out of range.
    Audio thread; the frequency ratio may be written from any thread. */
class SineSynthVoice : public ModulatorSynthVoice
{
public:
    explicit SineSynthVoice (ModulatorSynth* owner);

    bool canPlaySound (juce::SynthesiserSound*) override { return true; }
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel) override;
    void calculateBlock (int startSample, int numSamples) override;

    void setFrequencyRatio (double r) noexcept { frequencyRatio.store (r, std::memory_order_relaxed); }
    double getFrequencyRatio() const noexcept { return frequencyRatio.load (std::memory_order_relaxed); }
    double getPhase() const noexcept { return phase; }

private:
    SharedSineTable table;
    std::atomic<double> frequencyRatio { 1.0 };
    double phase = 0.0;
};

/** Type "SineSynth": a light sine generator whose pitch is set musically or
    as a harmonic ratio, with a wave shaper. Setters run on any thread. */
class SineSynth : public ModulatorSynth,
                  public WaveformComponent::Broadcaster
{
public:
    enum SpecialParameters
    {
        OctaveTranspose = ModulatorSynth::numModulatorSynthParameters,
        SemiTones,
        UseFreqRatio,
        CoarseFreqRatio,
        FineFreqRatio,
        SaturationAmount,
        numSineSynthParameters
    };

    class Documentation : public ModulatorSynth::Documentation
    {
    public:
        Documentation();
    };

    SineSynth (MainControllerBase* mc, const juce::String& id, int numVoices);

    std::unique_ptr<ProcessorDocumentation> createDocumentation() const override;
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    float getDefaultValue (int index) const override;

    juce::String getName() const override { return "Sine Wave Generator"; }
    juce::Identifier getType() const override { return "SineSynth"; }
    juce::String getDescription() const override { return "A sine wave generator"; }

    void getWaveformTableValues (int displayIndex, float const** tableValues, int& numValues, float& normalizeValue) override;

    /** The ratio the next notes play at, from the pitch attributes. */
    double calculateFrequencyRatio() const noexcept;

    /** The amount the voices shape with: 1.0 itself would divide by zero. */
    float getVoiceSaturation() const noexcept;

private:
    void applyRatioToVoices();

    std::atomic<float> shaperAmount { 0.0f }, shaperFactor { 0.0f };
    std::array<float, 128> displayTable {};
    std::atomic<int> octaveTranspose { 0 }, semiTones { 0 };
    std::atomic<float> saturationAmount { 0.0f };
    std::atomic<float> coarseFreqRatio { 1.0f }, fineFreqRatio { 0.0f };
    std::atomic<bool> useFreqRatio { false };
};

} // namespace taiv
