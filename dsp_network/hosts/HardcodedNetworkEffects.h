#pragma once

#include "dsp_network/hosts/HardcodedSwappableEffect.h"
#include "modules/EffectProcessor.h"
#include "modules/PolyphonicVoiceBlock.h"
#include "modules/VoiceResetter.h"

namespace taiv
{

/** A whole-buffer effect that runs a compiled network over the channels its
    routing matrix names (16 single connections). Audio thread: renderWholeBuffer
    and applyEffect, which only try the network lock's read side. */
class HardcodedMasterFX : public MasterEffectProcessor,
                          public HardcodedSwappableEffect
{
public:
    HardcodedMasterFX (MainControllerBase* mc, const juce::String& id);
    ~HardcodedMasterFX() override;

    /** Enters both hosts' creators in the module catalogue (at start, before a tree names them). */
    static void registerModuleCreators();

    juce::Identifier getType() const override { return "Hardcoded Master FX"; }
    juce::String getName() const override { return "HardcodedMasterFX"; }
    juce::String getDescription() const override { return "A master effect wrapper around a compiled DSP network"; }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    float getAttribute (int index) const override { return getHardcodedAttribute (index); }
    void setInternalAttribute (int index, float newValue) override { setHardcodedAttribute (index, newValue); }

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
    int getNumInternalChains() const override { return 0; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    juce::Path getSymbol() const override;
    void clearTail() override;
    bool hasTail() const override { return hasHardcodedTail(); }
    void handleEvent (TaivEvent&) override {}

    /** The base's condition, and only for a stereo channel list. */
    bool isFadingOut() const noexcept;

    void applyEffect (juce::AudioBuffer<float>& b, int startSample, int numSamples) override;
    void renderWholeBuffer (juce::AudioBuffer<float>& buffer) override;
    void connectionChanged() override { updateChannelList(); }

protected:
    Processor& asProcessor() override { return *this; }
    juce::Array<juce::Identifier>& getParameterIdList() override { return parameterNames; }
    RoutableProcessor::MatrixData& getHostMatrix() override { return getMatrix(); }

private:
    bool renderingStereoPair = false;
};

/** A per-voice effect that runs the per-voice form of a compiled network over
    each voice, keeping the list of voices the network has started. Audio
    thread: startVoice, handleEvent, applyEffect, reset; each only tries the
    network lock's read side. */
class HardcodedPolyphonicFX : public VoiceEffectProcessor,
                              public HardcodedSwappableEffect,
                              public RoutableProcessor,
                              public snex::Types::VoiceResetter
{
public:
    HardcodedPolyphonicFX (MainControllerBase* mc, const juce::String& id, int numVoices);
    ~HardcodedPolyphonicFX() override;

    void connectionChanged() override { updateChannelList(); }
    void numSourceChannelsChanged() override {}
    void numDestinationChannelsChanged() override {}

    int getNumActiveVoices() const override { return voiceBlock.getNumActiveVoices(); }
    void onVoiceReset (bool allVoices, int voiceIndex) override;

    juce::Identifier getType() const override { return "HardcodedPolyphonicFX"; }
    juce::String getName() const override { return "Hardcoded Polyphonic FX"; }
    juce::String getDescription() const override { return "A polyphonic hardcoded FX."; }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    float getAttribute (int index) const override { return getHardcodedAttribute (index); }
    void setInternalAttribute (int index, float newValue) override { setHardcodedAttribute (index, newValue); }

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
    int getNumInternalChains() const override { return 0; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    bool hasTail() const override { return hasHardcodedTail(); }
    void renderAllChains (juce::AudioBuffer<float>&, int, int) override {}

    void handleEvent (TaivEvent& e) override;
    void startVoice (int voiceIndex, const TaivEvent& e) override;
    void applyEffect (int voiceIndex, juce::AudioBuffer<float>& b, int startSample, int numSamples) override;
    void renderVoice (int voiceIndex, juce::AudioBuffer<float>& b, int startSample, int numSamples) override;
    void reset (int voiceIndex) override;

    const PolyphonicVoiceBlock& getVoiceBlock() const noexcept { return voiceBlock; }
    int getVoiceBeingStarted() const noexcept { return voiceBeingStarted; }

protected:
    Processor& asProcessor() override { return *this; }
    juce::Array<juce::Identifier>& getParameterIdList() override { return parameterNames; }
    RoutableProcessor::MatrixData& getHostMatrix() override { return getMatrix(); }

private:
    /** The event handed to one voice: its index set around the call. */
    void sendEventToVoice (scriptnode::OpaqueNode& n, const TaivEvent& e, int voiceIndex) noexcept;

    PolyphonicVoiceBlock voiceBlock;
    int voiceBeingStarted = -1;
};

} // namespace taiv
