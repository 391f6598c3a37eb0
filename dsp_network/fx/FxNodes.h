#pragma once

#include "core/util/CheckedNumber.h"
#include "dsp_network/NetworkError.h"
#include "dsp_network/ParameterRange.h"
#include "dsp_network/ProcessData.h"
#include "dsp_network/VoiceStateArray.h"
#include "dsp_network/data/PolyphonicBase.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>

namespace scriptnode
{
class NodeFactory;
}

/** The "fx" family: phase delay, Haas delay, bitcrusher, sample-and-hold (one
    voice and 256) and the JUCE reverb (one form only). Parameter callbacks may
    run on any thread while audio renders: they store words the audio side
    reads, and whatever the audio side owns (delay indices, reverb smoothing)
    it updates itself at its next block or frame. */
namespace scriptnode::fx
{

//==============================================================================
/** Two first-order allpass stages: channel 0 through the first, every other
    channel through the second, one after the other (its state carries over). */
template <int NV> class phase_delay : public polyphonic_base
{
public:
    static const char* getDescription() { return "A phase delay for comb filtering"; }

    phase_delay() : polyphonic_base ("phase_delay") {}

    struct Stage
    {
        /** y = z - a*x; z = a*y + x: with a = 0 a one-sample delay. */
        float process (float x, float a) noexcept
        {
            const float y = z - a * x;
            z = a * y + x;
            return y;
        }

        std::atomic<float> a { 0.0f };
        float z = 0.0f;
    };

    struct Voice
    {
        Stage stages[2];
    };

    void prepare (PrepareSpecs ps) noexcept
    {
        voices.prepare (ps);
        referenceFrequency.store (ps.sampleRate * 0.5, std::memory_order_relaxed);
    }

    void reset() noexcept
    {
        voices.forEachAddressed ([] (Voice& v)
        {
            v.stages[0].z = 0.0f;
            v.stages[1].z = 0.0f;
        });
    }

    void process (ProcessBlockData& d) noexcept
    {
        auto& v = voices.getCurrent();

        for (int c = 0; c < d.numChannels; ++c)
        {
            auto& s = v.stages[c == 0 ? 0 : 1];
            const float a = s.a.load (std::memory_order_relaxed);
            auto* x = d.channels[c];

            for (int i = 0; i < d.numSamples; ++i)
                x[i] = s.process (x[i], a);
        }
    }

    void processFrame (float* f, int numChannels) noexcept
    {
        auto& v = voices.getCurrent();

        for (int c = 0; c < numChannels; ++c)
        {
            auto& s = v.stages[c == 0 ? 0 : 1];
            f[c] = s.process (f[c], s.a.load (std::memory_order_relaxed));
        }
    }

    /** The coefficient for a frequency; the sample rate counts from the next change. */
    void setFrequency (double f) noexcept
    {
        // A frequency that is no number keeps the last coefficient: the stages would not recover.
        if (! std::isfinite (f))
            return;

        // In doubles: a frequency beyond the float range still gives a coefficient
        // near -1, where a float ratio would become infinite and the stage NaN.
        const double b = f / referenceFrequency.load (std::memory_order_relaxed);
        const float a = (float) ((1.0 - b) / (1.0 + b));

        voices.forEachAddressed ([a] (Voice& v)
        {
            v.stages[0].a.store (a, std::memory_order_relaxed);
            v.stages[1].a.store (a, std::memory_order_relaxed);
        });
    }

    void createParameters (juce::Array<ParameterSpec>& list)
    {
        ParameterSpec p (0, "Frequency", 20.0f, 20000.0f, 400.0f, 1.0f, 0.1f);
        p.setSkewForCentre (1000.0f);
        p.setCallback (this, [] (void* o, double v) { static_cast<phase_delay*> (o)->setFrequency (v); });
        list.add (p);
    }

    VoiceStateArray<Voice, NV> voices;
    std::atomic<double> referenceFrequency { 44100.0 };
};

//==============================================================================
/** A delay of up to 2047 samples that crossfades a change over its fade length
    while one is set (only between construction and the first prepare). */
struct HaasDelayLine
{
    static constexpr int Size = 2048;
    static constexpr int Mask = Size - 1;

    void setDelayInSamples (int n) noexcept
    {
        n = juce::jlimit (0, Mask, n);

        if (fadeLength <= 0 || fadeCounter <= 0)
        {
            pending = 0;
            currentDelay = n;
            previousReadIndex = readIndex;
            fadeCounter = 0;
            readIndex = (writeIndex - n) & Mask;
        }
        else
        {
            pending = n;
        }
    }

    float process (float x) noexcept
    {
        buffer[writeIndex] = x;
        float out;

        if (fadeLength != 0 && fadeCounter >= 0)
        {
            const float alpha = (float) fadeCounter / (float) fadeLength;
            out = (1.0f - alpha) * buffer[previousReadIndex] + alpha * buffer[readIndex];
            previousReadIndex = (previousReadIndex + 1) & Mask;
            readIndex = (readIndex + 1) & Mask;
            writeIndex = (writeIndex + 1) & Mask;

            if (++fadeCounter >= fadeLength)
            {
                fadeCounter = -1;

                if (pending != 0)
                {
                    const int n = juce::jmin (pending, Mask);
                    pending = 0;
                    currentDelay = n;
                    previousReadIndex = readIndex;
                    fadeCounter = 0;
                    readIndex = (writeIndex - n) & Mask;
                }
            }
        }
        else
        {
            out = buffer[readIndex];
            readIndex = (readIndex + 1) & Mask;
            writeIndex = (writeIndex + 1) & Mask;
        }

        return out;
    }

    /** The next `currentDelay` outputs are 0, then the input comes delayed. */
    void reset() noexcept
    {
        fadeLength = 0;
        std::fill (buffer, buffer + currentDelay, 0.0f);
        writeIndex = currentDelay;
        readIndex = 0;
        fadeCounter = -1;
    }

    /** Applies a delay a setter asked for; audio side, prepare and reset. */
    void takeRequest() noexcept
    {
        if (requested.load (std::memory_order_relaxed) >= 0)
        {
            const int n = requested.exchange (-1, std::memory_order_acquire);

            if (n >= 0)
                setDelayInSamples (n);
        }
    }

    float buffer[Size] = {};
    int currentDelay = 0;
    int pending = 0;
    int readIndex = 0;
    int previousReadIndex = 0;
    int writeIndex = 0;
    int fadeCounter = -1;
    int fadeLength = 1024;

    /** The delay a setter wants, -1 for none: setters never touch the indices. */
    std::atomic<int> requested { -1 };
};

/** Moves a stereo image by delaying one channel by up to 20 ms. Works on two
    channels only: narrower blocks and frames pass unchanged. */
template <int NV> class haas : public polyphonic_base
{
public:
    static constexpr int NumChannels = 2;

    static const char* getDescription() { return "A Haas effect (simulate stereo position using delay)"; }

    haas() : polyphonic_base ("haas") {}

    struct Voice
    {
        HaasDelayLine lines[2];
    };

    void prepare (PrepareSpecs ps) noexcept
    {
        voices.prepare (ps);
        sampleRate.store (ps.sampleRate, std::memory_order_relaxed);

        voices.forEachAddressed ([] (Voice& v)
        {
            for (auto& l : v.lines)
                l.fadeLength = 0;
        });

        setPosition (position.load (std::memory_order_relaxed));
        voices.forEachAddressed ([] (Voice& v) { takeRequests (v); });
    }

    void reset() noexcept
    {
        voices.forEachAddressed ([] (Voice& v)
        {
            takeRequests (v);

            for (auto& l : v.lines)
                l.reset();
        });
    }

    void process (ProcessBlockData& d) noexcept
    {
        if (d.numChannels < 2)
            return;

        auto& v = voices.getCurrent();
        takeRequests (v);

        for (int c = 0; c < 2; ++c)
        {
            auto& line = v.lines[c];
            auto* x = d.channels[c];

            for (int i = 0; i < d.numSamples; ++i)
                x[i] = line.process (x[i]);
        }
    }

    void processFrame (float* f, int numChannels) noexcept
    {
        if (numChannels < 2)
            return;

        auto& v = voices.getCurrent();
        takeRequests (v);
        f[0] = v.lines[0].process (f[0]);
        f[1] = v.lines[1].process (f[1]);
    }

    /** -1 delays the right channel by 20 ms, 1 the left one. */
    void setPosition (double x) noexcept
    {
        position.store (x, std::memory_order_relaxed);

        if (std::isnan (x))
            return;

        const double d = std::abs (x) * 0.02;
        const int n = taiv::checkedInt (sampleRate.load (std::memory_order_relaxed) * d, 0, 0, HaasDelayLine::Mask);
        const int left = x > 0.0 ? n : 0;
        const int right = x < 0.0 ? n : 0;

        voices.forEachAddressed ([left, right] (Voice& v)
        {
            v.lines[0].requested.store (left, std::memory_order_release);
            v.lines[1].requested.store (right, std::memory_order_release);
        });
    }

    void createParameters (juce::Array<ParameterSpec>& list)
    {
        ParameterSpec p (0, "Position", -1.0f, 1.0f, 0.0f, 1.0f, 0.1f);
        p.setCallback (this, [] (void* o, double v) { static_cast<haas*> (o)->setPosition (v); });
        list.add (p);
    }

    VoiceStateArray<Voice, NV> voices;

private:
    static void takeRequests (Voice& v) noexcept
    {
        v.lines[0].takeRequest();
        v.lines[1].takeRequest();
    }

    std::atomic<double> position { 0.0 };
    std::atomic<double> sampleRate { 44100.0 };
};

//==============================================================================
/** Quantises to 2^depth steps per unit: towards zero ("Bipolar") or on a grid
    offset by half a step ("DC", where silence becomes -0.5 / 2^depth). */
template <int NV> class bitcrush : public polyphonic_base
{
public:
    static const char* getDescription() { return "A bitcrusher effect node"; }

    bitcrush() : polyphonic_base ("bitcrush") {}

    struct Voice
    {
        std::atomic<float> depth { 16.0f };
    };

    void prepare (PrepareSpecs ps) noexcept { voices.prepare (ps); }
    void reset() noexcept {}

    void process (ProcessBlockData& d) noexcept
    {
        const bool bipolar = isBipolar();
        auto& v = voices.getCurrent();

        for (int c = 0; c < d.numChannels; ++c)
        {
            const float e = std::pow (2.0f, v.depth.load (std::memory_order_relaxed));
            const float inv = 1.0f / e;
            auto* x = d.channels[c];

            if (bipolar)
                for (int i = 0; i < d.numSamples; ++i)
                    x[i] = crushBipolar (x[i], e, inv);
            else
                for (int i = 0; i < d.numSamples; ++i)
                    x[i] = crushDC (x[i], e, inv);
        }
    }

    void processFrame (float* f, int numChannels) noexcept
    {
        const bool bipolar = isBipolar();
        const float e = std::pow (2.0f, voices.getCurrent().depth.load (std::memory_order_relaxed));
        const float inv = 1.0f / e;

        for (int c = 0; c < numChannels; ++c)
            f[c] = bipolar ? crushBipolar (f[c], e, inv) : crushDC (f[c], e, inv);
    }

    static float crushBipolar (float x, float e, float inv) noexcept
    {
        const float s = e * x;
        return (x > 0.0f ? std::floor (s) : std::ceil (s)) * inv;
    }

    static float crushDC (float x, float e, float inv) noexcept
    {
        return std::ceil (e * x) * inv - 0.5f * inv;
    }

    void setBitDepth (double v) noexcept
    {
        const float depth = taiv::checkedFloat (v, 16.0f, 1.0f, 16.0f);
        voices.forEachAddressed ([depth] (Voice& s) { s.depth.store (depth, std::memory_order_relaxed); });
    }

    void setMode (double v) noexcept { bipolarFlag.store (v > 0.5, std::memory_order_relaxed); }
    bool isBipolar() const noexcept { return bipolarFlag.load (std::memory_order_relaxed); }

    void createParameters (juce::Array<ParameterSpec>& list)
    {
        ParameterSpec depth (0, "BitDepth", 4.0f, 16.0f, 16.0f, 1.0f, 0.1f);
        depth.setCallback (this, [] (void* o, double v) { static_cast<bitcrush*> (o)->setBitDepth (v); });
        list.add (depth);

        ParameterSpec mode (1, "Mode", 0.0f, 1.0f, 0.0f, 1.0f, 1.0f);
        mode.valueNames = { "DC", "Bipolar" };
        mode.setCallback (this, [] (void* o, double v) { static_cast<bitcrush*> (o)->setMode (v); });
        list.add (mode);
    }

    VoiceStateArray<Voice, NV> voices;

private:
    std::atomic<bool> bipolarFlag { false };
};

//==============================================================================
/** Outputs a captured frame, then repeats it for the hold length. Works frame by
    frame on one or two channels; wider blocks only finish a running hold. */
template <int NV> class sampleandhold : public polyphonic_base
{
public:
    static constexpr int MaxChannels = 16;

    static const char* getDescription() { return "A sample and hold effect node"; }

    sampleandhold() : polyphonic_base ("sampleandhold") {}

    struct Voice
    {
        std::atomic<int> holdLength { 1 };
        int counter = 0;
        float held[MaxChannels] = {};
    };

    void prepare (PrepareSpecs ps) noexcept { voices.prepare (ps); }

    void reset() noexcept
    {
        voices.forEachAddressed ([] (Voice& v)
        {
            v.counter = 0;
            std::fill (v.held, v.held + MaxChannels, 0.0f);
        });
    }

    void process (ProcessBlockData& d) noexcept
    {
        // Held values exist for 16 channels: wider blocks pass unchanged.
        if (d.numChannels > MaxChannels)
            return;

        auto& v = voices.getCurrent();

        if (d.numSamples < v.counter)
        {
            for (int c = 0; c < d.numChannels; ++c)
                juce::FloatVectorOperations::fill (d.channels[c], v.held[c], d.numSamples);

            v.counter -= d.numSamples;
            return;
        }

        if (d.numChannels == 1)
        {
            auto* x = d.channels[0];

            for (int i = 0; i < d.numSamples; ++i)
                step (v, x + i, 1);
        }
        else if (d.numChannels == 2)
        {
            auto* l = d.channels[0];
            auto* r = d.channels[1];

            for (int i = 0; i < d.numSamples; ++i)
            {
                float f[2] = { l[i], r[i] };
                step (v, f, 2);
                l[i] = f[0];
                r[i] = f[1];
            }
        }
    }

    void processFrame (float* f, int numChannels) noexcept { step (voices.getCurrent(), f, numChannels); }

    /** Hold length = v rounded half to even, within 1..44100. */
    void setCounter (double v) noexcept
    {
        const int n = taiv::checkedInt (std::nearbyint (v), 1, 1, 44100);
        voices.forEachAddressed ([n] (Voice& s) { s.holdLength.store (n, std::memory_order_relaxed); });
    }

    void createParameters (juce::Array<ParameterSpec>& list)
    {
        ParameterSpec p (0, "Counter", 1.0f, 64.0f, 1.0f, 1.0f, 1.0f);
        p.setCallback (this, [] (void* o, double v) { static_cast<sampleandhold*> (o)->setCounter (v); });
        list.add (p);
    }

    VoiceStateArray<Voice, NV> voices;

private:
    static void step (Voice& v, float* f, int numChannels) noexcept
    {
        if (v.counter != 0)
        {
            for (int c = 0; c < numChannels; ++c)
                f[c] = v.held[c];

            --v.counter;
        }
        else
        {
            for (int c = 0; c < numChannels; ++c)
                v.held[c] = f[c];

            v.counter = v.holdLength.load (std::memory_order_relaxed);
        }
    }
};

//==============================================================================
/** `juce::Reverb` with no dry signal: one channel mono, two or more stereo on
    the first two. The audio side applies parameter changes at its next block
    or frame, so the reverb's own smoothing is only ever touched there. */
class reverb
{
public:
    static const char* getDescription() { return "The default JUCE reverb implementation"; }

    reverb();

    void prepare (PrepareSpecs ps);
    void reset() noexcept { applyPendingParameters(); r.reset(); }

    void process (ProcessBlockData& d) noexcept
    {
        applyPendingParameters();

        if (d.numChannels == 1)
            r.processMono (d.channels[0], d.numSamples);
        else if (d.numChannels >= 2)
            r.processStereo (d.channels[0], d.channels[1], d.numSamples);
    }

    void processFrame (float* f, int numChannels) noexcept
    {
        applyPendingParameters();

        if (numChannels == 1)
            r.processMono (f, 1);
        else if (numChannels >= 2)
            r.processStereo (f, f + 1, 1);
    }

    void setDamping (double v) noexcept { store (damping, v); }
    void setWidth (double v) noexcept { store (width, v); }
    void setSize (double v) noexcept { store (roomSize, v); }

    void createParameters (juce::Array<ParameterSpec>& list);

    /** What the reverb runs with now (applied changes only). */
    const juce::Reverb::Parameters& getParameters() const noexcept { return r.getParameters(); }

private:
    void store (std::atomic<float>& field, double v) noexcept
    {
        field.store (taiv::checkedFloat (v, field.load (std::memory_order_relaxed), 0.0f, 1.0f), std::memory_order_relaxed);
        dirty.store (true, std::memory_order_release);
    }

    void applyPendingParameters() noexcept
    {
        if (! dirty.load (std::memory_order_relaxed) || ! dirty.exchange (false, std::memory_order_acquire))
            return;

        auto p = r.getParameters();
        p.damping = damping.load (std::memory_order_relaxed);
        p.width = width.load (std::memory_order_relaxed);
        p.roomSize = roomSize.load (std::memory_order_relaxed);
        r.setParameters (p);
    }

    juce::Reverb r;
    std::atomic<float> damping { 0.5f }, width { 1.0f }, roomSize { 0.5f };
    std::atomic<bool> dirty { false };
};

/** What a polyphonic network makes for a node that keeps one state for all
    voices: the same parameters on an inner object nothing runs; preparing it
    reports "Can't use this node in a polyphonic network"; audio passes. */
template <typename T> class illegal_poly
{
public:
    static const char* getDescription() { return "(not available in a poly network)"; }

    void prepare (PrepareSpecs) { Error::throwError (Error::PolyphonyNotSupported); }
    void reset() noexcept {}
    void process (ProcessBlockData&) noexcept {}
    void processFrame (float*, int) noexcept {}

    void createParameters (juce::Array<ParameterSpec>& list) { obj.createParameters (list); }

    T obj;
};

void registerNodes (NodeFactory& f);

} // namespace scriptnode::fx
