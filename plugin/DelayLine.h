#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <thread>

namespace taiv
{

/** A fixed ring-buffer delay of up to MaxDelay - 1 samples that crossfades
    between delay times. Processed on the audio thread under its own spin lock,
    which guards it against a concurrent setDelay from the preparing thread;
    never allocates. */
template <int MaxDelay = 32768>
class DelayLine
{
    static_assert ((MaxDelay & (MaxDelay - 1)) == 0, "the size must be a power of two");

public:
    static constexpr int mask = MaxDelay - 1;

    /** Takes the spin lock: one attempt, 20 more, then attempts with yields. */
    class ScopedLock
    {
    public:
        explicit ScopedLock (DelayLine& d) noexcept : owner (d) { owner.lock(); }
        ~ScopedLock() noexcept { owner.unlock(); }

    private:
        DelayLine& owner;
        JUCE_DECLARE_NON_COPYABLE (ScopedLock)
    };

    void setSampleRate (double newSampleRate) noexcept { sampleRate = newSampleRate; }
    void setFadeTimeSamples (int numSamples) noexcept { fadeLength = juce::jmax (0, numSamples); }

    /** Caller holds the lock. Without a crossfade length the delay switches at
        once; during a running crossfade the new delay waits for it to end. */
    void setDelayTimeSamples (int numSamples) noexcept
    {
        const auto d = juce::jlimit (0, mask, numSamples);

        if (fadeLength == 0)
        {
            delay = d;
            pendingDelay = 0;
            oldReadIndex = readIndex;
            fadeCounter = 0;
            readIndex = (writeIndex - delay) & mask;
            return;
        }

        if (fadeCounter >= 0)
        {
            pendingDelay = d;
            return;
        }

        startFade (d);
    }

    int getDelayTimeSamples() const noexcept { return delay; }

    /** Caller holds the lock. */
    float processSample (float input) noexcept
    {
        buffer[(size_t) writeIndex] = input;

        float output;

        if (fadeCounter < 0 || fadeLength == 0)
        {
            output = buffer[(size_t) readIndex];
        }
        else
        {
            const auto t = (float) fadeCounter / (float) fadeLength;
            output = (1.0f - t) * buffer[(size_t) oldReadIndex] + t * buffer[(size_t) readIndex];

            if (++fadeCounter >= fadeLength)
            {
                fadeCounter = -1;

                // Only a positive delay is pending: the initial -1 means none.
                if (pendingDelay > 0)
                {
                    const auto next = juce::jmin (pendingDelay, mask);
                    pendingDelay = 0;
                    advance();
                    startFade (next);
                    return output;
                }
            }
        }

        advance();
        return output;
    }

    void processBlock (float* data, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            data[i] = processSample (data[i]);
    }

private:
    void startFade (int newDelay) noexcept
    {
        delay = newDelay;
        oldReadIndex = readIndex;
        fadeCounter = 0;
        readIndex = (writeIndex - delay) & mask;
    }

    void advance() noexcept
    {
        readIndex = (readIndex + 1) & mask;
        oldReadIndex = (oldReadIndex + 1) & mask;
        writeIndex = (writeIndex + 1) & mask;
    }

    bool tryLock() noexcept
    {
        int expected = 0;
        return spinLock.compare_exchange_strong (expected, 1, std::memory_order_acquire);
    }

    void lock() noexcept
    {
        if (tryLock())
            return;

        for (int i = 0; i < 20; ++i)
            if (tryLock())
                return;

        while (! tryLock())
            std::this_thread::yield();
    }

    void unlock() noexcept { spinLock.store (0, std::memory_order_release); }

    std::atomic<int> spinLock { 0 };
    int delay = 0;
    double sampleRate = 44100.0;
    int pendingDelay = -1;
    std::array<float, (size_t) MaxDelay> buffer {};
    int readIndex = 0, oldReadIndex = 0, writeIndex = 0;
    int fadeCounter = -1;
    int fadeLength = 1024;
};

} // namespace taiv
