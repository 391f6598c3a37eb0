#pragma once

#include "modules/Chain.h"
#include "modules/FactoryType.h"
#include "modules/ModulatorSynth.h"
#include "modules/ModulatorSynthSound.h"
#include "modules/ModulatorSynthVoice.h"
#include "modules/generators/GeneratorHelpers.h"

#include <array>
#include <atomic>
#include <bitset>
#include <functional>

namespace taiv
{

class ModulatorSynthGroup;

class ModulatorSynthGroupSound : public GeneratorHelpers::SoundForEveryNote
{
};

/** One note of a synth group: starts, renders and ends voices of the group's
    children, with unison detune and spread and with FM of a carrier child by
    a modulator child. Audio thread; never allocates. Its child list is edited
    by the group's handler under the audio lock. */
class ModulatorSynthGroupVoice : public ModulatorSynthVoice
{
public:
    static constexpr int numUnisonSlots = 16;
    static constexpr int maxVoicesPerSlot = 8;
    static constexpr int fmBufferSize = 2048;

    struct ChildEntry
    {
        ModulatorSynth* child = nullptr;
        bool takesPart = false;
    };

    struct UnisonSlot
    {
        std::array<ModulatorSynthVoice*, maxVoicesPerSlot> voices {};
        int count = 0;

        /** False (and nothing recorded) when the slot is full. */
        bool add (ModulatorSynthVoice* v) noexcept
        {
            if (count >= maxVoicesPerSlot)
                return false;

            voices[(size_t) count++] = v;
            return true;
        }

        void removeAt (int i) noexcept
        {
            for (int j = i; j < count - 1; ++j)
                voices[(size_t) j] = voices[(size_t) j + 1];

            voices[(size_t) --count] = nullptr;
        }
    };

    explicit ModulatorSynthGroupVoice (ModulatorSynth* owner);

    bool canPlaySound (juce::SynthesiserSound*) override { return true; }
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void calculateBlock (int startSample, int numSamples) override;
    void resetVoice() override;
    void checkRelease() override;

    /** The unison values of child voice index k (k mod N is the unison voice). */
    void updateUnisonValues (int k);

    float getDetuneFactor() const noexcept { return detuneFactor; }
    float getUnisonGain() const noexcept { return unisonGain; }
    float getLeftGain() const noexcept { return leftGain; }
    float getRightGain() const noexcept { return rightGain; }
    int getNumRecordedChildVoices() const noexcept;
    const UnisonSlot& getSlot (int i) const noexcept { return slots[(size_t) i]; }
    bool isChildVoiceStarted (int voiceIndex) const noexcept { return juce::isPositiveAndBelow (voiceIndex, 256) && startedVoices[(size_t) voiceIndex]; }

    // Handler side, under the audio lock.
    void addChild (ModulatorSynth* child) { childList.add ({ child, false }); }
    void removeChild (ModulatorSynth* child);

    /** Resets every recorded child voice and empties the slots. */
    void releaseChildVoices (ModulatorSynth* childToSilence);

    const juce::Array<ChildEntry>& getChildList() const noexcept { return childList; }

private:
    ModulatorSynthGroup& getGroup() const noexcept;
    void startChildVoices (ModulatorSynth* child, int k, const TaivEvent& e);
    void calculatePiece (int startSample, int numSamples);
    void renderChildSlot (ModulatorSynth* child, int k, int startSample, int numSamples, const float* groupPitch, bool& first);
    void renderCarrierSlot (int k, int startSample, int numSamples, const float* groupPitch, bool& first);
    struct MixGains
    {
        float left, right;
        bool mono;
    };

    MixGains getMixGains (const ModulatorSynth& child) const;
    void combinePitch (ModulatorSynth* child, int startSample, int numSamples, const float* groupPitch, bool fm);
    void renderSlotVoice (ModulatorSynth* child, ModulatorSynthVoice* r, int startSample, int numSamples,
                          const float* groupPitch, bool fm, const MixGains& gains, bool& first);
    bool leaveSlotIfEnded (UnisonSlot& slot, int i);
    void mixChildVoice (ModulatorSynthVoice* r, int startSample, int numSamples, float left, float right, bool mono, bool& first);

    std::array<UnisonSlot, numUnisonSlots> slots;
    float detuneFactor = 1.0f, unisonGain = 1.0f, leftGain = 1.0f, rightGain = 1.0f;
    float detuneModValue = 1.0f, spreadModValue = 1.0f;
    std::bitset<256> startedVoices;
    juce::Random random;
    int unisonCount = 1;
    bool fmFlag = false;
    juce::Array<ChildEntry> childList;
    std::array<float, fmBufferSize> fmSignal {};
    std::array<float, fmBufferSize> monoBuffer {};
};

/** Type "SynthGroup": holds sound generators and plays them as one voice
    group, with FM, unison, a mono down-mix and the killing of retriggered
    notes. Its children render only through its voices. Children are added
    and removed on the threads that edit the module tree, under the iterator
    and audio locks while the group runs. */
class ModulatorSynthGroup : public ModulatorSynth,
                            public Chain
{
public:
    enum SpecialParameters
    {
        EnableFM = ModulatorSynth::numModulatorSynthParameters,
        CarrierIndex,
        ModulatorIndex,
        UnisonoVoiceAmount,
        UnisonoDetune,
        UnisonoSpread,
        ForceMono,
        KillSecondVoices,
        numSynthGroupParameters
    };

    enum ChainIndexes
    {
        DetuneModulation = ModulatorSynth::numInternalChains,
        SpreadModulation,
        numGroupChains
    };

    static constexpr int detuneEntry = 2;
    static constexpr int spreadEntry = 3;

    /** Asked before a child is changed to fit the group: true means go ahead.
        Without a dialog the answer is yes. */
    using QuestionHandler = std::function<bool (const juce::String& title, const juce::String& text)>;

    class Documentation : public ModulatorSynth::Documentation
    {
    public:
        Documentation();
    };

    class ModulatorSynthGroupHandler : public Chain::Handler
    {
    public:
        explicit ModulatorSynthGroupHandler (ModulatorSynthGroup& g) : group (g) {}

        void add (Processor* newProcessor, Processor* siblingToInsertBefore) override;
        void remove (Processor* processorToBeRemoved, bool deleteProcessor = true) override;
        Processor* getProcessor (int processorIndex) override;
        const Processor* getProcessor (int processorIndex) const override;
        int getNumProcessors() const override;
        void clear() override;

    private:
        /** Makes the new child fit: no effects, the group's voice amount for a
            sampler. False when the answer was no. */
        bool prepareNewChild (ModulatorSynth& synth);

        ModulatorSynthGroup& group;
    };

    ModulatorSynthGroup (MainControllerBase* mc, const juce::String& id, int numVoices);
    ~ModulatorSynthGroup() override;

    std::unique_ptr<ProcessorDocumentation> createDocumentation() const override;
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    float getDefaultValue (int index) const override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numGroupChains + children.size(); }
    int getNumInternalChains() const override { return numGroupChains; }

    int getNumActiveVoices() const override;
    void renderMonophonicModulation (int startSample, int numSamples) override;
    void dispatchEventToChains (const TaivEvent& e) override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void resetAllVoices() override;
    void killAllVoices() override;
    int collectSoundsToBeStarted (const TaivEvent& e) override;
    void clearInternalBuffer() override;
    void handleRetriggeredNote (ModulatorSynthVoice* voice) override;
    bool killVoicesAboveLimit (int numToStart) override;

    juce::String getName() const override { return "Syntesizer Group"; }
    juce::Identifier getType() const override { return "SynthGroup"; }
    juce::String getDescription() const override { return "A container for other Sound generators that allows FM and other additional synthesis types."; }

    // Chain
    Processor* getParentProcessor() override { return nullptr; }
    const Processor* getParentProcessor() const override { return nullptr; }
    Handler* getHandler() override { return &handler; }
    const Handler* getHandler() const override { return &handler; }
    void setFactoryType (FactoryType* newFactoryType) override;
    FactoryType* getFactoryType() const override { return factoryType.get(); }

    /** Child i of the attributes: 1-based, null when there is none. */
    ModulatorSynth* getChildByIndex (int oneBasedIndex) const noexcept;
    ModulatorSynth* getFmModulator() const noexcept { return fmReady.load() ? getChildByIndex (modulatorIndex.load()) : nullptr; }
    ModulatorSynth* getFmCarrier() const noexcept { return getChildByIndex (carrierIndex.load()); }

    /** True only while FM can really run; set on the sample-loading thread. */
    bool isFmReady() const noexcept { return fmReady.load(); }
    void checkFmState();

    void setQuestionHandler (QuestionHandler h) { questionHandler = std::move (h); }

    /** The count of sounds each child collected for the note being started. */
    struct StartEntry
    {
        ModulatorSynth* child = nullptr;
        int numSounds = 0;
    };

    int getNumStartEntries() const noexcept { return numStartEntries; }
    const StartEntry& getStartEntry (int i) const noexcept { return startList[(size_t) i]; }
    bool takesEvents (int position) const noexcept { return eventSet[position]; }
    int getNumChildren() const noexcept { return children.size(); }

private:
    friend class ModulatorSynthGroupVoice;

    bool ask (const juce::String& title, const juce::String& text, const juce::String& whatIsDoneWithoutAsking);

    std::atomic<bool> fmEnabled { false }, forceMono { false }, killSecondVoices { true };
    std::atomic<int> carrierIndex { -1 }, modulatorIndex { -1 }, unisonoVoiceAmount { 1 };
    std::atomic<double> unisonoDetune { 0.0 };
    std::atomic<float> unisonoSpread { 1.0f };
    std::atomic<bool> fmReady { false }, carrierIsSampler { false };

    juce::OwnedArray<ModulatorSynth> children;
    juce::BigInteger eventSet;
    std::array<StartEntry, 255> startList {};
    int numStartEntries = 0;

    ModulatorSynthGroupHandler handler { *this };
    std::unique_ptr<FactoryType> factoryType;
    QuestionHandler questionHandler;
};

} // namespace taiv
