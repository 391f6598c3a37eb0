#pragma once

#include "core/util/CheckedNumber.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cmath>
#include <limits>

namespace taiv
{

/** Level conversions shared by the effect modules: above -100 dB a gain, at or
    below it exactly 0; a gain reads back in dB with -100 as its floor. */
namespace EffectLevels
{
/** At most the largest float: a ramp or smoother from an infinite gain would turn NaN. */
inline float decibelsToGain (float dB) noexcept
{
    constexpr auto maxGain = std::numeric_limits<float>::max();
    return dB > -100.0f ? checkedFloat (std::pow (10.0f, 0.05f * dB), maxGain, 0.0f, maxGain) : 0.0f;
}

inline float gainToDecibels (float gain) noexcept
{
    return gain > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (gain)) : -100.0f;
}
} // namespace EffectLevels

/** A float parameter written on any thread and read by the audio thread. */
struct AtomicFloat
{
    AtomicFloat (float v = 0.0f) noexcept : value (v) {}
    AtomicFloat& operator= (float v) noexcept { value.store (v, std::memory_order_relaxed); return *this; }
    operator float() const noexcept { return value.load (std::memory_order_relaxed); }
    float get() const noexcept { return value.load (std::memory_order_relaxed); }

    std::atomic<float> value;
};

} // namespace taiv
