#pragma once

#include "core/threads/YieldingSpinLock.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>

namespace taiv
{

/** A fixed ring-buffer delay of up to MaxDelay - 1 samples that crossfades
    between delay times. Processed on the audio thread under its own spin lock,
    which guards it against a concurrent delay change from another thread; never
    allocates. Callers hold the lock (ScopedLock) around every operation. */
template <int MaxDelay = 32768>
class DelayLine
{
    static_assert ((MaxDelay & (MaxDelay - 1)) == 0, "the size must be a power of two");

public:
    static constexpr int mask = MaxDelay - 1;

    class ScopedLock
    {
    public:
        explicit ScopedLock (DelayLine& d) noexcept : sl (d.spinLock) {}

    private:
        YieldingSpinLock::ScopedLock sl;
        JUCE_DECLARE_NON_COPYABLE (ScopedLock)
    };

    void setSampleRate (double newSampleRate) noexcept { sampleRate = newSampleRate; }
    double getSampleRate() const noexcept { return sampleRate; }
    void setFadeTimeSamples (int numSamples) noexcept { fadeLength = juce::jmax (0, numSamples); }
    int getFadeTimeSamples() const noexcept { return fadeLength; }

    /** Without a crossfade length the delay switches at once; during a running
        crossfade the new delay (0 too) waits for it to end. A crossfade that has
        not played a sample yet starts again toward the new delay. */
    void setDelayTimeSamples (int numSamples) noexcept
    {
        const auto d = juce::jlimit (0, mask, numSamples);

        if (fadeLength > 0 && fadeCounter > 0)
        {
            pendingDelay = d;
            hasPendingDelay = true;
            return;
        }

        hasPendingDelay = false;
        startFade (d);
    }

    int getDelayTimeSamples() const noexcept { return delay; }
    bool isFading() const noexcept { return fadeCounter >= 0 && fadeLength > 0; }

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
            // A shorter fade set while one runs may leave the counter past
            // its length: the new tap then takes over fully, never overshoots.
            const auto t = juce::jmin (1.0f, (float) fadeCounter / (float) fadeLength);
            output = (1.0f - t) * buffer[(size_t) oldReadIndex] + t * buffer[(size_t) readIndex];

            if (++fadeCounter >= fadeLength)
            {
                fadeCounter = -1;

                if (hasPendingDelay)
                {
                    hasPendingDelay = false;
                    advance();
                    startFade (pendingDelay);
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

    /** Silence in the delayed range; a running crossfade ends. */
    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writeIndex = delay;
        readIndex = 0;
        oldReadIndex = 0;
        fadeCounter = -1;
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

    YieldingSpinLock spinLock;
    int delay = 0;
    double sampleRate = 44100.0;
    int pendingDelay = 0;
    bool hasPendingDelay = false;
    std::array<float, (size_t) MaxDelay> buffer {};
    int readIndex = 0, oldReadIndex = 0, writeIndex = 0;
    int fadeCounter = -1;
    int fadeLength = 1024;
};

/** A one-pole low-pass of control values, stepped once per call. Guarded by its
    own spin lock, so a new smoothing time from another thread never tears the
    coefficients the audio thread uses. */
class Smoother
{
public:
    void prepareToPlay (double updatesPerSecond) noexcept
    {
        YieldingSpinLock::ScopedLock sl (lock);
        rate = updatesPerSecond;
        updateCoefficients();
    }

    void setSmoothingTime (float ms) noexcept
    {
        YieldingSpinLock::ScopedLock sl (lock);
        smoothingTime = ms;
        updateCoefficients();
    }

    /** Starts the smoothed value at v (no glide from 0). */
    void setValue (float v) noexcept
    {
        YieldingSpinLock::ScopedLock sl (lock);
        previous = v;
    }

    float smooth (float v) noexcept
    {
        YieldingSpinLock::ScopedLock sl (lock);

        if (! active)
            return v;

        previous = a0 * v - b0 * previous;
        return previous;
    }

    /** n steps towards v under one hold of the lock, each step's value written to out. */
    void smoothBlock (float v, float* out, int n) noexcept
    {
        YieldingSpinLock::ScopedLock sl (lock);

        if (! active)
        {
            std::fill (out, out + n, v);
            return;
        }

        auto y = previous;

        for (int i = 0; i < n; ++i)
            out[i] = y = a0 * v - b0 * y;

        previous = y;
    }

    bool isActive() const noexcept { return active; }

private:
    void updateCoefficients() noexcept
    {
        active = smoothingTime != 0.0f;

        if (rate > 0.0 && active)
        {
            const auto x = std::exp (-2.0 * juce::MathConstants<double>::pi * (1000.0 / smoothingTime) / rate);
            a0 = (float) (1.0 - x);
            b0 = (float) -x;
        }
    }

    YieldingSpinLock lock;
    bool active = false;
    double rate = -1.0;
    float smoothingTime = 0.0f;
    float a0 = 1.0f, b0 = 0.0f;
    float previous = 0.0f;
};

} // namespace taiv
