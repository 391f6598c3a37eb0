#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>

namespace taiv
{

/** One-pole low-pass of control values. Its own spin lock keeps a coefficient
    change (any thread) apart from the per-sample smoothing (audio thread);
    neither allocates. */
class ValueSmoother
{
public:
    /** Milliseconds; 0 turns smoothing off. Negative times are taken as 0, a
        negative pole would make the output diverge. */
    void setSmoothingTime (float milliseconds) noexcept
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        const auto t = juce::jmax (0.0f, milliseconds);
        active = t != 0.0f;
        smoothingTime = t;

        if (sampleRate > 0.0f)
        {
            x = active ? std::exp (-6.2831855f * (1000.0f / t) / sampleRate) : 0.0f;
            a0 = 1.0f - x;
            b0 = -x;
        }
    }

    void prepareToPlay (double newSampleRate) noexcept
    {
        sampleRate = (float) newSampleRate;
        setSmoothingTime (smoothingTime);
    }

    /** Sets the last output without smoothing towards it. */
    void setValueDirect (float v) noexcept
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        lastOutput = v;
    }

    float smooth (float v) noexcept
    {
        const juce::SpinLock::ScopedLockType sl (lock);

        if (! active)
            return v;

        lastOutput = v * a0 - b0 * lastOutput;
        return lastOutput;
    }

    /** The pole and the input gain (1 - pole), read together. */
    void getCoefficients (float& pole, float& inputGain) noexcept
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        pole = x;
        inputGain = a0;
    }

    float getSmoothingTime() const noexcept { return smoothingTime; }
    float getPole() const noexcept { return x; }
    bool isActive() const noexcept { return active; }

private:
    juce::SpinLock lock;
    bool active = false;
    float sampleRate = -1.0f;
    float smoothingTime = 0.0f;
    float a0 = 0.0f, b0 = 0.0f;
    float lastOutput = 0.0f;
    float x = 0.0f;
};

/** Glides the block from the current value to a target that another thread
    may change meanwhile (read again per sample); a target within 0.001 is
    taken over at once as one fill. Audio thread. */
inline void glideToTarget (float* out, int numSamples, const std::atomic<float>& target, float& current,
                           ValueSmoother& smoother) noexcept
{
    if (std::abs (target.load (std::memory_order_relaxed) - current) <= 0.001f)
    {
        current = target.load (std::memory_order_relaxed);
        juce::FloatVectorOperations::fill (out, current, numSamples);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        current = smoother.smooth (target.load (std::memory_order_relaxed));
        out[i] = current;
    }
}

/** The integer nearest to x * 127: the input axis of tables driven by MIDI values. */
inline juce::String midiValueToText (float x)
{
    return juce::String (juce::roundToInt (x * 127.0f));
}

/** The integer nearest to x * 16384 - 8192: the input axis of pitch-wheel tables. */
inline juce::String pitchWheelValueToText (float x)
{
    return juce::String (juce::roundToInt (x * 16384.0f - 8192.0f));
}

} // namespace taiv
