#pragma once

#include "core/events/TaivEvent.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace taiv
{

class Processor;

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

/** The per-block values of one modulated quantity of a module: the block
    buffers, the per-voice start and last values, the constant and the pointer
    to the current block's values (null while a constant applies). Buffers are
    laid out in prepareToPlay only; the audio thread just writes into them. */
struct BufferedModulatorChain
{
    static constexpr int numVoiceValues = 256;

    BufferedModulatorChain();

    /** Grows (never shrinks) the three block buffers for the block size. */
    void prepareBuffers (int samplesPerBlock);

    void calculateMonophonicModulationValues (int startSample, int numSamples);
    void calculateModulationValuesForCurrentVoice (int voiceIndex, int startSample, int numSamples);
    float startVoice (int voiceIndex);

    bool hasAnyMods() const { return chain != nullptr && chain->hasAnyMods(); }
    bool isBypassed() const { return chain == nullptr || chain->isBypassed(); }

    /** The chain, owned; null while the module has nothing to modulate it. */
    std::unique_ptr<ModulationValueSource> chain;
    int type = 0;
    int mode = 0;

    juce::HeapBlock<float> allocated;
    int allocatedSize = 0;
    int blockSize = 0;
    float* monoValues = nullptr;
    float* voiceValues = nullptr;
    float* scratchBuffer = nullptr;

    bool includeMonophonicValues = true;
    bool combineMonophonicWithVoiceValues = true;
    bool allowModificationOfVoiceValues = false; ///< the owner allows the constant-value shortcut
    bool evaluatedThisBlock = false;

    float constantValue = 1.0f;
    float lastFlattenedValue = 1.0f;
    float monophonicValue = 1.0f;
    float voiceStartValues[numVoiceValues];
    float lastVoiceValues[numVoiceValues];
    float neutralValue = 1.0f;

    /** The current block's values, indexed by sample like the rendered buffer. */
    float* currentVoiceData = nullptr;

    JUCE_DECLARE_NON_COPYABLE (BufferedModulatorChain)
};

/** A module's modulation chains: descriptions added in its constructor, then
    the entries built once by createChains. Built before the module is reachable
    from other threads; the audio thread only reads the entries. */
class ModulationChainList
{
public:
    /** Modes of the modulated quantity: values multiply, add in octaves, or add. */
    enum Mode
    {
        GainMode = 0,
        PitchMode,
        PanMode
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

    int size() const noexcept { return numEntries; }
    BufferedModulatorChain& operator[] (int index) noexcept { return entries[index]; }
    const BufferedModulatorChain& operator[] (int index) const noexcept { return entries[index]; }
    BufferedModulatorChain* begin() noexcept { return entries.get(); }
    BufferedModulatorChain* end() noexcept { return entries.get() + juce::jmax (0, numEntries); }

    bool isBuilt() const noexcept { return built; }

    static float getNeutralValue (int mode) noexcept { return mode == PanMode ? 0.0f : 1.0f; }

private:
    juce::Array<ChainDescription> descriptions;
    std::unique_ptr<BufferedModulatorChain[]> entries;
    int numEntries = -1;
    bool built = false;
};

} // namespace taiv
