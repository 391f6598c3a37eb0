#pragma once

#include "core/audio/NonRealtimeProcessor.h"
#include "core/notify/LockfreeAsyncUpdater.h"
#include "core/threads/ReadWriteSpinLock.h"
#include "dsp/convolution/MultithreadedConvolver.h"
#include "dsp/delay/DelayLine.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace taiv
{

class MultiChannelAudioBuffer;

/** The convolution reverb engine shared by the "Convolution" effect and the
    convolution node: turns the holder's audio file into a stereo impulse
    (resampled, damped, high-cut, sanitised), runs it through a left and a right
    convolver and mixes the wet signal with the dry one.

    Threads: processConvolution runs on the audio thread and only ever tries the
    swap lock (a busy lock gives that block the dry gain and no wet); it never
    allocates, locks or waits. Rebuilds run on the message thread (posted) or on
    the thread that prepares or loads; they do all work outside the swap lock
    and hold it only to exchange the convolver pair. Background threads start
    and stop on the message thread, outside the swap lock; setters on other
    threads only store the wanted state. */
class ConvolutionEffectBase : public juce::AsyncUpdater,
                              public NonRealtimeProcessor
{
public:
    static constexpr int predelayCapacity = 4096;
    static constexpr int maxTailBlockSize = 8192;

    struct Sizes
    {
        int head = 0, tail = 0;
    };

    /** head = next power of two of the block size (0 without one); tail = the
        larger of head and the next power of two of (length - head), at most 8192. */
    static Sizes computeSizes (int blockSize, int impulseLength) noexcept;

    /** The stereo impulse made from a file's audio: resampled from fileRate to
        processingRate (Lagrange), damped towards dampingGain, high-cut sweeping
        from 20 kHz towards hiCut and sanitised. A mono source feeds both sides. */
    static juce::AudioBuffer<float> prepareImpulse (const juce::AudioBuffer<float>& source, double fileRate,
                                                    double processingRate, float dampingGain, double hiCut);

    ConvolutionEffectBase();
    ~ConvolutionEffectBase() override;

    /** The audio file that holds the impulse, or null. */
    virtual MultiChannelAudioBuffer* getImpulseBuffer() = 0;

    //==============================================================================
    /** Sizes the wet buffer, stores rate and block size, recomputes the predelay
        for a new rate and rebuilds when the rate is positive. Not the audio thread. */
    void prepareConvolution (int blockSize, double sampleRate);

    /** Audio thread: the first two channels in place; further channels untouched. */
    void processConvolution (float* const* channels, int numSamples, int numChannels) noexcept;

    /** Gains at their targets, wet and predelay silent, convolver history cleared. */
    void resetConvolution() noexcept;

    /** Gives both predelay lines the stored predelay (at most 4095 samples). */
    void updatePredelay();

    /** The rebuild; several triggers before it runs give one. */
    void handleAsyncUpdate() override;

    /** Cancels a posted rebuild and rebuilds on the calling thread. */
    void rebuildNow();

    /** Posts a rebuild when prepared. */
    void requestRebuild();

    /** Offline rendering starts or ends: background threads follow (later, on
        the message thread, when called elsewhere). */
    void nonRealtimeModeChanged (bool isNonRealtime) override;

    //==============================================================================
    // Settings: any thread. Non-finite values are ignored.
    void setDryGain (float gain) noexcept;
    void setWetGain (float gain) noexcept;
    void setPredelay (float milliseconds);
    void setDampingGain (float gain) noexcept;
    void setHiCut (double frequency) noexcept;
    void setLatency (int samples) noexcept { latency.store (samples); }

    /** A change arms a fade (60 ms) in its direction; switching on also restarts
        the convolution from silence with the next block's input faded in. */
    void setProcessInput (bool shouldProcess) noexcept;

    /** Stores the option; threads switch on the message thread. */
    void setUseBackgroundThread (bool shouldUse);

    float getDryGain() const noexcept { return dryGain.load(); }
    float getWetGain() const noexcept { return wetGain.load(); }
    float getPredelay() const noexcept { return predelay.load(); }
    float getDampingGain() const noexcept { return dampingGain.load(); }
    double getHiCut() const noexcept { return hiCut.load(); }
    int getLatency() const noexcept { return latency.load(); }
    bool getProcessInput() const noexcept { return processInputValue.load(); }
    bool isProcessingEnabled() const noexcept { return processingEnabled.load(); }
    bool getUseBackgroundThreadOption() const noexcept { return useBackgroundThread.load(); }
    bool isNonRealtime() const noexcept { return nonRealtime.load(); }
    bool isPrepared() const noexcept { return prepared.load(); }
    double getSampleRate() const noexcept { return sampleRate.load(); }
    int getLastBlockSize() const noexcept { return lastBlockSize.load(); }

    /** Whether the left convolver currently runs its tail on its own thread. */
    bool isUsingBackgroundThread() const;

    /** Samples of predelay of the left line. */
    int getPredelaySamples();

    int getNumRebuilds() const noexcept { return numRebuilds.load(); }

    /** The lock that guards the convolver pair (tests hold it to see a busy block). */
    ReadWriteSpinLock& getSwapLock() noexcept { return swapLock; }

    /** Runs f (const MultithreadedConvolver& left, right) on the current pair,
        keeping it from being replaced meanwhile. Not the audio thread. */
    template <typename F> void inspectConvolvers (F&& f) const
    {
        const juce::ScopedLock sl (ownerLock);
        f (*leftConvolver, *rightConvolver);
    }

protected:
    /** Applies the wanted thread state to the current pair (message thread). */
    void applyThreadState();

private:
    struct GainControl
    {
        std::atomic<float> target;
        float current = 0.0f;

        explicit GainControl (float t) : target (t) {}

        /** One glide step per sample, applied to the first one or two channels. */
        void apply (float* const* ch, int numChannels, int start, int numSamples) noexcept;
        void snap() noexcept { current = target.load (std::memory_order_relaxed); }
    };

    /** What a thread other than the message thread asks of it (a rebuild, a
        thread switch): a juce::AsyncUpdater would post a message, which locks
        and may allocate on the audio thread, so the wish is a flag its own
        timer polls. */
    struct OffThreadRequests : public LockfreeAsyncUpdater
    {
        explicit OffThreadRequests (ConvolutionEffectBase& o) : owner (o) {}
        ~OffThreadRequests() override { cancel(); }

        void handleAsyncUpdate() override;

        void ask (std::atomic<bool>& wish) noexcept
        {
            wish.store (true);
            triggerAsyncUpdate();
        }

        void cancel() noexcept
        {
            rebuild.store (false);
            threadSwitch.store (false);
        }

        ConvolutionEffectBase& owner;
        std::atomic<bool> rebuild { false }, threadSwitch { false };
    };

    void rebuild();
    void installConvolvers (std::unique_ptr<MultithreadedConvolver> l, std::unique_ptr<MultithreadedConvolver> r);
    void requestThreadSwitch();
    bool wantsBackgroundThread() const noexcept { return useBackgroundThread.load() && ! nonRealtime.load(); }
    void processPiece (float* const* channels, int start, int numSamples, int numChannels) noexcept;

    // Guards the pointers below against the audio thread: tried there, held
    // here only while they are exchanged.
    ReadWriteSpinLock swapLock;

    // Keeps the pair alive while a thread switch or an inspection runs on it;
    // never taken on the audio thread.
    juce::CriticalSection ownerLock;

    std::atomic<bool> useBackgroundThread { false };
    std::atomic<bool> nonRealtime { false };
    std::atomic<bool> processInputValue { true };

    GainControl wetGainControl { 1.0f };
    GainControl dryGainControl { 0.0f };

    juce::AudioBuffer<float> wetBuffer { 2, 0 };
    juce::AudioBuffer<float> fadeBuffer { 2, 0 };

    std::atomic<bool> resetPending { false };
    std::atomic<int> rampRequest { 0 }; // 1 fade in, 2 fade out, consumed by the audio thread
    std::atomic<bool> processingEnabled { true };
    bool rampActive = false, rampUp = true;
    int rampPosition = 0;

    DelayLine<predelayCapacity> predelayLines[2];

    std::atomic<float> dryGain { 0.0f }, wetGain { 1.0f };
    std::atomic<int> latency { 0 };
    std::atomic<float> dampingGain { 1.0f };
    std::atomic<float> predelay { 0.0f };

    std::unique_ptr<MultithreadedConvolver> leftConvolver, rightConvolver;

    std::atomic<double> hiCut { 20000.0 };
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int> lastBlockSize { 0 };
    std::atomic<bool> prepared { false };
    std::atomic<int> numRebuilds { 0 };

    OffThreadRequests offThreadRequests { *this };

    JUCE_DECLARE_NON_COPYABLE (ConvolutionEffectBase)
};

} // namespace taiv
