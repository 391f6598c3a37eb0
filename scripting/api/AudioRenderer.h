#pragma once

#include "core/events/TaivEventBuffer.h"
#include "scripting/VariantBuffer.h"
#include "scripting/objects/WeakCallbackHolder.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace taiv
{

class MainController;

/** Renders the whole instrument offline for Engine.renderAudio: the script's
    events go through the controller's normal block processing on
    "AudioExportThread" while the host's audio is suspended, into one float
    buffer per output channel. The callback hears progress reports and one
    final report with the finished buffers, later, on the scripting thread.
    A run asked to stop sends no final report. Owned by the Engine object;
    the next render replaces it. */
class AudioRenderer : public juce::Thread
{
public:
    static constexpr int numWarmUpBlocks = 4;
    static constexpr int numTailBlocks = 50;

    AudioRenderer (ProcessorWithScriptingContent* owner, const juce::var& callback);

    /** Stops the thread (waits at most a second). */
    ~AudioRenderer() override;

    /** Copies the events of the message holders in the array (others are
        skipped; past 256 they are dropped) and starts the render unless
        there are none or the root has no block size. Returns whether it started. */
    bool start (const juce::var& eventArray);

    /** The output buffers of the last run; empty before one. */
    const juce::Array<juce::var>& getChannels() const noexcept { return channelVars; }

    int getNumSamplesToRender() const noexcept { return numSamplesToRender; }

    void run() override;

private:
    void sendProgress (bool finished, double progress);
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void cleanUp();

    MainController* mc = nullptr;
    juce::Array<juce::var> channelVars;
    juce::Array<juce::VariantBuffer*> channels;
    TaivEventBuffer events;
    WeakCallbackHolder callback;

    int numSamplesToRender = 0;
    int position = 0;
    int numChannels = 0;
    float* channelPointers[16] = {};
    int blockSize = 0;
};

} // namespace taiv
