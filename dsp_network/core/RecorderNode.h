#pragma once

#include "core/threads/PooledUIUpdater.h"
#include "dsp_network/DynamicParameter.h"
#include "dsp_network/ProcessData.h"
#include "dsp_network/data/DataSlots.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

namespace scriptnode::core
{

/** Records the signal that passes (unchanged) into the audio file of its slot:
    "State" "On" fills a buffer of "RecordingLength" ms on the audio thread, and
    a pooled timer on the message thread makes the buffer, replaces it after a
    prepare or a length change, and hands a full one to the audio file as
    "{INTERNAL}". The audio thread never allocates or waits: it writes under a
    read hold it only tries, so a sample that meets a replacement is skipped. */
class recorder : public data::base
{
public:
    enum RecordingState
    {
        Idle = 0,
        Recording,
        Finished
    };

    /** The recorder's timer: the buffer is made, swapped and handed over here. */
    class InternalUpdater : public taiv::PooledUIUpdater::SimpleTimer
    {
    public:
        InternalUpdater (recorder& r, taiv::PooledUIUpdater* u) : SimpleTimer (u, false), owner (r) { start(); }
        ~InternalUpdater() override { detach(); }

        void timerCallback() override;

        std::atomic<bool> resizeFlag { false };
        std::atomic<bool> finishedFlag { false };

    private:
        recorder& owner;
    };

    recorder() = default;
    ~recorder() override;

    static const char* getDescription() { return "Record the signal input into a audio file slot"; }

    void prepare (PrepareSpecs ps) noexcept;
    void reset() noexcept { writePosition.store (0, std::memory_order_relaxed); }
    void process (ProcessBlockData& d) noexcept;
    void processFrame (float* frame, int numChannels) noexcept;

    /** Message thread (the slot binding): the first object with an interface
        updater gives the recorder its timer. */
    void attachExternalData (const snex::ExternalData& d, int index) override;

    void setState (double v) noexcept;
    void setRecordingLength (double ms) noexcept;
    void createParameters (juce::Array<ParameterSpec>& list);

    int getRecordingState() const noexcept { return state.load(); }
    int getWritePosition() const noexcept { return writePosition.load(); }
    int getLengthInSamples() const noexcept { return lengthInSamples.load(); }
    InternalUpdater* getUpdater() const noexcept { return updater.get(); }

    /** The buffer being recorded; read it only where no timer tick runs. */
    const juce::AudioBuffer<float>& getRecordingBuffer() const noexcept { return recordingBuffer; }

private:
    friend class InternalUpdater;

    /** Writes one frame; the caller holds the read side. */
    void writeFrame (float l, float r, int numChannels) noexcept;
    void raise (std::atomic<bool> InternalUpdater::*flag) noexcept;

    std::unique_ptr<InternalUpdater> updater;
    std::atomic<int> writePosition { 0 };
    std::atomic<int> lengthInSamples { 0 };
    std::atomic<int> state { Idle };
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int> numChannels { 0 };
    taiv::ReadWriteSpinLock lock;
    juce::AudioBuffer<float> recordingBuffer;
};

} // namespace scriptnode::core
