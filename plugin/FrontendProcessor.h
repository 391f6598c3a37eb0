#pragma once

#include "plugin/PluginParameterAudioProcessor.h"

namespace taiv
{

/** The audio processor that the plug-in wrapper drives. For now it passes
    audio through and keeps the plug-in state block; the engine grows in
    behind these entry points. Block processing runs on the host's audio
    thread and never allocates. */
class FrontendProcessor : public PluginParameterAudioProcessor
{
public:
    FrontendProcessor();
    ~FrontendProcessor() override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The "ControlData" tree that the state block holds. */
    juce::ValueTree exportControlData() const;

    /** Restores from a state block; a block that holds no "ControlData" tree
        is refused and changes nothing. */
    juce::Result restoreStateBlock (const void* data, size_t sizeInBytes);

private:
    int currentProgram = 0;
    juce::String currentUserPreset;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrontendProcessor)
};

} // namespace taiv
