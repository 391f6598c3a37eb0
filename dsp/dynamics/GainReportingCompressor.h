#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace taiv
{

/** A feed-forward peak compressor with the arithmetic and defaults of
    juce::dsp::Compressor<float> (threshold 0 dB, ratio 1, attack 1 ms, release
    100 ms, 44.1 kHz) that also keeps the gain it applied to the last sample.
    prepare sizes the per-channel level followers; the sample step never
    allocates. Not thread-safe: one thread sets and processes. */
class GainReportingCompressor
{
public:
    GainReportingCompressor() { update(); }

    void setThreshold (float decibels) noexcept { thresholdDb = decibels; update(); }
    /** Ratios below 1 act as 1. */
    void setRatio (float r) noexcept { ratio = juce::jmax (1.0f, r); update(); }
    void setAttack (float ms) noexcept { attackTime = ms; update(); }
    void setRelease (float ms) noexcept { releaseTime = ms; update(); }

    /** Allocates: one level follower per channel, all at 0. */
    void prepare (double newSampleRate, int numChannels)
    {
        sampleRate = newSampleRate;
        levels.assign ((size_t) juce::jmax (0, numChannels), 0.0f);
        update();
    }

    void prepare (const juce::dsp::ProcessSpec& spec) { prepare (spec.sampleRate, (int) spec.numChannels); }

    /** Clears the level followers; the last gain stays. */
    void reset() noexcept { std::fill (levels.begin(), levels.end(), 0.0f); }

    float processSample (int channel, float x) noexcept
    {
        const float level = std::abs (x);
        auto& y = levels[(size_t) channel];
        const float k = level > y ? attackCoefficient : releaseCoefficient;
        y = level + k * (y - level);

        const float gain = y < threshold ? 1.0f : std::pow (y * thresholdInverse, ratioInverse - 1.0f);
        lastGain = gain;
        return gain * x;
    }

    int getNumChannels() const noexcept { return (int) levels.size(); }
    float getLastGain() const noexcept { return lastGain; }
    float getThresholdGain() const noexcept { return threshold; }
    float getAttackCoefficient() const noexcept { return attackCoefficient; }
    float getReleaseCoefficient() const noexcept { return releaseCoefficient; }

private:
    /** exp (-2 pi 1000 / (rate x ms)); times below 0.001 ms follow at once. */
    float coefficientFor (float ms) const noexcept
    {
        const double expFactor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate;
        return ms < 1.0e-3f ? 0.0f : (float) std::exp (expFactor / ms);
    }

    void update() noexcept
    {
        threshold = juce::Decibels::decibelsToGain (thresholdDb, -200.0f);
        thresholdInverse = 1.0f / threshold;
        ratioInverse = 1.0f / ratio;
        attackCoefficient = coefficientFor (attackTime);
        releaseCoefficient = coefficientFor (releaseTime);
    }

    std::vector<float> levels;
    double sampleRate = 44100.0;
    float thresholdDb = 0.0f, ratio = 1.0f, attackTime = 1.0f, releaseTime = 100.0f;
    float threshold = 1.0f, thresholdInverse = 1.0f, ratioInverse = 1.0f;
    float attackCoefficient = 0.0f, releaseCoefficient = 0.0f;
    float lastGain = 1.0f;
};

} // namespace taiv
