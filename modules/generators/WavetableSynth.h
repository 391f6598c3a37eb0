#pragma once

#include "data/SliderPackData.h"
#include "modules/ModulatorSynth.h"
#include "modules/ModulatorSynthSound.h"
#include "modules/ModulatorSynthVoice.h"
#include "modules/ProcessorWithExternalData.h"
#include "modules/WaveformComponent.h"
#include "modules/generators/GeneratorHelpers.h"

#include <array>
#include <atomic>

namespace taiv
{

/** One set of a wavetable bank: equally long single-cycle tables for one
    note, each normalised to peak 1 with its original peak kept as its gain.
    Built on the loading thread; read-only once added to the generator. */
class WavetableSound : public ModulatorSynthSound
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<WavetableSound>;

    static constexpr int maxTables = 64;

    /** A set from one child of a bank tree, or a failure naming what is wrong
        with it (no tables, too many, tables of no length, only silence). */
    static juce::Result create (const juce::ValueTree& set, double sampleRate, Ptr& result);

    bool appliesToNote (int midiNoteNumber) override { return midiNoteNumber == noteNumber; }
    bool appliesToChannel (int) override { return true; }
    bool appliesToVelocity (int) override { return true; }

    /** Table samples per output sample at the set's note for the rate. */
    void calculatePitchRatio (double sampleRate);

    const float* getTable (int index) const noexcept { return tableData.getReadPointer (0, index * tableLength); }
    int getTableLength() const noexcept { return tableLength; }
    int getNumTables() const noexcept { return numTables; }
    float getTableGain (int index) const noexcept { return tableGains[(size_t) index]; }
    float getUnnormalisedMaximum() const noexcept { return unnormalisedMaximum; }
    float getMaximum() const noexcept { return maximum; }
    double getPitchRatio() const noexcept { return pitchRatio; }
    int getNoteNumber() const noexcept { return noteNumber; }
    double getStoredSampleRate() const noexcept { return storedSampleRate; }

private:
    float maximum = 1.0f, unnormalisedMaximum = 0.0f;
    std::array<float, maxTables> tableGains {};
    juce::BigInteger noteSet;
    int noteNumber = 0;
    juce::AudioBuffer<float> tableData;
    int tableLength = 0, numTables = 0;
    double storedSampleRate = 48000.0, pitchRatio = 1.0;
};

/** A voice that loops one table of its set at the set's pitch and crossfades
    through the set by the "Table Index" chain. Audio thread; never allocates. */
class WavetableSynthVoice : public ModulatorSynthVoice
{
public:
    explicit WavetableSynthVoice (ModulatorSynth* owner);

    bool canPlaySound (juce::SynthesiserSound*) override { return true; }
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel) override;
    void calculateBlock (int startSample, int numSamples) override;

    WavetableSound* getCurrentSound() const noexcept { return currentSound; }
    int getDisplayedTableIndex() const noexcept { return displayedTableIndex; }
    void setHqMode (bool on) noexcept { hqMode.store (on, std::memory_order_relaxed); }
    bool isHqMode() const noexcept { return hqMode.load (std::memory_order_relaxed); }

private:
    WavetableSound* currentSound = nullptr;
    int tableLength = 0;
    int displayedTableIndex = 0;
    std::atomic<bool> hqMode { true };
};

/** Type "WavetableSynth": plays the sets of a ".zvq" bank found below the
    project's audio-file folder. Banks load on the thread that sets
    "LoadedBankIndex"; the sets are swapped under the audio lock, and sets a
    voice may still hold are released on the next load, never on the audio thread. */
class WavetableSynth : public ModulatorSynth,
                       public SliderPackProcessor,
                       public WaveformComponent::Broadcaster
{
public:
    enum SpecialParameters
    {
        HqMode = ModulatorSynth::numModulatorSynthParameters,
        LoadedBankIndex,
        numWavetableSynthParameters
    };

    enum ChainIndexes
    {
        TableIndexModulation = ModulatorSynth::numInternalChains,
        numWavetableChains
    };

    static constexpr int numTableGains = 128;

    WavetableSynth (MainControllerBase* mc, const juce::String& id, int numVoices);
    ~WavetableSynth() override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numWavetableChains; }
    int getNumInternalChains() const override { return numWavetableChains; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    juce::String getName() const override { return "Wavetable Synthesiser"; }
    juce::Identifier getType() const override { return "WavetableSynth"; }
    juce::String getDescription() const override { return "A two-dimensional wavetable synthesiser."; }

    void getWaveformTableValues (int displayIndex, float const** tableValues, int& numValues, float& normalizeValue) override;

    /** Audio thread: the table gain at a table-index value, cached for the last index. */
    float getTableGainValue (float tableIndexValue) noexcept;
    void resetTableGainCache() noexcept { lastGainIndex = -1; }

    /** The ".zvq" files below the audio-file folder, sorted by path ignoring case. */
    juce::Array<juce::File> getBankFiles() const;

    /** Replaces the sets with those of bank index (1-based; 0 none). Sets that
        cannot be played are left out and named in the failure. */
    juce::Result loadBank (int bankIndex);

    /** The 128 table gains (0 .. 1) by table position, and their pack. */
    SliderPackData& getTableGainPack() noexcept { return *tableGainPack; }
    float getTableGain (int index) const noexcept;
    void setTableGain (int index, float value) noexcept;

private:
    // Until the slider pack keeps values itself, its values live next to it here.
    juce::ReferenceCountedObjectPtr<SliderPackData> tableGainPack;
    std::array<std::atomic<float>, numTableGains> tableGainValues;

    int lastGainIndex = -1;
    float lastGain = 1.0f;
    std::atomic<int> loadedBankIndex { 0 };
    std::atomic<bool> hqMode { false };
    juce::ReferenceCountedArray<WavetableSound> retiredSounds;
};

} // namespace taiv
