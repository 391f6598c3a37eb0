#pragma once

#include "core/audio/TempoListener.h"
#include "core/events/TaivEventBuffer.h"
#include "core/threads/RelaxedAtomic.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

// Declared only: the controller's header reaches nearly every file, and these
// two modules cost more to parse than the rest of it.
namespace juce
{
class AudioProcessor;

namespace dsp
{
template <typename SampleType>
class Oversampling;
}
} // namespace juce

namespace taiv
{

/** The engine's own clock: runs on its own or follows the host, and counts
    grid steps. Plain data of the controller, changed on the audio thread
    (and by script calls under the audio lock). */
struct MasterClock
{
    enum class SyncModes { Inactive = 0, ExternalOnly, InternalOnly, PreferInternal, PreferExternal, SyncInternal };
    enum State { Stopped = 0, RunningInternal = 1, FollowingHost = 2 };

    bool gridOn = false;
    int gridTempoIndex = 5;
    SyncModes syncMode = SyncModes::Inactive;
    juce::int64 position = 0;
    int samplesToNextGrid = 0;
    int samplesPerGridStep = 0;
    int gridIndex = 0;
    double sampleRate = 44100.0;
    double tempo = 120.0;
    int startOffset = 0;
    int state = Stopped;
    int requestedState = Stopped;
    bool waitingForGrid = false;

    /** Grid step length in quarter notes; out-of-table indices use "1/4". */
    float getGridLengthInQuarters() const noexcept;
    void updateSamplesPerGridStep() noexcept;

    /** "startInternalClock" / "stopInternalClock". */
    void requestState (int newState, int offsetInNextChunk) noexcept;

    /** Index 0 .. 18; false (clock unchanged) for anything else. */
    bool setGrid (bool shouldBeOn, int tempoIndex) noexcept;

    struct GridEvent
    {
        bool produced = false;
        int index = 0;
        int timestamp = 0;
        bool first = false;
    };

    /** Advances by one chunk of n samples and replaces pos by the clock's
        own or the host's position; returns whether pos is valid. */
    bool processTransport (juce::AudioPlayHead::CurrentPositionInfo& pos, bool hostAnswered, int numSamples, GridEvent& gridEvent) noexcept;
};

/** Everything the audio road keeps between chunks. Owned by the controller;
    the atomics are read by scripts and the interface. */
struct AudioRoadState
{
    AudioRoadState();
    ~AudioRoadState();

    /** The defaults of a chunk's position record: 120 bpm, 4/4, stopped. */
    static void resetPosition (juce::AudioPlayHead::CurrentPositionInfo& p) noexcept;

    /** Peaks show at once, then decay by 1 % per measurement (one chunk in
        every cpuMeasurementInterval samples). */
    static float smoothCpuUsage (float stored, float measured) noexcept
    {
        return measured > stored ? measured : stored * 0.99f;
    }

    // What every chunk reads comes first, on as few cache lines as it fills,
    // the event buffer's count last; its 4 KB of events, what a chunk reads
    // rarely and the render buffer follow.
    int currentBlockSize = 0;
    juce::AudioPlayHead::CurrentPositionInfo lastPosInfo;
    std::atomic<double> hostTempo { 120.0 };
    std::atomic<bool> hostIsPlaying { false };
    int samplesUntilCpuMeasurement = 0; // audio thread only
    RelaxedAtomic<double> uptime { 0.0 }; // the audio thread advances it; scripts read it anywhere

    double processingSampleRate = -1.0;
    int oversamplingFactor = 1;
    juce::AudioProcessor* audioProcessor = nullptr;

    /** No oversampling and at most two channels: a chunk renders in place.
        Follows the oversampler and the render buffer, under the audio lock. */
    bool rendersInPlace = true;
    void updateRenderPath() noexcept { rendersInPlace = oversampler == nullptr && multiChannelBuffer.getNumChannels() < 3; }

    /** The global tempo setting (below); 0 or less follows the host. The
        override points there until the settings manager's value takes over. */
    std::atomic<double>* tempoOverride = &globalBpm;
    std::atomic<double> currentTempo { 120.0 };

    juce::Array<juce::WeakReference<TempoListener>> beatListeners;
    MasterClock masterClock;
    TaivEventBuffer masterEventBuffer;

    /** The meter times one chunk in this many samples, so that small blocks
        do not read the clock twice each. */
    static constexpr int cpuMeasurementInterval = 256;

    std::atomic<float> cpuUsage { 0.0f };
    std::atomic<int> processingBlockSize { -1 };
    double minimumSampleRate = 0.0;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    std::atomic<double> globalBpm { -1.0 };
    juce::Array<juce::WeakReference<TempoListener>> tempoListeners;
    juce::AudioBuffer<float> multiChannelBuffer;
};

} // namespace taiv
