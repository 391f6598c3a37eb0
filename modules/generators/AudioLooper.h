#pragma once

#include "core/audio/TempoListener.h"
#include "data/MultiChannelAudioBuffer.h"
#include "modules/ModulatorSynth.h"
#include "modules/ModulatorSynthVoice.h"
#include "modules/ProcessorWithExternalData.h"
#include "modules/generators/GeneratorHelpers.h"

#include <atomic>

namespace taiv
{

class AudioLooperSound : public GeneratorHelpers::SoundForEveryNote
{
};

/** A voice that plays the sample range of its module's audio file, looped or
    once, forwards or backwards. Audio thread: it reads the audio under a
    try-read lock and renders silence for a block in which a load holds the data. */
class AudioLooperVoice : public ModulatorSynthVoice
{
public:
    explicit AudioLooperVoice (ModulatorSynth* owner);

    bool canPlaySound (juce::SynthesiserSound*) override { return true; }
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel) override;
    void calculateBlock (int startSample, int numSamples) override;
    void resetVoice() override;

    /** The tempo-sync speed factor; written by the module from any thread. */
    void setSyncFactor (float f) noexcept { syncFactor.store (f, std::memory_order_relaxed); }
    float getSyncFactor() const noexcept { return syncFactor.load (std::memory_order_relaxed); }

private:
    void clearFrom (int startSample, int numSamples);

    std::atomic<float> syncFactor { 1.0f };
    juce::Random random;
};

/** Type "AudioLooper": plays the one audio file of its slot, looped or once,
    pitched by the note and fitted to the host tempo. Attribute setters run on
    any thread; a file load replaces the audio under the buffer's write lock. */
class AudioLooper : public ModulatorSynth,
                    public AudioSampleProcessor,
                    public TempoListener,
                    public ComplexDataUIUpdaterBase::EventListener
{
public:
    enum SpecialParameters
    {
        SyncMode = ModulatorSynth::numModulatorSynthParameters,
        LoopEnabled,
        PitchTracking,
        RootNote,
        SampleStartMod,
        Reversed,
        numAudioLooperParameters
    };

    class Documentation : public ModulatorSynth::Documentation
    {
    public:
        Documentation();
    };

    AudioLooper (MainControllerBase* mc, const juce::String& id, int numVoices);
    ~AudioLooper() override;

    std::unique_ptr<ProcessorDocumentation> createDocumentation() const override;
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    float getDefaultValue (int index) const override;

    juce::String getName() const override { return "Audio Loop Player"; }
    juce::Identifier getType() const override { return "AudioLooper"; }
    juce::String getDescription() const override { return "Plays a single audio sample."; }

    void tempoChanged (double newTempo) override;

    /** Stores the mode and writes the tempo-sync factor into voice 0. */
    void setSyncMode (int newSyncMode);

    /** With pitch tracking on, the root note follows the pitch of new audio. */
    void bufferWasLoaded();

    MultiChannelAudioBuffer& getBuffer() { return *getAudioFile (0); }

    bool isLoopEnabled() const noexcept { return loopEnabled.load (std::memory_order_relaxed); }
    bool isReversed() const noexcept { return reversed.load (std::memory_order_relaxed); }
    bool isPitchTracking() const noexcept { return pitchTracking.load (std::memory_order_relaxed); }
    int getRootNote() const noexcept { return rootNote.load (std::memory_order_relaxed); }
    int getSampleStartMod() const noexcept { return sampleStartMod.load (std::memory_order_relaxed); }

    /** The note whose band holds the frequency, -1 when none does. */
    static int getNoteForFrequency (double frequency) noexcept;

private:
    void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, const juce::var& value) override;

    std::atomic<bool> loopEnabled { false }, reversed { false }, pitchTracking { false };
    std::atomic<int> rootNote { 64 }, sampleStartMod { 0 }, syncMode { 1 };
};

} // namespace taiv
