#pragma once

#include "core/events/TaivEvent.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace taiv
{

class Processor;
class ModulatorChain;

/** What an effect asks of the modulator chain behind one of its modulated
    quantities. Audio thread for everything but prepareToPlay; implementations
    never allocate or lock there. The module tree's modulator chain answers it
    by default; tests supply their own values. */
class ModulationValueSource
{
public:
    virtual ~ModulationValueSource() = default;

    virtual bool isBypassed() const = 0;
    virtual bool hasAnyMods() const = 0;
    virtual bool hasVoiceStartModsOrEnvelopes() const = 0;
    virtual bool hasEnvelopes() const = 0;

    virtual void prepareToPlay (double /*sampleRate*/, int /*samplesPerBlock*/) {}
    virtual void handleEvent (const TaivEvent&) {}
    virtual float startVoice (int /*voiceIndex*/) { return 1.0f; }
    virtual void stopVoice (int /*voiceIndex*/) {}
    virtual void reset (int /*voiceIndex*/) {}

    /** Writes the monophonic values of [start, start + num); false when there are none. */
    virtual bool calculateMonophonicValues (float* /*values*/, int /*start*/, int /*num*/) { return false; }

    /** Writes the values of a voice over [start, start + num); false when the
        voice's value is a constant (then written to constantValue). */
    virtual bool calculateVoiceValues (int voiceIndex, float* values, int start, int num, float& constantValue) = 0;

    /** The module that shows the chain in the tree, if there is one. */
    virtual Processor* getChainProcessor() { return nullptr; }
};

/** One modulation chain of a module as it runs: the chain itself plus the
    value buffers and per-voice memory that turn its modulators into one block
    of values per voice. Buffers are laid out in prepare only; everything else
    runs on the audio thread and never allocates or locks. */
struct BufferedModulatorChain
{
    static constexpr int numVoiceValues = 256;

    BufferedModulatorChain();

    /** Prepares the chain and, for a normal entry, grows its buffers. */
    void prepare (double sampleRate, int samplesPerBlock);

    /** Grows (never shrinks) the three block buffers for the block size. */
    void prepareBuffers (int samplesPerBlock);

    /** Starts the voice in the chain and stores its start values; returns the
        voice's combined start value. */
    float startVoice (int voiceIndex);

    /** Fills the monophonic values of the segment from the time-variant
        modulators and monophonic envelopes. */
    void calculateMonophonicModulationValues (int startSample, int numSamples);

    /** Sets the voice buffer (currentVoiceData) or the constant value for one
        voice and segment. The buffer stays valid until the next call. */
    void calculateModulationValuesForCurrentVoice (int voiceIndex, int startSample, int numSamples);

    /** Reduces a nearly constant voice buffer to the constant value; the caller
        runs it after the voice's values. False when there was nothing to check
        (check-constant off, or no voice buffer). */
    bool applyConstantReduction (int voiceIndex, int startSample, int numSamples) noexcept;

    bool hasAnyMods() const { return chain != nullptr && chain->hasAnyMods(); }
    bool isBypassed() const { return chain == nullptr || chain->isBypassed(); }

    /** The module tree's chain behind this entry; null when the values come
        from another source. */
    ModulatorChain* getChain() const noexcept { return modulatorChain; }

    /** The voice-start value last computed for a voice. */
    float getConstantVoiceValue (int voiceIndex) const noexcept
    {
        return juce::isPositiveAndBelow (voiceIndex, numVoiceValues) ? voiceConstants[voiceIndex] : constantValue;
    }

    /** The chain, owned; null while the module has nothing to modulate it. */
    std::unique_ptr<ModulationValueSource> chain;
    int type = 0; ///< 0 normal; 1 voice-start modulators only, never evaluated per block
    int mode = 0;

    /** One block of storage holding the three arrays, each on a 16-byte boundary. */
    juce::HeapBlock<float> allocated;
    int allocatedSize = 0;
    int blockSize = 0;
    float* voiceValues = nullptr;   ///< values of the current voice for the current segment
    float* monoValues = nullptr;    ///< values of the time-variant modulators and monophonic envelopes
    float* scratchBuffer = nullptr; ///< where each modulator writes its own block before it is folded in

    bool allowModificationOfVoiceValues = false; ///< check-constant: reduce a nearly constant block to one value
    bool includeMonophonicValues = true;         ///< voice values include the monophonic values
    bool useMonophonicBufferDirectly = true;     ///< a voice with only monophonic values reads the monophonic array itself
    bool evaluatedThisBlock = false;

    float constantValue = 1.0f;   ///< what a voice reads while currentVoiceData is null
    float monophonicValue = 1.0f; ///< first monophonic value of the last segment, for displays
    float lastVoiceConstant = 1.0f;
    float lastMonophonicConstant = 1.0f;
    float neutralValue = 1.0f;

    /** The voice-start value of each voice index. */
    float voiceConstants[numVoiceValues];

    /** Each voice's combined value at its start; later the value the constant
        reduction compared against. */
    float lastVoiceValues[numVoiceValues];

    /** The current voice's values, indexed by sample like the rendered buffer;
        null while the constant value applies. */
    float* currentVoiceData = nullptr;

private:
    friend class ModulationChainList;

    void calculateChainMonophonicValues (int startSample, int numSamples);
    void calculateChainVoiceValues (int voiceIndex, int startSample, int numSamples);
    float startChainVoice (int voiceIndex);
    void setVoiceConstant (int voiceIndex, float value) noexcept;
    void combineMonophonicValues (int startSample, int numSamples) noexcept;
    void updateDisplayValue (int voiceIndex, int startSample) noexcept;

    ModulatorChain* modulatorChain = nullptr;

    JUCE_DECLARE_NON_COPYABLE (BufferedModulatorChain)
};

/** A module's modulation chains: descriptions added in its constructor, then
    the entries built once by createChains. Built before the module is reachable
    from other threads; the audio thread only reads the entries. */
class ModulationChainList
{
public:
    /** Modes of the modulated quantity, as the modulators' own modes count them. */
    enum Mode
    {
        GainMode = 0, ///< values multiply, neutral 1
        PitchMode,    ///< values are frequency factors and multiply, neutral 1
        PanMode,      ///< values add, neutral 0
        GlobalMode    ///< the chain of a global modulator container: bipolar values replace the buffer, others multiply
    };

    struct ChainDescription
    {
        Processor* owner = nullptr;
        juce::String id;
        int type = 0; ///< 1: voice-start modulators only
        int mode = GainMode;
    };

    void addChainInfo (const ChainDescription& d) { descriptions.add (d); }

    /** Builds one entry per description, each with a modulator chain of the
        module tree unless a maker supplies the chain. */
    void createChains (std::function<std::unique_ptr<ModulationValueSource> (const ChainDescription&)> makeChain = {});

    /** Prepares every entry in list order; without value buffers only the
        chains, for a module whose render reads none of the values. */
    void prepare (double sampleRate, int samplesPerBlock, bool withValueBuffers = true);

    int size() const noexcept { return juce::jmax (0, numEntries); }
    BufferedModulatorChain& operator[] (int index) noexcept { return entries[index]; }
    const BufferedModulatorChain& operator[] (int index) const noexcept { return entries[index]; }
    BufferedModulatorChain* begin() noexcept { return entries.get(); }
    BufferedModulatorChain* end() noexcept { return entries.get() + juce::jmax (0, numEntries); }
    const BufferedModulatorChain* begin() const noexcept { return entries.get(); }
    const BufferedModulatorChain* end() const noexcept { return entries.get() + juce::jmax (0, numEntries); }

    bool isBuilt() const noexcept { return built; }

    static float getNeutralValue (int mode) noexcept { return mode == PanMode ? 0.0f : 1.0f; }

private:
    juce::Array<ChainDescription> descriptions;
    std::unique_ptr<BufferedModulatorChain[]> entries;
    int numEntries = -1;
    bool built = false;
};

} // namespace taiv
