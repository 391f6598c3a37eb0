#pragma once

#include "dsp/filters/FilterCoefficients.h"
#include "core/util/CheckedNumber.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

namespace taiv
{

/** The block of a filter's block process with its modulation: the audio (in
    place), the sample range and the four modulation values. Neutral values are
    1, 0, 1, 1. */
struct FilterRenderData
{
    explicit FilterRenderData (juce::AudioBuffer<float>& b, int voice = -1) noexcept
        : buffer (&b), voiceIndex (voice), numSamples (b.getNumSamples())
    {
    }

    juce::AudioBuffer<float>* buffer = nullptr;
    int voiceIndex = -1;
    int startSample = 0;
    int numSamples = 0;
    double freqModValue = 1.0;
    double bipolarDelta = 0.0; // in units of 20000 Hz
    double gainModValue = 1.0;
    double qModValue = 1.0;
};

/** The engine's filter object over one filter type: frequency, Q, gain, mode and
    smoothing with 64-sample parameter ramps, modulation inputs, up to 16 channels
    of state and the display coefficients of its set values.

    Setters may run on any thread while the audio thread processes: they only store
    word-sized atomics and count the change, and the next update point (every 64
    frames, or the start of each block) takes them over into the ramps, the mode
    and the coefficients. So the ramps, the state and the coefficients are touched
    by the processing thread alone. `setSampleRate`, `setNumChannels` and `reset` belong to the owner's
    processing thread (or run while it is stopped). Processing never allocates or
    locks; channels beyond 16 pass unchanged. */
template <class SubTypeClass> class MultiChannelFilter
{
public:
    using SubType = SubTypeClass;
    using Smoother = juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear>;

    MultiChannelFilter() noexcept
    {
        frequencySmoother.setCurrentAndTargetValue (1000.0);
        qSmoother.setCurrentAndTargetValue (1.0);
        gainSmoother.setCurrentAndTargetValue (1.0);
    }

    static juce::Identifier getStaticId() { return SubType::getStaticId(); }
    static juce::StringArray getModes() { return SubType::getModes(); }

    //==============================================================================
    /** New ramp lengths, ramps at their set values, state cleared, coefficients out of date. */
    void setSampleRate (double newSampleRate) noexcept
    {
        sampleRate.store (newSampleRate, std::memory_order_relaxed);
        smoothingChanged.store (false, std::memory_order_relaxed);
        applySmoothing();
    }

    /** Stored limited to 0 .. 16; clears the state of those channels. */
    void setNumChannels (int newNumChannels) noexcept
    {
        numChannels = juce::jlimit (0, FilterLimits::maxChannels, newNumChannels);
        subType.reset (numChannels);
    }

    /** The ramp length in seconds; takes effect at the next update point (new step
        counts, ramps snapped, state cleared). Without a sample rate only stored. */
    void setSmoothing (double seconds) noexcept
    {
        smoothingTime.store (seconds, std::memory_order_relaxed);
        smoothingChanged.store (true, std::memory_order_release);
        countSettingChange();
    }

    void setFrequency (double f) noexcept
    {
        frequency.store (FilterLimits::limit (f, FilterLimits::minFrequency, FilterLimits::maxFrequency),
                         std::memory_order_relaxed);
        countSettingChange();
    }

    void setQ (double newQ) noexcept
    {
        q.store (FilterLimits::limitQ (newQ), std::memory_order_relaxed);
        countSettingChange();
    }

    /** A linear factor, limited to -18 .. 18. */
    void setGain (double g) noexcept
    {
        gain.store (limitGain (g), std::memory_order_relaxed);
        countSettingChange();
    }

    /** The mode index; a new one reaches the filter type at the next update point. */
    void setType (int newType) noexcept
    {
        type.store (newType, std::memory_order_relaxed);
        countSettingChange();
    }

    /** Ramps jump to the set values and the state of the stored channels is cleared. */
    void reset() noexcept
    {
        snapSmoothers();
        subType.reset (numChannels);
    }

    //==============================================================================
    /** One sample of each of `n` channels in place; an update point every 64 calls. */
    void processFrame (float* data, int n) noexcept
    {
        if (frameCounter-- <= 1)
        {
            frameCounter = FilterLimits::updateInterval;
            updatePoint (1.0, 0.0, 1.0, 1.0);
        }

        subType.processFrame (data, juce::jmin (n, FilterLimits::maxChannels));
    }

    /** One update point with the record's modulation, the channel-count check, then
        the sample range of the first 16 channels in place. */
    void process (FilterRenderData& r) noexcept
    {
        auto& b = *r.buffer;
        const auto start = juce::jlimit (0, b.getNumSamples(), r.startSample);
        const auto num = juce::jlimit (0, b.getNumSamples() - start, r.numSamples);

        processChannels (b.getArrayOfWritePointers(), b.getNumChannels(), start, num,
                         r.freqModValue, r.bipolarDelta, r.gainModValue, r.qModValue);
    }

    /** The same on plain channel pointers (channels beyond 16 pass unchanged). */
    void processChannels (float* const* channels, int numChannelsInBlock, int startSample, int numSamples,
                          double freqMod = 1.0, double bipolarDelta = 0.0, double gainMod = 1.0, double qMod = 1.0) noexcept
    {
        const auto n = juce::jmin (numChannelsInBlock, FilterLimits::maxChannels);

        // The usual block changes nothing and keeps its channel count: it goes
        // straight to the samples, with none of the calls of the other blocks
        // (and none of the registers they make it save).
        if (isSteady (freqMod, bipolarDelta, gainMod, qMod) && n == numChannels)
        {
            if (numSamples > 0)
                subType.processSamples (channels, n, startSample, numSamples);

            return;
        }

        processChannelsChanging (channels, n, startSample, numSamples, freqMod, bipolarDelta, gainMod, qMod);
    }

    //==============================================================================
    /** The response of the set values (not the ramp or the modulation); reads only
        atomics, so any thread may ask while the audio thread runs. */
    FilterCoefficients getDisplayCoefficients() const noexcept
    {
        return getDisplayCoefficients (type.load (std::memory_order_relaxed), frequency.load (std::memory_order_relaxed),
                                       q.load (std::memory_order_relaxed), gain.load (std::memory_order_relaxed));
    }

    /** The response these set values would have at this filter's sample rate,
        each limited as its setter limits it; any thread. */
    FilterCoefficients getDisplayCoefficients (int mode, double f, double newQ, double g) const noexcept
    {
        return computeFilterCoefficients (SubType::getDisplayKind (mode), f, newQ, (float) limitGain (g),
                                          sampleRate.load (std::memory_order_relaxed));
    }

    double getFrequency() const noexcept { return frequency.load (std::memory_order_relaxed); }
    double getQ() const noexcept { return q.load (std::memory_order_relaxed); }
    double getGain() const noexcept { return gain.load (std::memory_order_relaxed); }
    int getType() const noexcept { return type.load (std::memory_order_relaxed); }
    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }
    double getSmoothingTime() const noexcept { return smoothingTime.load (std::memory_order_relaxed); }

    // Processing-thread state, for owners and tests.
    int getNumChannels() const noexcept { return numChannels; }
    int getSmoothingSteps() const noexcept { return smoothingSteps; }
    bool isDirty() const noexcept { return dirty; }
    double getLastFrequency() const noexcept { return lastFrequency; }
    double getLastQ() const noexcept { return lastQ; }
    double getLastGain() const noexcept { return lastGain; }
    double getCurrentFrequency() const noexcept { return frequencySmoother.getCurrentValue(); }
    int getNumCoefficientUpdates() const noexcept { return numCoefficientUpdates; }

    SubType& getSubType() noexcept { return subType; }
    const SubType& getSubType() const noexcept { return subType; }

private:
    static double limitGain (double g) noexcept { return FilterLimits::limit (g, FilterLimits::minGain, FilterLimits::maxGain); }

    /** After the store of the setting: an update point that sees the count sees the value. */
    void countSettingChange() noexcept { settingChanges.fetch_add (1, std::memory_order_release); }

    void snapSmoothers() noexcept
    {
        frequencySmoother.setCurrentAndTargetValue (frequency.load (std::memory_order_relaxed));
        qSmoother.setCurrentAndTargetValue (q.load (std::memory_order_relaxed));
        gainSmoother.setCurrentAndTargetValue (gain.load (std::memory_order_relaxed));
        ramping = false;
    }

    void applySmoothing() noexcept
    {
        const auto sr = sampleRate.load (std::memory_order_relaxed);

        if (! (sr > 0.0))
            return;

        const auto s = smoothingTime.load (std::memory_order_relaxed);
        smoothingSteps = taiv::checkedInt (std::floor (sr * (1.0 / FilterLimits::updateInterval) * s), 0, 0);

        // reset() with a length in seconds would resample the steps; the ramps step
        // once per update point, so the step count is set directly.
        for (auto* sm : { &frequencySmoother, &qSmoother, &gainSmoother })
            sm->reset (smoothingSteps);

        snapSmoothers();
        subType.reset (numChannels);
        dirty = true;
    }

    /** Nothing set, modulated or ramping since the last point: the point would
        give the last coefficients again. A few compares in place of the whole
        update, which runs every block and so is kept out of the way of the
        sample code. (A setting set again to its value only costs a full update
        that changes nothing.) */
    bool isSteady (double freqMod, double bipolar, double gainMod, double qMod) const noexcept
    {
        return ! dirty && ! ramping && settingChanges.load (std::memory_order_acquire) == settingChangesTaken
               && freqMod == lastFreqMod && bipolar == lastBipolar && gainMod == lastGainMod && qMod == lastQMod;
    }

    void updatePoint (double freqMod, double bipolar, double gainMod, double qMod) noexcept
    {
        if (! isSteady (freqMod, bipolar, gainMod, qMod))
            updatePointFully (freqMod, bipolar, gainMod, qMod);
    }

    /** A block with an update point to take or a new channel count (`n`, at most 16). */
    [[gnu::noinline]] void processChannelsChanging (float* const* channels, int n, int startSample, int numSamples,
                                                    double freqMod, double bipolarDelta, double gainMod, double qMod) noexcept
    {
        updatePoint (freqMod, bipolarDelta, gainMod, qMod);

        if (n != numChannels)
        {
            // The block that finds the change still runs with the coefficients of
            // its start; the next one recomputes them.
            numChannels = n;
            snapSmoothers();
            subType.reset (numChannels);
            dirty = true;
        }

        // Also without channels: types that keep time (an oscillator, a
        // coefficient glide) advance over the range.
        if (numSamples > 0)
            subType.processSamples (channels, n, startSample, numSamples);
    }

    [[gnu::noinline]] void updatePointFully (double freqMod, double bipolar, double gainMod, double qMod) noexcept
    {
        // Before the settings are read: a change counted after this is taken next time.
        settingChangesTaken = settingChanges.load (std::memory_order_acquire);
        lastFreqMod = freqMod;
        lastBipolar = bipolar;
        lastGainMod = gainMod;
        lastQMod = qMod;

        if (smoothingChanged.load (std::memory_order_relaxed) && smoothingChanged.exchange (false, std::memory_order_acquire))
            applySmoothing();

        const auto t = type.load (std::memory_order_relaxed);

        if (t != appliedType)
        {
            appliedType = t;
            subType.setType (t);
            dirty = true;
        }

        // Equal targets leave a running ramp alone.
        frequencySmoother.setTargetValue (frequency.load (std::memory_order_relaxed));
        qSmoother.setTargetValue (q.load (std::memory_order_relaxed));
        gainSmoother.setTargetValue (gain.load (std::memory_order_relaxed));

        const auto sr = sampleRate.load (std::memory_order_relaxed);
        const auto f = FilterLimits::limitFrequency (frequencySmoother.getNextValue() * freqMod
                                                         + bipolar * FilterLimits::bipolarRange, sr);
        const auto g = gainMod * gainSmoother.getNextValue();
        const auto newQ = FilterLimits::limitQ (qSmoother.getNextValue() * qMod);

        const bool changed = dirty || ! (f == lastFrequency) || ! (g == lastGain) || ! (newQ == lastQ);
        lastFrequency = f;
        lastGain = g;
        lastQ = newQ;

        if (changed && sr > 0.0)
        {
            subType.updateCoefficients (sr, f, newQ, g);
            dirty = false;
            ++numCoefficientUpdates;
        }

        ramping = frequencySmoother.isSmoothing() || qSmoother.isSmoothing() || gainSmoother.isSmoothing();
    }

    // What every block reads comes first, together, with the type's own state
    // behind it: a steady block's checks then share one or two cache lines
    // with the samples' coefficients.
    // The modulation of the last full update; NaN makes the first one full.
    double lastFreqMod = std::numeric_limits<double>::quiet_NaN();
    double lastBipolar = 0.0, lastGainMod = 1.0, lastQMod = 1.0;
    std::atomic<uint32_t> settingChanges { 0 };
    uint32_t settingChangesTaken = 0;
    int numChannels = 2;
    bool dirty = false;
    bool ramping = false;

    SubType subType;

    std::atomic<double> smoothingTime { 0.03 };
    std::atomic<bool> smoothingChanged { false };
    std::atomic<double> sampleRate { 44100.0 };
    Smoother frequencySmoother, qSmoother, gainSmoother;
    int smoothingSteps = 0;
    double lastFrequency = 1000.0;
    double lastGain = 1.0;
    double lastQ = 1.0;
    std::atomic<double> frequency { 1000.0 };
    std::atomic<double> q { 1.0 };
    std::atomic<double> gain { 1.0 };
    int frameCounter = 0;
    std::atomic<int> type { -1 };
    int appliedType = -1;
    int numCoefficientUpdates = 0;
};

} // namespace taiv
