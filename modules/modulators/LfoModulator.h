#pragma once

#include "core/audio/TempoListener.h"
#include "modules/ModulationChainList.h"
#include "modules/ModulatorChain.h"
#include "modules/ProcessorWithExternalData.h"
#include "modules/WaveformComponent.h"
#include "modules/modulators/ValueSmoother.h"

#include <array>
#include <atomic>

namespace taiv
{

/** A periodic control stream read from a 512-value cycle (sine, triangle, saw,
    square, a random step per cycle, a drawn table or a sequence of steps), at
    a frequency in Hz or a note value of the host tempo, with fade-in, note
    retrigger, one-shot, phase offset and a final smoother. Two chains of its
    own scale its output and its frequency. Events and blocks on the audio
    thread, never allocating; setters from any thread write plain values. */
class LfoModulator : public TimeVariantModulator,
                     public TempoListener,
                     public ProcessorWithStaticExternalData,
                     public WaveformComponent::Broadcaster
{
public:
    enum Parameters
    {
        Frequency = 0,
        FadeIn,
        WaveFormType,
        Legato,
        TempoSync,
        SmoothingTime,
        NumSteps,
        LoopEnabled,
        PhaseOffset,
        SyncToMasterClock,
        numParameters
    };

    enum Waveform
    {
        Sine = 1,
        Triangle,
        Saw,
        Square,
        Random,
        Custom,
        Steps
    };

    /** The most steps the "NumSteps" attribute sets (a script or host can ask for any number). */
    static constexpr int maxNumSteps = 128;

    enum InternalChains
    {
        IntensityChain = 0,
        FrequencyChain,
        numInternalChains
    };

    static constexpr int tableSize = 512;
    static constexpr int frequencyRefreshPeriod = 4096;

    LfoModulator (MainControllerBase* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~LfoModulator() override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    juce::Identifier getType() const override { return "LFO"; }
    juce::String getName() const override { return "LFO Modulator"; }
    juce::String getDescription() const override { return "A LFO Modulator modulates the signal with a low frequency"; }

    float getAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numInternalChains; }
    int getNumInternalChains() const override { return numInternalChains; }

    void setBypassed (bool shouldBeBypassed, juce::NotificationType n = juce::sendNotification) override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void handleEvent (const TaivEvent& e) override;
    void calculateBlock (int startSample, int numSamples) override;
    void tempoChanged (double) override { settingsChanged.store (true, std::memory_order_release); }
    void linkedDataChanged (DataType t, int index) override;

    /** Message thread: the current cycle for the waveform displays. */
    void getWaveformTableValues (int displayIndex, float const** tableValues, int& numValues, float& normalizeValue) override;

    ModulatorChain* getChain (int index) const noexcept;

    double getPhaseIncrement() const noexcept { return phaseIncrement; }
    float getFadeValue() const noexcept { return fadeValue; }
    float getFrequencyInHz() const noexcept;
    int getKeysHeld() const noexcept { return keysHeld.load (std::memory_order_relaxed); }

    /** Any thread: for tests and displays that need a repeatable random waveform. */
    void setRandomSeed (juce::int64 seed) noexcept { random.setSeed (seed); }

    /** The shared cycles, filled once per process. */
    static const float* getWaveTable (int waveform) noexcept;

private:
    void updateIncrement() noexcept;
    void updateFadeConstants() noexcept;
    void applyChangedSettings() noexcept;
    void setWaveform (int newWaveform) noexcept;
    void retrigger() noexcept;
    float nextFade() noexcept;
    float readWaveform (double position, int shape, const float* table) const noexcept;
    void postDisplayPosition() noexcept;
    float chainValueAt (BufferedModulatorChain& c, int sample) const noexcept;

    // Written by setters on any thread, read by the audio thread.
    std::atomic<float> frequency { 3.0f };
    std::atomic<int> tempoIndex { 8 };
    std::atomic<bool> tempoSync { false };
    std::atomic<double> phaseOffset { 0.0 };
    std::atomic<bool> loop { true };
    std::atomic<bool> legato { true };
    std::atomic<float> fadeInTime { 1000.0f };
    std::atomic<float> smoothingTime { 5.0f };
    std::atomic<bool> syncToMasterClock { false };
    std::atomic<int> keysHeld { 0 };
    std::atomic<bool> settingsChanged { false };

    // Audio thread only (and prepareToPlay).
    float frequencyModulation = 1.0f;
    double phaseIncrement = 0.0;
    double phase = 0.0;
    int cycleIndex = 0;
    std::atomic<int> waveform { Sine };
    std::atomic<const float*> waveTable { nullptr };
    int stepIndex = 0;
    float stepValue = 0.0f;
    float randomValue = 1.0f;
    float holdValue = -1.0f;
    juce::Random random;
    float fadeCoefficient = 0.0f, fadeOffset = 1.3f;
    static constexpr float fadeCurveBase = 0.3f;
    float fadeValue = 0.0f;
    ValueSmoother smoother;
    int frequencyRefreshCounter = 0;
    int displayCounter = 0, displayPeriod = 1;
    juce::SpinLock displayLock;
    juce::HeapBlock<float> stepDisplayBuffer;

    ModulationChainList modChains;
    SampleLookupTable* customTable = nullptr;
    SliderPackData* steps = nullptr;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LfoModulator)
};

} // namespace taiv
