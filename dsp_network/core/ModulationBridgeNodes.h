#pragma once

#include "dsp_network/DynamicParameter.h"
#include "dsp_network/VoiceStateArray.h"
#include "dsp_network/data/DisplayBufferBase.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace taiv
{
class GlobalModulatorContainer;
class ModulatorSynth;
class Processor;
} // namespace taiv

/** The bridges from the module tree's modulation into a network: the pitch
    chain of the owning generator, the extra chains of a scriptnode
    synthesiser and one modulator of the global modulator container. */
namespace scriptnode::core
{

/** The last value of a voice and whether it still has to be sent. */
struct BridgeCell
{
    bool changed = false;
    float value = 0.0f;
};

/** Reads a module-tree source at control rate: one value per block (or frame)
    at a position that follows the source's own block, so a node running at
    another rate (oversampled, say) reads the matching place. Values are sent
    when they change and once after each reset, and plotted while voice 0 (or
    no voice) renders. A source without a known block (before prepare, or none
    at all) is never read. The audio thread reads the source without locks and
    never allocates; sources are checked through weak references on every use. */
class taiv_mod_base : public data::display_buffer_base<true>
{
public:
    ~taiv_mod_base() override = default;

    void prepare (PrepareSpecs ps) override;
    void reset() noexcept;

    /** The voice's read position moves to the note's offset in the block. */
    virtual void handleEvent (taiv::TaivEvent& e) noexcept;

    void process (ProcessBlockData& d) noexcept { step (d.numSamples); }
    void processFrame (float*, int) noexcept { step (1); }

    int handleModulation (double& v) noexcept;

    /** Keeps the node for error reports; the node classes then find their source. */
    virtual void initialise (NodeBase* n);

    virtual void setIndex (double v) noexcept = 0;

    /** The source's value at a position of its current block (-1: reset). */
    virtual double getModulationValue (int position) noexcept = 0;
    virtual bool hasSource() const noexcept = 0;

    double getPositionStep() const noexcept { return positionStep; }
    double getWrapLength() const noexcept { return wrapLength; }
    double getReadPosition (int voice) const noexcept { return positions[voice]; }
    const BridgeCell& getCell (int voice) const noexcept { return cells[voice]; }

protected:
    /** The source's timing: its rate against the node's and its block size. */
    void setSourceTiming (double sourceRate, int sourceBlockSize, double nodeRate) noexcept;

    /** A custom message in the network's error list (the node keeps running). */
    void reportSourceError (const juce::String& message);

    /** The voice the calling thread renders (-1: none or all). */
    int getCurrentVoice() const noexcept { return positions.resolveVoice(); }

    /** The module that owns the node's network, or null. */
    taiv::Processor* getNetworkOwner() const;

    juce::WeakReference<NodeBase> owningNode;

private:
    void step (int numSamples) noexcept;

    VoiceStateArray<BridgeCell, 256> cells;
    VoiceStateArray<double, 256> positions;
    double positionStep = 0.0;
    double wrapLength = 0.0;
};

/** The pitch factors (1 = no change) of the sound generator that owns the
    network: the values it prepared for the voice it renders, or its pitch
    chain's constant value outside the block and at resets. Refused in the
    root container. */
class pitch_mod : public taiv_mod_base
{
public:
    pitch_mod();
    ~pitch_mod() override = default;

    static bool isNormalisedModulation() { return false; }

    void prepare (PrepareSpecs ps) override;
    void initialise (NodeBase* n) override;
    void setIndex (double) noexcept override {}
    double getModulationValue (int position) noexcept override;
    bool hasSource() const noexcept override;

    /** A modulation plotter shows the factors in octaves: 0.5, 1 and 2 as 0, 0.5
        and 1. The output itself stays the raw factor. */
    void attachExternalData (const snex::ExternalData& d, int index) override;

    /** The plotter's transform, (log2 x + 1) / 2, one logarithm per run of equal values. */
    static taiv::ModPlotterPropertyObject::TransformFunction createDisplayTransform();

    void createParameters (juce::Array<ParameterSpec>&) {}

private:
    int firstValid = 0, endValid = 0;
    juce::WeakReference<taiv::Processor> generator;
};

/** One of the two extra chains ("Extra1", "Extra2") of a scriptnode
    synthesiser: the generator of type "ScriptSynth" that owns the network,
    whose modulation chains 2 and 3 follow its gain and pitch chains. Any
    other owner is reported at every prepare and the node sends 0. */
class extra_mod : public taiv_mod_base
{
public:
    extra_mod();
    ~extra_mod() override = default;

    static bool isNormalisedModulation() { return true; }

    void prepare (PrepareSpecs ps) override;
    void initialise (NodeBase* n) override;
    void setIndex (double v) noexcept override;
    double getModulationValue (int position) noexcept override;
    bool hasSource() const noexcept override { return synthesiser.get() != nullptr; }

    void createParameters (juce::Array<ParameterSpec>& list);

    /** 2 for "Extra1", 3 for "Extra2". */
    int getChainIndex() const noexcept { return chainIndex.load(); }

    /** Whether a module is a scriptnode synthesiser with both extra chains. */
    static bool isScriptnodeSynthesiser (taiv::Processor* p);

private:
    juce::WeakReference<taiv::Processor> synthesiser;
    std::atomic<int> chainIndex { -1 };
};

/** One modulator of the global modulator container, picked by its place in
    the container's chain: a time-variant one at the node's read position, a
    voice-start one by the key (plus transpose) of each voice. */
class global_mod : public taiv_mod_base
{
public:
    global_mod();
    ~global_mod() override = default;

    static bool isNormalisedModulation() { return true; }

    void prepare (PrepareSpecs ps) override;
    void initialise (NodeBase* n) override;
    void handleEvent (taiv::TaivEvent& e) noexcept override;
    void setIndex (double v) noexcept override;
    double getModulationValue (int position) noexcept override;
    bool hasSource() const noexcept override;

    void createParameters (juce::Array<ParameterSpec>& list);

    taiv::Processor* getModulator() const noexcept { return modulator.get(); }

private:
    VoiceStateArray<int, 256> noteNumbers;
    juce::WeakReference<taiv::Processor> container;

    // "Index" may change the modulator on any thread: the audio side only
    // tries the hold and keeps its last value while a change runs.
    juce::WeakReference<taiv::Processor> modulator;
    std::atomic<bool> modulatorHold { false };
    double lastValue = 0.0;
};

} // namespace scriptnode::core
