#pragma once

#include "core/threads/SampleThreadPool.h"
#include "sampler/StreamingSamplerSound.h"

#include <atomic>
#include <mutex>

namespace taiv
{

/** The double buffer of one streaming voice: the voice reads one buffer on
    the audio thread while the "Sample Loading Thread" fills the other from
    the sound. Every call but runJob comes from the audio thread (or from the
    sampler while it changes voice settings); the audio thread never waits:
    a fill that is late is cancelled and the voice ends. */
class SampleLoader : public SampleThreadPool::Job
{
public:
    /** Releases a single-file sound's file handles on the loading thread
        once the voice lets go of it. */
    class Unmapper : public SampleThreadPool::Job
    {
    public:
        explicit Unmapper (SampleLoader& owner) : Job ("Unmapper"), parent (owner) {}

        ~Unmapper() override { setSound (nullptr); }

        /** Holds a reference until the loading thread lets go of it. */
        void setSound (StreamingSamplerSound* s) noexcept;
        JobStatus runJob() override;

    private:
        std::atomic<StreamingSamplerSound*> sound { nullptr };
        SampleLoader& parent;
    };

    explicit SampleLoader (SampleThreadPool* pool);
    ~SampleLoader() override;

    void startNote (StreamingSamplerSound* sound, int startPosition);

    /** The voice passed the end of the read buffer: swap and queue the next
        fill. False when the previous fill was late (an under-run). */
    bool requestNewData();

    void reset();

    void setBufferSize (int newSize);
    void setMinimumBufferSizeForSamplesPerBlock (int samples);
    void refreshBufferSizes();
    void setStreamingBufferDataType (bool shouldBeFloat);
    void setNonRealtime (bool shouldBeNonRealtime) noexcept { nonRealtime = shouldBeNonRealtime; }

    JobStatus runJob() override;

    const brik::HybridSampleBuffer* getReadBuffer() const noexcept { return readBuffer.load(); }
    const brik::HybridSampleBuffer* getWriteBuffer() const noexcept { return writeBuffer.load(); }
    double getReadIndexDouble() const noexcept { return readIndexDouble; }
    void setReadIndexDouble (double index) noexcept { readIndexDouble = index; }
    double getReadBufferOffset() const noexcept { return readBufferOffset; }
    StreamingSamplerSound* getLoadedSound() const noexcept { return sound.load(); }
    bool isEntireSampleLoaded() const noexcept { return entireSampleIsLoaded; }
    int getBufferSize() const noexcept { return b1->size(); }
    float getDiskUsage() const noexcept { return diskUsage.load(); }

    /** A try-lock on the write buffer for the audio thread: false while a
        fill is writing it. Pair a true result with releaseWriteBuffer(). */
    bool tryAcquireWriteBuffer() noexcept;
    void releaseWriteBuffer() noexcept { isReadingFromDisk.store (false); }

    /** Marks the pending fill stale and wakes the loading thread. */
    void cancelPendingFill() noexcept;

    /** Returns once a fill already running has ended: a reset stops none that
        began, and that one reads the sound the voice let go of, so a sound
        leaves only after this. Never on the audio thread; on the loading
        thread none runs beside the caller. */
    void waitUntilARunningFillEnded() const;

    /** Called as a caller begins to wait for a running fill. Tests hold the
        fill there, as a slow disk may. */
    using WhileAFillIsWaitedFor = void (*)();
    static std::atomic<WhileAFillIsWaitedFor> whileAFillIsWaitedFor;

private:
    void requestFill();

    std::atomic<bool> nonRealtime { false };
    Unmapper unmapper { *this };
    std::recursive_mutex lock;
    std::atomic<bool> isReadingFromDisk { false };
    double readIndexDouble = 0.0;
    double readBufferOffset = 0.0;
    std::atomic<StreamingSamplerSound*> sound { nullptr };
    int noteStartPosition = 0;
    int bufferSize = 4096;
    int minimumBufferSizeForSamplesPerBlock = 0;
    std::atomic<int> positionInSampleFile { 0 };
    bool isReadingFromPreloadBuffer = false;
    bool entireSampleIsLoaded = false;
    std::atomic<bool> voiceCountRegistered { false };
    int sampleStartModValue = 0;
    std::atomic<brik::HybridSampleBuffer*> readBuffer { nullptr };
    std::atomic<brik::HybridSampleBuffer*> writeBuffer { nullptr };
    std::atomic<float> diskUsage { 0.0f };
    double lastCallToRequestData = 0.0;
    SampleThreadPool* backgroundPool;
    std::unique_ptr<brik::HybridSampleBuffer> b1, b2;
    std::atomic<bool> cancelled { true };

    JUCE_DECLARE_NON_COPYABLE (SampleLoader)
};

} // namespace taiv
