#pragma once

#include "core/util/CheckedNumber.h"
#include "data/RelaxedFloat.h"
#include "dsp/delay/DelayLine.h"
#include "dsp/oscillators/SineLookupTable.h"
#include "dsp_network/ParameterRange.h"
#include "dsp_network/VoiceStateArray.h"
#include "dsp_network/data/DataSlots.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <limits>
#include <cmath>
#include <memory>
#include <vector>

/** The core family's signal nodes: smoother, table shaper, FM oscillator and
    fixed delay. Setters run on any thread and write single words the audio
    paths read once per block or frame; the running state (filter output,
    phase) belongs to the audio paths, reset and note-ons. */
namespace scriptnode::core
{

/** One voice of the smoother: a one-pole low-pass y = (1 - c) x + c y. The
    coefficient is one word, so a step never mixes two settings. */
struct SmootherFilter
{
    /** c for a time in ms at a sample rate, in single precision. */
    static float coefficientFor (float timeMs, float sampleRate) noexcept
    {
        return std::exp (1000.0f / timeMs * -6.2831855f / sampleRate);
    }

    void setTime (double ms) noexcept
    {
        time.store ((float) ms, std::memory_order_relaxed);
        enabled.store ((float) ms != 0.0f, std::memory_order_relaxed);
        updateCoefficient();
    }

    void updateCoefficient() noexcept
    {
        const auto sr = sampleRate.load (std::memory_order_relaxed);
        const auto t = time.load (std::memory_order_relaxed);

        if (sr > 0.0f && t != 0.0f)
            c.store (coefficientFor (t, sr), std::memory_order_relaxed);
    }

    std::atomic<bool> enabled { false };
    std::atomic<float> sampleRate { -1.0f };
    std::atomic<float> time { 0.0f };
    std::atomic<float> c { 0.0f };
    std::atomic<float> y { 0.0f };
};

/** Smooths channel 0 with a one-pole low-pass whose time is given in ms; a
    reset (and in the 256-voice form a note-on of the voice) restarts the filter
    from the default value. Other channels pass unchanged. */
template <int NV> class smoother
{
public:
    static const char* getDescription() { return "Smoothes the input signal using a low pass filter"; }

    void prepare (PrepareSpecs ps) noexcept
    {
        voices.prepare (ps);
        const auto ms = smoothingTime.load();

        voices.forEachAddressed ([&] (SmootherFilter& f)
        {
            f.sampleRate.store ((float) ps.sampleRate, std::memory_order_relaxed);
            f.setTime (ms);
        });
    }

    void reset() noexcept
    {
        const auto v = defaultValue.load (std::memory_order_relaxed);
        voices.forEachAddressed ([v] (SmootherFilter& f) { f.y.store (v, std::memory_order_relaxed); });
    }

    void handleEvent (taiv::TaivEvent& e) noexcept
    {
        if (e.isNoteOn())
            reset();
    }

    void process (ProcessBlockData& d) noexcept
    {
        auto& f = voices.getCurrent();

        if (d.numSamples < 1 || d.numChannels < 1 || ! f.enabled.load (std::memory_order_relaxed))
            return;

        const float c = f.c.load (std::memory_order_relaxed);
        const float a = 1.0f - c;
        float y = f.y.load (std::memory_order_relaxed);
        auto* x = d.channels[0];

        for (int i = 0; i < d.numSamples; ++i)
            x[i] = y = a * x[i] + c * y;

        f.y.store (y, std::memory_order_relaxed);
    }

    void processFrame (float* frame, int numChannels) noexcept
    {
        auto& f = voices.getCurrent();

        if (numChannels < 1 || ! f.enabled.load (std::memory_order_relaxed))
            return;

        const float c = f.c.load (std::memory_order_relaxed);
        const float y = (1.0f - c) * frame[0] + c * f.y.load (std::memory_order_relaxed);
        f.y.store (y, std::memory_order_relaxed);
        frame[0] = y;
    }

    /** The state glides on from the current output. */
    void setSmoothingTime (double ms) noexcept
    {
        // A time that is no number keeps the last one; the filter state would not recover.
        if (! std::isfinite (ms))
            return;

        smoothingTime.store (ms);
        voices.forEachAddressed ([ms] (SmootherFilter& f) { f.setTime (ms); });
    }

    /** Used from the next reset or note-on; at once while the filter is off. */
    void setDefaultValue (double value) noexcept
    {
        constexpr auto maxValue = std::numeric_limits<float>::max();
        const auto v = taiv::checkedFloat (value, defaultValue.load (std::memory_order_relaxed), -maxValue, maxValue);
        defaultValue.store (v, std::memory_order_relaxed);

        if (smoothingTime.load() <= 0.0)
            voices.forEachAddressed ([v] (SmootherFilter& f) { f.y.store (v, std::memory_order_relaxed); });
    }

    void createParameters (juce::Array<ParameterSpec>& list)
    {
        ParameterSpec d (1, "DefaultValue", 0.0f, 1.0f, 0.0f);
        d.setCallback (this, [] (void* o, double v) { static_cast<smoother*> (o)->setDefaultValue (v); });
        list.add (d);

        ParameterSpec t (0, "SmoothingTime", 0.0f, 2000.0f, 100.0f, 1.0f, 0.1f);
        t.setSkewForCentre (100.0f);
        t.setCallback (this, [] (void* o, double v) { static_cast<smoother*> (o)->setSmoothingTime (v); });
        list.add (t);
    }

    const SmootherFilter& getFilter (int voice) const noexcept { return voices[voice]; }

private:
    std::atomic<double> smoothingTime { 100.0 };
    std::atomic<float> defaultValue { 0.0f };
    VoiceStateArray<SmootherFilter, NV> voices;
};

//==============================================================================
/** A symmetrical waveshaper over a 512-value lookup table: x becomes
    x * T(|x|). The table is the data slot's (embedded or the module's); the
    audio paths read it under a one-shot hold that a table switch waits for,
    so the values they read are never freed under them. One state for all voices. */
class table : public data::base
{
public:
    static constexpr int numTableValues = 512;

    static const char* getDescription() { return "a (symmetrical) lookup table based waveshaper"; }
    static bool isNormalisedModulation() { return true; }

    /** Keeps a view of the values and a reference to their object. Called with
        the object's write lock held; the previous object goes after the switch. */
    void attachExternalData (const snex::ExternalData& d, int index) override;

    void prepare (PrepareSpecs) noexcept {}

    void reset() noexcept
    {
        modValue = 0.0f;
        modPending = true;
    }

    void process (ProcessBlockData& d) noexcept
    {
        // A table switch under way: the block passes as it came.
        if (hold.exchange (true, std::memory_order_acquire))
            return;

        if (values != nullptr)
        {
            for (int c = 0; c < d.numChannels; ++c)
            {
                auto* x = d.channels[c];

                for (int i = 0; i < d.numSamples; ++i)
                    x[i] = shape (x[i], values);
            }

            tableObject->getUpdater().postDisplayValue (0.0f);
        }

        hold.store (false, std::memory_order_release);
    }

    void processFrame (float* frame, int numChannels) noexcept
    {
        if (hold.exchange (true, std::memory_order_acquire))
            return;

        if (values != nullptr)
            for (int c = 0; c < numChannels; ++c)
                frame[c] = shape (frame[c], values);

        hold.store (false, std::memory_order_release);
    }

    /** 0 once after every reset; processing sends nothing. */
    int handleModulation (double& v) noexcept
    {
        if (! modPending)
            return 0;

        modPending = false;
        v = modValue;
        return 1;
    }

    void createParameters (juce::Array<ParameterSpec>&) {}

    /** x * T(|x|) with T read linearly between the 512 values; |x| from 511/512
        on (and NaN) uses the last value. */
    static float shape (float x, const float* v) noexcept
    {
        const float p = std::abs (x) * (float) numTableValues;
        float y;

        if (p < (float) (numTableValues - 1))
        {
            const int i = (int) p;
            const float frac = p - (float) i;
            const float v1 = taiv::loadRelaxed (v + i);
            y = (taiv::loadRelaxed (v + i + 1) - v1) * frac + v1;
        }
        else
        {
            y = taiv::loadRelaxed (v + numTableValues - 1);
        }

        return y * x;
    }

    const float* getTableValues() const noexcept { return values; }

private:
    std::atomic<bool> hold { false };
    const float* values = nullptr;
    taiv::ComplexDataUIBase::Ptr tableObject;
    bool modPending = false;
    float modValue = 0.0f;
};

//==============================================================================
/** One carrier of the FM oscillator. The phase belongs to the audio paths,
    reset and note-ons; a closing gate asks them to restart it. */
struct FmVoice
{
    double position = 0.0;
    std::atomic<double> increment { 0.0 };
    std::atomic<double> multiplier { 1.0 };
    std::atomic<double> modulationIndex { 0.0 };
    /** A "Frequency" set before the sample rate was known; < 0: none. */
    std::atomic<double> pendingFrequency { -1.0 };
    std::atomic<bool> enabled { true };
    std::atomic<bool> restart { false };

    void takeRestart() noexcept
    {
        if (restart.load (std::memory_order_relaxed) && restart.exchange (false, std::memory_order_acquire))
            position = 0.0;
    }
};

/** A sine carrier per voice (256 states in both networks) whose phase the
    input pushes: the input is the modulator, channel 0 is replaced by the
    carrier, other channels pass. Pitch from note-ons or "Frequency". */
class fm
{
public:
    static const char* getDescription() { return "A FM oscillator that uses the signal input as FM source"; }

    void prepare (PrepareSpecs ps) noexcept;
    void reset() noexcept { voices.forEachAddressed ([] (FmVoice& v) { v.position = 0.0; v.restart.store (false); }); }
    void handleEvent (taiv::TaivEvent& e) noexcept;

    void process (ProcessBlockData& d) noexcept
    {
        auto& v = voices.getCurrent();
        v.takeRestart();

        if (d.numChannels < 1 || ! v.enabled.load (std::memory_order_relaxed))
            return;

        const double step = v.increment.load (std::memory_order_relaxed) * v.multiplier.load (std::memory_order_relaxed);
        const double amount = v.modulationIndex.load (std::memory_order_relaxed);
        double p = v.position;
        auto* x = d.channels[0];

        for (int i = 0; i < d.numSamples; ++i)
        {
            const float out = lookup (p);
            p = (p + step) + (double) x[i] * amount;
            x[i] = out;
        }

        v.position = wrap (p);
    }

    void processFrame (float* frame, int numChannels) noexcept
    {
        auto& v = voices.getCurrent();
        v.takeRestart();

        if (numChannels < 1 || ! v.enabled.load (std::memory_order_relaxed))
            return;

        const double p = v.position;
        const float out = lookup (p);
        const double step = v.increment.load (std::memory_order_relaxed) * v.multiplier.load (std::memory_order_relaxed);
        v.position = wrap ((p + step) + (double) frame[0] * v.modulationIndex.load (std::memory_order_relaxed));
        frame[0] = out;
    }

    void setFrequency (double hz) noexcept;
    void setModulator (double v) noexcept;
    void setFreqMultiplier (double v) noexcept;
    void setGate (double v) noexcept;

    void createParameters (juce::Array<ParameterSpec>& list);

    /** The table read at a phase: the index truncated towards zero, its low 11
        bits, and the fraction as it comes (negative below 0). */
    float lookup (double p) const noexcept
    {
        // A phase a huge step or input pushed off the table reads where it wraps to.
        p = wrap (p);
        const auto i = (int64_t) p;
        const double frac = p - (double) i;
        return (float) frac * sine[(int) ((i + 1) & taiv::SineLookupTable::mask)]
             + (float) (1.0 - frac) * sine[(int) (i & taiv::SineLookupTable::mask)];
    }

    /** Whole periods off, keeping the sign: the same table reads, without the
        precision a growing phase loses. */
    static double wrap (double p) noexcept
    {
        if (std::abs (p) < (double) taiv::SineLookupTable::size)
            return p;

        // A phase that is no number starts the cycle again.
        return std::isfinite (p) ? std::fmod (p, (double) taiv::SineLookupTable::size) : 0.0;
    }

    const FmVoice& getVoice (int voice) const noexcept { return voices[voice]; }
    double getSampleRate() const noexcept { return sampleRate.load(); }

private:
    std::atomic<double> sampleRate { 0.0 };
    VoiceStateArray<FmVoice, 256> voices;
    taiv::SineLookupTable::Holder sine;
};

//==============================================================================
/** Delays every channel by whole samples through its own crossfading delay
    line (up to 65535 samples); a delay change fades over "FadeTime" samples.
    The lines are made in prepare, one per channel; setters on other threads
    reach them under the node's list lock and each line's own lock. */
class fix_delay
{
public:
    using Line = taiv::DelayLine<65536>;
    static constexpr int maxDelay = Line::mask;

    static const char* getDescription() { return "a non-interpolating delay line"; }

    /** Samples of a time in seconds: truncated, 0 for negative or non-finite
        times, at most 65535. */
    static int samplesFor (double seconds, double sampleRate) noexcept
    {
        const double n = seconds * sampleRate;

        if (! (n > 0.0) || ! std::isfinite (n))
            return 0;

        return n >= (double) maxDelay ? maxDelay : (int) n;
    }

    void prepare (PrepareSpecs ps);

    void reset() noexcept
    {
        for (auto& l : lines)
        {
            Line::ScopedLock sl (*l);
            l->clear();
        }
    }

    void process (ProcessBlockData& d) noexcept
    {
        const int n = juce::jmin (d.numChannels, (int) lines.size());

        for (int c = 0; c < n; ++c)
        {
            Line::ScopedLock sl (*lines[(size_t) c]);
            lines[(size_t) c]->processBlock (d.channels[c], d.numSamples);
        }
    }

    /** Channels without a line (more than were prepared) pass unchanged. */
    void processFrame (float* frame, int numChannels) noexcept
    {
        const int n = juce::jmin (numChannels, (int) lines.size());

        for (int c = 0; c < n; ++c)
        {
            Line::ScopedLock sl (*lines[(size_t) c]);
            frame[c] = lines[(size_t) c]->processSample (frame[c]);
        }
    }

    void setDelayTime (double ms) noexcept;
    void setFadeTime (double samples) noexcept;

    void createParameters (juce::Array<ParameterSpec>& list);

    int getNumLines() const noexcept { return (int) lines.size(); }
    /** A line, for inspection while nothing processes. */
    Line& getLine (int i) noexcept { return *lines[(size_t) i]; }
    double getDelayTime() const noexcept { return delayTime.load(); }

private:
    taiv::YieldingSpinLock linesLock;
    std::vector<std::unique_ptr<Line>> lines;
    std::atomic<double> delayTime { 0.1 };
};

} // namespace scriptnode::core
